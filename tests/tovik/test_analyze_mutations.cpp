// The Analyze reader on a few hundred seeded mutations of small valid pairs (every data type,
// both byte orders): each read gives one of the defined codes with the image in the state its
// code promises, and an accepted volume writes and reads back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "AnalyzeFixtures.h"
#include "InputMutations.h"
#include "analyze.h"
#include "orv_run.h"

TEST(AnalyzeMutations, SeededMutationsGiveTheirCodeAndState) {
  using orvtest::LabelVolume;
  LabelVolume vol(3, 2, 4);
  for (size_t i = 0; i < vol.v.size(); ++i) vol.v[i] = static_cast<float>((i * 37) % 11);
  std::vector<std::string> bases;
  for (const auto& enc : orvtest::AllAnalyzeEncodings())
    bases.push_back(orvtest::AnalyzeHeaderBytes(orvtest::HeaderFieldsFor(vol, enc.datatype, enc.bigEndian)) +
                    orvtest::AnalyzeVoxelBytes(vol, enc.datatype, enc.bigEndian));
  const std::string dir = orvtest::ScratchDir("analyze_mutations");
  orvtest::Mutator mutator(48611);
  int codes[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 400; ++i) {
    std::string kind;
    const std::string bytes = mutator.MutateBinary(bases[static_cast<size_t>(i) % bases.size()], 348, kind);
    SCOPED_TRACE("mutation " + std::to_string(i) + " (" + kind + ")");
    const std::string hdr = bytes.substr(0, 348), img = bytes.size() > 348 ? bytes.substr(348) : "";
    if (hdr.size() == 348) {
      // Headers announcing a huge volume are allocated before reading, by design: skip them.
      AnalyzeHeader h;
      std::memcpy(static_cast<void*>(&h), hdr.data(), 348);
      AnalyzeIOClass probe;
      if (probe.byteSwapNecessary(&h)) probe.swapHeader(h);
      if (h.voxelCount() > (1 << 20)) continue;
    }
    AnalyzeIOClass io;
    AnalyzeImage image;
    std::istringstream hin(hdr), iin(img);
    const int code = io.readImage(hin, iin, &image, true);
    ASSERT_TRUE(code >= 0 && code <= 4) << code;
    ++codes[code];
    const long long n = image.header.voxelCount();
    if (code == 1 || code == 2) {
      ASSERT_FALSE(image.data);
      ASSERT_EQ(image.count, 0u);
      continue;
    }
    ASSERT_GT(n, 0);
    ASSERT_TRUE(image.data);
    ASSERT_EQ(image.count, static_cast<size_t>(n));
    if (code != 0) {
      for (size_t k = 0; k < image.count; ++k) ASSERT_EQ(image.data[k], 0.0f);
      continue;
    }
    // Accepted: integer types give integers; every fifth volume also round-trips through files.
    if (image.header.datatype != 16) {
      for (size_t k = 0; k < image.count; ++k) ASSERT_EQ(image.data[k], std::trunc(image.data[k]));
    }
    if (i % 5 == 0) {
      const std::vector<float> before(image.data.get(), image.data.get() + image.count);
      ASSERT_EQ(io.writeImage((dir + "/m").c_str(), &image, true, true), 0);
      AnalyzeImage back;
      ASSERT_EQ(io.readImage((dir + "/m").c_str(), &back, true), 0);
      ASSERT_EQ(back.count, before.size());
      for (size_t k = 0; k < back.count; ++k) {
        if (std::isnan(before[k])) continue;
        ASSERT_EQ(back.data[k], before[k]) << k;
      }
    }

    AnalyzeLabelImage label;
    std::istringstream lhin(hdr), liin(img);
    const int lcode = io.readLabelImage(lhin, liin, &label);
    ASSERT_EQ(lcode, image.header.datatype == 2 ? 0 : 4);
    ASSERT_EQ(label.count, image.count);
  }
  // The mutations reach the success and the refusals.
  EXPECT_GT(codes[0], 50);
  EXPECT_GT(codes[1], 10);
  EXPECT_GT(codes[3], 10);
  EXPECT_GT(codes[4], 0);
  EXPECT_GT(codes[0] + codes[1] + codes[2] + codes[3] + codes[4], 380);
}
