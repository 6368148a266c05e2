// Drawing a mesh body: the triangles of its drawing model with outward corner normals,
// recorded instead of drawn into a GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sim/dcgraph.h"
#include "sim/physics_world.h"
#include "view/draw_robot.h"
#include "test_support.h"
#include "tests/glm/gl_recorder.h"
#include "tests/glm/obj_fixture.h"

namespace {

using QVTest::TempDir;

// A robot graph of the records built in a fresh world (the build's printing is dropped).
struct MeshRobot {
  PhysicsWorld world;
  DCGraph graph;

  explicit MeshRobot(const std::string& records) {
    std::istringstream is("<DCGraph>\n" + records + "\n</DCGraph>\n");
    readDCGraph(is, graph);
    testing::internal::CaptureStdout();
    buildWorld(graph, world);
    testing::internal::GetCapturedStdout();
    updateFromEngine(graph);
  }

  DCBody& body() { return graph.nodes(0)->payload; }
};

TEST(MeshBody, DrawingEmitsTheModelsTriangles) {
  TempDir dir;
  std::string path = objtest::write(dir, "tet.obj", objtest::tetrahedronOBJ());
  MeshRobot r("B tet <t(0 0 1)> m(1) s(0 0 0 0) o(3) f[" + path + "] ;");
  gltest::glCalls.clear();
  drawMeshBody(r.body());
  ASSERT_EQ(gltest::glCalls.size(), 2u + 4 * 3 * 2);
  EXPECT_EQ(gltest::glCalls.front().name, "begin");
  EXPECT_EQ(gltest::glCalls.back().name, "end");

  // the file winds counter-clockwise seen from outside, so the drawing model keeps its
  // winding: the first triangle is the file's 1 3 2, and its first corner (0, 0, 0) gets the
  // average of the three faces there, pointing out of the solid
  const gltest::Call& first = gltest::glCalls[2];
  EXPECT_EQ((std::vector<double>{first.a, first.b, first.c}), (std::vector<double>{0, 0, 0}));
  const gltest::Call& normal = gltest::glCalls[1];
  const double s = -1 / std::sqrt(3.0);
  EXPECT_NEAR(normal.a, s, 1e-6);
  EXPECT_NEAR(normal.b, s, 1e-6);
  EXPECT_NEAR(normal.c, s, 1e-6);

  // every corner's normal points away from the centre (1/4, 1/4, 1/4)
  for (size_t i = 1; i + 1 < gltest::glCalls.size(); i += 2) {
    const gltest::Call& n = gltest::glCalls[i];
    const gltest::Call& v = gltest::glCalls[i + 1];
    ASSERT_EQ(n.name, "normal");
    EXPECT_GT(n.a * (v.a - 0.25) + n.b * (v.b - 0.25) + n.c * (v.c - 0.25), 0) << i;
  }

  DCBody bare;
  bare.name = "bare";
  EXPECT_DEATH(drawMeshBody(bare), "CHECK failed: mesh body `bare' has no drawing model");
}

}  // namespace
