#include "app/data_files.h"

namespace QV {

// Creates the files empty in their order; stops at the first that cannot be opened.
bool DataFiles::open() {
  static const char* names[13] = {"movement_data",   "test_inputs",     "test_targets",
                                  "test_predictions", "train_inputs",    "train_targets",
                                  "report",          "test_mse",        "test_nmse",
                                  "test_true_nmse",  "test_path_nmse",  "test_prior_nmse",
                                  "test_prior_path_nmse"};
  for (int i = 0; i < 13; i++) {
    all[i]->open(names[i]);
    if (all[i]->failed) return false;
  }
  return true;
}

// Adds another component's file to those checked, flushed and closed.
void DataFiles::add(OutputFile* file) { all.push_back(file); }

// True while no file has failed.
bool DataFiles::good() {
  for (OutputFile* f : all)
    if (f->failed || (f->stream.is_open() && !f->good())) return false;
  return true;
}

// Flushes every open file.
void DataFiles::flush() {
  for (OutputFile* f : all) f->flush();
}

// Closes every open file.
void DataFiles::close() {
  for (OutputFile* f : all) f->close();
}

}  // namespace QV
