// Walk over the neighbour vertices around one vertex, with the faces on both sides of each
// edge (origin, neighbour).
//
// Position (right face F, origin O, current neighbour D, left face L): F holds O, D and the
// next neighbour (GetRightVertex); L lies across the edge (O, D). On a consistently oriented
// surface the walk turns counter-clockwise about the outward normal. On a boundary vertex of k
// faces it yields k + 1 neighbours: the last neighbour on the right comes at an extra
// position with a null right face; then the walk rewinds to the left end of the fan. The end
// iterator has all pointers null; equality compares pointers, never the count. Walks and
// rewinds stop after kMaxWalkSteps steps (damaged connectivity only).
#pragma once

#include "Orv_Config.h"

namespace Orv {

class Orv_Face;
class Orv_Vertex;

class Orv_VertexIterator {
 public:
  Orv_VertexIterator()
      : pFace_(nullptr), pOrigin_(nullptr), pDirection_(nullptr), pPrevFace_(nullptr), IncrementCount_(0) {}
  Orv_VertexIterator(Orv_Face* rightFace, Orv_Vertex* origin, Orv_Vertex* direction,
                     Orv_Face* leftFace = nullptr, unsigned count = 0)
      : pFace_(rightFace), pOrigin_(origin), pDirection_(direction), pPrevFace_(leftFace), IncrementCount_(count) {}

  // The current neighbour (null at the end).
  Orv_Vertex* operator*() const { return pDirection_; }
  // The face holding origin, current and next neighbour; null at the extra boundary position.
  Orv_Face* GetRightFace() const { return pFace_; }
  // The face across the edge (origin, current neighbour); null on a boundary edge.
  Orv_Face* GetLeftFace() const;
  // The next neighbour: third vertex of the right face.
  Orv_Vertex* GetRightVertex() const;
  // The previous neighbour: third vertex of the left face (caches the left face).
  Orv_Vertex* GetLeftVertex();
  Orv_Vertex* GetOrigin() const { return pOrigin_; }
  unsigned GetIncrementCount() const { return IncrementCount_; }

  Orv_VertexIterator& operator++();

  bool operator==(const Orv_VertexIterator& o) const {
    return pFace_ == o.pFace_ && pOrigin_ == o.pOrigin_ && pDirection_ == o.pDirection_ &&
           pPrevFace_ == o.pPrevFace_;
  }
  bool operator!=(const Orv_VertexIterator& o) const { return !(*this == o); }

 private:
  void SetEnd() { *this = Orv_VertexIterator(); }

  Orv_Face* pFace_;
  Orv_Vertex* pOrigin_;
  Orv_Vertex* pDirection_;
  Orv_Face* pPrevFace_;
  unsigned IncrementCount_;
};

}  // namespace Orv
