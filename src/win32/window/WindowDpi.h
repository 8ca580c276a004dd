// Layout is written in pixels at 96 dots per inch and scaled to the display's DPI.
#pragma once

#include <windows.h>

namespace cvl {

class TDpiScale {
 public:
  explicit TDpiScale(int dpi = 96) : FDpi(dpi > 0 ? dpi : 96) {}
  // The DPI of the screen as this DPI-aware process sees it: the system's DPI.
  static TDpiScale ForScreen();
  // The DPI of one monitor, which a per-monitor aware program draws at (Windows 8.1 and
  // later); the screen's where the system has no DPI per monitor (Windows 7 and 8).
  static TDpiScale ForMonitor(HMONITOR monitor);

  int Dpi() const { return FDpi; }
  int Scale(int value96) const { return ::MulDiv(value96, FDpi, 96); }
  // A rectangle given as left, top, width, height at 96 DPI.
  RECT ScaleBounds(int left, int top, int width, int height) const;

 private:
  int FDpi;
};

}  // namespace cvl
