// Eigen solves of whole Tovik runs, counted by the solver: a final mesh identical to the
// last smoothed one takes that smoothing's result instead of a second solve.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "MtxGenEigen.h"
#include "TovikDriver.h"
#include "TovikTestSupport.h"
#include "orv_run.h"

using namespace toviktest;

namespace {

struct InProcessRun {
  int status;
  std::string out;
  long solves;
};

InProcessRun RunInProcess(std::vector<std::string> args) {
  args.insert(args.begin(), "Tovik");
  const long before = MtxGenEigen::SolveCount();
  // The smoothing and the solvers print to standard output as well: capture all of it.
  testing::internal::CaptureStdout();
  InProcessRun run;
  run.status = RunTovik(args, std::cout, std::cerr);
  run.out = testing::internal::GetCapturedStdout();
  run.solves = MtxGenEigen::SolveCount() - before;
  return run;
}

}  // namespace

TEST(TovikSolveReuse, FinalSmoothingSolvesOnlyWhenTheMeshChanged) {
  const std::string dir = orvtest::ScratchDir("solve_reuse");
  LabelVolume ball(14, 14, 14);
  ball.Paint(Ball(7, 7, 7, 5), 1);
  WriteAnalyze(dir + "/ball", ball);
  // A box with a one-voxel groove, which closing fills.
  LabelVolume groove(20, 20, 20);
  groove.Paint([](int x, int y, int z) {
    return x >= 4 && x <= 15 && y >= 4 && y <= 15 && z >= 4 && z <= 15;
  }, 1);
  groove.Paint([](int x, int y, int z) { return x >= 4 && x <= 15 && y == 10 && z >= 12; }, 0);
  WriteAnalyze(dir + "/groove", groove);

  struct Case {
    const char* name;
    std::string volume, threshold, maxIter;
    std::vector<std::string> tail;
    int meanErrorLines;
    long solves;
  } cases[] = {
      // One smoothing in the loop, the final mesh is the same mesh: one solve (two before).
      {"loop ends without repair", "ball", "1e9", "5", {}, 2, 1},
      {"loop ends without repair, closing off", "ball", "1e9", "5", {"0", "2"}, 2, 1},
      // Two repairing iterations; the final mesh comes from the last repair, never smoothed.
      {"every iteration repairs", "ball", "1.0", "1", {}, 3, 3},
      // Closing changes the mask after a loop without repair.
      {"closing after a loop without repair", "groove", "1e9", "5", {"0", "1"}, 2, 2},
      {"no iteration", "ball", "0", "5", {}, 1, 1},
      {"laplacian smoothing", "ball", "1e9", "5", {"1"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {dir + "/" + c.volume, "1", "1", "10", c.threshold, c.maxIter,
                                     "0", "1", dir + "/out.obj"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    const InProcessRun run = RunInProcess(args);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(CountLines(run.out, "MeanError: "), c.meanErrorLines) << run.out;
    EXPECT_EQ(run.solves, c.solves) << run.out;
    const Surface s = ReadSurface(dir + "/out.obj");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(CheckClosedManifold(s), "");
  }
}

// The reused smoothing writes what a second solve of the same problem writes: the final
// report repeats the loop's report exactly.
TEST(TovikSolveReuse, ReusedFinalSmoothingRepeatsTheLoopReport) {
  const std::string dir = orvtest::ScratchDir("solve_reuse_report");
  LabelVolume v(16, 16, 16);
  v.Paint(Torus(7.5, 7.5, 7.5, 4.0, 2.0), 1);
  WriteAnalyze(dir + "/torus", v);
  const InProcessRun run =
      RunInProcess({dir + "/torus", "1", "1", "12", "1e9", "3", "0", "0", dir + "/out.obj"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.solves, 1);
  std::vector<std::string> reports;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("MeanError: ", 0) == 0 || line.rfind("StdError: ", 0) == 0) reports.push_back(line);
  ASSERT_EQ(reports.size(), 4u) << run.out;
  EXPECT_EQ(reports[0], reports[2]);
  EXPECT_EQ(reports[1], reports[3]);
}
