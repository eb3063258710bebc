// Analyze 7.5 image input and output.
//
// An Analyze volume is a pair of files: a 348-byte header "<name>.hdr" and a raw voxel file
// "<name>.img". The header is read and written as one raw block in the byte order of the
// file; the reader converts the fields it interprets (see swapHeader) to machine order.
// Voxels of data type 2 (unsigned 8-bit), 4 (16-bit integer), 8 (signed 32-bit integer)
// and 16 (32-bit float) are converted to floats by readImage (a 32-bit integer beyond 2^24
// then rounds to a neighbouring float) or kept in their own type by readVoxels, x fastest,
// then y, then z, no padding, index x + dim[1] * (y + dim[2] * z). Only the first volume (dim[1] x dim[2] x dim[3]) is
// read or written; the voxels start at byte vox_offset of the image file.
//
// Validation on read (result code 1 unless stated): the header file must hold 348 bytes;
// sizeof_hdr must read 348 natively or after byte swapping (the file's byte order); dim[1],
// dim[2] and dim[3] must be at least 1; vox_offset must be a non-negative whole number.
// The voxel count is computed in 64 bits; a count above INT_MAX (so that ints cannot
// index it) or an array that cannot be allocated gives 2. An image file that cannot be
// opened, or that ends before the voxels the header announces, gives 3. A datatype other
// than 2, 4, 8, 16 gives 4. On failure the image's previous array is kept untouched
// whenever the failure is detected before the new array is made (codes 1 and 2). Reading
// from a path, a missing or short image file and an unknown datatype are found from the
// header and the file size before any array is made: the image then holds the header and
// no voxels (count 0), so a damaged header announcing billions of voxels costs nothing.
// Reading from streams, the array is made first: after 3 and 4 it holds zeros.
//
// No operation prints anything; results are codes or booleans (1 true, 0 false).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>

// The 348-byte Analyze 7.5 header, laid out exactly as in the file.
struct AnalyzeHeader {
  // header_key
  int sizeof_hdr;          // 0
  char data_type[10];      // 4
  char db_name[18];        // 14
  int extents;             // 32
  short session_error;     // 36
  char regular;            // 38
  char hkey_un0;           // 39
  // image_dimension
  short dim[8];            // 40: dim[1] = X (fastest), dim[2] = Y, dim[3] = Z
  char vox_units[4];       // 56
  char cal_units[8];       // 60
  short unused1;           // 68
  short datatype;          // 70: 2, 4, 8 or 16
  short bitpix;            // 72 (never checked or set)
  short dim_un0;           // 74
  float pixdim[8];         // 76: pixdim[1..3] are the voxel spacings along x, y, z
  float vox_offset;        // 108: byte offset of the voxels in the image file
  float funused1;          // 112
  float funused2;          // 116
  float funused3;          // 120
  float cal_max;           // 124
  float cal_min;           // 128
  float compressed;        // 132
  float verified;          // 136
  int glmax;               // 140
  int glmin;               // 144
  // data_history
  char descrip[80];        // 148
  char aux_file[24];       // 228
  char orient;             // 252
  char originator[10];     // 253
  char generated[10];      // 263
  char scannum[10];        // 273
  char patient_id[10];     // 283
  char exp_date[10];       // 293
  char exp_time[10];       // 303
  char hist_un0[3];        // 313
  int views;               // 316
  int vols_added;          // 320
  int start_field;         // 324
  int field_skip;          // 328
  int omax;                // 332
  int omin;                // 336
  int smax;                // 340
  int smin;                // 344

  // All 348 bytes zero, then sizeof_hdr = 348 and regular = 'r'.
  AnalyzeHeader();

  // dim[1] * dim[2] * dim[3] in 64 bits; 0 when a dim is below 1.
  long long voxelCount() const;
};

// A header and its float voxels (one per voxel, index x + dim[1] * (y + dim[2] * z)).
// The image owns its array; `count` is the number of floats it holds (0: no array).
struct AnalyzeImage {
  AnalyzeHeader header;
  std::unique_ptr<float[]> data;
  size_t count = 0;
};

// Bytes per voxel of a supported datatype (2, 4, 8, 16), 0 for any other.
int AnalyzeBytesPerVoxel(int datatype);

// A header and its voxels in the file's own data type, in machine byte order, same indexing
// and ownership: per voxel one unsigned byte (datatype 2), a 16-bit integer, signed or
// unsigned as it was read (4), a signed 32-bit integer (8) or a float (16); `data` holds
// count * bytesPerVoxel() bytes. No value passes through float, so every integer the data
// type holds stays exact, and a volume takes 1, 2 or 4 bytes per voxel instead of 4.
struct AnalyzeVoxels {
  AnalyzeHeader header;
  std::unique_ptr<unsigned char[]> data;
  size_t count = 0;
  bool signedShort = true;  // 16-bit voxels are signed (true) or unsigned

