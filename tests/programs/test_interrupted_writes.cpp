// A run killed while it writes its outputs leaves every output either as it was before the
// run or complete, never truncated. Drumlo writes a large surface and decimation matrix; the
// run is frozen at several points of the writing (as soon as the surface's temporary file
// appears, and once it holds half of its bytes), checked, then killed; or a file size limit
// cuts the writing of the surface or of the matrix at a chosen byte with SIGXFSZ.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CObjFileWriter.h"
#include "FrozenRuns.h"
#include "MeshFixtures.h"
#include "orv_run.h"

namespace {

using frozenruns::FreezeWhenPartialReaches;

// Starts Drumlo; with `fileSizeLimit` > 0 no file it writes may grow past that many bytes
// (the write that would cross the limit raises SIGXFSZ, cutting the writing at that point).
pid_t Start(const std::vector<std::string>& args, long long fileSizeLimit = 0) {
  frozenruns::StartOptions options;
  options.fileSizeLimit = fileSizeLimit;
  return frozenruns::Start(DRUMLO_EXE, args, options);
}

}  // namespace

TEST(InterruptedWrites, KilledDrumloLeavesEachOutputOldOrComplete) {
  const std::string dir = orvtest::ScratchDir("killed");
  const std::string in = dir + "/big.obj", out = dir + "/out.obj", mat = dir + "/m.raw";
  {
    const orvtest::MeshRecords m = orvtest::Icosphere(6);
    std::vector<PointCoordinateData> normals(m.points.size(), orvtest::MakePoint(0, 0, 1));
    CObjFileWriter writer;
    ASSERT_TRUE(writer.write(in.c_str(), m.points, normals, m.faces));
  }
  // Keeping every triangle, the run is mostly reading and writing a large surface; keeping
  // two in a hundred, the surface is small and the matrix (a record per input vertex) large.
  const std::vector<std::string> keepAll = {in, "1", "1e9", "0", "1e9", out, mat};
  const std::vector<std::string> keepFew = {in, "1", "0.02", "0", "1e9", out, mat};
  std::string fullSurface[2], fullMatrix[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(orvtest::Run(DRUMLO_EXE, k == 0 ? keepAll : keepFew).status, 0);
    fullSurface[k] = orvtest::ReadFile(out);
    fullMatrix[k] = orvtest::ReadFile(mat);
  }
  ASSERT_GT(fullSurface[0].size(), 1000000u);
  ASSERT_GT(fullMatrix[1].size(), 500000u);
  ASSERT_LT(fullSurface[1].size(), fullMatrix[1].size() / 4);
  const long long half = static_cast<long long>(fullSurface[0].size() / 2);

  struct Point {
    const char* what;
    int run;              // 0: keepAll, 1: keepFew
    long long freezeAt;   // >= 0: frozen once the surface's temporary file holds this many bytes
    int signal;           // ... and then sent this signal
    long long sizeLimit;  // > 0: the writing is cut by SIGXFSZ at this file size instead
    bool surfaceDone;     // the surface is complete at that point
  };
  const Point points[] = {
      {"surface just started, SIGTERM", 0, 0, SIGTERM, 0, false},
      {"surface half written, SIGTERM", 0, half, SIGTERM, 0, false},
      {"surface half written, SIGINT", 0, half, SIGINT, 0, false},
      {"surface cut at a third by the file size limit", 0, -1, SIGXFSZ,
       static_cast<long long>(fullSurface[0].size() / 3), false},
      {"matrix cut at a half by the file size limit", 1, -1, SIGXFSZ,
       static_cast<long long>(fullMatrix[1].size() / 2), true},
      {"surface half written, SIGKILL", 0, half, SIGKILL, 0, false},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    const std::vector<std::string>& args = p.run == 0 ? keepAll : keepFew;
    pid_t pid = -1;
    if (p.sizeLimit > 0) {
      for (const std::string& f : orvtest::PartialFilesIn(dir)) std::remove((dir + "/" + f).c_str());
      orvtest::WriteFile(out, "old surface");
      orvtest::WriteFile(mat, "old matrix");
      pid = Start(args, p.sizeLimit);
    } else {
      // On a very busy machine the run may end before the poll sees it; such a run must have
      // left complete files, and is repeated.
      for (int attempt = 0; attempt < 20 && pid < 0; ++attempt) {
        for (const std::string& f : orvtest::PartialFilesIn(dir)) std::remove((dir + "/" + f).c_str());
        orvtest::WriteFile(out, "old surface");
        orvtest::WriteFile(mat, "old matrix");
        const pid_t run = Start(args);
        if (FreezeWhenPartialReaches(run, dir, "out.obj", p.freezeAt)) {
          pid = run;
        } else {
          EXPECT_TRUE(orvtest::ReadFile(out) == fullSurface[p.run]);
          EXPECT_TRUE(orvtest::ReadFile(mat) == fullMatrix[p.run]);
        }
      }
      if (pid < 0) {
        ADD_FAILURE() << "every run ended before it could be frozen";
        continue;
      }
      // Frozen in the middle of the writing: the name still holds its old content.
      EXPECT_EQ(orvtest::ReadFile(out), "old surface");
      kill(pid, p.signal);
      kill(pid, SIGCONT);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), p.signal);

    const std::string surface = orvtest::ReadFile(out), matrix = orvtest::ReadFile(mat);
    EXPECT_TRUE(surface == (p.surfaceDone ? fullSurface[p.run] : std::string("old surface")))
        << surface.size() << " bytes";
    EXPECT_TRUE(matrix == "old matrix") << matrix.size() << " bytes";
    if (p.signal == SIGKILL) {
      // No handler can run: the temporary file stays, and its name says that it is partial.
      EXPECT_EQ(orvtest::PartialFilesIn(dir).size(), 1u);
    } else {
      EXPECT_EQ(orvtest::PartialFilesIn(dir), std::vector<std::string>());
    }
  }
}
