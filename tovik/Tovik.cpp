// Tovik: labelled Analyze volume -> smoothed closed surface (.obj). See TovikDriver.h.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Orv_StackReserve.h"
#include "TovikDriver.h"

int main(int argc, char** argv) {
  // Progress lines reach a log file as they are written, also when standard output is
  // redirected and the run is killed or crashes.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // Under an address-space limit, memory that runs out must fail an allocation, not the
  // growth of the stack.
  Orv::ReserveStack();
  const std::vector<std::string> args(argv, argv + argc);
  return RunTovik(args, std::cout, std::cerr);
}
