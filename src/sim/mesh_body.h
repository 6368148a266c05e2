// Mesh bodies: bodies shaped by the closed triangle mesh of an OBJ file. The mesh
// gives the engine's collision geometry, a drawing model of the same file, and,
// unless the description gives them (attributes I, w, X), the mass properties.
//
// The engine wants a body's centre of mass at its origin. A mesh whose centre of mass
// c (mesh.centerOfMass, mesh coordinates) lies elsewhere keeps its place: the engine
// body stands at the centre of mass, the body frame translated by c, and the
// collision geometry is offset by -c, so that the shape stays where the file puts it
// relative to the body frame. Whatever moves a body between its frame and the engine
// goes through toEngineFrame and fromEngineFrame (c is zero for every other body).
#pragma once

#include <ode/ode.h>

#include "array/array.h"
#include "geometry/geo3d.h"
#include "geometry/trimesh.h"
#include "sim/dcgraph.h"

// Volume, mass, centre of mass and inertia tensor about it of a solid of uniform density.
struct MassProperties {
  double volume = 0;
  double mass = 0;
  geo3d::Vector center;
  double inertia[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

// Mass properties of the closed mesh given by vertices (x, y, z per vertex) and triangles
// (three 0-based vertex indices each, counter-clockwise seen from outside), by Mirtich's
// volume integrals. A mesh whose faces all run the other way gives the same result.
void meshMassProperties(const QV::Array<double>& vertices, const QV::Array<int>& indices, double density,
                        MassProperties& props);

// Prints volume, mass, centre of mass and inertia tensor in the run's formats.
void printMassProperties(const MassProperties& props);

// Reads the drawing model of the mesh from path once (wound so that its normals point
// outward, whatever the file's winding), then computes its facet normals and its smoothed
// normals (crease angle 90 degrees).
void attachDrawModel(geo3d::TriMesh& mesh, const char* path);

// Builds the mass and the engine triangle mesh of a body of shape kind 3 whose engine
// body exists; density is its attribute m.
void buildMeshBody(DCBody& body, dMass& mass, dSpaceID space, double density);

// The engine body's frame for the body frame f: f translated by the centre of mass.
geo3d::Frame toEngineFrame(const DCBody& body, const geo3d::Frame& f);

// The body frame for the engine body's frame e: e translated back by the centre of mass.
geo3d::Frame fromEngineFrame(const DCBody& body, const geo3d::Frame& e);
