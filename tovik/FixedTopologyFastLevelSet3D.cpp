// Fixed-topology digital level set: narrow-band lists, sweeps, drivers and window speeds.
// The move tests live in LevelSetMoveTests.cpp.
#include "FixedTopologyFastLevelSet3D.h"

#include "Orv_OutputFile.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>

// ---------------------------------------------------------------------------------------
// BoundaryList

void BoundaryList::Reset(int poolSize) {
  // Swapping with an empty vector gives the old storage back, which clear() would not do, so a
  // list sized for a large grid doesn't keep that memory for a small one.
  std::vector<int>().swap(_items);
  if (poolSize > 0) _items.reserve(static_cast<size_t>(poolSize));
  _write = _read = 0;
  _visiting = false;
}

// Closes the gap left by the previous pass, even one that stopped midway, and keeps the list
// order. With entries 7, 8, 9, stepping over 7 and removing 8 leaves _write = 1 and _read = 2;
// count() gives 2, and the next begin() erases slot 1, leaving 7, 9.
void BoundaryList::begin() {
  if (_read != _write)
    _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(_write),
                 _items.begin() + static_cast<std::ptrdiff_t>(_read));
  _write = _read = 0;
  _visiting = true;
}

// Joins the kept entries before the gap to the unvisited ones from the cursor on, so it is correct
// in the middle of a pass and doesn't move the cursor.
std::vector<int> BoundaryList::Contents() const {
  std::vector<int> out(_items.begin(), _items.begin() + static_cast<std::ptrdiff_t>(_write));
  out.insert(out.end(), _items.begin() + static_cast<std::ptrdiff_t>(_read), _items.end());
  return out;
}

// ---------------------------------------------------------------------------------------
// CFixedTopologyFastLevelSet3D: construction and initialisation

CFixedTopologyFastLevelSet3D::CFixedTopologyFastLevelSet3D()
    : _halfWidth(0),
      _winSize(0),
      _kernelSum(0),
      _lowThreshold(0),
      _highThreshold(0),
      _sigma(0.0f),
      _ysize(0),
      _xsize(0),
      _zsize(0),
      _xysize(0),
      _bChange(false),
      _nb{},
      _initialImage(nullptr),
      _bTopologyFlag(false),
      _bWellComposedFlag(true),
      _regularityThreshold(0) {}

CFixedTopologyFastLevelSet3D::~CFixedTopologyFastLevelSet3D() = default;

// Splits the linear index back into x, y and z. The size test comes first because an empty level
// set has _xysize and _xsize equal to 0, which would then be divisors.
bool CFixedTopologyFastLevelSet3D::IsInterior(int v) const {
  if (v < 0 || static_cast<size_t>(v) >= _phi.size()) return false;
  int z = v / _xysize;
  int rest = v - z * _xysize;
  int y = rest / _xsize;
  int x = rest - y * _xsize;
  return x >= 1 && x <= _xsize - 2 && y >= 1 && y <= _ysize - 2 && z >= 1 && z <= _zsize - 2;
}

