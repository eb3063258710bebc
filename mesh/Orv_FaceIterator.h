// Walk over the faces around one vertex (its one-ring fan).
//
// On a consistently oriented surface the walk turns counter-clockwise about the outward
// normal, starting at the vertex's incident face. On a boundary vertex the walk runs to the
// right end of the fan, then rewinds to its left end and continues up to the face before the
// start. The end iterator has all pointers null; equality compares pointers, never the count.
// Walks stop after kMaxWalkSteps increments (damaged connectivity only).
#pragma once

#include "Orv_Config.h"

namespace Orv {

class Orv_Face;
class Orv_Vertex;

class Orv_FaceIterator {
 public:
  Orv_FaceIterator() : pFace_(nullptr), pOrigin_(nullptr), pDirection_(nullptr), IncrementCount_(0) {}
  Orv_FaceIterator(Orv_Face* face, Orv_Vertex* origin, Orv_Vertex* direction, unsigned count = 0)
      : pFace_(face), pOrigin_(origin), pDirection_(direction), IncrementCount_(count) {}

  // The current face (null at the end).
  Orv_Face* operator*() const { return pFace_; }
  // The current face's vertex on the edge through which the walk entered it.
  Orv_Vertex* GetLeftVertex() const { return pDirection_; }
  // The third vertex of the current face besides the origin and the left vertex.
  Orv_Vertex* GetRightVertex() const;
  Orv_Vertex* GetOrigin() const { return pOrigin_; }
  unsigned GetIncrementCount() const { return IncrementCount_; }

  Orv_FaceIterator& operator++();

  bool operator==(const Orv_FaceIterator& o) const {
    return pFace_ == o.pFace_ && pOrigin_ == o.pOrigin_ && pDirection_ == o.pDirection_;
  }
  bool operator!=(const Orv_FaceIterator& o) const { return !(*this == o); }

 private:
  void SetEnd() { *this = Orv_FaceIterator(); }

  Orv_Face* pFace_;
  Orv_Vertex* pOrigin_;
  Orv_Vertex* pDirection_;
  unsigned IncrementCount_;
};

}  // namespace Orv
