// The library's comment output captured while a piece of test code runs.
#pragma once

#include <cstdio>
#include <string>

#include "Orv_Config.h"

namespace orvtest {

// Everything written to Orv_OutputStream while f runs (the stream points at a temporary file
// meanwhile and is restored afterwards; f may change it, e.g. to null, to test dropped comments).
template <class F>
std::string CaptureComments(F f) {
  FILE* out = std::tmpfile();
  if (out == nullptr) return "<no temporary file>";
  FILE* saved = Orv::Orv_OutputStream;
  Orv::Orv_OutputStream = out;
  f();
  Orv::Orv_OutputStream = saved;
  std::string text;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

}  // namespace orvtest
