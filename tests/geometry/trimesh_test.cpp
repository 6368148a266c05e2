// Triangle meshes: reading OBJ files, faces and their fans, and triangle normals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/trimesh.h"
#include "tests/glm/obj_fixture.h"

namespace {

using geo3d::TriMesh;
using QVTest::TempDir;

// A mesh read from text written to a file of dir.
struct Mesh : TriMesh {
  // Standard output is captured around readOBJ alone, because the reader prints as it opens the
  // file. The capture has to end here, since gtest allows one stdout capture at a time and several
  // tests build more than one Mesh.
  Mesh(const TempDir& dir, const std::string& text) {
    testing::internal::CaptureStdout();
    readOBJ(objtest::write(dir, "mesh.obj", text).c_str());
    printed = testing::internal::GetCapturedStdout();
  }

  // vertex, normal or texture indices of triangle i
  std::vector<int> v(int i) const { return {triangles(i).vertexIndex[0], triangles(i).vertexIndex[1], triangles(i).vertexIndex[2]}; }
  std::vector<int> n(int i) const { return {triangles(i).normalIndex[0], triangles(i).normalIndex[1], triangles(i).normalIndex[2]}; }
  // An index of 0 means that the corner gave no texture coordinate, since OBJ numbering starts at
  // 1.
  std::vector<int> t(int i) const { return {triangles(i).texcoordIndex[0], triangles(i).texcoordIndex[1], triangles(i).texcoordIndex[2]}; }

