// World construction: the engine world with its space, ground plane and contact
// group, and the robot graph turned into engine bodies, geometries and joints.
#include "sim/physics_world.h"

#include <cmath>
#include <string>

#include "sim/engine_bounds.h"
#include "sim/link_body.h"
#include "sim/mesh_body.h"
#include "std/check.h"

static bool engineInitialised = false;

// Initialises the engine library once.
void initPhysicsEngine() {
  if (engineInitialised) return;
  dInitODE2(0);
  engineInitialised = true;
}

// Closes the engine library if it was initialised.
void closePhysicsEngine() {
  if (!engineInitialised) return;
  dCloseODE();
  engineInitialised = false;
}

// An empty world with its ground plane; the engine is initialised first if needed.
PhysicsWorld::PhysicsWorld() : contactBuffer() {
  initPhysicsEngine();
  reset();
}

// Destroys the engine objects.
PhysicsWorld::~PhysicsWorld() { destroy(); }

// Destroys contact group, space and world, in this order.
void PhysicsWorld::destroy() {
  if (contactGroup) dJointGroupDestroy(contactGroup);
  if (space) dSpaceDestroy(space);
  if (world) dWorldDestroy(world);
  contactGroup = nullptr;
  space = nullptr;
  world = nullptr;
  ground = nullptr;
}

// Discards the engine objects and creates world, space, contact group and ground plane.
void PhysicsWorld::reset() {
  destroy();
  world = dWorldCreate();
  space = dSimpleSpaceCreate(nullptr);
  contactGroup = dJointGroupCreate(0);
  dWorldSetGravity(world, 0, 0, -9.81);
  dWorldSetCFM(world, cfm);
  dWorldSetERP(world, erp);
  ground = dCreatePlane(space, 0, 0, 1, 0);
}

// Sets the engine body's position and orientation to the engine frame e.
static void setEnginePose(dBodyID b, const geo3d::Frame& e) {
  dQuaternion q = {e.rot.w, e.rot.x, e.rot.y, e.rot.z};
  dBodySetPosition(b, e.pos.x, e.pos.y, e.pos.z);
  dBodySetQuaternion(b, q);
}

// Sets only the engine body's position and orientation from the body frame f.
static void poseToEngine(const DCBody& body, const geo3d::Frame& f) {
  setEnginePose(body.engineBody, toEngineFrame(body, f));
}

// Sets the engine body's position, orientation and velocities from body.frame (a mesh
// body's engine body stands at its centre of mass: toEngineFrame).
void bodyToEngine(DCBody& body) {
  QV_CHECK(body.frame.rot.isNormalized(), "quaternion is not normalized!");
  geo3d::Frame e = toEngineFrame(body, body.frame);
  setEnginePose(body.engineBody, e);
  dBodySetLinearVel(body.engineBody, e.vel.x, e.vel.y, e.vel.z);
  dBodySetAngularVel(body.engineBody, e.angvel.x, e.angvel.y, e.angvel.z);
}

// Sets each child body frame from its first incoming joint:
// frame := parent frame o parentToJoint o jointMotion o jointToChild.
void placeBodies(DCGraph& graph) {
  for (DCGraph::Node* n = graph.first; n; n = n->next) {
    DCGraph::Edge* e = n->firstIn;
    if (!e) continue;
    const DCJoint& j = e->payload;
    geo3d::Frame f = e->from->payload.frame;
    f.append(j.parentToJoint);
    f.append(j.jointMotion);
    f.append(j.jointToChild);
    n->payload.frame = f;
  }
}

// Shape kind of attribute o truncated toward zero, 2 when absent; values outside int are boxes.
static int shapeKindOf(const DCBody& body) {
  const QV::Array<double>* o = findAttribute(body, "o", 1);
  if (!o) return 2;
  double v = (*o)(0);
  return std::fabs(v) < 1e9 ? (int)v : 0;
}

