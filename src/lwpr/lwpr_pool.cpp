// The worker pool of the outputs. A job hands its outputs out one at a time:
// each thread first takes the outputs it ran in the jobs before (o = its index
// modulo the threads), whose fields are still in its cache, then any output
// nobody has taken yet; which thread runs an output does not change a result
// (every output has its own scratch). Workers join a job only while it is
// open: once the caller has finished its own share it closes the job and waits
// only for the workers inside, never for one that has not woken yet (on a
// loaded machine that one may not get a processor for milliseconds; the
// caller has taken its outputs meanwhile). Between jobs a worker polls for a
// few microseconds, long enough for a job that follows at once, and then
// sleeps on a futex, so idle workers cost no processor time.
//
// A halt in the job, on a worker or on the caller, is handed to the caller: the
// first one is kept, the thread leaves its share through the halt hook's throw
// (or, without a hook, a worker parks for good, still counted inside the job), and
// once every worker inside has left or parked, the caller raises the kept halt on
// its own thread. So the caller's halt actions run (a run's data files are flushed)
// and, in the Python module, the halt reaches the calling thread as an exception
// while the workers live on.
#include "src/lwpr/lwpr_pool.h"

#include <linux/futex.h>
#include <sched.h>
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>

// Polling time of a worker for the next job before it sleeps.
static const std::chrono::nanoseconds jobPoll(5000);
// Polling time of the caller for the workers inside a closed job before it sleeps.
static const std::chrono::nanoseconds workerPoll(20000);

static const uint64_t closedBit = 1ull << 31;
static const uint64_t insideMask = closedBit - 1;

// Outputs handed out by their marks; any beyond go by the counter.
static const uint32_t marked = 64;

