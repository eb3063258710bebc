// The configuration unit of the library: the comment output and its two strings, built during
// static initialisation.
#include "Orv_Config.h"

#include <cstdarg>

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

void Orv_OutputCommentF(const char* format, ...) {
  if (Orv_OutputStream == nullptr) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Orv_OutputComment(text);
}

}  // namespace Orv