// The joint's name as the file writes it: parent-child.
static std::string jointName(const DCGraph::Edge* e) {
  return e->from->payload.name + "-" + e->to->payload.name;
}

// Stops with status 2 unless x is a finite number above 0 (or at least 0 when zero is
// allowed) between smallestLength and largestLength, the range the engine can take.
static void checkPositive(const char* record, const std::string& name, const char* what, double x,
                          bool zeroAllowed = false) {
  bool good = std::isfinite(x) && (x > 0 || (zeroAllowed && x == 0));
  if (!good)
    QV_USAGE_HALT(record << " `" << name << "': " << what << " " << x << " must be "
                         << (zeroAllowed ? "zero or positive" : "positive"));
  if (x > largestLength || (x != 0 && x < smallestLength))
    QV_USAGE_HALT(record << " `" << name << "': " << what << " " << x << " must lie between "
                         << smallestLength << " and " << largestLength);
}

// Stops with status 2 on the values that the engine cannot take: a joint from a body to
// itself, frame scales, densities, masses and used shape sizes outside the engine's range,
// placed body frames beyond its bounds (a chain of joints adds up its translations).
static void checkRobot(const DCGraph& graph) {
  // joints: two different bodies, positive scales (they divide in the joint state)
  for (uint32_t i = 0; i < graph.edgeCount; i++) {
    const DCGraph::Edge* e = graph.edges(i);
    std::string name = jointName(e);
    if (e->from == e->to)
      QV_USAGE_HALT("joint `" << name << "' joins body `" << e->from->payload.name << "' to itself");
    checkPositive("joint", name, "parentToJoint scale", e->payload.parentToJoint.scale);
    checkPositive("joint", name, "jointMotion scale", e->payload.jointMotion.scale);
    checkPositive("joint", name, "jointToChild scale", e->payload.jointToChild.scale);
  }

  // bodies: positive scale, density and the sizes their shape uses
  for (const DCGraph::Node* n = graph.first; n; n = n->next) {
    const DCBody& b = n->payload;
    checkPositive("body", b.name, "frame scale", b.frame.scale);
    checkRobotFrame(b.frame, "body", b.name, "placed frame");
    int kind = shapeKindOf(b);
    const QV::Array<double>* m = findAttribute(b, "m", 1);
    bool massFromDensity =
        kind != 3 || !(findAttribute(b, "I", 9) && findAttribute(b, "w", 1) && findAttribute(b, "X", 3));
    if (m && massFromDensity) checkPositive("body", b.name, "density m", (*m)(0));
    if (!massFromDensity) {
      checkPositive("body", b.name, "mass w", (*findAttribute(b, "w", 1))(0));
      const QV::Array<double>& X = *findAttribute(b, "X", 3);
      geo3d::Frame center;
      center.pos.set(X(0), X(1), X(2));
      checkRobotFrame(center, "body", b.name, "centre of mass X");
    }
    const QV::Array<double>* s = findAttribute(b, "s", 4);
    if (!s || kind == 3) continue;
    const QV::Array<double>& size = *s;
    if (kind == 1) {
      checkPositive("body", b.name, "sphere radius s[3]", size(3));
    } else if (kind == 2) {
      checkPositive("body", b.name, "capsule radius s[3]", size(3));
      checkPositive("body", b.name, "capsule length s[2]", size(2), true);
    } else {
      checkPositive("body", b.name, "box size s[0]", size(0));
      checkPositive("body", b.name, "box size s[1]", size(1));
      checkPositive("body", b.name, "box size s[2]", size(2));
    }
  }
}

// Welds a fixed body to the world at its placed frame.
static void weldIfFixed(DCBody& body, PhysicsWorld& pw) {
  if (!body.isFixed) return;
  dJointID weld = dJointCreateFixed(pw.world, nullptr);
  dJointAttach(weld, body.engineBody, nullptr);
  dJointSetFixed(weld);
}

