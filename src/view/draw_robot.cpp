#include "view/draw_robot.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include "sim/dcgraph.h"
#include "sim/mesh_body.h"
#include "view/glm_draw.h"
#include "std/check.h"

// The six colours of setColorIndex.
static const float colorTable[6][4] = {{0.2f, 0.2f, 1, 1}, {1, 0.8f, 0, 1}, {1, 0, 0, 1},
                                       {0.7f, 0.7f, 0.7f, 1}, {1, 1, 1, 1}, {0.2f, 1, 0.2f, 1}};

// The one quadric used for spheres and cylinders, made on first use.
static GLUquadric* quadric() {
  static GLUquadric* q = gluNewQuadric();
  return q;
}

// GLUT is used for its bitmap font only; it is initialised once, on first use.
static void initGlutOnce() {
  static bool done = false;
  if (done) return;
  static int argc = 1;
  static char name[] = "QV";
  static char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  done = true;
}

// Directional light 0, lighting, depth test, flat shading, both faces filled.
void setupStandardLight() {
  static const GLfloat lightPosition[4] = {1000, -800, 2000, 0};
  glClearColor(0, 0, 0, 0);
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_FLAT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Material colour number i of the table, i clamped to 0..5.
void setColorIndex(int i) {
  if (i < 0) i = 0;
  if (i > 5) i = 5;
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colorTable[i]);
}

// Material colour (r, g, b, 1).
void setColor(float r, float g, float b) {
  GLfloat c[4] = {r, g, b, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, c);
}

// The floor polygon, its grid and its outline.
void drawFloor(float a, float r, float g, float b) {
  // 1. the 2a x 2a polygon, normal up
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  setColor(r, g, b);
  glBegin(GL_POLYGON);
  glNormal3f(0, 0, 1);
  glVertex3f(-a, -a, 0);
  glVertex3f(a, -a, 0);
  glVertex3f(a, a, 0);
  glVertex3f(-a, a, 0);
  glVertex3f(-a, -a, 0);
  glEnd();
  glPolygonMode(GL_BACK, GL_FILL);

  // 2. grid lines x = +-t and y = +-t for t = 0, 0.1, ... 1.0 (t summed as a float)
  setColor(0.75f, 0.75f, 0.75f);
  glBegin(GL_LINES);
  for (float t = 0; t <= 1.1; t += 0.1f) {
    glVertex3f(t, -1, 0.001f);
    glVertex3f(t, 1, 0.001f);
    glVertex3f(-t, -1, 0.001f);
    glVertex3f(-t, 1, 0.001f);
    glVertex3f(-1, t, 0.001f);
    glVertex3f(1, t, 0.001f);
    glVertex3f(-1, -t, 0.001f);
    glVertex3f(1, -t, 0.001f);
  }
  glEnd();

  // 3. outline of the central 2 x 2 square
  setColor(0.25f, 0.25f, 0.25f);
  glBegin(GL_LINE_STRIP);
  glVertex3f(-1, -1, 0.002f);
  glVertex3f(-1, 1, 0.002f);
  glVertex3f(1, 1, 0.002f);
  glVertex3f(1, -1, 0.002f);
  glVertex3f(-1, -1, 0.002f);
  glEnd();
}

// Six quadrilaterals with outward normals, faces -z, +z, -y, +x, +y, -x.
void drawBox(float x, float y, float z) {
  float a = x / 2, b = y / 2, c = z / 2;
  glBegin(GL_QUADS);
  glNormal3f(0, 0, -1);
  glVertex3f(-a, -b, -c), glVertex3f(-a, b, -c), glVertex3f(a, b, -c), glVertex3f(a, -b, -c);
  glNormal3f(0, 0, 1);
  glVertex3f(-a, -b, c), glVertex3f(a, -b, c), glVertex3f(a, b, c), glVertex3f(-a, b, c);
  glNormal3f(0, -1, 0);
  glVertex3f(-a, -b, -c), glVertex3f(a, -b, -c), glVertex3f(a, -b, c), glVertex3f(-a, -b, c);
  glNormal3f(1, 0, 0);
  glVertex3f(a, -b, -c), glVertex3f(a, b, -c), glVertex3f(a, b, c), glVertex3f(a, -b, c);
  glNormal3f(0, 1, 0);
  glVertex3f(a, b, -c), glVertex3f(-a, b, -c), glVertex3f(-a, b, c), glVertex3f(a, b, c);
  glNormal3f(-1, 0, 0);
  glVertex3f(-a, b, -c), glVertex3f(-a, -b, -c), glVertex3f(-a, -b, c), glVertex3f(-a, b, c);
  glEnd();
}

