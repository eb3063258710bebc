// Progressive mesh: the decimation engine of Drumlo.
//
// Constructed from a polygon object file, a cost method and three limits, a PMesh loads
// the surface into its own Mesh, computes every vertex's collapse cost and then collapses
// the cheapest vertex into its target neighbour (the kept vertex moves to the midpoint)
// until the number of active triangles reaches the target or no vertex is left to try.
// A collapse is taken only when
//   - the edge has exactly two common neighbours,
//   - it keeps the surface a 2-manifold (the link condition, with its boundary form: an
//     interior edge between two boundary vertices would pinch the surface),
//   - no surviving triangle gets an edge longer than the maximum edge length, a corner
//     angle outside [minimum angle, pi - minimum angle], a flipped normal or (near) zero
//     area, or comes to face against a neighbour across one of its edges (a fold).
// Every applied collapse is recorded; collapseEdge / splitVertex replay the records.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "IntSet.h"
#include "border.h"
#include "mesh.h"

// A vertex of a mesh, ordered by that vertex's current cost (the order of the collapse
// queue, which itself keeps the cost with each entry: see VertexQueue).
class vertexPtr {
 public:
  vertexPtr(Mesh* m, int index) : _ownerMesh(m), _index(index) {}
  bool operator<(const vertexPtr& b) const {
    return _ownerMesh->getVertex(_index).getCost() < b._ownerMesh->getVertex(b._index).getCost();
  }
  Mesh* _ownerMesh;
  int _index;
};

// The collapse queue: a heap keyed by (cost, insertion number), so that the cheapest
// vertex comes first and equal costs leave in insertion order, with the position of every
// queued vertex kept so that any vertex can be taken out in logarithmic time. The cost is
// copied into the queue at insertion: a vertex is taken out before its cost changes and put
// back afterwards.
class VertexQueue {
 public:
  struct Entry {
    double cost;
    uint64_t seq;  // insertion number: equal costs leave in insertion order
    int _index;    // the vertex
  };

  // Empties the queue and sizes the position table for nVerts vertices.
  void reset(int nVerts);
  bool empty() const { return _heap.empty(); }
  size_t size() const { return _heap.size(); }
  bool contains(int v) const { return _pos[static_cast<size_t>(v)] >= 0; }
  // Queues vertex v (not queued yet) with the given cost.
  void insert(int v, double cost);
  // Takes vertex v out (it must be queued).
  void remove(int v);
  // The first vertex (lowest cost, earliest inserted among equals); queue must not be empty.
  int first() const { return _heap.front()._index; }
  double firstCost() const { return _heap.front().cost; }
  void popFirst() { remove(first()); }
  // The queued vertices in queue order.
  std::vector<int> inOrder() const;

  // The queue entry of vertex v (its _index names the vertex), or an entry naming no vertex
  // (-1) when v is not queued.
  const Entry* operator[](int v) const {
    int64_t p = _pos[static_cast<size_t>(v)];
    return p >= 0 ? &_heap[static_cast<size_t>(p)] : &kNone;
  }

 private:
  static constexpr size_t kArity = 4;  // a 4-ary heap: shallower, and siblings share a cache line
  static const Entry kNone;
  static bool before(const Entry& a, const Entry& b) {
    return a.cost < b.cost || (a.cost == b.cost && a.seq < b.seq);
  }
  void place(size_t slot, const Entry& e) {
    _heap[slot] = e;
    _pos[static_cast<size_t>(e._index)] = static_cast<int64_t>(slot);
  }
  void siftUp(size_t slot);
  void siftDown(size_t slot);

  std::vector<Entry> _heap;
  std::vector<int64_t> _pos;  // slot of each vertex in _heap, -1 when not queued
  uint64_t _nextSeq = 0;
};

// Prints the queue in queue order ("+++ Dumping set of vertices +++" ...).
void dumpset(const VertexQueue& queue, Mesh& mesh, std::ostream& os);

// Record of one applied collapse.
class EdgeCollapse {
 public:
  int _vc = -1;            // removed vertex
  int _vn = -1;            // kept vertex, into which _vc collapsed
  IntSet _trisRemoved;     // triangles deactivated (those holding both vertices)
  IntSet _trisAffected;    // triangles whose corner _vc was replaced by _vn
};

class PMesh {
 public:
  enum EdgeCost { SHORTEST_EDGE = 0, MELAX = 1, QUADRIC = 2, QUADRIC_AREA_WEIGHTED = 3, MAX_EDGECOST = 4 };

  // Why a PMesh built from a file did not decimate.
  enum Status { OK = 0, LOAD_FAILED, TARGET_OUT_OF_RANGE };

  // Loads the file and decimates it. ratio below 1: the fraction of the active triangles to
  // keep; 1 or more: the number of triangles to keep (see targetTriangleCount). Angles in
  // radians. When the file cannot be loaded (status() == LOAD_FAILED, message in
  // loadError()) or the target does not fit an int (TARGET_OUT_OF_RANGE), nothing is
  // decimated. When phase is given it names
  // what the constructor is doing ("reading the surface", "decimating the surface"), so that
  // a caller can say where memory ran out.
  PMesh(const char* filename, EdgeCost ec, double ratio, float minAngle, float maxEdgeLen,
        const char** phase = nullptr);
  // Decimates a copy of an existing mesh (the copy's weight lists start afresh). With the
  // defaults it collapses as far as the rules allow, which gives the longest record list.
  PMesh(Mesh* mesh, EdgeCost ec, double ratio = 0.0, float minAngle = 0.0f,
        float maxEdgeLen = 3.402823466e38f);
  PMesh(const PMesh&) = delete;
  PMesh& operator=(const PMesh&) = delete;
  ~PMesh();

