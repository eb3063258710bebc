// libFuzzer harness: the mesh library's polygon object reader, checked and silent forms, and
// the mesh built and checked as an input surface (the mesh library's checker) from an accepted file.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_MeshCheck.h"
#include "fuzz_common.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<PointCoordinateData> points, normals;
  std::vector<TriangleFaceData> faces;
  std::string error;
  std::istringstream in(text);
  const bool ok = CObjFileReader().ReadChecked(in, "in.obj", points, &normals, faces, error);
  if (!ok) {
    // One message line, naming the file; nothing returned.
    Require(!error.empty() && error.find('\n') == std::string::npos && error.rfind("in.obj", 0) == 0);
    Require(points.empty() && normals.empty() && faces.empty());
  } else {
    Require(normals.size() == points.size());
    for (const TriangleFaceData& t : faces)
      for (int k = 0; k < 3; ++k) Require(t.v[k] >= 0 && static_cast<size_t>(t.v[k]) < points.size());
    // An input surface is built and checked before any use.
    Orv::Orv_GeodesicMesh mesh;
    Require(mesh.Initialize(points, faces));
    const Orv::Orv_MeshCheckResult check = Orv::CheckMesh(mesh, Orv::kMeshSurface);
    if (check.Ok()) {
      mesh.ReOrientMesh(*mesh.GetFace(0));
      mesh.BuildRawNormal();
    } else {
      Require(!check.detail.empty() && check.detail.find('\n') == std::string::npos);
    }
  }

  // The silent library forms on the same bytes: whatever they return must be indexable by
  // the geodesic mesh's checked Initialize.
  static const std::string path = orvfuzz::TempPath("obj", ".obj");
  if (orvfuzz::WriteBytes(path, data, size)) {
    std::vector<PointCoordinateData> p, n, line;
    std::vector<TriangleFaceData> f;
    CObjFileReader().open(path.c_str(), p, n, f);
    CObjFileReader().open(path.c_str(), line);
    Orv::Orv_GeodesicMesh silent;
    silent.Initialize(path.c_str());
  }
  return 0;
}
