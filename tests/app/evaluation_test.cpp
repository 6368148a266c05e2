// The per-output statistics of an evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/evaluation.h"
#include "array/array_text.h"

namespace {

// Values are listed row by row, so {1, 2, 2, 0, 4, 5} as 3x2 has the columns 1, 2, 4 and 2, 0, 5;
// the list must not exceed k*n values.
QV::Array<double> matrix(uint32_t k, uint32_t n, std::initializer_list<double> values) {
  QV::Array<double> a(k, n);
  uint32_t i = 0;
  for (double v : values) a.elements[i++] = v;
  return a;
}

TEST(Statistics, NoResponseIsLeftOutOfTheMseButNotOfTheVariance) {
  // column 0 answered everywhere; column 1 not answered in row 1
  QV::Array<double> P = matrix(3, 2, {1, 2, 2, 0, 4, 5});
  // A prediction of exactly 0 counts as no response, here row 1 of column 1.
  QV::Array<double> T = matrix(3, 2, {0, 1, 2, 3, 4, 8});
  QV::Array<double> mse, nmse, noResponse, variance;
  QV::computeStatistics(P, T, mse, nmse, noResponse, variance);
  EXPECT_DOUBLE_EQ(1.0 / 3, mse(0));
  // Only rows 0 and 2 count: (2-1)^2 and (5-8)^2, divided by the two answered rows.
  EXPECT_DOUBLE_EQ((1.0 + 9.0) / 2, mse(1));
  EXPECT_EQ(0.0, noResponse(0));
  // This is a count of rows, not a fraction.
  EXPECT_EQ(1.0, noResponse(1));
  // Squared deviations 4, 0, 4 are divided by the row count 3, not by 2.
  EXPECT_DOUBLE_EQ(8.0 / 3, variance(0));  // targets 0, 2, 4
  EXPECT_DOUBLE_EQ(26.0 / 3, variance(1));  // targets 1, 3, 8: mean 4
  EXPECT_DOUBLE_EQ(mse(1) / variance(1), nmse(1));
}

TEST(Statistics, NoRowsLeaveEveryOutputEmpty) {
  QV::Array<double> P(0, 3), T(0, 3), mse, nmse, noResponse, variance;
  QV::computeStatistics(P, T, mse, nmse, noResponse, variance);
  std::ostringstream os;
  // The variance comes before nmse here, unlike in computeStatistics.
  QV::writeStatistics(os, mse, variance, nmse, noResponse);
  EXPECT_EQ(
      "MSE of inverse model:\n<0>\nvar of data for inverse model:\n<0>\n"
      "nMSE of inverse model:\n<0>\nno response of inverse model:\n<0>\n",
      os.str());
}

TEST(Statistics, AllUnansweredOrConstantColumnsFollowIeeeArithmetic) {
  QV::Array<double> P = matrix(2, 1, {0, 0}), T = matrix(2, 1, {1, 1});
  QV::Array<double> mse, nmse, noResponse, variance;
  QV::computeStatistics(P, T, mse, nmse, noResponse, variance);
  // With no answered row the mean is 0/0.
  EXPECT_TRUE(std::isnan(mse(0)));
  EXPECT_EQ(0.0, variance(0));
}

TEST(StatisticsDeathTest, DifferentShapesEndTheRunWithStatusOne) {
  // Only the row counts differ; the exit happens in a child process, so the test program survives.
  QV::Array<double> P(2, 3), T(3, 3), mse, nmse, noResponse, variance;
  EXPECT_EXIT(QV::computeStatistics(P, T, mse, nmse, noResponse, variance),
              ::testing::ExitedWithCode(1), "");
}

}  // namespace
