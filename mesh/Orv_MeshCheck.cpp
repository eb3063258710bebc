/*
 * Validates a triangle mesh in stages, with later stages building on what earlier ones have
 * established. CheckMesh is the entry point: it runs slots, corners, links, surface, closedness
 * and orientation in that order and returns at the first stage that fails. The stages share one
 * Orv_MeshCheckResult, which a failing stage fills through Failure just before it returns false.
 * Edge tests count vertex ID pairs taken from the face corners, while the fan and connectivity
 * tests walk with the vertex iterators, so the two views of the mesh are checked against each
 * other.
 */
#include "Orv_MeshCheck.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Orv_Face.h"
#include "Orv_FaceIterator.h"
#include "Orv_Vertex.h"
#include "Orv_VertexIterator.h"

namespace Orv {

namespace {

// Gives both directions of an edge the same key: the smaller ID sits in the high 32 bits, the
// larger in the low 32. EdgeKey(7, 3) and EdgeKey(3, 7) both give (3 << 32) | 7. CheckClosed and
// CheckOutward take keys apart by this layout, so it cannot change here alone.
std::uint64_t EdgeKey(unsigned a, unsigned b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(a) << 32) | b;
}

// Faces using each undirected edge (face index list per edge key).
std::unordered_map<std::uint64_t, std::vector<unsigned>> EdgeFaces(const Orv_Mesh& m) {
  std::unordered_map<std::uint64_t, std::vector<unsigned>> e;
  // A closed triangle mesh has 3F / 2 edges, so 2F leaves headroom for boundary edges before the
  // table has to grow.
  e.reserve(static_cast<std::size_t>(m.GetNbrFace()) * 2);
  for (unsigned i = 0; i < m.GetNbrFace(); ++i) {
    const Orv_Face* f = m.GetFace(i);
    if (f == nullptr) continue;
    for (int k = 0; k < 3; ++k) {
      const Orv_Vertex* a = f->GetVertex((k + 1) % 3);
      const Orv_Vertex* b = f->GetVertex((k + 2) % 3);
      // Null corners and edges from a vertex to itself are left out, so this also works on a mesh
      // that has not been through CheckCorners. A face (p, p, q) is then listed twice under the
      // edge (p, q).
      if (a == nullptr || b == nullptr || a == b) continue;
      // Faces are visited in index order, so the first entry of a list is its lowest face index.
      e[EdgeKey(a->GetID(), b->GetID())].push_back(i);
    }
  }
  return e;
}

// Compares pointers, not IDs, so a vertex of another mesh with the same ID does not count.
bool HasVertex(const Orv_Face& f, const Orv_Vertex* v) {
  return f.GetVertex(0) == v || f.GetVertex(1) == v || f.GetVertex(2) == v;
}

// Builds the result of a failed invariant from streamed parts.
class Failure {
 public:
  explicit Failure(Orv_MeshCheckResult& r) : r_(r) {}
  template <class T>
  Failure& operator<<(const T& x) {
    s_ << x;
    return *this;
  }
  // Stores the flag and the collected text, then returns false so that a check can report and
  // leave in one return statement.
  bool Is(Orv_MeshInvariant invariant) {
    r_.failed = invariant;
    r_.detail = s_.str();
    return false;
  }

