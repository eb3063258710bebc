// Geodesic paths after one fast march: on flat grids and icospheres of about 100k vertices, the
// same grid in millimetre-like units (edges of 20), and the real bunny (37.7k vertices) when the
// shared data is present. For each case: the march time, then 200 paths from vertices spread
// over the mesh (time per path, points per path, relative length excess over the straight line
// or great circle where it is known), and the peak memory. Every case runs in a child process of
// its own, so each peak is that case's.
// Usage: geodesic_path_bench [CASE ...]   (grid100k grid100k_x20 ico41k ico164k bunny; default all)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "GeodesicFixtures.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_GeodesicPath.h"

namespace {

using orvbench::CpuNow;
using orvbench::Now;
using orvbench::PeakRssMb;

enum Kind { kGrid, kIcosphere, kFile };

struct Case {
  const char* name;
  Kind kind;
  int size;      // grid cells per side, or icosphere level
  double scale;  // grid spacing
};

const Case kCases[] = {{"grid100k", kGrid, 316, 1.0},
                       {"grid100k_x20", kGrid, 316, 20.0},
                       {"ico41k", kIcosphere, 6, 1.0},
                       {"ico164k", kIcosphere, 7, 1.0},
                       {"bunny", kFile, 0, 1.0}};

Orv::Orv_GeodesicVertex* GV(Orv::Orv_GeodesicMesh& m, unsigned i) {
  return static_cast<Orv::Orv_GeodesicVertex*>(m.GetVertex(i));
}

bool Build(const Case& c, Orv::Orv_GeodesicMesh& mesh) {
  if (c.kind == kFile) {
    const std::string path = std::string(ORV_SHARED_DATA_DIR) + "/meshes_polyobj/cgal_bunny00.obj";
    std::string error;
    if (!mesh.InitializeChecked(path.c_str(), error)) {
      std::printf("%-13s skipped: %s\n", c.name, error.c_str());
      return false;
    }
    mesh.ReOrientMesh(*mesh.GetFace(0));
    return true;
  }
  orvtest::MeshRecords records = c.kind == kGrid ? orvtest::FlatGrid(c.size, 1, orvtest::kAlternatingDiagonals)
                                                 : orvtest::Icosphere(c.size);
  for (PointCoordinateData& p : records.points)
    for (int k = 0; k < 3; ++k) p.p[k] = static_cast<float>(p.p[k] * c.scale);
  mesh.Initialize(records.points, records.faces);
  return true;
}

// The true distance from the source where it is known in closed form; negative otherwise.
double TrueDistance(const Case& c, const Orv::Orv_Vector3D& p, const Orv::Orv_Vector3D& s) {
  if (c.kind == kGrid) return ~(p - s);
  if (c.kind == kIcosphere) {
    double cs = (p * s) / (~p * ~s);
    cs = std::fmax(-1.0, std::fmin(1.0, cs));
    return ~s * std::acos(cs);
  }
  return -1;
}

void Run(const Case& c) {
  Orv::Orv_GeodesicMesh mesh;
  if (!Build(c, mesh)) return;
  const unsigned source = c.kind == kGrid ? orvtest::GridIndex(c.size, c.size / 2, c.size / 2) : 0;
  Orv::Orv_GeodesicVertex* s = GV(mesh, source);

  double t = Now();
  mesh.PerformFastMarching(s);
  const double march = Now() - t;

  // 200 starts spread over the vertices in ID order, at least 10 edges from the source.
  double farthest = 0;
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) farthest = std::fmax(farthest, GV(mesh, i)->rDistance_);
  std::vector<unsigned> candidates;
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i)
    if (GV(mesh, i)->rDistance_ > 0.1 * farthest && GV(mesh, i)->rDistance_ < 1e9) candidates.push_back(i);
  const size_t nPaths = 200;
  std::vector<unsigned> starts;
  for (size_t k = 0; k < nPaths && !candidates.empty(); ++k) starts.push_back(candidates[k * candidates.size() / nPaths]);

  size_t points = 0, ended = 0, measured = 0;
  double excessSum = 0, excessWorst = 0, lengthSum = 0;
  t = Now();
  double cpu = CpuNow();
  Orv::Orv_GeodesicPath path;
  for (unsigned v : starts) {
    if (path.ComputePath(*GV(mesh, v), 100000)) ++ended;
    points += path.GetPointList().size();
    const double length = path.GetLength();
    lengthSum += length;
    const double d = TrueDistance(c, GV(mesh, v)->GetPosition(), s->GetPosition());
    if (d > 0) {
      const double e = std::fabs(length / d - 1);
      excessSum += e;
      excessWorst = std::fmax(excessWorst, e);
      ++measured;
    }
  }
  const double paths = Now() - t;
  cpu = CpuNow() - cpu;
  std::printf("%-13s %7u vertices  march %5.2f s  %zu paths %6.3f s (cpu %6.3f s, %.2f ms each)  %zu ended  "
              "%6.1f points/path  mean length %9.3f",
              c.name, mesh.GetNbrVertex(), march, starts.size(), paths, cpu, 1e3 * cpu / starts.size(), ended,
              double(points) / starts.size(), lengthSum / starts.size());
  if (measured > 0)
    std::printf("  excess mean %.3f%% worst %.3f%%", 100 * excessSum / measured, 100 * excessWorst);
  std::printf("  peak %5ld MB\n", PeakRssMb());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  return orvbench::RunNamedCasesInChildren(argc, argv, kCases, "usage: geodesic_path_bench [grid100k|grid100k_x20|ico41k|ico164k|bunny ...]", Run);
}
