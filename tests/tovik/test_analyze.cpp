// Analyze 7.5 reader and writer: every data type in both byte orders against the
// independent fixture writer, result codes for bad pairs, rounding and clamping on write,
// file names, copies and the library filters, and the real volumes when present.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnalyzeFixtures.h"
#include "analyze.h"
#include "orv_run.h"

using orvtest::AnalyzeHeaderBytes;
using orvtest::AnalyzeHeaderFields;
using orvtest::AnalyzeVoxelBytes;
using orvtest::LabelVolume;

namespace {

// Reads a pair given as byte strings.
int ReadFromBytes(const std::string& hdr, const std::string& img, AnalyzeImage& image,
                  AnalyzeIOClass& io, bool signedShort = true) {
  // Header and voxels come in as separate streams, so a test can cut or pad either one without
  // touching the disk. The outcome for short voxel data differs from the path overload: here code
  // 3 leaves a zero-filled array attached, while reading short files by name gives code 3 and a
  // count of 0.
  std::istringstream h(hdr), i(img);
  return io.readImage(h, i, &image, signedShort);
}

// Voxels hold 0, 2 or 7, values that are exact in the integer and float encodings alike, so the
// write test can expect identical bytes after a round trip through each type.
LabelVolume LabelledBall() {
  LabelVolume vol = orvtest::BallVolume(11, 3.5, 2.0f);
  vol.at(0, 0, 0) = 7.0f;  // a second label in the corner
  // Three different spacings make a mixed-up axis visible in the pixdim checks, and 0.5, 1.25 and
  // 3.0 are exact in binary.
  vol.sx = 0.5f;
  vol.sy = 1.25f;
  vol.sz = 3.0f;
  return vol;
}

}  // namespace

// Every fixture shape in every data type and byte order reads as identical voxels; the
// float files hold 2.9 where the label is 2 (read exactly, truncating to the label).
TEST(AnalyzeIO, EveryDataTypeAndByteOrderReadsTheSameVoxels) {
  struct Shape {
    const char* name;
    LabelVolume vol;
  };
  // The torus and the single voxel use unequal axis sizes, so exchanging two dimensions cannot go
  // unnoticed as it would in a cube.
  std::vector<Shape> shapes = {{"labelled ball", LabelledBall()},
                               {"torus", orvtest::TorusVolume(20, 18, 9, 5.5, 2.0, 2.0f)},
                               {"two balls", orvtest::TwoBallsVolume(3.0, 2.0, 2.0f)},
                               {"hollow ball", orvtest::HollowBallVolume(13, 5.0, 2.0, 2.0f)},
                               {"one voxel", orvtest::OneVoxelVolume(4, 3, 2, 3, 2, 1, 2.0f)}};
  for (const Shape& shape : shapes) {
    const LabelVolume& vol = shape.vol;
    // Without a single voxel of label 2 the substitution below would change nothing and the
    // comparison would prove little.
    ASSERT_GT(vol.CountEqual(2.0f), 0u) << shape.name;
    for (const auto& enc : orvtest::AllAnalyzeEncodings()) {
      SCOPED_TRACE(testing::Message() << shape.name << " " << enc.name);
      // The changed copy goes to disk while vol keeps the whole labels, because the loop below
      // compares against both.
      LabelVolume stored = vol;
      // Datatype 16 is the float encoding, the one that can hold 2.9. A reader that rounded would
      // return 3 and miss both the stored value and the label 2.
      if (enc.datatype == 16)
        for (float& f : stored.v)
          if (f == 2.0f) f = 2.9f;
      const std::string dir = orvtest::ScratchDir(std::string("read_") + enc.name);
      ASSERT_TRUE(orvtest::WriteAnalyzePair(dir + "/v", stored, enc.datatype, enc.bigEndian));

      AnalyzeIOClass io;
      AnalyzeImage image;
      ASSERT_EQ(io.readImage((dir + "/v").c_str(), &image, true), 0);
      // The flag tells whether the file order differs from the machine order, so equating it with
      // bigEndian assumes the tests run on a little-endian machine.
      EXPECT_EQ(io.swapFlag(), enc.bigEndian);
      // This holds for big-endian pairs too, since readImage hands back the header already swapped
      // into machine order.
      EXPECT_EQ(image.header.sizeof_hdr, 348);
      EXPECT_EQ(image.header.dim[1], vol.X);
      EXPECT_EQ(image.header.dim[2], vol.Y);
      EXPECT_EQ(image.header.dim[3], vol.Z);
      EXPECT_EQ(image.header.datatype, enc.datatype);
      EXPECT_FLOAT_EQ(image.header.pixdim[1], vol.sx);
      EXPECT_FLOAT_EQ(image.header.pixdim[2], vol.sy);
      EXPECT_FLOAT_EQ(image.header.pixdim[3], vol.sz);
      // The voxel loop relies on this count, so a mismatch has to stop the test here.
      ASSERT_EQ(image.count, vol.v.size());
      // Counting first gives one failure per pair instead of one per voxel. A wrong voxel may be
      // counted twice, which is harmless because the expected total is zero.
      size_t mismatches = 0;
      for (int z = 0; z < vol.Z; ++z)
        for (int y = 0; y < vol.Y; ++y)
          for (int x = 0; x < vol.X; ++x) {
            float got = io.getVoxelValue(&image, x, y, z);
            if (got != stored.at(x, y, z)) ++mismatches;
            if (static_cast<int>(got) != static_cast<int>(vol.at(x, y, z))) ++mismatches;
          }
      EXPECT_EQ(mismatches, 0u);
      // The same pair through the .img and .hdr names.
      AnalyzeImage again;
      // Either member of the pair may be named: the reader derives both file names from whichever
      // it is given.
      EXPECT_EQ(io.readImage((dir + "/v.img").c_str(), &again, true), 0);
      EXPECT_EQ(io.readImage((dir + "/v.hdr").c_str(), &again, true), 0);
    }
  }
}

