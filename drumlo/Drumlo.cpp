// Drumlo: edge-collapse decimation of a polygon object surface (see DrumloRun.h).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "DrumloRun.h"

int main(int argc, char** argv) {
  // Every line reaches a log file as it is written, also when standard output is redirected
  // and the run is killed.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const std::vector<std::string> args(argv, argv + argc);
  return RunDrumlo(args, std::cout, std::cerr);
}
