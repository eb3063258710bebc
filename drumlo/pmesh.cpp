#include "pmesh.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <limits>

#include "DrumloCheck.h"
#include "HugePages.h"

namespace {

struct D3 {
  double x, y, z;
};

D3 ToD(const Vec3& v) { return D3{v.x, v.y, v.z}; }
D3 Sub(const D3& a, const D3& b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Cross(const D3& a, const D3& b) {
  return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Unit vector along e and the length of e, both in single precision; a zero-length edge
// stays a zero vector (as Vec3::normalize leaves it).
inline Vec3 UnitEdge(const Vec3& e, float& len) {
  len = e.length();
  return e / len;
}

// p^T Q p for p = (x, y, z, 1), in double.
inline double QuadricAt(const double Q[4][4], const Vec3& v) {
  const double p[4] = {v.x, v.y, v.z, 1.0};
  double err = 0.0;
  for (int i = 0; i < 4; ++i) {
    double r = Q[i][0] * p[0] + Q[i][1] * p[1] + Q[i][2] * p[2] + Q[i][3];
    err += p[i] * r;
  }
  return err;
}

// A triangle whose doubled area is below this fraction of its longest edge squared counts
// as having no area (its smallest height is a millionth of its longest edge).
constexpr double kMinAreaRatio = 1e-6;

// Two triangles across an edge whose unit normals have a dot product below this face
// against each other: the surface folds back on itself there (normals more than about 134
// degrees apart: the two triangles meet at less than 46 degrees inside the surface). Sharp
// wedges of that kind are what a triangle that turned over leaves; smooth surfaces
// decimated to a tenth have none.
constexpr double kFoldCos = -0.7;

// Normal of the triangle (p0, p1, p2), its length twice the area, in double.
D3 TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  const D3 q0 = ToD(p0), q1 = ToD(p1), q2 = ToD(p2);
  return Cross(Sub(q1, q0), Sub(q2, q1));
}

// True when the unit normals along a and b have a dot product below kFoldCos; a zero vector
// faces nothing. Squared on both sides, without roots: most pairs of neighbours face the same
// way and end at the sign test.
bool FaceAgainst(const D3& a, const D3& b) {
  const double d = Dot(a, b);
  if (!(d < 0.0)) return false;
  return d * d > kFoldCos * kFoldCos * Dot(a, a) * Dot(b, b);
}

}  // namespace

// A surviving triangle that a collapse under test changes: its corners before and after
// (the removed vertex replaced by the kept one) and its normals before and after (of length
// twice its area).
struct PMesh::MovedTriangle {
  int tri;
  int oldCorners[3];
  int corners[3];
  D3 oldNormal;
  D3 normal;
};

// ------------------------------------------------------------------------------ queue

const VertexQueue::Entry VertexQueue::kNone = {0.0, 0, -1};

void VertexQueue::reset(int nVerts) {
  _heap.clear();
  _heap.reserve(static_cast<size_t>(nVerts > 0 ? nVerts : 0));
  AdviseHugePages(_heap.data(), _heap.capacity() * sizeof(Entry));
  _pos.assign(static_cast<size_t>(nVerts > 0 ? nVerts : 0), -1);
  _nextSeq = 0;
}

void VertexQueue::insert(int v, double cost) {
  DRUMLO_CHECK(!contains(v));
  _heap.push_back(Entry{cost, _nextSeq++, v});
  size_t slot = _heap.size() - 1;
  _pos[static_cast<size_t>(v)] = static_cast<int64_t>(slot);
  siftUp(slot);
}

void VertexQueue::remove(int v) {
  int64_t p = _pos[static_cast<size_t>(v)];
  DRUMLO_CHECK(p >= 0);
  size_t slot = static_cast<size_t>(p);
  _pos[static_cast<size_t>(v)] = -1;
  Entry last = _heap.back();
  _heap.pop_back();
  if (slot == _heap.size()) return;
  place(slot, last);
  if (slot > 0 && before(_heap[slot], _heap[(slot - 1) / kArity])) siftUp(slot);
  else siftDown(slot);
}

void VertexQueue::siftUp(size_t slot) {
  Entry e = _heap[slot];
  while (slot > 0) {
    size_t parent = (slot - 1) / kArity;
    if (!before(e, _heap[parent])) break;
    place(slot, _heap[parent]);
    slot = parent;
  }
  place(slot, e);
}

void VertexQueue::siftDown(size_t slot) {
  Entry e = _heap[slot];
  size_t n = _heap.size();
  for (;;) {
    size_t first = kArity * slot + 1;
    if (first >= n) break;
    size_t last = std::min(first + kArity, n);
    size_t best = first;
    for (size_t c = first + 1; c < last; ++c)
      if (before(_heap[c], _heap[best])) best = c;
    if (!before(_heap[best], e)) break;
    place(slot, _heap[best]);
    slot = best;
  }
  place(slot, e);
}

std::vector<int> VertexQueue::inOrder() const {
  std::vector<Entry> sorted = _heap;
  std::sort(sorted.begin(), sorted.end(), before);
  std::vector<int> out;
  out.reserve(sorted.size());
  for (const Entry& e : sorted) out.push_back(e._index);
  return out;
}

void dumpset(const VertexQueue& queue, Mesh& mesh, std::ostream& os) {
  os << "+++ Dumping set of vertices +++\n";
  int count = 0;
  for (int v : queue.inOrder()) {
    const vertex& x = mesh.getVertex(v);
    os << "\tvertex " << count++ << " in set: " << v << " cost: " << x.getCost()
       << " min edge vert: " << x.minCostEdgeVert() << "\n";
  }
  os << "+++ End of dumping set of vertices +++ \n";
}

// ------------------------------------------------------------------------------ construction

PMesh::PMesh(const char* filename, EdgeCost ec, double ratio, float minAngle, float maxEdgeLen,
             const char** phase) {
  DRUMLO_CHECK(ec >= 0 && ec < MAX_EDGECOST);
  if (phase != nullptr) *phase = "reading the surface";
  if (!_workMesh.LoadMincObjFile(filename)) {
    _status = LOAD_FAILED;
    return;
  }
  _edgeCost = ec;
  if (!targetTriangleCount(_workMesh.getNumTriangles(), ratio, _nTrisToKeep)) {
    _status = TARGET_OUT_OF_RANGE;
    return;
  }
  _minAngle = minAngle;
  _maxEdgeLen = maxEdgeLen;
  if (phase != nullptr) *phase = "decimating the surface";
  createEdgeCollapseList();
}

PMesh::PMesh(Mesh* mesh, EdgeCost ec, double ratio, float minAngle, float maxEdgeLen) {
  DRUMLO_CHECK(mesh);
  DRUMLO_CHECK(ec >= 0 && ec < MAX_EDGECOST);
  _inputMesh = mesh;
  _edgeCost = ec;
  _workMesh = *mesh;
  for (int i = 0; i < _workMesh.getNumVerts(); ++i) {
    _workMesh.getVertex(i).setActive(true);
    _workMesh.getVertex(i).InitDecimationNbrVertVec();
  }
  if (!targetTriangleCount(_workMesh.getNumTriangles(), ratio, _nTrisToKeep)) {
    _status = TARGET_OUT_OF_RANGE;
    return;
  }
  _minAngle = minAngle;
  _maxEdgeLen = maxEdgeLen;
  createEdgeCollapseList();
}

PMesh::~PMesh() = default;

bool PMesh::targetTriangleCount(int nActive, double ratio, int& target) {
  if (!std::isfinite(ratio)) return false;
  double t;
  if (ratio < 1.0) {
    // The product is formed in single precision, which gives the targets of ordinary
    // fractions (0.1, 0.5, 0.6). A ratio within a float's rounding of 1 rounds there to
    // all the triangles; a fraction below 1 keeps fewer than all of them.
    t = std::trunc(static_cast<double>(static_cast<float>(nActive) * static_cast<float>(ratio)));
    if (nActive > 0 && t > nActive - 1.0) t = nActive - 1.0;
  } else {
    t = std::trunc(ratio);
  }
  if (!(t >= static_cast<double>(INT_MIN) && t <= static_cast<double>(INT_MAX))) return false;
  target = static_cast<int>(t);
  return true;
}

const char* PMesh::getEdgeCostDesc() const {
  switch (_edgeCost) {
    case SHORTEST_EDGE: return "Shortest Edge";
    case MELAX: return "Melax";
    case QUADRIC: return "Quadric";
    case QUADRIC_AREA_WEIGHTED: return "Quadric Weighted by Triangle Area";
    default: break;
  }
  DRUMLO_CHECK(false);
  return "";
}

// ------------------------------------------------------------------------------ the run

void PMesh::createEdgeCollapseList() {
  _edgeCollList.clear();
  Mesh& mesh = _workMesh;
  int nV = mesh.getNumVerts();
  int nT = mesh.getNumTriangles();
  _numTrisNow = nT;
  assertEveryVertActive(nV, nT, mesh);
  calcQuadricMatrices(_edgeCost, mesh);
  VertexQueue queue;
  queue.reset(nV);
  calcEdgeCollapseCosts(queue, nV, mesh, _edgeCost);
  buildEdgeCollapseList(mesh, _edgeCost, _edgeCollList, queue);
  _edgeCollIter = _edgeCollList.size();
}

void PMesh::assertEveryVertActive(int nVerts, int nTris, Mesh& mesh) {
  for (int i = 0; i < nVerts; ++i) DRUMLO_CHECK(mesh.getVertex(i).isActive());
  for (int i = 0; i < nTris; ++i) DRUMLO_CHECK(mesh.getTri(i).isActive());
}

double PMesh::recost(Mesh& m, vertex& v) {
  switch (_edgeCost) {
    case SHORTEST_EDGE: return shortEdgeCollapseCost(m, v);
    case MELAX: return melaxCollapseCost(m, v);
    default: return quadricCollapseCost(m, v);
  }
}

void PMesh::calcEdgeCollapseCosts(VertexQueue& queue, int nVerts, Mesh& mesh, EdgeCost& ec) {
  (void)ec;
  const int ahead = 8;
  for (int i = 0; i < nVerts; ++i) {
    if (i + ahead < nVerts)
      for (int n : mesh.getVertex(i + ahead).getVertNeighbors()) mesh.getVertex(n).prefetch();
    vertex& v = mesh.getVertex(i);
    recost(mesh, v);
    queue.insert(i, v.getCost());
  }
}

void PMesh::buildEdgeCollapseList(Mesh& mesh, const EdgeCost& ec, std::vector<EdgeCollapse>& list,
                                  VertexQueue& queue) {
  int numTris = mesh.getNumTriangles();
  IntSet affected, toRecost;
  // Each collapse removes two triangles (one on a boundary edge).
  if (numTris > _nTrisToKeep) {
    list.reserve(list.size() + static_cast<size_t>(numTris - std::max(_nTrisToKeep, 0)) / 2 + 1);
    AdviseHugePages(list.data(), list.capacity() * sizeof(EdgeCollapse));
  }
  while (_nTrisToKeep < numTris && !queue.empty()) {
    const vertexPtr vp(&mesh, queue.first());
    // Fetch the records that validation and the geometry test read (the vertex's ring).
    for (int n : mesh.getVertex(vp._index).getVertNeighbors()) mesh.getVertex(n).prefetch();
    vertex vc = mesh.getVertex(vp._index);  // working copy (without the weight list)
    DRUMLO_CHECK(vp._index == vc.getIndex());

    EdgeCollapse rec;
    bool bad = false;
    insureEdgeCollapseValid(rec, vc, mesh, ec, bad);
    mesh.getVertex(rec._vc).setActive(false);
    queue.popFirst();
    if (bad || testBadTopology(rec, mesh) || testBadTriangle(rec, vc, mesh)) continue;

    vertex& vn = mesh.getVertex(rec._vn);
    vertex& vr = mesh.getVertex(rec._vc);
    // The re-costing after the collapse reads the second ring: start fetching it now.
    for (int n : vc.getVertNeighbors())
      for (int k : mesh.getVertex(n).getVertNeighbors()) mesh.getVertex(k).prefetch();
    setToVertexQuadric(vn, vr, ec);
    vn.setVertXYZ((vr.getXYZ() + vn.getXYZ()) / 2.0f);
    vn.UpdateDecimationNbrVertVec(vr);
    vr.releaseDecimationNbrVerts();

    affected.clear();
    updateTriangles(rec, vc, affected, mesh);
    toRecost.clear();
    updateAffectedVerts(mesh, queue, rec, affected, ec, toRecost);
    recalcQuadricCollapseCosts(toRecost, mesh, ec, queue);

    numTris -= static_cast<int>(rec._trisRemoved.size());
    list.push_back(std::move(rec));
  }
  _numTrisNow = numTris;
}

void PMesh::insureEdgeCollapseValid(EdgeCollapse& ec, vertex& vc, Mesh& mesh, const EdgeCost& cost,
                                    bool& bBadVertex) {
  (void)cost;
  ec._vc = vc.getIndex();
  ec._vn = vc.minCostEdgeVert();
  for (int pass = 1;; ++pass) {
    if (ec._vn >= 0 &&
        CountCommon(mesh.getVertex(ec._vc).getVertNeighbors(),
                    mesh.getVertex(ec._vn).getVertNeighbors(), ec._vc, ec._vn) != 2) {
      recost(mesh, vc);
      ec._vn = vc.minCostEdgeVert();
    }
    if (vc.minCostEdgeVert() == -1) {
      bBadVertex = true;
      return;
    }
    if (pass == 3 || !mesh.getVertex(ec._vc).isActive()) {
      bBadVertex = true;
      return;
    }
    if (mesh.getVertex(ec._vn).isActive()) return;
    // The target has been removed or rejected: look for another one and try it.
    recost(mesh, vc);
    ec._vn = vc.minCostEdgeVert();
  }
}

bool PMesh::isBoundaryVertex(Mesh& m, int v) {
  const vertex& x = m.getVertex(v);
  const IntSet& nbrs = x.getVertNeighbors();
  _scratch.assign(nbrs.size(), 0);
  for (int t : x.getTriNeighbors()) {
    const triangle& tri = m.getTri(t);
    if (!tri.isActive()) continue;
    const int c[3] = {tri.getVert1Index(), tri.getVert2Index(), tri.getVert3Index()};
    for (int k = 0; k < 3; ++k) {
      if (c[k] == v) continue;
      const int* p = std::lower_bound(nbrs.begin(), nbrs.end(), c[k]);
      if (p != nbrs.end() && *p == c[k]) ++_scratch[static_cast<size_t>(p - nbrs.begin())];
    }
  }
  for (int count : _scratch)
    if (count == 1) return true;
  return false;
}

bool PMesh::testBadTopology(const EdgeCollapse& ec, Mesh& mesh) {
  const vertex& a = mesh.getVertex(ec._vc);
  const vertex& b = mesh.getVertex(ec._vn);
  // The triangles on the edge and their third corners.
  int opposite[2] = {-1, -1};
  int nEdgeTris = 0;
  for (int t : a.getTriNeighbors()) {
    const triangle& tri = mesh.getTri(t);
    if (!tri.isActive() || !tri.hasVertex(ec._vn)) continue;
    if (nEdgeTris == 2) return true;  // three or more triangles on one edge
    int v1, v2, v3;
    tri.getVerts(v1, v2, v3);
    opposite[nEdgeTris++] = (v1 != ec._vc && v1 != ec._vn) ? v1 : (v2 != ec._vc && v2 != ec._vn) ? v2 : v3;
  }
  if (nEdgeTris == 0) return true;
  if (nEdgeTris == 2 && opposite[0] == opposite[1]) return true;

  // Link condition: the common neighbours are exactly the third corners of the edge's triangles.
  const IntSet& na = a.getVertNeighbors();
  const IntSet& nb = b.getVertNeighbors();
  if (CountCommon(na, nb, ec._vc, ec._vn) != nEdgeTris) return true;
  for (int k = 0; k < nEdgeTris; ++k)
    if (!na.count(opposite[k]) || !nb.count(opposite[k])) return true;

  auto hasTriangle = [&](const vertex& v, int p, int q) {
    for (int t : v.getTriNeighbors()) {
      const triangle& tri = mesh.getTri(t);
      if (tri.isActive() && tri.hasVertex(p) && tri.hasVertex(q)) return true;
    }
    return false;
  };
  if (nEdgeTris == 2) {
    // Both ends on the boundary while the edge is interior: the collapse pinches the surface.
    if (isBoundaryVertex(mesh, ec._vc) && isBoundaryVertex(mesh, ec._vn)) return true;
    // The two third corners bound a triangle with each end (a tetrahedron): the collapse
    // leaves two coincident triangles.
    if (hasTriangle(a, opposite[0], opposite[1]) && hasTriangle(b, opposite[0], opposite[1]))
      return true;
  } else {
    // A boundary edge whose triangle hangs on its two other edges as well: removing it
    // leaves a dangling vertex.
    auto edgeTris = [&](int p, int q) {
      int n = 0;
      for (int t : mesh.getVertex(p).getTriNeighbors()) {
        const triangle& tri = mesh.getTri(t);
        if (tri.isActive() && tri.hasVertex(q)) ++n;
      }
      return n;
    };
    if (edgeTris(ec._vc, opposite[0]) == 1 && edgeTris(ec._vn, opposite[0]) == 1) return true;
  }
  return false;
}

bool PMesh::testBadTriangle(const EdgeCollapse& ec, vertex& vc, Mesh& mesh) {
  const vertex& vn = mesh.getVertex(ec._vn);
  const Vec3 mid = (vc.getXYZ() + vn.getXYZ()) / 2.0f;
  const float cosMin = static_cast<float>(std::cos(static_cast<double>(_minAngle)));
  std::vector<MovedTriangle>& moved = _moved;
  moved.clear();

  auto bad = [&](int t, const triangle& tri, int movedCorner) {
    Vec3 p[3];
    Vec3 old[3];
    const int c[3] = {tri.getVert1Index(), tri.getVert2Index(), tri.getVert3Index()};
    for (int k = 0; k < 3; ++k) {
      old[k] = mesh.getVertex(c[k]).getXYZ();
      p[k] = (c[k] == movedCorner) ? mid : old[k];
    }
    // Edge lengths, then the corner cosines from the normalised edges. An edge leaving a
    // corner in the opposite direction is the negated unit edge, which changes no magnitude.
    float l01, l02, l12;
    const Vec3 u01 = UnitEdge(p[1] - p[0], l01);
    const Vec3 u02 = UnitEdge(p[2] - p[0], l02);
    const Vec3 u12 = UnitEdge(p[2] - p[1], l12);
    if (l01 > _maxEdgeLen || l02 > _maxEdgeLen || l12 > _maxEdgeLen) return true;
    // Written as "not within" so that a minimum angle that is not a number passes no corner.
    if (!(std::fabs(u01.dot(u02)) <= cosMin) || !(std::fabs(u01.dot(u12)) <= cosMin) ||
        !(std::fabs(u02.dot(u12)) <= cosMin))
      return true;
    // Flip and zero-area tests in double precision.
    D3 q0 = ToD(p[0]), q1 = ToD(p[1]), q2 = ToD(p[2]);
    D3 nNew = Cross(Sub(q1, q0), Sub(q2, q1));
    double l2 = std::max(Dot(Sub(q1, q0), Sub(q1, q0)),
                         std::max(Dot(Sub(q2, q1), Sub(q2, q1)), Dot(Sub(q0, q2), Sub(q0, q2))));
    if (!(Dot(nNew, nNew) > kMinAreaRatio * kMinAreaRatio * l2 * l2)) return true;
    D3 nOld = TriangleNormal(old[0], old[1], old[2]);
    if (Dot(nOld, nOld) > 0.0 && !(Dot(nOld, nNew) > 0.0)) return true;
    MovedTriangle m;
    m.tri = t;
    for (int k = 0; k < 3; ++k) {
      m.oldCorners[k] = c[k];
      m.corners[k] = c[k] == ec._vc ? ec._vn : c[k];
    }
    m.oldNormal = nOld;
    m.normal = nNew;
    moved.push_back(m);
    return false;
  };

  for (int t : vc.getTriNeighbors()) {
    const triangle& tri = mesh.getTri(t);
    if (!tri.isActive() || tri.hasVertex(ec._vn)) continue;
    if (bad(t, tri, ec._vc)) return true;
  }
  for (int t : vn.getTriNeighbors()) {
    const triangle& tri = mesh.getTri(t);
    if (!tri.isActive() || tri.hasVertex(ec._vc)) continue;
    if (bad(t, tri, ec._vn)) return true;
  }
  return foldsOver(ec, mesh);
}

bool PMesh::foldsOver(const EdgeCollapse& ec, Mesh& mesh) {
  // Every triangle that holds the kept vertex after the collapse is among the moved ones; a
  // triangle across an edge that avoids it keeps its corners and position.
  auto findMoved = [&](int t) -> const MovedTriangle* {
    for (const MovedTriangle& m : _moved)
      if (m.tri == t) return &m;
    return nullptr;
  };
  for (const MovedTriangle& m : _moved) {
    for (int k = 0; k < 3; ++k) {
      const int a = m.corners[k], b = m.corners[(k + 1) % 3];
      // The neighbour across (a, b) after the collapse, its normals after and before, and
      // its corners before.
      D3 nAfter{0, 0, 0}, nBefore{0, 0, 0};
      int before[3] = {-1, -1, -1};
      bool found = false;
      if (a == ec._vn || b == ec._vn) {
        const int other = a == ec._vn ? b : a;
        for (const MovedTriangle& o : _moved) {
          if (&o == &m) continue;
          if (o.corners[0] == other || o.corners[1] == other || o.corners[2] == other) {
            nAfter = o.normal;
            nBefore = o.oldNormal;
            for (int j = 0; j < 3; ++j) before[j] = o.oldCorners[j];
            found = true;
            break;
          }
        }
      } else {
        // The triangles on (a, b) are those in both corners' triangle sets: merging the two
        // sorted sets reads no triangle record but the neighbour's.
        const IntSet& ta = mesh.getVertex(a).getTriNeighbors();
        const IntSet& tb = mesh.getVertex(b).getTriNeighbors();
        for (const int *p = ta.begin(), *q = tb.begin(); p != ta.end() && q != tb.end();) {
          if (*p < *q) {
            ++p;
            continue;
          }
          if (*q < *p) {
            ++q;
            continue;
          }
          const int t = *p;
          ++p;
          ++q;
          if (t == m.tri) continue;
          const triangle& tri = mesh.getTri(t);
          if (!tri.isActive()) continue;
          if (tri.hasVertex(ec._vc) && tri.hasVertex(ec._vn)) continue;  // removed
          if (const MovedTriangle* o = findMoved(t)) {
            nAfter = o->normal;
            nBefore = o->oldNormal;
            for (int j = 0; j < 3; ++j) before[j] = o->oldCorners[j];
          } else {
            tri.getVerts(before[0], before[1], before[2]);
            nBefore = TriangleNormal(mesh.getVertex(before[0]).getXYZ(), mesh.getVertex(before[1]).getXYZ(),
                                     mesh.getVertex(before[2]).getXYZ());
            nAfter = nBefore;
          }
          found = true;
          break;
        }
      }
      if (!found || !FaceAgainst(m.normal, nAfter)) continue;
      // A pair that already faced against each other across this edge may stay so: the
      // input may hold such folds, and refusing every collapse near them would stop the
      // decimation there.
      int common = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) common += m.oldCorners[i] == before[j];
      if (common >= 2 && FaceAgainst(m.oldNormal, nBefore)) continue;
      return true;
    }
  }
  return false;
}

