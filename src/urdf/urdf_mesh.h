// Meshes a URDF names: `package://NAME/rest' and relative names resolved to a file, and
// the file read into triangles (STL, Collada and the other formats through assimp; OBJ
// through the project's own reader) and, for visuals, into a drawing model.
#pragma once

#include <memory>
#include <string>

#include "array/array.h"
#include "src/glm/glm.h"

// A mesh file read once: vertices (x, y, z), triangles (three 0-based indices), the drawing
// model and the first material's diffuse colour when the file has one.
struct LoadedMesh {
  QV::Array<double> vertices;
  QV::Array<int> indices;
  std::shared_ptr<ObjModel> drawModel;
  bool hasColor = false;
  float color[4] = {0.7f, 0.7f, 0.7f, 1};
};

// The file a mesh name stands for, or "" when none exists. A relative name or `file://'
// is taken beside the URDF; `package://NAME/rest' is looked for as F/NAME/rest and F/rest for
// every folder F from the URDF's own up to the root, then for every folder of packagePath.
std::string resolveMeshName(const std::string& name, const std::string& urdfPath,
                            const std::string& packagePath);

// Reads the mesh file path into mesh; false (with reason) when it cannot be read or has no triangles.
bool readMeshFile(const std::string& path, LoadedMesh& mesh, std::string& reason);