bool CFixedTopologyFastLevelSet3D::Initialize(float*** initialImage, int xsize, int ysize,
                                              int zsize, float poolFraction) {
  // The old state is dropped before the arguments are checked, so a refused call also discards the
  // previous level set.
  _phi.clear();
  _speed.clear();
  _member.clear();
  _queue.clear();
  _insideList.Reset(0);
  _outsideList.Reset(0);
  _xsize = _ysize = _zsize = _xysize = 0;
  _initialImage = initialImage;
  if (initialImage == nullptr || xsize < 1 || ysize < 1 || zsize < 1) return false;
  int64_t total = static_cast<int64_t>(xsize) * ysize * zsize;
  if (total > INT_MAX) return false;

  _xsize = xsize;
  _ysize = ysize;
  _zsize = zsize;
  _xysize = xsize * ysize;
  const int n = static_cast<int>(total);
  _speed.assign(static_cast<size_t>(n), 0);
  _phi.assign(static_cast<size_t>(n), 3);
  for (int z = 0; z < zsize; ++z)
    for (int y = 0; y < ysize; ++y) {
      const float* row = initialImage[z][y];
      int* phi = &_phi[static_cast<size_t>(z) * _xysize + static_cast<size_t>(y) * xsize];
      for (int x = 0; x < xsize; ++x) phi[x] = row[x] > 0 ? 3 : -3;
    }

  // Interior voxels next to the other side: a positive image voxel with a negative
  // 6-neighbour, or a negative one with a positive 6-neighbour. An image value of 0 is
  // inside but neither, so it is never listed here.
  auto value = [&](int x, int y, int z) { return initialImage[z][y][x]; };
  // Reads all six neighbours unchecked, so it may be called for interior voxels only. Along a row
  // with values 5, 0, -2 no voxel is listed on account of the others: the signs get 3, -3, -3, but
  // the 0 matches neither strict comparison.
  auto onBoundary = [&](int x, int y, int z) {
    float c = value(x, y, z);
    float n[6] = {value(x, y, z - 1), value(x, y - 1, z), value(x - 1, y, z),
                  value(x + 1, y, z), value(x, y + 1, z), value(x, y, z + 1)};
    if (c > 0) {
      for (float f : n)
        if (f < 0) return 1;
    } else if (c < 0) {
      for (float f : n)
        if (f > 0) return -1;
    }
    return 0;
  };
  // They get +1 / -1 here (the test reads the image, not _phi) and are listed below.
  int b0 = 0;
  // This first pass only marks and counts. The lists are filled in a second pass, once b0 is known
  // and room has been reserved.
  for (int z = 1; z <= zsize - 2; ++z)
    for (int y = 1; y <= ysize - 2; ++y)
      for (int x = 1; x <= xsize - 2; ++x) {
        int side = onBoundary(x, y, z);
        if (side == 0) continue;
        _phi[x + _xsize * y + _xysize * z] = side;
        ++b0;
      }

  // Example: 1000 voxels at fraction 0.25 reserve 250 entries, but with 300 boundary voxels p
  // becomes 301. A negative or NaN fraction fails both comparisons and leaves p at 0 before the b0
  // check. The value is only a reservation, since append can grow a list past it.
  float pool = static_cast<float>(n) * poolFraction;
  int p = 0;
  if (pool >= static_cast<float>(INT_MAX))
    p = INT_MAX;
  else if (pool > 0)
    p = static_cast<int>(pool);
  if (p < b0) p = b0 + 1;
  if (p > n + 1) p = n + 1;  // a list never holds more than every voxel
  _insideList.Reset(p);
  _outsideList.Reset(p);

  // The list order matters beyond this function: a sweep tests and flips voxels one after another
  // in that order, so a different order can lead to a different surface.
  for (int z = 1; z <= zsize - 2; ++z)
    for (int y = 1; y <= ysize - 2; ++y)
      for (int x = 1; x <= xsize - 2; ++x) {
        const int v = x + _xsize * y + _xysize * z;
        if (_phi[v] == 1)
          _outsideList.append(v);
        else if (_phi[v] == -1)
          _insideList.append(v);
      }
  return true;
}

// ---------------------------------------------------------------------------------------
// Gaussian window

