/*
 * Copies and moves mesh vertices, builds their error quadrics, merges their weight lists and finds
 * boundary edges. Neighbours and triangles are held as indices, so work on geometry or adjacency
 * looks them up in the Mesh passed in. calcQuadric sums the PlaneQuadric results over the incident
 * triangles, so the triangle set must be filled first. The vertex's own index must also be set
 * before the weight list is seeded or edges are tested.
 */
#include "vertex.h"

#include <cmath>
#include <utility>

#include "border.h"
#include "mesh.h"

vertex::vertex(float x, float y, float z) : _xyz(x, y, z) { initQuadric(); }

vertex::vertex(const vertex& v) { copyFrom(v); }

vertex& vertex::operator=(const vertex& v) {
  if (this != &v) copyFrom(v);
  return *this;
}

// Must stay noexcept: a growing std::vector would otherwise copy its elements, and copies lose the
// weight list. The two float buffers are left out because their getters refill them on each call.
vertex::vertex(vertex&& v) noexcept
    : _xyz(v._xyz),
      _vertNormal(v._vertNormal),
      _active(v._active),
      _index(v._index),
      _minCostEdgeVert(v._minCostEdgeVert),
      _cost(v._cost),
      _quadricTriArea(v._quadricTriArea),
      _vertNeighbors(std::move(v._vertNeighbors)),
      _triNeighbors(std::move(v._triNeighbors)),
      _decimationNbrVerts(std::move(v._decimationNbrVerts)) {
  setQuadric(v._Q);
}

vertex& vertex::operator=(vertex&& v) noexcept {
  if (this != &v) {
    _decimationNbrVerts = std::move(v._decimationNbrVerts);
    _vertNeighbors = std::move(v._vertNeighbors);
    _triNeighbors = std::move(v._triNeighbors);
    _xyz = v._xyz;
    _vertNormal = v._vertNormal;
    _active = v._active;
    _cost = v._cost;
    _minCostEdgeVert = v._minCostEdgeVert;
    _index = v._index;
    _quadricTriArea = v._quadricTriArea;
    setQuadric(v._Q);
  }
  return *this;
}

void vertex::copyFrom(const vertex& v) {
  _xyz = v._xyz;
  _vertNormal = v._vertNormal;
  _vertNeighbors = v._vertNeighbors;
  _triNeighbors = v._triNeighbors;
  _active = v._active;
  _cost = v._cost;
  _minCostEdgeVert = v._minCostEdgeVert;
  _index = v._index;
  setQuadric(v._Q);
  _quadricTriArea = v._quadricTriArea;
}

float* vertex::getArrayVerts() {
  _arrayVerts[0] = _xyz.x;
  _arrayVerts[1] = _xyz.y;
  _arrayVerts[2] = _xyz.z;
  return _arrayVerts;
}

float* vertex::getArrayVertNorms() {
  _arrayVertNorms[0] = _vertNormal.x;
  _arrayVertNorms[1] = _vertNormal.y;
  _arrayVertNorms[2] = _vertNormal.z;
  return _arrayVertNorms;
}

void vertex::initQuadric() {
  // A quadric built by calcQuadric has no negative diagonal entry, so -1 can't be mistaken for
  // one.
  for (auto& row : _Q)
    for (double& q : row) q = -1.0;
}

void vertex::getQuadric(double Qout[4][4]) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) Qout[i][j] = _Q[i][j];
}

void vertex::setQuadric(const double Qin[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) _Q[i][j] = Qin[i][j];
}

void vertex::InitDecimationNbrVertVec() {
  _decimationNbrVerts.clear();
  _decimationNbrVerts.push_back(DecimationNbrVert{_index, 1.0});
}

