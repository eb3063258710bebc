// End-to-end tests of the Tovik program on generated labelled volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TovikTestSupport.h"
#include "orv_run.h"

using namespace toviktest;

namespace {

// Runs the Tovik program as a separate process on generated or shared labelled volumes and judges
// it by exit status, output lines and the files it writes. A typical test paints a volume, writes
// it to a scratch folder, lines up the positional arguments with Args, and lets RunTovik start the
// program and read the surface back. The surface is then checked for closedness, Euler number,
// enclosed volume and facing. Loop behaviour is seen only through counts of message lines, so
// those tests depend on the exact wording of the output.
const double kPi = 3.14159265358979323846;

// s is read from the output path whatever the exit status was. Check r.status first and s.ok next:
// in tests that reuse one output name the file may still be that of an earlier run.
struct TovikRun {
  orvtest::RunResult r;
  Surface s;
};

// Arguments after the input name and label: init, NumEV, threshold, maxIter, subPixel,
// genusZero, then the output (added here) and the optional tail.
std::vector<std::string> Args(const std::string& in, int label, int init, int numEV,
                              const std::string& threshold, int maxIter, int subPixel,
                              int genusZero, const std::string& out,
                              const std::vector<std::string>& tail = {}) {
  // The output lands at index 8, where RunTovik looks for it. The tail fills positions 10 to 13:
  // Laplacian option, closing option, boundary surface, mask. A test that wants only the boundary
  // surface therefore has to pass "0", "0" before it.
  std::vector<std::string> a = {
      in,        std::to_string(label),   std::to_string(init),     std::to_string(numEV),
      threshold, std::to_string(maxIter), std::to_string(subPixel), std::to_string(genusZero),
      out};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

TovikRun RunTovik(const std::vector<std::string>& args) {
  TovikRun run;
  run.r = orvtest::Run(TOVIK_EXE, args);
  // With fewer than nine arguments there is no output name, and s keeps its default state.
  if (args.size() >= 9) run.s = ReadSurface(args[8]);
  return run;
}

// Reads back an 8-bit mask image written in the input's layout.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  const std::string s = orvtest::ReadFile(path);
  return std::vector<unsigned char>(s.begin(), s.end());
}

std::string Context(const TovikRun& run) {
  return "stdout:\n" + run.r.out + "\nstderr:\n" + run.r.err;
}

// The largest area ratio (before / after) of `steps` Laplacian smoothing steps of a closed
// surface: in each, every vertex moves to the mean of its edge neighbours, all at once.
double LargestRatioOfLaplacianSteps(const Surface& s, double shift, int steps) {
  // steps must be at least 1, because after is filled only inside the step loop. A surface without
  // faces gives 0.
  const size_t nV = s.points.size();
  // An edge is seen from both of its triangles; the set keeps the neighbour once, so its size is
  // the number of edges at the vertex.
  std::vector<std::set<int>> ring(nV);
  for (const auto& t : s.faces)
    for (int k = 0; k < 3; ++k) {
      ring[static_cast<size_t>(t.v[k])].insert(t.v[(k + 1) % 3]);
      ring[static_cast<size_t>(t.v[k])].insert(t.v[(k + 2) % 3]);
    }
  std::vector<Vec> before(nV), after(nV);
  // Shifting does not change areas in exact arithmetic, but it changes how coordinates round.
  // Working at the same offset as the program keeps the two results close enough for the narrow
  // margin used with this ratio.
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
      // Results go to a second array so that later vertices of the same step still see the old
      // positions; writing into current would make the outcome depend on vertex order.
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
  // The ratio is before over after, so a triangle that shrinks from area 0.5 to 0.25 counts as 2.
  return worst;
}

}  // namespace

TEST(TovikUsage, FewerThanNineArgumentsPrintTheUsage) {
  // Compared character by character with standard output, including the double spaces and the
  // blanks before line ends.
  const std::string usage =
      "usage:\n"
      "Tovik.exe input_file[.hdr] Label InitializationOption NumEV SmoothingThreshold "
      "MaximumSmoothingIter SubPixelResOption GenusZeroOption  Output[.obj] "
      "LaplacianSmoothingOption  "
      "MorphologyClosingOption  InputMaskBoundary(.obj)  SmoothedMask(.hdr)\n"
      "Label: the label of the region in the mask file to generate a mesh\n"
      "InitializationOption: 0: inside; 1: outside.  \n"
      "NumEV: number of eigenfunctions to use for smoothing the mesh. \n"
      "SmoothingThreshold(>1): the maximum ratio of area distortion allowed in subspace "
      "projection\n"
      "MaximumSmoothingIteration(>1): the maximum number of smoothing iterations\n"
      "SubPixelResOption(1 or 0): the option to achieve sub-pixel resolution\n"
      "GenusZeroOption (1 or 0): the option to enforce genus zero topology\n"
      "LaplacianSmoothingOption (1): the option to use Laplacian smoothing instead of subspace "
      "projection to save computational cost\n"
      "MorphologyClosingOption (1): apply a morpholgy closing operation.\n"
      "InputMaskBoundary(.obj): the surface reprentation of the input mask.\n"
      "SmoothedMask(.hdr): output the final mask used to generate the surface. To set this output, "
      "the option SubPixelResOption should be set to zero. \n";
  const std::string dir = orvtest::ScratchDir("usage");
  // Eight is the largest count that is still too small. The first argument names a file that does
  // not exist, so a run that got past the count check would not print the usage alone.
  for (int n : {0, 1, 8}) {
    SCOPED_TRACE(n);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(i == 0 ? dir + "/missing" : "0");
    const orvtest::RunResult r = orvtest::Run(TOVIK_EXE, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
  }
}

// One input voxel at (0, 0, 0): a cube with corners at +-0.5 spacing, facing outward.
TEST(TovikOneVoxel, CubeCornersAtHalfTheSpacing) {
  // Both spacings give a voxel volume of 1, since 2 * 1 * 0.5 = 1. The volume check cannot tell
  // them apart; the corner check is what catches swapped axes.
  const float spacings[][3] = {{1.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 0.5f}};
  for (const auto& sp : spacings) {
    SCOPED_TRACE(testing::Message() << sp[0] << " " << sp[1] << " " << sp[2]);
    const std::string dir = orvtest::ScratchDir("onevoxel");
    LabelVolume v(3, 3, 3);
    v.sx = sp[0];
    v.sy = sp[1];
    v.sz = sp[2];
    // The voxel sits in the corner of the input grid, so three of its faces lie on the border and
    // still have to be closed.
    v.at(0, 0, 0) = 1;
    WriteAnalyze(dir + "/vol", v);
    const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 0, "3", 5, 0, 1, dir + "/out.obj"));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    ASSERT_TRUE(run.s.ok);
    EXPECT_EQ(run.s.points.size(), 8u);
    EXPECT_EQ(run.s.faces.size(), 12u);
    for (const auto& p : run.s.points)
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(std::fabs(p.p[k]), 0.5f * sp[k]);
    EXPECT_EQ(CheckClosedManifold(run.s), "");
    EXPECT_NEAR(SignedVolume(run.s), sp[0] * sp[1] * sp[2], 1e-6);
    EXPECT_NE(run.r.out.find("Euler Number: 2\n"), std::string::npos) << Context(run);
    // With NumEV 0 there is no smoothing and no repair loop, hence no such line.
    EXPECT_EQ(CountLines(run.r.out, "NumEV:"), 0);
    // Position 0 means the output begins with this text. The first reconstruction message has two
    // spaces after its first word, while those of repairs and closing have one, so counting the
    // one-space form elsewhere leaves this first message out.
    EXPECT_EQ(
        run.r.out.find("Find Largest Connected Region Done!\nReconstructing  the object region:\n"),
        0u)
        << Context(run);
  }
}

