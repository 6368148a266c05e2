// The OBJ drawing model: reading, groups, materials, winding and normals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "src/glm/glm.h"
#include "tests/glm/obj_fixture.h"

namespace {

using QVTest::TempDir;

// Reads text as an OBJ file of dir.
ObjModel* readText(const TempDir& dir, const std::string& text, const char* name = "model.obj") {
  return glmReadOBJ(objtest::write(dir, name, text).c_str());
}

// The vertex indices of triangle i.
std::vector<int> corners(const ObjModel* m, int i) {
  const int* v = m->triangles[i].vertexIndices;
  return {v[0], v[1], v[2]};
}

TEST(GlmRead, SquareIsAFanAndWindingReverses) {
  TempDir dir;
  ObjModel* m = readText(dir, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  ASSERT_EQ(m->triangleCount, 2);
  EXPECT_EQ(corners(m, 0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(corners(m, 1), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(m->vertexCount, 4);
  EXPECT_EQ(m->vertices.size(), 15u);
  EXPECT_FLOAT_EQ(m->vertices[3 * 3 + 1], 1.0f);
  reverseWinding(m);
  EXPECT_EQ(corners(m, 0), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(corners(m, 1), (std::vector<int>{4, 3, 1}));
  delete m;
}

// Every corner form, with normal and texture indices taken along the fan.
TEST(GlmRead, CornerFormsGiveTheirIndices) {
  struct Case {
    const char* face;
    int v[3], t[3], n[3];  // second triangle of the fan
  } cases[] = {
      {"f 1 2 3 4", {1, 3, 4}, {0, 0, 0}, {0, 0, 0}},
      {"f 1/4 2/3 3/2 4/1", {1, 3, 4}, {4, 2, 1}, {0, 0, 0}},
      {"f 1/1/4 2/2/3 3/3/2 4/4/1", {1, 3, 4}, {1, 3, 4}, {4, 2, 1}},
      {"f 1//1 2//2 3//3 4//4", {1, 3, 4}, {0, 0, 0}, {1, 3, 4}},
      {"f -4//-1 -3//-2 -2//-3 -1//-4", {1, 3, 4}, {0, 0, 0}, {4, 2, 1}},
  };
  const std::string data = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  for (const Case& c : cases) {
    TempDir dir;
    ObjModel* m = readText(dir, data + c.face + "\n");
    ASSERT_EQ(m->triangleCount, 2) << c.face;
    const ObjTriangle& t = m->triangles[1];
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(t.vertexIndices[k], c.v[k]) << c.face;
      EXPECT_EQ(t.texcoordIndices[k], c.t[k]) << c.face;
      EXPECT_EQ(t.normalIndices[k], c.n[k]) << c.face;
    }
    delete m;
  }
}

TEST(GlmRead, NegativeIndicesCountBackFromTheLatest) {
  TempDir dir;
  ObjModel* m = readText(dir, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf -3 -2 -1\n");
  ASSERT_EQ(m->triangleCount, 1);
  EXPECT_EQ(corners(m, 0), (std::vector<int>{2, 3, 4}));
  delete m;
}

TEST(GlmRead, GroupsKeepTheirNamesAndTriangles) {
  TempDir dir;
  ObjModel* m = readText(dir,
                         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\ng arm\nf 1 3 4\ng leg\nf 2 3 4\n"
                         "g arm\nf 4 3 2\n");
  ASSERT_EQ(m->groupCount, 3);
  ObjGroup* leg = m->groups;  // newest first
  ObjGroup* arm = leg->next;
  EXPECT_EQ(leg->name, " leg");
  EXPECT_EQ(leg->triangleIndices, (std::vector<int>{2}));
  EXPECT_EQ(arm->name, " arm");
  EXPECT_EQ(arm->triangleIndices, (std::vector<int>{1, 3}));
  EXPECT_EQ(arm->triangleCount, 2);
  EXPECT_EQ(arm->next->name, "default");
  EXPECT_EQ(arm->next->triangleIndices, (std::vector<int>{0}));
  EXPECT_EQ(findGroup(m, " arm"), arm);
  EXPECT_EQ(findGroup(m, "arm"), nullptr);
  delete m;

  m = readText(dir, "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf 3 2 1\n");
  ASSERT_EQ(m->groupCount, 1);
  EXPECT_EQ(m->groups->name, "default");
  EXPECT_EQ(m->groups->triangleCount, 2);
  delete m;
}

TEST(GlmMaterial, LibraryBesideTheModelIsRead) {
  TempDir dir;
  objtest::write(dir, "colours.mtl",
                 "# two materials\nnewmtl red\nKd 1 0 0\nKa 0.5 0 0\nKs 0.1 0.2 0.3\nNs 500\nillum 2\n"
                 "newmtl blue\nKd 0 0 1\n");
  ObjModel* m = readText(dir,
                         "mtllib colours.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\ng a\nusemtl blue\nf 1 2 3\n"
                         "g b\nusemtl red\nf 1 2 3\n");
  EXPECT_EQ(m->materialLibrary, "colours.mtl");
  ASSERT_EQ(m->materialCount, 3);
  EXPECT_EQ(m->materials[0].name, "default");
  EXPECT_FLOAT_EQ(m->materials[0].diffuse[0], 0.8f);
  EXPECT_FLOAT_EQ(m->materials[0].shininess, 65.0f);
  const ObjMaterial& red = m->materials[1];
  EXPECT_EQ(red.name, "red");
  EXPECT_FLOAT_EQ(red.diffuse[0], 1.0f);
  EXPECT_FLOAT_EQ(red.diffuse[1], 0.0f);
  EXPECT_FLOAT_EQ(red.diffuse[3], 1.0f);
  EXPECT_FLOAT_EQ(red.ambient[0], 0.5f);
  EXPECT_FLOAT_EQ(red.specular[2], 0.3f);
  EXPECT_FLOAT_EQ(red.shininess, 64.0f);
  EXPECT_EQ(m->materials[2].name, "blue");
  EXPECT_FLOAT_EQ(m->materials[2].specular[3], 1.0f);
  EXPECT_EQ(findGroup(m, " a")->material, 2);
  EXPECT_EQ(findGroup(m, " b")->material, 1);
  EXPECT_EQ(glmFindMaterial(m, "blue"), 2);
  delete m;
}

TEST(GlmMaterial, MissingMaterialPrintsAndUsesTheDefault) {
  TempDir dir;
  objtest::write(dir, "colours.mtl", "newmtl red\n");
  testing::internal::CaptureStdout();
  ObjModel* m = readText(dir, "mtllib colours.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl green\nf 1 2 3\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "glmFindMaterial():  can't find material \"green\".\n");
  EXPECT_EQ(m->groups->material, 0);
  delete m;
}

// Each failure ends the program with status 1 after its line.
TEST(GlmReadDeathTest, FailuresExitWithStatusOne) {
  TempDir dir;
  std::string missing = dir.file("none.obj");
  EXPECT_EXIT(glmReadOBJ(missing.c_str()), testing::ExitedWithCode(1),
              "glmReadOBJ\\(\\) failed: can't open data file \"" + missing + "\"\\.");
  std::string vp = objtest::write(dir, "vp.obj", "v 0 0 0\nvp 1 2 3\n");
  EXPECT_EXIT(TO_STDERR(glmReadOBJ(vp.c_str())), testing::ExitedWithCode(1),
              "glmFirstPass\\(\\): Unknown token \"vp\"\\.");
  std::string lib = objtest::write(dir, "lib.obj", "mtllib gone.mtl\n");
  EXPECT_EXIT(glmReadOBJ(lib.c_str()), testing::ExitedWithCode(1),
              "glmReadMTL\\(\\) failed: can't open material file \"" + dir.file("gone.mtl") + "\"\\.");
  std::string plain = objtest::write(dir, "plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EXIT(glmVertexNormals(glmReadOBJ(plain.c_str()), 90), testing::ExitedWithCode(1),
              "glmVertexNormals\\(\\): no facet normals in \"" + plain + "\"\\.");
}

// A face naming an index the file does not define stops with the file and the face's line.
TEST(GlmReadDeathTest, IndexOutsideTheFileStops) {
  struct Case {
    const char* face;
    const char* message;
  } cases[] = {
      {"f 1 2 5", "names vertex index 5, but the file defines 4 vertices"},
      {"f 0 1 2", "names vertex index 0, but the file defines 4 vertices"},
      {"f -5 1 2", "names vertex index -5, but the file defines 4 vertices"},
      {"f 1//2 2//1 3//1", "names normal index 2, but the file defines 1 normals"},
      {"f 1/1 2/1 3/1", "names texture index 1, but the file defines 0 texture coordinates"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path =
        objtest::write(dir, "bad.obj", std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n") + c.face + "\nvn 0 0 1\n");
    EXPECT_EXIT(glmReadOBJ(path.c_str()), testing::ExitedWithCode(1),
                std::string("glmReadOBJ\\(\\) failed: face in line 5 of \"") + path + "\" " + c.message)
        << c.face;
  }
}

TEST(GlmRead, OddInputReadsWithoutHarm) {
  TempDir dir;

  // empty file: one default group, nothing else
  ObjModel* m = readText(dir, "");
  EXPECT_EQ(m->vertexCount + m->triangleCount + m->normalCount, 0);
  EXPECT_EQ(m->groupCount, 1);
  delete m;

  // a malformed number leaves the coordinates as they were
  m = readText(dir, "v 1 x 3\nv 4 5 6\n");
  ASSERT_EQ(m->vertexCount, 2);
  EXPECT_EQ(std::vector<float>(m->vertices.begin() + 3, m->vertices.end()),
            (std::vector<float>{1, 0, 0, 4, 5, 6}));
  delete m;

  // a comment longer than any buffer stays a comment; a long group name is kept whole
  std::string comment = "#" + std::string(5000, ' ') + "f 1 2 3 v vp\n";
  std::string name(3000, 'n');
  m = readText(dir, comment + "v 0 0 0\nv 1 0 0\nv 1 1 0\ng " + name + "\nf 1 2 3\n");
  EXPECT_EQ(m->triangleCount, 1);
  EXPECT_EQ(m->groups->name, " " + name);
  EXPECT_EQ(m->groups->triangleCount, 1);
  delete m;

  // faces with fewer than three corners give no triangles
  m = readText(dir, "v 0 0 0\nv 1 0 0\nf 1 2\nf\nf x\n");
  EXPECT_EQ(m->triangleCount, 0);
  delete m;
}

// The cube of side 2 centred at the origin.
const std::string cube = objtest::boxOBJ(-1, -1, -1, 1, 1, 1);

TEST(GlmNormals, FacetNormalsAreUnitCrossProducts) {
  TempDir dir;
  ObjModel* m = readText(dir, "v 0 0 0\nv 2 0 0\nv 0 3 0\nf 1 2 3\nf 1 3 2\n");
  computeFacetNormals(m);
  ASSERT_EQ(m->facetNormalCount, 2);
  EXPECT_EQ(m->triangles[1].facetIndex, 2);
  EXPECT_EQ(std::vector<float>(m->facetnorms.begin() + 3, m->facetnorms.end()),
            (std::vector<float>{0, 0, 1, 0, 0, -1}));
  reverseWinding(m);
  EXPECT_FLOAT_EQ(m->facetnorms[5], -1.0f);
  EXPECT_FLOAT_EQ(m->facetnorms[8], 1.0f);
  delete m;
}

TEST(GlmNormals, CubeCornersShareOneAveragedNormal) {
  TempDir dir;
  ObjModel* m = readText(dir, cube);
  reverseWinding(m);
  computeFacetNormals(m);
  glmVertexNormals(m, 90);
  ASSERT_EQ(m->normalCount, 8);

  // each vertex: one normal, the normalised sum of the facet normals of its triangles
  for (int v = 1; v <= 8; v++) {
    float sum[3] = {0, 0, 0};
    int index = 0;
    for (const ObjTriangle& t : m->triangles)
      for (int k = 0; k < 3; k++)
        if (t.vertexIndices[k] == v) {
          for (int i = 0; i < 3; i++) sum[i] += m->facetnorms[3 * t.facetIndex + i];
          if (index == 0) index = t.normalIndices[k];
          EXPECT_EQ(t.normalIndices[k], index) << v;
        }
    float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(m->normals[3 * index + i], sum[i] / length, 1e-6);
      EXPECT_LT(m->normals[3 * index + i] * m->vertices[3 * v + i], 0);  // inwards after the reversal
    }
  }
  delete m;
}

TEST(GlmNormals, SharpEdgesKeepFacetNormals) {
  TempDir dir;

  // a ridge: two faces whose normals meet at more than 90 degrees
  ObjModel* m = readText(dir, "v 0 0 0\nv 0 1 0\nv 1 0 -2\nv -1 0 -2\nf 1 3 2\nf 1 2 4\n");
  computeFacetNormals(m);
  testing::internal::CaptureStderr();
  glmVertexNormals(m, 90);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // vertex 1 and 2: the newest triangle's facet (averaged alone) and the other's own one
  EXPECT_EQ(m->normalCount, 6);
  const float* f0 = &m->facetnorms[3];
  const float* f1 = &m->facetnorms[6];
  for (int k = 0; k < 2; k++) {
    const float* n0 = &m->normals[3 * m->triangles[0].normalIndices[k == 0 ? 0 : 2]];
    const float* n1 = &m->normals[3 * m->triangles[1].normalIndices[k]];
    for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(n0[i], f0[i]);
      EXPECT_FLOAT_EQ(n1[i], f1[i]);
    }
  }

  // a vertex that no triangle uses is reported
  delete m;
  m = readText(dir, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nf 1 2 3\n");
  computeFacetNormals(m);
  testing::internal::CaptureStderr();
  glmVertexNormals(m, 90);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "glmVertexNormals(): vertex w/o a triangle\n");
  EXPECT_EQ(m->normalCount, 3);
  delete m;
}

TEST(GlmNormals, ThresholdIsTakenInSinglePrecision) {
  // two faces meeting at exactly 90 degrees share the corner normal; at 90 + 1e-3 they don't
  TempDir dir;
  const char* shapes[] = {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 4 2\n",
                          "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0.001 1\nf 1 2 3\nf 1 4 2\n"};
  int expected[] = {3 + 1, 2 * 2 + 2};  // shared corners averaged, or each with its own normal
  EXPECT_LT(std::cos(90.0f * 3.14159274f / 180.0f), 0.0f);
  for (int s = 0; s < 2; s++) {
    ObjModel* m = readText(dir, shapes[s]);
    computeFacetNormals(m);
    glmVertexNormals(m, 90);
    EXPECT_EQ(m->normalCount, expected[s]) << shapes[s];
    delete m;
  }
}

// The OBJ text with every face's corners in the opposite order.
std::string reversedFaces(const std::string& obj) {
  std::string out, line;
  for (size_t i = 0, end; i < obj.size(); i = end + 1) {
    end = obj.find('\n', i);
    line = obj.substr(i, end - i);
    if (line.rfind("f ", 0) == 0) {
      std::vector<std::string> corners;
      for (size_t a = 2, b; a < line.size(); a = b + 1) {
        b = line.find(' ', a);
        if (b == std::string::npos) b = line.size();
        corners.insert(corners.begin(), line.substr(a, b - a));
      }
      line = "f";
      for (const std::string& c : corners) line += " " + c;
    }
    out += line + "\n";
  }
  return out;
}

TEST(GlmNormals, OutwardWindingWhateverTheFilesWinding) {
  // a box around (1, 2, 3) and a tetrahedron, each as written and turned inside out:
  // the signed volume tells the winding, and after windOutward every facet and corner
  // normal points away from the solid's centre
  struct Case {
    std::string obj;
    double volume;  // of the file's own winding
    float centre[3];
  };
  const std::string box = objtest::boxOBJ(0, 1, 2, 2, 3, 4);
  const Case cases[] = {{box, 8, {1, 2, 3}},
                        {reversedFaces(box), -8, {1, 2, 3}},
                        {objtest::tetrahedronOBJ(), 1.0 / 6, {0.25f, 0.25f, 0.25f}},
                        {reversedFaces(objtest::tetrahedronOBJ()), -1.0 / 6, {0.25f, 0.25f, 0.25f}}};
  TempDir dir;
  for (const Case& c : cases) {
    ObjModel* m = readText(dir, c.obj);
    EXPECT_NEAR(glmSignedVolume(m), c.volume, 1e-12) << c.obj;
    windOutward(m);
    EXPECT_NEAR(glmSignedVolume(m), std::fabs(c.volume), 1e-12) << c.obj;
    computeFacetNormals(m);
    glmVertexNormals(m, 90);
    for (const ObjTriangle& t : m->triangles)
      for (int k = 0; k < 3; k++) {
        // (corner - centre) . normal > 0 for the facet normal and the corner's normal
        const float* v = &m->vertices[3 * t.vertexIndices[k]];
        const float* f = &m->facetnorms[3 * t.facetIndex];
        const float* n = &m->normals[3 * t.normalIndices[k]];
        double facet = 0, corner = 0;
        for (int i = 0; i < 3; i++) {
          facet += (v[i] - c.centre[i]) * f[i];
          corner += (v[i] - c.centre[i]) * n[i];
        }
        EXPECT_GT(facet, 0) << c.obj;
        EXPECT_GT(corner, 0) << c.obj;
      }
    delete m;
  }
}

}  // namespace
