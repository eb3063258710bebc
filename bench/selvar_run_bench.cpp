// Whole Selvar runs between two surfaces of about 1k, 2.5k and 10k vertices each: wall-clock
// time per phase (set-up solves, sign search, optimisation steps, order growth, outputs) and
// the peak resident memory of the run.
//
//   selvar_run_bench [--sizes 1k,2.5k,10k] [--start 5] [--max 15] [--steps 1] [--final 2]
//                    [--delta 0.05] [--full 0|1]
//
// --full 1 takes the weight gradients from the full vertex-by-vertex eigen-derivatives
// (quadratic time and memory) instead of their products, as a comparison.
//
// Each run happens in a child process (so that its peak memory is its own); its progress
// lines go to <tmp>/selvar_bench_<size>/run.log.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CObjFileWriter.h"
#include "MeshFixtures.h"
#include "SelvarDriver.h"

namespace {

// The numbers go to RunSelvar as text in its argument list; full goes separately as a parameter of
// the call.
struct Settings {
  std::vector<std::string> sizes = {"1k", "2.5k", "10k"};
  int start = 5, max = 15, steps = 1, final = 2;
  // Kept as text because it is handed on unparsed.
  std::string delta = "0.05";
  bool full = false;  // full vertex-by-vertex eigen-derivatives instead of their products
};

// Octahedron subdivided `level` times onto the unit sphere: 4^level * 4 + 2 vertices.
orvtest::MeshRecords OctaSphere(int level) {
  orvtest::MeshRecords m = orvtest::Octahedron();
  // Coordinates stay in double through all levels, so rounding to float does not build up from one
  // level to the next.
  std::vector<std::vector<double> > p;
  for (const PointCoordinateData& q : m.points) p.push_back({q.p[0], q.p[1], q.p[2]});
  std::vector<TriangleFaceData> f = m.faces;
  for (int l = 0; l < level; ++l) {
    // Two triangles that share an edge must get the same midpoint vertex, or the surface would
    // split along that edge. The map is new at each level because the edges of the previous level
    // have been replaced.
    std::map<std::pair<int, int>, int> mid;
    auto midpoint = [&](int a, int b) {
      // Neighbouring faces run along their common edge in opposite directions, so the ends are
      // sorted: (7, 3) and (3, 7) both give the key (3, 7).
      const std::pair<int, int> key(std::min(a, b), std::max(a, b));
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      std::vector<double> q(3);
      for (int k = 0; k < 3; ++k) q[k] = 0.5 * (p[a][k] + p[b][k]);
      // The midpoint of a chord lies inside the sphere and is pushed back out to radius 1: between
      // (1, 0, 0) and (0, 1, 0) it is (0.5, 0.5, 0), of length 0.707, which becomes (0.707, 0.707,
      // 0).
      const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      for (double& c : q) c /= n;
      p.push_back(q);
      return mid[key] = static_cast<int>(p.size()) - 1;
    };
    std::vector<TriangleFaceData> g;
    for (const TriangleFaceData& t : f) {
      const int a = t.v[0], b = t.v[1], c = t.v[2];
      const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      // Three corner triangles and the middle one, each in the winding order of the parent, so the
      // orientation carries over.
      g.push_back(orvtest::MakeTriangle(a, ab, ca));
      g.push_back(orvtest::MakeTriangle(b, bc, ab));
      g.push_back(orvtest::MakeTriangle(c, ca, bc));
      g.push_back(orvtest::MakeTriangle(ab, bc, ca));
    }
    f.swap(g);
  }
  orvtest::MeshRecords out;
  for (const auto& q : p) out.points.push_back(orvtest::MakePoint(q[0], q[1], q[2]));
  out.faces = f;
  return out;
}

// A unit-sphere mesh turned by `angle` about (1, 1, 0) / sqrt 2, then stretched to the axes
// and given a bump around direction d.
orvtest::MeshRecords Shape(orvtest::MeshRecords m, double angle, const double axes[3], const double d[3]) {
  // The turn comes before the stretch and the bump, so the angle does not turn the finished shape:
  // it moves the vertices over it. Two surfaces made from one sphere with different angles
  // therefore have the same connectivity, but equal vertex numbers lie at different places.
  const double c = std::cos(angle), s = std::sin(angle), h = 1.0 / std::sqrt(2.0);
  const double u[3] = {h, h, 0.0};
  const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (PointCoordinateData& q : m.points) {
    const double x[3] = {q.p[0], q.p[1], q.p[2]};
    const double ux = u[0] * x[0] + u[1] * x[1] + u[2] * x[2];
    const double cr[3] = {u[1] * x[2] - u[2] * x[1], u[2] * x[0] - u[0] * x[2], u[0] * x[1] - u[1] * x[0]};
    double r[3];
    for (int k = 0; k < 3; ++k) r[k] = x[k] * c + cr[k] * s + u[k] * ux * (1 - c);  // Rodrigues
    double dist2 = 0.0;
    for (int k = 0; k < 3; ++k) dist2 += (r[k] - d[k] / dn) * (r[k] - d[k] / dn);
    // The height is 0.25 at the centre of the bump and falls by a factor e at squared distance
    // 0.15, to about 0.092. The distance is taken on the unit sphere, before the stretch.
    const double bump = 0.25 * std::exp(-dist2 / 0.15);
    for (int k = 0; k < 3; ++k) q.p[k] = static_cast<float>(r[k] * axes[k] + bump * r[k]);
  }
  return m;
}

// An unknown name gives empty records, which RunOne reports as an error.
orvtest::MeshRecords SphereOfSize(const std::string& size) {
  if (size == "1k") return OctaSphere(4);           // 1026 vertices
  if (size == "2.5k") return orvtest::Icosphere(4);  // 2562
  if (size == "10k") return orvtest::Icosphere(5);   // 10242
  if (size == "4k") return OctaSphere(5);           // 4098
  if (size == "650") return orvtest::Icosphere(3);   // 642
  if (size == "40k") return orvtest::Icosphere(6);   // 40962
  return orvtest::MeshRecords();
}

bool WriteObj(const std::string& path, const orvtest::MeshRecords& m) {
  // A constant normal for each point, not computed from the surface.
  std::vector<PointCoordinateData> normals(m.points.size(), orvtest::MakePoint(0, 0, 1));
  CObjFileWriter writer;
  return writer.write(path.c_str(), m.points, normals, m.faces);
}

// Travels through a pipe as raw bytes, so it must hold plain values, without strings or pointers.
// The status stays -1 when the child sends nothing.
struct Result {
  SelvarPhaseTimes times;
  int status = -1;
};

// Runs one size in a child process; returns false when the child failed.
bool RunOne(const Settings& st, const std::string& size, Result& result, long& peakKb, int& nVertices) {
  const orvtest::MeshRecords sphere = SphereOfSize(size);
  if (sphere.points.empty()) {
    std::printf("unknown size %s (1k, 2.5k, 10k, 4k, 650, 40k)\n", size.c_str());
    return false;
  }
  nVertices = static_cast<int>(sphere.points.size());
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp ? tmp : "/tmp") + "/selvar_bench_" + size;
  // The result is not checked: the directory may exist from an earlier run, and if it cannot be
  // used, writing the surfaces fails just below.
  mkdir(dir.c_str(), 0755);
  const double axesS[3] = {1.0, 1.3, 1.7}, dS[3] = {0.5, 0.6, 0.62};
  const double axesT[3] = {1.05, 1.25, 1.75}, dT[3] = {0.45, 0.65, 0.6};
  if (!WriteObj(dir + "/source.obj", Shape(sphere, 0.0, axesS, dS)) ||
      !WriteObj(dir + "/target.obj", Shape(sphere, 0.3, axesT, dT))) {
    std::printf("cannot write the surfaces in %s\n", dir.c_str());
    return false;
  }
  // The arguments are positional, with the program name first; the maximum order comes before the
  // start order.
  std::vector<std::string> args = {"Selvar", dir + "/source.obj", dir + "/target.obj", "-1", "-1",
                                   std::to_string(st.max), std::to_string(st.start), st.delta,
                                   std::to_string(st.steps), std::to_string(st.final),
                                   dir + "/SourceEF.raw", dir + "/TargetEF.raw", dir + "/SourceWeight.raw",
                                   dir + "/TargetWeight.raw", dir + "/S2T.obj", dir + "/T2S.obj",
                                   dir + "/S2TMap.raw", dir + "/T2SMap.raw"};
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // std::cout shares this stream by default, so the progress lines go to the log, while
    // std::cerr keeps the parent's error output.
    if (std::freopen((dir + "/run.log").c_str(), "w", stdout) == nullptr) _exit(120);
    Result r;
    r.status = RunSelvar(args, std::cout, std::cerr, &r.times, st.full);
    std::fflush(stdout);
    const ssize_t w = write(fds[1], &r, sizeof r);
    // Exit code 0 means that the result was delivered, not that the run succeeded; main checks
    // r.status for that. _exit does not flush stdio, hence the fflush above.
    _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 121);
  }
  // The parent must close its own write end, or the read below would wait forever if the child
  // died without writing.
  close(fds[1]);
  const ssize_t got = read(fds[0], &result, sizeof result);
  close(fds[0]);
  int wstatus = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // of all children so far.
  wait4(pid, &wstatus, 0, &usage);
  peakKb = usage.ru_maxrss;
  return got == static_cast<ssize_t>(sizeof result) && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings st;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--sizes") {
      st.sizes.clear();
      std::size_t from = 0;
      // For "1k,10k" the first pass takes "1k" and moves from to 3; the second finds no comma,
      // takes "10k" and stops.
      while (from <= value.size()) {
        const std::size_t comma = value.find(',', from);
        st.sizes.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else if (key == "--start") {
      st.start = std::atoi(value.c_str());
    } else if (key == "--max") {
      st.max = std::atoi(value.c_str());
    } else if (key == "--steps") {
      st.steps = std::atoi(value.c_str());
    } else if (key == "--final") {
      st.final = std::atoi(value.c_str());
    } else if (key == "--delta") {
      st.delta = value;
    } else if (key == "--full") {
      st.full = value == "1";
    } else {
      std::printf("unknown option %s\n", key.c_str());
      return 2;
    }
  }
  std::printf("Selvar whole runs: orders %d to %d, %d step(s) per order, %d at the last, DeltaT %s, %s\n",
              st.start, st.max, st.steps, st.final, st.delta.c_str(),
              st.full ? "full eigen-derivatives" : "eigen-derivative products");
  std::printf("%6s %8s %9s %9s %9s %9s %9s %9s %6s %9s\n", "size", "vertices", "set-up s", "signs s", "steps s",
              "s/step", "growth s", "output s", "steps", "peak MB");
  int failures = 0;
  for (const std::string& size : st.sizes) {
    Result r;
    long peakKb = 0;
    int n = 0;
    // RunOne must come first, since it fills r. A failed size is counted and the remaining sizes
    // still run.
    if (!RunOne(st, size, r, peakKb, n) || r.status != 0) {
      std::printf("%6s run failed (status %d), see its run.log\n", size.c_str(), r.status);
      ++failures;
      continue;
    }
    const SelvarPhaseTimes& t = r.times;
    // The time per step is shown as 0 when no step ran. Linux reports the peak in kilobytes, hence
    // the division by 1024.
    std::printf("%6s %8d %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %6d %9.1f\n", size.c_str(), n, t.setUp, t.signSearch,
                t.steps, t.stepsRun > 0 ? t.steps / t.stepsRun : 0.0, t.growth, t.outputs, t.stepsRun,
                peakKb / 1024.0);
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