void PMesh::setToVertexQuadric(vertex& to, vertex& from, const EdgeCost& cost) {
  if (cost != QUADRIC && cost != QUADRIC_AREA_WEIGHTED) return;
  double Q[4][4];
  to.getQuadric(Q);
  const double(*F)[4] = from.quadric();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) Q[i][j] += F[i][j];
  to.setQuadric(Q);
  if (cost == QUADRIC_AREA_WEIGHTED)
    to.setQuadricSummedTriArea(to.getQuadricSummedTriArea() + from.getQuadricSummedTriArea());
}

void PMesh::updateTriangles(EdgeCollapse& ec, vertex& vc, IntSet& affectedVerts, Mesh& mesh) {
  vertex& vn = mesh.getVertex(ec._vn);
  for (int t : vc.getTriNeighbors()) {
    triangle& tri = mesh.getTri(t);
    if (!tri.isActive()) continue;
    int c[3];
    tri.getVerts(c[0], c[1], c[2]);
    if (tri.hasVertex(ec._vn)) {
      // Removed: the triangle keeps its corners (so that a replay can restore it) and leaves
      // the triangle sets of its surviving corners.
      ec._trisRemoved.insert(t);
      tri.setActive(false);
      for (int k = 0; k < 3; ++k) {
        if (c[k] == ec._vc) continue;
        affectedVerts.insert(c[k]);
        mesh.getVertex(c[k]).removeTriNeighbor(t);
      }
    } else {
      tri.changeVertex(ec._vc, ec._vn);
      tri.calcNormal();
      vn.addTriNeighbor(t);
      ec._trisAffected.insert(t);
      for (int k = 0; k < 3; ++k) affectedVerts.insert(c[k] == ec._vc ? ec._vn : c[k]);
    }
  }
  // The kept vertex moved: every triangle at it gets its normal and plane offset again.
  for (int t : vn.getTriNeighbors()) {
    triangle& tri = mesh.getTri(t);
    if (tri.isActive() && !ec._trisAffected.count(t)) tri.calcNormal();
  }
}