// The fixture shapes themselves: known voxel counts.
TEST(AnalyzeFixtures, ShapesHaveTheirVoxelCounts) {
  // The radius of 20 around the centre of a 41-voxel cube just reaches the faces, so the full
  // lattice ball of 33401 points fits uncut.
  EXPECT_EQ(orvtest::BallVolume(41, 20.0, 1.0f).CountEqual(1.0f), 33401u);
  // Radius 1 includes points at distance exactly 1: the centre and its six face neighbours make 7.
  EXPECT_EQ(orvtest::BallVolume(5, 1.0, 1.0f).CountEqual(1.0f), 7u);
  EXPECT_EQ(orvtest::OneVoxelVolume(3, 3, 3, 1, 1, 1, 4.0f).CountEqual(4.0f), 1u);
  // The hollow ball is the ball minus the cavity ball.
  EXPECT_EQ(orvtest::HollowBallVolume(13, 5.0, 2.0, 1.0f).CountEqual(1.0f),
            orvtest::BallVolume(13, 5.0, 1.0f).CountEqual(1.0f) - orvtest::BallVolume(13, 2.0, 1.0f).CountEqual(1.0f));
  // The counts add up only while the balls do not overlap. The single balls used for comparison
  // sit in the smallest cubes that hold them: 2 * 3 + 1 = 7 and 2 * 2 + 1 = 5.
  LabelVolume two = orvtest::TwoBallsVolume(3.0, 2.0, 1.0f);
  EXPECT_EQ(two.CountEqual(1.0f), orvtest::BallVolume(7, 3.0, 1.0f).CountEqual(1.0f) +
                                      orvtest::BallVolume(5, 2.0, 1.0f).CountEqual(1.0f));
}

// 16-bit voxels are signed or unsigned on request; 32-bit integers keep their sign.
TEST(AnalyzeIO, SixteenBitSignednessAndNegativeIntegers) {
  LabelVolume vol(3, 1, 1);
  // The first two values have the top bit set and so depend on signedness: -1 reads unsigned as
  // 65536 - 1 = 65535, and -32768 as 32768. 1234 reads the same either way.
  vol.v = {-1.0f, -32768.0f, 1234.0f};
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    AnalyzeHeaderFields fields = orvtest::HeaderFieldsFor(vol, 4, be);
    AnalyzeIOClass io;
    AnalyzeImage img;
    ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(fields), AnalyzeVoxelBytes(vol, 4, be), img, io, true), 0);
    EXPECT_EQ(img.data[0], -1.0f);
    EXPECT_EQ(img.data[1], -32768.0f);
    EXPECT_EQ(img.data[2], 1234.0f);
    // The same bytes go into the same image object again, so a read has to replace what an earlier
    // one left there.
    ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(fields), AnalyzeVoxelBytes(vol, 4, be), img, io, false), 0);
    EXPECT_EQ(img.data[0], 65535.0f);
    EXPECT_EQ(img.data[1], 32768.0f);
    // Datatype 8 is the 32-bit integer, where -32768 is an ordinary value.
    fields = orvtest::HeaderFieldsFor(vol, 8, be);
    ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(fields), AnalyzeVoxelBytes(vol, 8, be), img, io), 0);
    EXPECT_EQ(img.data[1], -32768.0f);
  }
}

// Bad pairs give their result code and never leave uninitialised or out-of-bounds voxels.
TEST(AnalyzeIO, BadPairsGiveTheirCodes) {
  // The volume has 6 * 6 * 6 = 216 voxels, so the short images below stop at 215 values.
  LabelVolume vol = orvtest::BallVolume(6, 2.0, 1.0f);
  // Expected codes for a read: 0 success, 1 unusable header, 2 too many voxels, 3 too little image
  // data, 4 unsupported datatype.
  struct Case {
    const char* name;
    int expected;
    AnalyzeHeaderFields fields;
    std::string hdrCut;  // "full" or a shorter byte count
    long long imgBytes;  // -1: the full image
  };
  // Cases start from a valid little-endian header and then spoil one property, so the code can be
  // traced to that property.
  auto base = [&](int datatype) { return orvtest::HeaderFieldsFor(vol, datatype, false); };
  std::vector<Case> cases;
  {
    Case c{"good", 0, base(2), "full", -1};
    cases.push_back(c);
  }
  {
    Case c{"datatype 64 (double)", 4, base(2), "full", -1};
    c.fields.datatype = 64;
    cases.push_back(c);
  }
  {
    Case c{"image one byte short", 3, base(2), "full", 215};
    cases.push_back(c);
  }
  {
    // 860 of the 864 bytes are present, so exactly the last float is missing.
    Case c{"float image one value short (big-endian)", 3, base(16), "full", 4 * 215};
    c.fields.bigEndian = true;
    cases.push_back(c);
  }
  {
    Case c{"empty image", 3, base(8), "full", 0};
    cases.push_back(c);
  }
  {
    Case c{"sizeof_hdr neither 348 nor swapped 348", 1, base(2), "full", -1};
    c.fields.sizeofHdr = 540;
    cases.push_back(c);
  }
  {
    Case c{"header cut at 200 bytes", 1, base(2), "200", -1};
    cases.push_back(c);
  }
  {
    Case c{"empty header", 1, base(2), "0", -1};
    cases.push_back(c);
  }
  {
    // The fixture's dims[0..2] are the header's dim[1..3], hence index 1 for dim[2].
    Case c{"dim[2] zero", 1, base(2), "full", -1};
    c.fields.dims[1] = 0;
    cases.push_back(c);
  }
  {
    Case c{"dim[3] negative (big-endian)", 1, base(2), "full", -1};
    c.fields.dims[2] = -6;
    c.fields.bigEndian = true;
    cases.push_back(c);
  }
  {
    // 32767 is the largest value a 16-bit dimension can hold. Its cube is about 3.5e13, so the
    // product has to be formed in more than 32 bits or it would wrap to a plausible count.
    Case c{"voxel count above 32 bits", 2, base(2), "full", -1};
    c.fields.dims[0] = c.fields.dims[1] = c.fields.dims[2] = 32767;
    cases.push_back(c);
  }
  {
    Case c{"negative vox_offset", 1, base(2), "full", -1};
    c.fields.voxOffset = -4.0f;
    cases.push_back(c);
  }
  {
    // The header stores vox_offset as a float, so a fraction can occur and has to be rejected
    // before the value is used as a byte position.
    Case c{"non-integral vox_offset", 1, base(2), "full", -1};
    c.fields.voxOffset = 2.5f;
    cases.push_back(c);
  }
  {
    // Starting at byte 8 leaves 208 of the 216 bytes. The header itself is valid, so this counts
    // as short image data (3) and not as a bad header (1).
    Case c{"vox_offset past the data", 3, base(2), "full", -1};
    c.fields.voxOffset = 8.0f;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hdr = AnalyzeHeaderBytes(c.fields);
    if (c.hdrCut != "full") hdr.resize(std::stoul(c.hdrCut));
    // The fixture is asked for unsigned bytes when the header claims datatype 64, so that case has
    // a non-empty image and still has to report the type.
    int dt = (c.fields.datatype == 64) ? 2 : c.fields.datatype;
    std::string img = AnalyzeVoxelBytes(vol, dt, c.fields.bigEndian);
    // Zero is a real request for an empty image, so only the negative marker leaves the bytes
    // whole.
    if (c.imgBytes >= 0) img.resize(static_cast<size_t>(c.imgBytes));
    AnalyzeIOClass io;
    AnalyzeImage image;
    EXPECT_EQ(ReadFromBytes(hdr, img, image, io), c.expected);
    // With these codes the header was good enough to size the array. Even 215 readable voxels are
    // not kept: the ball's ones would show up as non-zero values.
    if (c.expected == 3 || c.expected == 4) {
      // The array is attached and holds zeros, never uninitialised memory.
      ASSERT_EQ(image.count, vol.v.size());
      for (size_t i = 0; i < image.count; ++i) ASSERT_EQ(image.data[i], 0.0f) << i;
    }
    if (c.expected == 1 || c.expected == 2) {
      // A rejected header gives no size to trust, so no array may be attached.
      EXPECT_EQ(image.count, 0u);
    }
  }
}