void CFixedTopologyFastLevelSet3D::setGaussWin(float sigma, int n, float low, float high) {
  // For an odd n the window is centred on the voxel. For an even n it reaches one step further on
  // the low side: n = 4 gives offsets -2 to 1.
  _winSize = n < 0 ? 0 : n;
  _sigma = sigma;
  _halfWidth = _winSize / 2;
  _kernelSum = 0;
  _gaussKernel.assign(static_cast<size_t>(_winSize) * _winSize * _winSize, 0);
  const int h = _halfWidth;
  const int w = _winSize;
  auto weight = [&](int i, int j, int k) {
    float num = -static_cast<float>((j - h) * (j - h) + (i - h) * (i - h) + (k - h) * (k - h));
    float q = num / (sigma * 2.0f * sigma);
    return std::exp(static_cast<double>(q));
  };
  // No weight exceeds 1, so 1.0 is a valid start for the minimum. Dividing by the minimum scales
  // the smallest weight to about 2 before truncation.
  double m = 1.0;
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < w; ++j)
      for (int k = 0; k < w; ++k) {
        double e = weight(i, j, k);
        if (e < m) m = e;
      }
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < w; ++j)
      for (int k = 0; k < w; ++k) {
        // For sigma 1 and n 3 the scaled weights are 8.96 at the centre, 5.44 on faces, 3.30 on
        // edges and 2 on corners. Truncated, they sum to 8 + 6*5 + 12*3 + 8*2 = 90.
        double scaled = (2.0 / m) * weight(i, j, k);
        // The range test also turns NaN into 0, because NaN fails both comparisons; converting it
        // to int would be undefined.
        int iw = (scaled >= 0 && scaled < static_cast<double>(INT_MAX)) ? static_cast<int>(scaled) : 0;
        _kernelSum += iw;
        _gaussKernel[(static_cast<size_t>(i) * w + j) * w + k] = iw;
      }
  // Converting a float outside the int range is undefined, so such a product, or NaN, gives a
  // threshold of 0.
  auto truncated = [](float value) {
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int>(value);
  };
  _lowThreshold = truncated(static_cast<float>(_kernelSum) * low);
  _highThreshold = truncated(static_cast<float>(_kernelSum) * high);
}

// ---------------------------------------------------------------------------------------
// Sweep

