// Coarse vertex of the Voronoi remesher: an Orv_Vertex that stands for one sample (its base
// vertex) of a fine Orv_GeodesicMesh.
//
// Ownership: the base vertex is a counted reference (taken by SetBaseVertex before the previous
// one is released, released by the destructor), so the fine vertex outlives its mesh while a
// coarse vertex points at it. The neighbour list holds plain, uncounted pointers to coarse
// vertices of the same coarse mesh; it may hold duplicates.
#pragma once

#include <list>

#include "Orv_GeodesicVertex.h"
#include "Orv_Vertex.h"

namespace Orv {

class Orv_VoronoiVertex : public Orv_Vertex {
 public:
  typedef std::list<Orv_VoronoiVertex*>::iterator T_NeighborIterator;

  Orv_VoronoiVertex() : pBaseVertex_(nullptr) {}
  // Releases the base vertex, then the Orv_Vertex destructor runs.
  ~Orv_VoronoiVertex() override;
  using Orv_Vertex::operator=;
  Orv_VoronoiVertex(const Orv_VoronoiVertex&) = delete;

  Orv_GeodesicVertex* GetBaseVertex() { return pBaseVertex_; }
  const Orv_GeodesicVertex* GetBaseVertex() const { return pBaseVertex_; }
  // Stores v (counted) in place of the previous base vertex and copies its position and normal.
  void SetBaseVertex(Orv_GeodesicVertex& v);

  // Appends v (no test for duplicates).
  void AddNeighbor(Orv_VoronoiVertex& v) { NeighborList_.push_back(&v); }
  // Removes every occurrence of v.
  void RemoveNeighbor(Orv_VoronoiVertex& v) { NeighborList_.remove(&v); }
  // Linear search of the neighbour list.
  bool IsNeighbor(const Orv_VoronoiVertex& v) const;
  T_NeighborIterator BeginNeighborIterator() { return NeighborList_.begin(); }
  T_NeighborIterator EndNeighborIterator() { return NeighborList_.end(); }
  unsigned GetNbrNeighbor() const { return static_cast<unsigned>(NeighborList_.size()); }

 protected:
  Orv_GeodesicVertex* pBaseVertex_;  // counted
  std::list<Orv_VoronoiVertex*> NeighborList_;  // not counted
};

}  // namespace Orv
