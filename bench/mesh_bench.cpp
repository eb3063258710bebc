// Mesh library timings on large surfaces: build from records, orient (from scrambled faces),
// vertex normals, one-ring walks, polygon object write and checked read; peak memory.
// Usage: mesh_bench [LEVEL ...]   (icosphere levels, default 7 8; plus the real bunny when present)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CObjFileReader.h"
#include "CObjFileWriter.h"
#include "MeshFixtures.h"
#include "Orv_GeodesicMesh.h"

namespace {

using orvbench::Now;
using orvbench::PeakRssMb;

void Bench(const std::string& name, orvtest::MeshRecords records) {
  // Reverse every third face so that orientation has real work to do.
  for (size_t i = 0; i < records.faces.size(); i += 3) std::swap(records.faces[i].v[0], records.faces[i].v[1]);
  std::printf("%s: %zu vertices, %zu faces\n", name.c_str(), records.points.size(), records.faces.size());
  Orv::Orv_GeodesicMesh mesh;
  double t = Now();
  mesh.Initialize(records.points, records.faces);
  std::printf("  Initialize        %8.3f s\n", Now() - t);
  t = Now();
  mesh.ReOrientMesh(*mesh.GetFace(0));
  std::printf("  ReOrientMesh      %8.3f s\n", Now() - t);
  t = Now();
  mesh.BuildRawNormal();
  std::printf("  BuildRawNormal    %8.3f s\n", Now() - t);
  t = Now();
  unsigned long total = 0;
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) total += mesh.GetVertex(i)->GetNumberNeighbor();
  std::printf("  one-ring walks    %8.3f s (mean valence %.3f)\n", Now() - t, double(total) / mesh.GetNbrVertex());
  const std::string path = "/tmp/orv_mesh_bench.obj";
  t = Now();
  bool ok = CObjFileWriter().WriteMesh(path.c_str(), mesh);
  std::printf("  WriteMesh         %8.3f s (%s)\n", Now() - t, ok ? "ok" : "FAILED");
  std::vector<PointCoordinateData> p, n;
  std::vector<TriangleFaceData> f;
  std::string error;
  t = Now();
  ok = CObjFileReader().ReadChecked(path.c_str(), p, &n, f, error);
  std::printf("  ReadChecked       %8.3f s (%s)\n", Now() - t, ok ? "ok" : error.c_str());
  std::remove(path.c_str());
  std::printf("  peak RSS so far   %8ld MB\n", PeakRssMb());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> levels;
  for (int i = 1; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
  if (levels.empty()) levels = {7, 8};
  for (int l : levels) Bench("icosphere " + std::to_string(l), orvtest::Icosphere(l));
  const std::string bunny = std::string(ORV_SHARED_DATA_DIR) + "/meshes_polyobj/cgal_bunny00.obj";
  orvtest::MeshRecords r;
  std::string error;
  if (CObjFileReader().ReadChecked(bunny.c_str(), r.points, nullptr, r.faces, error))
    Bench("cgal_bunny00", r);
  return 0;
}
