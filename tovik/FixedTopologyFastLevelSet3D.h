// Fixed-topology digital level set on a voxel grid.
//
// The region is an integer level set with four values per voxel (_phi):
//   +3 far outside (on no list)      +1 outside boundary (in the outside list)
//   -1 inside boundary (inside list) -3 far inside (on no list)
// A voxel is inside when its value is negative. Only the boundary voxels are held, in two
// lists (a narrow band); one sweep (totalscansmooth) visits only those. A boundary voxel
// changes side only where its integer speed allows it (> 0 may join the region, < 0 may
// leave it, 0 frozen) and all the move tests accept the flip: bNoTpChange, bNoTpChange2
// (simple-point tests, only with the topology flag on), bWellComposed (no critical 2x2 /
// 2x2x2 configuration, always on) and TestRegularity (only when _regularityThreshold != 0).
// Each depends on the voxel's 3x3x3 block alone, so the sweep evaluates them together on
// one reading of the block.
//
// Grid and indexing: voxel (x, y, z), x fastest, has the linear index
// x + _xsize * y + _xysize * z. Float images handed to the class are indexed
// image[z][y][x] (Z pointers to Y pointers to rows of X floats) and are borrowed, never
// freed. getLevelSetFunction() returns the _phi array in the same linear order.
//
// Grid border: only interior voxels (1 <= x <= _xsize - 2, likewise y and z) are ever
// listed, so every test reads a 3x3x3 block inside the grid. A voxel on the grid border
// keeps the side it was given by Initialize whatever its speed; regions and speeds that
// stay two voxels clear of the border evolve exactly as if the grid were unbounded.
//
// Output: the drivers print the running sweep number on a line of its own before every
// sweep, and the staged drivers print "Stage <n>" before each stage, to standard output.
// Nothing is reported on failure; no exceptions are thrown.
#pragma once

#include <cstddef>
#include <vector>

// Ordered list of voxel indices, visited by passes from the front: a pass removes entries
// under its cursor or steps over them, and entries are appended at the back (a pass that
// reaches them visits them too). The entries are held in list order in one array; the
// entries a pass removes leave a gap just behind its cursor (the entries it steps over
// move down across the gap), closed by the next begin(). A pass thus reads and writes
// memory in order, where nodes of a linked pool end up scattered as entries come and go.
// Reset reserves room so that appends allocate nothing until that room is used up.
class BoundaryList {
 public:
  BoundaryList() = default;
  // Empties the list, releases its storage and reserves room for poolSize entries.
  void Reset(int poolSize);
  // Appends voxel v after the last entry.
  void append(int v) { _items.push_back(v); }
  // Visiting: begin() puts the cursor on the first entry; current() is its voxel (-1 when
  // the cursor is past the last entry or no pass has begun).
  void begin();
  int current() const { return _visiting && _read < _items.size() ? _items[_read] : -1; }
  // Moves the cursor to the following entry.
  void advance() {
    if (_visiting && _read < _items.size()) _items[_write++] = _items[_read++];
  }
  // Removes the entry under the cursor; the cursor moves to the entry that followed it.
  void remove() {
    if (_visiting && _read < _items.size()) ++_read;
  }
  int count() const { return static_cast<int>(_items.size() - (_read - _write)); }
  // The voxels held, in list order (for inspection and tests).
  std::vector<int> Contents() const;

 private:
  std::vector<int> _items;
  size_t _write = 0;  // end of the entries kept before the cursor
  size_t _read = 0;   // the cursor; [_write, _read) is the gap of removed entries
  bool _visiting = false;
};

class CFixedTopologyFastLevelSet3D {
 public:
  CFixedTopologyFastLevelSet3D();
  ~CFixedTopologyFastLevelSet3D();
  CFixedTopologyFastLevelSet3D(const CFixedTopologyFastLevelSet3D&) = delete;
  CFixedTopologyFastLevelSet3D& operator=(const CFixedTopologyFastLevelSet3D&) = delete;

