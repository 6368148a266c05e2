// The literal O(n^4) form of the metric derivatives: G(qr) is built for every
// upper-triangle pair and every sum runs over its n^2 entries.
#include "src/lwpr/lwpr_metric.h"

using QV::arr;

// G := G(qr) with G(i,j) = [i = r] M(q,j) + [j = r] M(q,i).
static void buildG(arr& G, const arr& M, uint32_t q, uint32_t r) {
  uint32_t n = M.d0();
  G.resize(n, n);
  G = 0.0;
  for (uint32_t j = 0; j < n; j++) G(r, j) += M(q, j);
  for (uint32_t i = 0; i < n; i++) G(i, r) += M(q, i);
}

// dwdM and dJ2dM from G(qr), pair by pair.
void literalFirstDerivatives(LwprModel::Scratch& S, const Lmodel& rf, double w) {
  uint32_t n = rf.M.d0();
  S.dwdM.resize(n, n);
  S.dwdM = 0.0;
  S.dJ2dM.resize(n, n);
  S.dJ2dM = 0.0;
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      buildG(S.G, rf.M, q, r);
      // dwdM(q,r) := -0.5 w (x - c)' G (x - c)
      S.dwdM(q, r) = -0.5 * w * QV::scalarProduct(S.G, S.offset, S.offset);
      // dJ2dM(q,r) := 2 penalty sum_ij D(i,j) G(i,j)
      double s = 0;
      for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++) s += rf.D(i, j) * S.G(i, j);
      S.dJ2dM(q, r) = 2 * rf.penalty * s;
    }
}

// d2J2dM2 from G(qr), pair by pair, mirrored.
void literalPenaltyCurvature(LwprModel::Scratch& S, const Lmodel& rf) {
  uint32_t n = rf.M.d0();
  S.d2J2dM2.resize(n, n);
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      buildG(S.G, rf.M, q, r);
      double s = 0;
      for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++) s += S.G(i, j) * S.G(i, j);
      S.d2J2dM2(q, r) = S.d2J2dM2(r, q) = 2 * rf.penalty * (2 * rf.D(q, q) + s);
    }
}

// D := M' M.
void literalMetric(LwprModel::Scratch& S, Lmodel& rf) {
  QV::transpose(S.Mt, rf.M);
  QV::innerProduct(rf.D, S.Mt, rf.M);
}
