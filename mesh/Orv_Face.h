// Mesh triangle: three vertices in cyclic order (the order fixes the orientation: the normal
// points to the side from which they run counter-clockwise), three face neighbours and an ID
// equal to its index in the mesh's face array.
//
// Neighbour i is the face across the edge opposite vertex i, i.e. the edge
// (vertex (i+1) mod 3, vertex (i+2) mod 3); null on a boundary edge. Each non-null vertex slot
// holds one reference to its vertex; neighbours are NOT counted. No range tests on indices.
#pragma once

#include "Orv_SmartCounter.h"
#include "Orv_Vector3D.h"
#include "Orv_Vertex.h"

namespace Orv {

class Orv_Face : public Orv_SmartCounter {
 public:
  Orv_Face();
  // Releases the three vertices (0, 1, 2 in order); neighbours are not touched.
  ~Orv_Face() override;
  // Copies only the ID.
  virtual Orv_Face& operator=(const Orv_Face& f);
  Orv_Face(const Orv_Face&) = delete;

  Orv_Vertex* GetVertex(int i) { return pVertex_[i]; }
  const Orv_Vertex* GetVertex(int i) const { return pVertex_[i]; }
  // Stores v as vertex i (reference taken before the old vertex is released); v gets this face
  // as its incident face when it has none.
  void SetVertex(Orv_Vertex& v, int i);
  void SetVertex(Orv_Vertex& a, Orv_Vertex& b, Orv_Vertex& c);

  Orv_Face* GetFaceNeighbor(int i) { return pFaceNeighbor_[i]; }
  const Orv_Face* GetFaceNeighbor(int i) const { return pFaceNeighbor_[i]; }
  void SetFaceNeighbor(Orv_Face* f, int i) { pFaceNeighbor_[i] = f; }
  void SetFaceNeighbor(Orv_Face* f0, Orv_Face* f1, Orv_Face* f2) {
    pFaceNeighbor_[0] = f0;
    pFaceNeighbor_[1] = f1;
    pFaceNeighbor_[2] = f2;
  }
  // The neighbour across the edge opposite v; null when v is not in this face.
  Orv_Face* GetFaceNeighbor(const Orv_Vertex& v);
  // The neighbour across the edge (a, b) (either order); null when it is not an edge here.
  Orv_Face* GetFaceNeighbor(const Orv_Vertex& a, const Orv_Vertex& b);
  // The vertex opposite the edge (a, b); null when (a, b) is not an edge of this face.
  Orv_Vertex* GetVertex(const Orv_Vertex& a, const Orv_Vertex& b);

  // Index of the vertex opposite the edge (a, b), either order; -1 when it is not an edge.
  int GetEdgeNumber(const Orv_Vertex& a, const Orv_Vertex& b) const;
  // First i whose neighbour is f; -1 when f is not a neighbour.
  int GetEdgeNumber(const Orv_Face& f) const;
  // Index of v among the vertices (= the edge opposite v); -1 when v is not in this face.
  int GetEdgeNumber(const Orv_Vertex& v) const;
  // The vertex after v in cyclic order; null when v is not in this face.
  Orv_Vertex* GetNextVertex(const Orv_Vertex& v);

  unsigned GetID() const { return ID_; }
  void SetID(unsigned id) { ID_ = id; }

  // 0.5 |(p1 - p0) ^ (p2 - p0)|; 0 when a vertex is missing.
  Orv_Float GetArea() const;
  // Sum of the squared edge lengths.
  Orv_Float GetEdgeSquareNorm() const;
  // Perimeter.
  Orv_Float GetEdgeLength() const;
  // Unit normal (p1 - p0) ^ (p2 - p0); (1, 0, 0) for a degenerate face.
  Orv_Vector3D ComputeNormal() const;

 protected:
  Orv_Vertex* pVertex_[3];
  Orv_Face* pFaceNeighbor_[3];
  unsigned ID_;
};

}  // namespace Orv