  Status status() const { return _status; }
  const std::string& loadError() const { return _workMesh.loadError(); }

  // Target triangle count for `nActive` active triangles; false when it does not fit an int
  // (or the ratio is not finite). The ratio is judged as given: below 1 it is a fraction,
  // truncated from the single-precision product nActive * ratio but never all of the
  // triangles (a ratio just below 1 keeps one fewer, where the product rounds up to
  // nActive); 1 or more it is a count, truncated, accepted up to INT_MAX.
  static bool targetTriangleCount(int nActive, double ratio, int& target);

  // One complete decimation run on _workMesh.
  void createEdgeCollapseList();
  void assertEveryVertActive(int nVerts, int nTris, Mesh& mesh);
  void calcEdgeCollapseCosts(VertexQueue& queue, int nVerts, Mesh& mesh, EdgeCost& ec);
  void buildEdgeCollapseList(Mesh& mesh, const EdgeCost& ec, std::vector<EdgeCollapse>& list,
                             VertexQueue& queue);
  void insureEdgeCollapseValid(EdgeCollapse& ec, vertex& vc, Mesh& mesh, const EdgeCost& cost,
                               bool& bBadVertex);
  // True when the collapse would make the surface non-manifold or degenerate.
  bool testBadTopology(const EdgeCollapse& ec, Mesh& mesh);
  // True when a surviving triangle would break the edge-length or angle limit, flip, get
  // (near) zero area, or face against a neighbour across one of its edges (see foldsOver).
  bool testBadTriangle(const EdgeCollapse& ec, vertex& vc, Mesh& mesh);
  void setToVertexQuadric(vertex& to, vertex& from, const EdgeCost& cost);
  void updateTriangles(EdgeCollapse& ec, vertex& vc, IntSet& affectedVerts, Mesh& mesh);
  void updateAffectedVerts(Mesh& mesh, VertexQueue& queue, EdgeCollapse& ec,
                           IntSet& affectedVerts, const EdgeCost& cost, IntSet& affectedQuadricVerts);
  void updateAffectedVertNeighbors(vertex& vert, const EdgeCollapse& ec, IntSet& affectedVerts);
  void resetAffectedVertCosts(const EdgeCost& cost, Mesh& mesh, vertex& vert);
  void removeVertIfNecessary(vertex& vert, VertexQueue& queue, Mesh& mesh, const EdgeCost& cost,
                             IntSet& affectedQuadricVerts);
  void recalcQuadricCollapseCosts(IntSet& affectedQuadricVerts, Mesh& mesh, const EdgeCost& cost,
                                  VertexQueue& queue);

  // Collapse costs.
  void calcQuadricMatrices(EdgeCost& ec, Mesh& mesh);
  void calcAllQMatrices(Mesh& mesh, bool bUseTriArea);
  void applyBorderPenalties(std::set<border>& borders, Mesh& mesh);
  double calcQuadricError(const double Qsum[4][4], vertex& v, double triArea);
  double shortEdgeCollapseCost(Mesh& m, vertex& v);
  double quadricCollapseCost(Mesh& m, vertex& v);
  double melaxCollapseCost(Mesh& m, vertex& v);
  void calcMelaxMaxValue(Mesh& m, const IntSet& adjfaces, vertex& v, const IntSet& tris,
                         float& retVal, bool& bMaxValFound);
  const char* getEdgeCostDesc() const;

  // Replay one record forwards / backwards; false when there is none. After a run the
  // position stands after the last record, so splitVertex undoes the last collapse.
  bool collapseEdge();
  bool splitVertex();

  Mesh _workMesh;
  float _minAngle = 0.0f;
  float _maxEdgeLen = 0.0f;
  int _nTrisToKeep = 0;
  Mesh* _inputMesh = nullptr;
  EdgeCost _edgeCost = SHORTEST_EDGE;
  std::vector<EdgeCollapse> _edgeCollList;
  size_t _edgeCollIter = 0;
  int _numTrisNow = 0;

 private:
  // Cost function of the method, on vertex v.
  double recost(Mesh& m, vertex& v);
  bool isBoundaryVertex(Mesh& m, int v);

  struct MovedTriangle;
  // After testBadTriangle has accepted every moved triangle on its own (and listed them in
  // _moved): true when one of them would face against the triangle across one of its edges
  // (their normals more than about 134 degrees apart), unless those two already shared that edge
  // and faced against each other before. Comparing each triangle only with its own normal
  // before the collapse bounds the turn of one step but lets a triangle turn over in
  // several; its neighbours show where it ends.
  bool foldsOver(const EdgeCollapse& ec, Mesh& mesh);

  Status _status = OK;
  std::vector<int> _scratch;
  std::vector<MovedTriangle> _moved;
};
