// Move tests of the fixed-topology level set: the two simple-point tests, the
// well-composedness test, the regularity test and the 3x3x3 component counter.
//
// Block positions: (dz, dy, dx) with each coordinate in {0, 1, 2} (1 is the voxel's own
// coordinate) has the position number 9 dz + 3 dy + dx; 13 is the voxel itself and the
// corners are 0, 2, 6, 8, 18, 20, 24 and 26. Outside means a level-set value > 0, inside
// a value < 0. A voxel that is not interior to the grid has no full block: every test
// refuses it (the sweep never asks, since only interior voxels are listed).
#include "FixedTopologyFastLevelSet3D.h"

#include <cstdlib>

namespace {

const int kCorners[8] = {0, 2, 6, 8, 18, 20, 24, 26};

inline int Pos(int z, int y, int x) { return 9 * z + 3 * y + x; }

// Adjacency inside the 3x3x3 block, precomputed once: for step limit L (1, 2, 3), the
// positions of the block around p (clipped to the cube, z outermost, x innermost) at
// city-block distance 1..L from p, and every position's distance to the centre.
struct BlockTables {
  int distToCentre[27];
  int count[4][27];
  int neighbours[4][27][26];
};

BlockTables BuildTables() {
  BlockTables t{};
  for (int p = 0; p < 27; ++p) {
    const int pz = p / 9, py = (p / 3) % 3, px = p % 3;
    t.distToCentre[p] = std::abs(pz - 1) + std::abs(py - 1) + std::abs(px - 1);
    for (int limit = 1; limit <= 3; ++limit) {
      int n = 0;
      for (int z = pz - 1; z <= pz + 1; ++z)
        for (int y = py - 1; y <= py + 1; ++y)
          for (int x = px - 1; x <= px + 1; ++x) {
            if (z < 0 || z > 2 || y < 0 || y > 2 || x < 0 || x > 2) continue;
            int d = std::abs(z - pz) + std::abs(y - py) + std::abs(x - px);
            if (d >= 1 && d <= limit) t.neighbours[limit][p][n++] = Pos(z, y, x);
          }
      t.count[limit][p] = n;
    }
  }
  return t;
}

const BlockTables& Tables() {
  static const BlockTables tables = BuildTables();
  return tables;
}

}  // namespace

void CFixedTopologyFastLevelSet3D::LoadBlock(unsigned int v, int* block) const {
  const int base = static_cast<int>(v) - (_xsize + _xysize + 1);
  for (int dz = 0; dz < 3; ++dz)
    for (int dy = 0; dy < 3; ++dy) {
      const int* row = &_phi[static_cast<size_t>(base + dz * _xysize + dy * _xsize)];
      for (int dx = 0; dx < 3; ++dx) block[Pos(dz, dy, dx)] = row[dx];
    }
}

int CFixedTopologyFastLevelSet3D::CountConnectedComponents(int type) {
  int limit;
  if (type == 6)
    limit = 1;
  else if (type == 18)
    limit = 2;
  else if (type == 26)
    limit = 3;
  else
    return 0;
  const BlockTables& t = Tables();
  bool visited[27] = {};
  Point3D queue[27];
  int count = 0;
  for (int p = 0; p < 27; ++p) {
    if (!_nb[p] || visited[p] || t.distToCentre[p] > limit) continue;
    ++count;
    visited[p] = true;
    int head = 0, tail = 0;
    queue[tail++] = Point3D{p % 3, (p / 3) % 3, p / 9};
    while (head < tail) {
      const Point3D q = queue[head++];
      const int qp = Pos(q.z, q.y, q.x);
      const int* nbr = t.neighbours[limit][qp];
      for (int k = 0, n = t.count[limit][qp]; k < n; ++k) {
        const int r = nbr[k];
        if (_nb[r] && !visited[r]) {
          visited[r] = true;
          queue[tail++] = Point3D{r % 3, (r / 3) % 3, r / 9};
        }
      }
    }
  }
  return count;
}