void PMesh::updateAffectedVerts(Mesh& mesh, VertexQueue& queue, EdgeCollapse& ec,
                                IntSet& affectedVerts, const EdgeCost& cost,
                                IntSet& affectedQuadricVerts) {
  for (int k : affectedVerts) mesh.getVertex(k).prefetch();
  if (cost == SHORTEST_EDGE || cost == MELAX)
    for (int k : affectedVerts)
      for (int n : mesh.getVertex(k).getVertNeighbors()) mesh.getVertex(n).prefetch();
  for (const int* mappos = affectedVerts.begin(); mappos != affectedVerts.end(); ++mappos) {
    const int k = *mappos;
    vertex& vert = mesh.getVertex(k);
    DRUMLO_CHECK(vert.getIndex() == *mappos);
    if (queue.contains(k)) queue.remove(k);
    updateAffectedVertNeighbors(vert, ec, affectedVerts);
    resetAffectedVertCosts(cost, mesh, vert);
    removeVertIfNecessary(vert, queue, mesh, cost, affectedQuadricVerts);
  }
}

void PMesh::updateAffectedVertNeighbors(vertex& vert, const EdgeCollapse& ec, IntSet& affectedVerts) {
  if (vert.getIndex() == ec._vn) {
    for (int k : affectedVerts)
      if (k != ec._vn) vert.addVertNeighbor(k);
  } else {
    vert.addVertNeighbor(ec._vn);
  }
  vert.removeVertNeighbor(ec._vc);
}