// Sleeps while *word holds value (or until a wake).
static void futexWait(std::atomic<uint32_t>* word, uint32_t value) {
  syscall(SYS_futex, (uint32_t*)word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

// Wakes every thread asleep on word.
static void futexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, (uint32_t*)word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Generation of a state word.
static inline uint32_t generationOf(uint64_t s) { return (uint32_t)(s >> 32); }

// A short pause of a polling loop.
static inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls until ready() holds or the time is up (the clock read every 16 pauses); ready()'s value.
template <class Ready>
static bool pollFor(std::chrono::nanoseconds time, Ready ready) {
  std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + time;
  for (;;) {
    for (int i = 0; i < 16; i++) {
      if (ready()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

// The processors this process may run on (its affinity mask), at least 1.
uint32_t OutputPool::defaultThreads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return (uint32_t)n;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

// Stops and joins the workers.
OutputPool::~OutputPool() { stop(); }

// Starts n workers for this process.
void OutputPool::start(uint32_t n) {
  stop();
  quit = false;
  owner = (long)getpid();
  handOff.onPark(wakeOwner, this);
  uint32_t now = generationOf(state.load());
  published.store(now);
  for (uint32_t i = 0; i < n; i++) workers.emplace_back([this, now, i, n] { work(now, i + 1, n + 1); });
}

// Tells the workers to end and joins them (in a forked child they are not ours to join).
void OutputPool::stop() {
  if (workers.empty()) return;
  if (owner != (long)getpid()) {
    for (std::thread& t : workers) t.detach();
    workers.clear();
    return;
  }
  quit = true;
  published.fetch_add(1);
  futexWakeAll(&published);
  for (std::thread& t : workers) t.join();
  workers.clear();
}

// Runs outputs of the current job until none is left: thread `self' of `threads' first its
// own outputs, then any not taken yet; returns how many it ran.
// A halt's throw leaves the share (the halt is kept in handOff); anything else thrown goes on.
uint32_t OutputPool::share(uint32_t self, uint32_t threads) {
  uint32_t g = generationOf(state.load()), ran = 0;
  uint32_t m = count < marked ? count : marked;
  auto take = [&](uint32_t o) { return taken[o].load() != g && taken[o].exchange(g) != g; };
  try {
    for (uint32_t o = self; o < m; o += threads)
      if (take(o)) job(context, o), ran++;
    for (uint32_t o = 0; o < m; o++)
      if (take(o)) job(context, o), ran++;
    for (uint32_t o; (o = next.fetch_add(1)) < count;) job(context, o), ran++;
  } catch (...) {
    if (!handOff.holds()) throw;
  }
  return ran;
}

// Whether every worker inside the job has left it or parked on a halt.
bool OutputPool::through() const { return (state.load() & insideMask) == handOff.parkedCount(); }

// Wakes the caller waiting for the workers (a worker has parked on a halt).
void OutputPool::wakeOwner(void* pool) {
  OutputPool& p = *(OutputPool*)pool;
  std::lock_guard<std::mutex> hold(p.lock);
  p.done.notify_one();
}

// Nanoseconds of the monotonic clock, and of the calling thread's processor time.
static int64_t wallNanos() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}
static int64_t cpuNanos() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// Returns once a job newer than generation `seen' is out or the pool quits: polls, then sleeps.
void OutputPool::waitForJob(uint32_t seen) {
  auto ready = [&] { return quit.load() || generationOf(state.load()) != seen; };
  if (pollFor(jobPoll, ready)) return;
  sleepers.fetch_add(1);
  while (!ready()) futexWait(&published, seen);
  sleepers.fetch_sub(1);
}

// Joins job `seen' if it is still open: one more worker inside; false when it is closed or gone.
bool OutputPool::enter(uint32_t seen) {
  uint64_t s = state.load();
  while (generationOf(s) == seen && !(s & closedBit))
    if (state.compare_exchange_weak(s, s + 1)) return true;
  return false;
}

// Leaves the job; the last worker out of a closed job (but those parked on a halt) wakes the
// caller.
void OutputPool::leave() {
  uint64_t s = state.fetch_sub(1) - 1;
  if ((s & closedBit) && (s & insideMask) == handOff.parkedCount()) {
    std::lock_guard<std::mutex> hold(lock);
    done.notify_one();
  }
}

// Worker `self' of `threads': waits for a new job, joins it while it is open and the job may use
// this worker, shares it, leaves.
void OutputPool::work(uint32_t seen, uint32_t self, uint32_t threads) {
  QV::shareWork(&handOff, false);
  for (;;) {
    waitForJob(seen);
    if (quit) return;
    seen = generationOf(state.load());
    if (self > joining.load()) continue;  // beyond the helpers this job may use
    if (enter(seen)) {
      int64_t wall = wallNanos(), cpu = cpuNanos();
      helperOutputs.fetch_add(share(self, joining.load() + 1));
      wall = wallNanos() - wall;
      cpu = cpuNanos() - cpu;
      insideNanos.fetch_add(wall);
      lostNanos.fetch_add(wall > cpu ? wall - cpu : 0);
      leave();
    } else {
      idleWakes.fetch_add(1);
    }
  }
}

// Closes the job and returns once no worker is inside it but those parked on a halt
// (polling, then asleep).
void OutputPool::waitForWorkers() {
  auto ready = [&] { return through(); };
  state.fetch_or(closedBit);
  if (ready()) return;
  if (pollFor(workerPoll, ready)) return;
  std::unique_lock<std::mutex> hold(lock);
  done.wait(hold, ready);
}

// One look at the last 64 jobs: one helper fewer is allowed when the threads of the jobs (caller
// and helpers) were without a processor for more than a quarter of their time sharing the
// outputs, or the helpers woke to a closed job in more than a quarter of their chances, or they
// ran less than a quarter of their share of the outputs (on a loaded or oversubscribed machine
// they come late); after `calmNeeded' looks in a row at which none of this happened (lost time
// and idle wakes under a tenth), one more is tried again. A helper so tried that costs more than
// it brings at the next look doubles the calm looks before the next try (16 up to 1024, back to
// 16 once a try pays), so that where helpers never pay the tries take an ever smaller share.
void HelperAllowance::look(uint32_t helpers, uint32_t wanted, int64_t inside, int64_t lost,
                           uint32_t idle, uint64_t ran, uint64_t outputs) {
  uint32_t chances = 64 * helpers;
  uint64_t share = outputs * helpers / (helpers + 1);
  bool costly = helpers && (lost * 4 > inside || idle * 4 > chances || ran * 4 < share);
  bool calm = lost * 10 <= inside && idle * 10 <= chances;
  if (trying) calmNeeded = costly ? std::min(2 * calmNeeded, 1024u) : calm ? 16 : calmNeeded;
  trying = false;
  if (costly) {
    allowed = helpers - 1;
    calmLooks = 0;
  } else if (calm && ++calmLooks >= calmNeeded) {
    trying = helpers < wanted;
    allowed = trying ? helpers + 1 : wanted;
    calmLooks = 0;
  }
}

// Every 64 jobs a look at what the helpers cost and brought (the allowance's look).
void OutputPool::adapt(uint32_t helpers, uint32_t wanted, uint32_t outputs) {
  outputsSeen += outputs;
  if (++jobsSeen < 64) return;
  jobsSeen = 0;
  allowance.look(helpers, wanted, insideNanos.exchange(0), lostNanos.exchange(0),
                 idleWakes.exchange(0), helperOutputs.exchange(0), outputsSeen);
  outputsSeen = 0;
}

// Runs the job over the outputs on up to `threads` threads, the caller included (fewer while
// the helpers cost more than they bring).
void OutputPool::run(uint32_t threads, uint32_t n, Job j, void* c) {
  uint32_t wanted = threads < n ? threads : n;
  wanted = wanted ? wanted - 1 : 0;
  uint32_t helpers = wanted < allowance.allowed ? wanted : allowance.allowed;
  if (!helpers) {
    for (uint32_t o = 0; o < n; o++) j(c, o);
    if (wanted) adapt(0, wanted, n);
    return;
  }
  // the workers of every helper wanted are started once; fewer allowed ones leave the others
  // out of the job, so that a change of the allowance starts no thread (allocates nothing)
  if (workers.size() != wanted || owner != (long)getpid()) start(wanted);
  joining.store(helpers);

  // hand out the job: a new generation, open, nobody inside; sleeping workers are woken
  job = j;
  context = c;
  count = n;
  next.store(n < marked ? n : marked);
  handOff.clear();
  uint32_t g = generationOf(state.load()) + 1;
  state.store((uint64_t)g << 32);
  published.store(g);
  if (sleepers.load()) futexWakeAll(&published);

  // work along (timed, as the workers time their share), then close the job and wait for the
  // workers inside it
  int64_t wall = wallNanos(), cpu = cpuNanos();
  QV::shareWork(&handOff, true);
  share(0, helpers + 1);
  QV::shareWork(nullptr, false);
  wall = wallNanos() - wall;
  cpu = cpuNanos() - cpu;
  insideNanos.fetch_add(wall);
  lostNanos.fetch_add(wall > cpu ? wall - cpu : 0);
  waitForWorkers();

  // a halt in the job: raised here, on the caller's thread
  if (handOff.holds()) handOff.raise();
  adapt(helpers, wanted, n);
}
