// Mesh bodies: mass properties of closed meshes, building the engine body and its
// triangle mesh, and a mesh whose centre of mass lies off its origin.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "sim/mesh_body.h"
#include "sim/physics_world.h"
#include "src/glm/glm.h"
#include "tests/glm/obj_fixture.h"

namespace {

using QVTest::TempDir;

// Engine vertex and index arrays of an OBJ text (indices 0-based).
struct EngineMesh {
  QV::Array<double> vertices;
  QV::Array<int> indices;

  EngineMesh(const TempDir& dir, const std::string& obj) {
    geo3d::TriMesh mesh;
    testing::internal::CaptureStdout();
    mesh.readOBJ(objtest::write(dir, "shape.obj", obj).c_str());
    testing::internal::GetCapturedStdout();
    vertices.resize(3 * mesh.vertexCount);
    for (int i = 0; i < mesh.vertexCount; i++)
      for (int k = 0; k < 3; k++) vertices(3 * i + k) = mesh.vertices(i + 1).component(k);
    indices.resize(3 * mesh.triangleCount);
    for (int t = 0; t < mesh.triangleCount; t++)
      for (int k = 0; k < 3; k++) indices(3 * t + k) = mesh.triangles(t + 1).vertexIndex[k] - 1;
  }
};

// Expects props to equal volume, centre and inertia about the centre (rows), within 1e-12.
void expectProps(const MassProperties& props, double volume, double mass, geo3d::Vector center,
                 const double inertia[9]) {
  EXPECT_NEAR(props.volume, volume, 1e-12);
  EXPECT_NEAR(props.mass, mass, 1e-12);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(props.center.component(i), center.component(i), 1e-12) << i;
  for (int i = 0; i < 9; i++) EXPECT_NEAR(props.inertia[i / 3][i % 3], inertia[i], 1e-12) << i;
}

TEST(MeshMass, ClosedFormsOfBoxAndTetrahedron) {
  TempDir dir;

  // box 2 x 1 x 0.5 from (1, 2, 3), density 3: mass 3, I = m/12 (b^2 + c^2, a^2 + c^2, a^2 + b^2)
  MassProperties box;
  EngineMesh b(dir, objtest::boxOBJ(1, 2, 3, 3, 3, 3.5));
  meshMassProperties(b.vertices, b.indices, 3, box);
  const double boxI[9] = {0.3125, 0, 0, 0, 1.0625, 0, 0, 0, 1.25};
  expectProps(box, 1, 3, geo3d::Vector(2, 2.5, 3.25), boxI);

  // unit tetrahedron: V = 1/6, centre 1/4, int x^2 = 1/60, int xy = 1/120 about the origin
  MassProperties tet;
  EngineMesh t(dir, objtest::tetrahedronOBJ());
  meshMassProperties(t.vertices, t.indices, 1, tet);
  const double d = 1.0 / 80, o = 1.0 / 480;
  const double tetI[9] = {d, o, o, o, d, o, o, o, d};
  expectProps(tet, 1.0 / 6, 1.0 / 6, geo3d::Vector(0.25, 0.25, 0.25), tetI);
}

// Literal volume integrals: the sum over the signed tetrahedra (0, a, b, c) of each face, with
// int x_i x_j = V/20 (sum_k p_ki p_kj + (sum_k p_ki)(sum_k p_kj)) over a tetrahedron p0..p3.
MassProperties tetrahedralSum(const EngineMesh& m, double density) {
  double V = 0, first[3] = {0, 0, 0}, second[3][3] = {};
  for (uint32_t t = 0; t < m.indices.N(); t += 3) {
    const double* p[3];
    for (int k = 0; k < 3; k++) p[k] = &m.vertices(3 * m.indices(t + k));
    double v = (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6;
    V += v;
    for (int i = 0; i < 3; i++) {
      first[i] += v * (p[0][i] + p[1][i] + p[2][i]) / 4;
      for (int j = 0; j < 3; j++) {
        double s = 0;
        for (int k = 0; k < 3; k++) s += p[k][i] * p[k][j];
        second[i][j] += v / 20 * (s + (p[0][i] + p[1][i] + p[2][i]) * (p[0][j] + p[1][j] + p[2][j]));
      }
    }
  }
  MassProperties r;
  r.volume = V;
  r.mass = density * V;
  double c[3] = {first[0] / V, first[1] / V, first[2] / V};
  r.center.set(c[0], c[1], c[2]);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double central = density * (second[i][j] - V * c[i] * c[j]);  // rho int (x_i - c_i)(x_j - c_j)
      r.inertia[i][j] = -central;
    }
  double trace = -(r.inertia[0][0] + r.inertia[1][1] + r.inertia[2][2]);
  for (int i = 0; i < 3; i++) r.inertia[i][i] += trace;
  return r;
}

TEST(MeshMass, AgreesWithTetrahedralSumOnIrregularMeshes) {
  TempDir dir;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  for (int shape = 0; shape < 5; shape++) {
    // a box with every corner moved at random: a closed, irregular, in general non-convex mesh
    std::string obj;
    for (int i = 0; i < 8; i++) {
      std::ostringstream line;
      line.precision(17);
      line << "v " << (i & 1) * 2 + 4 + jitter(random) << " " << (i & 2) - 3 + jitter(random) << " "
           << (i & 4) * 0.25 + jitter(random) << "\n";
      obj += line.str();
    }
    obj += objtest::boxOBJ(0, 0, 0, 1, 1, 1).substr(objtest::boxOBJ(0, 0, 0, 1, 1, 1).find('f'));
    EngineMesh m(dir, obj);
    MassProperties props;
    meshMassProperties(m.vertices, m.indices, 2.5, props);
    MassProperties literal = tetrahedralSum(m, 2.5);
    double I[9];
    for (int i = 0; i < 9; i++) I[i] = literal.inertia[i / 3][i % 3];
    expectProps(props, literal.volume, literal.mass, literal.center, I);
    EXPECT_GT(props.volume, 1.0) << shape;

    // the same mesh with every face turned round
    for (uint32_t t = 0; t < m.indices.N(); t += 3) std::swap(m.indices(t), m.indices(t + 2));
    MassProperties turned;
    meshMassProperties(m.vertices, m.indices, 2.5, turned);
    expectProps(turned, literal.volume, literal.mass, literal.center, I);
  }
}

// A robot graph with one mesh body built in its own world.
struct MeshRobot {
  PhysicsWorld world;
  DCGraph graph;
  std::string printed;

