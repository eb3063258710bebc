// Selvar: dense correspondence between two closed surfaces (see SelvarDriver.h).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "SelvarDriver.h"

int main(int argc, char** argv) {
  // Progress lines reach a log file as they are written, also when standard output is
  // redirected and the run is killed or crashes.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const std::vector<std::string> args(argv, argv + argc);
  return RunSelvar(args, std::cout, std::cerr);
}
