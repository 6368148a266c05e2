// Matrix steps of the distance-metric update in their literal form: the
// derivative matrices built from G(qr) pair by pair and the general matrix
// product. They are the reference the closed forms are checked against.
#pragma once

#include "src/lwpr/lwpr.h"

// dwdM(q,r) := -0.5 w z' G(qr) z and dJ2dM(q,r) := 2 penalty sum_ij D(i,j) G(qr)(i,j), q <= r.
void literalFirstDerivatives(LwprModel::Scratch& S, const Lmodel& rf, double w);

// d2J2dM2(q,r) = d2J2dM2(r,q) := 2 penalty (2 D(q,q) + sum_ij G(qr)(i,j)^2), q <= r.
void literalPenaltyCurvature(LwprModel::Scratch& S, const Lmodel& rf);

// D := M' M through the transpose and the general product.
void literalMetric(LwprModel::Scratch& S, Lmodel& rf);
