// Move tests of the fixed-topology level set: the two simple-point tests, the
// well-composedness test, the regularity test and the 3x3x3 component counter.
//
// Block positions: (dz, dy, dx) with each coordinate in {0, 1, 2} (1 is the voxel's own
// coordinate) has the position number 9 dz + 3 dy + dx; 13 is the voxel itself and the
// corners are 0, 2, 6, 8, 18, 20, 24 and 26. Outside means a level-set value > 0, inside
// a value < 0. A voxel that is not interior to the grid has no full block: every test
// refuses it (the sweep never asks, since only interior voxels are listed).
//
// The tests work on 27-bit sets of block positions (bit p for position p). A set is grown
// by its neighbours with shifts (one step in x is one bit, in y three, in z nine), so one
// component is flooded in a few word operations instead of a queue walk; the sweep reads a
// block once and runs the four tests on the same two sets.
#include "FixedTopologyFastLevelSet3D.h"

#include <cstdint>
#include <cstring>

namespace {

using Marks = uint32_t;

inline constexpr int Pos(int z, int y, int x) { return 9 * z + 3 * y + x; }
inline constexpr Marks Bit(int p) { return Marks{1} << p; }

constexpr Marks kBlock = (Marks{1} << 27) - 1;
constexpr Marks kCentre = Bit(13);

// Positions whose coordinate c (0: x, 1: y, 2: z) has the value `value`.
constexpr Marks Layer(int c, int value) {
  Marks m = 0;
  for (int p = 0; p < 27; ++p) {
    const int coord[3] = {p % 3, (p / 3) % 3, p / 9};
    if (coord[c] == value) m |= Bit(p);
  }
  return m;
}

// Positions at city-block distance at most `limit` from the centre.
constexpr Marks WithinSteps(int limit) {
  Marks m = 0;
  for (int p = 0; p < 27; ++p) {
    const int d = (p % 3 == 1 ? 0 : 1) + ((p / 3) % 3 == 1 ? 0 : 1) + (p / 9 == 1 ? 0 : 1);
    if (d <= limit) m |= Bit(p);
  }
  return m;
}

constexpr Marks kLowX = Layer(0, 0), kHighX = Layer(0, 2);
constexpr Marks kLowY = Layer(1, 0), kHighY = Layer(1, 2);
constexpr Marks kCorners = kBlock & ~WithinSteps(2);
// Positions a component must hold to be counted, by step limit 1, 2, 3.
constexpr Marks kCountedPositions[4] = {0, WithinSteps(1), WithinSteps(2), kBlock};
constexpr Marks kFaces = WithinSteps(1) & ~kCentre;

// One step in each direction along one axis, added to m.
inline Marks GrowX(Marks m) { return m | ((m & ~kHighX) << 1) | ((m & ~kLowX) >> 1); }
inline Marks GrowY(Marks m) { return m | ((m & ~kHighY) << 3) | ((m & ~kLowY) >> 3); }
inline Marks GrowZ(Marks m) { return m | ((m << 9) & kBlock) | (m >> 9); }

// m and its neighbours within the step limit (1: faces, 2: faces and edges, 3: all 26).
inline Marks Grow(Marks m, int limit) {
  if (limit == 1) {
    return GrowX(m) | GrowY(m) | GrowZ(m);
  }
  if (limit == 2) {
    const Marks x = GrowX(m);
    return GrowY(x) | GrowZ(x) | GrowZ(GrowY(m));
  }
  return GrowZ(GrowY(GrowX(m)));
}

inline Marks LowestBit(Marks m) { return m & (~m + 1); }

// The component of `marks` that holds the positions of `seed`.
inline Marks Flood(Marks seed, Marks marks, int limit) {
  Marks part = seed;
  for (;;) {
    const Marks next = Grow(part, limit) & marks;
    if (next == part) return part;
    part = next;
  }
}

int CountComponents(Marks marks, int limit) {
  int count = 0;
  Marks rest = marks;
  while (const Marks start = rest & kCountedPositions[limit]) {
    rest &= ~Flood(LowestBit(start), marks, limit);
    ++count;
  }
  return count;
}

// Simple-point condition of the centre: the voxels of one side (`side26`, centre excluded)
// form one 26-component, and those of the other side in the 18-neighbourhood (`other`)
// form exactly one 6-component that touches a face of the centre.
inline bool SimplePoint(Marks side26, Marks other) {
  const Marks a = side26 & ~kCentre;
  if (a == 0 || Flood(LowestBit(a), a, 3) != a) return false;
  const Marks b = other & ~(kCentre | kCorners);
  const Marks faces = b & kFaces;
  if (faces == 0) return false;
  return (faces & ~Flood(LowestBit(faces), b, 1)) == 0;
}

// The 2x2 squares through the centre in the three axis planes (each as its two diagonals)
// and the 2x2x2 cubes around the centre (each with its four space diagonals).
struct WellComposedTables {
  Marks squareDiagonal[12][2];
  Marks cube[8];
  Marks cubeDiagonal[8][4];
};

constexpr WellComposedTables BuildWellComposedTables() {
  WellComposedTables t{};
  int s = 0;
  for (int plane = 0; plane < 3; ++plane)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        int cell[2][2] = {};
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) {
            const int u = i + a, w = j + b;
            cell[a][b] = plane == 0 ? Pos(1, u, w) : plane == 1 ? Pos(u, 1, w) : Pos(u, w, 1);
          }
        t.squareDiagonal[s][0] = Bit(cell[0][0]) | Bit(cell[1][1]);
        t.squareDiagonal[s][1] = Bit(cell[0][1]) | Bit(cell[1][0]);
        ++s;
      }
  int c = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        Marks all = 0;
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b)
            for (int e = 0; e < 2; ++e) all |= Bit(Pos(i + a, j + b, k + e));
        t.cube[c] = all;
        int d = 0;
        for (int b = 0; b < 2; ++b)
          for (int e = 0; e < 2; ++e)
            t.cubeDiagonal[c][d++] = Bit(Pos(i, j + b, k + e)) | Bit(Pos(i + 1, j + 1 - b, k + 1 - e));
        ++c;
      }
  return t;
}

