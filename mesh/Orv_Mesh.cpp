#include "Orv_Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Orv {

namespace {

// Rewrites face f with the vertex triple (v0, v1, v2) and neighbour triple (n0, n1, n2). The
// new vertices are referenced before any old one is released, so no vertex of the face can be
// deleted on the way, whatever other holders it has.
void RewriteFace(Orv_Face& f, Orv_Vertex* v0, Orv_Vertex* v1, Orv_Vertex* v2, Orv_Face* n0,
                 Orv_Face* n1, Orv_Face* n2) {
  v0->UseIt();
  v1->UseIt();
  v2->UseIt();
  f.SetVertex(*v0, 0);
  f.SetVertex(*v1, 1);
  f.SetVertex(*v2, 2);
  v0->ReleaseIt();
  v1->ReleaseIt();
  v2->ReleaseIt();
  f.SetFaceNeighbor(n0, n1, n2);
}

void FlipFace(Orv_Face& f) {
  RewriteFace(f, f.GetVertex(1), f.GetVertex(0), f.GetVertex(2), f.GetFaceNeighbor(1),
              f.GetFaceNeighbor(0), f.GetFaceNeighbor(2));
}

}  // namespace

Orv_Mesh::Orv_Mesh() {}

Orv_Mesh::~Orv_Mesh() {
  for (Orv_Vertex*& v : VertexVector_) {
    if (v != nullptr) Orv_SmartCounter::CheckAndDelete(v);
    v = nullptr;
  }
  for (Orv_Face*& f : FaceVector_) {
    if (f != nullptr) Orv_SmartCounter::CheckAndDelete(f);
    f = nullptr;
  }
}

Orv_Vertex* Orv_Mesh::CreateNewVertex() { return new Orv_Vertex(); }
Orv_Face* Orv_Mesh::CreateNewFace() { return new Orv_Face(); }

void Orv_Mesh::SetVertex(unsigned i, Orv_Vertex* v) {
  if (v != nullptr) {
    v->UseIt();
    v->SetID(i);
  }
  if (VertexVector_[i] != nullptr) Orv_SmartCounter::CheckAndDelete(VertexVector_[i]);
  VertexVector_[i] = v;
}

void Orv_Mesh::SetFace(unsigned i, Orv_Face* f) {
  if (f != nullptr) {
    f->UseIt();
    f->SetID(i);
  }
  if (FaceVector_[i] != nullptr) Orv_SmartCounter::CheckAndDelete(FaceVector_[i]);
  FaceVector_[i] = f;
}

void Orv_Mesh::SetNbrVertex(unsigned n) {
  for (size_t i = n; i < VertexVector_.size(); ++i) {
    if (VertexVector_[i] != nullptr) Orv_SmartCounter::CheckAndDelete(VertexVector_[i]);
    VertexVector_[i] = nullptr;
  }
  VertexVector_.resize(n, nullptr);
}

void Orv_Mesh::SetNbrFace(unsigned n) {
  for (size_t i = n; i < FaceVector_.size(); ++i) {
    if (FaceVector_[i] != nullptr) Orv_SmartCounter::CheckAndDelete(FaceVector_[i]);
    FaceVector_[i] = nullptr;
  }
  FaceVector_.resize(n, nullptr);
}

void Orv_Mesh::AddFace(Orv_Face& f) {
  unsigned n = GetNbrFace();
  SetNbrFace(n + 1);
  SetFace(n, &f);
}

