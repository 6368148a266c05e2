// One folder, one run: from the first moment of its start-up to its end a run holds the
// kernel's exclusive lock on its working folder (flock on the folder itself), so that a second
// run started in the same folder stops before it reads a setting or writes a file. No lock file
// is made: the folder stays as it was when a start-up fails, and a run that dies in any way
// (a halt, a signal, a crash) lets go of the folder with its process.
#pragma once

namespace QV {

class FolderLock {
 public:
  // Takes the lock on the working folder. A folder held by another run stops with status 2
  // and a message naming the folder and that run's process; a folder that cannot be locked
  // at all (a file system without locks) is warned about and the run goes on.
  void acquire();

  // Lets go of the folder; nothing when it is not held.
  void release();

  ~FolderLock() { release(); }

 private:
  int descriptor = -1;
};

}  // namespace QV
