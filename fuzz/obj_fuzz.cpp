// Fuzzes the triangle mesh reader (readOBJ) with its triangle normals. A mesh that
// reads without ending the program must only name vertices it has.
#include <string>

#include "fuzz/fuzz_support.h"
#include "geometry/trimesh.h"

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::tempPath("mesh.obj");
  fuzz::writeFile(path, data, size);
  geo3d::TriMesh* mesh = new geo3d::TriMesh;
  if (fuzz::guarded([&] { mesh->readOBJ(path.c_str()); }) == fuzz::finished) {
    // every corner names one of the file's vertices
    if ((int)mesh->triangles.N() != mesh->triangleCount + 1) fuzz::fault("triangle count");
    for (uint32_t i = 1; i < mesh->triangles.N(); i++)
      for (int k = 0; k < 3; k++) {
        int v = mesh->triangles(i).vertexIndex[k];
        if (v < 1 || v > mesh->vertexCount) fuzz::fault("vertex index out of range");
      }
    fuzz::guarded([&] { mesh->computeTriangleNormals(); });
  }
  delete mesh;
  return 0;
}