void Orv_Mesh::BuildConnectivity() {
  const size_t nV = VertexVector_.size();
  const size_t nF = FaceVector_.size();
  // Per-vertex face lists in compressed form: the faces of vertex v are
  // faces[start[v] .. start[v + 1]), in face-array order.
  std::vector<unsigned> start(nV + 1, 0);
  for (size_t r = 0; r < nF; ++r)
    for (int j = 0; j < 3; ++j) ++start[FaceVector_[r]->GetVertex(j)->GetID() + 1];
  for (size_t v = 0; v < nV; ++v) start[v + 1] += start[v];
  std::vector<Orv_Face*> faces(start[nV]);
  std::vector<unsigned> fill(start.begin(), start.end() - 1);
  for (size_t r = 0; r < nF; ++r)
    for (int j = 0; j < 3; ++j) faces[fill[FaceVector_[r]->GetVertex(j)->GetID()]++] = FaceVector_[r];

  for (size_t ri = 0; ri < nF; ++ri) {
    Orv_Face* r = FaceVector_[ri];
    for (int i = 0; i < 3; ++i) {
      Orv_Vertex* a = r->GetVertex((i + 1) % 3);
      Orv_Vertex* b = r->GetVertex((i + 2) % 3);
      const unsigned ia = a->GetID(), ib = b->GetID();
      Orv_Face* hit = nullptr;
      for (unsigned k = start[ia]; k < start[ia + 1] && hit == nullptr; ++k) {
        Orv_Face* f = faces[k];
        if (f == r) continue;
        for (unsigned m = start[ib]; m < start[ib + 1]; ++m) {
          if (faces[m] == f) {
            hit = f;
            break;
          }
        }
      }
      r->SetFaceNeighbor(hit, i);
      if (hit != nullptr) {
        int e = hit->GetEdgeNumber(*a, *b);
        if (e >= 0) hit->SetFaceNeighbor(r, e);
      }
    }
  }
}

