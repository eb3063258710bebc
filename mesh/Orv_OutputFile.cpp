#include "Orv_OutputFile.h"

#include <sys/stat.h>

#include <cstdio>

namespace Orv {

void DiscardPartialOutput(const char* path) {
  if (path == nullptr) return;
  struct stat link;
  if (lstat(path, &link) != 0) return;
  if (S_ISREG(link.st_mode)) {
    std::remove(path);
    return;
  }
  struct stat target;
  if (S_ISLNK(link.st_mode) && stat(path, &target) == 0 && S_ISREG(target.st_mode)) {
    if (std::FILE* f = std::fopen(path, "w")) std::fclose(f);
  }
}

}  // namespace Orv
