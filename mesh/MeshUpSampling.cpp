/*
 * Splits each triangle into four by numbering the edge midpoints, then writing the faces, then the
 * points. The first pass gives each edge a number in a per-face table, which the second pass turns
 * into output indices. The last part must lay out the points in the order those indices assume,
 * input vertices first and midpoints after them.
 */
#include "MeshUpSampling.h"

void MeshUpSampling::UpSample() {
  if (_srcMesh == nullptr) return;
  Orv::Orv_Mesh& mesh = *_srcMesh;
  const unsigned nF = mesh.GetNbrFace();
  const unsigned nV = mesh.GetNbrVertex();
  // Entry 3 i + j: number in _midPoints of the midpoint of face i's edge opposite vertex j.
  std::vector<int> table(3 * static_cast<size_t>(nF), -1);
  for (unsigned i = 0; i < nF; ++i) {
    Orv::Orv_Face* f = mesh.GetFace(i);
    for (int j = 0; j < 3; ++j) {
      // A set entry was written from the face across this edge, so the midpoint exists already.
      if (table[3 * size_t(i) + j] != -1) continue;
      const Orv::Orv_Vector3D& a = f->GetVertex((j + 1) % 3)->GetPosition();
      const Orv::Orv_Vector3D& b = f->GetVertex((j + 2) % 3)->GetPosition();
      _midPoints.push_back((a + b) / 2.0);
      const int number = static_cast<int>(_midPoints.size()) - 1;
      table[3 * size_t(i) + j] = number;
      Orv::Orv_Face* nb = f->GetFaceNeighbor(j);
      if (nb != nullptr) {
        int e = nb->GetEdgeNumber(*f);
        // The shared edge can have another number in the neighbour: if edge 2 of face 0 is edge 0
        // of face 1, entries 2 and 3 get the same number.
        if (e >= 0 && nb->GetID() < nF) table[3 * size_t(nb->GetID()) + e] = number;
      }
    }
  }
  _outFaces.clear();
  _outFaces.reserve(4 * static_cast<size_t>(nF));
  for (unsigned i = 0; i < nF; ++i) {
    Orv::Orv_Face* f = mesh.GetFace(i);
    const int a = static_cast<int>(f->GetVertex(0)->GetID());
    const int b = static_cast<int>(f->GetVertex(1)->GetID());
    const int c = static_cast<int>(f->GetVertex(2)->GetID());
    // Midpoints follow the input vertices: with nV = 4, midpoint 0 has output index 4.
    const int ma = static_cast<int>(nV) + table[3 * size_t(i)];
    const int mb = static_cast<int>(nV) + table[3 * size_t(i) + 1];
    const int mc = static_cast<int>(nV) + table[3 * size_t(i) + 2];
    const TriangleFaceData out[4] = {{{a, mc, mb}}, {{b, ma, mc}}, {{c, mb, ma}}, {{ma, mb, mc}}};
    _outFaces.insert(_outFaces.end(), out, out + 4);
  }
  _outPoints.clear();
  _outPoints.reserve(nV + _midPoints.size());
  for (unsigned k = 0; k < nV; ++k) {
    const Orv::Orv_Vector3D& p = mesh.GetVertex(k)->GetPosition();
    _outPoints.push_back(PointCoordinateData{{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}});
  }
  for (const Orv::Orv_Vector3D& p : _midPoints)
    _outPoints.push_back(PointCoordinateData{{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}});
}
