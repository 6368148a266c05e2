// The compiled module invdyn._invdyn, which the package invdyn re-exports: the library
// start-up without a log and without a configuration file, halts turned into invdyn.Halt,
// the project's version, and the bindings.
#include "python/module.h"
#include "std/check.h"
#include "std/log.h"
#include "std/parameter.h"

namespace invdyn {

// The halt hook: the frame is printed; the halt comes back to Python as an exception.
static void haltToException(const std::string& message) { throw HaltError(message); }

}  // namespace invdyn

PYBIND11_MODULE(_invdyn, m) {
  namespace py = pybind11;
  m.doc() = "The inverse-dynamics learner, the simulated arm and the whole run, on numpy arrays.";

  // start-up: the stored command line lives as long as the process
  static char program[] = "invdyn", nolog[] = "-nolog";
  static char* arguments[] = {program, nolog, nullptr};
  invdyn::installQuietableOutput();
  QV::startup(2, arguments);
  QV::openConfigFile("");
  QV::setHaltHook(invdyn::haltToException);
  py::register_exception<invdyn::HaltError>(m, "Halt", PyExc_RuntimeError);
  m.attr("__version__") = QV_VERSION;

  invdyn::bindLwpr(m);
  invdyn::bindSsgp(m);
  invdyn::bindArm(m);
  invdyn::bindRun(m);
}