// The ball spans 2 to 42 on each axis of the 45-voxel grid. Its 15084 triangles are 7542 unit
// squares, and 7544 - 7542 = 2 is the Euler number of a sphere. With unit voxels the enclosed
// volume equals the voxel count.
TEST(TovikBall, VoxelSurfaceOfRadius20) {
  const std::string dir = orvtest::ScratchDir("ball20");
  LabelVolume v(45, 45, 45);
  v.Paint(Ball(22, 22, 22, 20), 3);
  ASSERT_EQ(v.Count(3), 33401u);
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run = RunTovik(Args(dir + "/vol", 3, 0, 0, "3", 5, 0, 1, dir + "/out.obj"));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  ASSERT_TRUE(run.s.ok);
  EXPECT_EQ(run.s.points.size(), 7544u);
  EXPECT_EQ(run.s.faces.size(), 15084u);
  EXPECT_NEAR(SignedVolume(run.s), 33401.0, 1e-2);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
  // The grid test comes before the label test because the faces of border voxels look at
  // neighbours outside the volume.
  EXPECT_EQ(CheckFacesAwayFromObject(
                run.s, 1, 1, 1,
                [&](int x, int y, int z) { return v.inGrid(x, y, z) && v.at(x, y, z) == 3; }),
            "");
  EXPECT_NE(run.r.out.find("Euler Number: 2\n"), std::string::npos);
}

// Spectral smoothing without repair keeps the ball's size and place. The radius-20 ball
// with 100 eigenfunctions takes seconds; sanitizer builds run a radius-12 ball instead.
#if defined(__SANITIZE_ADDRESS__)
const int kSmoothBallRadius = 12, kSmoothBallNumEV = 50;
#else
const int kSmoothBallRadius = 20, kSmoothBallNumEV = 100;
#endif
TEST(TovikBall, SpectralSmoothingKeepsAreaVolumeAndCentre) {
  const std::string dir = orvtest::ScratchDir("ball20s");
  // This leaves two free voxels on each side: for r = 20 the centre is 22, the size 45 and the
  // ball runs from 2 to 42.
  const int r = kSmoothBallRadius, c0 = r + 2, n = 2 * r + 5;
  LabelVolume v(n, n, n);
  v.sx = v.sy = v.sz = 1.0f;
  v.Paint(Ball(c0, c0, c0, r), 1);
  const double count = static_cast<double>(v.Count(1));
  WriteAnalyze(dir + "/vol", v);
  // A threshold of 1e9 lies far above the area ratios of this mesh, so the loop measures once and
  // leaves the mask alone.
  const TovikRun run =
      RunTovik(Args(dir + "/vol", 1, 0, kSmoothBallNumEV, "1e9", 5, 0, 1, dir + "/out.obj"));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  ASSERT_TRUE(run.s.ok);
  if (r == 20) {
    EXPECT_EQ(run.s.points.size(), 7544u);
  }
  EXPECT_EQ(CheckClosedManifold(run.s), "");
  // The target for r = 20 is about 5027 with a tolerance of about 50. The raw voxel surface has
  // area 7542, so a run that skipped the smoothing would fail here although its volume is right.
  EXPECT_NEAR(Area(run.s), 4 * kPi * r * r, 0.01 * 4 * kPi * r * r);
  EXPECT_NEAR(SignedVolume(run.s), count, 0.01 * count);
  const Vec c = SolidCentroid(run.s);
  EXPECT_NEAR(c.x, c0, 0.05);
  EXPECT_NEAR(c.y, c0, 0.05);
  EXPECT_NEAR(c.z, c0, 0.05);
  EXPECT_EQ(CountLines(run.r.out, "NumEV:" + std::to_string(kSmoothBallNumEV)), 1);
  EXPECT_EQ(CountLines(run.r.out, "Max Area Distortion="), 1);
  EXPECT_EQ(CountLines(run.r.out, "Reconstructing the object region:"), 0);
  // One line comes from the single loop iteration and one from the final smoothing after it.
  EXPECT_EQ(CountLines(run.r.out, "MeanError: "), 2);
  EXPECT_EQ(CountLines(run.r.out, "StdError: "), 2);
}

// Sub-pixel resolution: the up-sampled surface encloses the same volume at the same place.
TEST(TovikBall, SubPixelSurfaceKeepsVolumeAndCentre) {
  // The spacings multiply to 1, so the expected volume is the voxel count, and the expected centre
  // is (7, 12, 2.5). Placing the finer voxels half of their own size off would move the centre by
  // 0.25, 0.5 and 0.125, far beyond the 1e-4 allowed.
  const std::string dir = orvtest::ScratchDir("ballsub");
  LabelVolume v(15, 14, 13);
  v.sx = 1.0f;
  v.sy = 2.0f;
  v.sz = 0.5f;
  v.Paint(Ball(7, 6, 5, 4), 1);
  const double count = static_cast<double>(v.Count(1));
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 0, "3", 5, 1, 1, dir + "/out.obj"));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  ASSERT_TRUE(run.s.ok);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
  EXPECT_NEAR(SignedVolume(run.s), count * 1.0 * 2.0 * 0.5, 1e-3);
  const Vec c = SolidCentroid(run.s);
  EXPECT_NEAR(c.x, 7.0 * 1.0, 1e-4);
  EXPECT_NEAR(c.y, 6.0 * 2.0, 1e-4);
  EXPECT_NEAR(c.z, 5.0 * 0.5, 1e-4);
  EXPECT_EQ(CheckFacesAwayFromObject(
                run.s, 1.0, 2.0, 0.5,
                [&](int x, int y, int z) { return v.inGrid(x, y, z) && v.at(x, y, z) == 1; }),
            "");
}

