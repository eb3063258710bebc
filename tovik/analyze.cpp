// Analyze 7.5 image input and output, voxel access, copies and filters.
#include "analyze.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Orv_OutputFile.h"

// Reads, writes, copies and filters Analyze images: a 348-byte .hdr beside an .img of raw voxels.
// A read by path first lets FailBeforeAllocating judge header and file size, then rewinds and
// passes both streams to the stream overload, which checks the header again and fills a flat
// array, float for images, bytes for labels. The voxel accessors and the filters index that array
// with x fastest, and the filters change it in place. readImage records the file's byte order in
// _bSwap, which a later writeImage on the same object follows. PairOutput makes a written header
// and image appear together.
static_assert(sizeof(AnalyzeHeader) == 348, "the Analyze header is 348 bytes");
// The header is read and written as one raw block laid over the struct, so each field has to sit
// at its file offset. A changed field type or unexpected padding stops the build here instead of
// shifting the fields that follow.
static_assert(offsetof(AnalyzeHeader, extents) == 32, "header layout");
static_assert(offsetof(AnalyzeHeader, regular) == 38, "header layout");
static_assert(offsetof(AnalyzeHeader, dim) == 40, "header layout");
static_assert(offsetof(AnalyzeHeader, datatype) == 70, "header layout");
static_assert(offsetof(AnalyzeHeader, bitpix) == 72, "header layout");
static_assert(offsetof(AnalyzeHeader, pixdim) == 76, "header layout");
static_assert(offsetof(AnalyzeHeader, vox_offset) == 108, "header layout");
static_assert(offsetof(AnalyzeHeader, glmax) == 140, "header layout");
static_assert(offsetof(AnalyzeHeader, glmin) == 144, "header layout");
static_assert(offsetof(AnalyzeHeader, descrip) == 148, "header layout");
static_assert(offsetof(AnalyzeHeader, views) == 316, "header layout");
static_assert(offsetof(AnalyzeHeader, smin) == 344, "header layout");

AnalyzeHeader::AnalyzeHeader() {
  // Clears padding and unnamed bytes too, since the struct goes to disk byte for byte. The cast to
  // void* is there because a class with its own constructor is not trivial.
  std::memset(static_cast<void*>(this), 0, sizeof(AnalyzeHeader));
  sizeof_hdr = 348;
  regular = 'r';
}

// Counts one volume only: dim[4] is not a factor. Any of the three dims below 1 gives 0, which
// callers treat as an empty grid.
long long AnalyzeHeader::voxelCount() const {
  if (dim[1] < 1 || dim[2] < 1 || dim[3] < 1) return 0;
  // Widening the first factor makes the whole product 64-bit: 2048 x 2048 x 1024 is 4294967296,
  // which an int could not hold.
  return static_cast<long long>(dim[1]) * dim[2] * dim[3];
}

namespace {

const int kHeaderSize = 348;

// The operands are promoted to int, so the left shift carries bits above bit 15 and the cast drops
// them: 0x1234 gives 0x0012 | 0x123400, cut to 0x3412.
uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// The outer bytes need no mask because the shifts push everything else out; the two middle ones
// do. 0x12345678 becomes 0x78563412.
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000ff00u) | ((v << 8) & 0x00ff0000u) | (v << 24);
}

// Reverses the bytes of a value in place (short, int or float fields and voxels).
template <typename T>
void SwapInPlace(T& value) {
  // Going through a byte array with memcpy lets one template serve integers and floats without
  // reading a float through an integer pointer, which the aliasing rules forbid. Applying it twice
  // restores the value.
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  std::reverse(b, b + sizeof(T));
  std::memcpy(&value, b, sizeof(T));
}

// Name of the pair file with the given suffix: the extension of the last path component
// is replaced, or the suffix appended.
std::string PairName(const char* path, const char* suffix) {
  // A null path counts as an empty name, so the result is then just the suffix.
  std::string name = path ? path : "";
  size_t slash = name.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.find_last_of('.');
  // The dot must lie after the first character of the last component. In "d.1/brain" the dot is at
  // 1 and start at 4, so nothing is cut; ".scan" keeps its name and becomes ".scan.hdr";
  // "a/scan.img" becomes "a/scan.hdr".
  if (dot != std::string::npos && dot > start) name.erase(dot);
  return name + suffix;
}

// Byte offset of the voxels in the image file; false for a negative, non-integral or
// unreasonably large vox_offset.
bool VoxelOffset(const AnalyzeHeader& h, long long& offset) {
  float v = h.vox_offset;
  // The negated comparison also rejects NaN. The upper limit lies below the largest long long
  // (about 9.2e18), so the cast below is always defined.
  if (!(v >= 0.0f) || v > 4.0e18f || std::floor(v) != v) return false;
  offset = static_cast<long long>(v);
  return true;
}

// Reads exactly `bytes` bytes; false when the stream ends before.
bool ReadExactly(std::istream& in, char* dst, size_t bytes) {
  // Large volumes are read in pieces of at most 1 GiB, so no single request has to carry the full
  // size.
  const size_t chunk = size_t(1) << 30;
  while (bytes > 0) {
    size_t part = bytes < chunk ? bytes : chunk;
    in.read(dst, static_cast<std::streamsize>(part));
    // A short read leaves the bytes that did arrive in dst. Callers that read straight into the
    // image therefore clear it again on failure.
    if (static_cast<size_t>(in.gcount()) != part) return false;
    dst += part;
    bytes -= part;
  }
  return true;
}

// Consumes the bytes instead of seeking, so it also works on streams that cannot seek, and it
// notices when the stream ends inside the gap.
bool SkipExactly(std::istream& in, long long bytes) {
  if (bytes <= 0) return true;
  in.ignore(static_cast<std::streamsize>(bytes));
  return in.gcount() == static_cast<std::streamsize>(bytes);
}

