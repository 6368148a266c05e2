// The view in a real window (run under a virtual X server): what the camera
// sees of the moving arm, the image window, selection, keys and mouse sent as
// X events, the overlay and the checks of a repaint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/run_view.h"
#include "arm_scene.h"
#include "gui_fixture.h"
#include "view/draw_robot.h"
#include "view/opengl.h"
#include "src/image/byte_image.h"
#include "std/parameter.h"
#include "test_support.h"

namespace {

using geo3d::Vector;

class ViewWindowTest : public testing::Test {
 protected:
  std::unique_ptr<OpenGL> view;

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a forked X client would confuse the server
    QVTest::useCommandLine({"-cfg", QVTest::defaultArmConfig()});
    QV::startGuiApplication();
    view.reset(new OpenGL(nullptr, "QV/opengl.h", 400, 400, 0, 0));
  }

  // The driver's camera and a shown view.
  void placeCameraAndShow() {
    QV::placeArmCamera(view->camera);
    view->showAndRedraw();
  }

  // Draws the arm, moves it for the given number of steps, redrawing every step as
  // with display_gl, and grabs the last picture into image (400 x 400 x 4).
  void runAndGrab(QVTest::ArmScene& arm, int steps, ByteImage& image) {
    view->addDrawer(&arm.graph, drawRobot);
    placeCameraAndShow();
    for (int j = 0; j < steps; j++) {
      view->redraw();
      arm.advance();
    }
    view->redraw();
    image.resize(400, 400, 4);
    view->grabImage(image);
  }

  // The view's pixel (column, row from the bottom) of world point p.
  void project(const Vector& p, int& x, int& y) {
    view->makeCurrent();
    view->camera.applyProjection(true);
    GLdouble projection[16], identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    GLint viewport[4] = {0, 0, view->width(), view->height()};
    GLdouble wx, wy, wz;
    gluProject(p.x, p.y, p.z, identity, projection, viewport, &wx, &wy, &wz);
    x = (int)wx;
    y = (int)wy;
  }

  // The names of the nearest hit at pixel (x, y): "0 k" for body k, "" for the floor, "none".
  std::string namesAt(int x, int y) {
    view->selectAt(x, y);
    if (!view->selection) return "none";
    std::string s;
    for (GLuint i = 0; i < view->selection[0]; i++)
      s += (i ? " " : "") + std::to_string(view->selection[3 + i]);
    return s;
  }

  // Runs a shell command (xdotool) and expects it to succeed.
  static void shell(const std::string& command) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::string windowId() { return std::to_string((unsigned long)view->winId()); }

  // Redraws until a redraw reports a key press; that key, or 0 when none came within 30 s (the
  // bound only keeps a lost key from hanging the suite: a loaded machine may take seconds).
  int nextKey() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
      if (!view->redraw()) return view->lastKey;
      usleep(2000);
    }
    return 0;
  }

  // Runs the xdotool commands with the view focused, once the X server shows it: showing waits
  // two seconds at most, a loaded server can take longer, and a window not shown takes no focus.
  void inFocusedView(const std::string& commands) {
    QElapsedTimer waited;
    waited.start();
    while (!view->windowHandle()->isExposed() && waited.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    shell("xdotool windowfocus --sync " + windowId() + " " + commands);
  }

  // Presses key in the focused view and returns the key the view then reports.
  int pressKey(const std::string& key) {
    inFocusedView("key " + key);
    return nextKey();
  }

  // Sends the pointer actions (xdotool commands) followed by a Space press, and redraws until the
  // view has the Space: the X server delivers a client's input in order, so every pointer event
  // before it has been handled then, however late a busy machine delivers them.
  void pointerAndWait(const std::string& actions) {
    inFocusedView(actions + " key space");
    EXPECT_EQ(nextKey(), Qt::Key_Space) << actions;
  }
};

