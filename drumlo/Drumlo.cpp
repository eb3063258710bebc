// Drumlo: edge-collapse decimation of a polygon object surface (see DrumloRun.h).
#include <iostream>
#include <string>
#include <vector>

#include "DrumloRun.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunDrumlo(args, std::cout);
}
