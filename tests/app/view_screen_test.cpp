// The program's windows as a person sees them: runs of the program under a virtual X
// server of their own, with the real screen (the root window) grabbed while the run goes
// on. The view shows the framed arm on the lit floor with no other window over it, the
// image window beside it shows a cleared picture until it shows the movie's frames, mesh
// bodies are lit in their colour, and the toolkit gets a runtime folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_view.h"
#include "geometry/geo3d.h"
#include "sim/dcgraph.h"
#include "sim/physics_world.h"
#include "view/opengl.h"
#include "run_support.h"
#include "tests/view/gui_fixture.h"

namespace {

using geo3d::Vector;

// A window shown on the screen.
struct ShownWindow {
  int x = 0, y = 0, width = 0, height = 0;
  std::string name;

  // true when the two rectangles share a pixel
  bool overlaps(const ShownWindow& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

using QVTest::colourAngle;
using QVTest::isLightGrey;
using QVTest::Rgb;

// The grabbed screen, the windows on it and the run that showed them.
struct Screen {
  int width = 0, height = 0;
  std::string pixels;  // rgb24, rows from the top
  std::vector<ShownWindow> windows;
  std::string out, err;
  int status = -1;

  // the colour of screen pixel (x, y), y from the top
  Rgb at(int x, int y) const {
    const unsigned char* p = (const unsigned char*)pixels.data() + 3 * ((size_t)y * width + x);
    return {(double)p[0], (double)p[1], (double)p[2]};
  }

  // the window of that name, or null
  const ShownWindow* window(const std::string& name) const {
    for (const ShownWindow& w : windows)
      if (w.name == name) return &w;
    return nullptr;
  }
};

// The title of the view of the default robot, as the window system shows it.
const std::string armTitle = "invdyn \u2014 arm3";

// Runs the program in dir under a virtual X server of its own (environment settings env in
// front) and grabs the screen once the program has printed the line.
Screen runAndGrab(const std::string& dir, const std::string& line, const std::string& args,
                  const std::string& env = "") {
  std::string cmd = "cd '" + dir + "' && " + env + " '" +
                    QVTest::sourcePath("scripts/with-xvfb.sh") + "' '" +
                    QVTest::sourcePath("scripts/grab-screen.sh") + "' shot '" + line + "' '" +
                    QVTest::buildProgram("invdyn") + "' " + args + " 2> grab.txt";
  Screen s;
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << cmd << "\n" << readFile(dir + "/grab.txt");
    return s;
  }
  std::istringstream(readFile(dir + "/shot.size")) >> s.width >> s.height;
  s.pixels = readFile(dir + "/shot.rgb");
  EXPECT_EQ(s.pixels.size(), 3u * s.width * s.height);
  for (const std::string& l : readLines(dir + "/shot.windows")) {
    ShownWindow w;
    std::istringstream is(l);
    is >> w.x >> w.y >> w.width >> w.height;
    std::getline(is >> std::ws, w.name);
    s.windows.push_back(w);
  }
  s.out = readFile(dir + "/shot.stdout");
  s.err = readFile(dir + "/shot.stderr");
  std::istringstream(readFile(dir + "/shot.status")) >> s.status;
  return s;
}

// The robot graph of an example folder, built in its start pose as the program builds it.
struct ExampleRobot {
  PhysicsWorld world;
  DCGraph graph;

