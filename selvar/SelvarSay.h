// One progress or failure line of the correspondence program's surface classes, on standard
// output and flushed at once, so that a log keeps it even when the run is killed afterwards.
#pragma once

#include <cstdio>
#include <string>

inline void SelvarSay(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
