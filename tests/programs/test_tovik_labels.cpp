// Tovik's Label against the voxel values of each data type, as whole runs (ProgramRows.h): two
// touching blocks of neighbouring values, A and B, and a label that must select exactly A, B or
// nothing. Integer data (uint8, int16, int32) is compared exactly over the whole range of the
// type, so 32-bit labels beyond 2^24 (which a float cannot hold) select only their own voxels;
// float data is truncated toward zero before the comparison. Every selecting run writes the
// mask, which must keep the input's header (data type and byte order) and hold exactly 1 on the
// selected block and 0 elsewhere, in the input's own type.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramRows.h"

namespace {

using programrows::Outcome;

// The grid and its two blocks: A at x 2..5, B at x 6..9 (sharing a face with A), both over
// y and z 2..5; everything else is 0.
const int kX = 13, kY = 8, kZ = 8;

enum class Block { kA, kB, kNone };

bool InBlock(int x, int y, int z, Block b) {
  if (y < 2 || y > 5 || z < 2 || z > 5) return false;
  if (b == Block::kA) return x >= 2 && x <= 5;
  if (b == Block::kB) return x >= 6 && x <= 9;
  return false;
}

std::vector<double> TwoBlocks(double a, double b) {
  std::vector<double> v(static_cast<size_t>(kX) * kY * kZ, 0.0);
  size_t i = 0;
  for (int z = 0; z < kZ; ++z)
    for (int y = 0; y < kY; ++y)
      for (int x = 0; x < kX; ++x, ++i) {
        if (InBlock(x, y, z, Block::kA)) v[i] = a;
        if (InBlock(x, y, z, Block::kB)) v[i] = b;
      }
  return v;
}

// Voxel i of an image file in the given type and byte order.
double Decode(const std::string& img, size_t i, int datatype, bool bigEndian) {
  const int width = orvtest::BitsPerVoxel(datatype) / 8;
  uint32_t u = 0;
  for (int k = 0; k < width; ++k) {
    const int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
    u |= static_cast<uint32_t>(static_cast<unsigned char>(img[i * static_cast<size_t>(width) + static_cast<size_t>(k)]))
         << shift;
  }
  switch (datatype) {
    case 2: return static_cast<double>(u);
    case 4: return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(u)));
    case 8: return static_cast<double>(static_cast<int32_t>(u));
    default: {
      float f;
      std::memcpy(&f, &u, 4);
      return static_cast<double>(f);
    }
  }
}

struct LabelCase {
  std::string name;
  int datatype;
  bool bigEndian;
  double a, b;        // the values of blocks A and B
  std::string label;  // the Label argument
  Block selected;     // the block the label must select (kNone: the region is empty)
};

const LabelCase kCases[] = {
    // 32-bit integers beyond 2^24 and at the ends of the range
    {"int32 2^24+1 beside 2^24 selects 2^24+1", 8, false, 16777217, 16777216, "16777217", Block::kA},
    {"int32 2^24 beside 2^24+1 selects 2^24", 8, false, 16777217, 16777216, "16777216", Block::kB},
    {"int32 2^24+1 alone is not selected by 2^24", 8, false, 16777217, 0, "16777216", Block::kNone},
    {"int32 2^24+3 beside 2^24+2, big-endian", 8, true, 16777219, 16777218, "16777219", Block::kA},
    {"int32 INT32_MAX beside INT32_MAX-1", 8, false, 2147483647, 2147483646, "2147483647", Block::kA},
    {"int32 INT32_MAX-1 beside INT32_MAX", 8, false, 2147483647, 2147483646, "2147483646", Block::kB},
    {"int32 INT32_MIN beside INT32_MIN+1", 8, false, -2147483648.0, -2147483647, "-2147483648", Block::kA},
    {"int32 INT32_MIN+1 beside INT32_MIN, big-endian", 8, true, -2147483648.0, -2147483647, "-2147483647",
     Block::kB},
    // 16-bit and 8-bit integers
    {"int16 negative label", 4, false, -5, -4, "-5", Block::kA},
    {"int16 INT16_MIN beside INT16_MAX, big-endian", 4, true, -32768, 32767, "-32768", Block::kA},
    {"int16 label beyond the type", 4, false, -32768, 32767, "32768", Block::kNone},
    {"uint8 255 beside 254", 2, false, 255, 254, "255", Block::kA},
    {"uint8 label beyond the type", 2, false, 255, 254, "511", Block::kNone},
    // floats: truncation toward zero
    {"float 2.9 is label 2, 3.0 is not", 16, false, 2.9, 3.0, "2", Block::kA},
    {"float -2.5 is label -2, -3.0 is not, big-endian", 16, true, -2.5, -3.0, "-2", Block::kA},
    {"float 3.0 beside 2.9 selects 3", 16, false, 2.9, 3.0, "3", Block::kB},
};

Outcome Row(const LabelCase& c) {
  const std::vector<std::string> args = {"@v", c.label, "0", "0", "3", "5", "0", "1", "@out.obj",
                                         "0", "0", "@b.obj", "@mask"};
  if (c.selected == Block::kNone) {
    return Outcome{c.name, "Tovik", args, 0, "The region with label=" + c.label + " is empty!\n", {"v.hdr", "v.img"},
                   {"out.obj", "b.obj", "mask.hdr", "mask.img"}}
        .Prepare([c](const std::string& dir) {
          ASSERT_TRUE(orvtest::WriteAnalyzePairExact(dir + "/v", kX, kY, kZ, TwoBlocks(c.a, c.b), c.datatype,
                                                     c.bigEndian));
        });
  }
  return Outcome{c.name, "Tovik", args, 0, "Euler Number: 2\n", {"v.hdr", "v.img"}}
      .Prepare([c](const std::string& dir) {
        ASSERT_TRUE(
            orvtest::WriteAnalyzePairExact(dir + "/v", kX, kY, kZ, TwoBlocks(c.a, c.b), c.datatype, c.bigEndian));
      })
      .Check([c](const std::string& dir, const orvtest::RunResult&) {
        EXPECT_TRUE(orvtest::FileExists(dir + "/out.obj"));
        // The mask keeps the input's header byte for byte: its data type and byte order.
        EXPECT_EQ(orvtest::ReadFile(dir + "/mask.hdr"), orvtest::ReadFile(dir + "/v.hdr"));
        const std::string img = orvtest::ReadFile(dir + "/mask.img");
        const size_t n = static_cast<size_t>(kX) * kY * kZ;
        ASSERT_EQ(img.size(), n * static_cast<size_t>(orvtest::BitsPerVoxel(c.datatype) / 8));
        size_t i = 0, wrong = 0;
        for (int z = 0; z < kZ; ++z)
          for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x, ++i) {
              const double want = InBlock(x, y, z, c.selected) ? 1.0 : 0.0;
              if (Decode(img, i, c.datatype, c.bigEndian) != want && wrong++ < 5)
                ADD_FAILURE() << "mask voxel (" << x << ", " << y << ", " << z << ") is "
                              << Decode(img, i, c.datatype, c.bigEndian) << ", not " << want;
            }
        EXPECT_EQ(wrong, 0u);
      });
}

}  // namespace

TEST(TovikLabels, EachDataTypeSelectsExactlyTheVoxelsOfItsLabel) {
  for (const LabelCase& c : kCases) programrows::CheckRow(Row(c));
}
