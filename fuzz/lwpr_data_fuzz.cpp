// Fuzzes the data-file reader of the lwpr tool (one sample per line, every line as
// wide as the first). The reader is local to the tool's source, so the tool is
// compiled into this harness with its entry point renamed. A table that reads
// without a halt has one row per line of the file and only finite numbers.
#include <cmath>
#include <string>

#include "fuzz/fuzz_support.h"

#define main lwpr_tool_main
#include "app/lwpr_tool.cpp"
#undef main
#include "app/model_settings.cpp"   // what the tool links besides its own source
#include "app/settings_table.cpp"

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::tempPath("inputs");
  fuzz::writeFile(path, data, size);
  arr table;
  if (fuzz::guarded([&] { readTable(table, path.c_str()); }) != fuzz::finished) return 0;
  if (table.nd() != 2 || table.d1() == 0) fuzz::fault("a table that read is not a matrix");
  for (uint32_t i = 0; i < table.N(); i++)
    if (!std::isfinite(table.elements[i])) fuzz::fault("a table holds a number that is not finite");
  return 0;
}
