// The configuration unit of the library: the comment output and its two strings, built during
// static initialisation.
#include "Orv_Config.h"

namespace Orv {

FILE* Orv_OutputStream = nullptr;
std::string orv_alinea("  * ");
std::string orv_endl("\n");

void Orv_OutputComment(const char* text) {
  if (Orv_OutputStream == nullptr) return;
  std::string line = orv_alinea;
  if (text != nullptr) line += text;
  line += orv_endl;
  std::fwrite(line.data(), 1, line.size(), Orv_OutputStream);
}

}  // namespace Orv