TEST(AnalyzeIO, MissingFilesGiveTheirCodes) {
  const std::string dir = orvtest::ScratchDir("missing");
  LabelVolume vol = orvtest::OneVoxelVolume(3, 3, 3, 1, 1, 1, 5.0f);
  // Each pair lacks one half. A missing header gives 1 even when the image exists; a missing image
  // gives 3, after the header has been read.
  ASSERT_TRUE(orvtest::WriteBytes(dir + "/onlyhdr.hdr", AnalyzeHeaderBytes(orvtest::HeaderFieldsFor(vol, 2, false))));
  ASSERT_TRUE(orvtest::WriteBytes(dir + "/onlyimg.img", AnalyzeVoxelBytes(vol, 2, false)));
  AnalyzeIOClass io;
  AnalyzeImage image;
  EXPECT_EQ(io.readImage((dir + "/nothing").c_str(), &image, true), 1);
  EXPECT_EQ(io.readImage((dir + "/onlyimg").c_str(), &image, true), 1);
  EXPECT_EQ(io.readImage((dir + "/onlyhdr").c_str(), &image, true), 3);
  EXPECT_EQ(image.count, 0u);  // the header is kept, no voxel array is made
  EXPECT_EQ(image.header.dim[1], 3);
  // The label reader has to report the same codes for the same missing halves.
  AnalyzeLabelImage label;
  EXPECT_EQ(io.readLabelImage((dir + "/nothing").c_str(), &label), 1);
  EXPECT_EQ(io.readLabelImage((dir + "/onlyhdr").c_str(), &label), 3);
  EXPECT_EQ(label.count, 0u);
}

// A damaged header announcing a billion voxels beside a 100-byte image is refused from the
// file size, before the reader claims gigabytes for voxels that are not there.
TEST(AnalyzeIO, LyingHeaderIsRefusedWithoutAllocating) {
  const std::string dir = orvtest::ScratchDir("lying");
  LabelVolume vol = orvtest::OneVoxelVolume(3, 3, 3, 1, 1, 1, 5.0f);
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian);
    AnalyzeHeaderFields fields = orvtest::HeaderFieldsFor(vol, 2, bigEndian);
    // 1000 * 1000 * 1000 = 1e9 still fits in 32 bits, so the voxel count limit (code 2) does not
    // catch this header and the file size check has to.
    fields.dims[0] = fields.dims[1] = fields.dims[2] = 1000;
    ASSERT_TRUE(orvtest::WriteBytes(dir + "/big.hdr", AnalyzeHeaderBytes(fields)));
    ASSERT_TRUE(orvtest::WriteBytes(dir + "/big.img", std::string(100, '\0')));
    AnalyzeIOClass io;
    AnalyzeImage image;
    EXPECT_EQ(io.readImage((dir + "/big").c_str(), &image, true), 3);
    EXPECT_EQ(image.count, 0u);
    // The refused header stays readable in machine order, so a caller can report the dimensions it
    // announced.
    EXPECT_EQ(image.header.dim[3], 1000);
    EXPECT_EQ(io.swapFlag(), bigEndian);
    AnalyzeLabelImage label;
    EXPECT_EQ(io.readLabelImage((dir + "/big").c_str(), &label), 3);
    EXPECT_EQ(label.count, 0u);
    // An unknown datatype is found the same way.
    fields.datatype = 64;
    // Only the header is rewritten, so the image is still 100 bytes and far too short. Getting 4
    // instead of 3 shows that the datatype is judged before the size.
    ASSERT_TRUE(orvtest::WriteBytes(dir + "/big.hdr", AnalyzeHeaderBytes(fields)));
    EXPECT_EQ(io.readImage((dir + "/big").c_str(), &image, true), 4);
    EXPECT_EQ(image.count, 0u);
  }
}

