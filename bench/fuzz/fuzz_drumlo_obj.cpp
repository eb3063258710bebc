// libFuzzer harness: Drumlo's polygon object reader, then (for small accepted meshes) the
// decimation and both outputs, as the program runs them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "mesh.h"
#include "pmesh.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  Mesh mesh;
  if (!mesh.LoadMincObjFile(in, "in.obj")) {
    Require(!mesh.loadError().empty() && mesh.loadError().find('\n') == std::string::npos);
    Require(mesh.getNumVerts() == 0 && mesh.getNumTriSlots() == 0);
    return 0;
  }
  for (int i = 0; i < mesh.getNumTriSlots(); ++i) {
    const triangle& t = mesh.getTri(i);
    const int c[3] = {t.getVert1Index(), t.getVert2Index(), t.getVert3Index()};
    for (int k = 0; k < 3; ++k) Require(c[k] >= 0 && c[k] < mesh.getNumVerts());
  }
  if (mesh.getNumVerts() > 400 || mesh.getNumTriSlots() > 800) return 0;
  static const PMesh::EdgeCost kCosts[3] = {PMesh::SHORTEST_EDGE, PMesh::QUADRIC, PMesh::QUADRIC_AREA_WEIGHTED};
  const PMesh::EdgeCost cost = kCosts[size % 3];
  PMesh pmesh(&mesh, cost, 0.5f, 0.0f, 1e30f);
  std::ostringstream obj, matrix;
  Require(pmesh._workMesh.WriteMincObjFile(obj));
  Require(pmesh._workMesh.WriteDecimationSparseMatrix(matrix));
  // The surface written reads back, with every matrix row naming one of its points.
  std::istringstream back(obj.str());
  Mesh written;
  Require(written.LoadMincObjFile(back, "out.obj"));
  const std::string m = matrix.str();
  Require(m.size() % 24 == 0);
  for (size_t at = 0; at < m.size(); at += 24) {
    double rec[3];
    std::memcpy(rec, m.data() + at, sizeof rec);
    Require(rec[0] >= 0 && rec[0] < written.getNumVerts() && rec[1] >= 0 && rec[1] < mesh.getNumVerts());
  }
  return 0;
}
