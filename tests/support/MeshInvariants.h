// Structural checks of an Orv_Mesh for tests. Each check returns an empty string when the mesh
// is fine, otherwise one line naming the failed invariant and the element.
//
//   CheckMeshInvariants  IDs equal indices; face corners are mesh vertices; neighbour i shares
//                        the edge opposite vertex i and links back across that edge; an edge
//                        held by exactly two faces links them; incident faces hold their
//                        vertex and every used vertex has one; reference counts match the
//                        slots holding the element (vertex: 1 + face corners, face: 1)
//   CheckClosedManifold  every edge in exactly two faces, every vertex fan a single cycle
//   CheckOutward         consistent orientation across every shared edge and a positive
//                        signed volume for every closed connected component
//   EulerCharacteristic  V - E + F (vertices: slots; edges: distinct vertex pairs of faces)
//
// Header-only; link orv_mesh.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Orv_Mesh.h"

namespace orvtest {

namespace detail {

inline uint64_t EdgeKey(unsigned a, unsigned b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(a) << 32) | b;
}

// Faces using each undirected edge (face index list per edge key).
inline std::unordered_map<uint64_t, std::vector<unsigned> > EdgeFaces(const Orv::Orv_Mesh& m) {
  std::unordered_map<uint64_t, std::vector<unsigned> > e;
  e.reserve(m.GetNbrFace() * 2);
  for (unsigned i = 0; i < m.GetNbrFace(); ++i) {
    const Orv::Orv_Face* f = m.GetFace(i);
    if (f == nullptr) continue;
    for (int k = 0; k < 3; ++k) {
      const Orv::Orv_Vertex* a = f->GetVertex((k + 1) % 3);
      const Orv::Orv_Vertex* b = f->GetVertex((k + 2) % 3);
      if (a == nullptr || b == nullptr || a == b) continue;
      e[EdgeKey(a->GetID(), b->GetID())].push_back(i);
    }
  }
  return e;
}

inline bool HasVertex(const Orv::Orv_Face& f, const Orv::Orv_Vertex* v) {
  return f.GetVertex(0) == v || f.GetVertex(1) == v || f.GetVertex(2) == v;
}

}  // namespace detail

inline std::string CheckMeshInvariants(const Orv::Orv_Mesh& m) {
  std::ostringstream err;
  const unsigned nV = m.GetNbrVertex(), nF = m.GetNbrFace();
  for (unsigned i = 0; i < nV; ++i) {
    const Orv::Orv_Vertex* v = m.GetVertex(i);
    if (v == nullptr) return (err << "empty vertex slot " << i, err.str());
    if (v->GetID() != i) return (err << "vertex ID: slot " << i << " holds ID " << v->GetID(), err.str());
  }
  std::vector<int> corners(nV, 0);
  for (unsigned i = 0; i < nF; ++i) {
    const Orv::Orv_Face* f = m.GetFace(i);
    if (f == nullptr) return (err << "empty face slot " << i, err.str());
    if (f->GetID() != i) return (err << "face ID: slot " << i << " holds ID " << f->GetID(), err.str());
    if (f->GetUseCount() != 1)
      return (err << "reference count: face " << i << " has " << f->GetUseCount() << ", expected 1", err.str());
    for (int k = 0; k < 3; ++k) {
      const Orv::Orv_Vertex* v = f->GetVertex(k);
      if (v == nullptr) return (err << "face corner: face " << i << " vertex " << k << " is null", err.str());
      if (v->GetID() >= nV || m.GetVertex(v->GetID()) != v)
        return (err << "face corner: face " << i << " vertex " << k << " is not a vertex of the mesh", err.str());
      ++corners[v->GetID()];
    }
  }
  for (unsigned i = 0; i < nF; ++i) {
    const Orv::Orv_Face* f = m.GetFace(i);
    for (int k = 0; k < 3; ++k) {
      const Orv::Orv_Face* nb = f->GetFaceNeighbor(k);
      if (nb == nullptr) continue;
      if (nb->GetID() >= nF || m.GetFace(nb->GetID()) != nb)
        return (err << "neighbour: face " << i << " neighbour " << k << " is not a face of the mesh", err.str());
      const Orv::Orv_Vertex* a = f->GetVertex((k + 1) % 3);
      const Orv::Orv_Vertex* b = f->GetVertex((k + 2) % 3);
      if (!detail::HasVertex(*nb, a) || !detail::HasVertex(*nb, b))
        return (err << "neighbour opposite: face " << i << " neighbour " << k << " (face " << nb->GetID()
                    << ") does not hold the edge opposite vertex " << k,
                err.str());
      int e = nb->GetEdgeNumber(*a, *b);
      if (e < 0 || nb->GetFaceNeighbor(e) != f)
        return (err << "mutual link: face " << i << " -> face " << nb->GetID() << " across edge (" << a->GetID()
                    << ", " << b->GetID() << ") has no link back",
                err.str());
    }
  }
  auto edges = detail::EdgeFaces(m);
  for (const auto& kv : edges) {
    if (kv.second.size() != 2) continue;
    const Orv::Orv_Face* f = m.GetFace(kv.second[0]);
    const Orv::Orv_Face* g = m.GetFace(kv.second[1]);
    if (f->GetEdgeNumber(*g) < 0)
      return (err << "missing link: faces " << f->GetID() << " and " << g->GetID()
                  << " share an edge but are not neighbours",
              err.str());
  }
  for (unsigned i = 0; i < nV; ++i) {
    const Orv::Orv_Vertex* v = m.GetVertex(i);
    const Orv::Orv_Face* inc = v->GetFace();
    if (inc != nullptr && !detail::HasVertex(*inc, v))
      return (err << "incident face: vertex " << i << " points to face " << inc->GetID() << " that does not hold it",
              err.str());
    if (inc == nullptr && corners[i] > 0)
      return (err << "incident face: vertex " << i << " is used by faces but has none", err.str());
    if (v->GetUseCount() != 1 + corners[i])
      return (err << "reference count: vertex " << i << " has " << v->GetUseCount() << ", expected "
                  << 1 + corners[i],
              err.str());
  }
  return std::string();
}

