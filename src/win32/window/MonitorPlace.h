// Where a window opens: a monitor, its work area (the screen less the taskbar and the
// bars docked at its edges) and its DPI. A program that is aware of the DPI per monitor
// lays its window out at the DPI of the monitor it lies on.
#pragma once

#include <windows.h>

#include "win32/window/WindowDpi.h"

namespace cvl {

struct TMonitorPlace {
  HMONITOR Monitor = nullptr;
  RECT WorkArea{};
  TDpiScale Scale;

  // The monitor holding the mouse pointer, which is where the player has just started
  // the program; the primary monitor when the pointer cannot be read.
  static TMonitorPlace AtPointer();
  // The monitor that holds the most of the window.
  static TMonitorPlace OfWindow(HWND window);
  // The place on one monitor; the primary work area at the screen's DPI when the
  // system tells nothing of the monitor.
  static TMonitorPlace On(HMONITOR monitor);

  // A width x height rectangle centred in the work area; one larger than the work area
  // begins at its top or left edge, so that its beginning stays in sight.
  RECT Centred(int width, int height) const;
};

}  // namespace cvl
