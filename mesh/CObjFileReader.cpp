#include "CObjFileReader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

namespace {

inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whole-buffer tokenizer that knows the line of every token.
class TokenReader {
 public:
  explicit TokenReader(const std::string& text) : s_(text), pos_(0), line_(1) {}

  // Skips white space; false at the end of the text.
  bool SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) {
      if (s_[pos_] == '\n') ++line_;
      ++pos_;
    }
    return pos_ < s_.size();
  }
  // One character after white space; false at the end.
  bool ReadChar(char& c) {
    if (!SkipSpace()) return false;
    c = s_[pos_++];
    return true;
  }
  // Next token (maximal run of non-space characters); false at the end.
  bool NextToken(const char*& begin, size_t& len) {
    if (!SkipSpace()) return false;
    size_t start = pos_;
    while (pos_ < s_.size() && !IsSpace(s_[pos_])) ++pos_;
    begin = s_.data() + start;
    len = pos_ - start;
    return true;
  }
  size_t Remaining() const { return s_.size() - pos_; }
  int Line() const { return line_; }

 private:
  const std::string& s_;
  size_t pos_;
  int line_;
};

enum class ReadStatus { kOk, kEnd, kBad };

// A token as a C string for the C conversions: in a local buffer, or on the heap for the
// rare token too long for it (numbers may carry any number of digits).
class TokenText {
 public:
  TokenText(const char* b, size_t n) {
    if (n < sizeof(buf_)) {
      std::memcpy(buf_, b, n);
      buf_[n] = '\0';
      str_ = buf_;
    } else {
      long_.assign(b, n);
      str_ = long_.c_str();
    }
  }
  const char* c_str() const { return str_; }

 private:
  char buf_[64];
  std::string long_;
  const char* str_;
};

// Parses the next token as a float (C conversion rules).
ReadStatus ReadFloat(TokenReader& in, float& value, std::string& token) {
  const char* b;
  size_t n;
  if (!in.NextToken(b, n)) return ReadStatus::kEnd;
  TokenText text(b, n);
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  if (end == text.c_str() + n) return ReadStatus::kOk;
  token.assign(b, n < 40 ? n : 40);
  return ReadStatus::kBad;
}

// Parses the next token as a decimal int.
ReadStatus ReadInt(TokenReader& in, int& value, std::string& token) {
  const char* b;
  size_t n;
  if (!in.NextToken(b, n)) return ReadStatus::kEnd;
  TokenText text(b, n);
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() + n && errno != ERANGE && v >= INT_MIN && v <= INT_MAX) {
    value = static_cast<int>(v);
    return ReadStatus::kOk;
  }
  token.assign(b, n < 40 ? n : 40);
  return ReadStatus::kBad;
}

// Reads the whole file. Reading stops early once the first non-blank byte is known not to
// be `letter`: the parser refuses such a file anyway, and an endless device or pipe that is
// not an object file (/dev/zero, /dev/urandom) is then refused instead of read forever.
bool LoadFile(const char* path, std::string& text, char letter) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  text.clear();
  char buf[1 << 16];
  size_t got;
  bool letterSeen = false;
  size_t first = 0;
  while ((got = std::fread(buf, 1, sizeof(buf), f)) > 0) {
    text.append(buf, got);
    if (letterSeen) continue;
    while (first < text.size() && IsSpace(text[first])) ++first;
    if (first == text.size()) continue;
    if (text[first] != letter) break;
    letterSeen = true;
  }
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Shared parser of the polygon object file. In checked mode every fault sets error and stops;
// in lenient mode the parse simply stops at the first fault with what it has read so far
// (written straight into the caller's vectors, as the library forms do).
class PolyObjParser {
 public:
  PolyObjParser(const std::string& text, const std::string& name, bool checked)
      : in_(text), name_(name), checked_(checked) {}

