/*
 * Keeps GDI+ started for a session object's life: the constructor starts it into a scoped token,
 * and the token's close trait shuts it down.
 */
#include "win32/window/GdiplusSession.h"

#include <objidl.h>
#include <gdiplus.h>

#include "core/base/Exception.h"

namespace cvl {

bool TGdiplusTokenTraits::Close(ULONG_PTR token) {
  Gdiplus::GdiplusShutdown(token);
  return true;
}

TGdiplusSession::TGdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(FToken.Receive(), &input, nullptr) != Gdiplus::Ok) {
    FToken.Release();  // nothing was started
    throw Exception("EGdiplusError", u"GDI+ could not be started");
  }
}

}  // namespace cvl
