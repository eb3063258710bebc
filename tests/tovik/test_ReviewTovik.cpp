// Tovik end to end: the repair loop's threshold in single precision, and sub-pixel runs on
// grids whose padded size leaves no room for an 8-fold up-sampling of the whole grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TovikTestSupport.h"
#include "orv_run.h"

using namespace toviktest;

namespace {

std::vector<std::string> Args(const std::string& in, const std::string& numEV,
                              const std::string& threshold, const std::string& maxIter,
                              const std::string& subPixel, const std::string& out,
                              const std::vector<std::string>& tail = {}) {
  std::vector<std::string> a = {in, "1", "0", numEV, threshold, maxIter, subPixel, "1", out};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

// The largest area ratio (before / after) of `steps` Laplacian smoothing steps of a closed
// surface: in each, every vertex moves to the mean of its edge neighbours, all at once.
double LargestRatioOfLaplacianSteps(const Surface& s, double shift, int steps) {
  const size_t nV = s.points.size();
  std::vector<std::set<int>> ring(nV);
  for (const auto& t : s.faces)
    for (int k = 0; k < 3; ++k) {
      ring[static_cast<size_t>(t.v[k])].insert(t.v[(k + 1) % 3]);
      ring[static_cast<size_t>(t.v[k])].insert(t.v[(k + 2) % 3]);
    }
  std::vector<Vec> before(nV), after(nV);
  for (size_t i = 0; i < nV; ++i) {
    const float* p = s.points[i].p;
    before[i] = {p[0] + shift, p[1] + shift, p[2] + shift};
  }
  std::vector<Vec> current = before;
  for (int k = 0; k < steps; ++k) {
    for (size_t i = 0; i < nV; ++i) {
      Vec m{0, 0, 0};
      for (int n : ring[i]) {
        m.x += current[static_cast<size_t>(n)].x;
        m.y += current[static_cast<size_t>(n)].y;
        m.z += current[static_cast<size_t>(n)].z;
      }
      const double c = static_cast<double>(ring[i].size());
      after[i] = {m.x / c, m.y / c, m.z / c};
    }
    current = after;
  }
  auto area = [](const std::vector<Vec>& p, const TriangleFaceData& t) {
    const Vec a = p[static_cast<size_t>(t.v[0])];
    const Vec n = Cross(Sub(p[static_cast<size_t>(t.v[1])], a), Sub(p[static_cast<size_t>(t.v[2])], a));
    return 0.5 * std::sqrt(Dot(n, n));
  };
  double worst = 0.0;
  for (const auto& t : s.faces) worst = std::max(worst, area(before, t) / area(after, t));
  return worst;
}

}  // namespace

// The threshold is narrowed to single precision and widened back before every comparison
// with the (double) area ratios: a threshold whose double and float values lie on either
// side of the largest ratio decides by its float value.
TEST(ReviewTovik, ThresholdComparedAfterNarrowingToSinglePrecision) {
  const std::string dir = orvtest::ScratchDir("narrow");
  LabelVolume v(5, 4, 4);
  v.at(1, 1, 1) = 1;
  v.at(2, 1, 1) = 1;
  v.at(2, 2, 1) = 1;
  WriteAnalyze(dir + "/vol", v);
  // No repair: the written surface (Laplacian option: unsmoothed) is the first mesh.
  const orvtest::RunResult first =
      orvtest::Run(TOVIK_EXE, Args(dir + "/vol", "2", "1e9", "0", "0", dir + "/first.obj", {"1"}));
  ASSERT_EQ(first.status, 0) << first.out;
  const Surface s = ReadSurface(dir + "/first.obj");
  ASSERT_TRUE(s.ok);
  ASSERT_EQ(CountLines(first.out, "Max Area Distortion="), 1) << first.out;
  // The mesh lives on the padded grid (5 voxels more on each axis, spacing 1).
  const double r = LargestRatioOfLaplacianSteps(s, 5.0, 2);
  ASSERT_GT(r, 1.0);

  // A decimal just beside r whose float value lies on the other side of r.
  const float nearest = static_cast<float>(r);
  const float lo = nearest <= r ? nearest : std::nextafter(nearest, 0.0f);
  const float hi = std::nextafter(lo, 1e30f);
  const double mid = 0.5 * (static_cast<double>(lo) + static_cast<double>(hi));
  const double margin = 1e-12 * r;  // far above rounding differences, far below a float step
  ASSERT_TRUE(lo <= r && r < hi);
  ASSERT_GT(std::fabs(r - mid), 10 * margin);
  ASSERT_GT(r - lo, 10 * margin);
  const bool lowerHalf = r < mid;
  // Lower half: threshold above r in double, below it in float: the iteration repairs.
  // Upper half: below r in double, above it in float: the loop ends without repair.
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", lowerHalf ? r + margin : r - margin);
  const double asDouble = std::atof(text);
  const float asFloat = static_cast<float>(asDouble);
  ASSERT_EQ(asDouble > r, lowerHalf);
  ASSERT_EQ(static_cast<double>(asFloat) > r, !lowerHalf);

  const orvtest::RunResult run =
      orvtest::Run(TOVIK_EXE, Args(dir + "/vol", "2", text, "0", "0", dir + "/out.obj", {"1"}));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(CountLines(run.out, "Max Area Distortion="), 1) << run.out;
  EXPECT_EQ(CountLines(run.out, "Reconstructing the object region:"), lowerHalf ? 1 : 0)
      << "threshold " << text << "\n"
      << run.out;
}

// With sub-pixel resolution only the doubled crop around the region has to fit the int
// voxel indices, not eight times the padded grid: a small ball in a 512 x 512 x 1024
// volume is meshed. Needs about 3.5 GB and a 256 MB scratch file, so it is not run by
// default (--gtest_also_run_disabled_tests).
TEST(ReviewTovik, DISABLED_SubPixelRefusedForLargeGridWithSmallRegion) {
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
      orvtest::Run(TOVIK_EXE, Args(dir + "/vol", "0", "3", "5", "1", dir + "/out.obj"));
  std::remove((dir + "/vol.img").c_str());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Euler Number: 2\n"), std::string::npos) << run.out;
  const Surface s = ReadSurface(dir + "/out.obj");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(CheckClosedManifold(s), "");
  EXPECT_NEAR(SignedVolume(s), static_cast<double>(257), 1e-2);
}
