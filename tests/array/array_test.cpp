// The array container: shapes, checked access, the growth rule, growing and
// shrinking, views, and element types copied by bytes or element by element.
#include <gtest/gtest.h>

#include <vector>

#include "array/array.h"
#include "tests/std/asan_options.h"
#include "tests/array/array_fixture.h"
#include "tests/std/test_support.h"

using QV::Array;

namespace {

// A record type that counts its live objects and remembers where it was assigned.
struct Record {
  // The counter goes up in both constructors and down in the destructor, so it also shows whether
  // a container leaves a slot unconstructed or destroys one twice.
  static int alive;
  // Holds the targets of assignment in call order, which lets a test see the direction in which a
  // block was copied.
  static std::vector<const Record*> assigned;
  double x = 0;
  Record() { alive++; }
  Record(const Record& r) : x(r.x) { alive++; }
  ~Record() { alive--; }
  Record& operator=(const Record& r) {
    x = r.x;
    assigned.push_back(this);
    return *this;
  }
};
int Record::alive = 0;
std::vector<const Record*> Record::assigned;

// A large element, for allocations that cannot succeed.
struct Megabyte {
  // 1 << 20 bytes each, so a request of 2^22 elements comes to 2^42 bytes.
  char bytes[1 << 20];
};

}  // namespace

TEST(Array, ConstructionGivesShapeAndExactlyTheSlotsAsked) {
  Array<double> empty;
  EXPECT_EQ(empty.elements, nullptr);
  EXPECT_EQ(empty.elementsEnd, nullptr);
  // One unsigned sum stands for three checks: it is 0 here when dimensions, count and capacity are
  // all 0.
  EXPECT_EQ(empty.nd() + empty.N() + empty.capacity, 0u);
  EXPECT_FALSE(empty.isView);
  EXPECT_TRUE(empty.memMove);

  // Extents past the last dimension are expected to read 0, so a vector of 5 has e1 = e2 = 0.
  struct Case {
    Array<double> a;
    uint32_t nd, n, e0, e1, e2;
  } cases[] = {
      {Array<double>(5), 1, 5, 5, 0, 0},
      {Array<double>(2, 3), 2, 6, 2, 3, 0},
      {Array<double>(2, 3, 4), 3, 24, 2, 3, 4},
      {Array<double>(0), 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.nd(), c.nd);
    EXPECT_EQ(c.a.N(), c.n);
    // The first allocation takes exactly the count asked for; the spare slots of the growth rule
    // come only with later growth.
    EXPECT_EQ(c.a.capacity, c.n);
    EXPECT_EQ(c.a.elementsEnd, c.a.elements + c.n);
    EXPECT_EQ(c.a.d0(), c.e0);
    EXPECT_EQ(c.a.d1(), c.e1);
    EXPECT_EQ(c.a.d2(), c.e2);
  }
  EXPECT_EQ(cases[3].a.elements, nullptr);  // a 0-element resize allocates nothing
}

TEST(Array, ElementaryTypesMoveAsBytes) {
  EXPECT_TRUE(Array<bool>::memMoveDefault && Array<char>::memMoveDefault &&
              Array<unsigned char>::memMoveDefault && Array<short>::memMoveDefault &&
              Array<unsigned short>::memMoveDefault && Array<int>::memMoveDefault &&
              Array<unsigned int>::memMoveDefault && Array<long>::memMoveDefault &&
              Array<unsigned long>::memMoveDefault && Array<float>::memMoveDefault &&
              Array<double>::memMoveDefault);
  // The byte-copy default goes by exact type, not by size or representation: signed char is a
  // different type from char, and long long from long, so neither inherits the default of its
  // neighbour. Pointers, records and nested arrays are copied by assignment as well.
  EXPECT_FALSE(Array<signed char>::memMoveDefault || Array<long long>::memMoveDefault ||
               Array<double*>::memMoveDefault || Array<Record>::memMoveDefault ||
               Array<Array<double>>::memMoveDefault);
  EXPECT_EQ(Array<double>::elementSize, 8u);
  EXPECT_FALSE(Array<Record>().memMove);
}

TEST(Array, StorageIsRowMajor) {
  Array<double> m = counting(2, 3);
  // Since counting numbers the elements from 1 in memory order, m(1, 0) at offset 1 * 3 + 0 = 3
  // holds 4.
  EXPECT_EQ(m(1, 0), 4);
  EXPECT_EQ(&m(1, 2), m.elements + 5);
  Array<double> t(2, 3, 4);
  // The offset works out as (1 * 3 + 2) * 4 + 3 = 23, the last of the 24 elements.
  EXPECT_EQ(&t(1, 2, 3), t.elements + (1 * 3 + 2) * 4 + 3);
  EXPECT_EQ(&t(0, 1, 0), t.elements + 4);
}

