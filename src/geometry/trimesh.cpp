// Reading a triangle mesh from an OBJ file, and its triangle normals.
//
// Two passes over the words of the file: the first counts vertices (v), normals (vn)
// and the triangles of the faces (f), the second reads positions and faces. A face of
// k corners is the fan (c1, c2, c3), (c1, c3, c4), ..., (c1, ck-1, ck). Texture
// coordinates, normals, groups and materials are not kept; their lines are skipped.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "geometry/trimesh.h"
#include "src/glm/obj_scan.h"

namespace geo3d {

// Counts vertices, normals, texture coordinates and triangles; stops on an unknown v token.
static void firstPass(TriMesh& mesh, objscan::Text& text, int& textureCount) {
  for (std::string w = objscan::word(text); !w.empty(); w = objscan::word(text)) {
    if (w[0] == 'f') {
      int k = objscan::countCorners(text);
      if (k > 2) mesh.triangleCount += k - 2;
      continue;
    }
    if (w[0] == 'v') {
      if (w == "v")
        mesh.vertexCount++;
      else if (w == "vn")
        mesh.normalCount++;
      else if (w == "vt")
        textureCount++;
      else {
        std::printf("firstPass(): Unknown token \"%s\".\n", w.c_str());
        std::exit(1);
      }
    }
    objscan::skipLine(text);
  }
}

// Reads the positions and the triangles of the faces.
static void secondPass(TriMesh& mesh, objscan::Text& text, const char* path, int textureCount) {
  objscan::Counts read, total;
  total.v = mesh.vertexCount;
  total.t = textureCount;
  total.n = mesh.normalCount;
  std::vector<objscan::Corner> corners;
  int triangle = 0;
  for (std::string w = objscan::word(text); !w.empty(); w = objscan::word(text)) {
    if (w[0] == 'f') {
      objscan::readFan(text, "readOBJ()", path, read, total, corners,
                       [&](const objscan::Corner& a, const objscan::Corner& b, const objscan::Corner& c) {
                         TriMesh::_triangle& t = mesh.triangles(++triangle);
                         const objscan::Corner* fan[3] = {&a, &b, &c};
                         for (int k = 0; k < 3; k++) {
                           t.vertexIndex[k] = fan[k]->v;
                           t.normalIndex[k] = fan[k]->n;
                           t.texcoordIndex[k] = fan[k]->t;
                         }
                       });
      continue;
    }
    if (w == "v") {
      Vector& p = mesh.vertices(++read.v);
      objscan::number(text, p.x);
      objscan::number(text, p.y);
      objscan::number(text, p.z);
    } else if (w == "vn") {
      read.n++;
    } else if (w == "vt") {
      read.t++;
    }
    objscan::skipLine(text);
  }
}

// Reads the OBJ file at path; exits with status 1 when it cannot be read.
void TriMesh::readOBJ(const char* path) {
  // step 1: the file
  objscan::Text text;
  if (!objscan::load(path, text)) {
    std::fprintf(stderr, "readOBJ() failed: can't open data file \"%s\".\n", path);
    std::exit(1);
  }
  std::printf("%s opened.\n ", path);

  // step 2: count
  vertexCount = triangleCount = normalCount = 0;
  int textureCount = 0;
  firstPass(*this, text, textureCount);

  // step 3: storage, element 0 unused
  vertices.resize(vertexCount + 1);
  vertices.fill(Vector());
  triangles.resize(triangleCount + 1);
  triangles.fill(_triangle());
  if (normalCount) {
    vertexNormals.resize(normalCount + 1);
    vertexNormals.fill(Vector());
  }

  // step 4: fill
  text.at = 0;
  secondPass(*this, text, path, textureCount);
}

// Zero vertex normals and one unit normal (c - a) x (b - a) per triangle.
void TriMesh::computeTriangleNormals() {
  vertexNormals.resize(vertices.N());
  vertexNormals.fill(Vector());
  triangleNormals.resize(triangles.N());
  for (uint32_t i = 1; i < triangles.N(); i++) {
    const _triangle& t = triangles(i);
    const Vector& a = vertices(t.vertexIndex[0]);
    const Vector& b = vertices(t.vertexIndex[1]);
    const Vector& c = vertices(t.vertexIndex[2]);
    Vector n = cross(c - a, b - a);
    n.normalize();
    triangleNormals(i) = n;
  }
}

}  // namespace geo3d