  // Builds "B <records>" in a fresh world; the standard output of the build is kept.
  explicit MeshRobot(const std::string& records)
      : MeshRobot(std::istringstream("<DCGraph>\n" + records + "\n</DCGraph>\n")) {}

  // Reads a whole graph ("<DCGraph>" ... "</DCGraph>") from is and builds it likewise.
  explicit MeshRobot(std::istream&& is) : MeshRobot(is) {}
  explicit MeshRobot(std::istream& is) {
    readDCGraph(is, graph);
    testing::internal::CaptureStdout();
    buildWorld(graph, world);
    printed = testing::internal::GetCapturedStdout();
    updateFromEngine(graph);
  }

  DCBody& body(uint32_t id = 0) { return graph.nodes(id)->payload; }

  // the engine geometry of a body
  dGeomID geom(uint32_t id = 0) { return dBodyGetFirstGeom(body(id).engineBody); }
};

// Expects the three values of an engine vector.
void expectVector(const dReal* v, double x, double y, double z, double tolerance = 1e-12) {
  EXPECT_NEAR(v[0], x, tolerance);
  EXPECT_NEAR(v[1], y, tolerance);
  EXPECT_NEAR(v[2], z, tolerance);
}

TEST(MeshBody, GivenMassPropertiesAreUsedExactly) {
  TempDir dir;
  std::string path = objtest::write(dir, "box.obj", objtest::boxOBJ(-1, -0.5, -0.25, 1, 0.5, 0.25));
  MeshRobot r("B box <t(0 0 1)> m(1) s(0 0 0 0) o(3) f[" + path + "] w(7) X(0 0 0) I(1 0.1 0.2 0.1 2 0.3 0.2 0.3 3) ;");
  EXPECT_EQ(r.printed, path + " opened.\n numTri = 12    numVert = 8\n");
  dMass m;
  dBodyGetMass(r.body().engineBody, &m);
  EXPECT_EQ(m.mass, 7);
  const double I[9] = {1, 0.1, 0.2, 0.1, 2, 0.3, 0.2, 0.3, 3};
  for (int i = 0; i < 9; i++) EXPECT_EQ(m.I[(i / 3) * 4 + i % 3], I[i]) << i;
  EXPECT_EQ(r.body().meshVertices.N(), 24u);
  EXPECT_EQ(r.body().meshIndices.N(), 36u);
  EXPECT_TRUE(r.body().mesh.drawModel);
  EXPECT_EQ(r.body().mesh.triangleNormals.N(), 13u);
}

TEST(MeshBody, ComputedMassPropertiesArePrinted) {
  TempDir dir;
  std::string path = objtest::write(dir, "box.obj", objtest::boxOBJ(-1, -0.5, -0.25, 1, 0.5, 0.25));
  MeshRobot r("B box <t(0 0 1)> m(3) s(0 0 0 0) o(3) f[" + path + "] ;");
  EXPECT_EQ(r.printed, path +
                           " opened.\n numTri = 12    numVert = 8\n"
                           "\nVolume: 1.000000\nMass: 3.000000\n"
                           "center of mass:  (   +0.000000,   +0.000000,   +0.000000)\n\n"
                           "inertia tensor with origin at c.o.m. :\n"
                           "      +0.312500        +0.000000        +0.000000\n"
                           "      +0.000000        +1.062500        +0.000000\n"
                           "      +0.000000        +0.000000        +1.250000\n\n");
  dMass m;
  dBodyGetMass(r.body().engineBody, &m);
  EXPECT_NEAR(m.mass, 3, 1e-12);
  EXPECT_NEAR(m.I[5], 1.0625, 1e-12);
  expectVector(dBodyGetPosition(r.body().engineBody), 0, 0, 1);
}

// A mesh whose centre of mass lies off its origin keeps its place; the engine body stands at the centre.
TEST(MeshBody, OffCentreMeshKeepsItsPlace) {
  struct Case {
    const char* frame;
    double center[3];  // engine body, world coordinates
    double lo[3], hi[3];  // collision geometry's bounding box
  } cases[] = {
      {"t(0 0 1)", {0.3, 0, 1}, {0.1, -0.1, 0.9}, {0.5, 0.1, 1.1}},
      {"t(0 0 1) d(90 0 0 1)", {0, 0.3, 1}, {-0.1, 0.1, 0.9}, {0.1, 0.5, 1.1}},
      {"t(0 0 1) s2", {0.6, 0, 1}, {0.2, -0.2, 0.8}, {1.0, 0.2, 1.2}},
  };
  TempDir dir;
  std::string path = objtest::write(dir, "offset.obj", objtest::boxOBJ(0.1, -0.1, -0.1, 0.5, 0.1, 0.1));
  for (const Case& c : cases) {
    MeshRobot r(std::string("B box <") + c.frame + "> m(2) s(0 0 0 0) o(3) f[" + path + "] ;");
    DCBody& b = r.body();
    expectVector(dBodyGetPosition(b.engineBody), c.center[0], c.center[1], c.center[2]);
    dMass m;
    dBodyGetMass(b.engineBody, &m);
    expectVector(m.c, 0, 0, 0);
    dReal aabb[6];
    dGeomGetAABB(r.geom(), aabb);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(aabb[2 * i], c.lo[i], 1e-9) << c.frame << " " << i;
      EXPECT_NEAR(aabb[2 * i + 1], c.hi[i], 1e-9) << c.frame << " " << i;
    }
    EXPECT_NEAR(b.mesh.centerOfMass.x, 0.3, 1e-12) << c.frame;

    // read back from the engine, the body frame keeps the file's origin
    geo3d::Frame placed;
    std::istringstream(std::string(c.frame) + ";") >> placed;
    expectVector(&b.frame.pos.x, placed.pos.x, placed.pos.y, placed.pos.z);

    // the body frame and the engine frame map into each other
    geo3d::Frame e = toEngineFrame(b, b.frame);
    expectVector(&e.pos.x, c.center[0], c.center[1], c.center[2]);
    geo3d::Frame f = fromEngineFrame(b, e);
    expectVector(&f.pos.x, b.frame.pos.x, b.frame.pos.y, b.frame.pos.z);
  }
}