// A sphere of radius r, 10 slices and 10 stacks.
void drawSphere(float r) { gluSphere(quadric(), r, 10, 10); }

// A cylinder of radius r from z = -l/2 to l/2 (20 slices) and spheres at both ends.
void drawCapsule(float r, float l) {
  glPushMatrix();
  glTranslatef(0, 0, -l / 2);
  gluCylinder(quadric(), r, r, l, 20, 1);
  glPopMatrix();
  glPushMatrix();
  glTranslatef(0, 0, l / 2);
  gluSphere(quadric(), r, 10, 10);
  glPopMatrix();
  glPushMatrix();
  glTranslatef(0, 0, -l / 2);
  gluSphere(quadric(), r, 10, 10);
  glPopMatrix();
}

// A closed cylinder of radius r from z = -l/2 to l/2 (20 slices) with its two end discs.
static void drawCylinder(float r, float l) {
  glPushMatrix();
  glTranslatef(0, 0, -l / 2);
  gluCylinder(quadric(), r, r, l, 20, 1);
  glRotatef(180, 1, 0, 0);
  gluDisk(quadric(), 0, r, 20, 1);
  glPopMatrix();
  glPushMatrix();
  glTranslatef(0, 0, l / 2);
  gluDisk(quadric(), 0, r, 20, 1);
  glPopMatrix();
}

// Draws a mesh body's drawing model with its smoothed normals.
void drawMeshBody(const DCBody& body) {
  QV_CHECK(body.mesh.drawModel, "mesh body `" << body.name << "' has no drawing model");
  glmDraw(body.mesh.drawModel.get(), GLM_SMOOTH);
}

// The visual shapes of a body made of URDF links, each in its frame and colour; the
// body's matrix is loaded.
static void drawLinkShapes(const DCBody& body) {
  for (const DCShape& s : body.visuals) {
    glPushMatrix();
    float m[16];
    frameMatrix(m, s.origin);
    glMultMatrixf(m);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, s.color);
    switch (s.kind) {
      case DCShape::sphere: drawSphere((float)s.size[0]); break;
      case DCShape::cylinder: drawCylinder((float)s.size[0], (float)s.size[1]); break;
      case DCShape::mesh:
        glEnable(GL_NORMALIZE);
        glScaled(s.size[0], s.size[1], s.size[2]);
        glmDraw(s.drawModel.get(), GLM_SMOOTH);
        glDisable(GL_NORMALIZE);
        break;
      default: drawBox((float)s.size[0], (float)s.size[1], (float)s.size[2]); break;
    }
    glPopMatrix();
  }
}

// Bitmap text in 12-point Helvetica from raster position (x, y, z).
void drawText(const char* text, float x, float y, float z) {
  initGlutOnce();
  glRasterPos3f(x, y, z);
  for (const char* c = text; *c; ++c) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, *c);
}

// m := column-major [scale R(rot), pos; 0 0 0 1].
void frameMatrix(float m[16], const geo3d::Frame& f) {
  double r[9];
  f.rot.toMatrix(r);
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) m[4 * col + row] = (float)(f.scale * r[3 * row + col]);
  m[3] = m[7] = m[11] = 0;
  m[12] = (float)f.pos.x;
  m[13] = (float)f.pos.y;
  m[14] = (float)f.pos.z;
  m[15] = 1;
}

// The floor, then every body k = 1, 2, ... in list order under the names (0, k).
void drawRobot(void* context) {
  const DCGraph& graph = *static_cast<const DCGraph*>(context);

  // 1.-3. light, floor, the name 0 that stays for the rest of the drawing
  setupStandardLight();
  setColorIndex(3);
  drawFloor(10, 1, 1, 1);
  glPushName(0);

  // 4. the bodies in their frames
  GLuint k = 1;
  for (const auto* node = graph.first; node; node = node->next, k++) {
    const DCBody& body = node->payload;
    glPushName(k);
    glShadeModel(GL_SMOOTH);
    setColor((float)body.color(0), (float)body.color(1), (float)body.color(2));
    glPushMatrix();
    float m[16];
    frameMatrix(m, body.frame);
    glLoadMatrixf(m);
    const QV::Array<double>& s = body.shapeSize;
    switch (body.shapeKind) {
      case 0: drawBox((float)s(0), (float)s(1), (float)s(2)); break;
      case 1: drawSphere((float)s(3)); break;
      case 2: drawCapsule((float)s(3), (float)s(2)); break;
      case 3: drawMeshBody(body); break;
      case DCBody::linkShapes: drawLinkShapes(body); break;
      default: QV_HALT("can't draw that geom yet");
    }
    glPopMatrix();
    glPopName();
  }
}