// Used as the "already exists" test when overwriting is off. A file that exists but cannot be
// opened for reading counts as absent here.
bool FileReadable(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Writes the voxel bytes of an image file (zero bytes up to a valid vox_offset first).
bool WriteImageBytes(Orv::OutputFile& f, const AnalyzeHeader& header, const unsigned char* bytes,
                     size_t size) {
  long long offset = 0;
  if (VoxelOffset(header, offset) && offset > 0) {
    const std::vector<unsigned char> zeros(static_cast<size_t>(offset < 65536 ? offset : 65536), 0);
    for (long long left = offset; left > 0;) {
      const size_t part = static_cast<size_t>(left < 65536 ? left : 65536);
      if (!f.Write(zeros.data(), part)) return false;
      left -= static_cast<long long>(part);
    }
  }
  return size == 0 || f.Write(bytes, size);
}

// The two files of a pair being written: both take their names together once both are
// complete, so a failure or a signal leaves the old pair (or no pair), never a new header
// beside an old or missing image.
struct PairOutput {
  Orv::OutputFile hdrFile;
  Orv::OutputFile imgFile;

  // 0, or 1 when the header cannot be created, 2 when the image file cannot.
  int Open(const std::string& hdrName, const std::string& imgName) {
    if (!hdrFile.Open(hdrName)) return 1;
    if (!imgFile.Open(imgName)) {
      hdrFile.Discard();
      return 2;
    }
    return 0;
  }
  // Writes the header bytes (in file order) and the voxel bytes, then commits both: 0, or
  // the code of the file that failed (1 header, 2 image).
  int Write(const AnalyzeHeader& fileHeader, const AnalyzeHeader& header, const unsigned char* bytes,
            size_t size) {
    if (!hdrFile.Write(&fileHeader, static_cast<size_t>(kHeaderSize))) return 1;
    if (!WriteImageBytes(imgFile, header, bytes, size)) return 2;
    if (!Orv::OutputFile::CommitTogether(hdrFile, imgFile))
      return hdrFile.Error().empty() ? 2 : 1;
    return 0;
  }
};

// What every writer of a pair checks before it writes, in this order: a header without voxels
// (1), an image without its voxel array (2), an image file that may not be overwritten (4);
// then both temporary files are opened. 0 when `pair` is open, otherwise the code.
int OpenPairToWrite(const AnalyzeIOClass& io, const char* path, long long voxelCount, bool hasVoxels,
                    bool overwrite, PairOutput& pair) {
  if (voxelCount < 1) return 1;
  if (!hasVoxels) return 2;
  const std::string imgName = io.imagename(path);
  if (!overwrite && FileReadable(imgName)) return 4;
  return pair.Open(io.headername(path), imgName);
}

// Checks sizeof_hdr and the dims of a freshly read header, swapping it to machine order
// when the file is byte-swapped. Returns 0, or the read code 1 or 2.
int PrepareHeader(AnalyzeIOClass& io, AnalyzeHeader& h, bool& swapped, long long& n) {
  swapped = false;
  if (h.sizeof_hdr != kHeaderSize) {
    // Works on a copy so that h stays as read if neither order fits. 348 is 0x0000015C; read in
    // the wrong order it appears as 0x5C010000, that is 1543569408.
    int s = h.sizeof_hdr;
    SwapInPlace(s);
    if (s != kHeaderSize) return 1;  // not an Analyze header in either byte order
    swapped = true;
    io.swapHeader(h);
  }
  long long offset = 0;
  // Checked after the swap, since the float means nothing in the wrong byte order. Later calls of
  // VoxelOffset on a prepared header ignore the result because this one has already succeeded.
  if (!VoxelOffset(h, offset)) return 1;
  n = h.voxelCount();
  if (n < 1) return 1;
  // Keeps voxel counts within int, which imageKth relies on when it counts label voxels in an int.
  // 2048 x 2048 x 512 is 2147483648, one too many, and gives code 2.
  if (n > INT_MAX) return 2;
  return 0;
}

// Reads a header from `in` and prepares it as above: 1 when it cannot be read.
int ReadPreparedHeader(AnalyzeIOClass& io, std::istream& in, AnalyzeHeader& h, bool& swapped,
                       long long& n) {
  if (!io.readHeader(in, h)) return 1;
  return PrepareHeader(io, h, swapped, n);
}

// Rounds to the nearest whole number with halves going down, then limits to lo..hi: 2.5 gives
// ceil(2.0) = 2, 2.6 gives 3, and -2.5 gives -3. The subtraction is done in double so that a value
// just under a half is not rounded up to it first.
float RoundClamp(float v, float lo, float hi) {
  float r = static_cast<float>(std::ceil(static_cast<double>(v) - 0.5));
  // Written as a negation so that NaN, for which the comparison is false, becomes hi. The integer
  // casts in writeImage then always get a value in range.
  if (!(r <= hi))
    r = hi;
  else if (r < lo)
    r = lo;
  return r;
}

// Reverses the bytes of each of `count` voxels of `width` bytes (2 or 4) in place.
void SwapVoxelBytes(unsigned char* p, size_t count, int width) {
  if (width == 2) {
    for (size_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
  } else if (width == 4) {
    for (size_t i = 0; i < count; ++i, p += 4) {
      std::swap(p[0], p[3]);
      std::swap(p[1], p[2]);
    }
  }
}

// memcpy is used because dst points into a byte buffer with no promised alignment for wider types.
void Put16(unsigned char* dst, uint16_t v, bool swap) {
  if (swap) v = Swap16(v);
  std::memcpy(dst, &v, 2);
}

void Put32(unsigned char* dst, uint32_t v, bool swap) {
  if (swap) v = Swap32(v);
  std::memcpy(dst, &v, 4);
}

// Hoare's FIND: rearranges a[0..m-1] so that a[k] is the k-th smallest and returns it.
float SelectKth(float* a, int m, int k) {
  // Invariant: the k-th smallest lies within left..right, and the loop narrows that range until it
  // is a single place. Needs 0 <= k < m. For {5, 1, 4} and k = 1 the first pass gives {1, 5, 4}
  // and left = 1, the second gives {1, 4, 5} and right = 1, so 4 is returned.
  int left = 0, right = m - 1;
  while (left < right) {
    float pivot = a[k];
    int i = left, j = right;
    do {
      while (i <= right && a[i] < pivot) ++i;
      while (j >= left && pivot < a[j]) --j;
      // Elements equal to the pivot stop both scans and are swapped as well. That moves i and j on
      // in every round, so runs of equal values cannot stall the loop.
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // After the scans, left..j holds values not above the pivot and i..right values not below it.
    // Only the side containing k is kept; if k falls between j and i, both bounds move and the
    // search ends.
    if (j < k) left = i;
    if (k < i) right = j;
  }
  return a[k];
}

// Flat index x + dim[1] (y + dim[2] z) of a voxel (no range check).
size_t VoxelIndex(const AnalyzeHeader& h, int x, int y, int z) {
  // The factors are size_t so that the product is not formed in int. With dims 4 x 5 x 6, voxel
  // (1, 2, 3) is 1 + 4 * (2 + 5 * 3) = 69.
  return static_cast<size_t>(x) +
         static_cast<size_t>(h.dim[1]) * (static_cast<size_t>(y) + static_cast<size_t>(h.dim[2]) * z);
}

// dst becomes a copy of src (header and voxels); 0 when src has no voxels or memory runs out.
template <typename Image>
int CopyVoxels(const Image* src, Image* dst) {
  using Voxel = typename std::remove_reference<decltype(src->data[0])>::type;
  if (src == nullptr || dst == nullptr || !src->data) return 0;
  // The new array is complete before dst is touched, so a failed allocation leaves dst as it was,
  // and copying an image onto itself works too.
  std::unique_ptr<Voxel[]> data(new (std::nothrow) Voxel[src->count]);
  if (!data) return 0;
  std::copy(src->data.get(), src->data.get() + src->count, data.get());
  dst->header = src->header;
  dst->count = src->count;
  dst->data = std::move(data);
  return 1;
}

// dst gets src's header and zero voxels of its own type for src's dimensions; 0 for an empty
// or too large grid or when memory runs out.
template <typename Image>
int ZeroVoxelsLike(const AnalyzeImage* src, Image* dst) {
  using Voxel = typename std::remove_reference<decltype(dst->data[0])>::type;
  if (src == nullptr || dst == nullptr) return 0;
  long long n = src->header.voxelCount();
  if (n < 1 || n > INT_MAX) return 0;
  // The trailing () zeroes the array; without it the voxels would be indeterminate. As in
  // CopyVoxels, dst changes only after the allocation has succeeded.
  std::unique_ptr<Voxel[]> data(new (std::nothrow) Voxel[static_cast<size_t>(n)]());
  if (!data) return 0;
  dst->header = src->header;
  dst->count = static_cast<size_t>(n);
  dst->data = std::move(data);
  return 1;
}

// Whether an image (of any voxel form) holds the voxels its header announces.
template <class Image>
bool HasVoxels(const Image* image) {
  if (image == nullptr || !image->data) return false;
  long long n = image->header.voxelCount();
  return n > 0 && static_cast<unsigned long long>(n) <= image->count;
}

// Compares the label's stored count with the voxel count of the image, not the dims themselves.
// imageKth then pairs image and label voxels by flat index.
bool LabelMatches(const AnalyzeImage* image, const AnalyzeLabelImage* label) {
  if (!HasVoxels(image) || label == nullptr || !label->data) return false;
  return label->count >= static_cast<size_t>(image->header.voxelCount());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// File names and headers

std::string AnalyzeIOClass::headername(const char* path) const { return PairName(path, ".hdr"); }

// Turns "scan.hdr", "scan.img" or plain "scan" into "scan.img", so callers may pass either file of
// the pair or the bare name.
std::string AnalyzeIOClass::imagename(const char* path) const { return PairName(path, ".img"); }

// Fills the header with the bytes as stored, without swapping or checking them. On a short read
// the header is partly overwritten and the result is false.
bool AnalyzeIOClass::readHeader(std::istream& in, AnalyzeHeader& header) {
  in.read(reinterpret_cast<char*>(&header), kHeaderSize);
  return in.gcount() == kHeaderSize;
}

// Like the stream form, leaves the fields in file order: the caller has to test byteSwapNecessary
// and call swapHeader.
bool AnalyzeIOClass::readHeader(const char* path, AnalyzeHeader& header) {
  std::ifstream in(headername(path), std::ios::binary);
  if (!in) return false;
  return readHeader(in, header);
}

// Writes the fields exactly as they stand, ignoring _bSwap, and replaces only the .hdr. Commit
// comes last in the chain, so a failed open or write never reaches it.
bool AnalyzeIOClass::writeHeader(const char* path, AnalyzeHeader& header) {
  Orv::OutputFile f;
  return f.Open(headername(path)) && f.Write(&header, static_cast<size_t>(kHeaderSize)) && f.Commit();
}

// ---------------------------------------------------------------------------------------
// Byte order

void AnalyzeIOClass::byteswap(unsigned short& value) { value = Swap16(value); }

void AnalyzeIOClass::byteswap(short& value) { SwapInPlace(value); }

// Takes the raw 32 bits of a value, so a float in foreign byte order can be swapped before it is
// ever treated as a float.
void AnalyzeIOClass::swapf(unsigned int* value) { *value = Swap32(*value); }

void AnalyzeIOClass::swapx(int& value) { SwapInPlace(value); }

// Meaningful only for a header straight from readHeader. Anything but 348 counts as swapped, so a
// file that is no Analyze header also gives true; PrepareHeader is the one that tells the two
// apart.
bool AnalyzeIOClass::byteSwapNecessary(AnalyzeHeader* header) { return header->sizeof_hdr != kHeaderSize; }

// Swapping twice restores the header, so the same method serves reading and writing. Multi-byte
// fields not listed here stay in file order, and a swapped read followed by a swapped write
// returns them unchanged.
void AnalyzeIOClass::swapHeader(AnalyzeHeader& h) {
  SwapInPlace(h.sizeof_hdr);
  SwapInPlace(h.extents);
  for (int i = 0; i <= 4; ++i) SwapInPlace(h.dim[i]);
  SwapInPlace(h.datatype);
  SwapInPlace(h.bitpix);
  for (int i = 1; i <= 6; ++i) SwapInPlace(h.pixdim[i]);
  SwapInPlace(h.vox_offset);
  SwapInPlace(h.glmax);
  SwapInPlace(h.glmin);
}

// ---------------------------------------------------------------------------------------
// Images

namespace {

// Decides, from the header and the image file's size alone, the failures of a read that
// would otherwise first allocate the whole voxel array: a missing image file (3), a datatype
// the reader does not take (4) and a regular image file shorter than vox_offset plus the
// voxels the header announces (3). A damaged header that announces billions of voxels beside
// a small image file is so refused at once, without claiming gigabytes. Returns 0 when the
// read should go ahead; on a failure the image gets the header and no voxel array.
// `swapped` tells the header's byte order.
template <class Image>
int FailBeforeAllocating(AnalyzeIOClass& io, std::istream& hdr, const std::string& imagePath,
                         bool labelImage, Image* image, bool& swapped) {
  AnalyzeHeader h;
  long long n = 0;
  // A bad header is left to the full read, which reports it itself.
  if (ReadPreparedHeader(io, hdr, h, swapped, n) != 0) return 0;
  std::error_code ec;
  const bool present = std::filesystem::exists(imagePath, ec);
  const int bytes = labelImage ? (h.datatype == 2 ? 1 : 0) : AnalyzeBytesPerVoxel(h.datatype);
  int code = 0;
  if (!present) {
    code = 3;
  } else if (bytes == 0) {
    code = 4;
  } else if (std::filesystem::is_regular_file(imagePath, ec)) {
    long long offset = 0;
    VoxelOffset(h, offset);
    const std::uintmax_t size = std::filesystem::file_size(imagePath, ec);
    const long double needed = static_cast<long double>(offset) + static_cast<long double>(n) * bytes;
    if (!ec && static_cast<long double>(size) < needed) code = 3;
  }
  if (code != 0) {
    image->header = h;
    image->data.reset();
    image->count = 0;
  }
  return code;
}

// Opens the pair that `path` names, refuses early what FailBeforeAllocating refuses (with the
// header's byte order in `swapFlag`), and otherwise hands both streams to `read`, the full read
// of the image form at hand.
template <class Image, class Read>
int ReadPair(AnalyzeIOClass& io, const char* path, Image* image, bool& swapFlag, Read read) {
  std::ifstream hdr(io.headername(path), std::ios::binary);
  if (!hdr) return 1;
  const std::string imagePath = io.imagename(path);
  bool swapped = false;
  if (int code = FailBeforeAllocating(io, hdr, imagePath, false, image, swapped)) {
    swapFlag = swapped;
    return code;
  }
  hdr.clear();
  hdr.seekg(0);
  std::ifstream img(imagePath, std::ios::binary);
  return read(hdr, img);
}

}  // namespace

namespace {

// Takes errno as an argument, so the caller captures it directly after the failing call, before
// another library call can change it.
std::string SystemReason(int error) { return std::strerror(error); }

// Why a file cannot be read at all (missing, a folder, no permission); "" when it can.
std::string UnreadableReason(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return SystemReason(errno);
  // Tested separately because fopen in read mode can succeed on a directory.
  if (S_ISDIR(st.st_mode)) return SystemReason(EISDIR);
  // stat needs no read permission on the file itself, so only opening it shows whether it can be
  // read.
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return SystemReason(errno);
  std::fclose(f);
  return std::string();
}

// Stream formatting gives short text such as "0.5", where std::to_string would give "0.500000".
std::string Number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

std::string AnalyzeIOClass::readFailureReason(const char* path, int code) const {
  const std::string hdrName = headername(path), imgName = imagename(path);
  const std::string unreadableHeader = UnreadableReason(hdrName);
  if (!unreadableHeader.empty()) return hdrName + ": " + unreadableHeader;
  AnalyzeHeader h;
  std::ifstream in(hdrName, std::ios::binary);
  in.read(reinterpret_cast<char*>(&h), kHeaderSize);
  const std::streamsize got = in.gcount();
  if (got != kHeaderSize)
    return hdrName + ": holds " + std::to_string(got) + " bytes, an Analyze header has 348";
  if (h.sizeof_hdr != kHeaderSize) {
    int swappedSize = h.sizeof_hdr;
    SwapInPlace(swappedSize);
    if (swappedSize != kHeaderSize)
      return hdrName + ": not an Analyze header (sizeof_hdr is " + std::to_string(h.sizeof_hdr) +
             " in either byte order, not 348)";
    AnalyzeIOClass io;
    io.swapHeader(h);
  }
  long long offset = 0;
  if (!VoxelOffset(h, offset))
    return hdrName + ": vox_offset " + Number(h.vox_offset) + " is not a whole number of bytes of 0 or more";
  if (h.voxelCount() < 1)
    return hdrName + ": image dimensions " + std::to_string(h.dim[1]) + " x " + std::to_string(h.dim[2]) + " x " +
           std::to_string(h.dim[3]) + " (each must be at least 1)";
  const long long n = h.voxelCount();
  const int bytes = AnalyzeBytesPerVoxel(h.datatype);
  switch (code) {
    case 2:
      return hdrName + ": not enough memory for the " + std::to_string(n) + " voxels it announces";
    case 4:
      return hdrName + ": datatype " + std::to_string(h.datatype) +
             " is not one of 2 (8-bit), 4 (16-bit), 8 (32-bit integer), 16 (float)";
    default:
      break;
  }
  const std::string unreadableImage = UnreadableReason(imgName);
  if (!unreadableImage.empty()) return imgName + ": " + unreadableImage;
  struct stat st;
  if (bytes > 0 && stat(imgName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const long double needed = static_cast<long double>(offset) + static_cast<long double>(n) * bytes;
    if (static_cast<long double>(st.st_size) < needed)
      return imgName + ": holds " + std::to_string(st.st_size) + " bytes, the header " + hdrName + " announces " +
             std::to_string(n) + " voxels of " + std::to_string(bytes) + " bytes" +
             (offset > 0 ? " from byte " + std::to_string(offset) : std::string());
  }
  return imgName + ": could not be read";
}

int AnalyzeIOClass::readImage(const char* path, AnalyzeImage* image, bool signedShort) {
  if (image == nullptr) return 2;
  return ReadPair(*this, path, image, _bSwap,
                  [&](std::istream& hdr, std::istream& img) { return readImage(hdr, img, image, signedShort); });
}

int AnalyzeIOClass::readImage(std::istream& hdrIn, std::istream& imgIn, AnalyzeImage* image,
                              bool signedShort) {
  if (image == nullptr) return 2;
  AnalyzeHeader h;
  bool swapped = false;
  long long n = 0;
  if (int code = ReadPreparedHeader(*this, hdrIn, h, swapped, n)) return code;
  _bSwap = swapped;

  const size_t count = static_cast<size_t>(n);
  std::unique_ptr<float[]> data(new (std::nothrow) float[count]());
  if (!data) return 2;
  image->header = h;
  image->data = std::move(data);
  image->count = count;
  float* out = image->data.get();

  if (!imgIn) return 3;
  const int bytes = AnalyzeBytesPerVoxel(h.datatype);
  if (bytes == 0) return 4;
  long long offset = 0;
  VoxelOffset(h, offset);
  if (!SkipExactly(imgIn, offset)) return 3;

  if (h.datatype == 16) {
    if (!ReadExactly(imgIn, reinterpret_cast<char*>(out), count * 4)) {
      std::fill(out, out + count, 0.0f);
      return 3;
    }
    if (swapped)
      for (size_t i = 0; i < count; ++i) SwapInPlace(out[i]);
    return 0;
  }

  std::vector<unsigned char> raw;
  raw.resize(count * static_cast<size_t>(bytes));
  if (!ReadExactly(imgIn, reinterpret_cast<char*>(raw.data()), raw.size())) return 3;
  const unsigned char* p = raw.data();
  switch (h.datatype) {
    case 2:
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(p[i]);
      break;
    case 4:
      for (size_t i = 0; i < count; ++i) {
        uint16_t u;
        std::memcpy(&u, p + 2 * i, 2);
        if (swapped) u = Swap16(u);
        out[i] = signedShort ? static_cast<float>(static_cast<int16_t>(u)) : static_cast<float>(u);
      }
      break;
    case 8:
      for (size_t i = 0; i < count; ++i) {
        uint32_t u;
        std::memcpy(&u, p + 4 * i, 4);
        if (swapped) u = Swap32(u);
        out[i] = static_cast<float>(static_cast<int32_t>(u));
      }
      break;
    default:
      break;
  }
  return 0;
}

int AnalyzeIOClass::writeImage(const char* path, AnalyzeImage* image, bool overwrite,
                               bool signedShort) {
  if (image == nullptr) return 2;
  const long long n = image->header.voxelCount();
  // Both files are created before any voxel is rounded, so that a failure here leaves the
  // caller's values as they were.
  PairOutput pair;
  if (const int code = OpenPairToWrite(*this, path, n, HasVoxels(image), overwrite, pair)) return code;
  const int datatype = image->header.datatype;
  const int bytes = AnalyzeBytesPerVoxel(datatype);
  if (bytes == 0) return 3;  // both temporary files are dropped: nothing is written
  const size_t count = static_cast<size_t>(n);
  std::vector<unsigned char> raw(count * static_cast<size_t>(bytes));
  float* v = image->data.get();
  unsigned char* p = raw.data();
  for (size_t i = 0; i < count; ++i) {
    switch (datatype) {
      case 2:
        v[i] = RoundClamp(v[i], 0.0f, 255.0f);
        p[i] = static_cast<unsigned char>(v[i]);
        break;
      case 4:
        if (signedShort) {
          v[i] = RoundClamp(v[i], -32767.0f, 32767.0f);
          Put16(p + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(v[i])), _bSwap);
        } else {
          v[i] = RoundClamp(v[i], 0.0f, 65535.0f);
          Put16(p + 2 * i, static_cast<uint16_t>(v[i]), _bSwap);
        }
        break;
      case 8:
        v[i] = RoundClamp(v[i], -2147000064.0f, 2147000064.0f);
        Put32(p + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(v[i])), _bSwap);
        break;
      case 16: {
        uint32_t u;
        std::memcpy(&u, &v[i], 4);
        Put32(p + 4 * i, u, _bSwap);
        break;
      }
      default:
        break;
    }
  }
  AnalyzeHeader fileHeader = image->header;
  if (_bSwap) swapHeader(fileHeader);
  return pair.Write(fileHeader, image->header, raw.data(), raw.size());
}

int AnalyzeIOClass::readVoxels(const char* path, AnalyzeVoxels* image, bool signedShort) {
  if (image == nullptr) return 2;
  image->signedShort = signedShort;
  return ReadPair(*this, path, image, _bSwap,
                  [&](std::istream& hdr, std::istream& img) { return readVoxels(hdr, img, image, signedShort); });
}

int AnalyzeIOClass::readVoxels(std::istream& hdrIn, std::istream& imgIn, AnalyzeVoxels* image,
                               bool signedShort) {
  if (image == nullptr) return 2;
  AnalyzeHeader h;
  bool swapped = false;
  long long n = 0;
  if (int code = ReadPreparedHeader(*this, hdrIn, h, swapped, n)) return code;
  _bSwap = swapped;
  image->header = h;
  image->data.reset();
  image->count = 0;
  image->signedShort = signedShort;

  if (!imgIn) return 3;
  const int bytes = AnalyzeBytesPerVoxel(h.datatype);
  if (bytes == 0) return 4;
  const size_t count = static_cast<size_t>(n);
  const size_t size = count * static_cast<size_t>(bytes);
  // The voxels are read straight into their array: no second buffer of the file's bytes.
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
  if (!data) return 2;
  long long offset = 0;
  VoxelOffset(h, offset);
  if (!SkipExactly(imgIn, offset) || !ReadExactly(imgIn, reinterpret_cast<char*>(data.get()), size)) return 3;
  if (swapped) SwapVoxelBytes(data.get(), count, bytes);
  image->data = std::move(data);
  image->count = count;
  return 0;
}

int AnalyzeIOClass::writeVoxels(const char* path, AnalyzeVoxels* image, bool overwrite) {
  if (image == nullptr) return 2;
  const long long n = image->header.voxelCount();
  PairOutput pair;
  if (const int code = OpenPairToWrite(*this, path, n, HasVoxels(image), overwrite, pair)) return code;
  const int bytes = AnalyzeBytesPerVoxel(image->header.datatype);
  if (bytes == 0) return 3;  // both temporary files are dropped: nothing is written
  const size_t count = static_cast<size_t>(n);
  AnalyzeHeader fileHeader = image->header;
  if (_bSwap) swapHeader(fileHeader);
  // File order for the write, then machine order again, so that no copy of the voxels is made.
  if (_bSwap) SwapVoxelBytes(image->data.get(), count, bytes);
  const int code = pair.Write(fileHeader, image->header, image->data.get(), count * static_cast<size_t>(bytes));
  if (_bSwap) SwapVoxelBytes(image->data.get(), count, bytes);
  return code;
}

int AnalyzeIOClass::readLabelImage(const char* path, AnalyzeLabelImage* label) {
  if (label == nullptr) return 2;
  std::ifstream hdr(headername(path), std::ios::binary);
  if (!hdr) return 1;
  const std::string imagePath = imagename(path);
  bool swapped = false;  // label reads leave the swap flag alone
  if (int code = FailBeforeAllocating(*this, hdr, imagePath, true, label, swapped)) return code;
  hdr.clear();
  hdr.seekg(0);
  std::ifstream img(imagePath, std::ios::binary);
  return readLabelImage(hdr, img, label);
}

// Label voxels are single bytes and need no swapping; only the header does. _bSwap is left alone
// so that reading a mask between readImage and writeImage does not change the order in which the
// image is written.
int AnalyzeIOClass::readLabelImage(std::istream& hdrIn, std::istream& imgIn,
                                   AnalyzeLabelImage* label) {
  if (label == nullptr) return 2;
  AnalyzeHeader h;
  bool swapped = false;
  long long n = 0;
  if (int code = ReadPreparedHeader(*this, hdrIn, h, swapped, n)) return code;
  const size_t count = static_cast<size_t>(n);
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[count]());
  if (!data) return 2;
  label->header = h;
  label->data = std::move(data);
  label->count = count;
  if (!imgIn) return 3;
  if (h.datatype != 2) return 4;
  long long offset = 0;
  VoxelOffset(h, offset);
  // One test covers both the gap and the voxels. Because the read goes straight into the label, a
  // partial result is wiped so that it cannot pass for a mask.
  if (!SkipExactly(imgIn, offset) ||
      !ReadExactly(imgIn, reinterpret_cast<char*>(label->data.get()), count)) {
    std::memset(label->data.get(), 0, count);
    return 3;
  }
  return 0;
}

int AnalyzeIOClass::writeLabelImage(const char* path, AnalyzeLabelImage* label, bool overwrite) {
  if (label == nullptr) return 2;
  const long long n = label->header.voxelCount();
  PairOutput pair;
  if (const int code = OpenPairToWrite(*this, path, n, HasVoxels(label), overwrite, pair)) return code;
  const std::vector<unsigned char> raw(label->data.get(), label->data.get() + n);
  return pair.Write(label->header, label->header, raw.data(), raw.size());
}

// ---------------------------------------------------------------------------------------
// Voxel access

float AnalyzeIOClass::getVoxelValue(AnalyzeImage* image, int x, int y, int z) {
  const AnalyzeHeader& h = image->header;
  return image->data[VoxelIndex(h, x, y, z)];
}

// Voxels outside the grid read as 0, which lets the filters run their windows over the border
// without special cases; those zeros do count in their sums and medians.
float AnalyzeIOClass::getSafeVoxelValue(AnalyzeImage* image, int x, int y, int z) {
  const AnalyzeHeader& h = image->header;
  if (x < 0 || y < 0 || z < 0 || x > h.dim[1] - 1 || y > h.dim[2] - 1 || z > h.dim[3] - 1) return 0.0f;
  size_t i = VoxelIndex(h, x, y, z);
  // Guards against a header whose dims exceed the stored array.
  if (!image->data || i >= image->count) return 0.0f;
  return image->data[i];
}

// Like getVoxelValue, does no range check: the caller has to stay inside the dims and make sure
// voxels exist.
void AnalyzeIOClass::putVoxelValue(AnalyzeImage* image, int x, int y, int z, float value) {
  const AnalyzeHeader& h = image->header;
  image->data[VoxelIndex(h, x, y, z)] = value;
}

// Indexes with the label's own dims, not those of an image it may belong to.
int AnalyzeIOClass::getLabelValue(AnalyzeLabelImage* label, int x, int y, int z) {
  const AnalyzeHeader& h = label->header;
  return label->data[VoxelIndex(h, x, y, z)];
}

// ---------------------------------------------------------------------------------------
// Copies and conversions

int AnalyzeIOClass::copyImage(AnalyzeImage* src, AnalyzeImage* dst) { return CopyVoxels(src, dst); }

int AnalyzeIOClass::copyLabelImage(AnalyzeLabelImage* src, AnalyzeLabelImage* dst) { return CopyVoxels(src, dst); }

// The destination comes first here, the reverse of copyImage. The header is taken over whole,
// datatype included.
int AnalyzeIOClass::newImage(AnalyzeImage* dst, AnalyzeImage* src) { return ZeroVoxelsLike(src, dst); }

int AnalyzeIOClass::newLabelImage(AnalyzeLabelImage* dst, AnalyzeImage* src) {
  if (!ZeroVoxelsLike(src, dst)) return 0;
  // The copied header still names the source's datatype, while label voxels are bytes and
  // readLabelImage accepts only 2.
  dst->header.datatype = 2;
  return 1;
}

// Strictly above the threshold gives 1; a value equal to it, or NaN, gives 0.
int AnalyzeIOClass::binaryMask(AnalyzeImage* src, AnalyzeLabelImage* dst, float threshold) {
  if (!HasVoxels(src) || dst == nullptr) return 0;
  if (!newLabelImage(dst, src)) return 0;
  // dst->count comes from the source's dims, and HasVoxels has shown that the source array is at
  // least that long.
  for (size_t i = 0; i < dst->count; ++i) dst->data[i] = src->data[i] > threshold ? 1 : 0;
  return 1;
}

int AnalyzeIOClass::mask2Image(AnalyzeLabelImage* src, AnalyzeImage* dst) {
  if (src == nullptr || dst == nullptr || !src->data) return 0;
  long long n = src->header.voxelCount();
  if (n < 1 || static_cast<size_t>(n) > src->count) return 0;
  std::unique_ptr<float[]> data(new (std::nothrow) float[static_cast<size_t>(n)]);
  if (!data) return 0;
  for (long long i = 0; i < n; ++i) data[i] = static_cast<float>(src->data[i]);
  // The header keeps the mask's datatype, so a later writeImage stores the result in that type and
  // limits values to its range.
  dst->header = src->header;
  dst->count = static_cast<size_t>(n);
  dst->data = std::move(data);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Searches and filters

bool AnalyzeIOClass::findClosestNonZero(AnalyzeImage* image, int x, int y, int z, int* ox, int* oy,
                                        int* oz, float threshold) {
  *ox = x;
  *oy = y;
  *oz = z;
  if (!HasVoxels(image)) return false;
  // A start voxel that already qualifies is its own answer; the outputs were set to it above. On
  // failure they keep that position as well.
  if (getSafeVoxelValue(image, x, y, z) > threshold) return true;
  const AnalyzeHeader& h = image->header;
  float sum = static_cast<float>(h.dim[1] + h.dim[2] + h.dim[3]);
  // The starting bound exceeds the squared distance between any two voxels of the grid, so the
  // first hit from a start inside it is accepted.
  float best = sum * sum;
  bool found = false;
  for (int dx = -11; dx <= 11; ++dx)
    for (int dy = -11; dy <= 11; ++dy)
      for (int dz = -11; dz <= 11; ++dz) {
        // The search covers 11 voxels each way per axis, a cube of 23 x 23 x 23. Places outside
        // the grid read as 0 and cannot match while the threshold is 0 or more.
        if (!(getSafeVoxelValue(image, x + dx, y + dy, z + dz) > threshold)) continue;
        float d = static_cast<float>(dx * dx + dy * dy + dz * dz);
        // Squared distances order the same as distances, so no root is needed. The strict
        // comparison keeps the first of equally near voxels in dx, dy, dz order.
        if (d < best) {
          best = d;
          *ox = x + dx;
          *oy = y + dy;
          *oz = z + dz;
          found = true;
        }
      }
  return found;
}

// Replaces voxels whose reference value is below the threshold with the mean of their 7 x 7 x 7
// surroundings. Both images must have the same dims, otherwise nothing happens.
void AnalyzeIOClass::averageFilterZeros(AnalyzeImage* image, AnalyzeImage* reference, float threshold,
                                        int iterations) {
  if (!HasVoxels(image) || !HasVoxels(reference)) return;
  const AnalyzeHeader& h = image->header;
  if (reference->header.dim[1] != h.dim[1] || reference->header.dim[2] != h.dim[2] ||
      reference->header.dim[3] != h.dim[3])
    return;
  // Further passes start from the values already filled in, which carries data deeper into gaps
  // wider than the window.
  for (int it = 0; it < iterations; ++it)
    for (int x = 0; x < h.dim[1]; ++x)
      for (int y = 0; y < h.dim[2]; ++y)
        for (int z = 0; z < h.dim[3]; ++z) {
          if (!(getVoxelValue(reference, x, y, z) < threshold)) continue;
          float sum = 0.0f;
          for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
              for (int dz = -3; dz <= 3; ++dz) sum += getSafeVoxelValue(image, x + dx, y + dy, z + dz);
          // The factor is 1/343, for 7 * 7 * 7 voxels. It also applies at the border, where
          // outside voxels add 0 and lower the mean. The result is stored at once, so voxels
          // visited later already include it.
          putVoxelValue(image, x, y, z, sum * 0.002915452f);
        }
}

// Returns the value at rank floor(m * fraction) among the m labelled voxels: with m = 200 and
// fraction 0.5, k is 100, the 101st smallest. Fraction 0 gives the minimum.
float AnalyzeIOClass::imageKth(AnalyzeImage* image, AnalyzeLabelImage* label, float fraction) {
  if (!LabelMatches(image, label)) return 0.0f;
  const size_t n = static_cast<size_t>(image->header.voxelCount());
  int m = 0;
  for (size_t i = 0; i < n; ++i)
    if (label->data[i] != 0) ++m;
  double kd = std::floor(static_cast<double>(static_cast<float>(m) * fraction));
  // Returns 0 for an empty label (m = 0), a negative or NaN fraction, and fraction 1, where k
  // would equal m and lie past the last element.
  if (!(kd >= 0.0 && kd < static_cast<double>(m))) return 0.0f;
  const int k = static_cast<int>(kd);
  std::vector<float> values;
  values.reserve(static_cast<size_t>(m));
  // SelectKth reorders its input, so it gets a copy and the image keeps its voxel order.
  for (size_t i = 0; i < n; ++i)
    if (label->data[i] != 0) values.push_back(image->data[i]);
  return SelectKth(values.data(), m, k);
}

void AnalyzeIOClass::medianFilter3D(AnalyzeImage* image, AnalyzeLabelImage* label, int rx, int ry, int rz) {
  if (!LabelMatches(image, label) || rx < 0 || ry < 0 || rz < 0) return;
  const long long w = (2LL * rx + 1) * (2LL * ry + 1) * (2LL * rz + 1);
  // Caps the buffer at 16777216 values: a radius of 127 on each axis gives 255^3 = 16581375 and
  // passes, 128 gives 16974593 and is refused without change.
  if (w > (1LL << 24)) return;
  std::vector<float> buffer(static_cast<size_t>(w));
  // w is a product of odd numbers and so odd itself, which gives an exact middle: for 3 x 3 x 3,
  // index 13 of 27 values.
  const int median = static_cast<int>((w - 1) / 2);
  const AnalyzeHeader& h = image->header;
  for (int x = 0; x < h.dim[1]; ++x)
    for (int y = 0; y < h.dim[2]; ++y)
      for (int z = 0; z < h.dim[3]; ++z) {
        // Voxels with label 0 are not changed, but they still count as neighbours of labelled
        // ones.
        if (getLabelValue(label, x, y, z) == 0) continue;
        size_t k = 0;
        for (int dx = -rx; dx <= rx; ++dx)
          for (int dy = -ry; dy <= ry; ++dy)
            for (int dz = -rz; dz <= rz; ++dz) buffer[k++] = getSafeVoxelValue(image, x + dx, y + dy, z + dz);
        // Written into the image being read, so windows of later voxels contain filtered values
        // and the x, y, z loop order affects the result. The buffer is refilled for each voxel, so
        // SelectKth may reorder it.
        putVoxelValue(image, x, y, z, SelectKth(buffer.data(), static_cast<int>(w), median));
      }
}

// Replaces each labelled voxel by the mean of the k window values closest to its own value;
// nearness in space plays no part. This smooths while leaving values from across an edge out of
// the mean.
void AnalyzeIOClass::knnFilter(AnalyzeImage* image, AnalyzeLabelImage* label, int rx, int ry, int rz, int k) {
  if (!LabelMatches(image, label) || rx < 0 || ry < 0 || rz < 0) return;
  const long long w = (2LL * rx + 1) * (2LL * ry + 1) * (2LL * rz + 1);
  // k <= w guarantees that the lists fill up for each voxel, so the mean never uses leftovers from
  // the previous one. 128 is the most entries maxArg can index.
  if (k < 1 || k > 128 || k > w) return;
  std::vector<float> values(static_cast<size_t>(k)), distances(static_cast<size_t>(k));
  const AnalyzeHeader& h = image->header;
  for (int x = 0; x < h.dim[1]; ++x)
    for (int y = 0; y < h.dim[2]; ++y)
      for (int z = 0; z < h.dim[3]; ++z) {
        if (getLabelValue(label, x, y, z) == 0) continue;
        const float c = getVoxelValue(image, x, y, z);
        int filled = 0;
        for (int dx = -rx; dx <= rx; ++dx)
          for (int dy = -ry; dy <= ry; ++dy)
            for (int dz = -rz; dz <= rz; ++dz) {
              float v = getSafeVoxelValue(image, x + dx, y + dy, z + dz);
              float d = std::fabs(v - c);
              if (filled < k) {
                values[filled] = v;
                distances[filled] = d;
                ++filled;
              } else {
                // Once the lists are full, a new value displaces the one furthest from the centre.
                // With centre 10, k = 3 and window order 50, 12, 10, 9, the distances are 40, 2,
                // 0; then 9 at distance 1 replaces 50, and the mean is 31 / 3, about 10.33.
                int at = maxArg(distances.data(), k);
                if (distances[at] > d) {
                  values[at] = v;
                  distances[at] = d;
                }
              }
            }
        float sum = 0.0f;
        for (int i = 0; i < k; ++i) sum += values[i];
        // As in medianFilter3D, the result is stored at once and is seen by the windows of later
        // voxels.
        putVoxelValue(image, x, y, z, sum / static_cast<float>(k));
      }
}

// Gives the index of the largest value, the first one on a tie. Null or fewer than two values give
// 0, which is also the right slot when knnFilter runs with k = 1.
signed char AnalyzeIOClass::maxArg(float* values, int count) {
  if (values == nullptr || count < 2) return 0;
  int best = 0;
  // The search stops at index 127, the largest a signed char can return.
  for (int i = 1; i < count && i < 128; ++i)
    if (values[i] > values[best]) best = i;
  return static_cast<signed char>(best);
}

int AnalyzeBytesPerVoxel(int datatype) {
  switch (datatype) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 4;
    case 16: return 4;
    default: return 0;
  }
}
