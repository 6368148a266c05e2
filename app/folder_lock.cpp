#include "app/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "std/check.h"

namespace QV {

// The absolute name of the working folder, or "." when it cannot be had.
static std::string workingFolder() {
  char name[PATH_MAX];
  return getcwd(name, sizeof name) ? name : ".";
}

// The process holding the flock on the file (device, inode) by the kernel's lock table
// /proc/locks, whose lines read "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"
// (major and minor in hex); 0 when no line names it.
static long lockHolder(dev_t device, ino_t inode) {
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> where)) continue;  // "->" waiters
    if (kind != "FLOCK") continue;
    unsigned high = 0, low = 0;  // the device's major and minor numbers
    unsigned long long node = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &high, &low, &node) != 3) continue;
    if (high == major(device) && low == minor(device) && node == (unsigned long long)inode)
      return pid;
  }
  return 0;
}

// Locks the working folder, or stops naming the run that holds it.
void FolderLock::acquire() {
  if (descriptor >= 0) return;
  int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    QV_WARNING("could not lock the folder `" << workingFolder() << "': " << std::strerror(errno)
                                             << "; a second run in it would not be stopped");
    return;
  }
  if (flock(folder, LOCK_EX | LOCK_NB) == 0) {
    descriptor = folder;
    return;
  }
  int error = errno;
  if (error != EWOULDBLOCK) {
    close(folder);
    QV_WARNING("could not lock the folder `" << workingFolder() << "': " << std::strerror(error)
                                             << "; a second run in it would not be stopped");
    return;
  }
  struct stat status;
  long holder = fstat(folder, &status) == 0 ? lockHolder(status.st_dev, status.st_ino) : 0;
  close(folder);
  std::ostringstream process;
  if (holder > 0)
    process << "process " << holder;
  else
    process << "a process not visible here";
  QV_USAGE_HALT("the folder `" << workingFolder() << "' is in use by another run ("
                               << process.str()
                               << "); one folder holds one run at a time: wait for it to end, "
                                  "or start this run in a folder of its own");
}

// Lets go of the folder.
void FolderLock::release() {
  if (descriptor < 0) return;
  close(descriptor);  // closing the only descriptor of the open folder ends its flock
  descriptor = -1;
}

}  // namespace QV