 private:
  Orv_MeshCheckResult& r_;
  std::ostringstream s_;
};

// Reads slots and IDs without touching corners. The two loops are independent, and each runs just
// when its flag is requested.
bool CheckSlots(const Orv_Mesh& m, unsigned want, Orv_MeshCheckResult& r) {
  const unsigned nV = m.GetNbrVertex(), nF = m.GetNbrFace();
  if (want & kVertexSlots)
    for (unsigned i = 0; i < nV; ++i) {
      const Orv_Vertex* v = m.GetVertex(i);
      if (v == nullptr) return (Failure(r) << "vertex slot " << i << " is empty").Is(kVertexSlots);
      if (v->GetID() != i) return (Failure(r) << "vertex slot " << i << " holds ID " << v->GetID()).Is(kVertexSlots);
    }
  if (want & kFaceSlots)
    for (unsigned i = 0; i < nF; ++i) {
      const Orv_Face* f = m.GetFace(i);
      if (f == nullptr) return (Failure(r) << "face slot " << i << " is empty").Is(kFaceSlots);
      if (f->GetID() != i) return (Failure(r) << "face slot " << i << " holds ID " << f->GetID()).Is(kFaceSlots);
    }
  return true;
}

// Every slot holds an element and every face's corners are vertices of the mesh (the other
// checks walk the slots and read corners through their IDs).
bool CheckCorners(const Orv_Mesh& m, Orv_MeshCheckResult& r) {
  const unsigned nV = m.GetNbrVertex(), nF = m.GetNbrFace();
  for (unsigned i = 0; i < nV; ++i)
    if (m.GetVertex(i) == nullptr) return (Failure(r) << "vertex slot " << i << " is empty").Is(kVertexSlots);
  for (unsigned i = 0; i < nF; ++i) {
    const Orv_Face* f = m.GetFace(i);
    if (f == nullptr) return (Failure(r) << "face slot " << i << " is empty").Is(kFaceSlots);
    for (int k = 0; k < 3; ++k) {
      const Orv_Vertex* v = f->GetVertex(k);
      if (v == nullptr) return (Failure(r) << "face " << i << " vertex " << k << " is null").Is(kFaceCorners);
      // The range test must come first because the ID is then used as an index. The pointer
      // comparison catches a vertex of another mesh whose ID happens to be in range.
      if (v->GetID() >= nV || m.GetVertex(v->GetID()) != v)
        return (Failure(r) << "face " << i << " vertex " << k << " is not a vertex of the mesh").Is(kFaceCorners);
    }
  }
  return true;
}

// Dereferences faces and corners without null tests, so CheckCorners has to have passed when any
// of these flags is requested.
bool CheckLinks(const Orv_Mesh& m, unsigned want, Orv_MeshCheckResult& r) {
  const unsigned nV = m.GetNbrVertex(), nF = m.GetNbrFace();
  if (want & kFaceNeighbours)
    for (unsigned i = 0; i < nF; ++i) {
      const Orv_Face* f = m.GetFace(i);
      for (int k = 0; k < 3; ++k) {
        const Orv_Face* nb = f->GetFaceNeighbor(k);
        // A null neighbour marks a boundary edge and is valid here; kSharedEdgeLinks is what finds
        // a link missing between two faces.
        if (nb == nullptr) continue;
        if (nb->GetID() >= nF || m.GetFace(nb->GetID()) != nb)
          return (Failure(r) << "face " << i << " neighbour " << k << " is not a face of the mesh").Is(kFaceNeighbours);
        const Orv_Vertex* a = f->GetVertex((k + 1) % 3);
        const Orv_Vertex* b = f->GetVertex((k + 2) % 3);
        if (!HasVertex(*nb, a) || !HasVertex(*nb, b))
          return (Failure(r) << "face " << i << " neighbour " << k << " (face " << nb->GetID()
                             << ") does not hold the edge opposite vertex " << k)
              .Is(kFaceNeighbours);
        // The slot of nb that lies opposite the shared edge must point back to f. If face 5 names
        // face 9 across (a, b), face 9 must name face 5 across (a, b) as well.
        const int e = nb->GetEdgeNumber(*a, *b);
        if (e < 0 || nb->GetFaceNeighbor(e) != f)
          return (Failure(r) << "face " << i << " -> face " << nb->GetID() << " across edge (" << a->GetID() << ", "
                             << b->GetID() << ") has no link back")
              .Is(kFaceNeighbours);
      }
    }
  if (want & kSharedEdgeLinks) {
    const auto edges = EdgeFaces(m);
    for (const auto& kv : edges) {
      // One face means a boundary, and with three or more faces a single neighbour slot cannot
      // name all the others, so just pairs are tested.
      if (kv.second.size() != 2) continue;
      const Orv_Face* f = m.GetFace(kv.second[0]);
      const Orv_Face* g = m.GetFace(kv.second[1]);
      if (f->GetEdgeNumber(*g) < 0)
        return (Failure(r) << "faces " << f->GetID() << " and " << g->GetID()
                           << " share an edge but are not neighbours")
            .Is(kSharedEdgeLinks);
    }
  }
  if (want & (kIncidentFaces | kReferenceCounts)) {
    // Counts how many face corners use each vertex. Both the incident-face and the reference-count
    // tests compare against it.
    std::vector<int> corners(nV, 0);
    for (unsigned i = 0; i < nF; ++i)
      for (int k = 0; k < 3; ++k) ++corners[m.GetFace(i)->GetVertex(k)->GetID()];
    // A face is expected to be held by its slot alone, so neighbour links and incident-face
    // pointers must not take references. Code that holds a reference of its own during the check
    // makes it fail.
    if (want & kReferenceCounts)
      for (unsigned i = 0; i < nF; ++i)
        if (m.GetFace(i)->GetUseCount() != 1)
          return (Failure(r) << "face " << i << " has " << m.GetFace(i)->GetUseCount() << ", expected 1")
              .Is(kReferenceCounts);
    for (unsigned i = 0; i < nV; ++i) {
      const Orv_Vertex* v = m.GetVertex(i);
      const Orv_Face* inc = v->GetFace();
      // A vertex used by no face may have a null incident face, but a non-null one must hold the
      // vertex in either case.
      if (want & kIncidentFaces) {
        if (inc != nullptr && !HasVertex(*inc, v))
          return (Failure(r) << "vertex " << i << " points to face " << inc->GetID() << " that does not hold it")
              .Is(kIncidentFaces);
        if (inc == nullptr && corners[i] > 0)
          return (Failure(r) << "vertex " << i << " is used by faces but has none").Is(kIncidentFaces);
      }
      // One reference for the slot plus one per corner: a vertex used by six corners must have a
      // count of 7.
      if ((want & kReferenceCounts) && v->GetUseCount() != 1 + corners[i])
        return (Failure(r) << "vertex " << i << " has " << v->GetUseCount() << ", expected " << 1 + corners[i])
            .Is(kReferenceCounts);
    }
  }
  return true;
}

// Runs the per-face tests first, then the per-vertex ones, then connectivity. When several
// requested invariants are broken, this order decides which one is reported.
bool CheckSurface(const Orv_Mesh& m, unsigned want, Orv_MeshCheckResult& r) {
  const unsigned nV = m.GetNbrVertex();
  const unsigned nF = m.GetNbrFace();
  if ((want & kNotEmpty) && (nV == 0 || nF == 0))
    return (Failure(r) << "the surface has no faces").Is(kNotEmpty);
  // Corner uses per vertex, collected in the face loop and later compared with the length of the
  // fan walk.
  std::vector<unsigned> faceCount(nV, 0);
  // Undirected edge -> (number of faces, direction of the first face: +1 low->high).
  const bool edgeChecks = (want & (kEdgeManifold | kConsistentOrientation)) != 0;
  std::unordered_map<std::uint64_t, std::pair<int, int>> edges;
  if (edgeChecks) edges.reserve(static_cast<std::size_t>(nF) * 2);
  for (unsigned f = 0; f < nF; ++f) {
    const Orv_Face* face = m.GetFace(f);
    unsigned id[3];
    for (int k = 0; k < 3; ++k) id[k] = face->GetVertex(k)->GetID();
    if ((want & kDistinctCorners) && (id[0] == id[1] || id[1] == id[2] || id[0] == id[2]))
      return (Failure(r) << "face " << f << " uses one vertex twice").Is(kDistinctCorners);
    for (int k = 0; k < 3; ++k) {
      ++faceCount[id[k]];
      if (!edgeChecks) continue;
      const unsigned a = id[k], b = id[(k + 1) % 3];
      const std::uint64_t key = (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
      // Records whether the face runs along the edge from low to high ID. Faces (0, 1, 2) and (2,
      // 1, 3) share edge 1-2: the first runs 1 to 2 (+1), the second 2 to 1 (-1), so they agree in
      // orientation.
      const int dir = a < b ? 1 : -1;
      auto it = edges.find(key);
      if (it == edges.end()) {
        edges.emplace(key, std::make_pair(1, dir));
      } else {
        // Tested before orientation, so that a third face on an edge is reported as non-manifold
        // and not as wrongly oriented.
        if ((want & kEdgeManifold) && it->second.first >= 2)
          return (Failure(r) << "the edge between vertices " << std::min(a, b) << " and " << std::max(a, b)
                             << " belongs to more than two faces")
              .Is(kEdgeManifold);
        // Compares with the first face met on this edge, whose direction is the one that stays
        // stored.
        if ((want & kConsistentOrientation) && it->second.second == dir)
          return (Failure(r) << "faces are not consistently oriented (edge between vertices " << std::min(a, b)
                             << " and " << std::max(a, b) << ")")
              .Is(kConsistentOrientation);
        // The count stops at 2, which is enough to recognise the next face as the third.
        it->second.first = 2;
      }
    }
  }
  if (want & (kEveryVertexUsed | kSingleFans))
    for (unsigned v = 0; v < nV; ++v) {
      Orv_Vertex* vx = const_cast<Orv_Vertex*>(m.GetVertex(v));
      // The vertex must also have its incident face set, so a vertex with corners but no incident
      // face fails here too.
      if ((want & kEveryVertexUsed) && (faceCount[v] == 0 || !vx->GetFace()))
        return (Failure(r) << "vertex " << v << " lies in no face").Is(kEveryVertexUsed);
      if (want & kSingleFans) {
        // The walk stays within one fan, whereas faceCount covers all faces of the vertex. Where
        // two tetrahedra touch at a single vertex, the walk meets 3 faces but the count is 6.
        unsigned walked = 0;
        for (Orv_FaceIterator it = vx->BeginFaceIterator(); it != vx->EndFaceIterator(); ++it) ++walked;
        if (walked != faceCount[v])
          return (Failure(r) << "the faces around vertex " << v << " do not form one fan").Is(kSingleFans);
      }
    }
  if ((want & kConnected) && nV > 0) {
    // Connected components over the vertex walks.
    std::vector<char> seen(nV, 0);
    std::vector<unsigned> stack;
    // Flood fill from vertex 0, which exists because nV > 0 was tested above. Marking a vertex
    // when it is pushed keeps it from being stacked and counted twice.
    stack.push_back(0);
    seen[0] = 1;
    unsigned reached = 1;
    while (!stack.empty()) {
      Orv_Vertex* vx = const_cast<Orv_Vertex*>(m.GetVertex(stack.back()));
      stack.pop_back();
      for (Orv_VertexIterator it = vx->BeginVertexIterator(); it != vx->EndVertexIterator(); ++it) {
        Orv_Vertex* w = *it;
        if (!w || seen[w->GetID()]) continue;
        seen[w->GetID()] = 1;
        ++reached;
        stack.push_back(w->GetID());
      }
    }
    if (reached != nV)
      return (Failure(r) << "the surface has several connected components (" << nV - reached << " of " << nV
                         << " vertices are not connected to vertex 0)")
          .Is(kConnected);
  }
  return true;
}

// Tests edges first, then vertex fans. A mesh without vertices and faces passes, so callers that
// need a real surface must request kNotEmpty as well.
bool CheckClosed(const Orv_Mesh& m, Orv_MeshCheckResult& r) {
  const auto edges = EdgeFaces(m);
  // The map is unordered, so with several bad edges the one reported is not necessarily the
  // lowest.
  for (const auto& kv : edges)
    if (kv.second.size() != 2)
      return (Failure(r) << "edge (" << (kv.first >> 32) << ", " << (kv.first & 0xffffffffu) << ") is in "
                         << kv.second.size() << " faces")
          .Is(kClosed);
  // Two faces on every edge do not rule out closed sheets that touch at a single vertex, so each
  // vertex's walk is also compared with its corner count.
  std::vector<int> faceCount(m.GetNbrVertex(), 0);
  for (unsigned i = 0; i < m.GetNbrFace(); ++i)
    for (int k = 0; k < 3; ++k) ++faceCount[m.GetFace(i)->GetVertex(k)->GetID()];
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i) {
    Orv_Vertex* v = const_cast<Orv_Vertex*>(m.GetVertex(i));
    if (faceCount[i] == 0) return (Failure(r) << "vertex " << i << " is in no face").Is(kClosed);
    int walked = 0;
    for (Orv_FaceIterator it = v->BeginFaceIterator(); it != v->EndFaceIterator(); ++it) ++walked;
    if (walked != faceCount[i] || v->IsBoundaryVertex())
      return (Failure(r) << "vertex " << i << ": its fan walk meets " << walked << " of its " << faceCount[i]
                         << " faces (not a single closed fan)")
          .Is(kClosed);
  }
  return true;
}

// First requires opposite directions along every edge with two faces, since a signed volume has no
// meaning for a mixed orientation. Then it requires a positive volume for every closed component;
// open ones are not measured.
bool CheckOutward(const Orv_Mesh& m, Orv_MeshCheckResult& r) {
  const unsigned nF = m.GetNbrFace();
  // Consistency: two faces sharing an edge run along it in opposite directions.
  auto edges = EdgeFaces(m);
  for (const auto& kv : edges) {
    if (kv.second.size() != 2) continue;
    const unsigned a = static_cast<unsigned>(kv.first >> 32), b = static_cast<unsigned>(kv.first & 0xffffffffu);
    int dir[2];
    for (int s = 0; s < 2; ++s) {
      const Orv_Face* f = m.GetFace(kv.second[s]);
      dir[s] = 0;
      for (int k = 0; k < 3; ++k) {
        if (f->GetVertex(k)->GetID() == a && f->GetVertex((k + 1) % 3)->GetID() == b) dir[s] = 1;
        if (f->GetVertex(k)->GetID() == b && f->GetVertex((k + 1) % 3)->GetID() == a) dir[s] = -1;
      }
    }
    // Equal values mean both faces run along the edge the same way, so one of them is turned over
    // relative to the other.
    if (dir[0] == dir[1])
      return (Failure(r) << "faces " << kv.second[0] << " and " << kv.second[1] << " run along edge (" << a << ", "
                         << b << ") in the same direction")
          .Is(kOutward);
  }
  // Components by shared edges; signed volume of each closed one.
  std::vector<int> comp(nF, -1);
  int nComp = 0;
  for (unsigned s = 0; s < nF; ++s) {
    if (comp[s] >= 0) continue;
    // Grows while it is being read, hence the loop by index: push_back may move the storage.
    // Afterwards it holds every face of the component, and the volume sum reuses it.
    std::vector<unsigned> queue(1, s);
    comp[s] = nComp;
    bool closed = true;
    for (std::size_t h = 0; h < queue.size(); ++h) {
      const Orv_Face* f = m.GetFace(queue[h]);
      for (int k = 0; k < 3; ++k) {
        const unsigned a = f->GetVertex((k + 1) % 3)->GetID(), b = f->GetVertex((k + 2) % 3)->GetID();
        // An edge from a vertex to itself is not in the map; operator[] then adds an empty list,
        // and the component counts as open.
        const std::vector<unsigned>& fs = edges[EdgeKey(a, b)];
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
      // The volume of a closed surface does not depend on the reference point. Using a vertex of
      // the component keeps the terms small when the mesh lies far from the origin, which limits
      // rounding error.
      const Orv_Vector3D& c = m.GetFace(s)->GetVertex(0)->GetPosition();
      for (unsigned fi : queue) {
        const Orv_Face* f = m.GetFace(fi);
        Orv_Vector3D p0 = f->GetVertex(0)->GetPosition() - c;
        Orv_Vector3D p1 = f->GetVertex(1)->GetPosition() - c;
        Orv_Vector3D p2 = f->GetVertex(2)->GetPosition() - c;
        // Adds six times the signed volume of the tetrahedron (c, p0, p1, p2). With offsets
        // (1,0,0), (0,1,0), (0,0,1) the term is 1, a volume of 1/6.
        vol += p0 * (p1 ^ p2);
      }
      // Written as a negation so that a NaN volume fails along with zero and negative ones.
      // Nesting is not considered: a closed shell inside another must be positive too.
      if (!(vol > 0))
        return (Failure(r) << "the closed component of face " << s << " has signed volume " << vol / 6.0)
            .Is(kOutward);
    }
    ++nComp;
  }
  return true;
}

}  // namespace

// There is no default case, so compilers that warn about unhandled enumerators can point out a new
// flag that has no name yet.
const char* Orv_MeshInvariantName(Orv_MeshInvariant invariant) {
  switch (invariant) {
    case kVertexSlots: return "vertex slots";
    case kFaceSlots: return "face slots";
    case kFaceCorners: return "face corners";
    case kFaceNeighbours: return "face neighbours";
    case kSharedEdgeLinks: return "shared-edge links";
    case kIncidentFaces: return "incident faces";
    case kReferenceCounts: return "reference counts";
    case kNotEmpty: return "not empty";
    case kDistinctCorners: return "distinct corners";
    case kEdgeManifold: return "edge manifold";
    case kConsistentOrientation: return "consistent orientation";
    case kEveryVertexUsed: return "every vertex used";
    case kSingleFans: return "single fans";
    case kConnected: return "connected";
    case kClosed: return "closed";
    case kOutward: return "outward";
  }
  // Reached for 0 and for a union of several flags, neither of which is a single enumerator.
  return "unknown invariant";
}

// Example: "every vertex used: vertex 4 lies in no face".
std::string Orv_MeshCheckResult::Describe() const {
  if (Ok()) return std::string();
  return std::string(Orv_MeshInvariantName(static_cast<Orv_MeshInvariant>(failed))) + ": " + detail;
}

Orv_MeshCheckResult CheckMesh(const Orv_Mesh& mesh, unsigned invariants) {
  Orv_MeshCheckResult r;
  const unsigned readsCorners = kMeshStructure & ~(kVertexSlots | kFaceSlots);
  // Any of these flags turns CheckCorners on, even without kFaceCorners. A request for kConnected
  // alone can therefore come back as kVertexSlots, kFaceSlots or kFaceCorners.
  const bool needCorners = (invariants & (readsCorners | kMeshSurface | kClosed | kOutward)) != 0;
  // An empty surface is reported as such before anything reads its faces.
  if ((invariants & kNotEmpty) && (mesh.GetNbrVertex() == 0 || mesh.GetNbrFace() == 0)) {
    r.failed = kNotEmpty;
    r.detail = "the surface has no faces";
    return r;
  }
  if (!CheckSlots(mesh, invariants, r)) return r;
  // Must precede the link, closed and outward checks, which index arrays by corner IDs and follow
  // corner pointers untested.
  if (needCorners && !CheckCorners(mesh, r)) return r;
  if (!CheckLinks(mesh, invariants, r)) return r;
  if (!CheckSurface(mesh, invariants, r)) return r;
  if ((invariants & kClosed) && !CheckClosed(mesh, r)) return r;
  if ((invariants & kOutward) && !CheckOutward(mesh, r)) return r;
  return r;
}

// Edges are counted from the corners, not from neighbour links. A tetrahedron gives 4 - 6 + 4 = 2.
// The casts to int matter because the result can be negative.
int EulerCharacteristic(const Orv_Mesh& mesh) {
  return static_cast<int>(mesh.GetNbrVertex()) - static_cast<int>(EdgeFaces(mesh).size()) +
         static_cast<int>(mesh.GetNbrFace());
}

}  // namespace Orv
