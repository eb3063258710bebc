/*
 * Steps a walk around the origin vertex by crossing the edge between the origin and the current
 * right vertex. The origin's incident face marks where the walk ends, so it must not change during
 * a walk.
 */
#include "Orv_FaceIterator.h"

#include "Orv_Face.h"
#include "Orv_Vertex.h"

namespace Orv {

Orv_Vertex* Orv_FaceIterator::GetRightVertex() const {
  if (pFace_ == nullptr || pOrigin_ == nullptr || pDirection_ == nullptr) return nullptr;
  return pFace_->GetVertex(*pDirection_, *pOrigin_);
}

Orv_FaceIterator& Orv_FaceIterator::operator++() {
  if (IncrementCount_ > kMaxWalkSteps || pFace_ == nullptr || pDirection_ == nullptr ||
      pOrigin_ == nullptr) {
    SetEnd();
    return *this;
  }
  Orv_Face* start = pOrigin_->GetFace();
  Orv_Vertex* right = pFace_->GetVertex(*pOrigin_, *pDirection_);
  Orv_Face* nb = pFace_->GetFaceNeighbor(*pDirection_);  // across the edge (origin, right)
  if (nb == start) {
    SetEnd();
    return *this;
  }
  if (nb != nullptr) {
    pFace_ = nb;
    pDirection_ = right;
    ++IncrementCount_;
    return *this;
  }
  // The right boundary of the fan is reached: rewind to its left end.
  Orv_Face* g = pFace_;
  Orv_Vertex* dir = right;
  for (unsigned steps = 0;; ++steps) {
    if (dir == nullptr || steps >= kMaxWalkSteps) {
      SetEnd();
      return *this;
    }
    // The neighbour is read before dir moves on, because it lies across the edge opposite the old
    // dir.
    Orv_Face* next = g->GetFaceNeighbor(*dir);
    dir = g->GetVertex(*pOrigin_, *dir);
    if (next == nullptr) break;
    g = next;
  }
  // In a fan A, B, C started at B, the walk gives B, C, rewinds to A, and then ends on meeting B.
  // Started at A, the rewind comes back to A and ends here.
  if (g == start || dir == nullptr) {
    SetEnd();
    return *this;
  }
  pFace_ = g;
  pDirection_ = dir;
  ++IncrementCount_;
  return *this;
}

}  // namespace Orv
