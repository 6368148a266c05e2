// Arithmetic on arrays of doubles: element-wise and scalar operators,
// reductions with their summation order, the inner product rules, transposition.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "array/array_math.h"
#include "tests/array/array_fixture.h"
#include "tests/std/test_support.h"

using QV::arr;
using QVTest::literal;

namespace {

// An array of the given extents filled from the list in memory order.
arr make(std::initializer_list<double> x, uint32_t e0, uint32_t e1 = 0, uint32_t e2 = 0) {
  arr a;
  // An extent of 0 means that dimension is absent, so the last non-zero extent picks the number of
  // dimensions: (2, 3) gives a matrix, (1, 1, 2) a 3D array. An empty list through vec gives a
  // vector without elements, which is not the same as arr(), an array without dimensions.
  if (e2) a.resize(e0, e1, e2);
  else if (e1) a.resize(e0, e1);
  else a.resize(e0);
  // The list must hold as many values as the extents multiply to: the copy writes x.size() values
  // whatever the size of the array.
  std::copy(x.begin(), x.end(), a.elements);
  return a;
}

// A vector from the list.
arr vec(std::initializer_list<double> x) { return make(x, (uint32_t)x.size()); }

// Shape as "d:e0,e1,..." with the meaningful extents only.
std::string shape(const arr& a) {
  uint32_t e[3] = {a.d0(), a.d1(), a.d2()};
  std::string s = std::to_string(a.nd()) + ":";
  // e has three entries, so this works for up to three dimensions. A 2 x 3 matrix gives "2:2,3"
  // and a vector of six "1:6".
  for (uint32_t k = 0; k < a.nd(); k++) s += (k ? "," : "") + std::to_string(e[k]);
  return s;
}

// Near 2^54 doubles are 4 apart, so big + 1 rounds back to big and big + 3 rounds up to big + 4.
// Sums over big and a few ones therefore reveal the order of addition.
const double big = std::ldexp(1.0, 54);  // 1 is below half its spacing, 3 above

}  // namespace

