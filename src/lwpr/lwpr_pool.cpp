// The worker pool of the outputs. A job hands its outputs out one at a time
// through an atomic counter, so which thread runs an output does not matter
// (every output has its own scratch). Between jobs a worker first spins for a
// short while, since the next learn or predict usually follows within
// microseconds, and then sleeps; the caller returns only once every worker is
// through with the job, so none can take an output of the next one late.
//
// A halt in the job, on a worker or on the caller, is handed to the caller: the
// first one is kept, the thread leaves its share through the halt hook's throw
// (or, without a hook, a worker parks for good), and once every worker has checked
// out or parked, the caller raises the kept halt on its own thread. So the caller's
// halt actions run (a run's data files are flushed) and, in the Python module, the
// halt reaches the calling thread as an exception while the workers live on.
#include "src/lwpr/lwpr_pool.h"

#include <unistd.h>

// Rounds of polling before a waiting thread sleeps (some tens of microseconds).
static const int spinRounds = 4000;

// A short pause of a polling loop.
static inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Stops and joins the workers.
OutputPool::~OutputPool() { stop(); }

// Starts n workers for this process.
void OutputPool::start(uint32_t n) {
  stop();
  quit = false;
  owner = (long)getpid();
  handOff.onPark(wakeOwner, this);
  uint64_t now = generation.load();
  for (uint32_t i = 0; i < n; i++) workers.emplace_back([this, now] { work(now); });
}

// Tells the workers to end and joins them (in a forked child they are not ours to join).
void OutputPool::stop() {
  if (workers.empty()) return;
  if (owner != (long)getpid()) {
    for (std::thread& t : workers) t.detach();
    workers.clear();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    quit = true;
  }
  wake.notify_all();
  for (std::thread& t : workers) t.join();
  workers.clear();
}

// Runs outputs of the current job until none is left; a halt's throw leaves the share
// (the halt is kept in handOff), anything else that is thrown goes on.
void OutputPool::share() {
  try {
    for (uint32_t o; (o = next.fetch_add(1)) < count;) job(context, o);
  } catch (...) {
    if (!handOff.holds()) throw;
  }
}

// Whether every helper of the job has checked out or parked on a halt.
bool OutputPool::through(uint32_t helpers) const {
  return checkedOut.load() + handOff.parkedCount() == helpers;
}

// Wakes the caller waiting for the workers (a worker has parked on a halt).
void OutputPool::wakeOwner(void* pool) {
  OutputPool& p = *(OutputPool*)pool;
  std::lock_guard<std::mutex> hold(p.lock);
  p.done.notify_one();
}

// A worker: waits for a new job (spinning, then asleep), shares it, checks out.
void OutputPool::work(uint64_t seen) {
  QV::shareWork(&handOff, false);
  for (;;) {
    for (int i = 0; i < spinRounds && generation.load() == seen; i++) relax();
    if (generation.load() == seen) {
      std::unique_lock<std::mutex> hold(lock);
      wake.wait(hold, [&] { return quit || generation.load() != seen; });
    }
    if (quit) return;
    seen = generation.load();
    share();
    std::lock_guard<std::mutex> hold(lock);
    checkedOut.fetch_add(1);
    done.notify_one();
  }
}

// Runs the job over the outputs on up to `threads` threads, the caller included.
void OutputPool::run(uint32_t threads, uint32_t n, Job j, void* c) {
  uint32_t helpers = threads < n ? threads : n;
  helpers = helpers ? helpers - 1 : 0;
  if (!helpers) {
    for (uint32_t o = 0; o < n; o++) j(c, o);
    return;
  }
  if (workers.size() != helpers || owner != (long)getpid()) start(helpers);

  // hand out the job
  job = j;
  context = c;
  count = n;
  next.store(0);
  checkedOut.store(0);
  handOff.clear();
  {
    std::lock_guard<std::mutex> hold(lock);
    generation.fetch_add(1);
  }
  wake.notify_all();

  // work along, then wait for every worker to check out (or to park on a halt)
  QV::shareWork(&handOff, true);
  share();
  QV::shareWork(nullptr, false);
  for (int i = 0; i < spinRounds && !through(helpers); i++) relax();
  if (!through(helpers)) {
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return through(helpers); });
  }

  // a halt in the job: raised here, on the caller's thread
  if (handOff.holds()) handOff.raise();
}
