// Materials: reading the MTL library named by an OBJ file and finding materials by name.
//
//   newmtl name      a new material, current from here on
//   Ka r g b         ambient colour      Kd r g b   diffuse     Ks r g b   specular
//   Ns s             shininess s / 1000 * 128
// Any other statement is skipped with its line.

#include <cstdio>
#include <cstdlib>

#include "src/glm/glm.h"

// The directory part of path (up to and including its last "/"), or "".
static std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads the MTL file name (beside the model's file) into the model's materials.
void glmReadMTL(ObjModel* model, const char* name) {
  // step 1: the file beside the model's
  std::string path = directoryOf(model->sourcePath) + name;
  objscan::Text text;
  if (!objscan::load(path.c_str(), text)) {
    std::fprintf(stderr, "glmReadMTL() failed: can't open material file \"%s\".\n", path.c_str());
    std::exit(1);
  }

  // step 2: count the new-material statements
  int count = 1;
  for (std::string w = objscan::word(text); !w.empty(); w = objscan::word(text)) {
    if (w[0] == 'n') count++;
    objscan::skipLine(text);
  }

  // step 3: materials with their defaults, entry 0 "default"
  model->materials.assign(count, ObjMaterial());
  model->materials[0].name = "default";

  // step 4: fill
  text.at = 0;
  size_t current = 0;
  for (std::string w = objscan::word(text); !w.empty(); w = objscan::word(text)) {
    ObjMaterial* m = &model->materials[current];
    float* colour = w == "Ka" ? m->ambient : w == "Kd" ? m->diffuse : w == "Ks" ? m->specular : nullptr;
    if (w[0] == 'n') {
      if (++current == model->materials.size()) model->materials.push_back(ObjMaterial());
      model->materials[current].name = objscan::firstWord(objscan::restOfLine(text));
      continue;
    }
    if (colour) {
      for (int i = 0; i < 3; i++) objscan::number(text, colour[i]);
    } else if (w[0] == 'N') {
      double s;
      if (objscan::number(text, s)) m->shininess = (float)(s / 1000.0 * 128.0);
    }
    objscan::skipLine(text);
  }
  model->materialCount = (int)model->materials.size();
}

// The index of the first material called name; 0 (with a message) when there is none.
int glmFindMaterial(ObjModel* model, const char* name) {
  for (int i = 0; i < model->materialCount; i++)
    if (model->materials[i].name == name) return i;
  std::printf("glmFindMaterial():  can't find material \"%s\".\n", name);
  return 0;
}