namespace {

// The final mask pair as written next to the surface (input datatype 2: one byte a voxel).
std::function<bool(int, int, int)> MaskReader(const std::vector<unsigned char>& bytes, int X, int Y,
                                              int Z) {
  // The lambda holds bytes by reference, so the vector has to outlive it. Voxels run x fastest,
  // then y, then z, and positions outside the grid count as background. The caller checks the byte
  // count first, since the index itself is not checked against the vector.
  return [&bytes, X, Y, Z](int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= X || y >= Y || z >= Z) return false;
    return bytes[static_cast<size_t>(x) + X * (y + static_cast<size_t>(Y) * z)] == 1;
  };
}

}  // namespace

// Solid torus: genus control decides the written topology; every surface faces away from
// the final mask.
TEST(TovikTorus, GenusZeroOptionDecidesTheTopology) {
  // A torus has Euler number 0. With genus control the result has to be a sphere, Euler number 2,
  // whether the level set starts inside (0) or outside (1).
  struct Case {
    int genusZero, init, euler;
  } cases[] = {{0, 0, 0}, {1, 0, 2}, {1, 1, 2}};
  const std::string dir = orvtest::ScratchDir("torus");
  LabelVolume v(38, 38, 14);
  v.Paint(Torus(18.5, 18.5, 6.5, 12, 5), 1);
  WriteAnalyze(dir + "/vol", v);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "genus " << c.genusZero << " init " << c.init);
    const TovikRun run =
        RunTovik(Args(dir + "/vol", 1, c.init, 0, "3", 5, 0, c.genusZero, dir + "/out.obj",
                      {"0", "0", dir + "/boundary.obj", dir + "/mask"}));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    ASSERT_TRUE(run.s.ok);
    EXPECT_EQ(CheckClosedManifold(run.s), "");
    EXPECT_EQ(EulerCharacteristic(run.s), c.euler);
    EXPECT_NE(run.r.out.find("Euler Number: " + std::to_string(c.euler) + "\n"), std::string::npos);
    // Facing is judged against the written mask and not the input, because genus control has to
    // change voxels to turn the torus into a sphere.
    const std::vector<unsigned char> mask = ReadBytes(dir + "/mask.img");
    ASSERT_EQ(mask.size(), v.v.size());
    EXPECT_EQ(CheckFacesAwayFromObject(run.s, 1, 1, 1, MaskReader(mask, v.X, v.Y, v.Z)), "");
  }
}

// A hollow ball without topology control keeps its cavity: two surfaces, the inner one
// facing into the cavity.
TEST(TovikHollowBall, CavitySurfaceFacesIntoTheCavity) {
  const std::string dir = orvtest::ScratchDir("hollow");
  LabelVolume v(29, 29, 29);
  // The shell lies between radius 12 and radius 6 around the same centre, so the cavity does not
  // reach the outside.
  v.Paint([](int x, int y,
             int z) { return Ball(14, 14, 14, 12)(x, y, z) && !Ball(14, 14, 14, 6)(x, y, z); },
          1);
  const double count = static_cast<double>(v.Count(1));
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 0, "3", 5, 0, 0, dir + "/out.obj",
                                     {"0", "0", dir + "/boundary.obj", dir + "/mask"}));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  ASSERT_TRUE(run.s.ok);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
  EXPECT_EQ(EulerCharacteristic(run.s), 4);
  EXPECT_NE(run.r.out.find("Euler Number: 4\n"), std::string::npos);
  // The inner surface faces into the cavity, so its signed volume is negative and the sum is the
  // shell's voxel count. If it faced the other way, the two volumes would add up.
  EXPECT_NEAR(SignedVolume(run.s), count, 1e-2);
  const std::vector<unsigned char> mask = ReadBytes(dir + "/mask.img");
  ASSERT_EQ(mask.size(), v.v.size());
  EXPECT_EQ(CheckFacesAwayFromObject(run.s, 1, 1, 1, MaskReader(mask, v.X, v.Y, v.Z)), "");
  // The boundary surface of the input region has the same two components, also outward.
  const Surface boundary = ReadSurface(dir + "/boundary.obj");
  ASSERT_TRUE(boundary.ok);
  EXPECT_EQ(EulerCharacteristic(boundary), 4);
  EXPECT_EQ(CheckFacesAwayFromObject(
                boundary, 1, 1, 1,
                [&](int x, int y, int z) { return v.inGrid(x, y, z) && v.at(x, y, z) == 1; }),
            "");
}

TEST(TovikRegions, OnlyTheLargerComponentIsWritten) {
  const std::string dir = orvtest::ScratchDir("twocomp");
  LabelVolume v(30, 14, 14);
  v.Paint(Ball(6, 7, 7, 3), 2);
  v.Paint(Ball(20, 7, 7, 5), 2);
  // A second volume with the larger ball alone supplies the expected voxel count.
  LabelVolume large(30, 14, 14);
  large.Paint(Ball(20, 7, 7, 5), 2);
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run = RunTovik(Args(dir + "/vol", 2, 0, 0, "3", 5, 0, 1, dir + "/out.obj"));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  ASSERT_TRUE(run.s.ok);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
  EXPECT_NEAR(SignedVolume(run.s), static_cast<double>(large.Count(2)), 1e-3);
  // The small ball ends at x = 9 and the large one starts at x = 15, whose outer faces are at
  // 14.5. A point at 14 or below would belong to the small ball.
  for (const auto& p : run.s.points) EXPECT_GT(p.p[0], 14.0f);
}