// Creates the engine body of one graph body with its mass, geometry and optional weld.
static void buildBody(DCBody& body, PhysicsWorld& pw, dMass& mass) {
  // engine body at the placed frame, the graph body as its user data
  body.engineBody = dBodyCreate(pw.world);
  dBodySetData(body.engineBody, &body);
  bodyToEngine(body);

  // a body of URDF links brings its mass properties and shapes
  if (body.hasInertial) {
    body.shapeKind = DCBody::linkShapes;
    buildLinkBody(body, mass, pw.space);
    weldIfFixed(body, pw);
    return;
  }

  // attributes: density, shape sizes, colour, shape kind, weld flag
  const QV::Array<double>* m = findAttribute(body, "m", 1);
  QV_CHECK(m, "need mass information - no default");
  double density = (*m)(0);
  const QV::Array<double>* s = findAttribute(body, "s", 4);
  QV_CHECK(s, "need shape information - no default");
  body.shapeSize = *s;
  const QV::Array<double>* c = findAttribute(body, "c", 3);
  if (c) {
    body.color = *c;
  } else {
    body.color.resize(3);
    body.color(0) = 0.9;
    body.color(1) = 0.7;
    body.color(2) = 0.1;
  }
  body.shapeKind = shapeKindOf(body);
  body.isFixed = findAttribute(body, "fix", 0) != nullptr;

  // mass and geometry, sizes scaled by k = frame.scale
  double k = body.frame.scale;
  const QV::Array<double>& size = body.shapeSize;
  dGeomID geom = nullptr;
  switch (body.shapeKind) {
    case 1:
      dMassSetSphere(&mass, density, k * size(3));
      geom = dCreateSphere(pw.space, k * size(3));
      break;
    case 2:
      dMassSetCapsule(&mass, density, 3, k * size(3), k * size(2));
      geom = dCreateCapsule(pw.space, k * size(3), k * size(2));
      break;
    case 3:
      buildMeshBody(body, mass, pw.space, density);
      break;
    default:
      dMassSetBox(&mass, density, k * size(0), k * size(1), k * size(2));
      geom = dCreateBox(pw.space, k * size(0), k * size(1), k * size(2));
      break;
  }
  if (geom) {
    dBodySetMass(body.engineBody, &mass);
    dGeomSetBody(geom, body.engineBody);
  }

  weldIfFixed(body, pw);
}

// The stops and the Coulomb friction of a URDF joint. The engine measures a hinge's
// angle and a slider's position as parent against child, the opposite sign of q, so
// the range [lo, hi] of q becomes the engine's [-hi, -lo]. Friction is the joint's
// own motor held at rate 0 with at most the friction torque (force), which the engine
// solves with the step: it holds the joint still against smaller torques.
static void setStopsAndFriction(dJointID j, const DCJoint& joint, void (*setParam)(dJointID, int, dReal)) {
  if (joint.hi > joint.lo) {
    setParam(j, dParamLoStop, -joint.hi);
    setParam(j, dParamHiStop, -joint.lo);
  }
  if (joint.friction > 0) {
    setParam(j, dParamVel, 0);
    setParam(j, dParamFMax, joint.friction);
  }
}

