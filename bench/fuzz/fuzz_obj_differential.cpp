// libFuzzer harness: the two polygon object readers (the mesh library's checked reader and
// Drumlo's) on the same bytes. They must agree on whether a file is readable and, when both
// read it, on every point and every non-degenerate triangle. Known, intended differences are
// filtered out: the mesh library refuses non-finite normals (Drumlo never uses the normals),
// strtof's hexadecimal floats, the two ignored header integers beyond the int range, and Drumlo drops triangles with a repeated corner.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "mesh.h"

namespace {

[[noreturn]] void Disagree(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "readers disagree: %s\n  mesh library: %s\n  drumlo: %s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find_first_of("xX") != std::string::npos) return 0;  // hexadecimal floats
  std::vector<PointCoordinateData> points, normals;
  std::vector<TriangleFaceData> faces;
  std::string error;
  std::istringstream in1(text), in2(text);
  const bool a = CObjFileReader().ReadChecked(in1, "in.obj", points, &normals, faces, error);
  Mesh mesh;
  const bool b = mesh.LoadMincObjFile(in2, "in.obj");
  if (!a && b &&
      (error.find("finite number for normal") != std::string::npos || error.find("header number") != std::string::npos))
    return 0;
  if (a != b) Disagree(a ? "only the mesh library reads the file" : "only drumlo reads the file",
                       a ? "read" : error, b ? "read" : mesh.loadError());
  if (!a) return 0;
  if (points.size() != static_cast<size_t>(mesh.getNumVerts())) Disagree("point count", "", "");
  for (size_t i = 0; i < points.size(); ++i) {
    const Vec3& p = mesh.getVertex(static_cast<int>(i)).getXYZ();
    const float q[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k)
      if (std::memcmp(&q[k], &points[i].p[k], sizeof(float)) != 0)
        Disagree("point value", std::to_string(points[i].p[k]), std::to_string(q[k]));
  }
  int t = 0;
  for (const TriangleFaceData& f : faces) {
    if (f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[0] == f.v[2]) continue;
    if (t >= mesh.getNumTriSlots()) Disagree("triangle count", "", "");
    const triangle& d = mesh.getTri(t++);
    if (d.getVert1Index() != f.v[0] || d.getVert2Index() != f.v[1] || d.getVert3Index() != f.v[2])
      Disagree("triangle corners", "", "");
  }
  if (t != mesh.getNumTriSlots()) Disagree("triangle count", "", "");
  return 0;
}
