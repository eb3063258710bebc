// Test meshes for the geodesic computations, as flat records (see MeshFixtures.h for the
// records, BuildMesh, Icosphere, Union and Translated, which are reused here).
//
//   FlatGrid(n, spacing, diag)   open grid of n x n squares of integer side `spacing` in the
//                                plane z = 0, vertex (i, j) at (i s, j s) with index
//                                GridIndex(n, i, j) = j (n + 1) + i; V (n+1)^2, F 2 n^2
//       kUniformDiagonals        every square split from (i, j) to (i+1, j+1)
//       kAlternatingDiagonals    the split turns with the parity of i + j, so the diagonals
//                                form diamonds and every interior vertex of even parity has
//                                valence 8, of odd parity valence 4
//   ShearedGrid(n, shear)        FlatGrid(n, 1, uniform) with x += shear * y: with shear 0.7
//                                every lower triangle has an obtuse angle (about 125 degrees)
//                                at its corner (i+1, j)
//   TwoComponents()              a unit icosphere of level 2 and a second one of level 1
//                                moved by (4, 0, 0): vertices 0..161 and 162..203
//
// Header-only; link orv_mesh.
#pragma once

#include <cmath>

#include "MeshFixtures.h"

namespace orvtest {

enum GridDiagonals { kUniformDiagonals, kAlternatingDiagonals };

inline int GridIndex(int n, int i, int j) { return j * (n + 1) + i; }

inline MeshRecords FlatGrid(int n, int spacing = 1, GridDiagonals diag = kUniformDiagonals) {
  MeshRecords m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.points.push_back(MakePoint(double(i) * spacing, double(j) * spacing, 0));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = GridIndex(n, i, j), b = GridIndex(n, i + 1, j);
      const int c = GridIndex(n, i + 1, j + 1), d = GridIndex(n, i, j + 1);
      if (diag == kUniformDiagonals || (i + j) % 2 == 0) {  // diagonal a-c
        m.faces.push_back(MakeTriangle(a, b, c));
        m.faces.push_back(MakeTriangle(a, c, d));
      } else {  // diagonal b-d
        m.faces.push_back(MakeTriangle(a, b, d));
        m.faces.push_back(MakeTriangle(b, c, d));
      }
    }
  return m;
}

inline MeshRecords ShearedGrid(int n, double shear = 0.7) {
  MeshRecords m = FlatGrid(n, 1, kUniformDiagonals);
  for (PointCoordinateData& p : m.points) p.p[0] = static_cast<float>(p.p[0] + shear * p.p[1]);
  return m;
}

inline MeshRecords TwoComponents() { return Union(Icosphere(2), Translated(Icosphere(1), 4, 0, 0)); }

}  // namespace orvtest
