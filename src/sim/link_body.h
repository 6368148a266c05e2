// Bodies made of URDF links (shape kind DCBody::linkShapes): their mass properties are
// given (hasInertial), their collision shapes are listed with their frames, and the
// engine body stands at the centre of mass as a mesh body's does.
#pragma once

#include <ode/ode.h>

#include "sim/dcgraph.h"

// Sets the given mass of the body's engine body, moves it to the centre of mass and
// attaches one engine geometry per collision shape (meshes without triangles are skipped).
void buildLinkBody(DCBody& body, dMass& mass, dSpaceID space);