  // Builds the level set from initialImage[z][y][x]: +3 where the value is > 0, else -3
  // (0 and NaN count as inside); the interior voxels next to the other side (6-neighbours)
  // become +1 / -1 and are listed in scan order (z outermost, x innermost). Each list's
  // node pool holds (int)(voxels * poolFraction) nodes, at least b0 + 1 when that is
  // smaller than the initial boundary count b0. Speeds are all 0. Earlier arrays are
  // released. Returns false (and leaves the object empty, so that drivers do nothing)
  // when a size is below 1, the voxel count does not fit an int, or the image is null.
  bool Initialize(float*** initialImage, int xsize, int ysize, int zsize, float poolFraction);

  void SetTopologyFlag(bool flag) { _bTopologyFlag = flag; }

  // Builds the n x n x n integer Gaussian window used by the window speeds (the corner
  // weight is 2) and the thresholds trunc(sum * low), trunc(sum * high).
  // (1.0, 3, 0.5, 0.5) gives 8/5/3/2, sum 90, thresholds 45 and 45. n below 1 gives an
  // empty window (sum 0).
  void setGaussWin(float sigma, int n, float low, float high);

  // Drivers. Each copies speedImage[z][y][x] (truncated towards zero; NaN gives 0) into
  // _speed and continues from the current level set.
  // Regularity stages 10, 9, ... down to lastThreshold (at least the stage 10), each
  // printing "Stage <n>" and sweeping until nothing changes; returns the total number of
  // sweeps (numbered continuously across stages). Leaves the threshold at lastThreshold-1.
  int ComputeGenusZeroSurfaceMultiStage(float*** speedImage, int lastThreshold);
  // Regularity off; sweeps until nothing changes; returns the number of sweeps.
  int ComputeGenusZeroSurface(float*** speedImage);
  // As above with the speed set to 0 at every linear index in frozen (indices outside the
  // grid are skipped).
  int ComputeGenusZeroSurface(float*** speedImage, std::vector<int>& frozen);
  // Threshold unchanged; at most maxSweeps sweeps; always returns false.
  bool ComputeGenusZeroSurface(float*** speedImage, int maxSweeps);
  // Threshold t; prints "Stage 1"; sweeps until nothing changes; returns the sweep count.
  int ComputeGenusZeroSurfaceTwoStage(float*** speedImage, int threshold);
  // Regularity off, one sweep; returns whether a voxel changed side.
  bool UpdateOneIter();
  // Up to `rounds` rounds of smoothspeed + one sweep, printing the round index before each
  // and "_bChange=<0|1>  iter=<i>  " at the end.
  void update(int rounds);
  // Rounds of ComputeSmoothingSpeedWithFixedMap + one sweep while something changes and
  // fewer than maxRounds rounds ran; returns the number of rounds.
  int SmoothSurfaceWithFixedMap(int* fixed, int maxRounds);

  // Window speeds: set _speed of the listed voxels only (arrays indexed by linear index,
  // one entry per voxel).
  void smoothspeed();
  void GMsmoothspeed(float* a, float* b, int* c);
  void GMExpandSpeed(int* a, int* b);
  void ComputeSmoothingSpeedWithFixedMap(int* fixed);

  // One sweep: grow, clean inside, shrink, clean outside. Sets _bChange when a voxel moved.
  void totalscansmooth();

  // Prints the sizes and writes _phi as native 32-bit ints, x fastest, to path; nothing is
  // written when the file cannot be created. Returns whether the whole array was written.
  bool writeResult(const char* path);

  // The level set, one int per voxel (owned by the object, valid until it is destroyed or
  // re-initialised); null before Initialize.
  int* getLevelSetFunction() { return _phi.empty() ? nullptr : _phi.data(); }

