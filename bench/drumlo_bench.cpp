// Drumlo decimation benchmark: the real 75k- and 302k-triangle bunnies and a generated
// surface of 1M triangles, decimated to 10% with each method. Prints per phase times
// (load, decimation, writing) measured in-process, the whole run of the Drumlo program
// with its peak memory (of the program alone), and a topology check of the result.
//
//   drumlo_bench [scratch_dir] [methods, e.g. 123] [repeats]
//
// Times are the best of `repeats` runs (default 3), which keeps them meaningful on a busy
// machine.
//
// The 302k mesh is converted from the shared Wavefront file at run time with the data
// folder's mesh2obj.py tool (skipped when python3 or the file is absent).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "pmesh.h"

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool Exists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

// The option under which this benchmark, started afresh, runs one program and reports it.
const char* const kMeasureOption = "--measure-run";

// Forks, execs args and waits: wall time, peak resident memory (KiB) and exit status.
void ForkAndMeasure(char* const* args, double& seconds, long& peakKiB, int& status) {
  double t0 = Now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(args[0], args);
    _exit(127);
  }
  int ws = 0;
  struct rusage ru {};
  wait4(pid, &ws, 0, &ru);
  seconds = Now() - t0;
  peakKiB = ru.ru_maxrss;
  status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// Runs the program and returns the wall time; peak resident memory in MB through `peakMb`.
// A forked child starts with the resident size of its parent as its peak, and exec keeps
// that peak, so a program started straight from this process (which holds the decimated
// meshes) would report this process's memory. The program is therefore started from a
// fresh, small copy of this benchmark (kMeasureOption), which sends back the figures of
// the program alone through a pipe.
double RunProgram(const std::vector<std::string>& args, double& peakMb, int& status) {
  int fds[2];
  if (pipe(fds) != 0) {
    status = 127;
    return 0.0;
  }
  std::vector<std::string> helper = {"/proc/self/exe", kMeasureOption, std::to_string(fds[1])};
  helper.insert(helper.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const auto& a : helper) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  double seconds = 0.0;
  long peakKiB = 0;
  status = 127;
  FILE* in = fdopen(fds[0], "r");
  if (in == nullptr || std::fscanf(in, "%lf %ld %d", &seconds, &peakKiB, &status) != 3) status = 127;
  if (in != nullptr) std::fclose(in);
  int ws = 0;
  waitpid(pid, &ws, 0);
  peakMb = static_cast<double>(peakKiB) / 1024.0;
  return seconds;
}

