// The torques of an independent rigid-body inverse dynamics (Orocos KDL's recursive
// Newton-Euler solver on the chain that kdl_parser builds from the same URDF) at the
// states a run recorded, against the torques the run applied.
#pragma once

#include <string>
#include <vector>

// Per joint: RMS of the applied torque, RMS of applied minus KDL torque.
struct TorqueAgreement {
  std::vector<double> rmsTorque, rmsError;
  int samples = 0;
};

// Compares, for every line of the run's movement_data from line `from` on, the applied
// torque with KDL's torque at (q, qd, qdd) of the step before it: the chain from the URDF's
// root to tip, gravity (0, 0, -9.81).
TorqueAgreement compareWithKdl(const std::string& urdf, const std::string& tip, const std::string& movementData,
                               double step, int from);
