// Selvar's weight raw file reader on a few hundred seeded mutations of a valid file:
// truncations, flipped bytes and extreme 8-byte patterns (NaN, infinities, zero, negative,
// denormal). Each read either gives exactly n finite positive weights or one message line
// naming the file, with the caller's weights untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "InputMutations.h"
#include "SelvarDriver.h"

TEST(SelvarWeightMutations, SeededMutationsGiveNPositiveWeightsOrOneLine) {
  const int n = 6;
  const double good[n] = {1.0, 0.5, 2.0, 1e-3, 3.25, 1e6};
  std::string base(reinterpret_cast<const char*>(good), sizeof good);
  const double hostile[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 0.0, -0.0, -1.0,
                            std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  orvtest::Mutator mutator(60917);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    std::string kind;
    std::string bytes;
    if (i % 3 == 0) {
      // One weight replaced by a hostile value.
      bytes = base;
      const double v = hostile[mutator.Below(sizeof hostile / sizeof hostile[0])];
      std::memcpy(&bytes[8 * mutator.Below(n)], &v, 8);
      kind = "hostile weight";
    } else {
      bytes = mutator.MutateBinary(base, base.size(), kind);
      if (i % 7 == 0) bytes += std::string(1 + mutator.Below(9), '\0');  // trailing bytes
    }
    SCOPED_TRACE("mutation " + std::to_string(i) + " (" + kind + ")");
    std::vector<double> weights(2, -5.0);
    std::string error;
    std::istringstream in(bytes);
    if (ReadWeights(in, "w.raw", n, weights, error)) {
      ++accepted;
      ASSERT_EQ(bytes.size(), 8u * n);
      ASSERT_EQ(weights.size(), static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) {
        ASSERT_TRUE(std::isfinite(weights[k]) && weights[k] > 0.0) << weights[k];
        ASSERT_EQ(std::memcmp(&weights[k], bytes.data() + 8 * k, 8), 0);
      }
    } else {
      ++refused;
      ASSERT_NE(error.find("'w.raw'"), std::string::npos) << error;
      ASSERT_EQ(error.find('\n'), std::string::npos) << error;
      ASSERT_EQ(weights, std::vector<double>(2, -5.0));
    }
  }
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 100);
}

// An endless weight "file" (a device, a pipe) used to hang the program, which counted every
// byte after the weights; it is now refused after a bounded read.
TEST(SelvarWeightFile, EndlessStreamIsRefused) {
  std::vector<double> weights(1, 9.0);
  std::string error;
  if (!std::ifstream("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  EXPECT_FALSE(ReadWeightFile("/dev/zero", 3, weights, error));
  EXPECT_EQ(error, "Selvar: weight file '/dev/zero' holds more than 1048600 bytes, expected 24 (8 bytes for each "
                   "of the 3 vertices)");
  EXPECT_EQ(weights, std::vector<double>(1, 9.0));

  // Extra bytes within the bound are still counted exactly.
  std::istringstream in(std::string(24 + 1000, '\x01'));
  EXPECT_FALSE(ReadWeights(in, "w.raw", 3, weights, error));
  EXPECT_NE(error.find("holds 1024 bytes, expected 24"), std::string::npos) << error;
}
