// Drawing an OBJ model with OpenGL (reading the model needs only qv_glm_read).
#pragma once

#include "src/glm/glm.h"

// Drawing modes of glmDraw (bits): positions only, or with the smoothed corner normals.
enum { GLM_NONE = 0, GLM_SMOOTH = 2 };

// Draws every triangle, group by group: per corner its normal (smooth mode), then its position.
void glmDraw(ObjModel* model, unsigned mode);
