// arm_view: the default arm in the view, moving under the default experiment's
// feedback phase, for the window tests. Run it in a folder with the robot file
// and QV.cfg (like examples/arm3).
//
//   arm_view [--steps N] [--forever]
//
// Each step redraws the view (processing the GUI events) and then steps the
// world, printing "step j".
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "arm_scene.h"
#include "view/draw_robot.h"
#include "app/run_view.h"
#include "view/opengl.h"
#include "std/log.h"
#include "std/parameter.h"

int main(int argc, char** argv) {
  // options of the probe itself; the rest are the library's
  unsigned steps = 300;
  bool forever = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) steps = (unsigned)std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--forever")) forever = true;
  }
  QV::startup(argc, argv);

  // the view and the arm, set up in the driver's order
  QV::startGuiApplication();
  OpenGL* view = new OpenGL(nullptr, "QV/opengl.h", 400, 400, 0, 0);
  QV::Parameter<std::string> dcgF("dcgF", "arm3");
  QVTest::ArmScene scene(dcgF());
  view->addDrawer(&scene.graph, drawRobot);
  QV::placeArmCamera(view->camera);
  view->showAndRedraw();

  // the steps: events between steps, then the world
  for (unsigned j = 0; forever || j < steps; j++) {
    view->redraw();
    if (view->quitRequested) break;
    scene.advance();
    std::cout << "step " << j << std::endl;
    if (forever) usleep(2000);
  }

  return 0;
}
