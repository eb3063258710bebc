// Console progress bar on standard output.
//
// Begin draws the frame (border, width blanks, border) and moves the cursor back just after the
// first border with width + 1 backspaces; Update(x) draws the ticks that bring the bar to the
// fraction x (values below the last accepted one are ignored); End completes the bar to width
// ticks and writes the closing border. A run of Begin, Updates and End therefore writes exactly
// width ticks, whatever the fractions passed. Output is flushed after each call so that the bar
// moves while the work runs.
#pragma once

namespace Orv {

class Orv_ProgressBar {
 public:
  Orv_ProgressBar(unsigned width, char border, char blank, char tick);

  void Begin();
  void Update(double fraction);
  void End();

 private:
  unsigned nWidth_;
  double rPrevValue_;
  double rStep_;
  double rDrawn_;
  char cBorder_;
  char cBlank_;
  char cTick_;
  unsigned nTicks_;  // ticks drawn so far (never more than nWidth_)
};

}  // namespace Orv
