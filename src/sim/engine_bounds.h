// The values the physics engine can take: every number handed to it (the robot's
// frames, sizes and masses, the joint torques) and every number it hands back (the
// body states after a step) is finite and inside these bounds, or the program stops
// with a message naming the value and where it came from.
//
// Why these bounds. The engine squares and multiplies its inputs without guards:
// a torque of 1e150 N·m on the default arm (or a translation of 1e155 m, a velocity
// of 1e308 m/s) overflows inside its step and ends in its own assertion, which aborts
// the process without a flush. Measured on the default arm (one step of 0.01 s from
// rest, 200 steps of a held torque on the base turn or the shoulder):
//   torque 1e3 N·m:   the joint stops hold;
//   torque 1e6 N·m:   5e3 rad/s after one step, the stops give way by 5e-6 rad;
//   torque 1e9 N·m:   5e6 rad/s, the stops give way, the other joints are thrown about;
//   torque 1e12 N·m:  5e9 rad/s, the joints turn through their stops: no longer a simulation;
//   torque 1e150 N·m: the engine aborts within 200 steps.
// So a torque is refused beyond 1e12 (far above any motor, far below the engine's
// overflow), and a body state is refused beyond 1e6 m from the origin or 1e6 m/s and
// rad/s: an arm that gets there has blown up, and its next step would feed the engine
// numbers that grow without bound.
#pragma once

#include <cstdint>
#include <string>

#include "geometry/geo3d.h"
#include "sim/dcgraph.h"

// The largest joint torque (N·m; N for a slider) handed to the engine.
constexpr double largestJointTorque = 1e12;

// The largest distance from the origin (m) of a body, a joint frame's translation,
// a shape size; also the largest density (kg/m^3), mass (kg) and frame scale.
constexpr double largestLength = 1e6;

// The smallest size, density, mass and frame scale above zero.
constexpr double smallestLength = 1e-6;

// The largest linear (m/s) and angular (rad/s) speed of a body or a joint frame.
constexpr double largestSpeed = 1e6;

// true when x is finite and |x| <= bound
inline bool withinBound(double x, double bound) { return x >= -bound && x <= bound; }

// Stops with status 2 unless the frame read for record (`body' or `joint') name as its
// part (`frame', `parentToJoint', ...) has a finite rotation, a translation within
// largestLength and velocities within largestSpeed.
void checkRobotFrame(const geo3d::Frame& f, const char* record, const std::string& name,
                     const char* part);

// Stops unless every body's position, orientation and velocities in the engine after
// the given step are finite and within the bounds above, naming the body and the step.
void checkEngineState(const DCGraph& graph, uint64_t step);
