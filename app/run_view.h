// What the run shows and records: the GUI application, the 3D view with the
// robot drawer, the capture image with its window, and the movie recorder.
// With the setting gui off none of them is created and no display is needed.
#pragma once

#include <memory>

#include "image/byte_image.h"
#include "movie/movie_recorder.h"
#include "ode/dcgraph.h"

class OpenGL;
class ViewCamera;

namespace QV {

// The camera on the arm: position (5, -9, 75.4), focus (0.15, 0, 0.5), 5.5 degrees, upright.
void placeArmCamera(ViewCamera& camera);

class RunView {
 public:
  bool enabled = true;  // the setting gui
  OpenGL* view = nullptr;  // created once and kept until the program ends
  std::unique_ptr<ByteImage> image;
  std::unique_ptr<MovieRecorder> movie;
  bool movieIsOpen = false;

  // The view outlives the run: it stops drawing the run's robot graph.
  ~RunView();

  // Reads gui; creates the GUI application and the view with the robot drawer.
  void create(DCGraph& graph, bool displayGl, bool recordMovie);

  // Places the view's camera on the arm.
  void placeCamera();

  // Shows the view and redraws it once.
  void showAndRedraw();

  // Redraws the view and processes pending GUI events.
  void redraw();

  // Constructs the recorder (opening "tmp.avi" when asked) and the capture image with its window.
  void openMovie(bool recordMovie);

  // Grabs the view and appends it to the movie.
  void addMovieFrame();

  // Closes the movie.
  void closeMovie();

  // True once Escape was pressed in the view.
  bool quitRequested() const;
};

}  // namespace QV
