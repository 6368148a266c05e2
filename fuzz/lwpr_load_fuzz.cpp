// Fuzzes the LWPR model file reader. A model that loads without a halt must be
// usable: it predicts for an input at the origin of its input space, and saving
// and loading it again gives the same dimensions and receptive field counts.
#include <string>

#include "fuzz/fuzz_support.h"
#include "src/lwpr/lwpr.h"

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::tempPath("inverse_model"), again = fuzz::tempPath("saved_model");
  fuzz::writeFile(path, data, size);

  // step 1: load, keeping the settings of the file
  LwprModel* model = new LwprModel(lwprDefaults());
  if (fuzz::guarded([&] { model->load(path.c_str(), true); }) != fuzz::finished) {
    delete model;  // a halt leaves the model's arrays whole, only partly read
    return 0;
  }

  // step 2: a prediction at the origin of a small model (one without inputs predicts nothing)
  if (model->inDim >= 1 && model->inDim <= 64 && model->outDim <= 64) {
    QV::arr x(1, model->inDim), y;
    x = 0.0;
    if (fuzz::guarded([&] { model->predict(x, y); }) != fuzz::finished)
      fuzz::fault("a loaded model does not predict");
  }

  // step 3: save and load again
  LwprModel* copy = new LwprModel(lwprDefaults());
  if (fuzz::guarded([&] {
        model->save(again.c_str());
        copy->load(again.c_str(), true);
      }) != fuzz::finished)
    fuzz::fault("a saved model does not load");
  if (copy->inDim != model->inDim || copy->outDim != model->outDim) fuzz::fault("dimensions differ");
  for (uint32_t o = 0; o < model->outDim; o++)
    if (copy->rfCount(o) != model->rfCount(o)) fuzz::fault("receptive field counts differ");
  delete copy;
  delete model;
  return 0;
}