// The colour of pixel (x, y from the bottom) of a grabbed BGRA image.
QVTest::Rgb grabbedColour(const ByteImage& image, int x, int y) {
  return {(double)image(y, x, 2), (double)image(y, x, 1), (double)image(y, x, 0)};
}

// The colour of pixel (x, y from the top) of a Qt image.
QVTest::Rgb shownColour(const QImage& image, int x, int y) {
  QRgb c = image.pixel(x, y);
  return {(double)qRed(c), (double)qGreen(c), (double)qBlue(c)};
}

using QVTest::isLightGrey;

TEST_F(ViewWindowTest, FloorAndEveryLinkOfTheMovingArmInTheirColours) {
  // a few hundred steps of the default arm, redrawn every step as with display_gl
  QVTest::TempDir dir;
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);  // the controller writes its gains file here
  QVTest::ArmScene arm(QVTest::defaultArmFile());
  ByteImage image;
  runAndGrab(arm, 300, image);

  // the image window shows the same picture the right way up
  image.display(400, 400, nullptr, nullptr, 0, 0);
  QImage shown = image.displayWindow->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(400, 400));

  // every body: a point on its axis where the selection names it, in its colour there
  int k = 1;
  for (auto* node = arm.graph.first; node; node = node->next, k++) {
    const DCBody& body = node->payload;
    QVTest::Rgb colour = {255 * body.color(0), 255 * body.color(1), 255 * body.color(2)};
    // candidates: along a capsule's axis, or over a box's top face
    std::vector<Vector> local;
    const QV::Array<double>& s = body.shapeSize;
    for (double a : {0.0, 0.3, -0.3, 0.6, -0.6, 0.9, -0.9})
      for (double b : {0.0, 0.6, -0.6}) {
        if (body.shapeKind == 0)
          local.push_back(Vector(a * s(0) / 2, b * s(1) / 2, s(2) / 2));
        else if (b == 0)
          local.push_back(Vector(0, 0, a * s(2) / 2));
      }
    size_t seen = 0;
    for (const Vector& l : local) {
      Vector p = body.frame.pos + body.frame.rot.apply(body.frame.scale * l);
      int x, y;
      project(p, x, y);
      if (x < 0 || x >= 400 || y < 0 || y >= 400 || namesAt(x, y) != "0 " + std::to_string(k))
        continue;
      seen++;
      // the pick region is the 2 x 2 pixels around the point's pixel corner
      double grabbed = 180, onShow = 180;
      for (int dx : {-1, 0})
        for (int dy : {-1, 0}) {
          grabbed = std::min(grabbed, QVTest::colourAngle(grabbedColour(image, x + dx, y + dy), colour));
          onShow = std::min(onShow, QVTest::colourAngle(shownColour(shown, x + dx, 399 - y - dy), colour));
        }
      EXPECT_LT(grabbed, 10) << body.name;
      EXPECT_LT(onShow, 10) << body.name;
    }
    // a good part of each body is in view: a link hides the start of the next
    // one, and the first link stands on the middle of the base's top face
    EXPECT_GE(seen, 3u)
        << body.name << " is not where the camera should see it";
  }
  EXPECT_EQ(k, 5);  // base and three links

  // the floor around the arm: selected without names, light grey
  int floorSeen = 0;
  for (Vector p : {Vector(0.8, -0.75, 0), Vector(-0.75, 0.85, 0), Vector(-0.85, -0.85, 0),
                   Vector(3, 2, 0)}) {
    int x, y;
    project(p, x, y);
    ASSERT_TRUE(x >= 0 && x < 400 && y >= 0 && y < 400);
    ASSERT_EQ(namesAt(x, y), "");
    floorSeen++;
    EXPECT_TRUE(isLightGrey(grabbedColour(image, x, y)));
    EXPECT_TRUE(isLightGrey(shownColour(shown, x, 399 - y)));
  }
  EXPECT_EQ(floorSeen, 4);
  ASSERT_EQ(chdir(home), 0);
}

