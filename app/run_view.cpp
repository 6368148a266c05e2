#include "app/run_view.h"

#include <iostream>

#include "image/byte_image.h"
#include "movie/movie_recorder.h"
#include "opengl/draw_robot.h"
#include "opengl/opengl.h"
#include "std/parameter.h"

namespace QV {

// The view stays until the program ends, but the graph it drew goes with the run.
RunView::~RunView() {
  if (view) view->drawers.resize(0);
}

// Reads gui; creates the GUI application and the view with the robot drawer.
void RunView::create(DCGraph& graph, bool displayGl, bool recordMovie) {
  Parameter<bool> gui("gui", true);
  enabled = gui();
  if (!enabled) {
    if (displayGl || recordMovie)
      std::cout << "NOTICE: gui is off: display_gl and record_movie are ignored" << std::endl;
    return;
  }
  startGuiApplication();
  view = new OpenGL(nullptr, "QV/opengl.h", 400, 400, 0, 0);
  view->addDrawer(&graph, drawRobot);
}

// The camera at (5, -9, 75.4) aimed at (0.15, 0, 0.5), view angle 5.5 degrees, upright.
void placeArmCamera(ViewCamera& camera) {
  camera.moveTo(5, -9, 75.4);
  camera.aimAt(0.15, 0, 0.5);
  camera.setViewAngle(5.5);
  camera.makeUpright();
}

// Places the camera looking at the arm.
void RunView::placeCamera() {
  if (enabled) placeArmCamera(view->camera);
}

// Shows the view and redraws it once.
void RunView::showAndRedraw() {
  if (enabled) view->showAndRedraw();
}

// Redraws the view and processes pending GUI events.
void RunView::redraw() {
  if (enabled) view->redraw();
}

// Constructs the recorder (opening "tmp.avi" when asked) and the capture image with its window.
void RunView::openMovie(bool recordMovie) {
  if (!enabled) return;
  movie.reset(new MovieRecorder);
  if (recordMovie) {
    movie->openMovie("tmp.avi", 400, 400, 25);
    movieIsOpen = true;
  }
  image.reset(new ByteImage);
  image->resize(400, 400, 4);
  image->display(400, 400, nullptr, nullptr, 0, 0);
}

// Grabs the view and appends it to the movie.
void RunView::addMovieFrame() {
  if (!enabled || !movieIsOpen) return;
  view->grabImage(*image);
  image->toPixmap(0, 0);
  movie->addFrame(*image, 400, 400);
}

// Closes the movie.
void RunView::closeMovie() {
  if (!enabled || !movieIsOpen) return;
  movie->closeMovie();
  movieIsOpen = false;
}

// True once Escape was pressed in the view.
bool RunView::quitRequested() const { return enabled && view && view->quitRequested; }

}  // namespace QV