// The argument must be a different vertex, since a vector can't insert a range of its own
// elements. Entries naming the same input vertex are not merged.
void vertex::UpdateDecimationNbrVertVec(vertex& removed) {
  _decimationNbrVerts.insert(_decimationNbrVerts.end(), removed._decimationNbrVerts.begin(),
                             removed._decimationNbrVerts.end());
  // Lists {3: 1.0} and {7: 1.0} become {3: 0.5, 7: 0.5}; absorbing {9: 1.0} next gives 0.25, 0.25,
  // 0.5. If both lists sum to 1, the result does too.
  for (DecimationNbrVert& e : _decimationNbrVerts) e._weight *= 0.5;
}

bool PlaneQuadric(const Vec3& a, const Vec3& b, const Vec3& c, bool bUseTriArea, double P[4][4],
                  double& w) {
  // In single precision the products d*d of a surface far from the origin drown the error
  // in rounding noise, so the plane and its products are formed in double.
  const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double e2[3] = {double(c.x) - b.x, double(c.y) - b.y, double(c.z) - b.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The cross product's length is twice the area: legs 3 and 4 give len 12 and w 6. Setting w
  // before the zero test leaves it defined even when false is returned.
  w = bUseTriArea ? 0.5 * len : 1.0;
  if (len == 0.0) return false;
  double p[4] = {n[0] / len, n[1] / len, n[2] / len, 0.0};
  p[3] = -(p[0] * a.x + p[1] * a.y + p[2] * a.z);
  // For a point v = (x, y, z, 1), v^T P v is w times its squared distance to the plane. With w = 1
  // and p = (0, 0, 1, -2), a point at z = 5 gives 25 - 20 + 4 = 9.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) P[i][j] = (w * p[i]) * p[j];
  return true;
}

void vertex::calcQuadric(Mesh& m, bool bUseTriArea) {
  // Clears the -1 markers, which would otherwise offset every sum.
  for (auto& row : _Q)
    for (double& q : row) q = 0.0;
  for (int t : _triNeighbors) {
    const triangle& tri = m.getTri(t);
    if (!tri.isActive()) continue;
    double P[4][4];
    double w;
    bool hasPlane = PlaneQuadric(m.getVertex(tri.getVert1Index()).getXYZ(),
                                 m.getVertex(tri.getVert2Index()).getXYZ(),
                                 m.getVertex(tri.getVert3Index()).getXYZ(), bUseTriArea, P, w);
    if (bUseTriArea) _quadricTriArea += w;
    // A zero-area triangle leaves P unset, so it must not be added.
    if (hasPlane) addToQuadric(P);
  }
}

bool vertex::isBorder(Mesh& m) {
  for (int n : _vertNeighbors) {
    int count = 0;
    // Counts among the neighbour's triangles those that also hold this vertex: an interior edge
    // gives 2, an open one 1. A neighbour sharing no triangle gives 0 and is not a border.
    for (int t : m.getVertex(n).getTriNeighbors())
      if (m.getTri(t).hasVertex(_index)) ++count;
    if (count == 1) return true;
  }
  return false;
}

void vertex::getAllBorderEdges(std::set<border>& borders, Mesh& m) {
  // For every neighbour n (ascending): the triangles that hold both this vertex and n, the
  // last of them remembered; an edge on exactly one triangle is a boundary edge. The
  // triangles holding both are found among this vertex's own triangles, which (while the
  // triangle sets are consistent, as after loading) are the same as among n's.
  for (int n : _vertNeighbors) {
    int count = 0;
    int last = -1;
    for (int t : _triNeighbors) {
      if (m.getTri(t).hasVertex(n)) {
        ++count;
        last = t;
      }
    }
    // With a count of 1, last is the edge's only triangle.
    if (count == 1) borders.insert(border(_index, n, last));
  }
}

std::ostream& operator<<(std::ostream& os, const vertex& v) {
  os << " Index: " << v._index << " " << v._xyz << " Vert Neighbors:";
  for (int n : v._vertNeighbors) os << " " << n;
  os << " Tri Neighbors:";
  for (int t : v._triNeighbors) os << " " << t;
  return os << " Is Active: " << (v._active ? 1 : 0) << " Cost: " << v._cost
            << " Min Vert: " << v._minCostEdgeVert;
}
