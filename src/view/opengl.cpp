#include "view/opengl.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdlib>
#include <iostream>

#include "view/draw_robot.h"
#include "src/image/byte_image.h"
#include "std/check.h"
#include "std/log.h"

// A hidden view with depth buffer, RGBA colour and direct rendering; camera at
// (0, 0, 10) aimed at (0, 0, 1), depth range 1..1000, view angle 12 degrees.
OpenGL::OpenGL(QWidget* parent, const char* name, int width, int height, int x, int y)
    : QGLWidget(QGLFormat(QGL::DepthBuffer | QGL::Rgba | QGL::DirectRendering), parent),
      title(name) {
  setObjectName(name);
  drawers.memMove = true;
  camera.moveTo(0, 0, 10);
  camera.aimAt(0, 0, 1);
  camera.setDepthRange(1, 1000);
  camera.setViewAngle(12);
  move(x, y);
  resize(width, height);
  connect(&repaintTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
}

// The view is kept to the end of the run; nothing of its own to release.
OpenGL::~OpenGL() {}

// Appends a drawer to the drawing list.
void OpenGL::addDrawer(void* context, void (*function)(void*)) {
  GLDrawer d;
  d.drawContext = context;
  d.drawFunction = function;
  drawers.append(d);
}

// Shows the window, waits (at most two seconds) until the window system has mapped it, then
// redraws it: a repaint requested before the window is exposed is dropped, and a busy X server
// can take longer than one round of events to map a new window.
void OpenGL::showAndRedraw() {
  show();
  QElapsedTimer waited;
  waited.start();
  while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 2000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  redraw();
}

// Requests a repaint and processes pending events; false when a key was pressed.
bool OpenGL::redraw() {
  lastKey = 0;
  update();
  QApplication::processEvents();
  return lastKey == 0;
}

// The widget's repaint: caption, then the scene with the view's own camera.
void OpenGL::paintGL() {
  if (title != captionShown) {
    setWindowTitle(QString::fromStdString(title));
    captionShown = title;
  }
  drawScene(camera, width(), height(), true);
}

// Clears, loads the camera, calls the drawers, checks the matrix stack, draws the overlay.
void OpenGL::drawScene(const ViewCamera& cam, int w, int h, bool loadIdentity) {
  // 1.-2. no selection yet; viewport, background, depth test
  selection = nullptr;
  glViewport(0, 0, w, h);
  glClearColor(backgroundColor[0], backgroundColor[1], backgroundColor[2], backgroundColor[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);

  // 3.-4. camera in the projection matrix, drawers' transforms in the model-view matrix
  cam.applyProjection(loadIdentity);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // 5.-6. the drawers, or a note that there are none
  if (drawers.N() == 0 && overlayText.tellp() == 0) overlayText << "<nothing to draw>";
  for (const GLDrawer* d = drawers.elements; d != drawers.elementsEnd; ++d)
    d->drawFunction(d->drawContext);

  // 7. every drawer pops what it pushes
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  QV_CHECK(depth == 1, "OpenGL matrix stack has not depth 1 (pushs>pops)");

  // 8.-9. the overlay text, not in a selection pass
  GLint renderMode = GL_RENDER;
  glGetIntegerv(GL_RENDER_MODE, &renderMode);
  if (overlayText.tellp() == 0 || renderMode == GL_SELECT) return;
  drawOverlay();
}

// The overlay text at (0.02, 0.95) of the unit square, black on a light
// background and white on a dark one.
void OpenGL::drawOverlay() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glOrtho(0, 1, 0, 1, -1, 1);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  if (backgroundColor[0] + backgroundColor[1] + backgroundColor[2] > 1.5f)
    setColor(0, 0, 0);
  else
    setColor(1, 1, 1);
  drawText(overlayText.str().c_str(), 0.02f, 0.95f, 0);
}

// A selection pass through a 2 x 2 pick region at (x, y); keeps the nearest hit.
void OpenGL::selectAt(int x, int y) {
  makeCurrent();

  // 1. the pass: pick matrix in front of the camera, names from the drawers
  glSelectBuffer(1000, selectionBuffer);
  glRenderMode(GL_SELECT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  GLint viewport[4] = {0, 0, width(), height()};
  gluPickMatrix(x, y, 2, 2, viewport);
  glInitNames();
  drawScene(camera, width(), height(), false);
  GLint hits = glRenderMode(GL_RENDER);

  // 2. hit records (name count, min depth, max depth, names): smallest min depth, first on ties
  GLuint* record = selectionBuffer;
  GLuint* nearest = nullptr;
  for (GLint i = 0; i < hits; i++) {
    if (!nearest || record[1] < nearest[1]) nearest = record;
    record += 3 + record[0];
  }
  selection = nearest;
}

// Reads the view into a BGRA (h x w x 4) or grey (h x w) image, bottom row first.
void OpenGL::grabImage(ByteImage& image) {
  if (image.nd() == 3)
    QV_CHECK(image.d2() == 4, "3rd dim of image has to be 4 for RGBA");
  else
    QV_CHECK(image.nd() == 2, "image has to be either 2- or 3(for RGBA)-dimensional");
  int w = (int)image.d1(), h = (int)image.d0();

  // the scene is drawn again into the back buffer, which is read without a swap
  makeCurrent();
  drawScene(camera, width(), height(), true);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (image.nd() == 3) {
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, image.elements);
    return;
  }
  glPixelTransferf(GL_RED_SCALE, 0.33f);
  glPixelTransferf(GL_GREEN_SCALE, 0.33f);
  glPixelTransferf(GL_BLUE_SCALE, 0.33f);
  glReadPixels(0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, image.elements);
  glPixelTransferf(GL_RED_SCALE, 1);
  glPixelTransferf(GL_GREEN_SCALE, 1);
  glPixelTransferf(GL_BLUE_SCALE, 1);
}

// Left or right press: the trackball point to turn from; right: the focus to orbit about.
void OpenGL::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
    arcballPoint = camera.arcball(e->x(), e->y(), width(), height());
  if (e->button() == Qt::RightButton) dragFocus = camera.focus;
  handleMouse(e->x(), e->y(), e->buttons() & ~e->button(), e->button());
}

