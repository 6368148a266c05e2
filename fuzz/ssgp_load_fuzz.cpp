// Fuzzes the sparse-spectrum model file reader. A model that loads without a
// halt must be usable: it predicts for an input at the origin and learns one
// sample, and saving and loading it again gives the same model.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "src/ssgp/ssgp.h"

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::tempPath("ssgp_model"), again = fuzz::tempPath("ssgp_saved");
  fuzz::writeFile(path, data, size);

  // step 1: load
  SparseSpectrumGp* model = new SparseSpectrumGp;
  if (fuzz::guarded([&] { model->load(path.c_str()); }) != fuzz::finished) {
    delete model;  // a halt leaves the model's arrays whole, only partly read
    return 0;
  }

  // step 2: a prediction at the origin and one sample learned there
  QV::arr x(model->inDim), y;
  x = 0.0;
  if (fuzz::guarded([&] {
        model->predict(x, y);
        model->learn(x, y);
      }) != fuzz::finished)
    fuzz::fault("a loaded model does not predict and learn");

  // step 3: save and load again: the same factor
  SparseSpectrumGp* copy = new SparseSpectrumGp;
  if (fuzz::guarded([&] {
        model->save(again.c_str());
        copy->load(again.c_str());
      }) != fuzz::finished)
    fuzz::fault("a saved model does not load");
  if (copy->factor.N() != model->factor.N() ||
      std::memcmp(copy->factor.elements, model->factor.elements,
                  model->factor.N() * sizeof(double)))
    fuzz::fault("the factor differs");
  delete copy;
  delete model;
  return 0;
}