void CFixedTopologyFastLevelSet3D::totalscansmooth() {
  // Without a level set nothing moves and _bChange keeps the false its driver has just set, so
  // loops that wait for a quiet sweep end after one.
  if (_phi.empty()) return;
  const int xs = _xsize, ys = _ysize, zs = _zsize, xys = _xysize;
  // 6-neighbour offsets in the order -z, -y, -x, +x, +y, +z.
  const int off[6] = {-xys, -xs, -1, 1, xs, xys};
  // Appends the 6-neighbours of the interior voxel v whose value is `from` to `list` with
  // the value `to`; neighbours on the grid border are never listed.
  auto addNeighbours = [&](int v, int from, int to, BoundaryList& list) {
    int z = v / xys;
    int rest = v - z * xys;
    int y = rest / xs;
    int x = rest - y * xs;
    // Each flag asks whether the neighbour itself is interior, not merely inside the grid: x - 1
    // >= 1 needs x >= 2. This keeps border voxels off the lists, whose entries have all six
    // neighbours read unchecked.
    const bool ok[6] = {z >= 2, y >= 2, x >= 2, x <= xs - 3, y <= ys - 3, z <= zs - 3};
    for (int i = 0; i < 6; ++i) {
      int w = v + off[i];
      // Only far voxels (3 or -3) match `from`, so a voxel already on a list is not appended
      // twice.
      if (ok[i] && _phi[w] == from) {
        _phi[w] = to;
        list.append(w);
      }
    }
  };

  // Both counts are taken before anything moves. New entries go to the back, so the loops bounded
  // by these counts stop before entries added during this sweep.
  const int nOut = _outsideList.count();
  const int nIn = _insideList.count();

  // Grow.
  _outsideList.begin();
  for (int i = 0; i < nOut; ++i) {
    int v = _outsideList.current();
    if (_speed[v] > 0 && MoveAccepted(v, true)) {
      // The flip is written at once, so the tests of later entries see it. Deciding all moves on
      // the old values could accept two flips that are only valid separately.
      _phi[v] = -1;
      _bChange = true;
      _outsideList.remove();
      _insideList.append(v);
      // Far outside neighbours of the new inside voxel now touch the region, so they must join the
      // band; otherwise growth could not continue through them in the next sweep.
      addNeighbours(v, 3, 1, _outsideList);
    } else {
      _outsideList.advance();
    }
  }

  // Clean the inside: entries with no outside 6-neighbour leave the band.
  int removed = 0;
  // Growing can enclose old inside entries, so they are checked before the shrink pass. Voxels
  // that joined just now sit behind the first nIn entries and are not checked until the next
  // sweep.
  _insideList.begin();
  for (int i = 0; i < nIn; ++i) {
    int v = _insideList.current();
    bool touches = false;
    for (int o : off)
      if (_phi[v + o] > 0) {
        touches = true;
        break;
      }
    if (!touches) {
      _phi[v] = -3;
      _insideList.remove();
      ++removed;
    } else {
      _insideList.advance();
    }
  }
  // Number of old inside entries still listed. With nIn = 10, 3 removed and 2 grown, the list
  // holds 9 but r is 7, so voxels that joined in this sweep are not tried for leaving.
  const int r = nIn - removed;

  // Shrink.
  const int nOut1 = _outsideList.count();
  _insideList.begin();
  for (int i = 0; i < r; ++i) {
    int v = _insideList.current();
    if (_speed[v] < 0 && MoveAccepted(v, false)) {
      _phi[v] = 1;
      _bChange = true;
      _insideList.remove();
      _outsideList.append(v);
      // Mirror of the grow step: far inside voxels uncovered by the move join the band at the
      // back, beyond the r entries visited here.
      addNeighbours(v, -3, -1, _insideList);
    } else {
      _insideList.advance();
    }
  }

  // Clean the outside.
  _outsideList.begin();
  // nOut1 covers the outside entries present before shrinking, including those added by growth.
  // Voxels that have just left the region lie behind them. Entries whose last inside neighbour
  // left go back to 3.
  for (int i = 0; i < nOut1; ++i) {
    int v = _outsideList.current();
    bool touches = false;
    for (int o : off)
      if (_phi[v + o] < 0) {
        touches = true;
        break;
      }
    if (!touches) {
      _phi[v] = 3;
      _outsideList.remove();
    } else {
      _outsideList.advance();
    }
  }
}

// ---------------------------------------------------------------------------------------
// Drivers

void CFixedTopologyFastLevelSet3D::CopySpeed(float*** speedImage) {
  // A null image leaves _speed as it is, so a driver then runs on the speeds already stored.
  if (speedImage == nullptr || _phi.empty()) return;
  for (int z = 0; z < _zsize; ++z)
    for (int y = 0; y < _ysize; ++y) {
      const float* row = speedImage[z][y];
      int* speed = &_speed[static_cast<size_t>(z) * _xysize + static_cast<size_t>(y) * _xsize];
      for (int x = 0; x < _xsize; ++x) {
        float s = row[x];
        int value;
        // NaN needs its own case, since it fails both range comparisons and would reach the cast.
        // The upper literal rounds to 2147483648 as a float, so every value that gets to the cast
        // fits an int.
        if (std::isnan(s))
          value = 0;
        else if (s >= 2147483647.0f)
          value = INT_MAX;
        else if (s <= -2147483648.0f)
          value = INT_MIN;
        else
          value = static_cast<int>(s);  // truncation towards zero
        // Speeds strictly between -1 and 1 become 0 and freeze the voxel: 0.9 gives 0, -1.7 gives
        // -1.
        speed[x] = value;
      }
    }
}

// Sweeps until one changes nothing, numbering them on from k; returns k.
int CFixedTopologyFastLevelSet3D::SweepUntilStable(int& k) {
  // The speeds stay fixed during this loop, and a voxel can only join on a positive speed or leave
  // on a negative one. Each voxel therefore flips at most once and the loop ends. The final quiet
  // sweep is counted, so an already stable surface adds 1 to k.
  do {
    _bChange = false;
    ++k;
    std::cout << k << "\n";
    totalscansmooth();
  } while (_bChange);
  return k;
}