  // Lenient mode: points and normals (when given) are emptied once the header is read; faces
  // are appended. Checked mode: the caller passes empty vectors.
  // Returns false when the file does not start with 'P' (nothing touched) or on a fault.
  bool Parse(std::vector<PointCoordinateData>& points, std::vector<PointCoordinateData>* normals,
             std::vector<TriangleFaceData>& faces) {
    char c;
    if (!in_.ReadChar(c)) return Fail(in_.Line(), "empty file, expected a polygon object file starting with 'P'");
    if (c != 'P') {
      char shown[16];
      if (c >= 0x21 && c <= 0x7e)
        std::snprintf(shown, sizeof(shown), "'%c'", c);
      else
        std::snprintf(shown, sizeof(shown), "byte 0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      return Fail(in_.Line(), std::string("not a polygon object file: first letter ") + shown + ", expected 'P'");
    }
    float f;
    for (int i = 0; i < 3; ++i)
      if (!Float(f, "surface property", false)) return false;
    int counts[3];
    for (int i = 0; i < 3; ++i)
      if (!Int(counts[i], "header number")) return false;
    const int nV = counts[2];
    if (!CheckCount(nV, 6, "point count")) return false;
    const size_t nVs = nV > 0 ? static_cast<size_t>(nV) : 0;

    points.clear();
    points.reserve(ReserveCap(nVs, 12));
    for (size_t i = 0; i < nVs; ++i) {
      PointCoordinateData p;
      for (int k = 0; k < 3; ++k)
        if (!Float(p.p[k], Item("point", i, nVs), true)) return false;
      points.push_back(p);
    }
    if (normals != nullptr) {
      normals->clear();
      normals->reserve(ReserveCap(nVs, 12));
    }
    for (size_t i = 0; i < nVs; ++i) {
      PointCoordinateData p;
      for (int k = 0; k < 3; ++k)
        if (!Float(p.p[k], Item("normal", i, nVs), true)) return false;
      if (normals != nullptr) normals->push_back(p);
    }
    int nF;
    if (!Int(nF, "triangle count")) return false;
    if (!CheckCount(nF, 4, "triangle count")) return false;
    const size_t nFs = nF > 0 ? static_cast<size_t>(nF) : 0;
    float flag;
    if (!Float(flag, "colour flag", false)) return false;
    const size_t nColours = (flag == 2.0f) ? nVs : 1;
    for (size_t i = 0; i < 4 * nColours; ++i)
      if (!Float(f, "colour value", false)) return false;
    for (size_t i = 0; i < nFs; ++i)
      if (!Float(f, "end index", false)) return false;
    faces.reserve(faces.size() + ReserveCap(nFs, 6));
    for (size_t i = 0; i < nFs; ++i) {
      TriangleFaceData t;
      for (int k = 0; k < 3; ++k) {
        if (!Int(t.v[k], Item("triangle", i, nFs))) return false;
        if (checked_ && (t.v[k] < 0 || t.v[k] >= nV)) {
          std::ostringstream os;
          os << "triangle " << i << " has index " << t.v[k] << " outside 0.." << (nV - 1);
          return Fail(in_.Line(), os.str());
        }
      }
      faces.push_back(t);
    }
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  bool Fail(int line, const std::string& what) {
    std::ostringstream os;
    os << name_ << ": line " << line << ": " << what;
    error_ = os.str();
    return false;
  }
  // What a number stands for, spelled out only when a message needs it.
  struct Item {
    Item(const char* k) : kind(k), index(0), total(0), counted(false) {}
    Item(const char* k, size_t i, size_t n) : kind(k), index(i), total(n), counted(true) {}
    std::string Text() const {
      std::ostringstream os;
      os << kind;
      if (counted) os << " " << index << " of " << total;
      return os.str();
    }
    const char* kind;
    size_t index, total;
    bool counted;
  };
  bool Float(float& v, const Item& what, bool finite) {
    std::string tok;
    ReadStatus st = ReadFloat(in_, v, tok);
    if (st == ReadStatus::kOk) {
      if (checked_ && finite && !std::isfinite(v))
        return Fail(in_.Line(), "expected a finite number for " + what.Text() + ", found '" + std::to_string(v) + "'");
      return true;
    }
    if (st == ReadStatus::kEnd) return Fail(in_.Line(), "file ends early: missing " + what.Text());
    return Fail(in_.Line(), "expected a number for " + what.Text() + ", found '" + tok + "'");
  }
  bool Int(int& v, const Item& what) {
    std::string tok;
    ReadStatus st = ReadInt(in_, v, tok);
    if (st == ReadStatus::kOk) return true;
    if (st == ReadStatus::kEnd) return Fail(in_.Line(), "file ends early: missing " + what.Text());
    return Fail(in_.Line(), "expected an integer for " + what.Text() + ", found '" + tok + "'");
  }
  // A count is negative, or larger than the rest of the file can hold (each item needs at
  // least `numbers` numbers of two bytes each, a digit and a separator).
  bool CheckCount(int n, int numbers, const char* what) {
    if (!checked_) return true;
    std::ostringstream os;
    if (n < 0) {
      os << "negative " << what << " " << n;
      return Fail(in_.Line(), os.str());
    }
    unsigned long long need = static_cast<unsigned long long>(n) * numbers * 2;
    if (need > in_.Remaining() + 1) {
      os << what << " " << n << " is larger than the file can hold (file truncated?)";
      return Fail(in_.Line(), os.str());
    }
    return true;
  }
  // Room to reserve for n items of at least bytesPerItem bytes: never more than the text holds.
  size_t ReserveCap(size_t n, size_t bytesPerItem) const {
    size_t cap = in_.Remaining() / bytesPerItem + 1;
    return n < cap ? n : cap;
  }

  TokenReader in_;
  std::string name_;
  bool checked_;
  std::string error_;
};

void OpenPolygon(const char* path, std::vector<PointCoordinateData>& points,
                 std::vector<PointCoordinateData>* normals, std::vector<TriangleFaceData>& faces) {
  std::string text;
  if (path == nullptr || !LoadFile(path, text, 'P')) return;
  // Touch nothing unless the file starts with the object letter.
  TokenReader probe(text);
  char c;
  if (!probe.ReadChar(c) || c != 'P') return;
  PolyObjParser parser(text, path, false);
  parser.Parse(points, normals, faces);
}

}  // namespace

void CObjFileReader::open(const char* path, std::vector<PointCoordinateData>& points,
                          std::vector<TriangleFaceData>& faces) {
  OpenPolygon(path, points, nullptr, faces);
}

void CObjFileReader::open(const char* path, std::vector<PointCoordinateData>& points,
                          std::vector<PointCoordinateData>& normals, std::vector<TriangleFaceData>& faces) {
  OpenPolygon(path, points, &normals, faces);
}

void CObjFileReader::open(const char* path, std::vector<PointCoordinateData>& points) {
  points.clear();
  std::string text;
  if (path == nullptr || !LoadFile(path, text, 'L')) return;
  TokenReader in(text);
  char c;
  if (!in.ReadChar(c) || c != 'L') return;
  float width;
  int n;
  std::string tok;
  if (ReadFloat(in, width, tok) != ReadStatus::kOk) return;
  if (ReadInt(in, n, tok) != ReadStatus::kOk) return;
  for (int i = 0; i < n; ++i) {
    PointCoordinateData p;
    for (int k = 0; k < 3; ++k)
      if (ReadFloat(in, p.p[k], tok) != ReadStatus::kOk) return;
    points.push_back(p);
  }
}

namespace {

// Parses text in checked mode into fresh vectors and swaps them in only on success.
bool ParseChecked(const std::string& text, const std::string& name, std::vector<PointCoordinateData>& points,
                  std::vector<PointCoordinateData>* normals, std::vector<TriangleFaceData>& faces,
                  std::string& error) {
  std::vector<PointCoordinateData> p, n;
  std::vector<TriangleFaceData> f;
  PolyObjParser parser(text, name, true);
  if (!parser.Parse(p, normals != nullptr ? &n : nullptr, f)) {
    error = parser.Error();
    return false;
  }
  points.swap(p);
  if (normals != nullptr) normals->swap(n);
  faces.swap(f);
  return true;
}

}  // namespace

bool CObjFileReader::ReadChecked(const char* path, std::vector<PointCoordinateData>& points,
                                 std::vector<PointCoordinateData>* normals, std::vector<TriangleFaceData>& faces,
                                 std::string& error) {
  const std::string name = path != nullptr ? path : "(null)";
  std::string text;
  if (path == nullptr || !LoadFile(path, text, 'P')) {
    error = name + ": cannot open file for reading";
    return false;
  }
  return ParseChecked(text, name, points, normals, faces, error);
}

bool CObjFileReader::ReadChecked(std::istream& in, const std::string& name, std::vector<PointCoordinateData>& points,
                                 std::vector<PointCoordinateData>* normals, std::vector<TriangleFaceData>& faces,
                                 std::string& error) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = name + ": read error";
    return false;
  }
  return ParseChecked(text, name, points, normals, faces, error);
}
