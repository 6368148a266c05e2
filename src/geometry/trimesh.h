// A triangle mesh read from a Wavefront OBJ file: vertex positions, triangles as
// vertex index triples and one unit normal per triangle. Lists start at index 1 as
// in the file; element 0 is not used.
//
// The triangle normal is (c - a) x (b - a) for the corners a, b, c in index order:
// for faces that run counter-clockwise seen from outside it points inwards.
#pragma once

#include <memory>

#include "array/array.h"
#include "geometry/geo3d.h"

struct ObjModel;

namespace geo3d {

class TriMesh {
 public:
  // A triangle: per corner the vertex, normal and texture index of the file (made absolute).
  struct _triangle {
    int vertexIndex[3] = {0, 0, 0};
    int normalIndex[3] = {0, 0, 0};
    int texcoordIndex[3] = {0, 0, 0};
    int spare[3] = {0, 0, 0};  // nothing sets these
  };

  QV::Array<Vector> vertices;         // vertexCount + 1 positions
  int vertexCount = 0;
  QV::Array<_triangle> triangles;     // triangleCount + 1 triangles
  int triangleCount = 0;
  int normalCount = 0;                // number of vn lines
  QV::Array<Vector> vertexNormals;    // one per element of vertices, zero
  QV::Array<Vector> triangleNormals;  // one per element of triangles
  std::shared_ptr<ObjModel> drawModel;  // drawing model of the same file, or none
  Vector centerOfMass;                // where a mesh body's engine body stands, mesh coordinates

  // Reads the OBJ file at path; exits with status 1 when it cannot be read.
  void readOBJ(const char* path);

  // Zero vertex normals and one unit normal (c - a) x (b - a) per triangle.
  void computeTriangleNormals();
};

}  // namespace geo3d
