// Benchmark of the sparse solver and the Laplace-Beltrami eigen solve.
//
// For every mesh (icospheres, voxel-boundary surfaces in scan order, real scans, or the files
// given) and every factorisation setting it reports: assembly time, factorisation time, time of
// one later solve, fill (non-zeros of L + U), the eigen solve time for the requested number of
// eigenpairs (a fresh solver: factorisation included), ARPACK's operator applications, the first
// non-zero eigenvalue and the peak memory of that run. Each configuration runs in its own child
// process (clean peak memory, and a time limit for the pathological orderings).
//
//   spectral_bench [--nev K] [--timeout S] [--quick] [--orderings natural,mmd,colamd,mmd-shuffled,nd]
//                  [--settings symmetric,partial] [mesh.obj | mesh.obj.gz ...]
//
// Orderings: SuperLU's NATURAL, MMD_AT_PLUS_A (mmd, and mmd on a shuffled numbering), COLAMD, and
// this library's nested dissection (nd). Settings: diagonal pivots in symmetric mode (the default
// of both builds) or partial pivoting.
//
// .obj files in the polygon object layout are read with the mesh library; Wavefront files
// (plain or gzip'ed, v/f lines) are read here.
#include "MeshLBEigen.h"
#include "NestedDissection.h"
#include "SpectralBuild.h"

#include <MeshFixtures.h>

#include "BenchSupport.h"
#include "CObjFileReader.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using orvtest::MeshRecords;

namespace {

using orvbench::Now;
using orvbench::PeakRssKb;

long CurrentRssKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Boundary of the digital ball of radius r (voxel centres inside), two triangles per voxel face,
// vertices numbered in the order a z-y-x voxel scan first meets them (as a voxel mesher does).
MeshRecords VoxelBall(double r) {
  const int R = int(std::ceil(r)) + 1, D = 2 * R + 1;
  auto inside = [&](int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= D || y >= D || z >= D) return false;
    const double dx = x - R, dy = y - R, dz = z - R;
    return dx * dx + dy * dy + dz * dz <= r * r;
  };
  MeshRecords m;
  std::map<std::tuple<int, int, int>, int> ids;
  auto vid = [&](int x, int y, int z) {
    auto key = std::make_tuple(x, y, z);
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    const int id = int(m.points.size());
    ids[key] = id;
    m.points.push_back(orvtest::MakePoint(x, y, z));
    return id;
  };
  auto quad = [&](int a, int b, int c, int d) {
    m.faces.push_back(orvtest::MakeTriangle(a, b, c));
    m.faces.push_back(orvtest::MakeTriangle(a, c, d));
  };
  for (int z = 0; z < D; ++z)
    for (int y = 0; y < D; ++y)
      for (int x = 0; x < D; ++x) {
        if (!inside(x, y, z)) continue;
        if (!inside(x + 1, y, z))
          quad(vid(x + 1, y, z), vid(x + 1, y + 1, z), vid(x + 1, y + 1, z + 1), vid(x + 1, y, z + 1));
        if (!inside(x - 1, y, z)) quad(vid(x, y, z), vid(x, y, z + 1), vid(x, y + 1, z + 1), vid(x, y + 1, z));
        if (!inside(x, y + 1, z))
          quad(vid(x, y + 1, z), vid(x, y + 1, z + 1), vid(x + 1, y + 1, z + 1), vid(x + 1, y + 1, z));
        if (!inside(x, y - 1, z)) quad(vid(x, y, z), vid(x + 1, y, z), vid(x + 1, y, z + 1), vid(x, y, z + 1));
        if (!inside(x, y, z + 1))
          quad(vid(x, y, z + 1), vid(x + 1, y, z + 1), vid(x + 1, y + 1, z + 1), vid(x, y + 1, z + 1));
        if (!inside(x, y, z - 1)) quad(vid(x, y, z), vid(x, y + 1, z), vid(x + 1, y + 1, z), vid(x + 1, y, z));
      }
  return m;
}

