// Deterministic mutations of small valid input files, for "no crash, clear failure or valid
// result" tests of the readers. The generator is our own (splitmix64) so that a seed gives
// the same cases with every standard library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvtest {

class Mutator {
 public:
  explicit Mutator(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform-enough integer in [0, n) (n > 0).
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

  // One mutation of a text file made of white-space separated tokens: a truncation, a byte
  // flip, a token replaced by a hostile number (huge or negative count, NaN, infinity,
  // overflow, garbage), a token deleted or duplicated, or random bytes inserted. The kind is
  // returned for messages.
  std::string MutateText(const std::string& text, std::string& kind) {
    static const char* const kTokens[] = {
        "2147483647", "2147483648", "-1", "-2147483648", "99999999999999999999", "nan", "NAN", "-nan",
        "inf", "-inf", "1e39", "-1e39", "1e-46", "0x10", "+3", "--1", "3.5", "1e", "", "x", "\x01",
        "0", "1", "2", "65536", "1000000"};
    std::string s = text;
    std::vector<std::pair<size_t, size_t>> tokens = Tokens(s);
    switch (Below(6)) {
      case 0:
        kind = "truncation";
        s.resize(Below(s.size() + 1));
        break;
      case 1: {
        kind = "byte flip";
        if (s.empty()) break;
        const size_t at = Below(s.size());
        s[at] = static_cast<char>(s[at] ^ static_cast<char>(1u << Below(8)));
        break;
      }
      case 2:
      case 3: {
        kind = "hostile token";
        if (tokens.empty()) break;
        const auto& t = tokens[Below(tokens.size())];
        const char* repl = kTokens[Below(sizeof(kTokens) / sizeof(kTokens[0]))];
        kind += std::string(" '") + repl + "'";
        s.replace(t.first, t.second, repl);
        break;
      }
      case 4: {
        kind = "token deleted or duplicated";
        if (tokens.empty()) break;
        const auto& t = tokens[Below(tokens.size())];
        if (Next() & 1) s.erase(t.first, t.second);
        else s.insert(t.first, s.substr(t.first, t.second) + " ");
        break;
      }
      default: {
        kind = "random bytes";
        const size_t at = Below(s.size() + 1);
        std::string junk;
        for (size_t i = 0, n = 1 + Below(8); i < n; ++i) junk.push_back(static_cast<char>(Below(256)));
        s.insert(at, junk);
        break;
      }
    }
    return s;
  }

  // One mutation of a binary file: a truncation, a byte flip, a random byte, or a 2- or
  // 4-byte field (at a 2-aligned offset below `fieldEnd`) set to an extreme value
  // (0, -1, the type's minimum and maximum, a NaN or infinite float pattern).
  std::string MutateBinary(const std::string& bytes, size_t fieldEnd, std::string& kind) {
    std::string s = bytes;
    switch (Below(4)) {
      case 0:
        kind = "truncation";
        s.resize(Below(s.size() + 1));
        break;
      case 1:
        kind = "byte flip";
        if (!s.empty()) {
          const size_t at = Below(s.size());
          s[at] = static_cast<char>(s[at] ^ static_cast<char>(1u << Below(8)));
        }
        break;
      case 2:
        kind = "random byte";
        if (!s.empty()) s[Below(s.size())] = static_cast<char>(Below(256));
        break;
      default: {
        kind = "extreme field";
        const size_t end = fieldEnd < s.size() ? fieldEnd : s.size();
        if (end < 4) break;
        const size_t at = 2 * Below((end - 3) / 2 + 1);
        static const uint32_t k32[] = {0u, 0xffffffffu, 0x80000000u, 0x7fffffffu, 0x7fc00000u, 0x7f800000u,
                                       0xff800000u, 0x4f000000u, 0x00015c01u};
        static const uint16_t k16[] = {0u, 0xffffu, 0x8000u, 0x7fffu, 0x0100u, 0x4000u};
        if (Next() & 1) {
          const uint32_t v = k32[Below(sizeof(k32) / sizeof(k32[0]))];
          std::memcpy(&s[at], &v, 4);
        } else {
          const uint16_t v = k16[Below(sizeof(k16) / sizeof(k16[0]))];
          std::memcpy(&s[at], &v, 2);
        }
        break;
      }
    }
    return s;
  }

 private:
  static std::vector<std::pair<size_t, size_t>> Tokens(const std::string& s) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && IsSpace(s[i])) ++i;
      const size_t start = i;
      while (i < s.size() && !IsSpace(s[i])) ++i;
      if (i > start) out.emplace_back(start, i - start);
    }
    return out;
  }
  static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

  uint64_t state_;
};

}  // namespace orvtest