// Closing fills a one-voxel groove cut into the top of a box.
TEST(TovikClosing, FillsAOneVoxelGroove) {
  const std::string dir = orvtest::ScratchDir("closing");
  // The box runs from 4 to 15 on each axis, 12 * 12 * 12 = 1728 voxels. The groove at y = 10 from
  // z = 12 up removes 12 * 4 = 48 of them.
  LabelVolume v(20, 20, 20);
  v.Paint([](int x, int y,
             int z) { return x >= 4 && x <= 15 && y >= 4 && y <= 15 && z >= 4 && z <= 15; },
          1);
  v.Paint([](int x, int y, int z) { return x >= 4 && x <= 15 && y == 10 && z >= 12; }, 0);
  WriteAnalyze(dir + "/vol", v);
  // Only the value 1 switches closing on; 2 has to behave like off.
  for (const char* option : {"1", "2"}) {
    SCOPED_TRACE(option);
    const TovikRun run =
        RunTovik(Args(dir + "/vol", 1, 1, 0, "3", 5, 0, 1, dir + "/out.obj", {"0", option}));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    ASSERT_TRUE(run.s.ok);
    EXPECT_EQ(CheckClosedManifold(run.s), "");
    if (std::string(option) == "1") {
      // With the groove filled the volume is 1728, and the surface is 6 * 144 = 864 squares, which
      // happens to be 1728 triangles as well.
      EXPECT_NEAR(SignedVolume(run.s), 1728.0, 1e-3);
      EXPECT_EQ(run.s.faces.size(), 1728u);
      // NumEV is 0, so no repair can print this line; the one found comes from closing.
      EXPECT_EQ(CountLines(run.r.out, "Reconstructing the object region:"), 1);
    } else {
      // The grooved box holds 1680 voxels, and the bound of 1708 leaves room for changes by the
      // level set while still ruling out a filled groove.
      EXPECT_LT(SignedVolume(run.s), 1728.0 - 20.0);
      EXPECT_EQ(CountLines(run.r.out, "Reconstructing the object region:"), 0);
    }
  }
}

// The repair loop's control as it shows in standard output.
TEST(TovikRepairLoop, ControlShowsInOutput) {
  struct Case {
    const char* name;
    std::string threshold;
    int maxIter;
    std::string laplacian;
    // The iteration limit is inclusive and counts from 0, so a limit of 1 allows two iterations.
    // Each iteration prints one distortion line and, with spectral smoothing, one error pair; the
    // final smoothing adds one more pair. Two repairing iterations thus give 2, 2 and 3. When no
    // iteration runs only the final pair is left, and Laplacian smoothing prints no pair.
    int maxLines, repairLines, meanErrorLines;
  } cases[] = {
      {"no repair above the distortion", "1e9", 5, "0", 1, 0, 2},
      {"threshold zero runs no iteration", "0", 5, "0", 0, 0, 1},
      {"negative threshold runs no iteration", "-2", 5, "0", 0, 0, 1},
      {"negative iteration limit runs no iteration", "3", -1, "0", 0, 0, 1},
      {"every iteration repairs up to the limit", "1.0", 1, "0", 2, 2, 3},
      {"laplacian smoothing prints no errors", "1e9", 5, "1", 1, 0, 0},
  };
  const std::string dir = orvtest::ScratchDir("repair");
  LabelVolume v(14, 14, 14);
  v.Paint(Ball(7, 7, 7, 5), 1);
  WriteAnalyze(dir + "/vol", v);
  // NumEV 0 writes the plain voxel surface, the reference for the Laplacian case below.
  const TovikRun voxels = RunTovik(Args(dir + "/vol", 1, 0, 0, "3", 5, 0, 1, dir + "/voxels.obj"));
  ASSERT_EQ(voxels.r.status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 10, c.threshold, c.maxIter, 0, 1,
                                       dir + "/out.obj", {c.laplacian}));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    ASSERT_TRUE(run.s.ok);
    EXPECT_EQ(CheckClosedManifold(run.s), "");
    // The line is expected even in the cases where no iteration runs, so it is printed ahead of
    // the loop.
    EXPECT_EQ(CountLines(run.r.out, "NumEV:10"), 1) << Context(run);
    EXPECT_EQ(CountLines(run.r.out, "Max Area Distortion="), c.maxLines) << Context(run);
    EXPECT_EQ(CountLines(run.r.out, "Reconstructing the object region:"), c.repairLines)
        << Context(run);
    EXPECT_EQ(CountLines(run.r.out, "MeanError: "), c.meanErrorLines) << Context(run);
    EXPECT_EQ(CountLines(run.r.out, "StdError: "), c.meanErrorLines) << Context(run);
    // Points are compared for exact equality in the same order, which holds only if nothing moved
    // them and the mask is the same.
    if (c.laplacian == "1") {
      // The Laplacian option writes the unsmoothed voxel surface of the final mask.
      ASSERT_EQ(run.s.points.size(), voxels.s.points.size());
      for (size_t i = 0; i < run.s.points.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(run.s.points[i].p[k], voxels.s.points[i].p[k]);
    }
  }
}

// NumEV is clamped against the first mesh (16 vertices of a 3-voxel line: 8) and, at
// every smoothing call, against the current one: repairs shrink the line to one voxel
// (8 vertices), which is smoothed with 4 eigenfunctions instead of failing.
TEST(TovikRepairLoop, SmallerMeshKeepsNumEVWithinHalfItsVertices) {
  const std::string dir = orvtest::ScratchDir("shrink");
  LabelVolume v(5, 3, 3);
  for (int x = 1; x <= 3; ++x) v.at(x, 1, 1) = 1;
  WriteAnalyze(dir + "/vol", v);
  // A limit of 3 with a threshold of 1.0 gives iterations 0 to 3, so four error lines, and the
  // final smoothing makes the fifth.
  const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 100, "1.0", 3, 0, 1, dir + "/out.obj"));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  EXPECT_EQ(CountLines(run.r.out, "NumEV:8"), 1) << Context(run);
  EXPECT_EQ(CountLines(run.r.out, "MeanError: "), 5) << Context(run);
  ASSERT_TRUE(run.s.ok);
  // Eight points mean that the written surface is a single voxel, so the clamp really was
  // exercised on the smaller mesh.
  EXPECT_EQ(run.s.points.size(), 8u);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
}