TEST_F(ViewWindowTest, MeshBodiesAreDrawnWhereTheyStand) {
  // the mesh example: a forearm mesh (mass from the mesh) and a hand mesh (given mass)
  QVTest::TempDir dir;
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  std::string copy = "cp -r '" + std::string(std::getenv("QV_SOURCE_DIR")) + "/examples/mesh/.' '" +
                     dir.path() + "/'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);  // the robot file names its OBJ files from here
  QVTest::ArmScene arm("mesharm");
  ByteImage image;
  runAndGrab(arm, 50, image);
  int k = 1, meshes = 0;
  for (auto* node = arm.graph.first; node; node = node->next, k++) {
    const DCBody& body = node->payload;
    if (body.shapeKind != 3) continue;
    meshes++;
    // the mesh's centre of mass lies inside it: that pixel shows this body, not the floor
    Vector c = body.mesh.centerOfMass;
    Vector p = body.frame.pos + body.frame.rot.apply(body.frame.scale * c);
    int x, y;
    project(p, x, y);
    ASSERT_TRUE(x >= 0 && x < 400 && y >= 0 && y < 400) << body.name;
    EXPECT_EQ(namesAt(x, y), "0 " + std::to_string(k)) << body.name;
    // lit: far brighter than the ambient light alone (0.2 of the colour) makes it
    QVTest::Rgb shown = grabbedColour(image, x, y);
    double brightness = (shown.r + shown.g + shown.b) / 3;
    double ambient = 0.2 * 255 * (body.color(0) + body.color(1) + body.color(2)) / 3;
    EXPECT_GT(brightness, 3 * ambient) << body.name;
    EXPECT_LT(brightness, 6 * ambient + 4) << body.name;
  }
  EXPECT_EQ(meshes, 2);
  ASSERT_EQ(chdir(home), 0);
}

TEST_F(ViewWindowTest, AViewWithoutDrawersSaysSoOnceInWhite) {
  view->showAndRedraw();
  view->redraw();
  EXPECT_EQ(view->overlayText.str(), "<nothing to draw>");
  EXPECT_EQ(view->windowTitle(), "QV/opengl.h");  // the caption is the title
  ByteImage image;
  image.resize(400, 400, 4);
  view->grabImage(image);
  EXPECT_EQ(view->overlayText.str(), "<nothing to draw>");
  int white = 0, background = 0, other = 0;
  for (int y = 0; y < 400; y++)
    for (int x = 0; x < 400; x++) {
      QVTest::Rgb c = grabbedColour(image, x, y);
      if (std::fabs(c.r - 25.5) <= 1 && c.g == c.r && c.b == c.r)
        background++;
      else if (c.r > 200 && c.g > 200 && c.b > 200) {
        white++;
        EXPECT_TRUE(y > 360 && x < 130) << x << " " << y;  // top left, from the bottom
      } else
        other++;
    }
  EXPECT_GT(white, 40);
  EXPECT_GT(background, 400 * 400 - 2000);
  EXPECT_LT(other, 1000);  // the letters' anti-aliasing, if any
}

TEST_F(ViewWindowTest, ABodyIsSelectedAsZeroAndItsNumber) {
  DCGraph graph;
  for (int i = 0; i < 3; i++) {
    DCBody& b = graph.new_node(nullptr, 1)->payload;
    b.shapeKind = i == 1 ? 1 : 0;
    b.shapeSize(0) = b.shapeSize(1) = b.shapeSize(2) = 0.3;
    b.shapeSize(3) = 0.2;
    b.frame.pos.set(-1 + i, 0, 0.5);
    b.color(0) = 1, b.color(1) = 0.5, b.color(2) = 0;
  }
  view->addDrawer(&graph, drawRobot);
  view->camera.moveTo(0, 0, 100);  // the floor's edges inside the view
  view->camera.aimAt(0, 0, 0);
  view->showAndRedraw();
  int x, y;
  for (int k = 1; k <= 3; k++) {
    project(Vector(-2 + k, 0, 0.5), x, y);
    EXPECT_EQ(namesAt(x, y), "0 " + std::to_string(k));
  }
  project(Vector(0, 1, 0), x, y);
  EXPECT_EQ(namesAt(x, y), "");  // the floor is drawn before any name
  EXPECT_EQ(namesAt(2, 2), "none");  // beyond the floor: nothing
}