  ExampleRobot(const std::string& dir, const std::string& file) {
    char here[4096];
    EXPECT_TRUE(getcwd(here, sizeof here));
    EXPECT_EQ(chdir(dir.c_str()), 0);  // mesh files are named from the example's folder
    std::ifstream in(file);
    readDCGraph(in, graph);
    buildWorld(graph, world);
    updateFromEngine(graph);
    EXPECT_EQ(chdir(here), 0);
  }
};

// The pixel (column, row from the top) of world point p in a 400 x 400 view with camera c.
void project(const ViewCamera& c, const Vector& p, int& x, int& y) {
  Vector q = c.frame.rot.applyInverse(p - c.frame.pos);  // camera coordinates, looking along -z
  double t = std::tan(c.viewAngle * M_PI / 360);
  double u = q.x / (-q.z * t), v = q.y / (-q.z * t);
  x = (int)std::floor((u + 1) * 200);
  y = (int)std::floor((1 - v) * 200);
}

TEST(ViewScreen, DefaultRunShowsTheFramedArmOnTheLitFloorWithNothingOverIt) {
  std::string dir = copyExample("arm3");
  ASSERT_EQ(std::system(("mkdir '" + dir + "/tmp'").c_str()), 0);
  // the run is far longer than the grab after step 1000 can take on a loaded machine
  Screen s = runAndGrab(dir, "1000", "-nolog -display_gl 1 -simulation_length 100000",
                        "env -u XDG_RUNTIME_DIR TMPDIR='" + dir + "/tmp'");
  EXPECT_EQ(s.status, 143) << s.err;  // ended by SIGTERM after the grab, normally

  // the view, titled after the program and the robot, and the image window beside it,
  // nothing else over the view
  const ShownWindow* view = s.window(armTitle);
  const ShownWindow* image = s.window("image display");
  ASSERT_TRUE(view && image);
  EXPECT_EQ(view->width, 400);
  EXPECT_EQ(view->height, 400);
  EXPECT_EQ(image->width, 400);
  for (const ShownWindow& w : s.windows)
    if (&w != view) {
      EXPECT_FALSE(w.overlaps(*view)) << "`" << w.name << "' covers the view";
    }
  ASSERT_LE(view->x + 400, s.width);

  // the image window: one cleared colour until a frame is captured
  Rgb first = s.at(image->x, image->y);
  int uneven = 0;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) {
      Rgb c = s.at(image->x + x, image->y + y);
      uneven += c.r != first.r || c.g != first.g || c.b != first.b;
    }
  EXPECT_EQ(uneven, 0);

  // the view: the lit floor, and every body in its own colour; the arm covers >= 4 %
  ExampleRobot robot(dir, "arm3");
  std::vector<int> bodyPixels;
  for (auto* n = robot.graph.first; n; n = n->next) bodyPixels.push_back(0);
  int floor = 0;
  for (int y = 0; y < 400; y++)
    for (int x = 0; x < 400; x++) {
      Rgb c = s.at(view->x + x, view->y + y);
      floor += isLightGrey(c);
      if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 40) continue;
      size_t k = 0;
      for (auto* n = robot.graph.first; n; n = n->next, k++) {
        const QV::Array<double>& colour = n->payload.color;
        if (colourAngle(c, {colour(0), colour(1), colour(2)}) < 8) bodyPixels[k]++;
      }
    }
  EXPECT_GT(floor, 400 * 400 / 3);
  int arm = 0;
  for (size_t k = 0; k < bodyPixels.size(); k++) {
    EXPECT_GT(bodyPixels[k], 400) << "body " << k;
    arm += bodyPixels[k];
  }
  EXPECT_GE(arm, 0.04 * 400 * 400);

  // the toolkit ran with a runtime folder of the program's own, removed at the end
  EXPECT_EQ(s.err.find("XDG_RUNTIME_DIR"), std::string::npos) << s.err;
  EXPECT_EQ(QVTest::runProgram("/bin/sh", {"-c", "ls -A tmp"}, dir).out, "");
}

// The share of the view's pixels in the colour of some body of the graph.
double armShare(const Screen& s, const ShownWindow& view, const DCGraph& graph) {
  int arm = 0;
  for (int y = 0; y < view.height; y++)
    for (int x = 0; x < view.width; x++) {
      Rgb c = s.at(view.x + x, view.y + y);
      if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 40) continue;
      for (auto* n = graph.first; n; n = n->next) {
        const QV::Array<double>& colour = n->payload.color;
        if (colourAngle(c, {colour(0), colour(1), colour(2)}) < 8) {
          arm++;
          break;
        }
      }
    }
  return (double)arm / (view.width * view.height);
}

TEST(ViewScreen, TheViewIsTitledAfterTheRobotFile) {
  // a robot file in a folder of its own, with an extension: the title names the file alone
  std::string dir = copyExample("arm3");
  ASSERT_EQ(std::system(("mkdir '" + dir + "/robots' && cp '" + dir + "/arm3' '" + dir +
                         "/robots/three.arm'").c_str()),
            0);
  Screen s = runAndGrab(dir, "0", "-nolog -display_gl 1 -step 0.00001 -simulation_length 100000 "
                                  "-dcgF robots/three.arm");
  std::string names;
  for (const ShownWindow& w : s.windows) names += " `" + w.name + "'";
  EXPECT_TRUE(s.window("invdyn \u2014 three")) << "windows:" << names;
  EXPECT_FALSE(s.window("QV/opengl.h")) << "windows:" << names;
}

