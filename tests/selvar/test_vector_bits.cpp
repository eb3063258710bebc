// Run-time-length vectors (shared storage on assignment) and sign bits.
#include <gtest/gtest.h>

#include "Integer2Bits.h"
#include "Orv_VectorND.h"

using Orv::Orv_VectorND;

TEST(OrvVectorND, AssignmentSharesStorageUntilReset) {
  Orv_VectorND a(3), b(3);
  for (unsigned i = 0; i < 3; ++i) b.SetData(i, 1.0 + i);
  a = b;
  a.SetData(0, 7.0);
  EXPECT_EQ(b.GetData(0), 7.0);
  Orv_VectorND c(b);  // copies share as well
  c.SetData(1, -4.0);
  EXPECT_EQ(a.GetData(1), -4.0);
  a.Reset(3);
  a.SetData(0, 9.0);
  EXPECT_EQ(b.GetData(0), 7.0);
  EXPECT_EQ(a.GetData(1), 0.0);  // fresh storage starts at zero
  // The storage outlives the vector it came from.
  Orv_VectorND d;
  {
    Orv_VectorND e(2);
    e.SetData(1, 5.5);
    d = e;
  }
  EXPECT_EQ(d.GetDim(), 2u);
  EXPECT_EQ(d.GetData(1), 5.5);
}

TEST(OrvVectorND, Arithmetic) {
  Orv_VectorND a(3), b(3);
  const double av[3] = {1.0, -2.0, 3.0}, bv[3] = {0.5, 4.0, -1.0};
  for (unsigned i = 0; i < 3; ++i) {
    a.SetData(i, av[i]);
    b.SetData(i, bv[i]);
  }
  Orv_VectorND s = a + b, d = a - b, m = a * 2.0;
  ASSERT_EQ(d.GetDim(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(s.GetData(i), av[i] + bv[i]);
    EXPECT_EQ(d.GetData(i), av[i] - bv[i]);
    EXPECT_EQ(m.GetData(i), 2.0 * av[i]);
  }
  EXPECT_EQ(a * a, 14.0);
  EXPECT_EQ(a * b, 0.5 - 8.0 - 3.0);
  // Results are new storage: the operands are untouched.
  EXPECT_EQ(a.GetData(0), 1.0);
  Orv_VectorND empty;
  EXPECT_EQ(empty.GetDim(), 0u);
  EXPECT_EQ(empty * empty, 0.0);
}

TEST(CInteger2Bits, DigitsLeastSignificantFirst) {
  struct Case {
    unsigned digits, x;
    std::vector<int> expect;
  };
  const Case cases[] = {
      {3, 5, {1, 0, 1}}, {3, 6, {0, 1, 1}}, {3, 11, {1, 1, 0}}, {1, 2, {0}}, {4, 15, {1, 1, 1, 1}},
      {32, 0x80000001u, std::vector<int>(32, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.digits << " digits of " << c.x);
    CInteger2Bits bits(c.digits);
    int* d = bits.ConvertInteger2Bits(c.x);
    std::vector<int> expect = c.expect;
    if (c.digits == 32) expect[0] = expect[31] = 1;
    for (unsigned j = 0; j < c.digits; ++j) EXPECT_EQ(d[j], expect[j]) << "digit " << j;
  }
  // The next call overwrites the same array.
  CInteger2Bits bits(3);
  int* first = bits.ConvertInteger2Bits(7);
  int* second = bits.ConvertInteger2Bits(0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second[0] + second[1] + second[2], 0);
  // No digits: nothing to write.
  CInteger2Bits none(0);
  EXPECT_NE(none.ConvertInteger2Bits(5), nullptr);
  EXPECT_EQ(none.GetNbrDigits(), 0u);
  // Counts beyond the integer's width are clamped instead of shifting out of range.
  CInteger2Bits wide(40);
  EXPECT_EQ(wide.GetNbrDigits(), 32u);
  EXPECT_EQ(wide.ConvertInteger2Bits(1)[0], 1);
}