constexpr WellComposedTables kWellComposed = BuildWellComposedTables();

// No checkerboard square and no cube whose only voxels of one side are two opposite
// corners, in the inside set `after` (the block as it would be after the move).
inline bool WellComposed(Marks after) {
  for (const auto& d : kWellComposed.squareDiagonal) {
    const Marks s = after & (d[0] | d[1]);
    if (s == d[0] || s == d[1]) return false;
  }
  for (int c = 0; c < 8; ++c) {
    const Marks cube = kWellComposed.cube[c];
    const Marks s = after & cube;
    for (Marks d : kWellComposed.cubeDiagonal[c])
      if (s == d || s == (cube ^ d)) return false;
  }
  return true;
}

inline int CountMarks(Marks m) { return __builtin_popcount(m); }

// Writes the set m as 27 byte marks.
void StoreMarks(Marks m, unsigned char* nb) {
  for (int p = 0; p < 27; ++p) nb[p] = (m >> p) & 1u;
}

}  // namespace

CFixedTopologyFastLevelSet3D::BlockSides CFixedTopologyFastLevelSet3D::LoadBlock(unsigned int v) const {
  const int base = static_cast<int>(v) - (_xsize + _xysize + 1);
  BlockSides b{0, 0};
  for (int dz = 0; dz < 3; ++dz)
    for (int dy = 0; dy < 3; ++dy) {
      const int* row = &_phi[static_cast<size_t>(base + dz * _xysize + dy * _xsize)];
      for (int dx = 0; dx < 3; ++dx) {
        const int p = Pos(dz, dy, dx);
        b.inside |= Marks{row[dx] < 0} << p;
        b.outside |= Marks{row[dx] > 0} << p;
      }
    }
  return b;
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
  Marks marks = 0;
  for (int p = 0; p < 27; ++p)
    if (_nb[p]) marks |= Bit(p);
  return CountComponents(marks, limit);
}

int CFixedTopologyFastLevelSet3D::bNoTpChange(unsigned int v) {
  if (!_bTopologyFlag) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  const BlockSides b = LoadBlock(v);
  // Outside 26-connected in the 26-neighbourhood; inside 6-connected in the
  // 18-neighbourhood, touching a face of v. The marks left are those of the inside count.
  StoreMarks(b.inside & ~(kCentre | kCorners), _nb);
  return SimplePoint(b.outside, b.inside) ? 1 : 0;
}

int CFixedTopologyFastLevelSet3D::bNoTpChange2(unsigned int v) {
  if (!_bTopologyFlag) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  const BlockSides b = LoadBlock(v);
  StoreMarks(b.outside & ~(kCentre | kCorners), _nb);
  return SimplePoint(b.inside, b.outside) ? 1 : 0;
}

int CFixedTopologyFastLevelSet3D::bWellComposed(unsigned int v) {
  if (!_bWellComposedFlag) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  // The block as it would be after the move: v changes side.
  const Marks after = LoadBlock(v).inside ^ kCentre;
  StoreMarks(after, _nb);
  return WellComposed(after) ? 1 : 0;
}

int CFixedTopologyFastLevelSet3D::TestRegularity(unsigned int v) {
  const int t = _regularityThreshold;
  if (t == 0) return 1;
  if (!IsInterior(static_cast<int>(v))) return 0;
  const int speed = _speed[v];
  if (speed == 0) return t < 0 ? 1 : 0;
  const BlockSides b = LoadBlock(v);
  // A grow move counts the inside around v, a shrink move the outside.
  const int n = CountMarks((speed > 0 ? b.inside : b.outside) & ~kCentre);
  return n > t ? 1 : 0;
}

bool CFixedTopologyFastLevelSet3D::MoveAccepted(int v, bool grow) const {
  const bool topology = _bTopologyFlag;
  const int t = _regularityThreshold;
  if (!topology && !_bWellComposedFlag && t == 0) return true;
  const BlockSides b = LoadBlock(static_cast<unsigned int>(v));
  // Each test depends on the block alone, so the cheapest refusals come first; the verdict
  // is that of the four tests in the sweep's order.
  if (t != 0 && !(CountMarks((grow ? b.inside : b.outside) & ~kCentre) > t)) return false;
  if (topology && !(SimplePoint(b.outside, b.inside) && SimplePoint(b.inside, b.outside))) return false;
  return !_bWellComposedFlag || WellComposed(b.inside ^ kCentre);
}
