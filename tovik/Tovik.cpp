// Tovik: labelled Analyze volume -> smoothed closed surface (.obj). See TovikDriver.h.
#include "TovikDriver.h"

int main(int argc, char** argv) { return RunTovik(argc, argv); }
