// Eigen-derivative of the correspondence program: one eigenpair, every vertex weight, on
// ellipsoids with a bump at about 1k, 5k, 10k and 20k vertices. Reports the eigen solve time,
// the time of the full derivative and of its linear-memory products, and the peak memory of each size (each size runs in its own process,
// so the peaks do not mix).
//
//   selvar_gradient_bench [cells-per-cube-edge ...]   (default: 13 29 41 58 129)
// The last default size (about 100k vertices) runs only the linear-memory products: its full
// derivative would need 80 GB and is refused with a message.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "MeshALBEigenOptimization.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double PeakMB() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Cube of n x n cells per side, projected onto an ellipsoid (1, 1.3, 1.7) with a bump:
// 6 n^2 + 2 vertices, outward oriented.
Orv::Orv_GeodesicMesh* CubeEllipsoid(int n) {
  std::map<std::tuple<int, int, int>, int> index;
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
  auto vertex = [&](int i, int j, int k) {
    auto key = std::make_tuple(i, j, k);
    auto it = index.find(key);
    if (it != index.end()) return it->second;
    double u[3] = {2.0 * i / n - 1.0, 2.0 * j / n - 1.0, 2.0 * k / n - 1.0};
    const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= len;
    const double d[3] = {0.5 / 0.99, 0.6 / 0.99, 0.62 / 0.99};
    double dist2 = 0.0;
    for (int a = 0; a < 3; ++a) dist2 += (u[a] - d[a]) * (u[a] - d[a]);
    const double bump = 0.25 * std::exp(-dist2 / 0.15);
    const double axes[3] = {1.0, 1.3, 1.7};
    PointCoordinateData p;
    for (int a = 0; a < 3; ++a) p.p[a] = static_cast<float>(u[a] * axes[a] + bump * u[a]);
    points.push_back(p);
    const int id = static_cast<int>(points.size()) - 1;
    index[key] = id;
    return id;
  };
  // For each of the 6 sides: fixed axis a at 0 or n, the other two axes b, c over cells.
  for (int a = 0; a < 3; ++a) {
    for (int side = 0; side < 2; ++side) {
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      for (int s = 0; s < n; ++s) {
        for (int t = 0; t < n; ++t) {
          int q[4];
          const int corners[4][2] = {{s, t}, {s + 1, t}, {s + 1, t + 1}, {s, t + 1}};
          for (int m = 0; m < 4; ++m) {
            int ijk[3];
            ijk[a] = side * n;
            ijk[b] = corners[m][0];
            ijk[c] = corners[m][1];
            q[m] = vertex(ijk[0], ijk[1], ijk[2]);
          }
          // (b, c, a) is right-handed: counter-clockwise in (b, c) faces +a.
          TriangleFaceData t1, t2;
          if (side == 1) {
            t1 = {{q[0], q[1], q[2]}};
            t2 = {{q[0], q[2], q[3]}};
          } else {
            t1 = {{q[0], q[2], q[1]}};
            t2 = {{q[0], q[3], q[2]}};
          }
          faces.push_back(t1);
          faces.push_back(t2);
        }
      }
    }
  }
  Orv::Orv_GeodesicMesh* mesh = new Orv::Orv_GeodesicMesh();
  mesh->Initialize(points, faces);
  return mesh;
}

int RunOne(int cells) {
  const auto t0 = std::chrono::steady_clock::now();
  CMeshALBEigenOptimization opt;
  opt.SetMesh(CubeEllipsoid(cells));
  std::string error;
  if (!CMeshALBEigenOptimization::CheckMesh(*opt._mesh, "bench", error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  const int n = opt.GetNbrVertex();
  std::vector<double> w(n);
  for (int i = 0; i < n; ++i) w[i] = 1.0 + 0.3 * std::sin(0.01 * i);
  opt.SetWeight(w.data());
  opt.ConformalWeight_ComputeMatrices();
  if (!opt.ComputeEigenSystem_Robust(6)) return 1;
  const auto t1 = std::chrono::steady_clock::now();
  // Linear-memory products with two vectors (what one optimisation step sums per surface).
  std::vector<std::vector<double> > a(2, std::vector<double>(n)), out(2, std::vector<double>(n));
  for (int x = 0; x < n; ++x) {
    a[0][x] = std::cos(0.3 * x);
    a[1][x] = std::sin(0.7 * x);
  }
  const double* ap[2] = {a[0].data(), a[1].data()};
  double* op[2] = {out[0].data(), out[1].data()};
  const bool okProducts = opt.ConformalWeight_ComputeEigenGradientProducts(3, 2, ap, op);
  const auto t2 = std::chrono::steady_clock::now();
  const double peakProducts = PeakMB();
  std::printf("%7d vertices  set-up+eigen %7.3f s  products(2) %7.3f s %s peak %8.1f MB\n", n, Seconds(t0, t1),
              Seconds(t1, t2), okProducts ? "ok    " : "FAILED", peakProducts);
  std::fflush(stdout);
  const bool ok = opt.ConformalWeight_ComputeEigenGradient(3);
  const auto t3 = std::chrono::steady_clock::now();
  const double result = 8.0 * n * static_cast<double>(n) / (1024.0 * 1024.0);
  std::printf("%7d vertices  full derivative %8.3f s  %s  peak %8.1f MB (result array %8.1f MB)\n", n,
              Seconds(t2, t3), ok ? "ok    " : "FAILED", PeakMB(), result);
  std::fflush(stdout);
  return okProducts ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {13, 29, 41, 58, 129};
  int status = 0;
  for (int cells : sizes) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) _exit(RunOne(cells));
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
  }
  return status;
}
