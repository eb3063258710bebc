/*
 * Draws a text progress bar in place, each update adding only the ticks still missing. Begin has
 * to come first, and one object serves one bar, as the tick count is not set back.
 */
#include "Orv_ProgressBar.h"

#include <cmath>
#include <cstdio>

namespace Orv {

Orv_ProgressBar::Orv_ProgressBar(unsigned width, char border, char blank, char tick)
    : nWidth_(width),
      rPrevValue_(0),
      rStep_(width > 0 ? 1.0 / width : 1.0),
      rDrawn_(0),
      cBorder_(border),
      cBlank_(blank),
      cTick_(tick),
      nTicks_(0) {}

void Orv_ProgressBar::Begin() {
  std::fputc(cBorder_, stdout);
  for (unsigned i = 0; i < nWidth_; ++i) std::fputc(cBlank_, stdout);
  std::fputc(cBorder_, stdout);
  for (unsigned i = 0; i < nWidth_ + 1; ++i) std::fputc('\b', stdout);
  std::fflush(stdout);
}

void Orv_ProgressBar::Update(double x) {
  if (x < rPrevValue_) return;
  // Measuring from the drawn fraction carries partial ticks over: at width 10, 0.18 draws one tick
  // and 0.25 then draws the second.
  const double ticks = std::floor((x - rDrawn_) / rStep_);
  unsigned n = ticks > 0 ? static_cast<unsigned>(std::fmin(ticks, double(nWidth_))) : 0u;
  // Fractions above 1 never draw past the frame.
  if (n > nWidth_ - nTicks_) n = nWidth_ - nTicks_;
  nTicks_ += n;
  for (unsigned i = 0; i < n; ++i) std::fputc(cTick_, stdout);
  rDrawn_ += n * rStep_;
  rPrevValue_ = x;
  if (n > 0) std::fflush(stdout);
}

void Orv_ProgressBar::End() {
  // The small overshoot keeps rounding in rDrawn_ from flooring away the last tick.
  Update(1 + 0.1 * rStep_);
  std::fputc(cBorder_, stdout);
  std::fflush(stdout);
}

}  // namespace Orv