TEST(Array, RangeErrorsNameShapeAndIndices) {
  Array<double> v(3), m(3, 4), t(2, 3, 4);
  // In the message the first pair is the array's dimension count against the number of indices
  // given, and each later pair is an index against its extent.
  EXPECT_DEATH(v(3), "CHECK failed: " + QVTest::literal("1D range error (1=1,3<3)"));
  EXPECT_DEATH(m(5), QVTest::literal("1D range error (2=1,5<3)"));
  EXPECT_DEATH(m(3, 0), QVTest::literal("2D range error (2=2,3<3,0<4)"));
  EXPECT_DEATH(m(0, 4), QVTest::literal("2D range error (2=2,0<3,4<4)"));
  // A wrong number of indices halts even where the indices themselves are small; the dimension the
  // vector lacks is printed with extent 0.
  EXPECT_DEATH(v(0, 0), QVTest::literal("2D range error (1=2,0<3,0<0)"));
  EXPECT_DEATH(t(0, 3, 0), QVTest::literal("3D range error (3=3,0<2,3<3,0<4)"));
  EXPECT_DEATH(m(0, 0, 0), QVTest::literal("3D range error (2=3,0<3,0<4,0<0)"));
}

TEST(Array, AppendingGrowsCapacityByTheFixedRule) {
  Array<double> a;
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 200; i++) {
    a.append(i);
    // Records a capacity only when it changes, so the list holds one entry per reallocation rather
    // than 200 entries.
    if (capacities.empty() || capacities.back() != a.capacity) capacities.push_back(a.capacity);
  }
  // The first element takes 1 slot, and each later growth to n elements takes 2n + 10: 2 gives 14,
  // 15 gives 40, 41 gives 92, 93 gives 196 and 197 gives 404.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 14, 40, 92, 196, 404}));
  EXPECT_EQ(a.N(), 200u);
  EXPECT_EQ(a(199), 199);
  EXPECT_EQ(a(0), 0);
}

