/*
 * Picks the monitor a window opens on, by pointer, window or handle, and bundles its work area and
 * DPI; Centred places a rectangle in that area. Lookups fall back to the primary monitor, and On
 * falls back to the system work area, then to the whole screen.
 */
#include "win32/window/MonitorPlace.h"

#include <algorithm>

namespace cvl {

TMonitorPlace TMonitorPlace::AtPointer() {
  POINT pointer{0, 0};  // the primary monitor holds the origin of the screen
  if (!::GetCursorPos(&pointer)) pointer = POINT{0, 0};
  return On(::MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY));
}

TMonitorPlace TMonitorPlace::OfWindow(HWND window) {
  return On(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

TMonitorPlace TMonitorPlace::On(HMONITOR monitor) {
  TMonitorPlace place;
  place.Monitor = monitor;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) {
    place.WorkArea = info.rcWork;
  } else if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &place.WorkArea, 0)) {
    place.WorkArea = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  place.Scale = TDpiScale::ForMonitor(monitor);
  return place;
}

RECT TMonitorPlace::Centred(int width, int height) const {
  // E.g. a 1920-wide area and a 2000-wide window give −40, which max turns into 0, so left is the
  // area's own left edge.
  const LONG left = WorkArea.left + std::max<LONG>(0, (WorkArea.right - WorkArea.left - width) / 2);
  const LONG top = WorkArea.top + std::max<LONG>(0, (WorkArea.bottom - WorkArea.top - height) / 2);
  return RECT{left, top, left + width, top + height};
}

}  // namespace cvl