// The threshold is narrowed to single precision and widened back before every comparison
// with the (double) area ratios: a threshold whose double and float values lie on either
// side of the largest ratio decides by its float value.
TEST(TovikRepairLoop, ThresholdComparedAfterNarrowingToSinglePrecision) {
  const std::string dir = orvtest::ScratchDir("narrow");
  // Three voxels in an L give a small mesh whose vertices differ in their neighbours, so smoothing
  // shrinks its triangles by different amounts.
  LabelVolume v(5, 4, 4);
  v.at(1, 1, 1) = 1;
  v.at(2, 1, 1) = 1;
  v.at(2, 2, 1) = 1;
  WriteAnalyze(dir + "/vol", v);
  // No repair: the written surface (Laplacian option: unsmoothed) is the first mesh.
  const orvtest::RunResult first =
      orvtest::Run(TOVIK_EXE, TextArgs(dir + "/vol", "2", "1e9", "0", "0", dir + "/first.obj", {"1"}));
  ASSERT_EQ(first.status, 0) << first.out;
  const Surface s = ReadSurface(dir + "/first.obj");
  ASSERT_TRUE(s.ok);
  // One line shows that the ratio was measured, and the high threshold keeps the mask as it was.
  // The file therefore holds the very mesh whose ratio is computed next.
  ASSERT_EQ(CountLines(first.out, "Max Area Distortion="), 1) << first.out;
  // The mesh lives on the padded grid (5 voxels more on each axis, spacing 1).
  const double r = LargestRatioOfLaplacianSteps(s, 5.0, 2);
  ASSERT_GT(r, 1.0);

  // A decimal just beside r whose float value lies on the other side of r.
  const float nearest = static_cast<float>(r);
  // lo is the largest float not above r. If rounding to nearest went up, one step down gets there;
  // hi is the next float, so r lies in [lo, hi).
  const float lo = nearest <= r ? nearest : std::nextafter(nearest, 0.0f);
  const float hi = std::nextafter(lo, 1e30f);
  // Doubles below the midpoint narrow to lo and those above it to hi, so the half in which r lies
  // decides the direction to step.
  const double mid = 0.5 * (static_cast<double>(lo) + static_cast<double>(hi));
  const double margin = 1e-12 * r;  // far above rounding differences, far below a float step
  // r must keep ten margins away from lo and from the midpoint. Otherwise r plus or minus one
  // margin could round to the other float, or a tiny difference from the program's own ratio could
  // change the result.
  ASSERT_TRUE(lo <= r && r < hi);
  ASSERT_GT(std::fabs(r - mid), 10 * margin);
  ASSERT_GT(r - lo, 10 * margin);
  const bool lowerHalf = r < mid;
  // Lower half: threshold above r in double, below it in float: the iteration repairs.
  // Upper half: below r in double, above it in float: the loop ends without repair.
  char text[64];
  // Seventeen significant digits bring a double back unchanged, so the program parses exactly this
  // value.
  std::snprintf(text, sizeof text, "%.17g", lowerHalf ? r + margin : r - margin);
  const double asDouble = std::atof(text);
  const float asFloat = static_cast<float>(asDouble);
  // Confirms the flip. In the lower half the double is above r and its float is lo, at or below r;
  // in the upper half the double is below r and its float is hi, above it.
  ASSERT_EQ(asDouble > r, lowerHalf);
  ASSERT_EQ(static_cast<double>(asFloat) > r, !lowerHalf);

  const orvtest::RunResult run =
      orvtest::Run(TOVIK_EXE, TextArgs(dir + "/vol", "2", text, "0", "0", dir + "/out.obj", {"1"}));
  ASSERT_EQ(run.status, 0) << run.out;
  // Both outcomes measure once because the limit is 0; only the repair count tells which value was
  // compared.
  EXPECT_EQ(CountLines(run.out, "Max Area Distortion="), 1) << run.out;
  EXPECT_EQ(CountLines(run.out, "Reconstructing the object region:"), lowerHalf ? 1 : 0)
      << "threshold " << text << "\n"
      << run.out;
}

// Optional outputs: 12 arguments write the boundary surface, 13 with SubPixelResOption 0
// the mask pair in the input's header and byte order.
TEST(TovikArguments, BoundarySurfaceAndMaskPair) {
  const std::string dir = orvtest::ScratchDir("outputs");
  // One voxel has a volume of 1.5 * 1 * 2 = 3, which scales the expected volume below.
  LabelVolume v(12, 11, 10);
  v.sx = 1.5f;
  v.sy = 1.0f;
  v.sz = 2.0f;
  v.Paint(Ball(6, 5, 5, 3.5), 4);
  v.at(0, 0, 0) = 4;  // a second, smaller component: not in the mask
  WriteAnalyze(dir + "/vol", v, 4, /*bigEndian=*/true);
  const std::string inHeader = orvtest::ReadFile(dir + "/vol.hdr");

  {
    SCOPED_TRACE("12 arguments");
    // The three runs name the input with .img, with .hdr and without an extension, and all have to
    // find the same pair.
    const TovikRun run = RunTovik(Args(dir + "/vol.img", 4, 0, 0, "3", 5, 0, 1, dir + "/a.obj",
                                       {"0", "0", dir + "/boundary.obj"}));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    const Surface b = ReadSurface(dir + "/boundary.obj");
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(CheckClosedManifold(b), "");
    // The level set leaves this ball as it is, so the boundary of the input region and the final
    // surface have equal point counts.
    EXPECT_EQ(b.points.size(), run.s.points.size());
    EXPECT_NEAR(SignedVolume(b), (v.Count(4) - 1) * 1.5 * 1.0 * 2.0, 1e-3);
    EXPECT_FALSE(orvtest::FileExists(dir + "/mask.hdr"));
  }
  {
    SCOPED_TRACE("13 arguments, sub-pixel resolution off");
    const TovikRun run = RunTovik(Args(dir + "/vol.hdr", 4, 0, 0, "3", 5, 0, 1, dir + "/b.obj",
                                       {"0", "0", dir + "/boundary2.obj", dir + "/mask"}));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    // The header is expected back byte for byte, so spacing, data type and byte order carry over
    // to the mask.
    EXPECT_EQ(orvtest::ReadFile(dir + "/mask.hdr"), inHeader);
    const std::string img = orvtest::ReadFile(dir + "/mask.img");
    ASSERT_EQ(img.size(), v.v.size() * 2);
    const auto ball = Ball(6, 5, 5, 3.5);
    size_t wrong = 0;
    for (int z = 0; z < v.Z; ++z)
      for (int y = 0; y < v.Y; ++y)
        for (int x = 0; x < v.X; ++x) {
          const size_t i = static_cast<size_t>(x) + v.X * (y + static_cast<size_t>(v.Y) * z);
          // In big-endian order the high byte comes first, so a mask voxel is stored as 0, 1.
          // Inside voxels hold 1, not the input label 4.
          const unsigned char hi = static_cast<unsigned char>(img[2 * i]);
          const unsigned char lo = static_cast<unsigned char>(img[2 * i + 1]);
          // Mismatches are summed so that a wrong image gives one failure and not one for each
          // voxel.
          wrong += (hi == 0 && lo == (ball(x, y, z) ? 1 : 0)) ? 0 : 1;
        }
    EXPECT_EQ(wrong, 0u);
  }
  {
    SCOPED_TRACE("13 arguments, sub-pixel resolution on");
    const TovikRun run = RunTovik(Args(dir + "/vol", 4, 0, 0, "3", 5, 1, 1, dir + "/c.obj",
                                       {"0", "0", dir + "/boundary3.obj", dir + "/mask_sub"}));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    EXPECT_EQ(CheckClosedManifold(run.s), "");
    // With sub-pixel resolution on, the thirteenth argument must not produce either file.
    EXPECT_FALSE(orvtest::FileExists(dir + "/mask_sub.hdr"));
    EXPECT_FALSE(orvtest::FileExists(dir + "/mask_sub.img"));
    // The up-sampled boundary surface encloses the same region at the same place as the
    // boundary surface at input resolution.
    const Surface fine = ReadSurface(dir + "/boundary3.obj");
    // This file comes from the 12-argument block above, which therefore has to run first.
    const Surface coarse = ReadSurface(dir + "/boundary.obj");
    ASSERT_TRUE(fine.ok);
    ASSERT_TRUE(coarse.ok);
    EXPECT_EQ(CheckClosedManifold(fine), "");
    EXPECT_NEAR(SignedVolume(fine), SignedVolume(coarse), 1e-3);
    const Vec a = SolidCentroid(fine), b = SolidCentroid(coarse);
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
  }
}