// A non-zero vox_offset is honoured: the voxels start there, in either byte order.
TEST(AnalyzeIO, VoxOffsetIsHonoured) {
  LabelVolume vol(4, 3, 2);
  // The 24 voxels run from -5 to 18 without repeats, so a start that is off by even one voxel
  // changes the result.
  for (size_t i = 0; i < vol.v.size(); ++i) vol.v[i] = static_cast<float>(i) - 5.0f;
  for (bool be : {false, true}) {
    SCOPED_TRACE(be);
    AnalyzeHeaderFields fields = orvtest::HeaderFieldsFor(vol, 4, be);
    fields.voxOffset = 352.0f;
    AnalyzeIOClass io;
    AnalyzeImage img;
    // Two padding bytes read as int16 give 0x7f7f = 32639, which does not occur in the volume, so
    // a reader that ignored the offset would fail at voxel 0.
    ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(fields), std::string(352, '\x7f') + AnalyzeVoxelBytes(vol, 4, be),
                            img, io),
              0);
    for (size_t i = 0; i < vol.v.size(); ++i) ASSERT_EQ(img.data[i], vol.v[i]) << i;
    EXPECT_EQ(img.header.vox_offset, 352.0f);

    // Written back, the voxels land at the offset again and read back the same.
    const std::string dir = orvtest::ScratchDir(be ? "offset_be" : "offset_le");
    ASSERT_EQ(io.writeImage((dir + "/o").c_str(), &img, true, true), 0);
    // 352 bytes of lead-in plus 24 voxels of 2 bytes make 400.
    EXPECT_EQ(orvtest::ReadFile(dir + "/o.img").size(), 352u + 2 * vol.v.size());
    AnalyzeImage back;
    ASSERT_EQ(io.readImage((dir + "/o").c_str(), &back, true), 0);
    for (size_t i = 0; i < vol.v.size(); ++i) ASSERT_EQ(back.data[i], vol.v[i]) << i;
  }
}

// Write then read keeps the header bytes, the byte order and the values, for every type.
TEST(AnalyzeIO, WriteThenReadKeepsHeaderByteOrderAndValues) {
  const LabelVolume vol = LabelledBall();
  for (const auto& enc : orvtest::AllAnalyzeEncodings()) {
    SCOPED_TRACE(enc.name);
    const std::string dir = orvtest::ScratchDir(std::string("rw_") + enc.name);
    ASSERT_TRUE(orvtest::WriteAnalyzePair(dir + "/in", vol, enc.datatype, enc.bigEndian));
    AnalyzeIOClass io;
    AnalyzeImage image;
    ASSERT_EQ(io.readImage((dir + "/in").c_str(), &image, true), 0);
    // No byte order is passed in: the pair has to go out in the order it was read, and the
    // comparisons of the raw bytes below depend on that.
    ASSERT_EQ(io.writeImage((dir + "/out.hdr").c_str(), &image, true, true), 0);
    EXPECT_EQ(orvtest::ReadFile(dir + "/out.hdr"), orvtest::ReadFile(dir + "/in.hdr"));
    EXPECT_EQ(orvtest::ReadFile(dir + "/out.img"), orvtest::ReadFile(dir + "/in.img"));
    // The header in memory stays in machine order after the write.
    EXPECT_EQ(image.header.sizeof_hdr, 348);
    EXPECT_EQ(image.header.dim[1], 11);
  }
}

