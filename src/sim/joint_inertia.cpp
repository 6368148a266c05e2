// The joint-space inertia matrix of the robot in its present pose, from the engine
// bodies' masses and poses and the engine joints' axes:
//   M = sum over bodies k of  Jv_k^T m_k Jv_k + Jw_k^T I_k Jw_k,
// where column i of the Jacobians of body k is, for a joint i on the chain from k to
// the root (hinge about unit axis a through anchor p; slider along a),
//   hinge:  Jv = a x (c_k - p), Jw = a;   slider: Jv = a, Jw = 0;
// and zero for the other joints; c_k is body k's centre of mass, I_k its inertia
// tensor about c_k in world coordinates.
#include "sim/physics_world.h"
#include "std/check.h"

// The first joint state index of each joint, in id order (-1 for fixed joints).
static void firstIndices(const DCGraph& graph, QV::Array<int>& first) {
  first.resize(graph.edgeCount);
  int i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    unsigned type = graph.edges(k)->payload.jointType;
    first(k) = type == DCJoint::fixed ? -1 : i;
    i += type == DCJoint::universal ? 2 : type == DCJoint::fixed ? 0 : 1;
  }
}

// The world axes and anchor of the engine joint's entries (one or two axes).
static int jointAxes(const DCJoint& j, dVector3 axis[2], dVector3 anchor, bool& slides) {
  slides = false;
  switch (j.jointType) {
    case DCJoint::slider:
      dJointGetSliderAxis(j.engineJoint, axis[0]);
      slides = true;
      return 1;
    case DCJoint::universal:
      dJointGetUniversalAnchor(j.engineJoint, anchor);
      dJointGetUniversalAxis1(j.engineJoint, axis[0]);
      dJointGetUniversalAxis2(j.engineJoint, axis[1]);
      return 2;
    default:
      dJointGetHingeAnchor(j.engineJoint, anchor);
      dJointGetHingeAxis(j.engineJoint, axis[0]);
      return 1;
  }
}

// M (n x n) of the built robot in its present pose.
void jointSpaceInertia(const DCGraph& graph, QV::Array<double>& M) {
  unsigned n = jointDofCount(graph);
  M.resize(n, n);
  M.fill(0);
  QV::Array<int> first;
  firstIndices(graph, first);
  QV::Array<double> Jv(3, n), Jw(3, n);

  for (const DCGraph::Node* node = graph.first; node; node = node->next) {
    const DCBody& body = node->payload;
    if (body.isFixed || !body.engineBody) continue;

    // body k: mass, centre, inertia in world coordinates R I R^T
    dMass mass;
    dBodyGetMass(body.engineBody, &mass);
    const dReal* c = dBodyGetPosition(body.engineBody);
    const dReal* R = dBodyGetRotation(body.engineBody);  // 3 x 4, row-major
    double I[3][3];
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) {
        double s = 0;
        for (int p = 0; p < 3; p++)
          for (int q = 0; q < 3; q++) s += R[4 * a + p] * mass.I[4 * p + q] * R[4 * b + q];
        I[a][b] = s;
      }

    // its Jacobians: the joints on the chain to the root
    Jv.fill(0);
    Jw.fill(0);
    for (const DCGraph::Node* up = node; up && up->firstIn; up = up->firstIn->from) {
      const DCGraph::Edge* e = up->firstIn;
      int i = first(e->id);
      if (i < 0) continue;
      dVector3 axis[2], anchor;
      bool slides;
      int count = jointAxes(e->payload, axis, anchor, slides);
      for (int a = 0; a < count; a++) {
        geo3d::Vector u(axis[a][0], axis[a][1], axis[a][2]);
        geo3d::Vector v = slides ? u : geo3d::cross(u, geo3d::Vector(c[0] - anchor[0], c[1] - anchor[1], c[2] - anchor[2]));
        for (int r = 0; r < 3; r++) {
          Jv(r, i + a) = v.component(r);
          Jw(r, i + a) = slides ? 0 : u.component(r);
        }
      }
    }

    // M += Jv^T m Jv + Jw^T I Jw
    for (unsigned a = 0; a < n; a++)
      for (unsigned b = 0; b < n; b++) {
        double s = 0;
        for (int r = 0; r < 3; r++) {
          s += mass.mass * Jv(r, a) * Jv(r, b);
          for (int q = 0; q < 3; q++) s += Jw(r, a) * I[r][q] * Jw(q, b);
        }
        M(a, b) += s;
      }
  }
}
