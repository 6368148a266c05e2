// The simulated world: the engine world with gravity, a simple collision space
// with the ground plane z = 0, and the group of the contact joints of one step.
// buildWorld turns a robot graph into engine bodies, geometries and joints; the
// joint state functions hand torques to the joints and read the joint
// positions and velocities back from the body frames.
//
// Joint state layout (joints in id order): a hinge (and every unknown type)
// has one entry, a universal joint two, a fixed joint none, a slider one.
//
// Per step:  applyJointTorques(graph, u); world.step(dt);
//            updateFromEngine(graph); readJointState(graph, q, qd);
#pragma once

#include <ode/ode.h>

#include <deque>

#include "array/array.h"
#include "sim/dcgraph.h"

// Initialises the engine library once; later calls do nothing.
void initPhysicsEngine();

// Closes the engine library; call it after the last PhysicsWorld is destroyed.
void closePhysicsEngine();

// Owner of the engine world, the collision space, the ground plane and the contact group.
class PhysicsWorld {
 public:
  // contact points asked of the engine per pair of geometries
  static constexpr int contactBufferSize = 100;

  dWorldID world = nullptr;
  dSpaceID space = nullptr;
  dGeomID ground = nullptr;
  dJointGroupID contactGroup = nullptr;
  double erp = 0.2;           // error reduction of the world
  double cfm = 1e-10;         // constraint force mixing of the world
  double contactMu = 0;       // friction coefficient of contacts
  double contactSoftCfm = 0;  // soft constraint force mixing of contacts
  bool linkSelfCollision = false;  // URDF link bodies collide with each other (not parent-child)

  dContact contactBuffer[contactBufferSize];  // reused by every collision call
  std::deque<dJointFeedback> motorFeedback;   // one record per angular motor, never moved

  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Discards the engine objects and creates an empty world with its ground plane.
  void reset();

  // Advances the world by dt: collisions, contacts, exact step, contacts removed.
  void step(double dt);

 private:
  // Destroys contact group, space and world, in this order.
  void destroy();
};

// Collision callback of the space: contact joints between the two geometries.
void contactCallback(void* physicsWorld, dGeomID o1, dGeomID o2);

// Builds the engine bodies, geometries and joints of graph in physicsWorld (reset first).
void buildWorld(DCGraph& graph, PhysicsWorld& physicsWorld);

// Sets each child body frame to parent frame o parentToJoint o jointMotion o jointToChild.
void placeBodies(DCGraph& graph);

// Sets the engine body's position, orientation and velocities from body.frame.
void bodyToEngine(DCBody& body);

// Number of joint state entries: 2 per universal, 0 per fixed, 1 per other joint.
unsigned jointDofCount(const DCGraph& graph);

// Adds the joint torques (forces for sliders) u to the engine joints for the next step.
void applyJointTorques(DCGraph& graph, const QV::Array<double>& u);

// Sets the joint motions from the joint positions q and velocities qd and places the bodies
// there, in the graph and in the engine.
void setJointState(DCGraph& graph, const QV::Array<double>& q, const QV::Array<double>& qd);

// Copies the engine body states into the body frames and recomputes every jointMotion.
void updateFromEngine(DCGraph& graph);

// Joint positions q and velocities qd from the jointMotion frames (both resized to n).
void readJointState(DCGraph& graph, QV::Array<double>& q, QV::Array<double>& qd);

// Sets the force limit of the joints' angular motors to 0.
void disableMotors(DCGraph& graph);

// Counts, per joint, the steps whose torque u exceeds the effort limit and whose last
// velocity exceeds the velocity limit; with clamp, u is limited to the effort limit.
void checkJointLimits(DCGraph& graph, QV::Array<double>& u, bool clamp);

// The joint-space inertia matrix M (n x n, joint state order) of the built robot in its
// present pose, from the engine bodies' mass properties and the engine joints' axes.
void jointSpaceInertia(const DCGraph& graph, QV::Array<double>& M);

// True when some joint has an effort or a velocity limit.
bool hasJointLimits(const DCGraph& graph);
