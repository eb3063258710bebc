// A table of rows of doubles as the correspondence code passes them around (double**, row
// i = one eigenfunction or interpolated function, one entry per vertex).
//
// One zero-filled block of rows x cols doubles owns the storage; Rows() hands out the array
// of row pointers, valid for the table's lifetime. The table is never resized.
#pragma once

#include <cstddef>
#include <vector>

class CSelvarTable {
 public:
  CSelvarTable() : _rows(0), _cols(0) {}
  CSelvarTable(int rows, int cols) { Allocate(rows, cols); }
  CSelvarTable(const CSelvarTable&) = delete;
  CSelvarTable& operator=(const CSelvarTable&) = delete;

  // (Re)creates rows x cols zeros; earlier row pointers become invalid.
  void Allocate(int rows, int cols) {
    _rows = rows > 0 ? rows : 0;
    _cols = cols > 0 ? cols : 0;
    _data.assign(static_cast<std::size_t>(_rows) * static_cast<std::size_t>(_cols), 0.0);
    _rowPointers.assign(static_cast<std::size_t>(_rows), nullptr);
    for (int i = 0; i < _rows; ++i)
      _rowPointers[static_cast<std::size_t>(i)] =
          _data.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(_cols);
  }

  double** Rows() { return _rowPointers.data(); }
  double* Row(int i) { return _rowPointers[static_cast<std::size_t>(i)]; }
  const double* Row(int i) const { return _rowPointers[static_cast<std::size_t>(i)]; }
  int NbrRows() const { return _rows; }
  int NbrCols() const { return _cols; }

 private:
  int _rows;
  int _cols;
  std::vector<double> _data;
  std::vector<double*> _rowPointers;
};
