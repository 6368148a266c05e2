// The robot description: bodies (nodes) joined by joints (edges from the parent
// body to the child body), read from the "<DCGraph>" text.
//
//   <DCGraph>
//   B base <t(0 0 0.5)> m(1) s(0.2 0.2 0.2 0.1) o(0) fix ;
//   B upper <> m(1) s(0 0 0.4 0.05) ;
//   J base-upper <t(0 0 0.1) d(90 0 1 0)|d(30 1 0 0)|t(0 0 0.2)> p(-1.5 1.5) ;
//   % a comment line
//   </DCGraph>
//
// The frames of a joint chain as
//   child frame = parent frame o parentToJoint o jointMotion o jointToChild.
#pragma once

#include <ode/ode.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "array/array.h"
#include "geometry/geo3d.h"
#include "geometry/trimesh.h"
#include "sim/graph.h"

namespace QV {

// A named attribute of a body: its type (registry index), its values and its text.
struct Item {
  uint32_t typeIndex = 0;
  Array<double> values;
  std::string text;
};

// An attribute type: every attribute of this name has count values.
struct ItemType {
  std::string name;
  uint32_t count = 0;
};

// The attribute type registry, shared by all bodies of all graphs for the whole run;
// filled only through registerAttribute.
extern Array<ItemType> itemTypes;

}  // namespace QV

// One shape of a body built from a URDF link: a collision geometry or a drawn visual.
struct DCShape {
  enum : int { box = 0, sphere = 1, cylinder = 2, mesh = 3 };
  int kind = box;
  geo3d::Frame origin;              // shape frame relative to the body frame
  double size[3] = {0, 0, 0};       // box: extents; sphere: radius; cylinder: radius, length along z
  float color[4] = {0.7f, 0.7f, 0.7f, 1};
  QV::Array<double> vertices;       // mesh: x, y, z per vertex in shape coordinates (scale applied)
  QV::Array<int> indices;           // mesh: three 0-based vertex indices per triangle
  std::shared_ptr<ObjModel> drawModel;  // mesh visual: its drawing model
};

// A rigid body of the robot.
struct DCBody {
  // shape kind of a body made of URDF shapes (collision and visual lists)
  enum : int { linkShapes = 4 };

  std::string name;
  geo3d::Frame frame;                // pose, velocity and scale in world coordinates
  QV::Array<QV::Item> attributes;    // newest first
  geo3d::TriMesh mesh;               // triangle mesh of a mesh body
  QV::Array<double> meshVertices;    // vertex data prepared for the engine's trimesh
  QV::Array<int> meshIndices;        // index data prepared for the engine's trimesh
  QV::Array<double> shapeSize;       // 4 shape sizes (attribute s)
  QV::Array<double> color;           // red, green, blue (attribute c)
  int shapeKind = 2;                 // attribute o: 1 sphere, 2 capsule, 3 mesh, else box
  bool isFixed = false;              // welded to the world (attribute fix)
  dBodyID engineBody = nullptr;

  // Mass properties given directly (a body made of URDF links): mass, centre of mass and
  // inertia tensor about it, both in body coordinates; the engine body stands at the centre.
  bool hasInertial = false;
  double mass = 0;
  geo3d::Vector centerOfMass;
  double inertia[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  std::vector<DCShape> collisions;   // engine geometries of a linkShapes body
  std::vector<DCShape> visuals;      // drawn shapes of a linkShapes body

  // empty name, identity frame, no attributes, shapeSize and color sized 4 and 3
  DCBody();
};

// A joint from a parent body to a child body; its x axis is the joint axis.
struct DCJoint {
  // joint types (jointType); any other value behaves as a hinge
  enum : unsigned { hinge = 0, universal = 1, fixed = 2, slider = 3 };

  geo3d::Frame parentToJoint;   // joint frame relative to the parent body frame
  geo3d::Frame jointMotion;     // joint frame on the parent side -> on the child side
  geo3d::Frame jointToChild;    // child body frame relative to the child-side joint frame
  double lo = 0, hi = 0;        // stops in radians; equal values mean none
  unsigned jointType = hinge;
  bool hasMotor = false;
  bool isWeld = false;          // set by the world for fixed joints
  double extraA = 0, extraB = 0;
  std::string name;             // the URDF joint's name ("" in the project's own format)
  double effortLimit = 0;       // |u| above it is counted (and clamped on request); 0: none
  double velocityLimit = 0;     // |qd| above it is counted; 0: none
  double damping = 0;           // viscous joint torque -damping * qd
  double friction = 0;          // Coulomb joint torque of at most friction against the motion
  double rate = 0;              // joint velocity of the last readJointState (1-entry joints)
  uint64_t effortExceeded = 0;  // steps whose torque exceeded the effort limit
  uint64_t velocityExceeded = 0;  // steps whose velocity exceeded the velocity limit
  dJointID engineJoint = nullptr;
  dJointID engineMotor = nullptr;

  // back to the initial values
  void reset() { *this = DCJoint(); }
};

// The robot graph with the cached number of joint state entries (-1: not yet counted).
struct DCGraph : QV::Graph<DCBody, DCJoint, QV::GraphStdOptionals> {
  int dofCount = -1;
};

// Index of the registry entry (name, count), appended when new; stops when name has another count.
uint32_t registerAttribute(const std::string& name, uint32_t count);

// The values of the newest attribute name (with count values) of body, or null.
const QV::Array<double>* findAttribute(const DCBody& body, const std::string& name, uint32_t count);

// The text of the newest text attribute name of body, or "" when there is none.
std::string findAttributeText(const DCBody& body, const std::string& name);

// Reads the body record after its name: "<frame>" then attributes up to ";".
void readBody(std::istream& is, DCBody& body);

// Reads the joint record after its body names: "<frame|frame|frame>" then letters up to ";".
void readJoint(std::istream& is, DCJoint& joint);

// Reads one "<DCGraph> ... </DCGraph>" text into graph, clearing it first.
void readDCGraph(std::istream& is, DCGraph& graph);
