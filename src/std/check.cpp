#include "std/check.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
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
