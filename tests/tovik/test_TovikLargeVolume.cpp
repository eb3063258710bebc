// Tovik end to end on a volume too large for the default suite (about 3.5 GB of memory).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TovikTestSupport.h"
#include "orv_run.h"

using namespace toviktest;

// With sub-pixel resolution only the doubled crop around the region has to fit the int
// voxel indices, not eight times the padded grid: a small ball in a 512 x 512 x 1024
// volume is meshed. Needs about 3.5 GB and a 256 MB scratch file, so it runs only in a
// build configured with -DORV_LARGE_TESTS=ON (ctest -L large).
TEST(TovikLargeVolume, SubPixelMeshesASmallRegionOfAHugeGrid) {
  const std::string dir = orvtest::ScratchDir("largegrid");
  const int X = 512, Y = 512, Z = 1024;
  // Header of a one-voxel volume, then the real dimensions (int16, little-endian).
  WriteAnalyze(dir + "/vol", LabelVolume(1, 1, 1));
  std::string hdr = orvtest::ReadFile(dir + "/vol.hdr");
  const short dims[3] = {X, Y, Z};
  for (int i = 0; i < 3; ++i) {
    hdr[42 + 2 * i] = static_cast<char>(dims[i] & 0xff);
    hdr[43 + 2 * i] = static_cast<char>((dims[i] >> 8) & 0xff);
  }
  orvtest::WriteFile(dir + "/vol.hdr", hdr);
  {
    std::ofstream img(dir + "/vol.img", std::ios::binary | std::ios::trunc);
    std::vector<char> slice(static_cast<size_t>(X) * Y, 0);
    const auto ball = Ball(100, 100, 500, 4);
    for (int z = 0; z < Z; ++z) {
      for (int y = 96; y <= 104; ++y)
        for (int x = 96; x <= 104; ++x)
          slice[static_cast<size_t>(x) + static_cast<size_t>(X) * y] = ball(x, y, z) ? 1 : 0;
      img.write(slice.data(), static_cast<std::streamsize>(slice.size()));
    }
  }
  const orvtest::RunResult run =
      orvtest::Run(TOVIK_EXE, TextArgs(dir + "/vol", "0", "3", "5", "1", dir + "/out.obj"));
  std::remove((dir + "/vol.img").c_str());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Euler Number: 2\n"), std::string::npos) << run.out;
  const Surface s = ReadSurface(dir + "/out.obj");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(CheckClosedManifold(s), "");
  EXPECT_NEAR(SignedVolume(s), static_cast<double>(257), 1e-2);
}
