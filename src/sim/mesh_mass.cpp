// Mass properties of a closed triangle mesh by Mirtich's volume integrals
// (B. Mirtich, "Fast and Accurate Computation of Polyhedral Mass Properties", 1996).
//
// By the divergence theorem each volume integral over the solid is a sum of face
// integrals; each face integral is reduced to an integral over the face's projection
// onto the coordinate plane (alpha, beta) in which it has the largest area, and that
// by Green's theorem to a sum over its edges:
//   T0 = int 1,  T1 = int (x, y, z),  T2 = int (x^2, y^2, z^2),  TP = int (xy, yz, zx)
//   mass = density T0,  center = T1 / T0,  J about the origin from T2 and TP, then
//   J := J - mass (|c|^2 E - c c^T)  (parallel axes to the centre of mass).

#include <cmath>
#include <cstdio>

#include "sim/mesh_body.h"

namespace {

// Integrals over the projection of a face onto the (alpha, beta) plane.
struct ProjectionIntegrals {
  double P1 = 0, Pa = 0, Pb = 0, Paa = 0, Pab = 0, Pbb = 0, Paaa = 0, Paab = 0, Pabb = 0, Pbbb = 0;
};

// Integrals over one face of 1, a, b, ..., in the face's (alpha, beta, gamma) axes.
struct FaceIntegrals {
  double Fa, Fb, Fc, Faa, Fbb, Fcc, Faaa, Fbbb, Fccc, Faab, Fbbc, Fcca;
};

// Projection integrals of the triangle p[0..2] over its edges, coordinates A and B.
void projectionIntegrals(const double* p[3], int A, int B, ProjectionIntegrals& P) {
  for (int i = 0; i < 3; i++) {
    // edge (a0, b0) -> (a1, b1)
    double a0 = p[i][A], b0 = p[i][B];
    double a1 = p[(i + 1) % 3][A], b1 = p[(i + 1) % 3][B];
    double da = a1 - a0, db = b1 - b0;
    double a0_2 = a0 * a0, a0_3 = a0_2 * a0, a0_4 = a0_3 * a0;
    double b0_2 = b0 * b0, b0_3 = b0_2 * b0, b0_4 = b0_3 * b0;
    double a1_2 = a1 * a1, a1_3 = a1_2 * a1;
    double b1_2 = b1 * b1, b1_3 = b1_2 * b1;

    // edge polynomials
    double C1 = a1 + a0;
    double Ca = a1 * C1 + a0_2, Caa = a1 * Ca + a0_3, Caaa = a1 * Caa + a0_4;
    double Cb = b1 * (b1 + b0) + b0_2, Cbb = b1 * Cb + b0_3, Cbbb = b1 * Cbb + b0_4;
    double Cab = 3 * a1_2 + 2 * a1 * a0 + a0_2, Kab = a1_2 + 2 * a1 * a0 + 3 * a0_2;
    double Caab = a0 * Cab + 4 * a1_3, Kaab = a1 * Kab + 4 * a0_3;
    double Cabb = 4 * b1_3 + 3 * b1_2 * b0 + 2 * b1 * b0_2 + b0_3;
    double Kabb = b1_3 + 2 * b1_2 * b0 + 3 * b1 * b0_2 + 4 * b0_3;

    // P := P + edge terms (Green's theorem)
    P.P1 += db * C1;
    P.Pa += db * Ca;
    P.Paa += db * Caa;
    P.Paaa += db * Caaa;
    P.Pb += da * Cb;
    P.Pbb += da * Cbb;
    P.Pbbb += da * Cbbb;
    P.Pab += db * (b1 * Cab + b0 * Kab);
    P.Paab += db * (b1 * Caab + b0 * Kaab);
    P.Pabb += da * (a1 * Cabb + a0 * Kabb);
  }
  P.P1 /= 2;
  P.Pa /= 6;
  P.Paa /= 12;
  P.Paaa /= 20;
  P.Pb /= -6;
  P.Pbb /= -12;
  P.Pbbb /= -20;
  P.Pab /= 24;
  P.Paab /= 60;
  P.Pabb /= -60;
}

// Face integrals from the projection integrals, for the plane n . x + w = 0 with |n_C| largest.
void faceIntegrals(const ProjectionIntegrals& P, const double n[3], double w, int A, int B, int C,
                   FaceIntegrals& F) {
  double k1 = 1 / n[C], k2 = k1 * k1, k3 = k2 * k1, k4 = k3 * k1;
  double nA = n[A], nB = n[B];
  F.Fa = k1 * P.Pa;
  F.Fb = k1 * P.Pb;
  F.Fc = -k2 * (nA * P.Pa + nB * P.Pb + w * P.P1);
  F.Faa = k1 * P.Paa;
  F.Fbb = k1 * P.Pbb;
  F.Fcc = k3 * (nA * nA * P.Paa + 2 * nA * nB * P.Pab + nB * nB * P.Pbb +
                w * (2 * (nA * P.Pa + nB * P.Pb) + w * P.P1));
  F.Faaa = k1 * P.Paaa;
  F.Fbbb = k1 * P.Pbbb;
  F.Fccc = -k4 * (nA * nA * nA * P.Paaa + 3 * nA * nA * nB * P.Paab + 3 * nA * nB * nB * P.Pabb +
                  nB * nB * nB * P.Pbbb +
                  3 * w * (nA * nA * P.Paa + 2 * nA * nB * P.Pab + nB * nB * P.Pbb) +
                  w * w * (3 * (nA * P.Pa + nB * P.Pb) + w * P.P1));
  F.Faab = k1 * P.Paab;
  F.Fbbc = -k2 * (nA * P.Pabb + nB * P.Pbbb + w * P.Pbb);
  F.Fcca = k3 * (nA * nA * P.Paaa + 2 * nA * nB * P.Paab + nB * nB * P.Pabb +
                 w * (2 * (nA * P.Paa + nB * P.Pab) + w * P.Pa));
}

}  // namespace