void PMesh::resetAffectedVertCosts(const EdgeCost& cost, Mesh& mesh, vertex& vert) {
  if (cost == SHORTEST_EDGE) shortEdgeCollapseCost(mesh, vert);
  else if (cost == MELAX) melaxCollapseCost(mesh, vert);
}

void PMesh::removeVertIfNecessary(vertex& vert, VertexQueue& queue, Mesh& mesh, const EdgeCost& cost,
                                  IntSet& affectedQuadricVerts) {
  bool anyActive = false;
  for (int t : vert.getTriNeighbors())
    if (mesh.getTri(t).isActive()) { anyActive = true; break; }
  if (!anyActive) {
    vert.setActive(false);
    return;
  }
  if (cost == SHORTEST_EDGE || cost == MELAX) {
    const vertexPtr vp(&mesh, vert.getIndex());
    queue.insert(vp._index, vert.getCost());
    const VertexQueue& vertSetVec = queue;
    DRUMLO_CHECK(vertSetVec[vp._index]->_index == vp._index);
    vert.setActive(true);
  } else {
    affectedQuadricVerts.insert(vert.getIndex());
  }
}

void PMesh::recalcQuadricCollapseCosts(IntSet& affectedQuadricVerts, Mesh& mesh, const EdgeCost& cost,
                                       VertexQueue& queue) {
  if (cost != QUADRIC && cost != QUADRIC_AREA_WEIGHTED) return;
  // The re-costed vertices read their neighbours' records: fetch them all at once so that
  // the cache misses overlap.
  for (int k : affectedQuadricVerts)
    for (int n : mesh.getVertex(k).getVertNeighbors()) mesh.getVertex(n).prefetch();
  for (int k : affectedQuadricVerts) {
    vertex& v = mesh.getVertex(k);
    quadricCollapseCost(mesh, v);
    const vertexPtr vp(&mesh, k);
    queue.insert(vp._index, v.getCost());
    const VertexQueue& vertSetVec = queue;
    DRUMLO_CHECK(vertSetVec[vp._index]->_index == vp._index);
    v.setActive(true);
  }
}

