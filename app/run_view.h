// What the run shows and records: the GUI application, the 3D view with the
// robot drawer, the capture image with its window, and the movie recorder.
// With the setting gui off none of them is created and no display is needed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/dcgraph.h"
#include "src/image/byte_image.h"
#include "src/movie/movie_recorder.h"

class OpenGL;
class ViewCamera;

namespace QV {

// The camera on the arm: position (5, -9, 75.4), focus (0.15, 0, 0.5), 5.5 degrees, upright.
void placeArmCamera(ViewCamera& camera);

// The arm camera moved along its viewing direction until the robot's bounding sphere (its
// start pose, and with withReach also every pose about its joints to fixed bodies) fills
// 80 % of the view's area, with zoom keys of 10 % per press.
void frameRobot(ViewCamera& camera, const DCGraph& graph, bool withReach);

// Whether a recording window holds a frame: frames are taken at the multiples of 4 strictly
// between start and stop, up to the last step.
bool recordingWindowHoldsAFrame(uint32_t start, uint32_t stop, uint32_t lastStep);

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

  // Titles the view after the program and the robot: "invdyn — NAME", NAME the robot file's
  // name without its folder and extension ("arm3", "wam" for "examples/wam/wam.urdf").
  void nameAfter(const std::string& robotFile);

  // Reads view_fit; places the view's camera on the arm: 0 exactly the arm camera, 1 framing
  // the robot's start pose, 2 framing its start pose and its reach.
  void placeCamera();

  // Shows the view and redraws it once.
  void showAndRedraw();

  // Redraws the view and processes pending GUI events.
  void redraw();

  // Constructs the recorder (opening "tmp.avi" when asked, with a warning when the recording
  // window start .. stop holds no frame) and the capture image with its window beside the view.
  void openMovie(bool recordMovie, uint32_t start, uint32_t stop, uint32_t lastStep);

  // Grabs the view (redrawn first when display_gl is off), appends it to the movie and shows it
  // in the image window.
  void addMovieFrame();

  // Closes the movie.
  void closeMovie();

  // True once Escape was pressed in the view.
  bool quitRequested() const;
 private:
  DCGraph* graph = nullptr;
  bool displayGl = false;
};

}  // namespace QV
