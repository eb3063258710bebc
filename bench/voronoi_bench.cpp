// Voronoi remesher on large icospheres: farthest-point sampling of N points and the dual mesh
// of the geodesic Voronoi diagram (times, coarse mesh size, peak memory). Each case runs in its
// own process so that the peak memory is that of the case alone.
// Usage: voronoi_bench [LEVEL ...]   (icosphere levels, default 7 8: 163842 and 655362 vertices)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "MeshFixtures.h"
#include "MeshInvariants.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_VoronoiMesh.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long PeakRssMb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

int RunOne(int level, unsigned nbr) {
  orvtest::MeshRecords records = orvtest::Icosphere(level);
  Orv::Orv_GeodesicMesh mesh;
  mesh.Initialize(records.points, records.faces);
  records = orvtest::MeshRecords();
  const long meshMb = PeakRssMb();
  std::srand(1);
  Orv::Orv_VoronoiMesh coarse;
  double t = Now();
  const int added = Orv::Orv_VoronoiMesh::AddFurthestPointsIterate(coarse.BaseVertexList_, mesh, nbr, false, false);
  const double sampling = Now() - t;
  t = Now();
  coarse.BuildMesh(mesh, true);
  const double dual = Now() - t;
  const bool closed = orvtest::CheckClosedManifold(coarse).empty() && orvtest::CheckOutward(coarse).empty();
  std::printf("icosphere %d (%u vertices), %4u samples: sampling %7.3f s, dual mesh %6.3f s, %u coarse faces%s;"
              " peak RSS %ld MB (mesh alone %ld MB)\n",
              level, mesh.GetNbrVertex(), nbr, sampling, dual, coarse.GetNbrFace(),
              closed ? ", closed and oriented" : ", NOT CLOSED", PeakRssMb(), meshMb);
  std::fflush(stdout);
  return added == int(nbr) && coarse.GetNbrFace() == 2 * nbr - 4 && closed ? 0 : 1;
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