// ------------------------------------------------------------------------------ costs

void PMesh::calcQuadricMatrices(EdgeCost& ec, Mesh& mesh) {
  if (ec == QUADRIC) calcAllQMatrices(mesh, false);
  else if (ec == QUADRIC_AREA_WEIGHTED) calcAllQMatrices(mesh, true);
}

void PMesh::calcAllQMatrices(Mesh& mesh, bool bUseTriArea) {
  // Same sums as vertex::calcQuadric on every vertex, formed triangle by triangle: each
  // plane is computed once and added to its three corners. Triangles come in ascending
  // index order, which is the order in which each vertex's own sum takes them.
  const double zero[4][4] = {};
  for (int i = 0; i < mesh.getNumVerts(); ++i) mesh.getVertex(i).setQuadric(zero);
  for (int t = 0; t < mesh.getNumTriSlots(); ++t) {
    const triangle& tri = mesh.getTri(t);
    if (!tri.isActive()) continue;
    vertex* corner[3] = {&mesh.getVertex(tri.getVert1Index()), &mesh.getVertex(tri.getVert2Index()),
                         &mesh.getVertex(tri.getVert3Index())};
    double P[4][4];
    double w;
    bool hasPlane = PlaneQuadric(corner[0]->getXYZ(), corner[1]->getXYZ(), corner[2]->getXYZ(),
                                 bUseTriArea, P, w);
    for (vertex* v : corner) {
      if (bUseTriArea) v->setQuadricSummedTriArea(v->getQuadricSummedTriArea() + w);
      if (hasPlane) v->addToQuadric(P);
    }
  }
  std::set<border> borders;
  for (int i = 0; i < mesh.getNumVerts(); ++i) mesh.getVertex(i).getAllBorderEdges(borders, mesh);
  if (!borders.empty()) applyBorderPenalties(borders, mesh);
}

