// Robots described in URDF, the second way in beside the project's own format: a file
// whose name ends in ".urdf" is parsed by urdfdom and turned into the same robot graph.
//
//   link     -> body: its <inertial> mass, centre of mass and full inertia tensor (its
//               origin's rotation applied) set directly; links joined by fixed joints
//               are merged into one body; the root link is welded to the world.
//   joint    -> edge in tree order (depth first, children in file order): revolute and
//               continuous as hinges, prismatic as sliders, about the URDF axis; limits,
//               effort, velocity, damping and friction kept on the joint.
//   shapes   -> collision shapes become engine geometries, visuals are drawn.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "sim/dcgraph.h"

// True when the robot file name ends in ".urdf" (any case).
bool isUrdfName(const std::string& name);

// Reads the URDF file path into graph (cleared first); packagePath is the colon-separated
// list of folders where `package://NAME/...' meshes are also looked for. Stops with
// status 2 and a message naming the file, the element and the reason on a robot that
// cannot be simulated.
void readUrdfRobot(const std::string& path, const std::string& packagePath, DCGraph& graph);

// Reads the robot file name of either format into graph: URDF for names ending in ".urdf"
// (its package:// meshes looked for in the folders of packagePath), else the project's own
// format.
void readRobotFile(const std::string& name, const std::string& packagePath, DCGraph& graph);

// Writes one line per joint of a URDF robot in state order: name, kind, bodies, limits.
void describeUrdfJoints(const DCGraph& graph, std::ostream& os);

// Writes, per joint, the steps (of steps) beyond its effort and its velocity limit.
void reportJointLimits(const DCGraph& graph, uint64_t steps, bool clamped, std::ostream& os);
