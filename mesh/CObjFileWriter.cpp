/*
 * Turns points, normals and triangles into polygon object text and stores it on disk. WriteMesh
 * flattens a mesh into float records and hands them to write, which has Format build the whole
 * text in memory before the output file is opened. Input that Format refuses therefore never
 * reaches the disk. The append helpers end each number with a blank, and Format alone decides
 * where lines break.
 */
#include "CObjFileWriter.h"

#include "Orv_OutputFile.h"

#include <charconv>
#include <cstdio>

namespace {

// "%g" of the value (six significant digits, as the default stream notation) and a blank.
// std::to_chars with the general format and precision 6 produces exactly the printf text.
void AppendFloat(std::string& out, float v) {
  char buf[32];
  // The last byte of buf is held back from to_chars so that the blank stored at r.ptr always fits.
  std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf) - 1, v, std::chars_format::general, 6);
  *r.ptr++ = ' ';
  out.append(buf, r.ptr);
}

void AppendInt(std::string& out, long long v) {
  char buf[32];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf) - 1, v);
  *r.ptr++ = ' ';
  out.append(buf, r.ptr);
}

void AppendPointBlock(std::string& out, const std::vector<PointCoordinateData>& v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) AppendFloat(out, v[i].p[k]);
    out += '\n';
  }
}

}  // namespace

bool CObjFileWriter::Format(const std::vector<PointCoordinateData>& points,
                            const std::vector<PointCoordinateData>& normals,
                            const std::vector<TriangleFaceData>& faces, std::string& out) {
  const size_t nV = points.size(), nF = faces.size();
  // Tested before out is cleared, so a refusal leaves the caller's string as it was. Surplus
  // normals are ignored.
  if (normals.size() < nV) return false;
  out.clear();
  out.reserve(nV * 80 + nF * 40 + 64);
  out += "P  0.3 0.7 0.5 100 1 ";
  AppendInt(out, static_cast<long long>(nV));
  out += '\n';
  AppendPointBlock(out, points, nV);
  AppendPointBlock(out, normals, nV);
  out += '\n';
  AppendInt(out, static_cast<long long>(nF));
  out += '\n';
  out += "2 ";
  for (size_t i = 0; i < nV; ++i) out += " 0.7 0.6 0.3 1 \n";
  out += '\n';
  int count = 0;
  for (size_t i = 0; i < nF; ++i) {
    // The product is formed in long long, so a large face count cannot overflow int.
    AppendInt(out, 3 * static_cast<long long>(i + 1));
    if (++count == 8) {
      out += '\n';
      count = 0;
    }
  }
  out += '\n';
  // This count runs across triangles, so a line may end inside one: with three faces, the break
  // after the 8th index separates the third triangle's second and third indices.
  count = 0;
  for (size_t i = 0; i < nF; ++i) {
    for (int k = 0; k < 3; ++k) {
      AppendInt(out, faces[i].v[k]);
      if (++count == 8) {
        out += '\n';
        count = 0;
      }
    }
  }
  out += '\n';
  return true;
}

bool CObjFileWriter::write(const char* path, const std::vector<PointCoordinateData>& points,
                           const std::vector<PointCoordinateData>& normals,
                           const std::vector<TriangleFaceData>& faces) {
  if (path == nullptr) return false;
  std::string text;
  if (!Format(points, normals, faces, text)) return false;
  Orv::OutputFile file;
  // The && chain stops at the first failure, so Commit runs only after a complete write.
  return file.Open(path) && file.Write(text.data(), text.size()) && file.Commit();
}

bool CObjFileWriter::WriteMesh(const char* path, Orv::Orv_GeodesicMesh& mesh) {
  const unsigned nV = mesh.GetNbrVertex(), nF = mesh.GetNbrFace();
  // Every slot is tested before the normals are rebuilt, so a refused mesh is not modified and the
  // copy loops can dereference freely.
  for (unsigned i = 0; i < nV; ++i)
    if (mesh.GetVertex(i) == nullptr) return false;
  for (unsigned i = 0; i < nF; ++i) {
    const Orv::Orv_Face* f = mesh.GetFace(i);
    if (f == nullptr || f->GetVertex(0) == nullptr || f->GetVertex(1) == nullptr || f->GetVertex(2) == nullptr)
      return false;
  }
  mesh.BuildRawNormal();
  std::vector<PointCoordinateData> points(nV), normals(nV);
  std::vector<TriangleFaceData> faces(nF);
  for (unsigned i = 0; i < nV; ++i) {
    const Orv::Orv_Vertex* v = mesh.GetVertex(i);
    for (int k = 0; k < 3; ++k) {
      points[i].p[k] = static_cast<float>(v->GetPosition()[k]);
      normals[i].p[k] = static_cast<float>(v->GetNormal()[k]);
    }
  }
  for (unsigned i = 0; i < nF; ++i) {
    const Orv::Orv_Face* f = mesh.GetFace(i);
    // Points are stored by slot, so these indices are right only if each vertex's ID equals its
    // slot in the mesh.
    for (int k = 0; k < 3; ++k) faces[i].v[k] = static_cast<int>(f->GetVertex(k)->GetID());
  }
  return write(path, points, normals, faces);
}