// Two voxels that touch along an edge form one region whose raw boundary is not a
// manifold; it is still written, every face away from the object, and the level set
// makes the reconstructed surface a closed manifold.
TEST(TovikArguments, BoundarySurfaceOfAnEdgeContact) {
  const std::string dir = orvtest::ScratchDir("edgecontact");
  LabelVolume v(4, 4, 3);
  v.at(1, 1, 1) = 1;
  v.at(2, 2, 1) = 1;
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 0, "3", 5, 0, 1, dir + "/out.obj",
                                     {"0", "0", dir + "/boundary.obj"}));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  const Surface b = ReadSurface(dir + "/boundary.obj");
  ASSERT_TRUE(b.ok);
  // The two voxels share the 2 ends of one edge, so 16 - 2 = 14 points, and no face is hidden, so
  // 24 triangles. Four triangles meet at that edge, which is why the closed-manifold check is
  // applied only to the reconstructed surface.
  EXPECT_EQ(b.points.size(), 14u);
  EXPECT_EQ(b.faces.size(), 24u);
  EXPECT_EQ(
      CheckFacesAwayFromObject(
          b, 1, 1, 1, [&](int x, int y, int z) { return v.inGrid(x, y, z) && v.at(x, y, z) == 1; }),
      "");
  ASSERT_TRUE(run.s.ok);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
}

// NumEV above half the vertex count is clamped; the message shows the clamped count.
TEST(TovikArguments, NumEVClampedToHalfTheVertices) {
  const std::string dir = orvtest::ScratchDir("clamp");
  LabelVolume v(3, 3, 3);
  v.at(1, 1, 1) = 1;
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 100, "1e9", 5, 0, 1, dir + "/out.obj"));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  // A single voxel has 8 vertices, so the requested 100 becomes 4.
  EXPECT_EQ(CountLines(run.r.out, "NumEV:4"), 1) << Context(run);
  ASSERT_TRUE(run.s.ok);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
}

