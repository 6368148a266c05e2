// Reading an OBJ file into a drawing model: a first pass counts, a second fills.
//
// Both passes read words and act on the first character of each: v, vn, vt (data),
// f (face), g (group), m (material library, first pass), u (material use, second
// pass); any other word skips the rest of its line. A face of k corners is a fan of
// k - 2 triangles (c1, c2, c3), (c1, c3, c4), ...

#include <cstdio>
#include <cstdlib>

#include "src/glm/glm.h"

// Deletes the groups of the model.
ObjModel::~ObjModel() {
  while (groups) {
    ObjGroup* next = groups->next;
    delete groups;
    groups = next;
  }
}

// The group called name, or null.
ObjGroup* findGroup(ObjModel* model, const char* name) {
  for (ObjGroup* g = model->groups; g; g = g->next)
    if (g->name == name) return g;
  return nullptr;
}

// The group called name, created in front of the list when it does not exist.
ObjGroup* addGroup(ObjModel* model, const char* name) {
  ObjGroup* group = findGroup(model, name);
  if (group) return group;
  group = new ObjGroup;
  group->name = name;
  group->next = model->groups;
  model->groups = group;
  model->groupCount++;
  return group;
}

// The group name of a "g" statement: the rest of its line without the line end.
static std::string groupName(objscan::Text& text) {
  std::string name = objscan::restOfLine(text);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Counts vertices, normals, texture coordinates and triangles per group, and reads the material library.
void glmFirstPass(ObjModel* model, objscan::Text& text) {
  ObjGroup* group = addGroup(model, "default");
  for (std::string w = objscan::word(text); !w.empty(); w = objscan::word(text)) {
    switch (w[0]) {
      case 'v':
        if (w == "v")
          model->vertexCount++;
        else if (w == "vn")
          model->normalCount++;
        else if (w == "vt")
          model->textureCoordCount++;
        else {
          std::printf("glmFirstPass(): Unknown token \"%s\".\n", w.c_str());
          std::exit(1);
        }
        objscan::skipLine(text);
        break;
      case 'f': {
        int k = objscan::countCorners(text);
        if (k > 2) {
          model->triangleCount += k - 2;
          group->triangleCount += k - 2;
        }
        break;
      }
      case 'g':
        group = addGroup(model, groupName(text).c_str());
        break;
      case 'm':
        model->materialLibrary = objscan::firstWord(objscan::restOfLine(text));
        glmReadMTL(model, model->materialLibrary.c_str());
        break;
      default:
        objscan::skipLine(text);
    }
  }

  // room for each group's triangle list; the second pass counts again
  for (ObjGroup* g = model->groups; g; g = g->next) {
    g->triangleIndices.reserve(g->triangleCount);
    g->triangleCount = 0;
  }
}

// Reads n numbers of a v, vn or vt statement into entry (from 1) of data, then drops the rest of the line.
static void readEntry(objscan::Text& text, std::vector<float>& data, int entry, int n) {
  if ((size_t)(entry + 1) * n > data.size()) data.resize((size_t)(entry + 1) * n, 0.0f);
  for (int i = 0; i < n; i++) objscan::number(text, data[(size_t)entry * n + i]);
  objscan::skipLine(text);
}

// Fills positions, normals, texture coordinates, triangles and group lists.
static void glmSecondPass(ObjModel* model, objscan::Text& text) {
  // step 1: entries read so far, the current group and material
  objscan::Counts read, total;
  total.v = model->vertexCount;
  total.t = model->textureCoordCount;
  total.n = model->normalCount;
  ObjGroup* group = findGroup(model, "default");
  int material = 0;
  std::vector<objscan::Corner> corners;

  // step 2: the statements
  for (std::string w = objscan::word(text); !w.empty(); w = objscan::word(text)) {
    switch (w[0]) {
      case 'v':
        if (w == "v")
          readEntry(text, model->vertices, ++read.v, 3);
        else if (w == "vn")
          readEntry(text, model->normals, ++read.n, 3);
        else if (w == "vt")
          readEntry(text, model->textureCoords, ++read.t, 2);
        else
          objscan::skipLine(text);
        break;
      case 'g':
        group = addGroup(model, groupName(text).c_str());  // the first pass made it
        group->material = material;
        break;
      case 'u':
        material = glmFindMaterial(model, objscan::firstWord(objscan::restOfLine(text)).c_str());
        group->material = material;
        break;
      case 'f':
        objscan::readFan(text, "glmReadOBJ()", model->sourcePath.c_str(), read, total, corners,
                         [&](const objscan::Corner& a, const objscan::Corner& b, const objscan::Corner& c) {
                           const objscan::Corner* fan[3] = {&a, &b, &c};
                           ObjTriangle t;
                           for (int k = 0; k < 3; k++) {
                             t.vertexIndices[k] = fan[k]->v;
                             t.texcoordIndices[k] = fan[k]->t;
                             t.normalIndices[k] = fan[k]->n;
                           }
                           group->triangleIndices.push_back((int)model->triangles.size());
                           group->triangleCount++;
                           model->triangles.push_back(t);
                         });
        break;
      default:
        objscan::skipLine(text);
    }
  }
  model->triangleCount = (int)model->triangles.size();
}

// Reads an OBJ file with its material library into a new model; exits with status 1 on failure.
ObjModel* glmReadOBJ(const char* filename) {
  // step 1: the file
  objscan::Text text;
  if (!objscan::load(filename, text)) {
    std::fprintf(stderr, "glmReadOBJ() failed: can't open data file \"%s\".\n", filename);
    std::exit(1);
  }

  // step 2: an empty model that remembers its file
  ObjModel* model = new ObjModel;
  model->sourcePath = filename;

  // step 3: count
  glmFirstPass(model, text);

  // step 4: storage, entry 0 unused
  model->vertices.assign(3 * ((size_t)model->vertexCount + 1), 0.0f);
  if (model->normalCount) model->normals.assign(3 * ((size_t)model->normalCount + 1), 0.0f);
  if (model->textureCoordCount)
    model->textureCoords.assign(2 * ((size_t)model->textureCoordCount + 1), 0.0f);
  model->triangles.reserve(model->triangleCount);

  // step 5: fill
  text.at = 0;
  glmSecondPass(model, text);
  return model;
}
