// One fast march from one vertex over the whole mesh on flat grids and icospheres of about
// 100k and 1M vertices: build time, march time, peak memory. Every case runs in a child
// process of its own, so each peak is that case's.
// The checksum (of the bits of every distance and front) shows that a change of the march's
// code keeps its results.
// Usage: geodesic_march_bench [CASE ...]   (grid100k grid1M sheared100k ico164k ico655k; default all)
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "GeodesicFixtures.h"
#include "Orv_GeodesicMesh.h"

namespace {

using orvbench::CpuNow;
using orvbench::Now;
using orvbench::PeakRssMb;

enum Kind { kGrid, kSheared, kIcosphere };

struct Case {
  const char* name;
  Kind kind;
  int size;  // grid cells per side, or icosphere level
};

const Case kCases[] = {{"grid100k", kGrid, 316},
                       {"grid1M", kGrid, 999},
                       {"sheared100k", kSheared, 316},
                       {"ico164k", kIcosphere, 7},
                       {"ico655k", kIcosphere, 8}};

orvtest::MeshRecords Records(const Case& c) {
  switch (c.kind) {
    case kGrid:
      return orvtest::FlatGrid(c.size);
    case kSheared:
      return orvtest::ShearedGrid(c.size);
    case kIcosphere:
      break;
  }
  return orvtest::Icosphere(c.size);
}

void Run(const Case& c) {
  double t = Now();
  orvtest::MeshRecords records = Records(c);
  Orv::Orv_GeodesicMesh mesh;
  mesh.Initialize(records.points, records.faces);
  records = orvtest::MeshRecords();
  const double build = Now() - t;
  const long buildPeak = PeakRssMb();
  const unsigned source = c.kind != kIcosphere ? orvtest::GridIndex(c.size, c.size / 2, c.size / 2) : 0;

  t = Now();
  double cpu = CpuNow();
  mesh.PerformFastMarching(static_cast<Orv::Orv_GeodesicVertex*>(mesh.GetVertex(source)));
  const double march = Now() - t;
  cpu = CpuNow() - cpu;

  double farthest = 0;
  uint64_t checksum = 1469598103934665603ull;  // FNV-1a over distance bits and front IDs
  auto mix = [&checksum](uint64_t x) {
    for (int k = 0; k < 8; ++k, x >>= 8) checksum = (checksum ^ (x & 0xff)) * 1099511628211ull;
  };
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    Orv::Orv_GeodesicVertex* v = static_cast<Orv::Orv_GeodesicVertex*>(mesh.GetVertex(i));
    farthest = std::fmax(farthest, v->GetDistance());
    const double d = v->GetDistance();
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    mix(bits);
    mix(v->GetFront() != nullptr ? v->GetFront()->GetID() : ~0u);
  }
  std::printf("%-11s %8u vertices  build %5.2f s  march %5.2f s (cpu %5.2f s)  farthest %9.4f  checksum %016llx  peak %5ld MB "
              "(%5ld MB before the march)\n",
              c.name, mesh.GetNbrVertex(), build, march, cpu, farthest, static_cast<unsigned long long>(checksum),
              PeakRssMb(), buildPeak);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  return orvbench::RunNamedCasesInChildren(argc, argv, kCases, "usage: geodesic_march_bench [grid100k|grid1M|sheared100k|ico164k|ico655k ...]", Run);
}
