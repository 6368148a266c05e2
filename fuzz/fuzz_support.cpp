#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "std/check.h"
#include "std/log.h"

// Memory beyond 2 GiB counts as not available: such an allocation comes back as
// null, so that the array's allocation halt is reached instead of a report.
// exit() is declared not to throw, so the frames between a reader's exit and the
// harness skip their cleanups: what they hold is abandoned, as it would be when the
// process ends there. Leaks are therefore not looked for.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=2048:detect_leaks=0";
}

extern "C" [[noreturn]] void __real_exit(int status);

// exit() of the program while a guarded run is active: back to the harness.
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (fuzz::guardDepth) throw fuzz::Stop{fuzz::exited};
  __real_exit(status);
}

namespace fuzz {

int guardDepth = 0;

// The halt hook: back to the harness while a guarded run is active (else abort follows).
static void haltToHarness(const std::string&) {
  if (guardDepth) throw Stop{halted};
}

static std::string folder;  // the private temporary folder, once made

// Removes the private temporary folder with the files in it.
static void removeTempFolder() {
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') unlink((folder + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(folder.c_str());
}

// The private temporary folder, made on first use and removed when the process ends normally.
static const std::string& tempFolder() {
  if (folder.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qv-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
      std::perror("mkdtemp");
      std::abort();
    }
    folder = pattern;
    std::atexit(removeTempFolder);
  }
  return folder;
}

// The path of name in the private temporary folder.
std::string tempPath(const char* name) { return tempFolder() + "/" + name; }

// Writes the bytes to path.
void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// A failed property: report it on the stream libFuzzer keeps and crash.
void fault(const char* what) {
  std::fprintf(stderr, "FUZZ FAULT: %s\n", what);
  std::abort();
}

}  // namespace fuzz

// Once per process, for every harness: halts and exits come back to the harness,
// and the library starts with -nolog.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char program[] = "fuzz", nolog[] = "-nolog";
  static char* argv[] = {program, nolog, nullptr};
  QV::startup(2, argv);
  QV::setHaltHook(fuzz::haltToHarness);
  return 0;
}
