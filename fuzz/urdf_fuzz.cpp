// Fuzzes the URDF robot reader: urdfdom parses the text, and the conversion must survive
// whatever it returns. A robot that reads without a halt must have joints between bodies
// of the graph, a positive mass and a positive definite inertia on every body, and
// finite frames on every joint.
#include <cmath>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "urdf/urdf_robot.h"

// True when the symmetric tensor's leading minors are positive.
static bool positiveDefinite(const double I[3][3]) {
  double m2 = I[0][0] * I[1][1] - I[0][1] * I[1][0];
  double m3 = I[0][0] * (I[1][1] * I[2][2] - I[1][2] * I[2][1]) - I[0][1] * (I[1][0] * I[2][2] - I[1][2] * I[2][0]) +
              I[0][2] * (I[1][0] * I[2][1] - I[1][1] * I[2][0]);
  return I[0][0] > 0 && m2 > 0 && m3 > 0;
}

// True when the frame's position and rotation are finite.
static bool finite(const geo3d::Frame& f) {
  return std::isfinite(f.pos.x) && std::isfinite(f.pos.y) && std::isfinite(f.pos.z) && std::isfinite(f.rot.w) &&
         std::isfinite(f.rot.x) && std::isfinite(f.rot.y) && std::isfinite(f.rot.z);
}

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::tempPath("robot.urdf");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data, (std::streamsize)size);
  }
  static DCGraph graph;  // kept across inputs: reading clears the previous contents
  if (fuzz::guarded([&] { readUrdfRobot(path, "", graph); }) != fuzz::finished) return 0;
  for (uint32_t i = 0; i < graph.edges.N(); i++) {
    const DCGraph::Edge* e = graph.edges(i);
    if (!graph.isNode(e->from) || !graph.isNode(e->to)) fuzz::fault("joint without bodies");
    if (!finite(e->payload.parentToJoint) || !finite(e->payload.jointToChild)) fuzz::fault("joint frame not finite");
  }
  for (const DCGraph::Node* n = graph.first; n; n = n->next) {
    const DCBody& b = n->payload;
    if (!b.hasInertial || !(b.mass > 0) || !std::isfinite(b.mass)) fuzz::fault("body without a positive mass");
    if (!positiveDefinite(b.inertia)) fuzz::fault("inertia not positive definite");
  }
  return 0;
}
