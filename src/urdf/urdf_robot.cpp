// URDF robots: the file parsed by urdfdom, its link tree turned into the robot graph.
//
// Bodies: a link joined to its parent by a fixed joint belongs to its parent's body.
// With T_l the frame of link l in its body's frame, each link l of a body adds
//   mass m_l, centre c_l = T_l (origin of <inertial>), inertia I_l = R_l I R_l^T,
// where R_l is the rotation of T_l o (the inertial origin), and the body gets
//   m = sum m_l,  c = sum m_l c_l / m,  I = sum (I_l + m_l (|d_l|^2 E - d_l d_l^T)), d_l = c_l - c.
// Joints: a moving joint from link P to link C with origin O and unit axis a gives
//   parentToJoint = T_P o O o A,  jointMotion = identity,  jointToChild = A^-1,
// with A the rotation turning x into a (the graph's joints turn and slide along x).
#include "urdf/urdf_robot.h"

#include "sim/engine_bounds.h"

#include <console_bridge/console.h>
#include <tinyxml2.h>
#include <urdf_parser/urdf_parser.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "src/urdf/urdf_mesh.h"
#include "std/check.h"
#include "std/log.h"

namespace {

// The first error message of the URDF parser, kept instead of printed.
struct ParserMessages : console_bridge::OutputHandler {
  std::string firstError;
  // keeps the first message of error level or above
  void log(const std::string& text, console_bridge::LogLevel level, const char*, int) override {
    if (level >= console_bridge::CONSOLE_BRIDGE_LOG_ERROR && firstError.empty()) firstError = text;
  }
};

// One link's share of a body's mass properties, in body coordinates.
struct MassShare {
  double m = 0;
  geo3d::Vector c;
  double I[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

// The state of one conversion: the file, its meshes read so far, the shares of each body.
struct Conversion {
  std::string path, packagePath;
  urdf::ModelInterfaceSharedPtr model;
  DCGraph* graph = nullptr;
  std::map<std::string, LoadedMesh> meshes;      // by resolved file
  std::set<std::string> missingMeshes;           // names warned about
  std::map<const DCBody*, std::vector<MassShare>> shares;
  std::map<const DCBody*, std::string> firstLink;  // the link that made each body
  std::unordered_map<std::string, int> jointOrder; // joint name -> position in the file
  std::map<std::string, int> ignored;            // ignored element kind -> count
};

}  // namespace

// True when name ends in ".urdf", any case.
bool isUrdfName(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  for (char& c : tail) c = (char)std::tolower((unsigned char)c);
  return tail == ".urdf";
}

// The frame of a URDF pose.
static geo3d::Frame frameOf(const urdf::Pose& p) {
  geo3d::Frame f;
  f.pos.set(p.position.x, p.position.y, p.position.z);
  f.rot = geo3d::Quaternion(p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z);
  f.rot.normalize();
  return f;
}

// The rotation turning the x axis into the unit vector a (a half turn about z for -x).
static geo3d::Quaternion alongX(const geo3d::Vector& a) {
  geo3d::Quaternion q;
  if (a.x < -1 + 1e-12) {
    q.setAngleAxis(M_PI, 0, 0, 1);
    return q;
  }
  q.setFromTo(geo3d::Vector(1, 0, 0), a);
  q.normalize();
  return q;
}

// R m R^T for the rotation matrix r (row-major).
static void rotateTensor(const double r[9], const double m[3][3], double out[3][3]) {
  double t[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      t[i][j] = 0;
      for (int k = 0; k < 3; k++) t[i][j] += r[3 * i + k] * m[k][j];
    }
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      out[i][j] = 0;
      for (int k = 0; k < 3; k++) out[i][j] += t[i][k] * r[3 * j + k];
    }
}

// True when the symmetric tensor is positive definite (its leading minors are positive).
static bool positiveDefinite(const double I[3][3]) {
  double m1 = I[0][0], m2 = I[0][0] * I[1][1] - I[0][1] * I[1][0];
  double m3 = I[0][0] * (I[1][1] * I[2][2] - I[1][2] * I[2][1]) -
              I[0][1] * (I[1][0] * I[2][2] - I[1][2] * I[2][0]) +
              I[0][2] * (I[1][0] * I[2][1] - I[1][1] * I[2][0]);
  return m1 > 0 && m2 > 0 && m3 > 0;
}

// Stops with status 2 unless the frame f that the element of record name places in its
// body's frame is finite and within the lengths the physics engine can take.
static void checkPlacement(const Conversion& cv, const geo3d::Frame& f, const char* record,
                           const std::string& name, const char* element) {
  bool finite = std::isfinite(f.rot.w) && std::isfinite(f.rot.x) && std::isfinite(f.rot.y) && std::isfinite(f.rot.z);
  bool within = withinBound(f.pos.x, largestLength) && withinBound(f.pos.y, largestLength) &&
                withinBound(f.pos.z, largestLength);
  if (finite && within) return;
  QV_USAGE_HALT("robot file `" << cv.path << "': " << record << " `" << name << "': " << element
                               << " places it at (" << f.pos.x << " " << f.pos.y << " " << f.pos.z
                               << ") in its body's frame, beyond " << largestLength
                               << " m or not finite, more than the physics engine can take");
}

// Adds a link's inertial, taken to body coordinates by T, to the shares of body.
static void addInertial(Conversion& cv, const urdf::Link& link, const geo3d::Frame& T, DCBody& body) {
  const urdf::Inertial& in = *link.inertial;
  const std::string& file = cv.path;
  double values[7] = {in.mass, in.ixx, in.iyy, in.izz, in.ixy, in.ixz, in.iyz};
  for (double v : values)
    if (!std::isfinite(v))
      QV_USAGE_HALT("robot file `" << file << "': link `" << link.name << "': <inertial> holds a value that is not a finite number");
  if (in.mass < 0)
    QV_USAGE_HALT("robot file `" << file << "': link `" << link.name << "': <inertial><mass value=" << in.mass
                                 << "> is negative");
  if (in.mass == 0) return;
  if (in.mass > largestLength)
    QV_USAGE_HALT("robot file `" << file << "': link `" << link.name << "': <inertial><mass value=" << in.mass
                                 << "> is beyond " << largestLength << " kg, more than the physics engine can take");
  double I[3][3] = {{in.ixx, in.ixy, in.ixz}, {in.ixy, in.iyy, in.iyz}, {in.ixz, in.iyz, in.izz}};
  if (!positiveDefinite(I))
    QV_USAGE_HALT("robot file `" << file << "': link `" << link.name << "': <inertial><inertia ixx=" << in.ixx
                                 << " iyy=" << in.iyy << " izz=" << in.izz << " ixy=" << in.ixy << " ixz=" << in.ixz
                                 << " iyz=" << in.iyz << "> is not positive definite");

  // the inertial frame in body coordinates: centre and rotated tensor
  geo3d::Frame f = T;
  f.append(frameOf(in.origin));
  checkPlacement(cv, f, "link", link.name, "<inertial><origin>");
  MassShare s;
  s.m = in.mass;
  s.c = f.pos;
  double r[9];
  f.rot.toMatrix(r);
  rotateTensor(r, I, s.I);
  cv.shares[&body].push_back(s);
}

// Combines the shares of a body into its mass, centre of mass and inertia about it.
static void combineShares(const std::vector<MassShare>& shares, DCBody& body) {
  double m = 0;
  geo3d::Vector c;
  for (const MassShare& s : shares) {
    m += s.m;
    c += s.m * s.c;
  }
  c = (1 / m) * c;
  double I[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (const MassShare& s : shares) {
    geo3d::Vector d = s.c - c;
    double dd = geo3d::dot(d, d);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        I[i][j] += s.I[i][j] + s.m * ((i == j ? dd : 0) - d.component(i) * d.component(j));
  }
  body.hasInertial = true;
  body.mass = m;
  body.centerOfMass = c;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) body.inertia[i][j] = 0.5 * (I[i][j] + I[j][i]);
}

// The mesh a shape names, read once; null (after one warning per name) when no file exists.
static const LoadedMesh* meshOf(Conversion& cv, const urdf::Link& link, const urdf::Mesh& m) {
  std::string file = resolveMeshName(m.filename, cv.path, cv.packagePath);
  if (file.empty()) {
    if (cv.missingMeshes.insert(m.filename).second)
      QV_WARNING("robot file `" << cv.path << "': link `" << link.name << "': mesh `" << m.filename
                                << "' not found (looked beside the file, in its parent folders and in "
                                   "urdf_package_path); the link keeps its inertial properties without this shape");
    return nullptr;
  }
  auto found = cv.meshes.find(file);
  if (found != cv.meshes.end()) return &found->second;
  LoadedMesh& mesh = cv.meshes[file];
  std::string reason;
  if (!readMeshFile(file, mesh, reason))
    QV_USAGE_HALT("robot file `" << cv.path << "': link `" << link.name << "': <mesh filename=\"" << m.filename
                                 << "\"> (" << file << ") cannot be read: " << reason);
  return &mesh;
}

// The shape of a URDF geometry placed by frame f in body coordinates; false when it has none.
static bool shapeOf(Conversion& cv, const urdf::Link& link, const urdf::Geometry& g, const geo3d::Frame& f,
                    DCShape& s, const LoadedMesh** mesh) {
  s.origin = f;
  *mesh = nullptr;
  switch (g.type) {
    case urdf::Geometry::SPHERE:
      s.kind = DCShape::sphere;
      s.size[0] = static_cast<const urdf::Sphere&>(g).radius;
      break;
    case urdf::Geometry::BOX: {
      const urdf::Vector3& d = static_cast<const urdf::Box&>(g).dim;
      s.kind = DCShape::box;
      s.size[0] = d.x, s.size[1] = d.y, s.size[2] = d.z;
      break;
    }
    case urdf::Geometry::CYLINDER: {
      const urdf::Cylinder& c = static_cast<const urdf::Cylinder&>(g);
      s.kind = DCShape::cylinder;
      s.size[0] = c.radius, s.size[1] = c.length;
      break;
    }
    case urdf::Geometry::MESH: {
      const urdf::Mesh& m = static_cast<const urdf::Mesh&>(g);
      *mesh = meshOf(cv, link, m);
      if (!*mesh) return false;
      s.kind = DCShape::mesh;
      s.vertices = (*mesh)->vertices;
      double k[3] = {m.scale.x, m.scale.y, m.scale.z};
      for (uint32_t i = 0; i < s.vertices.N(); i++) s.vertices(i) *= k[i % 3];
      s.indices = (*mesh)->indices;
      s.drawModel = (*mesh)->drawModel;
      s.size[0] = m.scale.x, s.size[1] = m.scale.y, s.size[2] = m.scale.z;
      return true;
    }
    default:
      return false;
  }
  int used = s.kind == DCShape::sphere ? 1 : s.kind == DCShape::cylinder ? 2 : 3;
  for (int i = 0; i < used; i++)
    if (!std::isfinite(s.size[i]) || !(s.size[i] > 0))
      QV_USAGE_HALT("robot file `" << cv.path << "': link `" << link.name << "': a "
                                   << (s.kind == DCShape::sphere ? "<sphere>" : s.kind == DCShape::box ? "<box>" : "<cylinder>")
                                   << " has a size that is not a positive number");
  return true;
}

// Adds the collision and visual shapes of a link, placed by T, to body.
static void addShapes(Conversion& cv, const urdf::Link& link, const geo3d::Frame& T, DCBody& body) {
  for (const urdf::CollisionSharedPtr& c : link.collision_array) {
    if (!c || !c->geometry) continue;
    geo3d::Frame f = T;
    f.append(frameOf(c->origin));
    DCShape s;
    const LoadedMesh* mesh;
    if (shapeOf(cv, link, *c->geometry, f, s, &mesh)) {
      s.drawModel.reset();
      body.collisions.push_back(std::move(s));
    }
  }
  for (const urdf::VisualSharedPtr& v : link.visual_array) {
    if (!v || !v->geometry) continue;
    geo3d::Frame f = T;
    f.append(frameOf(v->origin));
    DCShape s;
    const LoadedMesh* mesh;
    if (!shapeOf(cv, link, *v->geometry, f, s, &mesh)) continue;
    s.vertices.resize(0);
    s.indices.resize(0);
    // colour: the URDF material's, else the mesh file's first material, else grey
    const urdf::MaterialSharedPtr& mat = v->material;
    if (mat && (mat->color.r > 0 || mat->color.g > 0 || mat->color.b > 0)) {
      s.color[0] = mat->color.r, s.color[1] = mat->color.g, s.color[2] = mat->color.b, s.color[3] = 1;
    } else if (mesh && mesh->hasColor) {
      for (int i = 0; i < 4; i++) s.color[i] = mesh->color[i];
    }
    if (mat && !mat->texture_filename.empty()) cv.ignored["material textures (drawn in their colour)"]++;
    body.visuals.push_back(std::move(s));
  }
}

// The joint settings of a moving URDF joint: type, stops, limits, damping and friction.
static void readJointSettings(Conversion& cv, const urdf::Joint& uj, DCJoint& joint) {
  joint.name = uj.name;
  joint.jointType = uj.type == urdf::Joint::PRISMATIC ? DCJoint::slider : DCJoint::hinge;
  if (uj.limits) {
    const urdf::JointLimits& l = *uj.limits;
    double values[4] = {l.lower, l.upper, l.effort, l.velocity};
    for (double v : values)
      if (!std::isfinite(v))
        QV_USAGE_HALT("robot file `" << cv.path << "': joint `" << uj.name << "': <limit> holds a value that is not a finite number");
    if (uj.type != urdf::Joint::CONTINUOUS && l.upper > l.lower) {
      joint.lo = l.lower;
      joint.hi = l.upper;
    }
    joint.effortLimit = std::fabs(l.effort);
    joint.velocityLimit = std::fabs(l.velocity);
  }
  if (uj.dynamics) {
    if (!std::isfinite(uj.dynamics->damping) || !std::isfinite(uj.dynamics->friction) ||
        uj.dynamics->damping < 0 || uj.dynamics->friction < 0)
      QV_USAGE_HALT("robot file `" << cv.path << "': joint `" << uj.name << "': <dynamics damping="
                                   << uj.dynamics->damping << " friction=" << uj.dynamics->friction
                                   << "> must not be negative");
    joint.damping = uj.dynamics->damping;
    joint.friction = uj.dynamics->friction;
  }
  if (uj.safety) cv.ignored["joint <safety_controller>"]++;
  if (uj.calibration) cv.ignored["joint <calibration>"]++;
}

// A new body of the graph for the link that starts it.
static DCGraph::Node* newBody(Conversion& cv, const urdf::Link& link) {
  DCGraph::Node* node = cv.graph->new_node(nullptr, 1);
  node->payload.name = link.name;
  node->payload.shapeKind = DCBody::linkShapes;
  cv.firstLink[&node->payload] = link.name;
  return node;
}

// Adds link (placed by T in body's frame) and, depth first, its subtree to the graph.
static void addSubtree(Conversion& cv, const urdf::Link& link, DCGraph::Node* body, const geo3d::Frame& T) {
  // the link's own share: inertial and shapes
  if (link.inertial) addInertial(cv, link, T, body->payload);
  addShapes(cv, link, T, body->payload);

  // its child joints in file order
  std::vector<urdf::JointSharedPtr> joints(link.child_joints.begin(), link.child_joints.end());
  std::stable_sort(joints.begin(), joints.end(), [&](const urdf::JointSharedPtr& a, const urdf::JointSharedPtr& b) {
    return cv.jointOrder[a->name] < cv.jointOrder[b->name];
  });
  for (const urdf::JointSharedPtr& uj : joints) {
    urdf::LinkConstSharedPtr child = cv.model->getLink(uj->child_link_name);
    QV_CHECK(child, "urdf child link");
    if (uj->mimic)
      QV_USAGE_HALT("robot file `" << cv.path << "': joint `" << uj->name
                                   << "': <mimic> joints are not simulated (each joint is driven on its own)");
    geo3d::Frame jointFrame = T;
    jointFrame.append(frameOf(uj->parent_to_joint_origin_transform));
    checkPlacement(cv, jointFrame, "joint", uj->name, "<origin>");
    switch (uj->type) {
      case urdf::Joint::FIXED:
        addSubtree(cv, *child, body, jointFrame);
        break;
      case urdf::Joint::REVOLUTE:
      case urdf::Joint::CONTINUOUS:
      case urdf::Joint::PRISMATIC: {
        geo3d::Vector a(uj->axis.x, uj->axis.y, uj->axis.z);
        double len = a.length();
        if (!std::isfinite(len) || len < 1e-12)
          QV_USAGE_HALT("robot file `" << cv.path << "': joint `" << uj->name << "': <axis xyz> must not be zero");
        a = (1 / len) * a;
        DCGraph::Node* childBody = newBody(cv, *child);
        DCGraph::Edge* e = cv.graph->new_edge(body, childBody);
        DCJoint& joint = e->payload;
        readJointSettings(cv, *uj, joint);
        geo3d::Frame A;
        A.rot = alongX(a);
        joint.parentToJoint = jointFrame;
        joint.parentToJoint.append(A);
        joint.jointToChild.rot = geo3d::Quaternion(A.rot.w, -A.rot.x, -A.rot.y, -A.rot.z);
        addSubtree(cv, *child, childBody, geo3d::Frame());
        break;
      }
      default: {
        const char* type = uj->type == urdf::Joint::PLANAR ? "planar" : uj->type == urdf::Joint::FLOATING ? "floating" : "unknown";
        QV_USAGE_HALT("robot file `" << cv.path << "': joint `" << uj->name << "': type " << type
                                     << " is not simulated (revolute, continuous, prismatic and fixed joints are)");
      }
    }
  }
}

// The position of every <joint> in the file, and the top-level elements the conversion ignores.
static void scanElements(Conversion& cv, const std::string& text) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) return;
  const tinyxml2::XMLElement* robot = doc.FirstChildElement("robot");
  if (!robot) return;
  int k = 0;
  for (const tinyxml2::XMLElement* e = robot->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::string tag = e->Name();
    if (tag == "joint") {
      const char* name = e->Attribute("name");
      if (name) cv.jointOrder.emplace(name, k++);
    } else if (tag != "link" && tag != "material") {
      cv.ignored["<" + tag + ">"]++;
    }
  }
}