// Release: the handler, then no more repaints by the timer.
void OpenGL::mouseReleaseEvent(QMouseEvent* e) {
  handleMouse(e->x(), e->y(), e->buttons() | e->button(), e->button());
  repaintTimer.stop();
}

// Move: the handler with the buttons held.
void OpenGL::mouseMoveEvent(QMouseEvent* e) {
  handleMouse(e->x(), e->y(), e->buttons(), Qt::NoButton);
}

// Turning with the held buttons (held = state before the event), selection on
// a right press, and repaints every 10 ms while the buttons are held.
void OpenGL::handleMouse(int x, int y, Qt::MouseButtons held, Qt::MouseButton button) {
  // 1. left alone: turn about the focus by 0.9 |a - p| about p x a; the next trackball point
  // is the pointer's in the turned camera, so an event at the same pixel (the release) turns
  // no further
  if (held == Qt::LeftButton) {
    geo3d::Vector p = camera.arcball(x, y, width(), height());
    geo3d::Quaternion q;
    q.setAngleAxis(0.9 * (arcballPoint - p).length(), cross(p, arcballPoint));
    camera.turnAboutFocus(q);
    arcballPoint = camera.arcball(x, y, width(), height());
  }

  // 2. right alone: orbit by the rotation p -> a about the focus the drag started from, still
  // looking at it, from the trackball point of the press (not one left by an earlier drag)
  if (held == Qt::RightButton) {
    geo3d::Vector p = camera.arcball(x, y, width(), height());
    camera.orbitAbout(dragFocus, rotationFromTo(p, arcballPoint));
    arcballPoint = camera.arcball(x, y, width(), height());
  }

  // 3. pressing the right button selects what is under the pointer
  if (button == Qt::RightButton && held != Qt::RightButton) selectAt(x, height() - y);

  // 4. repaint requests while a button is held
  repaintTimer.start(10);
}

// Keys: shift the view, ask the program to end on Escape, consume a few others.
void OpenGL::keyPressEvent(QKeyEvent* e) {
  lastKey = e->key();
  const float step = 0.02f;
  const bool zoomByFraction = camera.zoomFraction != 0;
  switch (e->key()) {
    case Qt::Key_Plus:
      if (zoomByFraction) camera.zoom(1); else camera.offset.z -= 3 * step;
      break;
    case Qt::Key_Minus:
      if (zoomByFraction) camera.zoom(-1); else camera.offset.z += 3 * step;
      break;
    case Qt::Key_4: camera.offset.x += step; break;
    case Qt::Key_6: camera.offset.x -= step; break;
    case Qt::Key_2: camera.offset.y += step; break;
    case Qt::Key_8: camera.offset.y -= step; break;
    case Qt::Key_Escape:
      // the program ends between two steps: whoever runs the steps sees the request
      // after this redraw and ends its run the way it always ends one
      if (!quitRequested) std::cout << "quit\n" << std::flush;
      quitRequested = true;
      break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: break;
    default: QGLWidget::keyPressEvent(e);
  }
}
