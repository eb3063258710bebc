// Voronoi remesher on large icospheres: farthest-point sampling of N points and the dual mesh
// of the geodesic Voronoi diagram (times, coarse mesh size, peak memory); for 100 samples also
// the geodesic boundaries and the parametrisation. Each case runs in its
// own process; the peak memory is measured from the built fine mesh on, so the records it was
// built from do not count.
// Usage: voronoi_bench [LEVEL ...]   (icosphere levels, default 7 8: 163842 and 655362 vertices)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MeshFixtures.h"
#include "MeshInvariants.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_VoronoiMesh.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A field of /proc/self/status in MB (VmRSS: now, VmHWM: peak since the last reset).
long StatusMb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof(line), f) != nullptr)
    if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb < 0 ? -1 : kb / 1024;
}

// Makes the peak start again from the present size (Linux: clear_refs 5).
void ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return;
  std::fputs("5", f);
  std::fclose(f);
}

int RunOne(int level, unsigned nbr) {
  orvtest::MeshRecords records = orvtest::Icosphere(level);
  Orv::Orv_GeodesicMesh mesh;
  mesh.Initialize(records.points, records.faces);
  records = orvtest::MeshRecords();
  const long meshMb = StatusMb("VmRSS:");
  ResetPeak();
  std::srand(1);
  Orv::Orv_VoronoiMesh coarse;
  double t = Now();
  const int added = Orv::Orv_VoronoiMesh::AddFurthestPointsIterate(coarse.BaseVertexList_, mesh, nbr, false, false);
  const double sampling = Now() - t;
  // The march from all samples alone, for comparison with the dual mesh that includes it.
  t = Now();
  Orv::Orv_VoronoiMesh::PerformFastMarching(mesh, coarse.BaseVertexList_);
  const double march = Now() - t;
  t = Now();
  coarse.BuildMesh(mesh, true);
  const double dual = Now() - t;
  const bool closed = orvtest::CheckClosedManifold(coarse).empty() && orvtest::CheckOutward(coarse).empty();
  std::printf("icosphere %d (%u vertices), %4u samples: sampling %7.3f s, dual mesh %6.3f s (its march %6.3f s),"
              " %u coarse faces%s;"
              " peak RSS %ld MB during the work (fine mesh %ld MB)\n",
              level, mesh.GetNbrVertex(), nbr, sampling, dual, march, coarse.GetNbrFace(),
              closed ? ", closed and oriented" : ", NOT CLOSED", StatusMb("VmHWM:"), meshMb);
  std::fflush(stdout);
  bool fineOk = true;
  if (nbr <= 100) {
    // Geodesic boundaries (paths inserted into the fine mesh) and the parametrisation over them.
    const unsigned nV = mesh.GetNbrVertex();
    t = Now();
    coarse.BuildGeodesicBoundaries(mesh);
    const double boundaries = Now() - t;
    t = Now();
    coarse.BuildGeodesicParametrization(mesh);
    const double parametrization = Now() - t;
    const long peak = StatusMb("VmHWM:");  // before the check, which needs memory of its own
    fineOk = orvtest::CheckClosedManifold(mesh).empty();
    std::printf("    boundaries %7.3f s (%u vertices inserted), parametrisation %7.3f s; fine mesh %s;"
                " peak RSS %ld MB\n",
                boundaries, mesh.GetNbrVertex() - nV, parametrization, fineOk ? "closed" : "NOT CLOSED", peak);
    std::fflush(stdout);
  }
  return added == int(nbr) && coarse.GetNbrFace() == 2 * nbr - 4 && closed && fineOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> levels;
  for (int i = 1; i < argc; ++i) levels.push_back(std::atoi(argv[i]));
  if (levels.empty()) levels = {7, 8};
  int status = 0;
  for (int level : levels)
    for (unsigned nbr : {100u, 1000u}) {
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) _exit(RunOne(level, nbr));
      int ws = 0;
      waitpid(pid, &ws, 0);
      if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
    }
  return status;
}
