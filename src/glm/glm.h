// The OBJ drawing model: a Wavefront OBJ file with its MTL material library read
// into plain records, with facet normals and smoothed corner normals. Reading needs no
// OpenGL; the drawing is the view's (view/glm_draw.h, library qv_view).
//
// Index arrays start at 1 as in the file; entry 0 is not used. Failures print one
// line and end the program with exit status 1; a missing material or a vertex
// without a triangle prints a line and goes on.
#pragma once

#include <string>
#include <vector>

#include "src/glm/obj_scan.h"

// A material of the MTL library.
struct ObjMaterial {
  std::string name;
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float emissive[4] = {0, 0, 0, 0};  // not used
  float shininess = 65.0f;
};

// A triangle: per corner a position, normal and texture index (0 when not given), and its facet normal.
struct ObjTriangle {
  int vertexIndices[3] = {0, 0, 0};
  int normalIndices[3] = {0, 0, 0};
  int texcoordIndices[3] = {0, 0, 0};
  int facetIndex = 0;
};

// A named group of triangles drawn with one material.
struct ObjGroup {
  std::string name;
  int triangleCount = 0;
  std::vector<int> triangleIndices;  // indices into ObjModel::triangles
  int material = 0;                  // index into ObjModel::materials
  ObjGroup* next = nullptr;
};

// A model read from an OBJ file. Owns its groups.
struct ObjModel {
  std::string sourcePath;
  std::string materialLibrary;
  int vertexCount = 0;
  std::vector<float> vertices;       // 3 x (vertexCount + 1)
  int normalCount = 0;
  std::vector<float> normals;        // 3 x (normalCount + 1), or empty
  int textureCoordCount = 0;
  std::vector<float> textureCoords;  // 2 x (textureCoordCount + 1), or empty
  int facetNormalCount = 0;
  std::vector<float> facetnorms;     // 3 x (facetNormalCount + 1), or empty
  int triangleCount = 0;
  std::vector<ObjTriangle> triangles;
  int materialCount = 0;
  std::vector<ObjMaterial> materials;  // entry 0 is "default"
  int groupCount = 0;
  ObjGroup* groups = nullptr;        // newest first
  float position[3] = {0, 0, 0};

  ObjModel() {}
  ObjModel(const ObjModel&) = delete;
  ObjModel& operator=(const ObjModel&) = delete;
  ~ObjModel();
};

// Reads an OBJ file with its material library into a new model; exits with status 1 on failure.
ObjModel* glmReadOBJ(const char* filename);

// Counts vertices, normals, texture coordinates and triangles per group, and reads the material library.
void glmFirstPass(ObjModel* model, objscan::Text& text);

// Reads the MTL file name (beside the model's file) into the model's materials.
void glmReadMTL(ObjModel* model, const char* name);

// The index of the first material called name; 0 (with a message) when there is none.
int glmFindMaterial(ObjModel* model, const char* name);

// The group called name, or null.
ObjGroup* findGroup(ObjModel* model, const char* name);

// The group called name, created in front of the list when it does not exist.
ObjGroup* addGroup(ObjModel* model, const char* name);

// Swaps corners 0 and 2 of every triangle and negates all facet and corner normals.
void reverseWinding(ObjModel* model);

// The volume the triangles enclose, positive when they wind counter-clockwise seen from outside.
double glmSignedVolume(const ObjModel* model);

// Reverses the winding when the signed volume is negative, so that facet normals point outward.
void windOutward(ObjModel* model);

// One unit normal per triangle: (P1 - P0) x (P2 - P0) / |...|.
void computeFacetNormals(ObjModel* model);

// Smoothed corner normals: facet normals averaged over faces within angle degrees.
void glmVertexNormals(ObjModel* model, float angle);