TEST_F(ViewWindowTest, ADrawerThatLeavesAMatrixPushedStops) {
  view->addDrawer(nullptr, [](void*) { glPushMatrix(); });
  EXPECT_DEATH(
      {
        view->show();
        view->makeCurrent();
        view->drawScene(view->camera, 400, 400, true);
      },
      "OpenGL matrix stack has not depth 1 \\(pushs>pops\\)");
}

TEST_F(ViewWindowTest, AShapeKindWithoutDrawingStops) {
  DCGraph graph;
  graph.new_node(nullptr, 1)->payload.shapeKind = 5;  // 4 is a body of URDF shapes
  view->addDrawer(&graph, drawRobot);
  EXPECT_DEATH(
      {
        view->show();
        view->makeCurrent();
        view->drawScene(view->camera, 400, 400, true);
      },
      "can't draw that geom yet");
}

TEST_F(ViewWindowTest, GrabShapes) {
  view->showAndRedraw();
  ByteImage rgb, line, grey;
  rgb.resize(400, 400, 3);
  EXPECT_DEATH(view->grabImage(rgb), "3rd dim of image has to be 4 for RGBA");
  line.resize(400);
  EXPECT_DEATH(view->grabImage(line), "image has to be either 2- or 3\\(for RGBA\\)-dimensional");
  // grey: a third of the sum of red, green and blue
  grey.resize(400, 400);
  view->grabImage(grey);
  EXPECT_NEAR(grey(10, 300), 0.33 * 3 * 25.5, 1.5);
}

TEST_F(ViewWindowTest, AKeyShiftsTheViewAndRedrawReportsIt) {
  view->showAndRedraw();
  EXPECT_EQ(pressKey("4"), Qt::Key_4);
  EXPECT_EQ(view->camera.offset.x, (double)0.02f);
  EXPECT_TRUE(view->redraw());  // nothing pressed since
}

TEST_F(ViewWindowTest, ALeftDragTurnsTheCameraAroundItsFocus) {
  placeCameraAndShow();
  ViewCamera before = view->camera;
  std::string w = windowId();
  pointerAndWait("mousemove --window " + w + " 200 200 mousedown 1 mousemove --window " + w +
                 " 240 210 mousemove --window " + w + " 280 230 mouseup 1");
  const ViewCamera& after = view->camera;
  EXPECT_GT((after.frame.pos - before.frame.pos).length(), 1);  // it moved
  EXPECT_NEAR((after.frame.pos - after.focus).length(),
              (before.frame.pos - before.focus).length(), 1e-6);  // around the focus
  Vector axis = after.frame.rot.apply(Vector(0, 0, -1)), toFocus = after.focus - after.frame.pos;
  toFocus.normalize();
  EXPECT_NEAR(dot(axis, toFocus), 1, 1e-9);  // still looking at it
  EXPECT_FALSE(view->repaintTimer.isActive());  // stopped with the release
}