TEST(ViewScreen, ViewFitChoosesTheCamera) {
  // the start pose (steps of 10 us hold it until the grab): the arm camera as it was shows a
  // small arm, the framed start pose a large one, the framed reach one in between; other
  // values stop the run
  std::string dir = copyExample("arm3");
  ExampleRobot robot(dir, "arm3");
  double share[3];
  for (int fit = 0; fit < 3; fit++) {
    Screen s = runAndGrab(dir, "0", "-nolog -display_gl 1 -step 0.00001 -simulation_length 100000 "
                                    "-view_fit " + std::to_string(fit));
    const ShownWindow* view = s.window(armTitle);
    ASSERT_TRUE(view);
    share[fit] = armShare(s, *view, robot.graph);
  }
  EXPECT_LT(share[0], 0.005);
  EXPECT_GT(share[2], 2 * share[0]);
  EXPECT_GT(share[1], 1.5 * share[2]);
  EXPECT_GT(share[1], 0.04);
  std::string cmd = "cd '" + dir + "' && '" + QVTest::sourcePath("scripts/with-xvfb.sh") + "' " +
                    programCommand("-nolog -view_fit 3 -simulation_length 10");
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::string err = readFile(dir + "/stderr.txt");
  EXPECT_NE(err.find(" --- setting `view_fit' must be 0 (the arm camera), 1 (the robot "
                       "framed) or 2 (the robot and its reach framed), not 3"),
            std::string::npos)
      << err;
}

TEST(ViewScreen, WhileRecordingTheImageWindowShowsTheFramesTaken) {
  // display_gl 0 as in the example: the frames are redrawn for the movie, and the image window
  // shows the last one the right way up, a few steps behind the view at most
  std::string dir = copyExample("arm3");
  Screen s = runAndGrab(dir, "1000",
                        "-nolog -record_movie 1 -movie_codec mjpeg -start_recording_movie_at 100 "
                        "-stop_recording_movie_at 100000 -simulation_length 100000");
  const ShownWindow* view = s.window(armTitle);
  const ShownWindow* image = s.window("image display");
  ASSERT_TRUE(view && image);
  int same = 0, coloured = 0;
  for (int y = 0; y < 400; y++)
    for (int x = 0; x < 400; x++) {
      Rgb a = s.at(view->x + x, view->y + y), b = s.at(image->x + x, image->y + y);
      same += std::fabs(a.r - b.r) < 40 && std::fabs(a.g - b.g) < 40 && std::fabs(a.b - b.b) < 40;
      coloured += std::max({b.r, b.g, b.b}) - std::min({b.r, b.g, b.b}) > 40;
    }
  EXPECT_GT(same, 0.9 * 400 * 400);
  EXPECT_GT(coloured, 0.03 * 400 * 400);  // the arm, not a cleared picture
}

TEST(ViewScreen, MeshBodiesAreLitInTheirMaterialColour) {
  // the start pose, framed as the program frames it: steps of 10 us keep the arm where it
  // starts for the moment between the step counter's "0" and the grab
  std::string dir = copyExample("mesh");
  Screen s = runAndGrab(dir, "0", "-nolog -display_gl 1 -step 0.00001 -simulation_length 100000");
  const ShownWindow* view = s.window("invdyn \u2014 mesharm");  // the robot file's name
  ASSERT_TRUE(view) << "no window titled after the mesh robot";
  ExampleRobot robot(dir, "mesharm");
  ViewCamera camera;
  QV::frameRobot(camera, robot.graph, false);

  // around the centre of mass of each mesh body: its colour, far brighter than the ambient
  // light alone (0.2 of the colour) would make it, and no brighter than full light can
  // (1.2 of the colour: the floor's white would be)
  int meshes = 0;
  for (auto* n = robot.graph.first; n; n = n->next) {
    const DCBody& body = n->payload;
    if (body.shapeKind != 3) continue;
    meshes++;
    Vector p = body.frame.pos + body.frame.rot.apply(body.frame.scale * body.mesh.centerOfMass);
    int x, y;
    project(camera, p, x, y);
    ASSERT_TRUE(x >= 1 && x < 399 && y >= 1 && y < 399) << body.name;
    Rgb colour = {255 * body.color(0), 255 * body.color(1), 255 * body.color(2)};
    double brightness = 0;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        Rgb c = s.at(view->x + x + dx, view->y + y + dy);
        EXPECT_LT(colourAngle(c, colour), 10) << body.name;
        brightness += (c.r + c.g + c.b) / 3 / 9;
      }
    double ambient = 0.2 * (colour.r + colour.g + colour.b) / 3;
    EXPECT_GT(brightness, 3 * ambient) << body.name;
    EXPECT_LT(brightness, 6 * ambient + 4) << body.name;
  }
  EXPECT_EQ(meshes, 2);
}

}  // namespace