// Creates the engine joint (and angular motor) of one graph joint. Anchor and axes are
// set while the child stands in the zero configuration (jointMotion = identity):
//   J := P.frame o parentToJoint,  child := J o jointToChild,
// anchor = J.pos, axis 1 = R(J) x, axis 2 = R(J) y; then the child returns to its frame.
static void buildJoint(DCGraph::Edge* e, PhysicsWorld& pw) {
  DCJoint& joint = e->payload;
  DCBody& parent = e->from->payload;
  DCBody& child = e->to->payload;
  dBodyID p = parent.engineBody, c = child.engineBody;

  // joint frame in world coordinates and the child's zero configuration
  geo3d::Frame jointFrame = parent.frame;
  jointFrame.append(joint.parentToJoint);
  geo3d::Frame zeroChild = jointFrame;
  zeroChild.append(joint.jointToChild);
  geo3d::Vector anchor = jointFrame.pos;
  geo3d::Vector xAxis = jointFrame.rot.apply(geo3d::Vector(1, 0, 0));
  geo3d::Vector yAxis = jointFrame.rot.apply(geo3d::Vector(0, 1, 0));

  // the engine joint by type, set up while the child stands in its zero configuration (a
  // fixed joint keeps the child where it is: it welds the present relative pose)
  dJointID j = nullptr;
  if (joint.jointType != DCJoint::fixed) poseToEngine(child, zeroChild);
  switch (joint.jointType) {
    case DCJoint::universal:
      j = dJointCreateUniversal(pw.world, nullptr);
      dJointAttach(j, p, c);
      dJointSetUniversalAnchor(j, anchor.x, anchor.y, anchor.z);
      dJointSetUniversalAxis1(j, xAxis.x, xAxis.y, xAxis.z);
      dJointSetUniversalAxis2(j, yAxis.x, yAxis.y, yAxis.z);
      break;
    case DCJoint::fixed:
      j = dJointCreateFixed(pw.world, nullptr);
      dJointAttach(j, p, c);
      dJointSetFixed(j);
      joint.isWeld = true;
      break;
    case DCJoint::slider:
      j = dJointCreateSlider(pw.world, nullptr);
      dJointAttach(j, p, c);
      dJointSetSliderAxis(j, xAxis.x, xAxis.y, xAxis.z);
      setStopsAndFriction(j, joint, dJointSetSliderParam);
      break;
    default:
      j = dJointCreateHinge(pw.world, nullptr);
      if (joint.hi != joint.lo) {
        dJointSetHingeParam(j, dParamLoStop, joint.lo);
        dJointSetHingeParam(j, dParamHiStop, joint.hi);
      }
      dJointAttach(j, p, c);
      dJointSetHingeAnchor(j, anchor.x, anchor.y, anchor.z);
      dJointSetHingeAxis(j, xAxis.x, xAxis.y, xAxis.z);
      if (!joint.name.empty()) setStopsAndFriction(j, joint, dJointSetHingeParam);
      break;
  }
  if (joint.jointType != DCJoint::fixed) bodyToEngine(child);
  joint.engineJoint = j;

  // angular motor about the joint axis, with a feedback record
  if (joint.isWeld || !joint.hasMotor) return;
  dJointID a = dJointCreateAMotor(pw.world, nullptr);
  dJointSetAMotorNumAxes(a, 1);
  dJointAttach(a, p, c);
  joint.engineMotor = a;
  geo3d::Vector motorAxis =
      geo3d::product(parent.frame.rot, joint.parentToJoint.rot).apply(geo3d::Vector(1, 0, 0));
  dJointSetAMotorAxis(a, 0, 1, motorAxis.x, motorAxis.y, motorAxis.z);
  pw.motorFeedback.emplace_back();
  dJointSetFeedback(a, &pw.motorFeedback.back());
}

// Builds the world of graph: reset, placement, checks, bodies, then joints.
void buildWorld(DCGraph& graph, PhysicsWorld& physicsWorld) {
  // a fresh world with the bodies placed along the joint chains
  physicsWorld.reset();
  placeBodies(graph);
  checkRobot(graph);

  // bodies in list order, one mass record for all
  dMass mass;
  dMassSetZero(&mass);
  for (DCGraph::Node* n = graph.first; n; n = n->next) buildBody(n->payload, physicsWorld, mass);

  // joints: for every body in list order its incoming joints in creation order
  for (DCGraph::Node* n = graph.first; n; n = n->next)
    for (DCGraph::Edge* e = n->firstIn; e; e = e->nextIn) buildJoint(e, physicsWorld);
}