// Integer types round with ceil(v - 0.5), clamp (upper bound first, NaN to the upper
// bound) and store the clamped values back into the image.
TEST(AnalyzeIO, WriteRoundsAndClampsIntoTheImage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Element i of expected is what in[i] must become, both in memory and on disk, when written as
  // this datatype.
  struct Case {
    int datatype;
    bool signedShort;
    std::vector<float> in;
    std::vector<float> expected;
  };
  // Halves go down: 2.5 gives ceil(2.0) = 2 and -2.5 gives ceil(-3.0) = -3, while 2.51 gives 3.
  // The signed 16-bit range is symmetric, so -32768 is stored as -32767. The 32-bit limit
  // 2147000064 is itself an exact float, which allows the exact comparison.
  const std::vector<Case> cases = {
      {2, true, {2.5f, 2.51f, -0.4f, 300.0f, nan, 254.5f}, {2, 3, 0, 255, 255, 254}},
      {4, true, {40000.0f, -40000.0f, -2.5f, 2.5f, -32768.0f, nan}, {32767, -32767, -3, 2, -32767, 32767}},
      {4, false, {-5.0f, 70000.0f, 65534.6f, nan, 1.5f, 0.5f}, {0, 65535, 65535, 65535, 1, 0}},
      {8, true, {3e9f, -3e9f, 7.5f, -7.5f, nan, 0.49f}, {2147000064.0f, -2147000064.0f, 7, -8, 2147000064.0f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "datatype " << c.datatype << (c.signedShort ? " signed" : " unsigned"));
    // A volume of zeros supplies a header with the right type and size; the test values are then
    // put straight into memory, since the integer file could not carry 2.5 or NaN.
    LabelVolume vol(static_cast<int>(c.in.size()), 1, 1);
    AnalyzeIOClass io;
    AnalyzeImage image;
    ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(orvtest::HeaderFieldsFor(vol, c.datatype, false)),
                            AnalyzeVoxelBytes(vol, c.datatype, false), image, io),
              0);
    for (size_t i = 0; i < c.in.size(); ++i) image.data[i] = c.in[i];
    const std::string dir = orvtest::ScratchDir("round");
    ASSERT_EQ(io.writeImage((dir + "/r").c_str(), &image, true, c.signedShort), 0);
    // Writing changes its input, so a caller that still needs the unrounded voxels has to copy the
    // image first.
    for (size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(image.data[i], c.expected[i]) << i;
    AnalyzeImage back;
    // The read must use the same signedness as the write, or a stored 65535 would come back as -1.
    ASSERT_EQ(io.readImage((dir + "/r").c_str(), &back, c.signedShort), 0);
    for (size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(back.data[i], c.expected[i]) << i;
  }
}

TEST(AnalyzeIO, OverwriteFlagAndUnsupportedWriteType) {
  const std::string dir = orvtest::ScratchDir("overwrite");
  LabelVolume vol = orvtest::OneVoxelVolume(2, 2, 2, 1, 1, 1, 9.0f);
  ASSERT_TRUE(orvtest::WriteAnalyzePair(dir + "/v", vol, 2, false));
  AnalyzeIOClass io;
  AnalyzeImage image;
  ASSERT_EQ(io.readImage((dir + "/v").c_str(), &image, true), 0);
  // The memory now differs from the disk, so a write that ignored the overwrite flag would change
  // the saved bytes.
  image.data[0] = 4.0f;
  const std::string oldHdr = orvtest::ReadFile(dir + "/v.hdr"), oldImg = orvtest::ReadFile(dir + "/v.img");
  // Code 4 means the pair exists and may not be replaced. Neither half may be touched, which the
  // two comparisons below confirm.
  EXPECT_EQ(io.writeImage((dir + "/v").c_str(), &image, false, true), 4);
  EXPECT_EQ(orvtest::ReadFile(dir + "/v.hdr"), oldHdr);
  EXPECT_EQ(orvtest::ReadFile(dir + "/v.img"), oldImg);
  EXPECT_EQ(io.writeImage((dir + "/v").c_str(), &image, true, true), 0);
  EXPECT_EQ(orvtest::ReadFile(dir + "/v.img")[0], '\x04');

  // The codes of writeImage are its own: an unsupported datatype is 3 here but 4 when reading.
  image.header.datatype = 64;
  EXPECT_EQ(io.writeImage((dir + "/d").c_str(), &image, true, true), 3);
  // No half pair: neither a header without voxels nor an empty image file.
  EXPECT_FALSE(orvtest::FileExists(dir + "/d.hdr"));
  EXPECT_FALSE(orvtest::FileExists(dir + "/d.img"));

  EXPECT_EQ(io.writeImage((dir + "/no/such/dir/x").c_str(), &image, true, true), 1);
  AnalyzeImage empty;  // no voxel array: nothing is written
  // The dimensions are valid and only the array is missing, so the refusal has to come from
  // checking the array.
  empty.header.dim[1] = empty.header.dim[2] = empty.header.dim[3] = 2;
  EXPECT_EQ(io.writeImage((dir + "/e").c_str(), &empty, true, true), 2);
  EXPECT_FALSE(orvtest::FileExists(dir + "/e.hdr"));
}

TEST(AnalyzeIO, PairNamesReplaceTheExtensionOfTheLastComponentOnly) {
  // Only a dot after the last slash starts an extension: "o.d/m" keeps its folder name and "./vol"
  // its leading dot. "a.b.c" loses just ".c", whatever the extension is. The 5000-character name
  // would expose a fixed-size name buffer.
  const std::vector<std::vector<std::string>> cases = {
      {"brain", "brain.hdr", "brain.img"},       {"brain.img", "brain.hdr", "brain.img"},
      {"brain.hdr", "brain.hdr", "brain.img"},   {"a.b.c", "a.b.hdr", "a.b.img"},
      {"o.d/m", "o.d/m.hdr", "o.d/m.img"},       {"./vol", "./vol.hdr", "./vol.img"},
      {"../x.y/z.nii", "../x.y/z.hdr", "../x.y/z.img"},
      {std::string(5000, 'q'), std::string(5000, 'q') + ".hdr", std::string(5000, 'q') + ".img"},
  };
  AnalyzeIOClass io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0].substr(0, 40));
    EXPECT_EQ(io.headername(c[0].c_str()), c[1]);
    EXPECT_EQ(io.imagename(c[0].c_str()), c[2]);
  }
}

TEST(AnalyzeIO, HeaderSwapAndConstruction) {
  AnalyzeHeader h;
  // Viewing the header as raw bytes checks the file layout itself, where the 'r' has to sit at
  // offset 38.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&h);
  EXPECT_EQ(h.sizeof_hdr, 348);
  EXPECT_EQ(bytes[38], 'r');
  int nonzero = 0;
  for (int i = 0; i < 348; ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 3);  // 348 = 0x15c spans two bytes, plus 'r'

  AnalyzeIOClass io;
  std::istringstream in(AnalyzeHeaderBytes([] {
    AnalyzeHeaderFields s;
    s.bigEndian = true;
    s.dims[0] = 7;
    s.spacing[1] = 2.5f;
    return s;
  }()));
  AnalyzeHeader be;
  // readHeader alone does not swap; that is left to the caller, unlike readImage, which returns a
  // header in machine order.
  ASSERT_TRUE(io.readHeader(in, be));
  // 348 is 0x0000015c; with its four bytes reversed it reads 0x5c010000 = 1543569408. That value
  // is how the foreign byte order is recognised.
  EXPECT_EQ(be.sizeof_hdr, 1543569408);
  EXPECT_TRUE(io.byteSwapNecessary(&be));
  AnalyzeHeader copy = be;
  // The checks below cover different field types: 16-bit dim, float pixdim and 32-bit extents each
  // need a swap of their own width.
  io.swapHeader(be);
  EXPECT_EQ(be.sizeof_hdr, 348);
  EXPECT_EQ(be.dim[1], 7);
  EXPECT_EQ(be.pixdim[2], 2.5f);
  EXPECT_EQ(be.extents, 16384);
  // Swapping twice has to restore all 348 bytes, so the same function serves both directions.
  io.swapHeader(be);
  EXPECT_EQ(std::memcmp(&be, &copy, 348), 0);
}