TEST(ArrayMath, ElementWiseOperatorsTakeTheLeftShape) {
  // Both hold six elements in different shapes, so the binary operators pair them in memory order
  // and the result shows whose shape it took.
  arr m = make({1, 2, 3, 4, 5, 6}, 2, 3), v = vec({6, 5, 4, 3, 2, 1});
  struct Case {
    const char* name;
    arr z;
    std::vector<double> expected;
  } cases[] = {
      {"a + b", m + v, {7, 7, 7, 7, 7, 7}},
      {"a - b", m - v, {-5, -3, -1, 1, 3, 5}},
      {"a / b", m / v, {1.0 / 6, 2.0 / 5, 3.0 / 4, 4.0 / 3, 5.0 / 2, 6.0}},
      {"a % b", m % v, {6, 10, 12, 12, 10, 6}},
      {"a * x", m * 2.0, {2, 4, 6, 8, 10, 12}},
      {"x * a", 2.0 * m, {2, 4, 6, 8, 10, 12}},
      {"a + x", m + 1.0, {2, 3, 4, 5, 6, 7}},
      {"x - a", 1.0 - m, {0, -1, -2, -3, -4, -5}},
      {"a / x", m / 2.0, {0.5, 1, 1.5, 2, 2.5, 3}},
      {"-a", -m, {-1, -2, -3, -4, -5, -6}},
      {"fabs", QV::fabs(-m), {1, 2, 3, 4, 5, 6}},
      {"exp", QV::exp(make({0, 1, 0, 0, 0, 0}, 2, 3)), {1, std::exp(1.0), 1, 1, 1, 1}},
      {"log", QV::log(m), {0, std::log(2.0), std::log(3.0), std::log(4.0), std::log(5.0), std::log(6.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In each case the left or only array operand is 2 x 3, so one expected shape serves the whole
    // table.
    EXPECT_EQ(shape(c.z), "2:2,3");
    EXPECT_EQ(values(c.z), c.expected);
  }
  // The same sum with the operands swapped takes the vector's shape.
  EXPECT_EQ(shape(v + m), "1:6");

  arr a = m;
  // Comparing addresses shows that -= returns its left operand itself, not a copy.
  arr& same = (a -= v);
  EXPECT_EQ(&same, &a);
  EXPECT_EQ(values(a), (std::vector<double>{-5, -3, -1, 1, 3, 5}));
  EXPECT_TRUE(std::isinf(values(vec({1}) / 0.0)[0]));  // division by zero is not checked
}

TEST(ArrayMath, OutputFormsTakeTheFirstOperandsShape) {
  arr m = make({1, 2, 3, 4, 5, 6}, 2, 3), v = vec({1, 1, 1, 2, 2, 2}), z = vec({9});
  // z starts with one element and must be resized by the call; the second call then takes it from
  // 2D back to 1D.
  QV::difference(z, m, v);
  EXPECT_EQ(shape(z), "2:2,3");
  EXPECT_EQ(values(z), (std::vector<double>{0, 1, 2, 2, 3, 4}));
  QV::elementWiseProduct(z, v, m);
  EXPECT_EQ(shape(z), "1:6");
  EXPECT_EQ(values(z), (std::vector<double>{1, 2, 3, 8, 10, 12}));
}

TEST(ArrayMath, SizeMismatchesHalt) {
  arr six(6), five(5);
  six = 1.0;
  five = 1.0;
  // EXPECT_DEATH reads its message as a regular expression, where bare parentheses would form a
  // group, hence literal() around this text.
  const std::string binary = "CHECK failed: " + literal("binary operator on different array dimensions (6, 5)");
  EXPECT_DEATH(six + five, binary);
  EXPECT_DEATH(six - five, binary);
  EXPECT_DEATH(six / five, binary);
  // The statement runs in a child process, so six is unchanged for the checks below.
  EXPECT_DEATH(six -= five, binary);
  arr z;
  EXPECT_DEATH(QV::difference(z, six, five), "CHECK failed: must have same size for subtracting!");
  EXPECT_DEATH(six % five, "CHECK failed: must have same size for element-wise multiplication!");
  EXPECT_DEATH(QV::scalarProduct(six, five), literal("scalar product on different array dimensions (6, 5)"));
}

TEST(ArrayMath, ReductionsSumFromTheLastElement) {
  // From the end, each 1 meets big alone and is rounded away. From the front the ones first gather
  // to 3, which is enough to move big.
  arr a = vec({1, 1, 1, big});
  EXPECT_EQ(QV::sum(a), big);  // from the first element it would be big + 4
  EXPECT_EQ(QV::sum(vec({})), 0);
  // The square of 2^27 is 2^54, so the squared terms are those of the sum above and test the order
  // in the same way.
  arr r = vec({1, 1, 1, std::ldexp(1.0, 27)});
  EXPECT_EQ(QV::sumOfSquares(r), big);
  EXPECT_EQ(QV::scalarProduct(r, r), big);
  EXPECT_EQ(QV::scalarProduct(vec({1, 2, 3}), make({4, 5, 6}, 3, 1)), 32);  // shapes are ignored
  EXPECT_EQ(QV::norm(vec({3, 4})), 5);
  EXPECT_EQ(QV::max(1, 2), 2);
  EXPECT_EQ(QV::max(2, 1), 2);
  EXPECT_TRUE(std::isnan(QV::max(1, NAN)));  // x > y fails, so y
  EXPECT_EQ(QV::max(NAN, 1), 1);
}

TEST(ArrayMath, WeightedScalarProductRunsRowsThenColumns) {
  // With ones on both sides the four terms are the elements of g: the sum stays big when the ones
  // meet it singly, and becomes big + 4 when they gather to 3 first.
  arr g = make({big, 1, 1, 1}, 2, 2), one = vec({1, 1});
  EXPECT_EQ(QV::scalarProduct(g, one, one), big);  // column order would give big + 4
  // The matrix is not symmetric, so swapped sides would show: g times (1, -1) is (-1, -1), and (1,
  // 2) times that is -3, while the transposed matrix would give -6.
  EXPECT_EQ(QV::scalarProduct(make({1, 2, 3, 4}, 2, 2), vec({1, 2}), vec({1, -1})), -3);
  EXPECT_DEATH(QV::scalarProduct(make({1, 2, 3, 4}, 2, 2), one, vec({1, 2, 3})),
               literal("scalar product on different array dimensions (2, 3)"));
  // Here the matrix is what does not fit, first a vector of four and then a 3 x 2 matrix, yet the
  // message names the two vector lengths, which agree.
  EXPECT_DEATH(QV::scalarProduct(vec({1, 2, 3, 4}), one, one),
               literal("scalar product on different array dimensions (2, 2)"));
  EXPECT_DEATH(QV::scalarProduct(make({1, 2, 3, 4, 5, 6}, 3, 2), one, one),
               literal("scalar product on different array dimensions (2, 2)"));
}

TEST(ArrayMath, WeightedSquaredDistanceEqualsDifferenceThenScalarProduct) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (uint32_t n : {1u, 3u, 9u, 21u}) {
    arr g(n, n), a(n), b(n), d;
    for (double* p = g.elements; p != g.elementsEnd; ++p) *p = u(random);
    for (uint32_t i = 0; i < n; i++) a(i) = u(random), b(i) = u(random);
    QV::difference(d, a, b);
    // Equality is exact, so both ways must round alike: changing the order of the additions in
    // just one of the two functions can break this.
    EXPECT_EQ(QV::weightedSquaredDistance(g, a, b), QV::scalarProduct(g, d, d)) << n;  // bit for bit
  }
  arr g2 = make({1, 0, 0, 1}, 2, 2);
  // The differences are 3 and -4, and with the unit matrix as weights 9 + 16 = 25.
  EXPECT_EQ(QV::weightedSquaredDistance(g2, vec({4, 1}), vec({1, 5})), 25);
  // Unequal vector lengths give the message of the subtraction; with equal lengths, a matrix that
  // does not fit gives that of the scalar product.
  EXPECT_DEATH(QV::weightedSquaredDistance(g2, vec({1, 2}), vec({1, 2, 3})),
               "CHECK failed: must have same size for subtracting!");
  EXPECT_DEATH(QV::weightedSquaredDistance(make({1, 2, 3}, 3, 1), vec({1, 2}), vec({1, 2})),
               literal("scalar product on different array dimensions (2, 2)"));
}

TEST(ArrayMath, InnerProductRules) {
  // The first entry of m23 times m32 is 1*1 + 2*3 + 3*5 = 22. A vector on the left acts as a
  // column before a one-row matrix, giving the outer product, and as a row before a matrix with as
  // many rows as it has elements.
  arr m23 = make({1, 2, 3, 4, 5, 6}, 2, 3), m32 = make({1, 2, 3, 4, 5, 6}, 3, 2);
  struct Case {
    const char* name;
    arr a, b;
    std::string shape;
    std::vector<double> expected;
  } cases[] = {
      {"matrix times matrix", m23, m32, "2:2,2", {22, 28, 49, 64}},
      {"matrix times vector", m23, vec({1, 0, -1}), "1:2", {-2, -2}},
      {"vector times row", vec({1, 2, 3}), make({1, 10, 100}, 1, 3), "2:3,3", {1, 10, 100, 2, 20, 200, 3, 30, 300}},
      {"vector times matrix", vec({1, -1}), m23, "1:3", {-3, -3, -3}},
      {"vector times one element", vec({1, 2, 3}), vec({2}), "1:3", {2, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arr z = make({9, 9, 9, 9}, 2, 2);  // a result array in use is overwritten
    QV::innerProduct(z, c.a, c.b);
    EXPECT_EQ(shape(z), c.shape);
    EXPECT_EQ(values(z), c.expected);
    arr product = c.a * c.b;
    EXPECT_EQ(values(product), c.expected);
  }
}

TEST(ArrayMath, InnerProductHalts) {
  arr m23 = make({1, 2, 3, 4, 5, 6}, 2, 3);
  // The three messages separate lengths that do not match in a supported combination, two vectors
  // whose product is ambiguous even at equal lengths, and numbers of dimensions without a rule. A
  // right-hand vector of one element is no ambiguity: it scales the left one.
  const std::string wrong = "CHECK failed: wrong dimensions for inner product";
  const std::string which = literal("what do you want? scalar product or element wise multiplication?");
  const std::string notYet = "--- inner product - not yet implemented for these dimensions";
  struct Case {
    const char* name;
    arr a, b;
    std::string message;
  } cases[] = {
      {"matrix times matrix", m23, m23, wrong},
      {"matrix times short vector", m23, vec({1, 2}), wrong},
      {"vector times long row", vec({1, 2, 3}), make({1, 2, 3, 4}, 1, 4), wrong},
      {"one element times a row", vec({2}), make({1, 2}, 1, 2), wrong},  // the outer product needs equal lengths
      {"vector times matrix", vec({1, 2, 3}), m23, wrong},
      {"two vectors", vec({1, 2, 3}), vec({1, 2, 3}), which},
      {"two empty vectors", vec({}), vec({}), which},
      {"3D", make({1, 2}, 1, 1, 2), vec({1}), notYet},
      {"matrix times 3D", m23, make({1, 2}, 1, 1, 2), notYet},
      {"no dimensions", arr(), vec({1}), notYet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.a * c.b, c.message);
  }
}

TEST(ArrayMath, Transpose) {
  // Rows become columns, so memory order now runs down the columns of the original: 1, 4, then 2,
  // 5, then 3, 6.
  arr t = ~make({1, 2, 3, 4, 5, 6}, 2, 3);
  EXPECT_EQ(shape(t), "2:3,2");
  EXPECT_EQ(values(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  // A vector counts as a column, so its transpose is a matrix of one row with the elements in the
  // same order.
  arr row = ~vec({1, 2, 3, 4});
  EXPECT_EQ(shape(row), "2:1,4");
  EXPECT_EQ(values(row), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_DEATH(~make({1}, 1, 1, 1), "CHECK failed: can only transpose up to 2D arrays");
  // An array without dimensions is within the 2D limit and halts with a message of its own.
  EXPECT_DEATH(~arr(), " --- transpose not implemented for this dims");
}