// The fresh copy: runs argv[3..] and writes "seconds peakKiB status" to the descriptor argv[2].
int MeasureRun(int argc, char** argv) {
  if (argc < 4) return 2;
  const int fd = std::atoi(argv[2]);
  double seconds = 0.0;
  long peakKiB = 0;
  int status = 127;
  ForkAndMeasure(argv + 3, seconds, peakKiB, status);
  FILE* out = fdopen(fd, "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "%.6f %ld %d\n", seconds, peakKiB, status);
  std::fclose(out);
  return 0;
}

// Number of edges not shared by exactly two active triangles, and of directed edges used twice.
void TopologyDefects(Mesh& m, long& badEdges, long& badOrientation) {
  std::unordered_map<unsigned long long, int> undirected, directed;
  undirected.reserve(static_cast<size_t>(m.getNumTriSlots()) * 2);
  directed.reserve(static_cast<size_t>(m.getNumTriSlots()) * 2);
  for (int t = 0; t < m.getNumTriSlots(); ++t) {
    const triangle& tri = m.getTri(t);
    if (!tri.isActive()) continue;
    const int c[3] = {tri.getVert1Index(), tri.getVert2Index(), tri.getVert3Index()};
    for (int k = 0; k < 3; ++k) {
      unsigned long long a = static_cast<unsigned>(c[k]), b = static_cast<unsigned>(c[(k + 1) % 3]);
      ++directed[(a << 32) | b];
      ++undirected[a < b ? ((a << 32) | b) : ((b << 32) | a)];
    }
  }
  badEdges = 0;
  badOrientation = 0;
  for (const auto& e : undirected)
    if (e.second != 2) ++badEdges;
  for (const auto& e : directed)
    if (e.second != 1) ++badOrientation;
}

// A closed, bumpy torus with nu * nv * 2 triangles.
bool WriteTorus(const std::string& path, int nu, int nv) {
  Mesh m;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      double u = 2 * pi * i / nu, w = 2 * pi * j / nv;
      double r = 10.0 * (1.0 + 0.1 * std::sin(7 * u) * std::cos(5 * w));
      m.addVertex(static_cast<float>(100 + (30 + r * std::cos(w)) * std::cos(u)),
                  static_cast<float>(100 + (30 + r * std::cos(w)) * std::sin(u)),
                  static_cast<float>(100 + r * std::sin(w)));
    }
  auto id = [&](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      m.addTriangle(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      m.addTriangle(id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
  m.calcVertNormals();
  return m.WriteMincObjFile(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == kMeasureOption) return MeasureRun(argc, argv);
  std::string scratch = argc > 1 ? argv[1] : "/tmp";
  std::string methods = argc > 2 ? argv[2] : "123";
  int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string data = DRUMLO_SHARED_DATA_DIR;

  struct Input {
    std::string name, path;
  };
  std::vector<Input> inputs;
  std::string bunny = data + "/meshes_polyobj/cgal_bunny00.obj";
  if (Exists(bunny)) inputs.push_back({"bunny 75k", bunny});
  std::string gz = data + "/meshes/derived_bunny00_loop1.obj.gz";
  std::string loop = scratch + "/drumlo_bench_bunny302k.obj";
  if (!Exists(loop) && Exists(gz)) {
    std::string cmd = "gunzip -c '" + gz + "' > '" + scratch + "/drumlo_bench_wf.obj' && python3 '" + data +
                      "/tools/mesh2obj.py' '" + scratch + "/drumlo_bench_wf.obj' '" + loop + "' --polyobj > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::printf("(could not convert the 302k mesh)\n");
  }
  if (Exists(loop)) inputs.push_back({"bunny 302k", loop});
  std::string torus = scratch + "/drumlo_bench_torus1M.obj";
  if (!Exists(torus) && !WriteTorus(torus, 1000, 500)) std::printf("(could not write the 1M surface)\n");
  if (Exists(torus)) inputs.push_back({"torus 1M", torus});

  std::printf("%-11s %-6s %9s %9s %7s %7s %7s %7s %9s %9s %5s\n", "mesh", "method", "tris in",
              "tris out", "load s", "decim s", "write s", "run s", "peak MB", "target", "bad");
  for (const Input& in : inputs) {
    for (char mc : methods) {
      int method = mc - '0';
      PMesh::EdgeCost ec = method == 1 ? PMesh::SHORTEST_EDGE
                           : method == 2 ? PMesh::QUADRIC
                                         : PMesh::QUADRIC_AREA_WEIGHTED;
      double tLoad = 1e30, tDecim = 1e30, tWrite = 1e30, tRun = 1e30, peak = 0;
      long badEdges = 0, badOrient = 0;
      int trisIn = 0, trisOut = 0, target = 0, status = 0;
      bool loaded = true;
      for (int rep = 0; rep < repeats && loaded; ++rep) {
        double t0 = Now();
        Mesh probe;
        if (!probe.LoadMincObjFile(in.path.c_str())) {
          std::printf("%s: %s\n", in.name.c_str(), probe.loadError().c_str());
          loaded = false;
          break;
        }
        double load = Now() - t0;
        tLoad = std::min(tLoad, load);
        trisIn = probe.getNumTriangles();
        probe = Mesh();

        t0 = Now();
        PMesh* pm = new PMesh(in.path.c_str(), ec, 0.1f, 0.0f, 1e30f);
        tDecim = std::min(tDecim, Now() - t0 - load);
        t0 = Now();
        std::string outObj = scratch + "/drumlo_bench_out.obj", outMat = scratch + "/drumlo_bench_out.raw";
        pm->_workMesh.WriteMincObjFile(outObj.c_str());
        pm->_workMesh.WriteDecimationSparseMatrix(outMat.c_str());
        tWrite = std::min(tWrite, Now() - t0);
        TopologyDefects(pm->_workMesh, badEdges, badOrient);
        trisOut = pm->_workMesh.getNumTriangles();
        target = pm->_nTrisToKeep;
        delete pm;

        double runPeak = 0;
        double run = RunProgram({DRUMLO_EXE, in.path, std::string(1, mc), "0.1", "0", "1e30", outObj, outMat},
                                runPeak, status);
        tRun = std::min(tRun, run);
        peak = std::max(peak, runPeak);
      }
      if (!loaded) break;
      std::printf("%-11s %-6d %9d %9d %7.3f %7.3f %7.3f %7.3f %9.1f %9d %5ld%s\n", in.name.c_str(), method,
                  trisIn, trisOut, tLoad, tDecim, tWrite, tRun, peak, target, badEdges + badOrient,
                  status == 0 ? "" : " (run failed)");
      std::fflush(stdout);
    }
  }
  return 0;
}