TEST(AnalyzeIO, VoxelAccessCopiesAndConversions) {
  LabelVolume vol(3, 2, 2);
  for (size_t i = 0; i < vol.v.size(); ++i) vol.v[i] = static_cast<float>(i) * 0.5f;
  AnalyzeIOClass io;
  AnalyzeImage image;
  ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(orvtest::HeaderFieldsFor(vol, 16, false)),
                          AnalyzeVoxelBytes(vol, 16, false), image, io),
            0);
  // x runs fastest, then y, then z: in this 3 x 2 x 2 volume (2, 1, 1) is index 2 + 3 * (1 + 2 *
  // 1) = 11, which holds 11 * 0.5 = 5.5.
  EXPECT_EQ(io.getVoxelValue(&image, 2, 1, 1), 5.5f);
  EXPECT_EQ(io.getSafeVoxelValue(&image, 2, 1, 1), 5.5f);
  // The bounds are checked per axis. (3, 0, 0) would otherwise fall on index 3, a valid element
  // holding 1.5, instead of giving 0.
  EXPECT_EQ(io.getSafeVoxelValue(&image, 3, 0, 0), 0.0f);
  EXPECT_EQ(io.getSafeVoxelValue(&image, 0, -1, 0), 0.0f);
  EXPECT_EQ(io.getSafeVoxelValue(&image, 0, 0, 2), 0.0f);
  // Index 1 + 3 * (0 + 2 * 1) = 7.
  io.putVoxelValue(&image, 1, 0, 1, -7.0f);
  EXPECT_EQ(image.data[7], -7.0f);

  AnalyzeImage copy, zeros;
  // These in-memory helpers return 1 on success, whereas the file functions return 0.
  ASSERT_EQ(io.copyImage(&image, &copy), 1);
  EXPECT_EQ(std::memcmp(&copy.header, &image.header, 348), 0);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(copy.data[i], image.data[i]);
  // The copy has to own a separate array, so later changes to one image do not reach the other.
  EXPECT_NE(copy.data.get(), image.data.get());
  // The new image comes first and the model second, the reverse of copyImage, which takes its
  // source first.
  ASSERT_EQ(io.newImage(&zeros, &image), 1);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(zeros.data[i], 0.0f);

  AnalyzeLabelImage mask, maskCopy;
  ASSERT_EQ(io.binaryMask(&image, &mask, 2.0f), 1);
  EXPECT_EQ(mask.header.datatype, 2);
  EXPECT_EQ(mask.header.bitpix, 32);  // bitpix is carried, not set
  // The threshold is strict: voxel 4 holds exactly 2.0 and stays 0, while voxel 5 with 2.5 becomes
  // 1.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(mask.data[i], image.data[i] > 2.0f ? 1 : 0) << i;
  EXPECT_EQ(io.getLabelValue(&mask, 2, 1, 1), 1);
  ASSERT_EQ(io.copyLabelImage(&mask, &maskCopy), 1);
  AnalyzeImage back;
  ASSERT_EQ(io.mask2Image(&maskCopy, &back), 1);
  EXPECT_EQ(back.header.datatype, 2);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(back.data[i], static_cast<float>(mask.data[i]));

  // A label image round trip: the header is written as it is in memory.
  const std::string dir = orvtest::ScratchDir("label");
  ASSERT_EQ(io.writeLabelImage((dir + "/m").c_str(), &mask, true), 0);
  EXPECT_EQ(io.writeLabelImage((dir + "/m").c_str(), &mask, false), 4);
  AnalyzeLabelImage read;
  ASSERT_EQ(io.readLabelImage((dir + "/m").c_str(), &read), 0);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(read.data[i], mask.data[i]);
  EXPECT_EQ(io.readLabelImage((dir + "/nolabel").c_str(), &read), 1);
  ASSERT_EQ(io.writeImage((dir + "/f").c_str(), &image, true, true), 0);
  EXPECT_EQ(io.readLabelImage((dir + "/f").c_str(), &read), 4);  // float pair
}

