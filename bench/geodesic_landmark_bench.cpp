// Landmark curves and matching on large icospheres: the list form over several circles (one
// march per curve, the per-face distance file), mapping the sphere onto a copy of itself with
// the cosine search and region by region; times, self-matching share and peak memory.
// Usage: geodesic_landmark_bench [LEVEL [CURVES]]   (default level 7, 6 curves)
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MeshFixtures.h"
#include "SphereCircle.h"
#include "Orv_GeodesicMesh.h"

namespace {

using orvbench::Now;
using orvbench::PeakRssMb;

// Circle {x . axis = h} on the unit sphere as a closed line object file of n points.
void WriteCircle(const std::string& path, double ax, double ay, double az, double h, int n) {
  std::ofstream out(path.c_str());
  out << "L 1 " << n + 1 << "\n";
  out.precision(9);
  for (const std::array<double, 3>& p : orvtest::CirclePointsOnSphere(ax, ay, az, h, n))
    for (int c = 0; c < 3; ++c) out << p[c] << (c < 2 ? " " : "\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int level = argc > 1 ? std::atoi(argv[1]) : 7;
  const int curves = argc > 2 ? std::atoi(argv[2]) : 6;
  char dirTemplate[] = "/tmp/orv_landmark_bench_XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 1;
  const std::string dir = dirTemplate;
  if (chdir(dir.c_str()) != 0) return 1;

  orvtest::MeshRecords records = orvtest::Icosphere(level);
  Orv::Orv_GeodesicMesh mesh, copy;
  mesh.Initialize(records.points, records.faces);
  copy.Initialize(records.points, records.faces);
  const unsigned nV = mesh.GetNbrVertex();
  const int n = static_cast<int>(4 * 2 * 3.14159265358979323846 * std::pow(2.0, level));
  std::string list;
  for (int k = 0; k < curves; ++k) {
    const double z = 1 - (2.0 * k + 1) / curves, rr = std::sqrt(1 - z * z), phi = k * 2.399963229728653;
    const std::string path = dir + "/curve" + std::to_string(k) + ".line";
    WriteCircle(path, rr * std::cos(phi), rr * std::sin(phi), z, 0.5 * std::sin(1.7 * k), n);
    list += path + "\n";
  }
  std::ofstream(dir + "/list.txt") << list;
  std::printf("icosphere level %d: %u vertices, %u faces; %d curves of %d points\n", level, nV, mesh.GetNbrFace(),
              curves, n + 1);

  double t = Now();
  mesh.ComputeDistanceToAllLandmarkCurves((dir + "/list.txt").c_str());
  const double tList = Now() - t;
  std::printf("  list form            %8.3f s (%.3f s per curve)\n", tList, tList / curves);
  copy.ComputeDistanceToAllLandmarkCurves((dir + "/list.txt").c_str());

  t = Now();
  mesh.ComputeGeodesicMapping(copy, (dir + "/own.raw").c_str(), (dir + "/partner.raw").c_str());
  std::printf("  cosine mapping       %8.3f s\n", Now() - t);
  std::ifstream partner((dir + "/partner.raw").c_str(), std::ios::binary);
  unsigned self = 0;
  for (unsigned i = 0; i < nV; ++i) {
    float xyz[3];
    partner.read(reinterpret_cast<char*>(xyz), sizeof(xyz));
    const Orv::Orv_Vector3D& p = mesh.GetVertex(i)->GetPosition();
    self += xyz[0] == static_cast<float>(p[0]) && xyz[1] == static_cast<float>(p[1]) && xyz[2] == static_cast<float>(p[2]);
  }
  std::printf("  self-matching        %8.3f %% of vertices\n", 100.0 * self / nV);

  for (unsigned i = 0; i < nV; ++i)
    static_cast<Orv::Orv_GeodesicVertex*>(mesh.GetVertex(i))->SetRegionLabel(i % 2 == 0 ? 3 : 2);
  t = Now();
  mesh.ComputeGeodesicMappingRegionByRegion(copy, (dir + "/own.raw").c_str(), (dir + "/partner.raw").c_str());
  std::printf("  region by region     %8.3f s (seven passes)\n", Now() - t);
  std::printf("  peak RSS             %8ld MB\n", PeakRssMb());

  const std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