  std::string printed;
};

// Four vertices and four normals on eight lines; IndexOutsideTheFileStops relies on that line
// count. The normals are all equal, so tests can tell them apart by index only.
const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n";

TEST(TriMeshRead, SquareFaceIsAFanOfTwoTriangles) {
  TempDir dir;
  Mesh m(dir, square + "f 1 2 3 4\n");
  EXPECT_EQ(m.printed, dir.file("mesh.obj") + " opened.\n ");
  EXPECT_EQ(m.vertexCount, 4);
  EXPECT_EQ(m.triangleCount, 2);
  EXPECT_EQ(m.normalCount, 4);
  // The arrays hold one element more than the count, 4 + 1 here, so that OBJ's 1-based indices
  // address them directly and element 0 stays spare.
  EXPECT_EQ(m.vertices.N(), 5u);
  EXPECT_EQ(m.triangles.N(), 3u);
  EXPECT_EQ(m.vertexNormals.N(), 5u);
  EXPECT_EQ(m.v(1), (std::vector<int>{1, 2, 3}));
  // Every triangle of the fan starts at the face's first corner: 1 2 3 4 gives (1, 2, 3) and then
  // (1, 3, 4).
  EXPECT_EQ(m.v(2), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(m.vertices(3).x, 1.0);
  EXPECT_EQ(m.vertices(3).y, 1.0);
}

// Each corner form and a five-corner fan, in the indices of its last triangle.
TEST(TriMeshRead, CornerFormsAndFans) {
  struct Case {
    const char* face;
    int triangles;
    // The order here is v, n, t, while a corner in the file reads v/t/n. So 1/2/3 puts 3 in n and
    // 2 in t.
    std::vector<int> v, n, t;  // of the last triangle
  } cases[] = {
      {"f 1//1 2//2 3//3 4//4", 2, {1, 3, 4}, {1, 3, 4}, {0, 0, 0}},
      {"f 1/2/3 2/3/4 3/4/1 4/1/2", 2, {1, 3, 4}, {3, 1, 2}, {2, 4, 1}},
      {"f 4/1 3/2 2/3 1/4", 2, {4, 2, 1}, {0, 0, 0}, {1, 3, 4}},
      {"f 1 2 3 4 1", 3, {1, 4, 1}, {0, 0, 0}, {0, 0, 0}},
      {"f -4/-1 -3/-2 -2/-3", 1, {1, 2, 3}, {0, 0, 0}, {4, 3, 2}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The vt lines must come before the face, because negative indices count back from what has
    // been read: with four of each, -4/-1 is vertex 1 and texture coordinate 4.
    Mesh m(dir, square + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n" + c.face + "\n");
    // A fan of k corners has k - 2 triangles, so five corners give 3. This is an ASSERT because
    // the count is used as an index below.
    ASSERT_EQ(m.triangleCount, c.triangles) << c.face;
    EXPECT_EQ(m.v(c.triangles), c.v) << c.face;
    EXPECT_EQ(m.n(c.triangles), c.n) << c.face;
    EXPECT_EQ(m.t(c.triangles), c.t) << c.face;
  }
}

TEST(TriMeshRead, NegativeIndicesCountFromTheVerticesReadSoFar) {
  TempDir dir;
  // With three vertices read, -3 is vertex 1; after the fourth, -1 is vertex 4. Counting from the
  // file's total would turn the first face into 2 3 4.
  Mesh m(dir, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 0 0 1\nf -1 -2 -3\n");
  EXPECT_EQ(m.v(1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m.v(2), (std::vector<int>{4, 3, 2}));
}

TEST(TriMeshNormals, TriangleNormalIsTheLeftHandedOne) {
  TempDir dir;
  // The right-handed cross products of the edges are (0, 0, 1) and (0, 2, 0). The expected normals
  // are their opposites at length 1, and the 2 in vertex 4 makes the scaling visible.
  Mesh m(dir, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 2\nf 1 2 3\nf 1 4 2\n");
  m.computeTriangleNormals();
  ASSERT_EQ(m.triangleNormals.N(), 3u);
  const geo3d::Vector& a = m.triangleNormals(1);
  EXPECT_EQ((std::vector<double>{a.x, a.y, a.z}), (std::vector<double>{0, 0, -1}));
  const geo3d::Vector& b = m.triangleNormals(2);
  EXPECT_EQ((std::vector<double>{b.x, b.y, b.z}), (std::vector<double>{0, -1, 0}));
  ASSERT_EQ(m.vertexNormals.N(), 5u);
  // Computing triangle normals leaves the vertex normals at zero.
  for (uint32_t i = 0; i < 5; i++) EXPECT_TRUE(m.vertexNormals(i).isZero());
}

TEST(TriMeshReadDeathTest, FailuresExitWithStatusOne) {
  TempDir dir;
  std::string missing = dir.file("none.obj");
  TriMesh m;
  // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test run, and
  // matches the pattern against the child's stderr.
  EXPECT_EXIT(m.readOBJ(missing.c_str()), testing::ExitedWithCode(1),
              "readOBJ\\(\\) failed: can't open data file \"" + missing + "\"\\.");
  // The token vx begins like a vertex line, so the first letter alone must not decide.
  std::string vx = objtest::write(dir, "vx.obj", "v 0 0 0\nvx 1 2 3\n");
  EXPECT_EXIT(TO_STDERR(m.readOBJ(vx.c_str())), testing::ExitedWithCode(1),
              "firstPass\\(\\): Unknown token \"vx\"\\.");
}

// A face naming an index the file does not define stops with the file and the face's line.
TEST(TriMeshReadDeathTest, IndexOutsideTheFileStops) {
  struct Case {
    const char* face;
    const char* message;
  } cases[] = {
      {"f 1 2 9", "names vertex index 9, but the file defines 4 vertices"},
      {"f 1 2 0", "names vertex index 0, but the file defines 4 vertices"},
      {"f -1 -2 -5", "names vertex index -5, but the file defines 4 vertices"},
      {"f 1//1 2//1 3//5", "names normal index 5, but the file defines 4 normals"},
      {"f 1/1/1 2/2/1 3/3/1", "names texture index 2, but the file defines 1 texture coordinates"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = objtest::write(dir, "bad.obj", square + "vt 0 0\n\n" + c.face + "\n");
    TriMesh m;
    EXPECT_EXIT(m.readOBJ(path.c_str()), testing::ExitedWithCode(1),
                std::string("readOBJ\\(\\) failed: face in line 11 of \"") + path + "\" " + c.message)
        << c.face;
  }
}

TEST(TriMeshRead, OddInputReadsWithoutHarm) {
  TempDir dir;

  // empty file and file without faces
  Mesh empty(dir, "");
  EXPECT_EQ(empty.vertexCount + empty.triangleCount + empty.normalCount, 0);
  // Only the spare element 0 is there.
  EXPECT_EQ(empty.vertices.N(), 1u);
  Mesh points(dir, "v 1 2 3\n# no faces\n");
  EXPECT_EQ(points.triangleCount, 0);
  EXPECT_EQ(points.vertices(1).z, 3.0);

  // decimals in their forms; a malformed number leaves the coordinate at its previous value
  Mesh forms(dir, "v +1.5 -2e-1 .25\n");
  EXPECT_EQ((std::vector<double>{forms.vertices(1).x, forms.vertices(1).y, forms.vertices(1).z}),
            (std::vector<double>{1.5, -0.2, 0.25}));
  Mesh bad(dir, "v 1 x 3\nv 4 5 6\n");
  // In vertex 1, x was read before the bad field and y is still 0. The 6 shows that reading
  // resumes properly on the next line.
  EXPECT_EQ((std::vector<double>{bad.vertices(1).x, bad.vertices(1).y, bad.vertices(2).z}),
            (std::vector<double>{1, 0, 6}));

  // material and group lines are skipped whole, whatever their names look like
  Mesh named(dir, "mtllib vase.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng f 1 2 3\nusemtl v\nusemtl f1\nf 1 2 3\n");
  // Taking "usemtl v" for a vertex would give 4 here, and taking "g f 1 2 3" for a face would give
  // 2 triangles below.
  EXPECT_EQ(named.vertexCount, 3);
  EXPECT_EQ(named.triangleCount, 1);

  // lines of any length: a long comment stays a comment
  std::string comment = "#" + std::string(10000, '-') + " f 1 2 3 vx\n";
  // If the long comment were read in pieces, its tail could pass for a face or an unknown token.
  // The spaces after the face must not add a corner.
  Mesh longLine(dir, comment + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 " + std::string(10000, ' ') + "\n");
  EXPECT_EQ(longLine.triangleCount, 1);
}

}  // namespace