void Orv_Mesh::ReOrientMesh(Orv_Face& startFace) {
  const size_t nF = FaceVector_.size();
  if (nF == 0) return;
  std::vector<char> reached(nF, 0);
  // Faces of all components, component after component, each in reach order; component k
  // holds order[first[k] .. first[k + 1]).
  std::vector<Orv_Face*> order;
  order.reserve(nF);
  std::vector<size_t> first;
  size_t nextSeed = 0;
  Orv_Face* seed = &startFace;
  // 1. Breadth-first walk of every component (the start face's first; then the lowest-index
  //    face not reached yet); order doubles as the queue.
  while (seed != nullptr) {
    first.push_back(order.size());
    order.push_back(seed);
    reached[seed->GetID()] = 1;
    for (size_t head = first.back(); head < order.size(); ++head) {
      Orv_Face* s = order[head];
      for (int i = 0; i < 3; ++i) {
        Orv_Face* nb = s->GetFaceNeighbor(*s->GetVertex(i));
        if (nb == nullptr || reached[nb->GetID()]) continue;
        Orv_Vertex* a = s->GetVertex((i + 1) % 3);
        Orv_Vertex* b = s->GetVertex((i + 2) % 3);
        Orv_Vertex* t = nb->GetVertex(*b, *a);
        if (t == nullptr) continue;  // the link does not share the edge: damaged, leave it
        // s runs from a to b along the edge, so nb must run from b to a: (b, a, t).
        RewriteFace(*nb, b, a, t, nb->GetFaceNeighbor(*b), nb->GetFaceNeighbor(*a),
                    nb->GetFaceNeighbor(*t));
        reached[nb->GetID()] = 1;
        order.push_back(nb);
      }
    }
    seed = nullptr;
    while (nextSeed < nF && reached[nextSeed]) ++nextSeed;
    if (nextSeed < nF) seed = FaceVector_[nextSeed];
  }
  first.push_back(order.size());
  const size_t nC = first.size() - 1;

  // 2. Per component: signed volume about its own centroid, closedness, bounding box and the
  //    probe points of the nesting test: the centroid of its first face and the vertices
  //    where it reaches its lowest and highest coordinate along each axis.
  std::vector<double> volume(nC, 0.0);
  std::vector<char> closed(nC, 1);
  std::vector<Orv_Vector3D> lo(nC), hi(nC);
  std::vector<Orv_Vector3D> probes(7 * nC);
  for (size_t k = 0; k < nC; ++k) {
    Orv_Vector3D c;
    Orv_Vector3D* probe = &probes[7 * k];
    lo[k] = hi[k] = order[first[k]]->GetVertex(0)->GetPosition();
    for (int d = 0; d < 6; ++d) probe[1 + d] = lo[k];
    for (size_t j = first[k]; j < first[k + 1]; ++j) {
      Orv_Face* f = order[j];
      for (int i = 0; i < 3; ++i) {
        const Orv_Vector3D& p = f->GetVertex(i)->GetPosition();
        c += p;
        for (int d = 0; d < 3; ++d) {
          if (p[d] < lo[k][d]) {
            lo[k][d] = p[d];
            probe[1 + 2 * d] = p;
          }
          if (p[d] > hi[k][d]) {
            hi[k][d] = p[d];
            probe[2 + 2 * d] = p;
          }
        }
        if (f->GetFaceNeighbor(i) == nullptr) closed[k] = 0;
      }
    }
    c /= static_cast<double>(3 * (first[k + 1] - first[k]));
    for (size_t j = first[k]; j < first[k + 1]; ++j) {
      Orv_Face* f = order[j];
      Orv_Vector3D p0 = f->GetVertex(0)->GetPosition() - c;
      Orv_Vector3D p1 = f->GetVertex(1)->GetPosition() - c;
      Orv_Vector3D p2 = f->GetVertex(2)->GetPosition() - c;
      volume[k] += p0 * (p1 ^ p2);
    }
    Orv_Face* f = order[first[k]];
    probe[0] = (f->GetVertex(0)->GetPosition() + f->GetVertex(1)->GetPosition() + f->GetVertex(2)->GetPosition()) *
               (1.0 / 3.0);
  }
  // Whether q lies inside the closed component m: the winding number of m about q is non-zero.
  // It is counted along one ray from q, direction (kShearX, kShearY, 1), as the signed number of
  // faces the ray crosses; the odd direction keeps the ray off the edges and vertices of
  // axis-aligned (voxel) surfaces. Seen along the ray, with u = x - kShearX z and
  // v = y - kShearY z, the ray is one point, so each component's faces are bucketed once on a
  // (u, v) grid and a query visits one cell: nested components cost O(faces), not
  // O(components x faces) solid-angle sums.
  struct ComponentGrid {
    bool built = false;
    double u0 = 0, v0 = 0, cellU = 1, cellV = 1;
    int nu = 1, nv = 1;
    std::vector<unsigned> cellStart;
    std::vector<const Orv_Face*> cellFaces;
  };
  std::vector<ComponentGrid> grids(nC);
  const double kShearX = 0.3183098861837907, kShearY = 0.2718281828459045;
  auto toUV = [&](const Orv_Vector3D& p, double& u, double& v) {
    u = p[0] - kShearX * p[2];
    v = p[1] - kShearY * p[2];
  };
  auto cellRange = [](double lo, double hi, double origin, double size, int n, int& a, int& b) {
    a = static_cast<int>(std::floor((lo - origin) / size));
    b = static_cast<int>(std::floor((hi - origin) / size));
    a = std::max(0, std::min(n - 1, a));
    b = std::max(0, std::min(n - 1, b));
  };
  auto buildGrid = [&](size_t m) {
    ComponentGrid& g = grids[m];
    g.built = true;
    const size_t n = first[m + 1] - first[m];
    double uLo = 0, uHi = 0, vLo = 0, vHi = 0;
    for (size_t j = first[m]; j < first[m + 1]; ++j)
      for (int i = 0; i < 3; ++i) {
        double u, v;
        toUV(order[j]->GetVertex(i)->GetPosition(), u, v);
        if (j == first[m] && i == 0) {
          uLo = uHi = u;
          vLo = vHi = v;
        }
        uLo = std::min(uLo, u);
        uHi = std::max(uHi, u);
        vLo = std::min(vLo, v);
        vHi = std::max(vHi, v);
      }
    const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n) / 2.0)));
    g.nu = g.nv = side;
    g.u0 = uLo;
    g.v0 = vLo;
    g.cellU = (uHi > uLo) ? (uHi - uLo) / side : 1.0;
    g.cellV = (vHi > vLo) ? (vHi - vLo) / side : 1.0;
    g.cellStart.assign(static_cast<size_t>(side) * side + 1, 0);
    // Two passes over the faces: count per cell, then fill (compressed rows).
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<unsigned> fill;
      if (pass == 1) {
        for (size_t c = 1; c < g.cellStart.size(); ++c) g.cellStart[c] += g.cellStart[c - 1];
        g.cellFaces.resize(g.cellStart.back());
        fill.assign(g.cellStart.begin(), g.cellStart.end() - 1);
      }
      for (size_t j = first[m]; j < first[m + 1]; ++j) {
        double u[3], v[3];
        for (int i = 0; i < 3; ++i) toUV(order[j]->GetVertex(i)->GetPosition(), u[i], v[i]);
        int a0, a1, b0, b1;
        cellRange(std::min({u[0], u[1], u[2]}), std::max({u[0], u[1], u[2]}), g.u0, g.cellU, g.nu, a0, a1);
        cellRange(std::min({v[0], v[1], v[2]}), std::max({v[0], v[1], v[2]}), g.v0, g.cellV, g.nv, b0, b1);
        for (int b = b0; b <= b1; ++b)
          for (int a = a0; a <= a1; ++a) {
            const size_t c = static_cast<size_t>(b) * g.nu + a;
            if (pass == 0)
              ++g.cellStart[c + 1];
            else
              g.cellFaces[fill[c]++] = order[j];
          }
      }
    }
  };
  auto inside = [&](size_t m, const Orv_Vector3D& q) {
    if (!grids[m].built) buildGrid(m);
    const ComponentGrid& g = grids[m];
    double qu, qv;
    toUV(q, qu, qv);
    const double ca = std::floor((qu - g.u0) / g.cellU), cb = std::floor((qv - g.v0) / g.cellV);
    if (!(ca >= 0 && ca < g.nu && cb >= 0 && cb < g.nv)) {
      // Beyond the grid only along its far edge (the cell size rounds down).
      if (!(qu >= g.u0 && qu <= g.u0 + g.cellU * g.nu && qv >= g.v0 && qv <= g.v0 + g.cellV * g.nv))
        return false;
    }
    const int a = std::max(0, std::min(g.nu - 1, static_cast<int>(ca)));
    const int b = std::max(0, std::min(g.nv - 1, static_cast<int>(cb)));
    const size_t c = static_cast<size_t>(b) * g.nu + a;
    int winding = 0;
    for (unsigned k = g.cellStart[c]; k < g.cellStart[c + 1]; ++k) {
      const Orv_Face* f = g.cellFaces[k];
      double u[3], v[3], z[3];
      for (int i = 0; i < 3; ++i) {
        const Orv_Vector3D& p = f->GetVertex(i)->GetPosition();
        toUV(p, u[i], v[i]);
        z[i] = p[2];
      }
      const double area = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
      if (area == 0) continue;
      double d[3];
      for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        d[i] = (u[i2] - u[i1]) * (qv - v[i1]) - (v[i2] - v[i1]) * (qu - u[i1]);
      }
      const bool hit = area > 0 ? (d[0] > 0 && d[1] > 0 && d[2] > 0) : (d[0] < 0 && d[1] < 0 && d[2] < 0);
      if (!hit) continue;
      const double zHit = (d[0] * z[0] + d[1] * z[1] + d[2] * z[2]) / area;
      if (zHit > q[2]) winding += area > 0 ? 1 : -1;
    }
    return winding != 0;
  };

  // 3. Outward test. A component is outward when its signed volume is not negative, unless it
  //    is enclosed by an odd number of other closed components: then it is the wall of a
  //    cavity, and outward (away from the solid) means towards its own inside. A component
  //    counts as enclosed by another only when its bounding box lies within the other's and
  //    all its probe points lie inside the other, so that separate solids that merely overlap
  //    (as in real multi-part scans) each stay outward.
  for (size_t k = 0; k < nC; ++k) {
    int depth = 0;
    for (size_t m = 0; m < nC && nC > 1; ++m) {
      if (m == k || !closed[m]) continue;
      bool enclosed = true;
      for (int d = 0; d < 3 && enclosed; ++d) enclosed = lo[k][d] >= lo[m][d] && hi[k][d] <= hi[m][d];
      for (int i = 0; i < 7 && enclosed; ++i) enclosed = inside(m, probes[7 * k + i]);
      if (enclosed) ++depth;
    }
    const bool flip = (depth % 2 == 0) ? volume[k] < 0 : volume[k] > 0;
    if (flip)
      for (size_t j = first[k]; j < first[k + 1]; ++j) FlipFace(*order[j]);
  }
}