// Prints once what the conversion read and, per kind, what it ignored.
static void describeReading(const Conversion& cv) {
  std::clog << "robot file `" << cv.path << "' (URDF): read links' <inertial>, <collision> and <visual> shapes "
               "(box, cylinder, sphere, mesh), material colours, joints (revolute, continuous, prismatic, "
               "fixed) with <origin>, <axis>, <limit> and <dynamics>"
            << std::endl;
  if (cv.ignored.empty()) return;
  std::clog << "robot file `" << cv.path << "': ignored";
  const char* sep = " ";
  for (const auto& kind : cv.ignored) {
    std::clog << sep << kind.first << " (" << kind.second << ")";
    sep = ", ";
  }
  std::clog << std::endl;
}

// Reads a URDF file into the robot graph.
void readUrdfRobot(const std::string& path, const std::string& packagePath, DCGraph& graph) {
  // step 1: the text, parsed by urdfdom with its messages kept
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) QV_USAGE_HALT("robot file `" << path << "' cannot be opened");
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  Conversion cv;
  cv.path = path;
  cv.packagePath = packagePath;
  cv.graph = &graph;
  ParserMessages messages;
  console_bridge::useOutputHandler(&messages);
  cv.model = urdf::parseURDF(text);
  console_bridge::restorePreviousOutputHandler();
  if (!cv.model)
    QV_USAGE_HALT("robot file `" << path << "': not a URDF robot: "
                                 << (messages.firstError.empty() ? "the parser gave no reason" : messages.firstError));
  std::map<std::string, std::string> parentJoint;
  for (const auto& named : cv.model->joints_) {
    const urdf::Joint& uj = *named.second;
    auto found = parentJoint.emplace(uj.child_link_name, uj.name);
    if (!found.second)
      QV_USAGE_HALT("robot file `" << path << "': link `" << uj.child_link_name << "' is the child of joints `"
                                   << found.first->second << "' and `" << uj.name
                                   << "': closed chains are not simulated (every link has one parent)");
  }
  urdf::LinkConstSharedPtr root = cv.model->getRoot();
  if (!root) QV_USAGE_HALT("robot file `" << path << "': the robot has no root link");
  scanElements(cv, text);

  // step 2: the tree, depth first from the root body, which is welded to the world
  graph.clear();
  graph.dofCount = -1;
  DCGraph::Node* base = newBody(cv, *root);
  base->payload.isFixed = true;
  addSubtree(cv, *root, base, geo3d::Frame());

  // step 3: each body's mass properties; the fixed base may have none (a nominal unit mass)
  for (DCGraph::Node* n = graph.first; n; n = n->next) {
    DCBody& b = n->payload;
    auto s = cv.shares.find(&b);
    if (s != cv.shares.end()) {
      combineShares(s->second, b);
      // links welded far apart with very different inertias can round the sum below definite
      if (!positiveDefinite(b.inertia))
        QV_USAGE_HALT("robot file `" << path << "': link `" << cv.firstLink[&b]
                                     << "': the inertia of the links welded to it by fixed joints, combined, "
                                        "is not positive definite in double precision");
    } else if (b.isFixed) {
      b.hasInertial = true;
      b.mass = 1;
      b.inertia[0][0] = b.inertia[1][1] = b.inertia[2][2] = 1;
    } else {
      QV_USAGE_HALT("robot file `" << path << "': link `" << cv.firstLink[&b]
                                   << "': no <inertial> with a positive mass (a moving link needs its mass and inertia)");
    }
  }
  describeReading(cv);
}

// Reads a robot file of either format.
void readRobotFile(const std::string& name, const std::string& packagePath, DCGraph& graph) {
  if (isUrdfName(name)) {
    readUrdfRobot(name, packagePath, graph);
    return;
  }
  std::ifstream robotFile;
  QV::openInputFile(robotFile, name.c_str());
  readDCGraph(robotFile, graph);
}
