// KDL's inverse dynamics at a run's recorded states.
#include "kdl_torques.h"

#include <kdl/chain.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/tree.hpp>
#include <kdl_parser/kdl_parser.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

// KDL's torques against the run's applied torques, line by line.
TorqueAgreement compareWithKdl(const std::string& urdf, const std::string& tip, const std::string& movementData,
                               double step, int from) {
  TorqueAgreement result;
  KDL::Tree tree;
  if (!kdl_parser::treeFromFile(urdf, tree)) return result;
  KDL::Chain chain;
  if (!tree.getChain(tree.getRootSegment()->first, tip, chain)) return result;
  unsigned n = chain.getNrOfJoints();
  KDL::ChainIdSolver_RNE solver(chain, KDL::Vector(0, 0, -9.81));
  KDL::JntArray q(n), qd(n), qdd(n), tau(n);
  KDL::Wrenches external(chain.getNrOfSegments(), KDL::Wrench::Zero());
  result.rmsTorque.assign(n, 0);
  result.rmsError.assign(n, 0);

  // movement_data: q_prev, qd_prev, q_d,prev, qd_d,prev, q, qd, q_d, qd_d, feedback, model,
  // applied torque, qdd, qdd_d (n columns each)
  std::ifstream in(movementData);
  std::string line;
  for (int k = 0; std::getline(in, line); k++) {
    std::istringstream is(line);
    std::vector<double> v;
    double x;
    while (is >> x) v.push_back(x);
    if (v.size() < 13 * n || k < from) continue;
    for (unsigned i = 0; i < n; i++) {
      q(i) = v[i];
      qd(i) = v[n + i];
      qdd(i) = (v[5 * n + i] - v[n + i]) / step;
    }
    if (solver.CartToJnt(q, qd, qdd, external, tau) < 0) continue;
    for (unsigned i = 0; i < n; i++) {
      double u = v[10 * n + i];
      result.rmsTorque[i] += u * u;
      result.rmsError[i] += (u - tau(i)) * (u - tau(i));
    }
    result.samples++;
  }
  for (unsigned i = 0; i < n && result.samples; i++) {
    result.rmsTorque[i] = std::sqrt(result.rmsTorque[i] / result.samples);
    result.rmsError[i] = std::sqrt(result.rmsError[i] / result.samples);
  }
  return result;
}