TEST(AnalyzeIO, SearchesAndFilters) {
  AnalyzeIOClass io;
  LabelVolume vol(9, 9, 9);
  vol.at(6, 4, 4) = 5.0f;  // dx = +2
  vol.at(2, 4, 4) = 5.0f;  // dx = -2: same distance, earlier in the dx-outermost scan
  vol.at(4, 4, 8) = 5.0f;  // farther
  AnalyzeImage image;
  ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(orvtest::HeaderFieldsFor(vol, 16, false)),
                          AnalyzeVoxelBytes(vol, 16, false), image, io),
            0);
  int ox, oy, oz;
  // The results are absolute positions, not offsets: from x = 4 the offset -2 is reported as 2.
  ASSERT_TRUE(io.findClosestNonZero(&image, 4, 4, 4, &ox, &oy, &oz, 1.0f));
  EXPECT_EQ(ox, 2);
  EXPECT_EQ(oy, 4);
  EXPECT_EQ(oz, 4);
  // The start voxel itself counts, at distance 0.
  ASSERT_TRUE(io.findClosestNonZero(&image, 6, 4, 4, &ox, &oy, &oz, 1.0f));
  EXPECT_EQ(ox, 6);
  // No voxel reaches 6. The outputs are then set to the start position, so the return value is
  // needed to tell this from a hit at the start.
  EXPECT_FALSE(io.findClosestNonZero(&image, 4, 4, 4, &ox, &oy, &oz, 6.0f));
  EXPECT_EQ(ox, 4);

  // k-th value and median over a label.
  AnalyzeLabelImage all;
  ASSERT_EQ(io.newLabelImage(&all, &image), 1);
  for (int i = 0; i < 10; ++i) {
    all.data[static_cast<size_t>(i)] = 1;
    // 7 and 10 have no common factor, so i * 7 % 10 takes each value from 0 to 9 once: 0, 7, 4, 1,
    // 8, 5, 2, 9, 6, 3.
    image.data[static_cast<size_t>(i)] = static_cast<float>((i * 7) % 10);  // 0..9 shuffled
  }
  EXPECT_EQ(io.imageKth(&image, &all, 0.0f), 0.0f);
  // With m = 10 labelled voxels, 0.35 * 10 = 3.5 is cut to k = 3, counted from zero, which picks
  // the value 3.
  EXPECT_EQ(io.imageKth(&image, &all, 0.35f), 3.0f);
  EXPECT_EQ(io.imageKth(&image, &all, 0.99f), 9.0f);
  EXPECT_EQ(io.imageKth(&image, &all, 1.0f), 0.0f);   // k = m is out of range
  // An out-of-range fraction also yields 0, the same as a true result of 0, so callers cannot tell
  // the two apart.
  EXPECT_EQ(io.imageKth(&image, &all, -0.5f), 0.0f);
  EXPECT_EQ(image.data[1], 7.0f);  // the image itself is not reordered

  // Median 3x1x1 along x at voxel 5 of row 0: window values 4, 5, 6 at x = 4..6 are the
  // values (28%10, 35%10, 42%10) = (8, 5, 2): median 5; the filter works in place.
  AnalyzeLabelImage one;
  ASSERT_EQ(io.newLabelImage(&one, &image), 1);
  // The mask selects the voxels to be replaced; the neighbours at 4 and 6 still enter the window
  // although they are not labelled.
  one.data[5] = 1;
  io.medianFilter3D(&image, &one, 1, 0, 0);
  EXPECT_EQ(image.data[5], 5.0f);
  // The window is now (100, 5, 2), and the median stays 5 despite the outlier.
  image.data[4] = 100.0f;
  io.medianFilter3D(&image, &one, 1, 0, 0);
  EXPECT_EQ(image.data[5], 5.0f);
  // The window becomes (100, 0, 2) with median 2. The centre has to be set by hand because the
  // filter overwrote it with its own earlier result.
  image.data[5] = 0.0f;
  io.medianFilter3D(&image, &one, 1, 0, 0);
  EXPECT_EQ(image.data[5], 2.0f);

  // k-nearest values: centre 10 with window (0, 10, 11) -> the two nearest are 10 and 11.
  image.data[4] = 0.0f;
  image.data[5] = 10.0f;
  image.data[6] = 11.0f;
  // Distances from the centre value 10 are 10, 0 and 1, so with k = 2 the result is (10 + 11) / 2
  // = 10.5.
  io.knnFilter(&image, &one, 1, 0, 0, 2);
  EXPECT_EQ(image.data[5], 10.5f);
  io.knnFilter(&image, &one, 1, 0, 0, 4);  // k above the window size: unchanged
  EXPECT_EQ(image.data[5], 10.5f);

  float values[] = {1.0f, 4.0f, 4.0f, -2.0f};
  // Of the equal maxima at 1 and 2 the first index wins.
  EXPECT_EQ(io.maxArg(values, 4), 1);
  EXPECT_EQ(io.maxArg(values, 1), 0);

  // Average of zeros: a single reference-marked voxel becomes the block mean.
  LabelVolume flat(7, 7, 7, 1.0f);
  AnalyzeImage img2, ref;
  ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(orvtest::HeaderFieldsFor(flat, 16, false)),
                          AnalyzeVoxelBytes(flat, 16, false), img2, io),
            0);
  ASSERT_EQ(io.copyImage(&img2, &ref), 1);
  // The reference alone marks the voxel to fill. The image gets a 0 there too, so the filled value
  // shows what was averaged.
  io.putVoxelValue(&ref, 3, 3, 3, -1.0f);
  io.putVoxelValue(&img2, 3, 3, 3, 0.0f);
  io.averageFilterZeros(&img2, &ref, 0.0f, 1);
  // A 7 x 7 x 7 block around (3, 3, 3) covers the whole volume. The voxel's own 0 is part of the
  // mean, giving 342 ones over 343 voxels.
  EXPECT_NEAR(io.getVoxelValue(&img2, 3, 3, 3), 342.0f / 343.0f, 1e-5);
  EXPECT_EQ(io.getVoxelValue(&img2, 0, 0, 0), 1.0f);
}

// The real volumes: the same voxels stored as u8, big-endian int16, int32 and big-endian
// float read identical.
TEST(AnalyzeIO, RealVolumesReadIdentically) {
  const std::vector<std::string> names = {"aal_hippoL_u8", "aal_hippoL_i16_be", "aal_hippoL_i32",
                                          "aal_hippoL_f32_be"};
  // Finding the first volume commits the test to the rest: an absent sibling then fails below
  // instead of being skipped.
  if (orvtest::SharedData("volumes/aal_hippoL_u8.hdr").empty()) GTEST_SKIP() << "no shared volumes";
  AnalyzeIOClass io;
  // The images all stay in memory because each is compared with the first.
  std::vector<AnalyzeImage> images(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    std::string path = orvtest::SharedData("volumes/" + names[i] + ".hdr");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(io.readImage(path.c_str(), &images[i], true), 0);
    // The expected byte order is taken from the file name, so a renamed volume needs its "_be"
    // suffix kept.
    EXPECT_EQ(io.swapFlag(), names[i].find("_be") != std::string::npos);
    EXPECT_EQ(images[i].header.dim[1], 36);
    EXPECT_EQ(images[i].header.dim[2], 47);
    EXPECT_EQ(images[i].header.dim[3], 46);
    ASSERT_EQ(images[i].count, images[0].count);
    size_t diff = 0;
    for (size_t k = 0; k < images[i].count; ++k) diff += images[i].data[k] != images[0].data[k];
    EXPECT_EQ(diff, 0u);
  }
  // Agreement between the encodings could hide an error common to them, so an absolute count of
  // one label is checked as well.
  size_t label37 = 0;
  for (size_t k = 0; k < images[0].count; ++k) label37 += images[0].data[k] == 37.0f;
  EXPECT_EQ(label37, 7469u);

  // This volume and the next are optional one by one: a missing file drops its checks without
  // failing or skipping the test.
  const std::string kmeans = orvtest::SharedData("volumes/itk_kmeans_seg.hdr");
  if (!kmeans.empty()) {
    AnalyzeImage seg;
    ASSERT_EQ(io.readImage(kmeans.c_str(), &seg, true), 0);
    EXPECT_EQ(seg.header.dim[1], 128);
    EXPECT_EQ(seg.header.dim[3], 62);
    EXPECT_FLOAT_EQ(seg.header.pixdim[3], 3.0f);
    // The background of this volume is labelled 1, not 0, so the few true zeros are counted
    // separately.
    size_t background = 0, zero = 0;
    for (size_t k = 0; k < seg.count; ++k) {
      background += seg.data[k] == 1.0f;
      zero += seg.data[k] == 0.0f;
    }
    EXPECT_EQ(background, 729202u);
    EXPECT_EQ(zero, 126u);
  }
  const std::string standard = orvtest::SharedData("volumes/nibabel_standard.hdr");
  if (!standard.empty()) {
    AnalyzeImage img;
    ASSERT_EQ(io.readImage(standard.c_str(), &img, true), 0);
    EXPECT_EQ(img.header.dim[1], 4);
    EXPECT_EQ(img.header.dim[2], 5);
    EXPECT_EQ(img.header.dim[3], 7);
    EXPECT_FLOAT_EQ(img.header.pixdim[2], 3.0f);
    size_t full = 0;
    for (size_t k = 0; k < img.count; ++k) full += img.data[k] == 255.0f;
    EXPECT_EQ(full, 30u);
  }
}