  // Move tests on the 3x3x3 block B of voxel v (1 accept, 0 refuse). Block position
  // 9 dz + 3 dy + dx (each 0..2, 13 is v). Outside means _phi > 0, inside _phi < 0.
  // A voxel that is not interior to the grid is refused by every test that reads B.
  // bNoTpChange: simple point with the outside 26-connected and the inside 6-connected:
  // one 26-component of outside voxels in B - v and one 6-component of inside voxels in
  // the 18-neighbourhood touching a face of v. Accepts at once with the topology flag off.
  int bNoTpChange(unsigned int v);
  // The same with the roles of inside and outside exchanged.
  int bNoTpChange2(unsigned int v);
  // Refuses when flipping v leaves a 2x2 checkerboard in one of the three axis planes
  // through v, or a 2x2x2 cube around v whose only two voxels of one side are opposite
  // corners. Accepts at once when the well-composedness flag is off.
  int bWellComposed(unsigned int v);
  // Threshold t = _regularityThreshold: 0 accepts; a grow move (speed > 0) needs more than
  // t inside voxels in B - v, a shrink move (speed < 0) more than t outside voxels; speed 0
  // is accepted only for t < 0.
  int TestRegularity(unsigned int v);
  // Called directly, bNoTpChange and bNoTpChange2 leave the marks of their 6-component
  // count in _nb and bWellComposed the inside marks of the block after the move; the sweep
  // applies the same tests without touching _nb.
  // Components of the marks in _nb (by block position) for type 6, 18 or 26 (step limit
  // 1, 2 or 3 in city-block distance between positions of each other's 3x3x3 block); a
  // component counts only when it holds a position within the step limit of the centre
  // (type 6: a face position, 18: a non-corner position, 26: any). Other types give 0.
  int CountConnectedComponents(int type);

  // Inspection (tests and callers that evolve the speed themselves).
  int* getSpeed() { return _speed.empty() ? nullptr : _speed.data(); }
  const BoundaryList& insideList() const { return _insideList; }
  const BoundaryList& outsideList() const { return _outsideList; }
  void setRegularityThreshold(int t) { _regularityThreshold = t; }
  int regularityThreshold() const { return _regularityThreshold; }
  void setWellComposedFlag(bool flag) { _bWellComposedFlag = flag; }
  int kernelSum() const { return _kernelSum; }
  int lowThreshold() const { return _lowThreshold; }
  int highThreshold() const { return _highThreshold; }
  const std::vector<int>& gaussKernel() const { return _gaussKernel; }
  unsigned char* neighbourMarks() { return _nb; }

 private:
  void CopySpeed(float*** speedImage);
  int SweepUntilStable(int& k);
  // The block of the interior voxel v as two sets of positions (bit 9 dz + 3 dy + dx):
  // the inside (_phi < 0) and the outside (_phi > 0) voxels.
  struct BlockSides {
    unsigned int inside;
    unsigned int outside;
  };
  BlockSides LoadBlock(unsigned int v) const;
  // Verdict of the move tests on the listed (so interior) voxel v for a grow move (speed
  // > 0) or a shrink move (speed < 0): the same as bNoTpChange, bNoTpChange2,
  // bWellComposed and TestRegularity together, on one reading of the block.
  bool MoveAccepted(int v, bool grow) const;
  bool IsInterior(int v) const;
  int WindowSum(int v, const unsigned char* member) const;
  void MarkInsideMembership();

  std::vector<int> _gaussKernel;
  int _halfWidth;
  int _winSize;
  int _kernelSum;
  int _lowThreshold;
  int _highThreshold;
  float _sigma;
  std::vector<int> _speed;
  std::vector<int> _phi;
  int _ysize;
  int _xsize;
  int _zsize;
  int _xysize;
  bool _bChange;
  BoundaryList _insideList;
  BoundaryList _outsideList;
  unsigned char _nb[27];
  float*** _initialImage;
  bool _bTopologyFlag;
  bool _bWellComposedFlag;
  int _regularityThreshold;
  // Scratch for the window speeds: per-voxel membership marks and the breadth-first
  // queue of smoothspeed's reachability search (kept to avoid reallocating per call).
  std::vector<unsigned char> _member;
  std::vector<int> _queue;
};
