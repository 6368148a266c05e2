// What learning achieves: accuracy on held-out samples, an honest predictive
// variance, forgetting that follows a changed map, batches equal to sample by
// sample, and no memory allocated per sample.
#include "../std/new_counter.h"
#include "ssgp_fixture.h"

using QVTest::newCalls;
using namespace SsgpTest;
using QV::arr;

// The mean squared error of gp on the samples, relative to the targets' variance, per output.
static std::vector<double> nmse(SparseSpectrumGp& gp, const Samples& s) {
  arr y;
  gp.predict(s.x, y);
  std::vector<double> out;
  for (uint32_t o = 0; o < s.y.d1(); o++) {
    double mean = 0, e = 0, v = 0;
    for (uint32_t k = 0; k < s.y.d0(); k++) mean += s.y(k, o) / s.y.d0();
    for (uint32_t k = 0; k < s.y.d0(); k++) {
      e += (y(k, o) - s.y(k, o)) * (y(k, o) - s.y(k, o));
      v += (s.y(k, o) - mean) * (s.y(k, o) - mean);
    }
    out.push_back(e / v);
  }
  return out;
}

// 3000 samples of a smooth map of three inputs are learned to an nMSE below 1e-3 on others.
TEST(SsgpLearn, SmoothMapToSmallError) {
  SparseSpectrumGp gp = model(3, 2, 300, 1.5, 1e-3);
  Samples train(3000, 3, 2, 1), test(500, 3, 2, 2);
  gp.learn(train.x, train.y);
  for (double e : nmse(gp, test)) EXPECT_LT(e, 1e-3);
}

// One batch of rows leaves the same model as its rows one by one.
TEST(SsgpLearn, BatchEqualsSampleBySample) {
  SparseSpectrumGp a = model(3, 2, 40), b = model(3, 2, 40);
  Samples s(100, 3, 2, 4);
  a.learn(s.x, s.y);
  arr x(1, 3), y(1, 2);
  for (uint32_t k = 0; k < 100; k++) {
    for (uint32_t j = 0; j < 3; j++) x(0, j) = s.x(k, j);
    for (uint32_t o = 0; o < 2; o++) y(0, o) = s.y(k, o);
    b.learn(x, y);
  }
  for (uint32_t i = 0; i < a.factor.N(); i++) ASSERT_EQ(a.factor.elements[i], b.factor.elements[i]);
  for (uint32_t i = 0; i < a.projectedTargets.N(); i++)
    ASSERT_EQ(a.projectedTargets.elements[i], b.projectedTargets.elements[i]);
}

// The noise estimate finds the variance of noise added to the targets, and the predictive
// variance grows from about that noise inside the data to the prior far outside it.
TEST(SsgpLearn, VarianceKnowsTheNoiseAndTheData) {
  SparseSpectrumGp gp = model(3, 1, 200, 1.5, 1e-2);
  Samples s(4000, 3, 1, 6);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 0.05);
  for (uint32_t k = 0; k < s.y.d0(); k++) s.y(k, 0) += noise(rng);
  gp.learn(s.x, s.y);
  EXPECT_NEAR(gp.noiseVariance(0), 0.05 * 0.05, 0.25 * 0.05 * 0.05);
  arr inside(3), outside(3);
  inside.fill(0.3);
  outside.fill(12);
  double vin = gp.predictionVariance(inside, 0), vout = gp.predictionVariance(outside, 0);
  EXPECT_LT(vin, 1.1 * gp.noiseVariance(0));
  EXPECT_GT(vout, 10 * vin);
}

// With forgetting the model follows a map that changes sign; without it, it averages both.
TEST(SsgpLearn, ForgettingFollowsAChangedMap) {
  Samples before(2000, 3, 1, 1), after(2000, 3, 1, 2), test(300, 3, 1, 3);
  for (uint32_t k = 0; k < after.y.d0(); k++) after.y(k, 0) = -after.y(k, 0);
  for (uint32_t k = 0; k < test.y.d0(); k++) test.y(k, 0) = -test.y(k, 0);
  SparseSpectrumGp forgetting = model(3, 1, 150, 1.5, 1e-2, 7, 0.995);
  SparseSpectrumGp keeping = model(3, 1, 150, 1.5, 1e-2, 7, 1);
  for (SparseSpectrumGp* gp : {&forgetting, &keeping}) {
    gp->learn(before.x, before.y);
    gp->learn(after.x, after.y);
  }
  EXPECT_LT(nmse(forgetting, test)[0], 0.01);
  EXPECT_GT(nmse(keeping, test)[0], 0.2);
}

