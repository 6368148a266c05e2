// Drawing the world and the arm: the drawer the driver registers with the view
// (a lit floor and every body of the robot graph in its current pose, size and
// colour) and the few OpenGL helpers it uses. Colours are material colours
// (ambient and diffuse of the front faces), so everything drawn is lit.
#pragma once

#include "geometry/geo3d.h"

struct DCBody;

// Draws the floor and every body of a DCGraph (the context); names body k as (0, k).
void drawRobot(void* graph);

// Directional light 0 from (1000, -800, 2000), lighting, depth test, flat
// shading, both faces filled.
void setupStandardLight();

// Material colour number i of the six-colour table (clamped to 0..5).
void setColorIndex(int i);

// Material colour (r, g, b, 1).
void setColor(float r, float g, float b);

// A 2a x 2a floor of colour (r, g, b) at z = 0 with a grid on its central 2 x 2 square.
void drawFloor(float a, float r, float g, float b);

// An axis-parallel box of full extents x, y, z centred at the origin.
void drawBox(float x, float y, float z);

// A sphere of radius r at the origin.
void drawSphere(float r);

// A capsule of radius r along z: a cylinder from -l/2 to l/2 and two end spheres.
void drawCapsule(float r, float l);

// Bitmap text (12-point Helvetica) starting at raster position (x, y, z).
void drawText(const char* text, float x, float y, float z);

// m := the column-major 4x4 matrix of frame f: scale * R(rot) and the position.
void frameMatrix(float m[16], const geo3d::Frame& f);

// Draws a mesh body (shape kind 3) from the drawing model read with it; the body's
// matrix is loaded.
void drawMeshBody(const DCBody& body);