// Regression: when the image file could not be created (result 2), writeImage had already
// rounded and clamped the caller's voxels; the voxels change only once the file is open.
TEST(AnalyzeIO, WriteImageLeavesVoxelsWhenImageFileCannotBeCreated) {
  const std::string dir = orvtest::ScratchDir("noimg_keeps_voxels");
  // Opening a directory for writing fails even for a privileged user, which file permissions would
  // not ensure. With -p a folder left by an earlier run is no error.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/v.img'").c_str()), 0);  // a folder in its place
  LabelVolume vol(3, 1, 1);
  AnalyzeIOClass io;
  AnalyzeImage image;
  ASSERT_EQ(ReadFromBytes(AnalyzeHeaderBytes(orvtest::HeaderFieldsFor(vol, 2, false)),
                          AnalyzeVoxelBytes(vol, 2, false), image, io),
            0);
  // As unsigned bytes these would turn into 2, 255 and 0, so any early rounding or clamping would
  // show in at least one voxel.
  image.data[0] = 2.5f;
  image.data[1] = 300.0f;
  image.data[2] = -0.4f;
  EXPECT_EQ(io.writeImage((dir + "/v").c_str(), &image, true, true), 2);
  EXPECT_FALSE(orvtest::FileExists(dir + "/v.hdr"));  // no header without its image
  EXPECT_EQ(image.data[0], 2.5f);
  EXPECT_EQ(image.data[1], 300.0f);
  EXPECT_EQ(image.data[2], -0.4f);
}

// Voxels kept in their own data type: every value of the type reads back exactly (32-bit
// integers beyond 2^24, the ends of each range, fractional floats), holdsLabel compares integer
// types exactly and truncates floats toward zero, and writing the voxels back unchanged gives
// the very bytes of the input pair, in either byte order.
TEST(AnalyzeIO, VoxelsInTheirOwnTypeAreExactAndWriteBackTheSameBytes) {
  struct Case {
    int datatype;
    std::vector<double> values;
    std::vector<std::pair<int, int>> labelCounts;  // label, voxels holding it
  };
  const Case cases[] = {
      {2, {0, 1, 254, 255, 255, 7}, {{255, 2}, {254, 1}, {256, 0}, {-1, 0}, {0, 1}}},
      {4, {-32768, -5, -4, 32767, 0, -5}, {{-32768, 1}, {-5, 2}, {32767, 1}, {32768, 0}, {-32769, 0}}},
      {8,
       {16777216, 16777217, 16777217, 2147483647, -2147483648.0, -2147483647},
       {{16777216, 1}, {16777217, 2}, {2147483647, 1}, {2147483646, 0}, {-2147483647 - 1, 1}, {-2147483647, 1}}},
      {16, {2.9, -0.5, -2.5, 3.0, 0.0, 16777216.0}, {{2, 1}, {0, 2}, {-2, 1}, {3, 1}, {16777216, 1}, {1, 0}}},
  };
  for (const Case& c : cases)
    for (bool be : {false, true}) {
      SCOPED_TRACE("datatype " + std::to_string(c.datatype) + (be ? " big-endian" : " little-endian"));
      const std::string dir = orvtest::ScratchDir("own_" + std::to_string(c.datatype) + (be ? "_be" : "_le"));
      const int n = static_cast<int>(c.values.size());
      ASSERT_TRUE(orvtest::WriteAnalyzePairExact(dir + "/v", n, 1, 1, c.values, c.datatype, be));
      AnalyzeIOClass io;
      AnalyzeVoxels image;
      ASSERT_EQ(io.readVoxels((dir + "/v").c_str(), &image, true), 0);
      ASSERT_EQ(image.count, c.values.size());
      EXPECT_EQ(image.bytesPerVoxel(), orvtest::BitsPerVoxel(c.datatype) / 8);
      for (const auto& lc : c.labelCounts) {
        int held = 0;
        for (size_t i = 0; i < image.count; ++i) held += image.holdsLabel(i, lc.first) ? 1 : 0;
        EXPECT_EQ(held, lc.second) << "label " << lc.first;
      }
      ASSERT_EQ(io.writeVoxels((dir + "/w").c_str(), &image, true), 0);
      EXPECT_EQ(orvtest::ReadFile(dir + "/w.hdr"), orvtest::ReadFile(dir + "/v.hdr"));
      EXPECT_EQ(orvtest::ReadFile(dir + "/w.img"), orvtest::ReadFile(dir + "/v.img"));
      // The array is back in machine order after the write: a second write gives the same bytes.
      ASSERT_EQ(io.writeVoxels((dir + "/w2").c_str(), &image, true), 0);
      EXPECT_EQ(orvtest::ReadFile(dir + "/w2.img"), orvtest::ReadFile(dir + "/v.img"));
    }
}
