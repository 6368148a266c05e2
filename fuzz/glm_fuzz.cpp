// Fuzzes the drawing model reader: glmReadOBJ with a material library beside the
// OBJ file, then the steps a mesh body takes (reverseWinding, computeFacetNormals,
// glmVertexNormals at 90 degrees). A model that reads must only name entries it has.
//
// Input: the OBJ text, a NUL byte, the MTL text (written as "model.mtl").
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "src/glm/glm.h"

// Whether the index i names one of count entries (0: not given).
static bool known(int i, int count) { return i >= 0 && i <= count; }

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // step 1: the two files
  static const std::string obj = fuzz::tempPath("model.obj"), mtl = fuzz::tempPath("model.mtl");
  const uint8_t* nul = (const uint8_t*)std::memchr(data, 0, size);
  size_t objSize = nul ? (size_t)(nul - data) : size;
  fuzz::writeFile(obj, data, objSize);
  fuzz::writeFile(mtl, nul ? nul + 1 : data, nul ? size - objSize - 1 : 0);

  // step 2: read and prepare as a mesh body does
  ObjModel* model = nullptr;
  if (fuzz::guarded([&] { model = glmReadOBJ(obj.c_str()); }) != fuzz::finished) return 0;
  for (int i = 0; i < model->triangleCount; i++) {
    const ObjTriangle& t = model->triangles[i];
    for (int k = 0; k < 3; k++)
      if (t.vertexIndices[k] < 1 || t.vertexIndices[k] > model->vertexCount ||
          !known(t.normalIndices[k], model->normalCount) ||
          !known(t.texcoordIndices[k], model->textureCoordCount))
        fuzz::fault("triangle names an entry the model does not have");
  }
  for (ObjGroup* g = model->groups; g; g = g->next)
    if (g->material < 0 || (g->material > 0 && g->material >= model->materialCount)) fuzz::fault("group material");
  fuzz::guarded([&] {
    reverseWinding(model);
    computeFacetNormals(model);
    glmVertexNormals(model, 90.0f);
  });
  delete model;
  return 0;
}