  // 1, 2 or 4 for the supported datatypes, 0 for any other.
  int bytesPerVoxel() const { return AnalyzeBytesPerVoxel(header.datatype); }
  // Whether voxel i (below count) holds `label`. Integer data compares exactly, so a label
  // outside the type's range matches no voxel; float data is truncated toward zero first
  // (2.9 holds 2, -0.5 holds 0; NaN, infinities and values beyond the int range hold none).
  bool holdsLabel(size_t i, int label) const {
    const unsigned char* d = data.get();
    switch (header.datatype) {
      case 2: return static_cast<int>(d[i]) == label;
      case 4: {
        uint16_t u;
        std::memcpy(&u, d + 2 * i, 2);
        return (signedShort ? static_cast<int>(static_cast<int16_t>(u)) : static_cast<int>(u)) == label;
      }
      case 8: {
        int32_t v;
        std::memcpy(&v, d + 4 * i, 4);
        return v == label;
      }
      case 16: {
        float f;
        std::memcpy(&f, d + 4 * i, 4);
        return std::trunc(static_cast<double>(f)) == static_cast<double>(label);
      }
      default: return false;
    }
  }
  // Stores `value` in voxel i in the voxel's own type (masks store 0 and 1).
  void setValue(size_t i, int value) {
    unsigned char* d = data.get();
    switch (header.datatype) {
      case 2: d[i] = static_cast<unsigned char>(value); break;
      case 4: {
        const uint16_t u = static_cast<uint16_t>(value);
        std::memcpy(d + 2 * i, &u, 2);
        break;
      }
      case 8: {
        const int32_t v = static_cast<int32_t>(value);
        std::memcpy(d + 4 * i, &v, 4);
        break;
      }
      case 16: {
        const float f = static_cast<float>(value);
        std::memcpy(d + 4 * i, &f, 4);
        break;
      }
      default: break;
    }
  }
};

// A header and its unsigned 8-bit voxels, same indexing and ownership.
struct AnalyzeLabelImage {
  AnalyzeHeader header;
  std::unique_ptr<unsigned char[]> data;
  size_t count = 0;
};

class AnalyzeIOClass {
 public:
  AnalyzeIOClass() = default;

  // File names: the extension of the last path component (from its last '.', when that is
  // not the component's first character) is replaced by ".hdr" / ".img", or the suffix is
  // appended: brain, brain.img and brain.hdr give brain.hdr; a.b.c gives a.b.hdr;
  // o.d/m gives o.d/m.hdr; ./vol gives ./vol.hdr.
  std::string headername(const char* path) const;
  std::string imagename(const char* path) const;

  // Reads the 348 header bytes of headername(path); false when the file cannot be opened
  // or holds fewer than 348 bytes (the bytes read so far are stored, the rest unchanged).
  bool readHeader(const char* path, AnalyzeHeader& header);
  bool readHeader(std::istream& in, AnalyzeHeader& header);
  // Creates headername(path) and writes the 348 bytes; false when that fails.
  bool writeHeader(const char* path, AnalyzeHeader& header);

  // Byte order.
  void byteswap(unsigned short& value);
  void byteswap(short& value);
  void swapf(unsigned int* value);  // reverses the 4 bytes (used on floats)
  void swapx(int& value);
  // True when sizeof_hdr, read natively, is not 348.
  bool byteSwapNecessary(AnalyzeHeader* header);
  // Byte-swaps sizeof_hdr, extents, dim[0..4], datatype, bitpix, pixdim[1..6],
  // vox_offset, glmax and glmin; applying it twice restores the header.
  void swapHeader(AnalyzeHeader& header);

  // Reads the pair named by path (codes: 0 success, 1 header, 2 memory, 3 image file,
  // 4 datatype; see the top of this file). Sets the swap flag to the header's byte order.
  // signedShort: 16-bit voxels are read as signed (true) or unsigned.
  int readImage(const char* path, AnalyzeImage* image, bool signedShort);
  // The same from two streams (header bytes, image bytes).
  int readImage(std::istream& hdr, std::istream& img, AnalyzeImage* image, bool signedShort);
  // After a failed readImage(path, ...) with result `code`: one line naming the file that was
  // actually tried and why it could not be used ("b.hdr: No such file or directory",
  // "b.hdr: vox_offset -1 is not a whole number of bytes of 0 or more"), in the system's
  // words where there are some. Looks at the files again; changes nothing.
  std::string readFailureReason(const char* path, int code) const;

  // Writes the pair in the byte order of the file last read (machine order before any
  // read). Codes: 0 success, 1 header not written (also: dims below 1), 2 image file not
  // created or written (also: the image holds fewer floats than its dims announce), 3
  // datatype not 2, 4, 8, 16, 4 the image file exists and overwrite is false. Both files are
  // written under temporary names and take their names together once both are complete
  // (Orv_OutputFile.h): after any failure neither file has changed. Integer types store each value
  // rounded with ceil(v - 0.5) and clamped (8-bit [0, 255], signed 16-bit [-32767, 32767],
  // unsigned 16-bit [0, 65535], 32-bit [-2147000064, 2147000064], NaN -> upper bound);
  // the rounded, clamped values are written back into image->data. The voxels are written
  // at vox_offset (zero bytes before them) when that is a non-negative whole number.
  int writeImage(const char* path, AnalyzeImage* image, bool overwrite, bool signedShort);

