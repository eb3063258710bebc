// Selvar: dense correspondence between two closed surfaces (see SelvarDriver.h).
#include "SelvarDriver.h"

int main(int argc, char** argv) { return RunSelvar(argc, argv); }
