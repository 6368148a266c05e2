// Normals of a drawing model: winding reversal and outward winding, facet normals and
// smoothed corner normals.
//
// Smoothing: at each vertex the facet normals of the triangles around it that lie
// within the crease angle of the first one are averaged into one corner normal;
// every other triangle there keeps its own facet normal at that corner.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "src/glm/glm.h"

// Swaps corners 0 and 2 of every triangle and negates all facet and corner normals.
void reverseWinding(ObjModel* model) {
  for (ObjTriangle& t : model->triangles) {
    std::swap(t.vertexIndices[0], t.vertexIndices[2]);
    if (model->normalCount) std::swap(t.normalIndices[0], t.normalIndices[2]);
    if (model->textureCoordCount) std::swap(t.texcoordIndices[0], t.texcoordIndices[2]);
  }
  for (int i = 3; i < 3 * (model->facetNormalCount + 1); i++) model->facetnorms[i] = -model->facetnorms[i];
  for (int i = 3; i < 3 * (model->normalCount + 1); i++) model->normals[i] = -model->normals[i];
}

// The volume the triangles enclose, signed: V = sum_t P0 . (P1 x P2) / 6, positive when
// they wind counter-clockwise seen from outside (summed in double precision).
double glmSignedVolume(const ObjModel* model) {
  double volume = 0;
  for (const ObjTriangle& t : model->triangles) {
    const float* p0 = &model->vertices[3 * t.vertexIndices[0]];
    const float* p1 = &model->vertices[3 * t.vertexIndices[1]];
    const float* p2 = &model->vertices[3 * t.vertexIndices[2]];
    volume += p0[0] * ((double)p1[1] * p2[2] - (double)p1[2] * p2[1]) +
              p0[1] * ((double)p1[2] * p2[0] - (double)p1[0] * p2[2]) +
              p0[2] * ((double)p1[0] * p2[1] - (double)p1[1] * p2[0]);
  }
  return volume / 6;
}

// Winds the triangles counter-clockwise seen from outside: reversed when the signed volume
// is negative, so that the facet normals computed afterwards point outward.
void windOutward(ObjModel* model) {
  if (glmSignedVolume(model) < 0) reverseWinding(model);
}

// One unit normal per triangle: (P1 - P0) x (P2 - P0) / |...|.
void computeFacetNormals(ObjModel* model) {
  model->facetNormalCount = model->triangleCount;
  model->facetnorms.assign(3 * ((size_t)model->facetNormalCount + 1), 0.0f);
  for (int i = 0; i < model->triangleCount; i++) {
    ObjTriangle& t = model->triangles[i];
    t.facetIndex = i + 1;

    // u := P1 - P0, v := P2 - P0
    const float* p0 = &model->vertices[3 * t.vertexIndices[0]];
    const float* p1 = &model->vertices[3 * t.vertexIndices[1]];
    const float* p2 = &model->vertices[3 * t.vertexIndices[2]];
    float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};

    // n := (u x v) / |u x v|
    float* n = &model->facetnorms[3 * t.facetIndex];
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n[0] /= length;
    n[1] /= length;
    n[2] /= length;
  }
}

// Appends a normal to list and returns its index (from 1).
static int addNormal(std::vector<float>& list, const float* n) {
  list.insert(list.end(), n, n + 3);
  return (int)(list.size() / 3) - 1;
}

// true when corner k is the first corner of t at its vertex (a degenerate triangle counts once)
static bool firstCornerOf(const ObjTriangle& t, int k) {
  for (int j = 0; j < k; j++)
    if (t.vertexIndices[j] == t.vertexIndices[k]) return false;
  return true;
}

// Smoothed corner normals: facet normals averaged over faces within angle degrees.
void glmVertexNormals(ObjModel* model, float angle) {
  if (model->facetnorms.empty()) {
    std::fprintf(stderr, "glmVertexNormals(): no facet normals in \"%s\".\n", model->sourcePath.c_str());
    std::exit(1);
  }

  // step 1: threshold := cos(angle * pi / 180), all in single precision
  const float pi = 3.14159274f;
  const float threshold = std::cos(angle * pi / 180.0f);

  // step 2: the triangles at each vertex, most recently added first (start(v) .. start(v+1))
  const int vertexCount = model->vertexCount;
  std::vector<int> start(vertexCount + 2, 0), around;
  for (const ObjTriangle& t : model->triangles)
    for (int k = 0; k < 3; k++)
      if (firstCornerOf(t, k))
        start[t.vertexIndices[k] + 1]++;
  for (int v = 1; v <= vertexCount + 1; v++) start[v] += start[v - 1];
  around.resize(start[vertexCount + 1]);
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (int i = model->triangleCount - 1; i >= 0; i--) {
    const ObjTriangle& t = model->triangles[i];
    for (int k = 0; k < 3; k++)
      if (firstCornerOf(t, k))
        around[fill[t.vertexIndices[k]]++] = i;
  }

  // step 3: per vertex, the average over the first facet's neighbourhood and the leftovers
  std::vector<float> normals(3, 0.0f);
  std::vector<char> averaged;
  for (int v = 1; v <= vertexCount; v++) {
    const int* list = around.data() + start[v];
    int count = start[v + 1] - start[v];
    if (count == 0) {
      std::fprintf(stderr, "glmVertexNormals(): vertex w/o a triangle\n");
      continue;
    }

    // sum := sum of facet normals f with f . F > threshold, F the first facet normal
    const float* first = &model->facetnorms[3 * model->triangles[list[0]].facetIndex];
    float sum[3] = {0, 0, 0};
    averaged.assign(count, 0);
    for (int j = 0; j < count; j++) {
      const float* f = &model->facetnorms[3 * model->triangles[list[j]].facetIndex];
      float d = first[0] * f[0] + first[1] * f[1] + first[2] * f[2];
      if (d > threshold) {
        averaged[j] = 1;
        sum[0] += f[0];
        sum[1] += f[1];
        sum[2] += f[2];
      }
    }

    // average := sum / |sum|, a new normal when anything was summed
    int average = 0;
    for (int j = 0; j < count; j++)
      if (averaged[j]) {
        float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        float n[3] = {sum[0] / length, sum[1] / length, sum[2] / length};
        average = addNormal(normals, n);
        break;
      }

    // the corner at v: the average, or the triangle's own facet normal
    for (int j = 0; j < count; j++) {
      ObjTriangle& t = model->triangles[list[j]];
      int corner = t.vertexIndices[0] == v ? 0 : t.vertexIndices[1] == v ? 1 : 2;
      t.normalIndices[corner] = averaged[j] ? average : addNormal(normals, &model->facetnorms[3 * t.facetIndex]);
    }
  }

  // step 4: the new normals replace the old ones
  model->normals.swap(normals);
  model->normalCount = (int)(model->normals.size() / 3) - 1;
}
