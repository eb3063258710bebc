// Vertex of the decimation program's mesh model.
//
// Vertices live by value in Mesh::_verts and are addressed by their index there; neighbour
// vertices and incident triangles are kept as ordered index sets. Each vertex carries a 4x4
// error quadric, a collapse cost with the neighbour it would collapse into, and the list of
// input vertices it stands for with their weights (the rows of the decimation matrix).
#pragma once

#include <ostream>
#include <set>
#include <vector>

#include "IntSet.h"
#include "vec3.h"

class Mesh;
class border;

// Plane quadric of the triangle (a, b, c): P = w p p^T with p = (n, d) the unit normal of
// unitcross(b - a, c - b) and offset d = -(n . a), formed in double. w is 1, or the area when
// area-weighted. False (P untouched) when the triangle has no plane (zero area).
bool PlaneQuadric(const Vec3& a, const Vec3& b, const Vec3& c, bool bUseTriArea,
                  double P[4][4], double& w);

// One entry of a vertex's weight list: an input vertex and its weight.
struct DecimationNbrVert {
  int _vertIndex;
  double _weight;
};

class alignas(64) vertex {
 public:
  // Asks the memory system for the parts of the vertex that the collapse costs read.
  void prefetch() const {
    const char* p = reinterpret_cast<const char*>(this);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + 128);
    __builtin_prefetch(p + 192);
  }

  vertex(float x, float y, float z);
  // Copies everything except the weight list: a copy starts with an empty list and an
  // assignment leaves the target's list as it was.
  vertex(const vertex& v);
  vertex& operator=(const vertex& v);
  // Moves keep the weight list (used when the mesh's vertex vector grows).
  vertex(vertex&& v) noexcept;
  vertex& operator=(vertex&& v) noexcept;

  // Same position and same normal (exact float comparison).
  bool operator==(const vertex& v) const { return _xyz == v._xyz && _vertNormal == v._vertNormal; }
  bool operator<(const vertex& v) const { return _cost < v._cost; }

  const Vec3& getXYZ() const { return _xyz; }
  Vec3& getXYZ() { return _xyz; }
  void setVertXYZ(const Vec3& v) { _xyz = v; }
  // Copies of the position / normal as three floats, valid until the next call.
  float* getArrayVerts();
  float* getArrayVertNorms();
  const Vec3& getVertNormal() const { return _vertNormal; }
  void setVertNomal(const Vec3& n) { _vertNormal = n; }

  const IntSet& getVertNeighbors() const { return _vertNeighbors; }
  IntSet& getVertNeighbors() { return _vertNeighbors; }
  const IntSet& getTriNeighbors() const { return _triNeighbors; }
  IntSet& getTriNeighbors() { return _triNeighbors; }
  void addVertNeighbor(int v) { _vertNeighbors.insert(v); }
  void addTriNeighbor(int t) { _triNeighbors.insert(t); }
  void removeVertNeighbor(int v) { _vertNeighbors.erase(v); }
  void removeTriNeighbor(int t) { _triNeighbors.erase(t); }

  bool isActive() const { return _active; }
  void setActive(bool b) { _active = b; }
  double getCost() const { return _cost; }
  void setEdgeRemoveCost(double c) { _cost = c; }
  int minCostEdgeVert() const { return _minCostEdgeVert; }
  void setMinCostEdgeVert(int v) { _minCostEdgeVert = v; }
  int getIndex() const { return _index; }
  void setIndex(int i) { _index = i; }

  // Every quadric entry becomes -1.0 (the "not built" value).
  void initQuadric();
  void getQuadric(double Qout[4][4]) const;
  void setQuadric(const double Qin[4][4]);
  const double (*quadric() const)[4] { return _Q; }
  void addToQuadric(const double P[4][4]) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) _Q[i][j] += P[i][j];
  }
  double getQuadricSummedTriArea() const { return _quadricTriArea; }
  void setQuadricSummedTriArea(double a) { _quadricTriArea = a; }

  // The weight list becomes the single entry (own index, 1.0).
  void InitDecimationNbrVertVec();
  // Appends the removed vertex's entries (in order), then halves every weight of this list.
  void UpdateDecimationNbrVertVec(vertex& removed);
  const std::vector<DecimationNbrVert>& getDecimationNbrVerts() const { return _decimationNbrVerts; }
  // Frees the weight list (of a vertex that has been collapsed away).
  void releaseDecimationNbrVerts() { std::vector<DecimationNbrVert>().swap(_decimationNbrVerts); }

  // Sum of the plane quadrics of the active incident triangles (area-weighted when asked);
  // the products are formed in double so that coordinates far from the origin keep their
  // precision. Adds the triangle areas to _quadricTriArea when area-weighted.
  void calcQuadric(Mesh& m, bool bUseTriArea);
  // True when some neighbour shares exactly one incident triangle (active or not) with this vertex.
  bool isBorder(Mesh& m);
  // Adds the boundary edges at this vertex (edges used by exactly one triangle) to the set.
  void getAllBorderEdges(std::set<border>& borders, Mesh& m);

  friend std::ostream& operator<<(std::ostream& os, const vertex& v);

 private:
  void copyFrom(const vertex& v);

  // Laid out by use: the collapse costs read the first four cache lines (position, flags,
  // cost, neighbours, quadric) of every neighbour they examine.
  Vec3 _xyz;
  Vec3 _vertNormal;
  bool _active = true;
  int _index = -1;
  int _minCostEdgeVert = -1;
  double _cost = 0.0;
  double _quadricTriArea = 0.0;
  alignas(64) IntSet _vertNeighbors;
  alignas(64) double _Q[4][4];
  IntSet _triNeighbors;
  float _arrayVerts[3] = {0.0f, 0.0f, 0.0f};
  float _arrayVertNorms[3] = {0.0f, 0.0f, 0.0f};
  std::vector<DecimationNbrVert> _decimationNbrVerts;
};

// " Index: i <x, y, z> Vert Neighbors: ... Tri Neighbors: ... Is Active: 1 Cost: c Min Vert: m"
std::ostream& operator<<(std::ostream& os, const vertex& v);