int CFixedTopologyFastLevelSet3D::ComputeGenusZeroSurface(float*** speedImage) {
  CopySpeed(speedImage);
  _regularityThreshold = 0;
  int k = 0;
  return SweepUntilStable(k);
}

int CFixedTopologyFastLevelSet3D::ComputeGenusZeroSurfaceMultiStage(float*** speedImage,
                                                                   int lastThreshold) {
  CopySpeed(speedImage);
  _regularityThreshold = 10;
  int stage = 0;
  int k = 0;
  // With lastThreshold 8 the thresholds are 10, 9 and 8, printed as stages 1, 2 and 3, and 7 is
  // left behind. Each stage continues from the surface of the one before.
  do {
    ++stage;
    std::cout << "Stage " << stage << "\n";
    SweepUntilStable(k);
    _regularityThreshold -= 1;
  } while (_regularityThreshold >= lastThreshold);
  return k;
}

int CFixedTopologyFastLevelSet3D::ComputeGenusZeroSurface(float*** speedImage,
                                                          std::vector<int>& frozen) {
  CopySpeed(speedImage);
  // Must follow CopySpeed, which would overwrite these zeros.
  for (int v : frozen)
    if (v >= 0 && static_cast<size_t>(v) < _speed.size()) _speed[v] = 0;
  _regularityThreshold = 0;
  int k = 0;
  return SweepUntilStable(k);
}

bool CFixedTopologyFastLevelSet3D::ComputeGenusZeroSurface(float*** speedImage, int maxSweeps) {
  CopySpeed(speedImage);
  int k = 0;
  while (k < maxSweeps) {
    _bChange = false;
    ++k;
    std::cout << k << "\n";
    totalscansmooth();
    if (!_bChange) break;
  }
  return false;
}

int CFixedTopologyFastLevelSet3D::ComputeGenusZeroSurfaceTwoStage(float*** speedImage,
                                                                 int threshold) {
  CopySpeed(speedImage);
  _regularityThreshold = threshold;
  std::cout << "Stage " << 1 << "\n";
  int k = 0;
  return SweepUntilStable(k);
}

// Copies no speed image: the caller must have filled _speed, through getSpeed() or one of the
// window speed methods. Any regularity threshold set earlier is replaced by 0.
bool CFixedTopologyFastLevelSet3D::UpdateOneIter() {
  _regularityThreshold = 0;
  _bChange = false;
  totalscansmooth();
  return _bChange;
}

void CFixedTopologyFastLevelSet3D::update(int rounds) {
  int i = 0;
  for (; i < rounds; ++i) {
    std::cout << i << "\n";
    _bChange = false;
    // Speeds are recomputed each round because the previous sweep moved the boundary and they are
    // set for listed voxels only.
    smoothspeed();
    totalscansmooth();
    if (!_bChange) break;
  }
  // When round index 4 changes nothing, i is printed as 4 although five rounds ran; if all rounds
  // made changes, i equals `rounds`. With `rounds` below 1, _bChange still holds the result of an
  // earlier call.
  std::cout << "_bChange=" << (_bChange ? 1 : 0) << "  iter=" << i << "  \n";
}

int CFixedTopologyFastLevelSet3D::SmoothSurfaceWithFixedMap(int* fixed, int maxRounds) {
  int k = 0;
  do {
    _bChange = false;
    ++k;
    std::cout << k << "\n";
    ComputeSmoothingSpeedWithFixedMap(fixed);
    // The speeds follow the changing surface, so a voxel may flip back and forth; maxRounds bounds
    // that. The test comes after the sweep, so one round runs even for maxRounds 0.
    totalscansmooth();
  } while (_bChange && k < maxRounds);
  return k;
}

