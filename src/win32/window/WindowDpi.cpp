#include "win32/window/WindowDpi.h"

#include "win32/base/ScopedHandle.h"
#include "win32/window/GdiScoped.h"

namespace cvl {

namespace {

// GetDpiForMonitor of shcore.dll, from Windows 8.1 on; null before. The library is
// looked up in the system folder only (the program lies in a folder of downloads),
// once, and kept for the program's life.
using TGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR monitor, int dpiType, UINT* dpiX, UINT* dpiY);
constexpr int MdtEffectiveDpi = 0;  // MONITOR_DPI_TYPE: the DPI the user chose for the monitor

TGetDpiForMonitor GetDpiForMonitorFunction() {
  static const TScopedLibrary shcore(::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  // GetProcAddress hands out a generic pointer; the export's real type is the one above.
  static const auto function =
      shcore ? reinterpret_cast<TGetDpiForMonitor>(reinterpret_cast<void*>(::GetProcAddress(shcore.Get(), "GetDpiForMonitor")))
             : nullptr;
  return function;
}

}  // namespace

TDpiScale TDpiScale::ForScreen() {
  const TScopedWindowDC screen(nullptr);
  return TDpiScale(screen ? ::GetDeviceCaps(screen.DC(), LOGPIXELSY) : 96);
}

TDpiScale TDpiScale::ForMonitor(HMONITOR monitor) {
  const TGetDpiForMonitor getDpi = GetDpiForMonitorFunction();
  UINT dpiX = 0, dpiY = 0;
  if (monitor != nullptr && getDpi != nullptr && SUCCEEDED(getDpi(monitor, MdtEffectiveDpi, &dpiX, &dpiY)) && dpiY > 0) {
    return TDpiScale(static_cast<int>(dpiY));
  }
  return ForScreen();
}

RECT TDpiScale::ScaleBounds(int left, int top, int width, int height) const {
  return RECT{Scale(left), Scale(top), Scale(left + width), Scale(top + height)};
}

}  // namespace cvl
