// The robot alone: a robot graph in a physics world of its own, with its joint state.
// The robot's description is read by a function the caller hands in (the project's own
// format or URDF), so that physics knows neither file format.
//
//   arm.build(read);  arm.start();   the robot as described, motors off, at rest
//   arm.step(u, dt);                 torques u for dt seconds; the new state in q, qd
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "array/array.h"
#include "sim/dcgraph.h"
#include "sim/physics_world.h"

class Arm {
 public:
  PhysicsWorld world;              // the robot's world (declared before the graph: it outlives it)
  DCGraph graph;                   // the robot graph, its bodies in world once built
  QV::Array<double> q, qd, u;      // positions, velocities, torques of the next step
  double time = 0;                 // simulated seconds since start
  uint64_t steps = 0;              // steps since start

  // Reads the robot into the graph with read (which clears it first) and builds the world
  // from it: bodies, geometries and joints placed as described.
  void build(const std::function<void(DCGraph&)>& read);

  // Switches the motors off, reads the frames and the joint state from the engine, sets the
  // torques to zero and the clock to 0.
  void start();

  // Number of joint coordinates.
  uint32_t dofCount() const { return q.N(); }

  // Applies the torques (one per joint coordinate) for dt seconds: one world step, the
  // engine's state checked, then the new state.
  void step(const QV::Array<double>& torques, double dt);

  // Places the robot at joint positions q and velocities qd (one per joint coordinate).
  void setState(const QV::Array<double>& q, const QV::Array<double>& qd);

  // The name of every joint coordinate: the URDF joint's name, or "parent-child", with ".0"
  // and ".1" for the two of a universal joint.
  std::vector<std::string> jointNames() const;

  // Rows (lower, upper) of every joint coordinate's stops; (-inf, inf) where it has none.
  void limits(QV::Array<double>& l) const;
};