bool CFixedTopologyFastLevelSet3D::writeResult(const char* path) {
  std::cout << "xsize = " << _xsize << "  ysize=" << _ysize << "  zsize=" << _zsize << "\n";
  if (path == nullptr) return false;
  Orv::OutputFile f;
  // The && chain stops at the first failure, so Commit is reached only after the open and the
  // write succeeded. An empty level set skips the write but still commits.
  return f.Open(path) && (_phi.empty() || f.Write(_phi.data(), _phi.size() * sizeof(int))) && f.Commit();
}

// ---------------------------------------------------------------------------------------
// Window speeds

// Weighted count of the window around v: kernel weights of the window positions whose
// linear index lies in the grid and whose member mark is set. Rows are taken by linear
// index, so near the x and y borders a window row runs on into the next row or slab.
int CFixedTopologyFastLevelSet3D::WindowSum(int v, const unsigned char* member) const {
  const int n = _winSize;
  if (n <= 0) return 0;
  const int64_t total = static_cast<int64_t>(_phi.size());
  // Linear index of the window's first position, h steps back on each axis. With _xsize 10,
  // _xysize 100, h = 1 and v = 555 it is 555 - 111 = 444. It can be negative near the start of the
  // grid, hence the signed 64-bit type.
  const int64_t start = static_cast<int64_t>(v) -
                        static_cast<int64_t>(_halfWidth) * (1 + _xsize + static_cast<int64_t>(_xysize));
  int sum = 0;
  int kernel = 0;
  for (int dz = 0; dz < n; ++dz)
    for (int dy = 0; dy < n; ++dy) {
      int64_t rowStart = start + static_cast<int64_t>(dz) * _xysize + static_cast<int64_t>(dy) * _xsize;
      // `kernel` advances for skipped positions too, which keeps it in step with the weights,
      // stored in the same slab, row, column order.
      for (int dx = 0; dx < n; ++dx, ++kernel) {
        int64_t idx = rowStart + dx;
        if (idx >= 0 && idx < total && member[idx]) sum += _gaussKernel[kernel];
      }
    }
  return sum;
}

// A snapshot of the current signs: it goes stale as soon as a sweep flips a voxel, so the speed
// methods rebuild it on each call.
void CFixedTopologyFastLevelSet3D::MarkInsideMembership() {
  _member.assign(_phi.size(), 0);
  for (size_t i = 0; i < _phi.size(); ++i) _member[i] = _phi[i] < 0 ? 1 : 0;
}

void CFixedTopologyFastLevelSet3D::smoothspeed() {
  if (_phi.empty()) return;
  MarkInsideMembership();
  _outsideList.begin();
  for (int i = 0, n = _outsideList.count(); i < n; ++i, _outsideList.advance()) {
    int v = _outsideList.current();
    _speed[v] = WindowSum(v, _member.data()) > _highThreshold ? 1 : 0;
  }

  // Inside entries count only the inside voxels reachable from them in at most
  // 2 * _halfWidth steps between inside 6-neighbours.
  std::vector<unsigned char> marked(_phi.size(), 0);
  const int steps = 2 * _halfWidth;
  _insideList.begin();
  for (int i = 0, n = _insideList.count(); i < n; ++i, _insideList.advance()) {
    int v = _insideList.current();
    _queue.clear();
    _queue.push_back(v);
    marked[v] = 1;
    size_t ringStart = 0;
    for (int s = 0; s < steps; ++s) {
      // The queue grows while it is read, so the end of the ring is fixed first. Entries from
      // ringStart to ringEnd are the voxels exactly s steps from v.
      size_t ringEnd = _queue.size();
      for (size_t q = ringStart; q < ringEnd; ++q) {
        int u = _queue[q];
        int z = u / _xysize;
        int rest = u - z * _xysize;
        int y = rest / _xsize;
        int x = rest - y * _xsize;
        // These flags only keep the neighbour inside the grid, so unlike the sweep's addNeighbours
        // the search may enter border voxels.
        const bool ok[6] = {z >= 1, y >= 1, x >= 1, x <= _xsize - 2, y <= _ysize - 2, z <= _zsize - 2};
        const int off[6] = {-_xysize, -_xsize, -1, 1, _xsize, _xysize};
        for (int k = 0; k < 6; ++k) {
          if (!ok[k]) continue;
          int w = u + off[k];
          if (!marked[w] && _phi[w] < 0) {
            marked[w] = 1;
            _queue.push_back(w);
          }
        }
      }
      ringStart = ringEnd;
      if (ringStart == _queue.size()) break;
    }
    // With the 3-wide window of sum 90 and low threshold 45, an inside voxel on a flat face
    // reaches 8 + 4*5 + 4*3 + 5 + 4*3 = 57 and stays. A one-voxel bump on that face reaches 8 + 5
    // + 4*3 = 25 and gets -1. Corners are three steps away, so they don't count.
    _speed[v] = WindowSum(v, marked.data()) < _lowThreshold ? -1 : 0;
    // The queue holds exactly the voxels marked for this entry, so clearing those resets `marked`
    // without touching the whole grid.
    for (int u : _queue) marked[u] = 0;
  }
}