TEST(Array, ShrinkingKeepsTheBlockUntilAQuarter) {
  // The rows sit on both sides of the threshold. They agree with moving to 2n + 10 slots once that
  // is less than half the capacity in whole numbers: from 100, n = 20 needs 50 and stays, while n
  // = 19 needs 48 and moves. From 21, the 10 slots for n = 0 are not below 21 / 2 = 10, but from
  // 22 they are below 11.
  struct Case {
    uint32_t from, to, capacity;
    bool sameBlock;
  } cases[] = {
      {21, 0, 21, true},  {22, 0, 10, false}, {100, 20, 100, true},
      {100, 19, 48, false}, {100, 100, 100, true}, {100, 101, 212, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Array<double> a = counting(c.from);
    double* block = a.elements;
    a.resizeKeep(c.to);
    EXPECT_EQ(a.capacity, c.capacity);
    EXPECT_EQ(a.elements == block, c.sameBlock);
    // Whether or not the block moved, the common prefix must survive; slots gained by growing are
    // not checked because no value is promised for them here.
    for (uint32_t i = 0; i < std::min(c.from, c.to); i++) EXPECT_EQ(a(i), i + 1);
  }
}

TEST(Array, ResizeToZeroFreesOnlyLargeBlocks) {
  // 21 and 22 are neighbours across the shrinking threshold for an empty result, so one block
  // stays and the other is replaced by one of 2 * 0 + 10 slots.
  Array<double> small(21), large(22);
  double* block = small.elements;
  small.resize(0);
  large.resize(0);
  EXPECT_EQ(small.capacity, 21u);
  EXPECT_EQ(small.elements, block);
  EXPECT_EQ(large.capacity, 10u);
  EXPECT_EQ(small.N() + large.N(), 0u);
  // With the block kept, emptiness shows only in the end pointer, which has to go back to the
  // start.
  EXPECT_EQ(small.elementsEnd, small.elements);
}

TEST(Array, ResizeKeepKeepsMemoryOrder) {
  Array<double> m = counting(2, 3);
  m.resizeKeep(3, 2);
  EXPECT_EQ(values(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(m(1, 0), 3);  // positions follow memory, not (i,j)
  // Eight elements exceed the six slots, so this call reallocates. Only the first six values are
  // compared, through the raw pointer, as the last two were never set.
  m.resizeKeep(2, 4);
  EXPECT_EQ(std::vector<double>(m.elements, m.elements + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  m.resizeKeep(4);
  EXPECT_EQ(m.nd(), 1u);
  EXPECT_EQ(values(m), (std::vector<double>{1, 2, 3, 4}));
}

TEST(Array, ResizeLikeAndReshape) {
  Array<double> t(2, 3, 4), a;
  a.resizeLike(t);
  EXPECT_EQ(a.nd(), 3u);
  EXPECT_EQ(a.N(), 24u);
  EXPECT_EQ(a.d2(), 4u);

  Array<double> m = counting(2, 3);
  double* block = m.elements;
  m.reshape(3, 2);
  EXPECT_EQ(m.nd(), 2u);
  // Packs two single-digit extents into one number, so 32 means 3 rows of 2 columns. Later tests
  // use the same form.
  EXPECT_EQ(m.d0() * 10 + m.d1(), 32u);
  EXPECT_EQ(m.elements, block);
  EXPECT_EQ(values(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_DEATH(m.reshape(4, 2), "CHECK failed: reshape must preserve total memory size");
  Array<double> none(0);
  EXPECT_DEATH(none.reshape(65536, 65536), "reshape must preserve total memory size");  // 2^32 is not 0
}

TEST(Array, FillAssignAndCopy) {
  Array<double> m(2, 3);
  m = 7.0;
  EXPECT_EQ(values(m), std::vector<double>(6, 7.0));

  Array<double> c = counting(2, 3), d(5);
  // Assignment replaces the target's shape as well as its values: a vector of 5 becomes a 2 by 3
  // matrix with a block of its own.
  d = c;
  EXPECT_EQ(d.nd(), 2u);
  EXPECT_EQ(values(d), values(c));
  EXPECT_NE(d.elements, c.elements);

  Array<double> row = c.subarray(1);
  Array<double> copy(row);  // the copy of a view is an ordinary array
  EXPECT_FALSE(copy.isView);
  EXPECT_NE(copy.capacity, 0u);
  EXPECT_EQ(values(copy), (std::vector<double>{4, 5, 6}));
}

TEST(Array, RecordsAreCopiedElementByElementAndStayConstructed) {
  // The counter is static, so it is reset in case other code has left it at another value.
  Record::alive = 0;
  {
    Array<Record> a(5);
    EXPECT_EQ(Record::alive, 5);
    for (uint32_t i = 0; i < 5; i++) a(i).x = i;
    // Cleared after the elements are set up, so that the list holds only the assignments made by
    // the append below.
    Record::assigned.clear();
    a.append(Record());  // the second growth: 2 * 6 + 10 slots, kept from the highest index down
    EXPECT_EQ(a.capacity, 22u);
    // All 22 slots hold constructed records, the spare ones included, while the old block's 5 and
    // the temporary argument are gone by now.
    EXPECT_EQ(Record::alive, 22);
    // Five assignments carry the old elements over and a sixth stores the appended one.
    ASSERT_EQ(Record::assigned.size(), 6u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(Record::assigned[i], a.elements + 4 - i);
    EXPECT_EQ(a(3).x, 3);

    Array<Record> b;
    b = a;
    EXPECT_EQ(b(4).x, 4);
    EXPECT_DEATH(a.zeroBytes(), "CHECK failed: can set array's memory to zero only if memMove option is true");
    // Six elements in one row give removeRow a matrix and a valid row index, so the element type
    // is the only reason left to halt.
    a.resize(1, 6);
    EXPECT_DEATH(a.removeRow(0), "CHECK failed: only with memMove");
  }
  // The inner scope has ended, so both arrays are destroyed and a nonzero count would mean a
  // leaked or doubly destroyed record.
  EXPECT_EQ(Record::alive, 0);
}

TEST(Array, ZeroBytes) {
  Array<double> a = counting(4);
  a.zeroBytes();
  EXPECT_EQ(values(a), std::vector<double>(4, 0.0));
}

TEST(Array, AppendElement) {
  Array<double> m = counting(2, 3);
  // A single element does not fill a row of width 3, so the matrix becomes a vector of 7. The n by
  // 1 column further down keeps its two dimensions, because there one element is a whole row.
  m.append(7);
  EXPECT_EQ(m.nd(), 1u);
  EXPECT_EQ(values(m), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));

  Array<double> column = counting(3, 1);
  column.append(4);
  EXPECT_EQ(column.nd(), 2u);
  EXPECT_EQ(column.d0() * 10 + column.d1(), 41u);
  EXPECT_EQ(column(3, 0), 4);

  Array<double> a = counting(1);
  // Capacity goes 1, 14, 40 over these appends, so the block moves twice while the argument refers
  // into it. The value must be taken before the old block is released.
  for (int i = 0; i < 30; i++) a.append(a(0));  // the element may live in the block that moves
  EXPECT_EQ(values(a), std::vector<double>(31, 1.0));
}

TEST(Array, AppendArray) {
  Array<double> row = counting(3);
  Array<double> rows;
  // Removing the only row of a 1 by 3 matrix is how this test gets a 0 by 3 array, which can then
  // collect rows of width 3.
  rows.resize(1, 3);
  rows.removeRow(0);
  EXPECT_EQ(rows.nd(), 2u);
  EXPECT_EQ(rows.N(), 0u);
  EXPECT_EQ(rows.d1(), 3u);  // keeps its row width
  rows.append(row);
  rows.append(row);
  EXPECT_EQ(rows.d0() * 10 + rows.d1(), 23u);
  EXPECT_EQ(values(rows), (std::vector<double>{1, 2, 3, 1, 2, 3}));

  Array<double> empty;
  empty.append(row);
  EXPECT_EQ(empty.nd(), 1u);
  EXPECT_EQ(values(empty), (std::vector<double>{1, 2, 3}));

  Array<double> square = counting(2, 2);
  square.append(row);  // not a row of this width: 1D
  EXPECT_EQ(square.nd(), 1u);
  EXPECT_EQ(values(square), (std::vector<double>{1, 2, 3, 4, 1, 2, 3}));

  // the appended array may be the array itself or a row of it, in the block that moves
  Array<double> twice = counting(3);
  // Growing from 3 to 6 elements moves the block, and the source's own count changes with it; both
  // the old values and the old count of 3 are needed for the copy.
  twice.append(twice);
  EXPECT_EQ(values(twice), (std::vector<double>{1, 2, 3, 1, 2, 3}));
  Array<double> grid = counting(2, 3);
  // The argument is a view into grid's block, and 9 elements do not fit in 6 slots, so the view's
  // memory is replaced during the call.
  grid.append(grid.subarray(0));
  EXPECT_EQ(grid.d0() * 10 + grid.d1(), 33u);
  EXPECT_EQ(values(grid), (std::vector<double>{1, 2, 3, 4, 5, 6, 1, 2, 3}));
}

TEST(Array, RemoveRow) {
  Array<double> m = counting(3, 2);
  m.removeRow(1);
  EXPECT_EQ(m.d0(), 2u);
  EXPECT_EQ(values(m), (std::vector<double>{1, 2, 5, 6}));
  // Row 1 is now the last row, so nothing has to move down.
  m.removeRow(1);
  EXPECT_EQ(values(m), (std::vector<double>{1, 2}));

  Array<double> v(3);
  EXPECT_DEATH(v.removeRow(0), "CHECK failed: only for matricies");
  EXPECT_DEATH(m.removeRow(1), "CHECK failed: range check error");
}

TEST(Array, RemoveByLastMovesTheLastElement) {
  Array<double> a = counting(5);
  // The last value, 5, fills the hole at index 1, so the order of the elements is not kept.
  a.removeByLast(1);
  EXPECT_EQ(values(a), (std::vector<double>{1, 5, 3, 4}));
  // Index 3 is the last element itself, and removal only shortens the array.
  a.removeByLast(3);
  EXPECT_EQ(values(a), (std::vector<double>{1, 5, 3}));
  Array<double> empty(0);
  // An empty array has no last element; the range check halts before one is looked for.
  EXPECT_DEATH(empty.removeByLast(0), QVTest::literal("1D range error (1=1,0<0)"));
}

TEST(Array, SubarrayIsAViewOfARowOrSlice) {
  Array<double> m = counting(3, 4);
  Array<double> row = m.subarray(1);
  EXPECT_TRUE(row.isView);
  EXPECT_EQ(row.capacity, 0u);
  EXPECT_EQ(row.nd(), 1u);
  EXPECT_EQ(row.N(), 4u);
  EXPECT_EQ(row.elements, &m(1, 0));
  // Writing through the view changes the matrix, since the two share memory.
  row(2) = 70;
  EXPECT_EQ(m(1, 2), 70);
  row = 0.0;
  row = counting(2, 2);  // same element count: the view takes the shape, the source the values
  EXPECT_EQ(row.nd(), 2u);
  EXPECT_EQ(m(1, 3), 4);

  Array<double> t(2, 3, 4);
  t = 1.0;
  Array<double> slice = t.subarray(1);
  EXPECT_EQ(slice.nd(), 2u);
  EXPECT_EQ(slice.d0() * 10 + slice.d1(), 34u);
  EXPECT_EQ(slice.elements, &t(1, 0, 0));
  // Slice 1 is the last of two, so its end coincides with the end of the whole array.
  EXPECT_EQ(slice.elementsEnd, t.elementsEnd);

  Array<double> v(3);
  EXPECT_DEATH(v.subarray(1), "CHECK failed: can't create subarray of array less than 2 dimensions");
  EXPECT_DEATH(m.subarray(3), QVTest::literal("2D range error (2=2,3<3,0<4)"));
}

TEST(Array, ViewsTakeResizesOfTheirOwnSizeOnly) {
  Array<double> m = counting(2, 6), whole;
  // Gives the array a block of its own first, so that viewOf is tested on an owner; capacity 0
  // afterwards marks that it no longer owns storage.
  whole = counting(4);
  whole.viewOf(m);
  EXPECT_TRUE(whole.isView);
  EXPECT_EQ(whole.capacity, 0u);
  EXPECT_EQ(whole.elements, m.elements);
  EXPECT_EQ(whole.d1(), 6u);

  Array<double> row = m.subarray(0);
  // 2 * 3 equals the row's 6 elements, so only the shape changes and the view still reads the
  // matrix's memory.
  row.resize(2, 3);
  EXPECT_EQ(row.nd(), 2u);
  EXPECT_EQ(row(1, 2), 6);
  const char* message = "real resize of subarray is not allowed! \\(only a resize without changing memory size\\)";
  EXPECT_DEATH(row.resize(7), message);
  EXPECT_DEATH(row.append(1.0), message);
  // The view spans all 12 elements and row has 6, so even a smaller size is refused.
  EXPECT_DEATH(whole.resizeLike(row), message);
}

TEST(Array, AllocationFailureHaltsWithTheRequestedBytes) {
  Array<Megabyte> fresh;
  EXPECT_DEATH(fresh.resize(1u << 22), "HALT:src/array/array.h:[0-9]+:\n --- QV::Array failed memory allocation of 4398046511104bytes --- \n$");
  Array<Megabyte> grown(1);  // the second growth asks for 2n + 10 slots; the message names n
  // The allocation tried is for 2 * 2^22 + 10 slots, yet the expected number is still 2^22 * 2^20
  // bytes.
  EXPECT_DEATH(grown.resize(1u << 22), "allocation of 4398046511104bytes");
  Array<double> doubles(1);  // 2n + 10 slots beyond 32 bits
  // 2 * 3000000000 + 10 = 6000000010 is above 2^32, so the slot count must be formed in 64 bits;
  // the message gives 3000000000 * 8 bytes.
  EXPECT_DEATH(doubles.resize(3000000000u), "allocation of 24000000000bytes");
}

TEST(Array, ElementCountsOfSeveralDimensionsAreFormedIn64Bits) {
  // each product wraps to a small count in 32 bits: 65536^2 = 2^32 -> 0, 3 x 2^31 -> 2^31
  struct Case {
    uint32_t e0, e1, e2;  // e2 = 0: two dimensions
    const char* bytes;
  } cases[] = {
      {65536, 65536, 0, "allocation of 34359738368bytes"},
      {3, 1u << 31, 0, "allocation of 51539607552bytes"},
      {65536, 65536, 2, "allocation of 68719476736bytes"},
      {1u << 31, 1u << 31, 1u << 31, "allocation of 18446744073709551615bytes"},  // saturated
  };
  for (const Case& c : cases) {
    Array<double> a;
    if (c.e2)
      EXPECT_DEATH(a.resize(c.e0, c.e1, c.e2), c.bytes) << c.e0 << " " << c.e1 << " " << c.e2;
    else
      EXPECT_DEATH(a.resize(c.e0, c.e1), c.bytes) << c.e0 << " " << c.e1;
    // A filled array takes the growth path with kept contents, where a wrapped count would look
    // like an ordinary small resize.
    Array<double> kept(2, 2);
    if (!c.e2) {
      EXPECT_DEATH(kept.resizeKeep(c.e0, c.e1), c.bytes);
    }
  }
  // a count that fits is allocated whole: every element of the last row can be written
  Array<char> wide;
  wide.resize(2, 1u << 20);
  // Touches offset 2^21 - 1, the last byte of the block.
  wide(1, (1u << 20) - 1) = 'x';
  EXPECT_EQ(wide.N(), 2u << 20);
}
