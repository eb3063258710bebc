// Shared helpers of the fuzz harnesses: splitting one fuzz input into parts and writing
// an input to a private temporary file for readers that only take paths.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvfuzz {

// A file in /dev/shm (or /tmp) private to this process, rewritten for every input.
inline std::string TempPath(const char* tag, const char* suffix) {
  static const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/orvfuzz_" + tag + "_" + std::to_string(static_cast<long>(getpid())) + suffix;
}

inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace orvfuzz