  // Reads the pair into voxels of the file's own type, with the checks, result codes and swap
  // flag of readImage(path, ...). The array takes count * bytesPerVoxel() bytes and is the
  // only one made (no float copy). On failure the image keeps its previous array when the
  // header is refused (1, 2); otherwise it holds the header and no voxels (count 0).
  int readVoxels(const char* path, AnalyzeVoxels* image, bool signedShort);
  int readVoxels(std::istream& hdr, std::istream& img, AnalyzeVoxels* image, bool signedShort);
  // Writes the pair from voxels of the header's own type, in the byte order of the file last
  // read, as writeImage does (codes 0 to 4, temporary names, vox_offset), with the values as
  // they are: a header and voxels read by readVoxels and written back unchanged give the same
  // bytes. The array is byte-swapped in place for the write and swapped back afterwards.
  int writeVoxels(const char* path, AnalyzeVoxels* image, bool overwrite);

  // Label images: only datatype 2 is read (else 4); the swap flag is not changed.
  int readLabelImage(const char* path, AnalyzeLabelImage* label);
  int readLabelImage(std::istream& hdr, std::istream& img, AnalyzeLabelImage* label);
  // Writes the header unchanged from memory and the n bytes whatever the datatype says.
  // Codes 0, 1, 2, 4 as writeImage.
  int writeLabelImage(const char* path, AnalyzeLabelImage* label, bool overwrite);

  // Voxel access; x in [0, dim[1]), y in [0, dim[2]), z in [0, dim[3]).
  // getVoxelValue, putVoxelValue and getLabelValue do not check bounds.
  float getVoxelValue(AnalyzeImage* image, int x, int y, int z);
  // 0.0 for a position outside the grid (or outside the array).
  float getSafeVoxelValue(AnalyzeImage* image, int x, int y, int z);
  void putVoxelValue(AnalyzeImage* image, int x, int y, int z, float value);
  int getLabelValue(AnalyzeLabelImage* label, int x, int y, int z);

  // Copies and conversions: 1, or 0 when the array cannot be allocated or the source has
  // fewer values than its dims announce. Each copies the whole header and gives the
  // destination a new array (releasing the one it held).
  int copyImage(AnalyzeImage* src, AnalyzeImage* dst);
  int copyLabelImage(AnalyzeLabelImage* src, AnalyzeLabelImage* dst);
  int newImage(AnalyzeImage* dst, AnalyzeImage* src);                 // zeros
  int newLabelImage(AnalyzeLabelImage* dst, AnalyzeImage* src);       // datatype 2, zeros
  int binaryMask(AnalyzeImage* src, AnalyzeLabelImage* dst, float threshold);  // 1 where > t
  int mask2Image(AnalyzeLabelImage* src, AnalyzeImage* dst);          // floats of the bytes

  // Searches and filters. The label image must have the image's voxel count; otherwise
  // (or without arrays) the filters leave the image unchanged.
  // Nearest voxel (voxel units) above threshold within offsets -11..11, first in the scan
  // dx, dy, dz (dz innermost) on ties; the start voxel itself wins at once.
  bool findClosestNonZero(AnalyzeImage* image, int x, int y, int z, int* ox, int* oy, int* oz,
                          float threshold);
  // Replaces, iterations times and in place, every voxel whose reference value is below
  // threshold by the mean of the 7x7x7 block around it (outside voxels count 0).
  void averageFilterZeros(AnalyzeImage* image, AnalyzeImage* reference, float threshold,
                          int iterations);
  // The k-th smallest (k = floor(m * fraction), 0-based) of the m labelled voxel values;
  // 0.0 when k lies outside [0, m - 1].
  float imageKth(AnalyzeImage* image, AnalyzeLabelImage* label, float fraction);
  // In-place median of the (2rx+1)(2ry+1)(2rz+1) window at labelled voxels (radii >= 0).
  void medianFilter3D(AnalyzeImage* image, AnalyzeLabelImage* label, int rx, int ry, int rz);
  // In-place mean of the k window values nearest in value to the voxel, at labelled voxels.
  // Requires 1 <= k <= min(window size, 128); otherwise nothing changes.
  void knnFilter(AnalyzeImage* image, AnalyzeLabelImage* label, int rx, int ry, int rz, int k);
  // Index of the first largest of values[0..count-1]; 0 when count < 2. Only the first 128
  // values are compared, so that the index fits the signed char result.
  signed char maxArg(float* values, int count);

  bool swapFlag() const { return _bSwap; }

 private:
  bool _bSwap = false;
};
