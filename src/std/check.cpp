#include "std/check.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace QV {

static HaltHook haltHook = nullptr;

// The registered halt actions with their contexts. Each thread has its own: a halt
// runs the actions of its thread (a learner halting in one thread of the Python
// module leaves the files of a run in another thread alone).
struct RegisteredAction {
  HaltAction action;
  void* context;
};
static std::vector<RegisteredAction>& haltActions() {
  static thread_local std::vector<RegisteredAction> actions;
  return actions;
}

// The halt being written, per thread: its frame head and its message.
static thread_local std::string haltHead;
static thread_local std::ostringstream haltMessage;
static thread_local bool halting = false;  // a halt action that halts itself skips the actions

// The work this thread shares, whose owner a halt here is handed to (null: none),
// and whether this thread is that owner.
static thread_local HaltHandOff* sharedWork = nullptr;
static thread_local bool ownsWork = false;

// Starts a halt frame and returns the stream for the message.
std::ostream& haltBegin(const char* file, int line, bool isCheck) {
  haltHead = std::string("HALT:") + file + ":" + std::to_string(line) + ":\n --- ";
  haltMessage.str("");
  haltMessage.clear();
  if (isCheck) haltMessage << "CHECK failed: ";
  return haltMessage;
}

// Writes the frame, runs the halt actions, hands the message to the hook and ends.
void haltEnd(int status) {
  std::string message = haltMessage.str();
  if (HaltHandOff* handOff = sharedWork) {
    // a share of someone's work: keep the halt for the owner, leave through the hook
    handOff->keep(haltHead, message, status);
    if (ownsWork && !haltHook) handOff->raise();
    if (haltHook) haltHook(message);
    if (ownsWork) handOff->raise();
    handOff->park();
  }
  std::cerr << haltHead << message << " --- " << std::endl;
  if (!halting) {
    halting = true;
    std::vector<RegisteredAction> actions = haltActions();
    for (const RegisteredAction& a : actions) a.action(a.context);
  }
  halting = false;  // a hook that throws leaves the process running
  if (haltHook) haltHook(message);
  // at once: no destructors, no log lines; what standard output holds still goes out
  std::cout.flush();
  _exit(status);
}

// Forgets the halt of the previous work.
void HaltHandOff::clear() {
  state.store(empty);
  parked.store(0);
}

// Sets the function a parked worker runs.
void HaltHandOff::onPark(void (*function)(void* context), void* context) {
  parkFunction = function;
  parkContext = context;
}

// Keeps the first halt of the work; a later one waits until the first is written.
void HaltHandOff::keep(const std::string& h, const std::string& m, int s) {
  int expected = empty;
  if (state.compare_exchange_strong(expected, writing)) {
    head = h;
    message = m;
    status = s;
    state.store(kept);
    return;
  }
  while (state.load() != kept) std::this_thread::yield();
}

// Counts the worker as parked, tells the owner, and sleeps until the process ends.
void HaltHandOff::park() {
  parked.fetch_add(1);
  if (parkFunction) parkFunction(parkContext);
  for (;;) pause();
}

// The kept halt as a halt of this thread: its frame, this thread's actions, the hook, the end.
void HaltHandOff::raise() {
  sharedWork = nullptr;
  ownsWork = false;
  haltHead = head;
  haltMessage.str(message);
  haltEnd(status);
}

// Marks this thread as sharing handOff's work (as its owner or as a worker), or not.
void shareWork(HaltHandOff* handOff, bool owner) {
  sharedWork = handOff;
  ownsWork = handOff && owner;
}

// Starts a warning line on standard error.
std::ostream& warningBegin(const char* file, int line) {
  std::cerr << file << ":" << line << ": ";
  return std::cerr;
}

// Ends the warning line.
void warningEnd() { std::cerr << std::endl; }

// Installs the function that haltEnd calls with the message.
void setHaltHook(HaltHook hook) { haltHook = hook; }

// Adds an action that every halt runs before its hook.
void addHaltAction(HaltAction action, void* context) {
  haltActions().push_back({action, context});
}

// Removes an action added before (the first one with the same function and context).
void removeHaltAction(HaltAction action, void* context) {
  std::vector<RegisteredAction>& actions = haltActions();
  for (size_t i = 0; i < actions.size(); i++)
    if (actions[i].action == action && actions[i].context == context) {
      actions.erase(actions.begin() + i);
      return;
    }
}

}  // namespace QV