TEST_F(ViewWindowTest, ZoomKeysScaleTheDistanceOrShiftTheView) {
  // with a zoom fraction "+" and "-" move along the viewing axis by that fraction of the
  // distance; without one (the arm camera as it was) they shift the view by 0.06
  placeCameraAndShow();
  struct Case {
    float fraction;
    const char* key;
    int qtKey;
    double distanceFactor, offsetZ;
  } cases[] = {{0.1f, "plus", Qt::Key_Plus, 0.9, 0},
               {0.1f, "minus", Qt::Key_Minus, 1 / 0.9, 0},
               {0, "plus", Qt::Key_Plus, 1, -0.06f},
               {0, "minus", Qt::Key_Minus, 1, 0.06f}};
  for (const Case& c : cases) {
    QV::placeArmCamera(view->camera);
    view->camera.offset.set(0, 0, 0);
    view->camera.zoomFraction = c.fraction;
    double before = (view->camera.frame.pos - view->camera.focus).length();
    EXPECT_EQ(pressKey(c.key), c.qtKey) << c.key;
    double after = (view->camera.frame.pos - view->camera.focus).length();
    EXPECT_NEAR(after / before, c.distanceFactor, 1e-6) << c.key;
    EXPECT_NEAR(view->camera.offset.z, c.offsetZ, 1e-6) << c.key;
  }
}

TEST_F(ViewWindowTest, ADragTurnsOnceFromThePressToTheReleaseAboutTheFocus) {
  // press at (300, 300), move to (320, 310), release there: the camera turns about the focus
  // it started from by the one step from the press's trackball point to the move's (left: by
  // 0.9 |a - p| about p x a; right: the rotation p -> a), still looking at the focus; the
  // release at the same pixel turns no further
  placeCameraAndShow();
  std::string w = windowId();
  for (int button : {1, 3}) {
    // a drag elsewhere first leaves its last trackball point far from this drag's
    pointerAndWait("mousemove --window " + w + " 50 50 mousedown 1 mousemove --window " + w +
                   " 60 55 mouseup 1");
    ViewCamera before = view->camera;
    std::string b = std::to_string(button);
    pointerAndWait("mousemove --window " + w + " 300 300 mousedown " + b +
                   " mousemove --window " + w + " 320 310 mouseup " + b);

    Vector a = before.arcball(300, 300, 400, 400), p = before.arcball(320, 310, 400, 400);
    geo3d::Quaternion q;
    if (button == 1)
      q.setAngleAxis(0.9 * (a - p).length(), cross(p, a));
    else
      q = rotationFromTo(p, a);
    Vector expected = before.focus + q.apply(before.frame.pos - before.focus);
    const ViewCamera& after = view->camera;
    EXPECT_LT((after.frame.pos - expected).length(), 1e-6) << "button " << button;
    EXPECT_GT((after.frame.pos - before.frame.pos).length(), 1) << "button " << button;
    Vector axis = after.frame.rot.apply(Vector(0, 0, -1)), toFocus = before.focus - after.frame.pos;
    toFocus.normalize();
    EXPECT_NEAR(dot(axis, toFocus), 1, 1e-9) << "button " << button;  // still looking at it
  }
}

TEST(ViewProgram, EscapeBetweenTwoStepsPrintsQuitAndEndsWithStatusZero) {
  QVTest::TempDir dir;
  QVTest::writeFile(dir.file("arm3"), QVTest::readFile(QVTest::defaultArmFile()));
  QVTest::writeFile(dir.file("QV.cfg"), QVTest::readFile(QVTest::defaultArmConfig()));
  std::string probe = QVTest::buildProgram("/tests/arm_view");
  std::string script =
      "'" + probe + "' -nolog --forever > out.txt 2> err.txt & pid=$!\n"
      // the key comes once a step has been printed (at most a minute): a press the first
      // redraw sees ends the probe before its first step
      "i=0; while ! grep -q '^step ' out.txt && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n" +
      QVTest::escapeInViewScript("QV/opengl.h");
  QVTest::RunResult r = QVTest::runProgram("/bin/sh", {"-c", script}, dir.path());
  EXPECT_EQ(r.out, "0\n") << r.err;
  std::vector<std::string> out = QVTest::lines(QVTest::readFile(dir.file("out.txt")));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.back(), "quit");
  EXPECT_EQ(out[out.size() - 2].rfind("step ", 0), 0u) << out[out.size() - 2];
}

}  // namespace