// Voxel values are truncated toward zero and compared with the label as numbers.
TEST(TovikLabels, VoxelValuesTruncateTowardZero) {
  // One voxel gets value and all others get background, chosen so that only the single voxel
  // matches the label. The value -0.5 truncates to 0, so its background is 5 and not 0; NaN, 3e9
  // and infinity have no int value and must not pass as a match for 0.
  struct Case {
    const char* name;
    float background, value;
    int label;
  } cases[] = {
      {"2.9 matches 2", 0.0f, 2.9f, 2},           {"-2.9 matches -2", 0.0f, -2.9f, -2},
      {"-0.5 matches 0", 5.0f, -0.5f, 0},         {"NaN never matches", NAN, 0.7f, 0},
      {"huge values never match", 3e9f, 0.7f, 0}, {"infinity never matches", INFINITY, -0.99f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = orvtest::ScratchDir("labels");
    LabelVolume v(4, 4, 4);
    for (float& x : v.v) x = c.background;
    v.at(2, 1, 1) = c.value;
    // Data type 16 is 32-bit float, which is needed to store fractions, NaN and infinity.
    WriteAnalyze(dir + "/vol", v, 16);
    const TovikRun run =
        RunTovik(Args(dir + "/vol", c.label, 0, 0, "3", 5, 0, 1, dir + "/out.obj"));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    ASSERT_TRUE(run.s.ok) << Context(run);
    // Eight points mean exactly one voxel was taken; a matching background would have made the
    // region fill the grid.
    EXPECT_EQ(run.s.points.size(), 8u);
  }
}

// Bad inputs and unwritable outputs: one message line and a non-zero status, no surface.
TEST(TovikErrors, BadInputsAndOutputs) {
  const std::string dir = orvtest::ScratchDir("errors");
  LabelVolume good(6, 6, 6);
  good.Paint(Ball(3, 3, 3, 2), 1);
  WriteAnalyze(dir + "/good", good);
  const std::string goodHeader = orvtest::ReadFile(dir + "/good.hdr");
  const std::string goodImage = orvtest::ReadFile(dir + "/good.img");

  // Only the y spacing changes, which is why the overflow message names pixdim[2].
  auto badSpacing = [&](const std::string& name, float s) {
    LabelVolume v = good;
    v.sy = s;
    WriteAnalyze(dir + "/" + name, v);
  };
  badSpacing("zero", 0.0f);
  badSpacing("negative", -1.0f);
  badSpacing("nan", NAN);
  badSpacing("inf", INFINITY);
  // Six voxels at 1e38 reach about 6e38, above the float maximum of about 3.4e38.
  badSpacing("huge", 1e38f);  // finite, but the grid's coordinates overflow floats
  orvtest::WriteFile(dir + "/short.hdr", goodHeader);
  // The image loses its last 7 bytes while its header stays whole; the next pair does the reverse,
  // with 100 header bytes and a full image.
  orvtest::WriteFile(dir + "/short.img", goodImage.substr(0, goodImage.size() - 7));
  orvtest::WriteFile(dir + "/trunchdr.hdr", goodHeader.substr(0, 100));
  orvtest::WriteFile(dir + "/trunchdr.img", goodImage);

  // message is searched for anywhere in standard output, so a row may give just the telling part.
  // The empty label is the one row with status 0: it is reported but does not count as an error.
  // Some rows spell the input differently, with .img or through a parent folder, so a plain
  // comparison of names would not find the clash.
  struct Case {
    const char* name;
    std::string input;
    int label;
    std::vector<std::string> tail;
    int status;
    std::string message;
  } cases[] = {
      {"missing input",
       dir + "/nothing",
       1,
       {},
       1,
       "Could not read image file " + dir + "/nothing 1\n"},
      {"image shorter than its header says",
       dir + "/short",
       1,
       {},
       1,
       "Could not read image file " + dir + "/short 3\n"},
      {"truncated header",
       dir + "/trunchdr",
       1,
       {},
       1,
       "Could not read image file " + dir + "/trunchdr 1\n"},
      {"zero spacing", dir + "/zero", 1, {}, 1, "Bad header in " + dir + "/zero.hdr"},
      {"negative spacing", dir + "/negative", 1, {}, 1, "Bad header in " + dir + "/negative.hdr"},
      {"NaN spacing", dir + "/nan", 1, {}, 1, "Bad header in " + dir + "/nan.hdr"},
      {"infinite spacing", dir + "/inf", 1, {}, 1, "Bad header in " + dir + "/inf.hdr"},
      {"spacing beyond the float coordinate range", dir + "/huge", 1, {}, 1,
       "Bad header in " + dir + "/huge.hdr: voxel spacing pixdim[2] = 1e+38 over 6 voxels exceeds the float "
       "coordinate range\n"},
      {"empty label", dir + "/good", 7, {}, 0, "The region with label=7 is empty!\n"},
      {"mask output over the input pair",
       dir + "/good",
       1,
       {"0", "0", dir + "/b.obj", dir + "/good.img"},
       1,
       "would overwrite the input"},
      {"mask output over the input image",
       dir + "/good",
       1,
       {"0", "0", dir + "/b.obj", dir + "/../errors/good"},
       1,
       "would overwrite the input"},
      {"surface output over the input header",
       dir + "/good",
       1,
       {"0", "0", dir + "/good.hdr"},
       1,
       "The boundary surface output " + dir + "/good.hdr would overwrite the input image"},
      {"mask output over the boundary surface",
       dir + "/good",
       1,
       {"0", "0", dir + "/m.img", dir + "/m"},
       1,
       "name the same file"},
      {"unwritable boundary surface",
       dir + "/good",
       1,
       {"0", "0", dir + "/no/such/dir/b.obj"},
       1,
       "Could not write boundary surface file " + dir + "/no/such/dir/b.obj"},
      {"unwritable mask",
       dir + "/good",
       1,
       {"0", "0", dir + "/b.obj", dir + "/no/such/dir/mask"},
       1,
       "Could not write mask file " + dir + "/no/such/dir/mask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir + "/out.obj";
    // Removing the file first makes its absence afterwards a statement about this run.
    std::remove(out.c_str());
    const TovikRun run = RunTovik(Args(c.input, c.label, 0, 0, "3", 5, 0, 1, out, c.tail));
    EXPECT_EQ(run.r.status, c.status) << Context(run);
    EXPECT_NE(run.r.out.find(c.message), std::string::npos) << Context(run);
    EXPECT_FALSE(orvtest::FileExists(out));
    EXPECT_EQ(run.r.err, "");
  }
  // Several rows aim an output at the input pair, so both files must come through all the runs
  // unchanged.
  EXPECT_EQ(orvtest::ReadFile(dir + "/good.hdr"), goodHeader);
  EXPECT_EQ(orvtest::ReadFile(dir + "/good.img"), goodImage);

  // The surface would replace the input image.
  {
    // The surface name is checked against the input too, and the image must still be intact after
    // the refusal.
    const TovikRun over = RunTovik(Args(dir + "/good", 1, 0, 0, "3", 5, 0, 1, dir + "/good.img"));
    EXPECT_EQ(over.r.status, 1);
    EXPECT_NE(
        over.r.out.find("The surface output " + dir + "/good.img would overwrite the input image"),
        std::string::npos)
        << Context(over);
    EXPECT_EQ(orvtest::ReadFile(dir + "/good.img"), goodImage);
  }

  // The surface itself cannot be written.
  const TovikRun run =
      RunTovik(Args(dir + "/good", 1, 0, 0, "3", 5, 0, 1, dir + "/no/such/dir/out.obj"));
  EXPECT_EQ(run.r.status, 1);
  EXPECT_NE(run.r.out.find("Could not write surface file " + dir + "/no/such/dir/out.obj"),
            std::string::npos)
      << Context(run);
  // ... and that is found before any work is done.
  EXPECT_EQ(run.r.out.find("Find Largest Connected Region Done!"), std::string::npos) << Context(run);
  // A folder is not a file name either.
  const TovikRun folder = RunTovik(Args(dir + "/good", 1, 0, 0, "3", 5, 0, 1, dir));
  // Opening a folder for writing fails like an unreachable path and has to lead to the same
  // message.
  EXPECT_EQ(folder.r.status, 1);
  EXPECT_NE(folder.r.out.find("Could not write surface file " + dir + ":"), std::string::npos)
      << Context(folder);
}

// Repair rounds that keep growing the object stop two voxels short of the grid border.
TEST(TovikBorder, RepairGrowthStaysInsideTheGrid) {
  for (int subPixel : {0, 1}) {
    SCOPED_TRACE(subPixel);
    const std::string dir = orvtest::ScratchDir("border");
    LabelVolume v(6, 6, 6);
    // Starting with a full grid puts the object next to the padding at once, so growth in any
    // direction moves toward the padded border.
    for (float& x : v.v) x = 1;  // the region fills the whole input grid
    WriteAnalyze(dir + "/vol", v);
    const TovikRun run =
        RunTovik(Args(dir + "/vol", 1, 0, 5, "1.0", 12, subPixel, 0, dir + "/out.obj", {"1"}));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    ASSERT_TRUE(run.s.ok);
    EXPECT_EQ(CheckClosedManifold(run.s), "");
    // At least three repairs must have happened, or the bounds below would prove little.
    EXPECT_GE(CountLines(run.r.out, "Reconstructing the object region:"), 3);
    // The padded grid spans input voxels -5 .. 10; the object keeps 2 voxels from its border.
    for (const auto& p : run.s.points)
      for (int k = 0; k < 3; ++k) {
        // Keeping two voxels from -5 and 10 leaves voxels -3 to 8, whose outer faces are at -3.5
        // and 8.5.
        EXPECT_GE(p.p[k], -3.5f);
        EXPECT_LE(p.p[k], 8.5f);
      }
  }
}

// A repair round without topology control can remove the last voxel; the last non-empty
// mask is kept and the loop ends.
TEST(TovikEmptyMask, LastNonEmptyMaskIsKept) {
  const std::string dir = orvtest::ScratchDir("emptymask");
  LabelVolume v(3, 3, 3);
  v.at(1, 1, 1) = 1;
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run =
      RunTovik(Args(dir + "/vol", 1, 0, 4, "1.0", 3, 0, 0, dir + "/out.obj", {"1"}));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  EXPECT_EQ(CountLines(run.r.out, "The level set left no voxel"), 1) << Context(run);
  EXPECT_EQ(CountLines(run.r.out, "Max Area Distortion="), 1) << Context(run);
  ASSERT_TRUE(run.s.ok);
  // The kept mask is the original voxel with its 8 corners.
  EXPECT_EQ(run.s.points.size(), 8u);
  EXPECT_NE(run.r.out.find("Euler Number: 2\n"), std::string::npos);
}

// Real labelled volumes (skipped when the shared data is absent).
TEST(TovikRealData, HippocampusIsTheSameFromEveryEncoding) {
  // The same region stored in four number types, two of them big-endian. The first output is kept
  // and the other three must equal it byte for byte.
  const char* names[] = {"aal_hippoL_u8", "aal_hippoL_i16_be", "aal_hippoL_i32",
                         "aal_hippoL_f32_be"};
  if (orvtest::SharedData("volumes/aal_hippoL_u8.hdr").empty())
    GTEST_SKIP() << "shared data absent";
  const std::string dir = orvtest::ScratchDir("hippo");
  std::string first;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string in = orvtest::SharedData(std::string("volumes/") + name + ".hdr");
    ASSERT_FALSE(in.empty());
    const std::string out = dir + "/" + name + ".obj";
    const TovikRun run = RunTovik(Args(in, 37, 0, 10, "3", 0, 0, 1, out));
    ASSERT_EQ(run.r.status, 0) << Context(run);
    ASSERT_TRUE(run.s.ok);
    EXPECT_EQ(CheckClosedManifold(run.s), "");
    EXPECT_NE(run.r.out.find("Euler Number: 2\n"), std::string::npos);
    // The surface lies within the 36 x 47 x 46 image (1 mm voxels).
    for (const auto& p : run.s.points) {
      // Voxel faces span -0.5 to one half below the size; the extra half voxel leaves room for
      // smoothing to move points.
      EXPECT_GT(p.p[0], -1.0f);
      EXPECT_LT(p.p[0], 36.0f);
      EXPECT_GT(p.p[1], -1.0f);
      EXPECT_LT(p.p[1], 47.0f);
      EXPECT_GT(p.p[2], -1.0f);
      EXPECT_LT(p.p[2], 46.0f);
    }
    EXPECT_GT(SignedVolume(run.s), 0.0);
    const std::string bytes = orvtest::ReadFile(out);
    if (first.empty()) {
      first = bytes;
    } else {
      // A plain comparison keeps a failure from printing two whole surface files.
      EXPECT_TRUE(bytes == first) << "differs from " << names[0];
    }
  }
}

// Anisotropic spacing (1 x 3 x 2) and 8-bit labels of 255: the voxel surface of the final
// mask, every face away from it.
TEST(TovikRealData, AnisotropicVoxelSurfaceFacesAwayFromTheMask) {
  const std::string in = orvtest::SharedData("volumes/nibabel_standard.hdr");
  if (in.empty()) GTEST_SKIP() << "shared data absent";
  const std::string dir = orvtest::ScratchDir("nibabel");
  const TovikRun run = RunTovik(Args(in, 255, 0, 0, "3", 1, 0, 1, dir + "/out.obj",
                                     {"0", "0", dir + "/b.obj", dir + "/mask"}));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  ASSERT_TRUE(run.s.ok);
  EXPECT_EQ(CheckClosedManifold(run.s), "");
  const std::vector<unsigned char> mask = ReadBytes(dir + "/mask.img");
  // The fixed grid of 4 x 5 x 7 voxels at one byte each is checked before MaskReader indexes it.
  ASSERT_EQ(mask.size(), 4u * 5u * 7u);
  size_t inside = 0;
  for (unsigned char m : mask) inside += m == 1 ? 1 : 0;
  // Each voxel has a volume of 1 * 3 * 2 = 6. The count comes from the written mask because the
  // level set may have changed the region.
  EXPECT_NEAR(SignedVolume(run.s), inside * 1.0 * 3.0 * 2.0, 1e-3);
  EXPECT_EQ(CheckFacesAwayFromObject(run.s, 1, 3, 2, MaskReader(mask, 4, 5, 7)), "");
}

// Every message of a normal run, in order (the level set's sweep numbers left out): one
// repair iteration, closing, the final smoothing and the Euler number.
TEST(TovikMessages, NormalRunInOrder) {
  const std::string dir = orvtest::ScratchDir("messages");
  LabelVolume v(14, 14, 14);
  v.Paint(Ball(7, 7, 7, 5), 1);
  WriteAnalyze(dir + "/vol", v);
  const TovikRun run = RunTovik(Args(dir + "/vol", 1, 0, 10, "1.0", 0, 0, 1, dir + "/out.obj",
                                     {"0", "1", dir + "/boundary.obj"}));
  ASSERT_EQ(run.r.status, 0) << Context(run);
  // The limit of 0 allows one iteration, which owns the first error pair, the distortion line and
  // the first one-space reconstruction line. The second such line comes from closing, and the last
  // error pair from the final smoothing.
  const std::vector<std::string> expected = {"Find Largest Connected Region Done!",
                                             "Reconstructing  the object region:",
                                             "Stage 1",
                                             "Stage 2",
                                             "Stage 3",
                                             "NumEV:10",
                                             "MeanError: ",
                                             "StdError: ",
                                             "Max Area Distortion=",
                                             "Reconstructing the object region:",
                                             "Reconstructing the object region:",
                                             "MeanError: ",
                                             "StdError: ",
                                             "Euler Number: 2"};
  std::vector<std::string> lines;
  std::istringstream in(run.r.out);
  std::string line;
  // Lines made only of digits are the sweep numbers; empty lines are dropped by the same test.
  while (std::getline(in, line))
    if (line.find_first_not_of("0123456789") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), expected.size()) << Context(run);
  // Only the beginning is compared, because the error and distortion lines go on with measured
  // numbers. The last line has no such tail and is compared in full below.
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].compare(0, expected[i].size(), expected[i]), 0) << i << ": " << lines[i];
  EXPECT_EQ(lines.back(), "Euler Number: 2");
  EXPECT_TRUE(orvtest::FileExists(dir + "/boundary.obj"));
}
