// Binary digits of an integer, least significant first; the sign search of the
// correspondence program enumerates all sign combinations of its first eigenfunctions
// with it.
#pragma once

class CInteger2Bits {
 public:
  // Largest digit count: the width of an unsigned int. Larger counts are clamped to it
  // (bits beyond the width of the integer do not exist).
  static const unsigned kMaxDigits = 32;

  // n digits, all 0 until the first conversion.
  explicit CInteger2Bits(unsigned n);
  ~CInteger2Bits();
  CInteger2Bits(const CInteger2Bits&) = delete;
  CInteger2Bits& operator=(const CInteger2Bits&) = delete;

  // Digit j := bit j of x (j = 0 .. n-1) and returns the digit array, which belongs to
  // this object and is overwritten by the next call. With 0 digits nothing changes.
  int* ConvertInteger2Bits(unsigned x);

  unsigned GetNbrDigits() const { return _n; }

 private:
  unsigned _n;
  int* _digits;
};