inline int EulerCharacteristic(const Orv::Orv_Mesh& m) {
  return static_cast<int>(m.GetNbrVertex()) - static_cast<int>(detail::EdgeFaces(m).size()) +
         static_cast<int>(m.GetNbrFace());
}

inline std::string CheckClosedManifold(const Orv::Orv_Mesh& m) {
  std::ostringstream err;
  auto edges = detail::EdgeFaces(m);
  for (const auto& kv : edges)
    if (kv.second.size() != 2)
      return (err << "edge (" << (kv.first >> 32) << ", " << (kv.first & 0xffffffffu) << ") is in "
                  << kv.second.size() << " faces",
              err.str());
  std::vector<int> faceCount(m.GetNbrVertex(), 0);
  for (unsigned i = 0; i < m.GetNbrFace(); ++i)
    for (int k = 0; k < 3; ++k) ++faceCount[m.GetFace(i)->GetVertex(k)->GetID()];
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i) {
    Orv::Orv_Vertex* v = const_cast<Orv::Orv_Vertex*>(m.GetVertex(i));
    if (faceCount[i] == 0) return (err << "vertex " << i << " is in no face", err.str());
    int walked = 0;
    for (Orv::Orv_FaceIterator it = v->BeginFaceIterator(); it != v->EndFaceIterator(); ++it) ++walked;
    if (walked != faceCount[i] || v->IsBoundaryVertex())
      return (err << "vertex " << i << ": its fan walk meets " << walked << " of its " << faceCount[i]
                  << " faces (not a single closed fan)",
              err.str());
  }
  return std::string();
}

inline std::string CheckOutward(const Orv::Orv_Mesh& m) {
  std::ostringstream err;
  const unsigned nF = m.GetNbrFace();
  // Consistency: two faces sharing an edge run along it in opposite directions.
  auto edges = detail::EdgeFaces(m);
  for (const auto& kv : edges) {
    if (kv.second.size() != 2) continue;
    unsigned a = static_cast<unsigned>(kv.first >> 32), b = static_cast<unsigned>(kv.first & 0xffffffffu);
    int dir[2];
    for (int s = 0; s < 2; ++s) {
      const Orv::Orv_Face* f = m.GetFace(kv.second[s]);
      dir[s] = 0;
      for (int k = 0; k < 3; ++k) {
        if (f->GetVertex(k)->GetID() == a && f->GetVertex((k + 1) % 3)->GetID() == b) dir[s] = 1;
        if (f->GetVertex(k)->GetID() == b && f->GetVertex((k + 1) % 3)->GetID() == a) dir[s] = -1;
      }
    }
    if (dir[0] == dir[1])
      return (err << "orientation: faces " << kv.second[0] << " and " << kv.second[1] << " run along edge (" << a
                  << ", " << b << ") in the same direction",
              err.str());
  }
  // Components by shared edges; signed volume of each closed one.
  std::vector<int> comp(nF, -1);
  int nComp = 0;
  for (unsigned s = 0; s < nF; ++s) {
    if (comp[s] >= 0) continue;
    std::vector<unsigned> queue(1, s);
    comp[s] = nComp;
    bool closed = true;
    for (size_t h = 0; h < queue.size(); ++h) {
      const Orv::Orv_Face* f = m.GetFace(queue[h]);
      for (int k = 0; k < 3; ++k) {
        unsigned a = f->GetVertex((k + 1) % 3)->GetID(), b = f->GetVertex((k + 2) % 3)->GetID();
        const std::vector<unsigned>& fs = edges[detail::EdgeKey(a, b)];
        if (fs.size() != 2) closed = false;
        for (unsigned g : fs)
          if (comp[g] < 0) {
            comp[g] = nComp;
            queue.push_back(g);
          }
      }
    }
    if (closed) {
      double vol = 0;
      const Orv::Orv_Vector3D& c = m.GetFace(s)->GetVertex(0)->GetPosition();
      for (unsigned fi : queue) {
        const Orv::Orv_Face* f = m.GetFace(fi);
        Orv::Orv_Vector3D p0 = f->GetVertex(0)->GetPosition() - c;
        Orv::Orv_Vector3D p1 = f->GetVertex(1)->GetPosition() - c;
        Orv::Orv_Vector3D p2 = f->GetVertex(2)->GetPosition() - c;
        vol += p0 * (p1 ^ p2);
      }
      if (!(vol > 0))
        return (err << "inward: the closed component of face " << s << " has signed volume " << vol / 6.0,
                err.str());
    }
    ++nComp;
  }
  return std::string();
}

}  // namespace orvtest
