// The comment output and the sampled geometry cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "CommentCapture.h"
#include "Orv_Config.h"
#include "Orv_GeometryCell.h"

using Orv::Orv_GeometryCell;
using Orv::Orv_Vector3D;

namespace {

// Comments written by one Orv_OutputComment call, with or without a stream set.
std::string CommentOutput(const char* text, bool withStream) {
  // CaptureComments runs this lambda with a stream in place. Clearing the pointer inside the
  // lambda, not before the call, therefore gives the silent case: the text has nowhere to go and
  // the capture returns "".
  return orvtest::CaptureComments([&] {
    if (!withStream) Orv::Orv_OutputStream = nullptr;
    Orv::Orv_OutputComment(text);
  });
}

}  // namespace

TEST(CommentOutput, WritesOnePrefixedLineOnlyWhenAStreamIsSet) {
  EXPECT_EQ(Orv::Orv_OutputStream, nullptr);  // comments are dropped by default
  EXPECT_EQ(Orv::orv_alinea, "  * ");
  EXPECT_EQ(Orv::orv_endl, "\n");
  // Each expected line is orv_alinea, the text and orv_endl joined. The third text carries % signs
  // to prove that it is written as plain data and never read as a format string.
  struct Case {
    const char* text;
    bool withStream;
    const char* expected;
  } cases[] = {{"abc", false, ""}, {"abc", true, "  * abc\n"}, {"100% %s %d", true, "  * 100% %s %d\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CommentOutput(c.text, c.withStream), c.expected);
  }
}

TEST(GeometryCell, SamplingPutsCornersAndEdgeMidpointsInPlace) {
  // The corners run round the quadrilateral, so P2 lies diagonally opposite P0 and belongs at (1,
  // 1), while P3 belongs at (0, 1). Swapping the last two would twist the cell.
  Orv_Vector3D P0(0, 0, 0), P1(2, 0, 0), P2(2, 4, 1), P3(0, 4, 3);
  Orv_GeometryCell cell;
  cell.InitSampling(P0, P1, P2, P3, 2, 2);
  auto& g = cell.GetPositions();
  ASSERT_EQ(g.GetWidth(), 2u);
  ASSERT_EQ(g.GetHeight(), 2u);
  EXPECT_EQ(cell.GetSecondGrid().GetWidth(), 2u);
  EXPECT_EQ(cell.GetSecondGrid().GetHeight(), 2u);
  auto expectAt = [&](unsigned i, unsigned j, const Orv_Vector3D& p) {
    SCOPED_TRACE(testing::Message() << "(" << i << ", " << j << ")");
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(cell.GetPositions().GetData(i, j)[k], p[k]);
  };
  expectAt(0, 0, P0);
  expectAt(1, 0, P1);
  expectAt(1, 1, P2);
  expectAt(0, 1, P3);

  // Three columns: the middle one holds the midpoints of P0-P1 (row 0) and P3-P2 (last row).
  cell.InitSampling(P0, P1, P2, P3, 3, 4);
  expectAt(0, 0, P0);
  expectAt(2, 0, P1);
  expectAt(2, 3, P2);
  expectAt(0, 3, P3);
  expectAt(1, 0, (P0 + P1) * 0.5);
  expectAt(1, 3, (P3 + P2) * 0.5);
  // Row 1 of 4 lies a third of the way down the middle column: (1, 0, 0) * 2/3 + (1, 4, 2) * 1/3 =
  // (1, 4/3, 2/3).
  expectAt(1, 1, ((P0 + P1) * 0.5) * (2.0 / 3) + ((P3 + P2) * 0.5) * (1.0 / 3));
}

TEST(GeometryCell, DegenerateSizesGiveNotANumberOrNothing) {
  Orv_Vector3D P0(0, 0, 0), P1(1, 0, 0), P2(1, 1, 0), P3(0, 1, 0);
  Orv_GeometryCell cell;
  // One column yields NaN coordinates, not P0, so a caller that needs usable positions must ask
  // for at least two columns.
  cell.InitSampling(P0, P1, P2, P3, 1, 3);
  ASSERT_EQ(cell.GetPositions().GetWidth(), 1u);
  for (unsigned j = 0; j < 3; ++j) EXPECT_TRUE(std::isnan(cell.GetPositions().GetData(0, j)[0]));
  cell.InitSampling(P0, P1, P2, P3, 0, 5);
  EXPECT_EQ(cell.GetPositions().GetWidth(), 0u);
  EXPECT_EQ(cell.GetPositions().GetHeight(), 5u);

  // SetData ignores positions outside the grid.
  Orv::Orv_GeometryCell_Template<Orv_Vector3D> grid;
  // Valid indices are 0 and 1 in both directions, so the first two writes below are each one past
  // the end.
  grid.Reset(2, 2);
  Orv_Vector3D v(7, 8, 9);
  grid.SetData(2, 0, v);
  grid.SetData(0, 2, v);
  grid.SetData(1, 1, v);
  EXPECT_EQ(grid.GetData(1, 1)[2], 9);
  EXPECT_EQ(grid.GetData(0, 0)[2], 0);
}
