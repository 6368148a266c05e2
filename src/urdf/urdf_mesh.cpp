// Meshes of a URDF: names resolved to files, files read into triangles and drawing models.
#include "src/urdf/urdf_mesh.h"

#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "geometry/trimesh.h"

// True when path names an existing regular file.
static bool isFile(const std::string& path) {
  struct stat s;
  return !path.empty() && stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The folder part of path ("." when it has none).
static std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Resolves a mesh name: relative and file:// names beside the URDF, package:// names in
// the URDF's folder and its parents (as NAME/rest and as rest), then in packagePath.
std::string resolveMeshName(const std::string& name, const std::string& urdfPath,
                            const std::string& packagePath) {
  const std::string package = "package://", file = "file://";
  std::string here = folderOf(urdfPath);

  // plain names: absolute, or relative to the URDF's folder
  if (name.compare(0, package.size(), package) != 0) {
    std::string plain = name.compare(0, file.size(), file) == 0 ? name.substr(file.size()) : name;
    if (!plain.empty() && plain[0] == '/') return isFile(plain) ? plain : "";
    std::string p = here + "/" + plain;
    return isFile(p) ? p : "";
  }

  // package://NAME/rest
  std::string tail = name.substr(package.size());
  size_t slash = tail.find('/');
  if (slash == std::string::npos) return "";
  std::string rest = tail.substr(slash + 1);

  // the URDF's folder and each of its parents
  char absolute[4096];
  std::string folder = realpath(here.c_str(), absolute) ? std::string(absolute) : here;
  for (;;) {
    if (isFile(folder + "/" + tail)) return folder + "/" + tail;
    if (isFile(folder + "/" + rest)) return folder + "/" + rest;
    if (folder == "/" || folder.empty()) break;
    folder = folderOf(folder);
  }

  // the search path's folders in order
  size_t start = 0;
  while (start <= packagePath.size()) {
    size_t end = packagePath.find(':', start);
    if (end == std::string::npos) end = packagePath.size();
    std::string f = packagePath.substr(start, end - start);
    if (!f.empty()) {
      if (isFile(f + "/" + tail)) return f + "/" + tail;
      if (isFile(f + "/" + rest)) return f + "/" + rest;
    }
    start = end + 1;
  }
  return "";
}

// The lower-case extension of path, "" when it has none.
static std::string extensionOf(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string e = path.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return e;
}

// The drawing model of the triangles: one group, corners 1-based as the OBJ model's.
static std::shared_ptr<ObjModel> drawModelOf(const QV::Array<double>& v, const QV::Array<int>& t) {
  std::shared_ptr<ObjModel> model = std::make_shared<ObjModel>();
  model->vertexCount = (int)(v.N() / 3);
  model->vertices.assign(3, 0.0f);
  for (uint32_t i = 0; i < v.N(); i++) model->vertices.push_back((float)v(i));
  model->triangleCount = (int)(t.N() / 3);
  model->triangles.resize(model->triangleCount + 1);
  ObjGroup* group = addGroup(model.get(), "mesh");
  for (int k = 0; k < model->triangleCount; k++) {
    ObjTriangle& tri = model->triangles[k + 1];
    for (int c = 0; c < 3; c++) tri.vertexIndices[c] = t(3 * k + c) + 1;
    group->triangleIndices.push_back(k + 1);
  }
  group->triangleCount = model->triangleCount;
  windOutward(model.get());
  computeFacetNormals(model.get());
  glmVertexNormals(model.get(), 90.0f);
  return model;
}

// Reads an OBJ file through the project's reader (which ends the run when it cannot).
static void readObjMesh(const std::string& path, LoadedMesh& mesh) {
  geo3d::TriMesh tri;
  tri.readOBJ(path.c_str());
  mesh.vertices.resize(3 * tri.vertexCount);
  for (int i = 1; i <= tri.vertexCount; i++) {
    mesh.vertices(3 * (i - 1)) = tri.vertices(i).x;
    mesh.vertices(3 * (i - 1) + 1) = tri.vertices(i).y;
    mesh.vertices(3 * (i - 1) + 2) = tri.vertices(i).z;
  }
  mesh.indices.resize(3 * tri.triangleCount);
  for (int t = 1; t <= tri.triangleCount; t++)
    for (int c = 0; c < 3; c++) mesh.indices(3 * (t - 1) + c) = tri.triangles(t).vertexIndex[c] - 1;
}

// Reads the meshes of an assimp scene, their node transformations applied, into one list;
// coordinates are taken as the file writes them (a Collada file's up axis is not turned).
static bool readAssimpMesh(const std::string& path, LoadedMesh& mesh, std::string& reason) {
  aiPropertyStore* props = aiCreatePropertyStore();
  aiSetImportPropertyInteger(props, AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
  aiSetImportPropertyInteger(props, AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const unsigned steps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                         aiProcess_PreTransformVertices | aiProcess_SortByPType;
  const aiScene* scene = aiImportFileExWithProperties(path.c_str(), steps, nullptr, props);
  aiReleasePropertyStore(props);
  if (!scene) {
    reason = aiGetErrorString();
    return false;
  }

  // vertices and triangles of every mesh, indices shifted by the vertices before it
  uint32_t vertexCount = 0, triangleCount = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; m++) {
    vertexCount += scene->mMeshes[m]->mNumVertices;
    for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; f++)
      triangleCount += scene->mMeshes[m]->mFaces[f].mNumIndices == 3;
  }
  mesh.vertices.resize(3 * vertexCount);
  mesh.indices.resize(3 * triangleCount);
  uint32_t v0 = 0, t = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; m++) {
    const aiMesh* am = scene->mMeshes[m];
    for (unsigned i = 0; i < am->mNumVertices; i++) {
      mesh.vertices(3 * (v0 + i)) = am->mVertices[i].x;
      mesh.vertices(3 * (v0 + i) + 1) = am->mVertices[i].y;
      mesh.vertices(3 * (v0 + i) + 2) = am->mVertices[i].z;
    }
    for (unsigned f = 0; f < am->mNumFaces; f++) {
      const aiFace& face = am->mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (int c = 0; c < 3; c++) mesh.indices(3 * t + c) = (int)(v0 + face.mIndices[c]);
      t++;
    }
    v0 += am->mNumVertices;
  }

  // the diffuse colour of the first mesh's material
  if (scene->mNumMeshes > 0 && scene->mMaterials) {
    aiColor4D c;
    const aiMaterial* mat = scene->mMaterials[scene->mMeshes[0]->mMaterialIndex];
    if (aiGetMaterialColor(mat, AI_MATKEY_COLOR_DIFFUSE, &c) == AI_SUCCESS) {
      mesh.hasColor = true;
      mesh.color[0] = c.r, mesh.color[1] = c.g, mesh.color[2] = c.b, mesh.color[3] = 1;
    }
  }
  aiReleaseImport(scene);
  return true;
}

// Reads the mesh file into triangles and a drawing model.
bool readMeshFile(const std::string& path, LoadedMesh& mesh, std::string& reason) {
  if (extensionOf(path) == "obj")
    readObjMesh(path, mesh);
  else if (!readAssimpMesh(path, mesh, reason))
    return false;
  if (mesh.indices.N() == 0) {
    reason = "it holds no triangles";
    return false;
  }
  mesh.drawModel = drawModelOf(mesh.vertices, mesh.indices);
  return true;
}