int CFixedTopologyFastLevelSet3D::bNoTpChange(unsigned int v) {
  if (!_bTopologyFlag) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  int block[27];
  LoadBlock(v, block);
  // Outside, 26-connected, in the 26-neighbourhood.
  for (int p = 0; p < 27; ++p) _nb[p] = block[p] > 0 ? 1 : 0;
  _nb[13] = 0;
  int c26 = CountConnectedComponents(26);
  // Inside, 6-connected, in the 18-neighbourhood, touching a face of v.
  for (int p = 0; p < 27; ++p) _nb[p] = block[p] < 0 ? 1 : 0;
  _nb[13] = 0;
  for (int c : kCorners) _nb[c] = 0;
  int c6 = CountConnectedComponents(6);
  return (c6 == 1 && c26 == 1) ? 1 : 0;
}

int CFixedTopologyFastLevelSet3D::bNoTpChange2(unsigned int v) {
  if (!_bTopologyFlag) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  int block[27];
  LoadBlock(v, block);
  for (int p = 0; p < 27; ++p) _nb[p] = block[p] < 0 ? 1 : 0;
  _nb[13] = 0;
  int c26 = CountConnectedComponents(26);
  for (int p = 0; p < 27; ++p) _nb[p] = block[p] > 0 ? 1 : 0;
  _nb[13] = 0;
  for (int c : kCorners) _nb[c] = 0;
  int c6 = CountConnectedComponents(6);
  return (c6 == 1 && c26 == 1) ? 1 : 0;
}

int CFixedTopologyFastLevelSet3D::bWellComposed(unsigned int v) {
  if (!_bWellComposedFlag) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  int block[27];
  LoadBlock(v, block);
  // The block as it would be after the move.
  for (int p = 0; p < 27; ++p) _nb[p] = block[p] < 0 ? 1 : 0;
  _nb[13] = _nb[13] ? 0 : 1;
  const unsigned char* nb = _nb;

  // 2-D: the four 2x2 squares around the centre in each axis plane through it.
  for (int plane = 0; plane < 3; ++plane) {
    auto at = [plane](int a, int b) {
      if (plane == 0) return 9 + 3 * a + b;   // dz = 1
      if (plane == 1) return 9 * a + 3 + b;   // dy = 1
      return 9 * a + 3 * b + 1;               // dx = 1
    };
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        unsigned char a = nb[at(i, j)], b = nb[at(i, j + 1)];
        unsigned char c = nb[at(i + 1, j)], d = nb[at(i + 1, j + 1)];
        if (a == d && b != a && c != a) return 0;
      }
  }

  // 3-D: in each 2x2x2 cube around the centre, two opposite corners alike and the six
  // others all different from them.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        unsigned char cube[2][2][2];
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c) cube[a][b][c] = nb[Pos(i + a, j + b, k + c)];
        for (int b = 0; b < 2; ++b)
          for (int c = 0; c < 2; ++c) {
            unsigned char m = cube[0][b][c];
            if (cube[1][1 - b][1 - c] != m) continue;
            int others = 0;
            for (int a2 = 0; a2 < 2; ++a2)
              for (int b2 = 0; b2 < 2; ++b2)
                for (int c2 = 0; c2 < 2; ++c2) {
                  bool diagonal = (a2 == 0 && b2 == b && c2 == c) ||
                                  (a2 == 1 && b2 == 1 - b && c2 == 1 - c);
                  if (!diagonal && cube[a2][b2][c2] != m) ++others;
                }
            if (others == 6) return 0;
          }
      }
  return 1;
}

int CFixedTopologyFastLevelSet3D::TestRegularity(unsigned int v) {
  const int t = _regularityThreshold;
  if (t == 0) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  int block[27];
  LoadBlock(v, block);
  const int speed = _speed[v];
  int n = 0;
  if (speed > 0) {
    for (int p = 0; p < 27; ++p)
      if (p != 13 && block[p] < 0) ++n;
  } else if (speed < 0) {
    for (int p = 0; p < 27; ++p)
      if (p != 13 && block[p] > 0) ++n;
  } else {
    return t < 0 ? 1 : 0;
  }
  return n > t ? 1 : 0;
}
