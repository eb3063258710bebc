// libFuzzer harness: Drumlo's ASCII PLY reader, then (for small meshes) the decimation.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "mesh.h"
#include "pmesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = orvfuzz::TempPath("ply", ".ply");
  // A failed write ends the run here, because the path may still hold the previous input or only
  // part of this one.
  if (!orvfuzz::WriteBytes(path, data, size)) return 0;
  Mesh mesh;
  if (!mesh.loadFromFile(path.c_str())) return 0;
  // Corners are checked before the size limit, so a mesh too large to decimate still has its
  // indices tested.
  for (int i = 0; i < mesh.getNumTriSlots(); ++i) {
    const triangle& t = mesh.getTri(i);
    const int c[3] = {t.getVert1Index(), t.getVert2Index(), t.getVert3Index()};
    for (int k = 0; k < 3; ++k)
      if (c[k] < 0 || c[k] >= mesh.getNumVerts()) std::abort();
  }
  if (mesh.getNumVerts() > 400 || mesh.getNumTriSlots() > 800) return 0;
  // The 0.5 asks for half the triangles: 800 in, about 400 kept.
  PMesh pmesh(&mesh, PMesh::QUADRIC, 0.5f, 0.0f, 1e30f);
  std::ostringstream obj;
  pmesh._workMesh.WriteMincObjFile(obj);
  return 0;
}