void PMesh::applyBorderPenalties(std::set<border>& borders, Mesh& mesh) {
  for (const border& b : borders) {
    vertex& lo = mesh.getVertex(b._vertLow);
    vertex& hi = mesh.getVertex(b._vertHigh);
    D3 p = ToD(lo.getXYZ());
    D3 e = Sub(p, ToD(hi.getXYZ()));
    const triangle& tri = mesh.getTri(b._triIndex);
    D3 a = ToD(mesh.getVertex(tri.getVert1Index()).getXYZ());
    D3 bb = ToD(mesh.getVertex(tri.getVert2Index()).getXYZ());
    D3 c = ToD(mesh.getVertex(tri.getVert3Index()).getXYZ());
    D3 n = Cross(Sub(bb, a), Sub(c, bb));
    double nl = std::sqrt(Dot(n, n));
    if (nl > 0.0) n = D3{n.x / nl, n.y / nl, n.z / nl};
    D3 q = Cross(e, n);
    double ql = std::sqrt(Dot(q, q));
    if (ql > 0.0) q = D3{q.x / ql, q.y / ql, q.z / ql};
    double qv[4] = {q.x, q.y, q.z, -Dot(q, p)};
    double P[4][4];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) P[i][j] = (1000.0 * qv[i]) * qv[j];
    for (vertex* v : {&lo, &hi}) {
      double Q[4][4];
      v->getQuadric(Q);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) Q[i][j] += P[i][j];
      v->setQuadric(Q);
    }
  }
}