// Frictionless contacts keep any spin about the vertical; resting means lying still on the ground.
TEST(MeshBody, DroppedMeshComesToRestOnTheGround) {
  TempDir dir;
  const char* meshes[] = {"centred.obj", "offset.obj"};
  objtest::write(dir, meshes[0], objtest::boxOBJ(-0.2, -0.1, -0.05, 0.2, 0.1, 0.05));
  objtest::write(dir, meshes[1], objtest::boxOBJ(0.1, 0.1, 0, 0.5, 0.3, 0.1));
  for (const char* name : meshes) {
    MeshRobot r("B box <t(0 0 0.5) d(10 1 1 0)> m(500) s(0 0 0 0) o(3) f[" + dir.file(name) + "] ;");
    dBodyID body = r.body().engineBody;

    // falls, lands and settles within 3 s
    for (int i = 0; i < 300; i++) r.world.step(0.01);
    const dReal* p = dBodyGetPosition(body);
    double x = p[0], y = p[1];

    // then lies flat on the ground, in place, for another second
    for (int i = 0; i < 100; i++) {
      r.world.step(0.01);
      dReal aabb[6];
      dGeomGetAABB(r.geom(), aabb);
      ASSERT_NEAR(aabb[4], 0, 5e-3) << name << " " << i;          // lowest point on the ground
      ASSERT_NEAR(aabb[5] - aabb[4], 0.1, 1e-2) << name << " " << i;  // flat
      ASSERT_NEAR(p[0], x, 1e-3) << name << " " << i;
      ASSERT_NEAR(p[1], y, 1e-3) << name << " " << i;
      ASSERT_NEAR(p[2], 0.05, 5e-3) << name << " " << i;          // the centre half the height above
    }
  }
}

