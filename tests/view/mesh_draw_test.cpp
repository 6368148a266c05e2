// Drawing an OBJ model, and a mesh body: the triangles of its drawing model with outward
// corner normals; the GL calls recorded instead of drawn into a GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sim/dcgraph.h"
#include "sim/physics_world.h"
#include "view/draw_robot.h"
#include "view/glm_draw.h"
#include "test_support.h"
#include "tests/glm/obj_fixture.h"
#include "tests/view/gl_recorder.h"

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

// An OBJ file of dir read into a drawing model.
ObjModel* readText(const TempDir& dir, const std::string& text, const char* name = "model.obj") {
  return glmReadOBJ(objtest::write(dir, name, text).c_str());
}

TEST(GlmDraw, SmoothModeEmitsNormalThenPositionPerCorner) {
  TempDir dir;
  ObjModel* m = readText(dir, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\ng top\nf 1 2 4\nf 2 3 4\n");
  computeFacetNormals(m);
  glmVertexNormals(m, 90);
  gltest::glCalls.clear();
  glmDraw(m, GLM_SMOOTH);

  // groups newest first ("top": triangles 1, 2; "default": 0), one batch each,
  // per corner its normal, then its position
  std::vector<gltest::Call> expected;
  for (std::vector<int> group : {std::vector<int>{1, 2}, std::vector<int>{0}}) {
    expected.push_back({"begin", GL_TRIANGLES});
    for (int t : group)
      for (int k = 0; k < 3; k++) {
        const float* n = &m->normals[3 * m->triangles[t].normalIndices[k]];
        const float* v = &m->vertices[3 * m->triangles[t].vertexIndices[k]];
        expected.push_back({"normal", n[0], n[1], n[2]});
        expected.push_back({"vertex", v[0], v[1], v[2]});
      }
    expected.push_back({"end"});
  }
  ASSERT_EQ(gltest::glCalls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    const gltest::Call &a = gltest::glCalls[i], &b = expected[i];
    EXPECT_EQ(a.name, b.name) << i;
    EXPECT_EQ((std::vector<double>{a.a, a.b, a.c}), (std::vector<double>{b.a, b.b, b.c})) << i;
  }
  EXPECT_EQ(expected[2].a, 0.0);  // vertex 1 of triangle 1 is the origin
  delete m;
}

}  // namespace
