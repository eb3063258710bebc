// A boundary edge (an edge used by exactly one triangle), collected for the boundary penalty.
#pragma once

#include <utility>

class border {
 public:
  border(int v1, int v2, int tri)
      : _vertLow(v1 < v2 ? v1 : v2), _vertHigh(v1 < v2 ? v2 : v1), _triIndex(tri) {}

  // Ordered by the vertex pair (smaller index first, then larger); the triangle takes no
  // part, so a set holds one entry per pair and keeps the first one inserted.
  bool operator<(const border& b) const {
    return std::make_pair(_vertLow, _vertHigh) < std::make_pair(b._vertLow, b._vertHigh);
  }

  int _vertLow;
  int _vertHigh;
  int _triIndex;
};
