#include "app/run_view.h"

#include <cmath>
#include <iostream>

#include "app/run_settings.h"
#include "app/settings_reader.h"
#include "view/draw_robot.h"
#include "view/opengl.h"
#include "view/robot_bounds.h"
#include "src/image/byte_image.h"
#include "src/movie/movie_recorder.h"
#include "std/check.h"

namespace QV {

// The view stays until the program ends, but the graph it drew goes with the run.
RunView::~RunView() {
  if (view) view->drawers.resize(0);
}

// Reads gui; creates the GUI application and the view with the robot drawer.
void RunView::create(DCGraph& graph_, bool displayGl_, bool recordMovie) {
  graph = &graph_;
  displayGl = displayGl_;
  GuiSettings settings{};
  readSettings(settings, guiSettingsTable());
  enabled = settings.gui;
  if (!enabled) {
    if (displayGl || recordMovie)
      std::cout << "NOTICE: gui is off: display_gl and record_movie are ignored" << std::endl;
    return;
  }
  startGuiApplication();
  view = new OpenGL(nullptr, "QV/opengl.h", 400, 400, 0, 0);
  view->addDrawer(graph, drawRobot);
}

// Titles the view "invdyn — NAME", NAME the robot file's name without folder and extension.
void RunView::nameAfter(const std::string& robotFile) {
  if (!enabled) return;
  std::string name = robotFile.substr(robotFile.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  view->title = "invdyn \u2014 " + name;  // an em dash
}

// The camera at (5, -9, 75.4) aimed at (0.15, 0, 0.5), view angle 5.5 degrees, upright.
void placeArmCamera(ViewCamera& camera) {
  camera.moveTo(5, -9, 75.4);
  camera.aimAt(0.15, 0, 0.5);
  camera.setViewAngle(5.5);
  camera.makeUpright();
}

// The arm camera's direction, at the distance where the robot's sphere fills 80 % of the
// view's area: the disc of diameter f h in the h x h view has the area pi (f h)^2 / 4 = 0.8 h^2,
// so f = sqrt(3.2 / pi), about 1 (the sphere touches the view's edges).
void frameRobot(ViewCamera& camera, const DCGraph& graph, bool withReach) {
  placeArmCamera(camera);
  BoundingSphere sphere = robotBoundingSphere(graph, withReach);
  if (sphere.radius > 0) camera.fitSphere(sphere.centre, sphere.radius, std::sqrt(3.2 / M_PI));
  camera.zoomFraction = 0.1f;
}

// Places the camera: view_fit 1 frames the robot's start pose, 2 its start pose and reach, and
// 0 keeps exactly the arm camera (whose zoom keys shift the view by 0.06 per press).
void RunView::placeCamera() {
  if (!enabled) return;
  CameraSettings settings{};
  readSettings(settings, cameraSettingsTable());
  if (settings.view_fit == 0)
    placeArmCamera(view->camera);
  else
    frameRobot(view->camera, *graph, settings.view_fit == 2);
}

// Shows the view and redraws it once.
void RunView::showAndRedraw() {
  if (enabled) view->showAndRedraw();
}

// Redraws the view and processes pending GUI events.
void RunView::redraw() {
  if (enabled) view->redraw();
}

// The first multiple of 4 above start lies below stop and within the run.
bool recordingWindowHoldsAFrame(uint32_t start, uint32_t stop, uint32_t lastStep) {
  uint64_t first = ((uint64_t)start / 4 + 1) * 4;
  return first < stop && first <= lastStep;
}

// Constructs the recorder (opening "tmp.avi" when asked) and the capture image, cleared, with
// its window beside the view.
void RunView::openMovie(bool recordMovie, uint32_t start, uint32_t stop, uint32_t lastStep) {
  if (!enabled) return;
  movie.reset(new MovieRecorder);
  if (recordMovie) {
    movie->openMovie("tmp.avi", 400, 400, 25);
    movieIsOpen = true;
    if (!recordingWindowHoldsAFrame(start, stop, lastStep))
      QV_WARNING("the recording window holds no frame: frames are taken every fourth step "
                 "strictly between start_recording_movie_at ("
                 << start << ") and stop_recording_movie_at (" << stop << "), up to step "
                 << lastStep);
  }
  image.reset(new ByteImage);
  image->resize(400, 400, 4);
  image->fill(0);
  QRect frame = view->frameGeometry();
  image->display(400, 400, nullptr, nullptr, frame.right() + 1 + 8, frame.top());
}

// Grabs the view and appends it to the movie; the image window shows the frame.
void RunView::addMovieFrame() {
  if (!enabled || !movieIsOpen) return;
  if (!displayGl) view->redraw();
  view->grabImage(*image);
  image->showPixmap(image->toPixmap(0, 0), nullptr, nullptr, 0, 0);
  // the compressor is read with the first frame into a created file (a run without frames
  // does not read it)
  if (movie->firstFramePending && movie->file.file) {
    MovieSettings settings{};
    readSettings(settings, movieSettingsTable());
    movie->codec = settings.movie_codec;
  }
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
