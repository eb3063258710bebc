// Consistency checks of the decimation program that stay active in every build type.
// A failed check writes the usual assertion report (program, source file and line, the
// function's signature and the condition text) to standard error and aborts the process.
#pragma once

namespace drumlo {

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line,
                              const char* function);

}  // namespace drumlo

#define DRUMLO_CHECK(cond)                                                        \
  ((cond) ? static_cast<void>(0)                                                  \
          : ::drumlo::CheckFailed(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