void Orv_Mesh::FlipOrientation() {
  for (Orv_Face* f : FaceVector_) FlipFace(*f);
}

void Orv_Mesh::BuildRawNormal() {
  for (Orv_Vertex* v : VertexVector_) v->BuildRawNormal();
}

double Orv_Mesh::GetArea() const {
  double sum = 0;
  for (const Orv_Face* f : FaceVector_) {
    if (f == nullptr) continue;
    const Orv_Vertex* v0 = f->GetVertex(0);
    const Orv_Vertex* v1 = f->GetVertex(1);
    const Orv_Vertex* v2 = f->GetVertex(2);
    if (v0 == nullptr || v1 == nullptr || v2 == nullptr) continue;
    const Orv_Vector3D& p0 = v0->GetPosition();
    sum += ((v1->GetPosition() - p0) ^ (v2->GetPosition() - p0)).Norm();
  }
  return sum * 0.5;
}

Orv_Vertex* Orv_Mesh::GetRandomVertex() {
  const unsigned nV = GetNbrVertex();
  const unsigned tries = nV / 10;
  for (unsigned t = 0; t < tries; ++t) {
    int r = std::rand() % 10000;
    unsigned idx = static_cast<unsigned>(std::floor(nV * (r * 0.0001)));
    Orv_Vertex* v = VertexVector_[idx];
    if (v != nullptr && v->GetFace() != nullptr) return v;
  }
  return nullptr;
}