double PMesh::calcQuadricError(const double Qsum[4][4], vertex& v, double triArea) {
  double err = QuadricAt(Qsum, v.getXYZ());
  if (_edgeCost == QUADRIC_AREA_WEIGHTED && triArea != 0.0) err *= triArea;
  return err;
}

namespace {

// The cost of a vertex without a collapse target: above every finite cost, however large the
// coordinates (the area-weighted quadric grows with the sixth power of the scale).
constexpr double kNoCollapse = std::numeric_limits<double>::infinity();

// Candidate rule: n is active, not equal to v (position and normal) and shares exactly two
// neighbours with v.
bool IsCandidate(Mesh& m, vertex& v, int n) {
  vertex& x = m.getVertex(n);
  if (!x.isActive()) return false;
  if (x == v) return false;
  return CountCommon(v.getVertNeighbors(), x.getVertNeighbors(), v.getIndex(), n) == 2;
}

}  // namespace

double PMesh::shortEdgeCollapseCost(Mesh& m, vertex& v) {
  v.setEdgeRemoveCost(kNoCollapse);
  v.setMinCostEdgeVert(-1);
  float best = std::numeric_limits<float>::infinity();
  for (int n : v.getVertNeighbors()) {
    if (!IsCandidate(m, v, n)) continue;
    float len = (v.getXYZ() - m.getVertex(n).getXYZ()).length();
    if (len < best) {
      best = len;
      v.setEdgeRemoveCost(len);
      v.setMinCostEdgeVert(n);
      DRUMLO_CHECK(v.minCostEdgeVert() >= 0 && v.minCostEdgeVert() < m.getNumVerts());
    }
  }
  return best;
}