// After init, learning and predicting (single inputs, rows and batches) allocate nothing.
TEST(SsgpLearn, NoAllocationPerSample) {
  for (double f : {1.0, 0.99}) {
    SparseSpectrumGp gp = model(9, 3, 100, 3.0, 1e-2, 7, f);
    Samples s(200, 9, 3, 2);
    arr x(1, 9), y(1, 3), single(9), prediction(3), rows(1, 3), batch(200, 3);
    long start = newCalls;
    for (uint32_t k = 0; k < 200; k++) {
      for (uint32_t j = 0; j < 9; j++) x(0, j) = single(j) = s.x(k, j);
      for (uint32_t o = 0; o < 3; o++) y(0, o) = s.y(k, o);
      gp.learn(x, y);
      gp.predict(single, prediction);
      gp.predict(x, rows);
      gp.predictionVariance(single, 1);
    }
    gp.predict(s.x, batch);
    EXPECT_EQ(newCalls - start, 0) << "forgetting " << f;
  }
}

// Samples and inputs of the wrong size stop with a message naming both sizes.
TEST(SsgpLearnDeathTest, WrongShapesStop) {
  SparseSpectrumGp gp = model(3, 2, 10);
  arr x2(2), x3(3), y1(1), y2(2), rows(4, 2);
  x3.fill(0.5);
  y2.fill(1);
  EXPECT_DEATH(gp.learn(x2, y2), QVTest::literal("sparse-spectrum model of 3 inputs and 2 outputs "
                                                 "given 2 inputs and 2 targets"));
  EXPECT_DEATH(gp.learn(x3, y1), QVTest::literal("sparse-spectrum model of 3 inputs and 2 outputs "
                                                 "given 3 inputs and 1 targets"));
  EXPECT_DEATH(gp.predict(rows, y2),
               QVTest::literal("sparse-spectrum model of 3 inputs given 8 input values"));
  EXPECT_DEATH(gp.predictionVariance(x2, 0),
               QVTest::literal("sparse-spectrum model of 3 inputs given 2 input values"));
  EXPECT_DEATH(gp.predictionVariance(x3, 2),
               QVTest::literal("output 2 of a model of 2 outputs"));
  SparseSpectrumGp empty;
  EXPECT_DEATH(empty.learn(x3, y2), QVTest::literal("sparse-spectrum model used before init"));
}

// A sample or query that holds a value that is not a finite number, or a target whose square
// overflows the sums, stops naming the call, the value, its column and its row.
TEST(SsgpLearnDeathTest, NonFiniteSamplesAndQueriesStop) {
  struct Case {
    bool learn;
    std::vector<double> x, y;
    const char* message;
  } cases[] = {
      {true, {0.5, NAN, 0, 1, 2, 3}, {1, 2, 3, 4}, "sparse-spectrum learn: input 1 of row 0 is nan"},
      {true, {0, 1, 2, 3, 4, 5}, {1, 2, 3, -INFINITY},
       "sparse-spectrum learn: target 1 of row 1 is -inf"},
      {true, {0, 1, 2, 3, 4, 5}, {1, 2, 1e308, 4},
       "sparse-spectrum learn: target 0 of row 1, 1e+308, overflows the model's sums of squares"},
      {true, {0, 1, 2, 3, 4, 1e308}, {1, 2, 3, 4},
       "sparse-spectrum learn: input 2 of row 1, 1e+308, divided by its divisor 0.01 is inf"},
      {false, {0, 1, 2, 3, INFINITY, 5}, {}, "sparse-spectrum predict: input 1 of row 1 is inf"},
  };
  for (const Case& c : cases) {
    SparseSpectrumGp gp = model(3, 2, 10);
    gp.normalization(2) = 0.01;
    arr x(2, 3), y(2, 2), out;
    for (uint32_t i = 0; i < 6; i++) x.elements[i] = c.x[i];
    for (uint32_t i = 0; i < c.y.size(); i++) y.elements[i] = c.y[i];
    if (c.learn)
      EXPECT_DEATH(gp.learn(x, y), QVTest::literal(c.message)) << c.message;
    else
      EXPECT_DEATH(gp.predict(x, out), QVTest::literal(c.message)) << c.message;
  }
  SparseSpectrumGp gp = model(3, 2, 10);
  arr q(3);
  q.fill(NAN);
  EXPECT_DEATH(gp.predictionVariance(q, 0),
               QVTest::literal("sparse-spectrum variance: input 0 of row 0 is nan"));
}
