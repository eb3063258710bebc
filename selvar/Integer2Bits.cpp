#include "Integer2Bits.h"

CInteger2Bits::CInteger2Bits(unsigned n) : _n(n > kMaxDigits ? kMaxDigits : n), _digits(new int[_n > 0 ? _n : 1]()) {}

CInteger2Bits::~CInteger2Bits() { delete[] _digits; }

int* CInteger2Bits::ConvertInteger2Bits(unsigned x) {
  if (_n == 0) return _digits;
  // Walk from the highest digit down, testing the top bit of the window and shifting
  // the value up (in 32 bits) after every digit.
  const unsigned mask = 1u << (_n - 1);
  for (int j = static_cast<int>(_n) - 1; j >= 0; --j) {
    _digits[j] = (x & mask) != 0 ? 1 : 0;
    x <<= 1;
  }
  return _digits;
}