double PMesh::quadricCollapseCost(Mesh& m, vertex& v) {
  v.setMinCostEdgeVert(-1);
  v.setEdgeRemoveCost(kNoCollapse);
  double best = kNoCollapse;
  const double(*Qv)[4] = v.quadric();
  for (int n : v.getVertNeighbors()) {
    if (!IsCandidate(m, v, n)) continue;
    vertex& x = m.getVertex(n);
    const double(*Qn)[4] = x.quadric();
    double Qs[4][4];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) Qs[i][j] = Qv[i][j] + Qn[i][j];
    double area = 0.0;
    if (_edgeCost == QUADRIC_AREA_WEIGHTED)
      area = v.getQuadricSummedTriArea() + x.getQuadricSummedTriArea();
    double err = QuadricAt(Qs, x.getXYZ());
    if (_edgeCost == QUADRIC_AREA_WEIGHTED && area != 0.0) err *= area;
    if (err < best) {
      best = err;
      v.setEdgeRemoveCost(err);
      v.setMinCostEdgeVert(n);
      DRUMLO_CHECK(v.minCostEdgeVert() >= 0 && v.minCostEdgeVert() < m.getNumVerts());
    }
  }
  return best;
}

double PMesh::melaxCollapseCost(Mesh& m, vertex& v) {
  // A vertex without any curvature term has no target.
  v.setEdgeRemoveCost(kNoCollapse);
  v.setMinCostEdgeVert(-1);
  float best = 1000000.0f;
  IntSet edgeTris;
  for (int n : v.getVertNeighbors()) {
    if (n == v.getIndex()) continue;
    edgeTris.clear();
    for (int t : v.getTriNeighbors()) {
      const triangle& tri = m.getTri(t);
      if (tri.isActive() && tri.hasVertex(n)) edgeTris.insert(t);
    }
    // The curvature starts afresh for every neighbour: each edge gets its own term.
    float curvature = -2.0f;
    bool found = false;
    calcMelaxMaxValue(m, edgeTris, v, v.getTriNeighbors(), curvature, found);
    if (!found) continue;
    float cost = (v.getXYZ() - m.getVertex(n).getXYZ()).length() * curvature;
    if (cost < best) {
      best = cost;
      v.setEdgeRemoveCost(cost);
      v.setMinCostEdgeVert(n);
    }
  }
  return static_cast<double>(best);
}

void PMesh::calcMelaxMaxValue(Mesh& m, const IntSet& adjfaces, vertex& v, const IntSet& tris,
                              float& retVal, bool& bMaxValFound) {
  if (adjfaces.size() > 1 && v.isBorder(m)) {
    retVal = 1.0f;
    bMaxValFound = true;
    return;
  }
  for (int f : tris) {
    const triangle& tf = m.getTri(f);
    if (!tf.isActive()) continue;
    float mn = 1.0f;
    bool taken = false;
    for (int s : adjfaces) {
      const triangle& ts = m.getTri(s);
      if (!ts.isActive()) continue;
      float x = (1.0f - tf.getNormalVec3().dot(ts.getNormalVec3())) / 2.0f;
      if (x < mn) {
        mn = x;
        taken = true;
      }
    }
    if (taken && retVal < mn) {
      retVal = mn;
      bMaxValFound = true;
    }
  }
}

// ------------------------------------------------------------------------------ replay

bool PMesh::collapseEdge() {
  if (_edgeCollIter >= _edgeCollList.size()) return false;
  const EdgeCollapse& r = _edgeCollList[_edgeCollIter];
  Mesh& mesh = _workMesh;
  IntSet touched;
  for (int t : r._trisRemoved) {
    triangle& tri = mesh.getTri(t);
    tri.setActive(false);
    int c[3];
    tri.getVerts(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) {
      touched.insert(c[k]);
      if (c[k] != r._vc) mesh.getVertex(c[k]).removeTriNeighbor(t);
    }
  }
  for (int t : r._trisAffected) {
    triangle& tri = mesh.getTri(t);
    tri.changeVertex(r._vc, r._vn);
    tri.calcNormal();
    mesh.getVertex(r._vn).addTriNeighbor(t);
    int c[3];
    tri.getVerts(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) touched.insert(c[k]);
  }
  for (int v : touched)
    if (v != r._vc) mesh.calcOneVertNormal(static_cast<unsigned>(v));
  ++_edgeCollIter;
  _numTrisNow -= static_cast<int>(r._trisRemoved.size());
  if (r._trisRemoved.size() != 2) std::cout << r._trisRemoved.size() << "\n";
  return true;
}

bool PMesh::splitVertex() {
  if (_edgeCollIter == 0) return false;
  --_edgeCollIter;
  const EdgeCollapse& r = _edgeCollList[_edgeCollIter];
  Mesh& mesh = _workMesh;
  IntSet touched;
  for (int t : r._trisRemoved) {
    triangle& tri = mesh.getTri(t);
    tri.setActive(true);
    int c[3];
    tri.getVerts(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) {
      touched.insert(c[k]);
      mesh.getVertex(c[k]).addTriNeighbor(t);
    }
  }
  for (int t : r._trisAffected) {
    triangle& tri = mesh.getTri(t);
    tri.changeVertex(r._vn, r._vc);
    tri.calcNormal();
    mesh.getVertex(r._vn).removeTriNeighbor(t);
    mesh.getVertex(r._vc).addTriNeighbor(t);
    int c[3];
    tri.getVerts(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) touched.insert(c[k]);
  }
  for (int v : touched) mesh.calcOneVertNormal(static_cast<unsigned>(v));
  _numTrisNow += static_cast<int>(r._trisRemoved.size());
  return true;
}