// Mass properties of a closed triangle mesh, by Mirtich's volume integrals.
void meshMassProperties(const QV::Array<double>& vertices, const QV::Array<int>& indices, double density,
                        MassProperties& props) {
  // step 1: volume integrals T0, T1, T2, TP as sums over the faces
  double T0 = 0, T1[3] = {0, 0, 0}, T2[3] = {0, 0, 0}, TP[3] = {0, 0, 0};
  for (uint32_t t = 0; t + 2 < indices.N(); t += 3) {
    const double* p[3];
    for (int k = 0; k < 3; k++) {
      int i = indices(t + k);
      QV_CHECK(i >= 0 && 3 * (uint32_t)i + 2 < vertices.N(),
               "mesh triangle names vertex " << i << " of " << vertices.N() / 3);
      p[k] = &vertices(3 * (uint32_t)i);
    }

    // outward unit normal n := (p1 - p0) x (p2 - p0) / |...|, plane offset w := -n . p0
    double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0) continue;  // a face without area adds nothing
    for (int i = 0; i < 3; i++) n[i] /= length;
    double w = -(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]);

    // gamma := the axis of the largest normal component; (alpha, beta, gamma) right-handed
    int C = std::fabs(n[0]) > std::fabs(n[1]) ? (std::fabs(n[0]) > std::fabs(n[2]) ? 0 : 2)
                                              : (std::fabs(n[1]) > std::fabs(n[2]) ? 1 : 2);
    int A = (C + 1) % 3, B = (A + 1) % 3;

    // face integrals
    ProjectionIntegrals P;
    projectionIntegrals(p, A, B, P);
    FaceIntegrals F;
    faceIntegrals(P, n, w, A, B, C, F);

    // T := T + n-weighted face integrals
    T0 += n[0] * (A == 0 ? F.Fa : B == 0 ? F.Fb : F.Fc);
    T1[A] += n[A] * F.Faa;
    T1[B] += n[B] * F.Fbb;
    T1[C] += n[C] * F.Fcc;
    T2[A] += n[A] * F.Faaa;
    T2[B] += n[B] * F.Fbbb;
    T2[C] += n[C] * F.Fccc;
    TP[A] += n[A] * F.Faab;
    TP[B] += n[B] * F.Fbbc;
    TP[C] += n[C] * F.Fcca;
  }
  for (int i = 0; i < 3; i++) {
    T1[i] /= 2;
    T2[i] /= 3;
    TP[i] /= 2;
  }

  // step 2: faces that run clockwise seen from outside give every integral negated
  double sign = T0 < 0 ? -1 : 1;

  // step 3: volume, mass, centre r := T1 / T0
  props.volume = sign * T0;
  props.mass = density * props.volume;
  double r[3] = {0, 0, 0};
  if (T0 != 0)
    for (int i = 0; i < 3; i++) r[i] = T1[i] / T0;
  props.center.set(r[0], r[1], r[2]);

  // step 4: inertia about the origin, J_xx = rho int (y^2 + z^2), J_xy = -rho int xy, ...
  double rho = sign * density;
  double (&J)[3][3] = props.inertia;
  J[0][0] = rho * (T2[1] + T2[2]);
  J[1][1] = rho * (T2[2] + T2[0]);
  J[2][2] = rho * (T2[0] + T2[1]);
  J[0][1] = J[1][0] = -rho * TP[0];
  J[1][2] = J[2][1] = -rho * TP[1];
  J[2][0] = J[0][2] = -rho * TP[2];

  // step 5: J := J - mass (|r|^2 E - r r^T), the inertia about the centre of mass
  double m = props.mass;
  J[0][0] -= m * (r[1] * r[1] + r[2] * r[2]);
  J[1][1] -= m * (r[2] * r[2] + r[0] * r[0]);
  J[2][2] -= m * (r[0] * r[0] + r[1] * r[1]);
  J[0][1] = J[1][0] += m * r[0] * r[1];
  J[1][2] = J[2][1] += m * r[1] * r[2];
  J[2][0] = J[0][2] += m * r[2] * r[0];
}

// Prints volume, mass, centre of mass and inertia tensor in the run's formats.
void printMassProperties(const MassProperties& props) {
  std::printf("\nVolume: %lf\n", props.volume);
  std::printf("Mass: %lf\n", props.mass);
  std::printf("center of mass:  (%+12.6f,%+12.6f,%+12.6f)\n\n", props.center.x, props.center.y, props.center.z);
  std::printf("inertia tensor with origin at c.o.m. :\n");
  for (int i = 0; i < 3; i++)
    std::printf("%+15.6f  %+15.6f  %+15.6f\n", props.inertia[i][0], props.inertia[i][1], props.inertia[i][2]);
  std::printf("\n");
}