void CFixedTopologyFastLevelSet3D::GMsmoothspeed(float* a, float* b, int* /*c*/) {
  if (_phi.empty()) return;
  // Must run first, because the loop below only cancels growth that smoothspeed has allowed.
  // Inside speeds stay as computed, and with a null array the result is plain smoothspeed.
  smoothspeed();
  if (a == nullptr || b == nullptr) return;
  _outsideList.begin();
  for (int i = 0, n = _outsideList.count(); i < n; ++i, _outsideList.advance()) {
    int v = _outsideList.current();
    if (b[v] > 50 || a[v] <= 1.5f) _speed[v] = 0;
  }
}

void CFixedTopologyFastLevelSet3D::GMExpandSpeed(int* a, int* b) {
  if (_phi.empty() || a == nullptr || b == nullptr) return;
  _outsideList.begin();
  for (int i = 0, n = _outsideList.count(); i < n; ++i, _outsideList.advance()) {
    int v = _outsideList.current();
    _speed[v] = a[v] >= 1 ? 1 : 0;
    // A negative b overrides a: a = 3 with b = -1 gives 0.
    if (b[v] < 0) _speed[v] = 0;
  }
  // With all inside speeds at 0 the next sweep can only add voxels to the region.
  _insideList.begin();
  for (int i = 0, n = _insideList.count(); i < n; ++i, _insideList.advance())
    _speed[_insideList.current()] = 0;
}

void CFixedTopologyFastLevelSet3D::ComputeSmoothingSpeedWithFixedMap(int* fixed) {
  if (_phi.empty() || fixed == nullptr) return;
  MarkInsideMembership();
  _outsideList.begin();
  for (int i = 0, n = _outsideList.count(); i < n; ++i, _outsideList.advance()) {
    int v = _outsideList.current();
    // Only the value 1 freezes a voxel; any other map value leaves it to the window test.
    if (fixed[v] == 1)
      _speed[v] = 0;
    else
      _speed[v] = WindowSum(v, _member.data()) > _highThreshold ? 1 : 0;
  }
  // Unlike smoothspeed, this counts every inside voxel in the window, connected to v or not. In
  // the same 90/45 example a flat face gives 65 and a one-voxel bump 33, so the bump still gets
  // -1.
  _insideList.begin();
  for (int i = 0, n = _insideList.count(); i < n; ++i, _insideList.advance()) {
    int v = _insideList.current();
    if (fixed[v] == 1)
      _speed[v] = 0;
    else
      _speed[v] = WindowSum(v, _member.data()) < _lowThreshold ? -1 : 0;
  }
}