Orv_Mesh& Orv_Mesh::operator=(const Orv_Mesh& m) {
  if (this == &m) return *this;
  SetNbrVertex(m.GetNbrVertex());
  SetNbrFace(m.GetNbrFace());
  for (unsigned i = 0; i < GetNbrVertex(); ++i) {
    if (VertexVector_[i] == nullptr) SetVertex(i, CreateNewVertex());
    if (m.VertexVector_[i] != nullptr) *VertexVector_[i] = *m.VertexVector_[i];
    VertexVector_[i]->SetID(i);
  }
  for (unsigned i = 0; i < GetNbrFace(); ++i) {
    if (FaceVector_[i] == nullptr) SetFace(i, CreateNewFace());
    if (m.FaceVector_[i] != nullptr) *FaceVector_[i] = *m.FaceVector_[i];
    FaceVector_[i]->SetID(i);
  }
  for (unsigned i = 0; i < GetNbrFace(); ++i) {
    const Orv_Face* src = m.FaceVector_[i];
    if (src == nullptr) continue;
    for (int j = 0; j < 3; ++j) {
      const Orv_Vertex* sv = src->GetVertex(j);
      if (sv != nullptr) FaceVector_[i]->SetVertex(*VertexVector_[sv->GetID()], j);
      const Orv_Face* sn = src->GetFaceNeighbor(j);
      FaceVector_[i]->SetFaceNeighbor(sn != nullptr ? FaceVector_[sn->GetID()] : nullptr, j);
    }
  }
  for (unsigned i = 0; i < GetNbrVertex(); ++i) {
    const Orv_Vertex* sv = m.VertexVector_[i];
    if (sv != nullptr && sv->GetFace() != nullptr)
      VertexVector_[i]->SetFace(*FaceVector_[sv->GetFace()->GetID()]);
  }
  return *this;
}

}  // namespace Orv