// An off-centre mesh hanging on a hinge swings about the joint, its frame on the joint chain.
TEST(MeshBody, OffCentreMeshSwingsAboutItsHinge) {
  TempDir dir;
  std::string path = objtest::write(dir, "arm.obj", objtest::boxOBJ(-0.05, -0.05, -0.6, 0.05, 0.05, 0));
  MeshRobot r("B base <t(0 0 1)> m(1) s(0.1 0.1 0.1 0.1) o(0) fix ;\n"
              "B arm <> m(100) s(0 0 0 0) o(3) f[" + path + "] ;\n"
              "J base-arm <t(0 0 0.1)|d(30 1 0 0)|> ;");
  const DCBody& arm = r.body(1);
  QV::Array<double> q, qd;
  readJointState(r.graph, q, qd);
  EXPECT_NEAR(q(0), 30 * M_PI / 180, 1e-9);

  // the engine body stands at the centre, 0.3 down the arm's turned z axis from the joint
  const dReal* p = dBodyGetPosition(arm.engineBody);
  expectVector(p, 0, 0.3 * std::sin(M_PI / 6), 1.1 - 0.3 * std::cos(M_PI / 6));
  expectVector(&arm.frame.pos.x, 0, 0, 1.1);

  // it swings through the hanging position; the joint origins stay together
  double lowest = q(0);
  for (int i = 0; i < 100; i++) {
    r.world.step(0.005);
    updateFromEngine(r.graph);
    readJointState(r.graph, q, qd);
    lowest = std::min(lowest, std::fabs(q(0)));
    const geo3d::Vector& gap = r.graph.edges(0)->payload.jointMotion.pos;
    ASSERT_LT(gap.length(), 1e-3) << i;
  }
  EXPECT_LT(lowest, 0.05);
}

// The mesh example: the forearm's mass from its mesh, the hand's as given, both where the file puts them.
TEST(MeshBody, ExampleArmBuilds) {
  ASSERT_TRUE(std::getenv("QV_SOURCE_DIR"));
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(QVTest::sourcePath("examples/mesh").c_str()), 0);
  MeshRobot r(std::ifstream("mesharm"));
  ASSERT_EQ(chdir(here), 0);

  const DCBody& forearm = r.body(3);
  const DCBody& hand = r.body(4);
  dMass m;
  dBodyGetMass(forearm.engineBody, &m);
  EXPECT_NEAR(m.mass, 5.7755, 1e-4);
  EXPECT_NEAR(forearm.mesh.centerOfMass.z, -0.029149, 1e-6);
  dBodyGetMass(hand.engineBody, &m);
  EXPECT_EQ(m.mass, 1.374907);
  EXPECT_EQ(m.I[10], 0.002807);

  // the hand sits 0.23 beyond the elbow's child side along the forearm, welded to it
  geo3d::Vector tip = forearm.frame.pos + forearm.frame.rot.apply(geo3d::Vector(0, 0, 0.23));
  expectVector(&hand.frame.pos.x, tip.x, tip.y, tip.z, 1e-9);
  QV::Array<double> q, qd;
  readJointState(r.graph, q, qd);
  EXPECT_EQ(q.N(), 3u);
}

TEST(MeshBodyDeathTest, MeshesThatAreNoSolidStop) {
  TempDir dir;
  std::string none = objtest::write(dir, "none.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
  EXPECT_DEATH(MeshRobot("B m <> m(1) s(0 0 0 0) o(3) f[" + none + "] ;"),
               "CHECK failed: mesh body `m': `" + none + "' has no faces");
  std::string open = objtest::write(dir, "open.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_DEATH(MeshRobot("B m <> m(1) s(0 0 0 0) o(3) f[" + open + "] ;"),
               "CHECK failed: mesh body `m': the mass 0 and inertia from `" + open +
                   "' are not those of a solid");
  EXPECT_EXIT(MeshRobot("B m <> m(1) s(0 0 0 0) o(3) ;"), testing::ExitedWithCode(1),
              "readOBJ\\(\\) failed: can't open data file \"\"\\.");
}

}  // namespace
