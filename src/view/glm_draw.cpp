// Drawing a model with OpenGL: one triangle batch per group.

#include <GL/gl.h>

#include "view/glm_draw.h"

// Entry index (three floats) of list, or null when list has no such entry.
static const float* entry(const std::vector<float>& list, int index) {
  return index > 0 && 3 * (size_t)index + 2 < list.size() ? &list[3 * (size_t)index] : nullptr;
}

// Draws every triangle, group by group: per corner its normal (smooth mode), then its position.
void glmDraw(ObjModel* model, unsigned mode) {
  for (ObjGroup* g = model->groups; g; g = g->next) {
    glBegin(GL_TRIANGLES);
    for (int i : g->triangleIndices) {
      const ObjTriangle& t = model->triangles[i];
      for (int k = 0; k < 3; k++) {
        const float* n = entry(model->normals, t.normalIndices[k]);
        if ((mode & GLM_SMOOTH) && n) glNormal3fv(n);
        glVertex3fv(&model->vertices[3 * (size_t)t.vertexIndices[k]]);
      }
    }
    glEnd();
  }
}
