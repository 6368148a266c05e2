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
#include <string>

#include "array/array.h"
#include "geo3d/geo3d.h"
#include "geo3d/trimesh.h"
#include "graph/graph.h"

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

// A rigid body of the robot.
struct DCBody {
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
