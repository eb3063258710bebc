// A run killed while it writes its outputs leaves every output either as it was before the
// run or complete, never truncated. Drumlo writes a large surface and decimation matrix; the
// run is frozen at several points of the writing (as soon as a temporary file appears, and
// once it holds half of its bytes), checked, then killed.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CObjFileWriter.h"
#include "MeshFixtures.h"
#include "orv_run.h"

namespace {

// The temporary file beside `name` in `dir` ("" while there is none).
std::string PartialOf(const std::string& dir, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind(name + ".partial-", 0) == 0) found = dir + "/" + n;
    }
    closedir(d);
  }
  return found;
}

std::vector<std::string> PartialsIn(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".partial-") != std::string::npos) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

long long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

pid_t Start(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);  // as in the foreground
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(DRUMLO_EXE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DRUMLO_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits until the temporary file of `name` holds at least `bytes` bytes, then freezes the
// run. False when the run ended first.
bool FreezeWhenPartialReaches(pid_t pid, const std::string& dir, const std::string& name, long long bytes) {
  for (;;) {
    const std::string partial = PartialOf(dir, name);
    if (!partial.empty() && SizeOf(partial) >= bytes) {
      kill(pid, SIGSTOP);
      // Still there once frozen? (The run may have renamed it just before.)
      if (!PartialOf(dir, name).empty()) return true;
      kill(pid, SIGCONT);
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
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
  // Keep every triangle: the run is mostly reading and writing.
  const std::vector<std::string> args = {in, "1", "1e9", "0", "1e9", out, mat};
  ASSERT_EQ(orvtest::Run(DRUMLO_EXE, args).status, 0);
  const std::string fullSurface = orvtest::ReadFile(out), fullMatrix = orvtest::ReadFile(mat);
  ASSERT_GT(fullSurface.size(), 1000000u);
  ASSERT_GT(fullMatrix.size(), 500000u);
  const long long half = static_cast<long long>(fullSurface.size() / 2);
  const long long halfMatrix = static_cast<long long>(fullMatrix.size() / 2);

  struct Point {
    const char* what;
    std::string name;    // the output being written when the run is frozen
    long long bytes;     // ... once its temporary file holds this many bytes
    int signal;
    bool surfaceDone;    // the surface is complete at that point
  };
  const Point points[] = {
      {"surface just started, SIGTERM", "out.obj", 0, SIGTERM, false},
      {"surface half written, SIGTERM", "out.obj", half, SIGTERM, false},
      {"surface half written, SIGINT", "out.obj", half, SIGINT, false},
      {"matrix just started, SIGTERM", "m.raw", 0, SIGTERM, true},
      {"matrix half written, SIGTERM", "m.raw", halfMatrix, SIGTERM, true},
      {"surface half written, SIGKILL", "out.obj", half, SIGKILL, false},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    for (const std::string& f : PartialsIn(dir)) std::remove((dir + "/" + f).c_str());
    orvtest::WriteFile(out, "old surface");
    orvtest::WriteFile(mat, "old matrix");
    const pid_t pid = Start(args);
    if (!FreezeWhenPartialReaches(pid, dir, p.name, p.bytes)) {
      ADD_FAILURE() << "the run ended before it could be frozen";
      continue;
    }
    // Frozen in the middle of the writing: the name still holds its old content.
    EXPECT_EQ(orvtest::ReadFile(dir + "/" + p.name), p.name == "out.obj" ? "old surface" : "old matrix");
    kill(pid, p.signal);
    kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), p.signal);

    const std::string surface = orvtest::ReadFile(out), matrix = orvtest::ReadFile(mat);
    EXPECT_EQ(surface, p.surfaceDone ? fullSurface : std::string("old surface")) << surface.size() << " bytes";
    EXPECT_EQ(matrix, "old matrix") << matrix.size() << " bytes";
    if (p.signal == SIGKILL) {
      // No handler can run: the temporary file stays, and its name says that it is partial.
      EXPECT_EQ(PartialsIn(dir).size(), 1u);
    } else {
      EXPECT_EQ(PartialsIn(dir), std::vector<std::string>());
    }
  }
}
