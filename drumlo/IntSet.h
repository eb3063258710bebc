// Ordered set of ints kept as a sorted array with room for a few elements inline.
// Vertex neighbourhoods hold about six entries, so lookups are short scans and most
// sets never touch the heap. Iteration is in ascending order, like std::set<int>.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

class IntSet {
 public:
  using const_iterator = const int*;

  IntSet() = default;
  IntSet(const IntSet& o) { assignFrom(o); }
  IntSet& operator=(const IntSet& o) {
    if (this != &o) { _size = 0; assignFrom(o); }
    return *this;
  }
  IntSet(IntSet&& o) noexcept { takeFrom(o); }
  IntSet& operator=(IntSet&& o) noexcept {
    if (this != &o) {
      if (_data != _inline) std::free(_data);
      _data = _inline;
      _cap = kInline;
      takeFrom(o);
    }
    return *this;
  }
  ~IntSet() { if (_data != _inline) std::free(_data); }

  const int* begin() const { return _data; }
  const int* end() const { return _data + _size; }
  unsigned size() const { return _size; }
  bool empty() const { return _size == 0; }
  void clear() { _size = 0; }

  // 1 when v is present, else 0.
  unsigned count(int v) const {
    unsigned pos = lowerBound(v);
    return (pos != _size && _data[pos] == v) ? 1u : 0u;
  }
  // Inserts v unless present; true when it was added.
  bool insert(int v) {
    unsigned pos = lowerBound(v);
    if (pos != _size && _data[pos] == v) return false;
    if (_size == _cap) grow();
    for (unsigned i = _size; i > pos; --i) _data[i] = _data[i - 1];
    _data[pos] = v;
    ++_size;
    return true;
  }
  // Removes v when present; returns the number removed (0 or 1).
  unsigned erase(int v) {
    unsigned pos = lowerBound(v);
    if (pos == _size || _data[pos] != v) return 0;
    for (unsigned i = pos + 1; i < _size; ++i) _data[i - 1] = _data[i];
    --_size;
    return 1;
  }

 private:
  static constexpr unsigned kInline = 8;

  // Position of the first element not less than v. Short sets are counted without
  // branches; long ones are searched by halves.
  unsigned lowerBound(int v) const {
    if (_size <= 16) {
      unsigned n = 0;
      for (unsigned i = 0; i < _size; ++i) n += (_data[i] < v);
      return n;
    }
    return static_cast<unsigned>(std::lower_bound(_data, _data + _size, v) - _data);
  }

  void reserve(unsigned cap) {
    if (cap <= _cap) return;
    int* fresh = static_cast<int*>(std::malloc(cap * sizeof(int)));
    // Memory that ran out is reported as the standard containers report it, so that the
    // program's one out-of-memory handler sees every allocation failure.
    if (!fresh) throw std::bad_alloc();
    std::memcpy(fresh, _data, _size * sizeof(int));
    if (_data != _inline) std::free(_data);
    _data = fresh;
    _cap = cap;
  }
  void grow() { reserve(_cap * 2); }
  void takeFrom(IntSet& o) {
    if (o._data == o._inline) {
      std::memcpy(_inline, o._inline, o._size * sizeof(int));
    } else {
      _data = o._data;
      _cap = o._cap;
      o._data = o._inline;
      o._cap = kInline;
    }
    _size = o._size;
    o._size = 0;
  }
  void assignFrom(const IntSet& o) {
    reserve(o._size);
    std::memcpy(_data, o._data, o._size * sizeof(int));
    _size = o._size;
  }

  int _inline[kInline];
  int* _data = _inline;
  unsigned _size = 0;
  unsigned _cap = kInline;
};

// Number of entries present in both sets other than the two excluded values.
inline int CountCommon(const IntSet& a, const IntSet& b, int excl1, int excl2) {
  const int *p = a.begin(), *pe = a.end(), *q = b.begin(), *qe = b.end();
  int n = 0;
  if (a.size() <= 16 && b.size() <= 16) {
    // Small neighbourhoods: compare all pairs without branches (faster than a merge whose
    // branches the processor cannot predict).
    for (; p != pe; ++p) {
      const int x = *p;
      int hit = 0;
      for (const int* r = q; r != qe; ++r) hit += (*r == x);
      n += hit & (x != excl1) & (x != excl2);
    }
    return n;
  }
  while (p != pe && q != qe) {
    if (*p < *q) ++p;
    else if (*q < *p) ++q;
    else {
      if (*p != excl1 && *p != excl2) ++n;
      ++p; ++q;
    }
  }
  return n;
}
