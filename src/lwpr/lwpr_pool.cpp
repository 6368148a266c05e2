// The worker pool of the outputs. A job hands its outputs out one at a time
// through an atomic counter, so which thread runs an output does not matter
// (every output has its own scratch). Between jobs a worker first spins for a
// short while, since the next learn or predict usually follows within
// microseconds, and then sleeps; the caller returns only once every worker is
// through with the job, so none can take an output of the next one late.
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

// Runs outputs of the current job until none is left.
void OutputPool::share() {
  for (uint32_t o; (o = next.fetch_add(1)) < count;) job(context, o);
}

// A worker: waits for a new job (spinning, then asleep), shares it, checks out.
void OutputPool::work(uint64_t seen) {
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
  {
    std::lock_guard<std::mutex> hold(lock);
    generation.fetch_add(1);
  }
  wake.notify_all();

  // work along, then wait for every worker to check out
  share();
  for (int i = 0; i < spinRounds && checkedOut.load() != helpers; i++) relax();
  if (checkedOut.load() != helpers) {
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return checkedOut.load() == helpers; });
  }
}
