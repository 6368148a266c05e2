// The OpenGL view: a Qt OpenGL widget with a camera and a list of drawers.
// Every repaint clears the window, loads the camera into the projection
// matrix and calls the drawers in the order they were added. The mouse turns
// the camera around its focus on a virtual trackball, a right click runs a
// selection pass, a few keys shift the view or end the program. The program
// has no event loop of its own: redraw() processes the pending GUI events.
#pragma once

#include <GL/gl.h>

#include <QGLWidget>
#include <QTimer>
#include <sstream>
#include <string>

#include "array/array.h"
#include "geometry/geo3d.h"

class ByteImage;

namespace QV {

// Creates the application object once (arguments "x" "-style=windows") and
// installs the end-of-run hook; stops with a message when no display can be opened.
void startGuiApplication();

// Removes the runtime folder that startGuiApplication made for the toolkit, if it made one
// (it is removed at exit too; an exit that skips the exit handlers calls this first).
void removeGuiRuntimeDir();

}  // namespace QV

// The rotation that takes direction a onto direction b (about a x b, angle from
// the clamped cosine); the identity when they are parallel.
geo3d::Quaternion rotationFromTo(const geo3d::Vector& a, const geo3d::Vector& b);

// One entry of the drawing list: a function and the context handed to it.
struct GLDrawer {
  void* drawContext = nullptr;
  void (*drawFunction)(void*) = nullptr;
};

// The camera: a frame looking along its local -z axis, turning around a focus.
struct ViewCamera {
  geo3d::Frame frame;    // pose in world coordinates
  geo3d::Vector focus;   // the point the camera looks at and turns around
  geo3d::Vector offset;  // shift applied in camera coordinates
  float viewWidth = 10;  // height of the visible area when orthographic
  float viewAngle = 90;  // vertical opening angle in degrees; 0: orthographic
  float aspect = 1;      // width-to-height ratio
  float near = 1, far = 1000;
  float zoomFraction = 0;  // "+": distance to the focus times 1 - this, "-" undoes it; 0: offsets

  ViewCamera();

  // position := (x, y, z)
  void moveTo(double x, double y, double z);

  // focus := (x, y, z), then turnTowards(focus - position)
  void aimAt(double x, double y, double z);

  void setViewAngle(float a) { viewAngle = a; }
  void setDepthRange(float n, float f) {
    near = n;
    far = f;
  }

  // turns the viewing axis onto d (straight up: 180 degrees about x; straight down: no change)
  void turnTowards(const geo3d::Vector& d);

  // turns the camera about its viewing axis so that its x axis is horizontal
  void makeUpright();

  // the inverse of the camera frame as a column-major 4x4 matrix
  void inverseFrameMatrix(double m[16]) const;

  // loads the projection: perspective (or orthographic), -offset, inverse frame
  void applyProjection(bool loadIdentity) const;

  // the trackball point of pixel (x, y) in a w x h window, in world coordinates
  geo3d::Vector arcball(int x, int y, int w, int h) const;

  // rotates the camera by q about the focus: position and orientation
  void turnAboutFocus(const geo3d::Quaternion& q);

  // rotates the camera position by q about the focus, orientation unchanged
  void orbitAboutFocus(const geo3d::Quaternion& q);

  // rotates the camera by q about the point c, so that it keeps looking at the same point
  void orbitAbout(const geo3d::Vector& c, const geo3d::Quaternion& q);

  // keeps the viewing direction and aims at the sphere's centre from the distance at which the
  // sphere fills the given fraction of the view's height
  void fitSphere(const geo3d::Vector& centre, double radius, double fill);

  // moves the camera towards the focus by zoomFraction of the distance per step (steps > 0),
  // or away from it (steps < 0)
  void zoom(int steps);
};

class OpenGL : public QGLWidget {
  Q_OBJECT

 public:
  QV::Array<GLDrawer> drawers;
  ViewCamera camera;
  geo3d::Vector arcballPoint;      // last trackball point, world coordinates
  geo3d::Vector dragFocus;         // the focus when the right button was pressed
  GLuint* selection = nullptr;     // hit record of the last selectAt, or none
  std::string title;               // window caption
  std::ostringstream overlayText;  // drawn in the top-left corner when not empty
  int lastKey = 0;                 // key pressed since the last redraw, 0 = none
  bool quitRequested = false;      // Escape was pressed: the program should end its run
  float backgroundColor[4] = {0.1f, 0.1f, 0.1f, 0.f};
  QTimer repaintTimer;             // repaints every 10 ms while a button is held
  GLuint selectionBuffer[1000];

  OpenGL(QWidget* parent, const char* name, int width, int height, int x, int y);
  ~OpenGL() override;

  // appends a drawer to the drawing list
  void addDrawer(void* context, void (*function)(void*));

  // shows the window and redraws it
  void showAndRedraw();

  // repaints and processes pending GUI events; false when a key was pressed meanwhile
  bool redraw();

  // clears, loads the camera and calls every drawer, then the overlay text
  void drawScene(const ViewCamera& cam, int w, int h, bool loadIdentity);

  // runs a selection pass at window pixel (x, y) (y counted from the bottom)
  void selectAt(int x, int y);

  // reads the current view into a h x w x 4 (BGRA) or h x w (grey) image
  void grabImage(ByteImage& image);

 protected:
  void timerEvent(QTimerEvent*) override {}
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void initializeGL() override {}
  void resizeGL(int, int) override {}
  void paintGL() override;

 private:
  std::string captionShown;  // the caption last given to the window

  // the mouse handling shared by press, release and move
  void handleMouse(int x, int y, Qt::MouseButtons held, Qt::MouseButton button);

  // draws the overlay text in the top-left corner
  void drawOverlay();
};