// Wavefront v/f lines (1-based triangles), plain or through gzip.
bool ReadWavefront(const std::string& path, MeshRecords& m) {
  const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
  std::FILE* f = gz ? popen(("gzip -dc '" + path + "'").c_str(), "r") : std::fopen(path.c_str(), "r");
  if (!f) return false;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == 'v' && line[1] == ' ') {
      double x, y, z;
      if (std::sscanf(line + 2, "%lf %lf %lf", &x, &y, &z) == 3) m.points.push_back(orvtest::MakePoint(x, y, z));
    } else if (line[0] == 'f' && line[1] == ' ') {
      int a, b, c;
      if (std::sscanf(line + 2, "%d %d %d", &a, &b, &c) == 3) m.faces.push_back(orvtest::MakeTriangle(a - 1, b - 1, c - 1));
    }
  }
  if (gz) pclose(f); else std::fclose(f);
  return !m.points.empty() && !m.faces.empty();
}

bool ReadMesh(const std::string& path, MeshRecords& m) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  int c = std::fgetc(f);
  std::fclose(f);
  if (c == 'P') {
    CObjFileReader reader;
    std::string error;
    if (!reader.ReadChecked(path.c_str(), m.points, nullptr, m.faces, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    return true;
  }
  return ReadWavefront(path, m);
}

struct Setting {
  std::string name;
  SparseMtx::SolverOptions options;
};

struct Job {
  std::string mesh;
  MeshRecords records;
};

// Runs one configuration in this (child) process and prints its line.
void RunOne(const Job& job, const Setting& s, int nev) {
  const long rss0 = CurrentRssKb();
  Orv::Orv_GeodesicMesh mesh;
  std::vector<PointCoordinateData> pts = job.records.points;
  std::vector<TriangleFaceData> tris = job.records.faces;
  if (!mesh.Initialize(pts, tris)) {
    std::printf("%-28s %-22s mesh rejected\n", job.mesh.c_str(), s.name.c_str());
    return;
  }
  mesh.ReOrientMesh(*mesh.GetFace(0));
  double t0 = Now();
  MeshLBEigen lb;
  lb.SetMesh(&mesh);
  if (!lb.GenFEMtx(0.0)) return;
  const double tAssemble = Now() - t0;
  const int n = lb._mtxEigenSolver.Dimension();

  // Factorisation and solves on the shifted operator.
  MtxGenEigen op;
  op.SetSolverOptions(s.options);
  op.LoadMatrices(lb.KTriplets(), lb.NTriplet(), lb.MTriplets(), lb.NTriplet());
  std::vector<double> b(n), x(n);
  for (int i = 0; i < n; ++i) b[i] = std::sin(0.37 * i);
  t0 = Now();
  if (!op.inv_av(b.data(), x.data())) return;
  const double tFirst = Now() - t0;
  const int reps = 5;
  t0 = Now();
  for (int k = 0; k < reps; ++k) op.inv_av(b.data(), x.data());
  const double tSolve = (Now() - t0) / reps;
  const long long fill = op.ShiftedMtx().FactorNonZeros();
  // Time of the nested-dissection ordering alone (part of the factor time when it is used).
  std::vector<int> perm(n);
  t0 = Now();
  NestedDissectionOrdering(n, op.ShiftedMtx().ColPointers(), op.ShiftedMtx().RowIndices(), perm.data());
  const double tOrder = Now() - t0;

  // Eigen solve from scratch (factorisation included).
  MtxGenEigen eig;
  eig.SetSolverOptions(s.options);
  eig.LoadMatrices(lb.KTriplets(), lb.NTriplet(), lb.MTriplets(), lb.NTriplet());
  t0 = Now();
  const bool ok = eig.CompEVecs(nev);
  const double tEig = Now() - t0;
  double lambda1 = ok ? eig._eigenValues[1] : NAN;
  std::printf("%-28s %-22s n=%-7d assemble %6.3fs factor %8.3fs solve %7.4fs nd-order %6.3fs nnz(L+U) %10lld eig(%d) %8.3fs ops %4d lambda1 %.6g peak %6ld MB%s\n",
              job.mesh.c_str(), s.name.c_str(), n, tAssemble, tFirst - tSolve, tSolve, tOrder, fill, nev, tEig,
              eig.OperatorApplications(), lambda1, (PeakRssKb() - rss0) / 1024, ok ? "" : " FAILED");
  std::fflush(stdout);
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int nev = 20, timeout = 60;
  bool quick = false;
  std::vector<std::string> orderings = {"colamd", "mmd-shuffled", "nd"}, settings = {"symmetric"}, files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--nev" && i + 1 < argc) nev = std::atoi(argv[++i]);
    else if (a == "--timeout" && i + 1 < argc) timeout = std::atoi(argv[++i]);
    else if (a == "--quick") quick = true;
    else if (a == "--orderings" && i + 1 < argc) orderings = Split(argv[++i]);
    else if (a == "--settings" && i + 1 < argc) settings = Split(argv[++i]);
    else files.push_back(a);
  }

  std::vector<Job> jobs;
  if (files.empty()) {
    const int levels[] = {5, 6, 7};
    const double radii[] = {24, 48, 96};
    for (int k = 0; k < (quick ? 1 : 3); ++k) {
      jobs.push_back({"icosphere L" + std::to_string(levels[k]), orvtest::Icosphere(levels[k])});
      jobs.push_back({"voxel ball r" + std::to_string(int(radii[k])), VoxelBall(radii[k])});
    }
    const std::string data = std::string(ORV_SHARED_DATA_DIR);
    for (const char* f : {"/meshes_polyobj/cgal_bunny00.obj", "/meshes/derived_bunny00_loop1.obj.gz"}) {
      if (quick && std::strstr(f, "loop1")) continue;
      MeshRecords m;
      if (ReadMesh(data + f, m)) jobs.push_back({std::strrchr(f, '/') + 1, m});
    }
  } else {
    for (const std::string& f : files) {
      MeshRecords m;
      if (!ReadMesh(f, m)) {
        std::fprintf(stderr, "%s: cannot read the mesh\n", f.c_str());
        return 1;
      }
      jobs.push_back({f.substr(f.find_last_of('/') + 1), m});
    }
  }

  std::vector<Setting> all;
  for (const std::string& st : settings)
    for (const std::string& o : orderings) {
      colperm_t p = o == "natural"                           ? NATURAL
                    : (o == "mmd" || o == "mmd-shuffled") ? MMD_AT_PLUS_A
                    : o == "nd"                             ? MY_PERMC
                                                            : COLAMD;
      // Pivoting: "partial" (threshold 1), "symmetric" (diagonal pivots, symmetric mode);
      // "tovik" and "selvar" are the settings the two builds used before both went symmetric.
      const bool selvar = st == "selvar" || st == "symmetric";
      SparseMtx::SolverOptions opt;
      opt.colPerm = p;
      opt.diagPivotThresh = selvar ? 0.0 : 1.0;
      opt.symmetricMode = selvar ? YES : NO;
      opt.shuffleBeforeOrdering = o == "mmd-shuffled";
      all.push_back({st + "/" + o, opt});
    }

  std::printf("spectral_bench: %d eigenpairs, time limit %d s per run, this build's default ordering %s\n", nev,
              timeout,
              DefaultSolverOptions().colPerm == COLAMD     ? "COLAMD"
              : DefaultSolverOptions().colPerm == MY_PERMC ? "nested dissection"
                                                           : "other");
  for (const Job& job : jobs) {
    std::printf("# %s: %zu vertices, %zu triangles\n", job.mesh.c_str(), job.records.points.size(),
                job.records.faces.size());
    std::fflush(stdout);
    for (const Setting& s : all) {
      pid_t pid = fork();
      if (pid == 0) {
        alarm(unsigned(timeout));
        RunOne(job, s, nev);
        std::fflush(stdout);
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFSIGNALED(status))
        std::printf("%-28s %-22s stopped after %d s (signal %d)\n", job.mesh.c_str(), s.name.c_str(), timeout,
                    WTERMSIG(status));
      std::fflush(stdout);
    }
  }
  return 0;
}
