/*
 * Hosts drawn controls on one window: Attach binds the window and scale, Add registers controls
 * bottom to top and hooks their OnChanged to invalidate their area. Paint renders the controls
 * that overlap an area into an off-screen bitmap and copies it out in one blit, and PaintChild
 * does the same under a label's child window. The mouse methods find the topmost visible control
 * under the pointer and turn moves, presses and releases into enter, leave, down and click events.
 */
#include "win32/window/WindowSurface.h"

#include <objidl.h>
#include <gdiplus.h>

#include "win32/window/GdiScoped.h"

namespace cvl {

namespace {
// How far a label's text may reach beyond its box, at 96 DPI.
constexpr int LabelOverflow = 8;
}  // namespace

void TWindowSurface::Attach(HWND window, TDpiScale scale) {
  FWindow = window;
  FScale = scale;
}

void TWindowSurface::SetScale(TDpiScale scale) {
  FScale = scale;
  // RDW_ALLCHILDREN also repaints the labels' child windows, which show the scene beneath them.
  if (FWindow != nullptr) ::RedrawWindow(FWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void TWindowSurface::Add(TDrawnControl& control) {
  // The callback captures this, so the surface must stay at one address while its controls can
  // still change.
  control.OnChanged = [this](const TDrawnControl& changed) { Invalidate(changed); };
  FControls.push_back(&control);
}

void TWindowSurface::Invalidate(const TDrawnControl& control) const {
  if (FWindow == nullptr) return;
  // Widened sideways by the overflow margin, 8 pixels at 96 DPI or 12 at 144, so text drawn past
  // its box is cleared as well.
  RECT r = control.Bounds(FScale);
  ::InflateRect(&r, FScale.Scale(LabelOverflow), 0);
  // Labels lie in child windows of their own: they must repaint with what is under them.
  ::RedrawWindow(FWindow, &r, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void TWindowSurface::Paint(HDC target, const RECT& area, POINT at) const {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;
  TScopedMemoryDC memory(target);
  // Only as large as the area; the context's origin shifts drawing so the area's corner lands at
  // 0,0.
  TScopedBitmap bitmap(::CreateCompatibleBitmap(target, width, height));
  // Without a memory DC or bitmap nothing is painted and the target keeps what it had.
  if (memory.Get() == nullptr || !bitmap) return;
  {
    TSelectedObject selected(memory.Get(), bitmap.Get());
    {
      Gdiplus::Graphics graphics(memory.Get());
      const TPaintContext context{memory.Get(), graphics, FScale, POINT{-area.left, -area.top}};
      for (const TDrawnControl* control : FControls) {
        RECT bounds = control->Bounds(FScale), overlap;
        // Only visible controls touching the area paint, in list order, so later ones cover
        // earlier ones.
        if (control->Visible() && ::IntersectRect(&overlap, &bounds, &area)) control->Paint(context);
      }
    }
    ::BitBlt(target, at.x, at.y, width, height, memory.Get(), 0, 0, SRCCOPY);
  }
}

void TWindowSurface::PaintChild(const DRAWITEMSTRUCT& item) const {
  // The child's client rectangle mapped into the parent's client coordinates: the scene under the
  // child is painted at 0,0 of the child's own DC.
  RECT area;
  ::GetClientRect(item.hwndItem, &area);
  ::MapWindowPoints(item.hwndItem, FWindow, reinterpret_cast<POINT*>(&area), 2);
  Paint(item.hDC, area, POINT{0, 0});
}

TDrawnControl* TWindowSurface::ControlAt(POINT point) const {
  // Searched from the top down, so the uppermost visible control wins.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    const RECT bounds = (*it)->Bounds(FScale);
    if ((*it)->Visible() && ::PtInRect(&bounds, point)) return *it;
  }
  return nullptr;
}

void TWindowSurface::SetHover(TDrawnControl* control) {
  if (control == FHover) return;
  TDrawnControl* left = FHover;
  FHover = control;
  // The hover is updated before either event, and leave comes before enter, so handlers see the
  // new state.
  if (left != nullptr && left->OnMouseLeave) left->OnMouseLeave();
  if (control != nullptr && control->OnMouseEnter) control->OnMouseEnter();
}

void TWindowSurface::MouseMove(POINT point) {
  // The system sends one WM_MOUSELEAVE per request, so tracking is asked again on the first move
  // after each leave.
  if (!FTrackingLeave) {
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, FWindow, 0};
    FTrackingLeave = ::TrackMouseEvent(&track) != FALSE;
  }
  SetHover(ControlAt(point));
}

void TWindowSurface::MouseLeave() {
  FTrackingLeave = false;
  SetHover(nullptr);
}

void TWindowSurface::MouseDown(POINT point, TMouseButton button) {
  TDrawnControl* control = ControlAt(point);
  if (control == nullptr) return;
  // Capture keeps the release coming to this window even if the button is let go outside it.
  if (button == TMouseButton::mbLeft) {
    // Like a pressed button: the release counts as a click only over the same control.
    FPressed = control;
    ::SetCapture(FWindow);
  }
  if (control->OnMouseDown) control->OnMouseDown(button);
}

void TWindowSurface::MouseUp(POINT point, TMouseButton button) {
  if (button != TMouseButton::mbLeft) return;
  TDrawnControl* pressed = FPressed;
  FPressed = nullptr;
  if (::GetCapture() == FWindow) ::ReleaseCapture();
  // The pressed control is cleared before OnClick runs; right and middle releases never click.
  if (pressed != nullptr && pressed == ControlAt(point) && pressed->OnClick) pressed->OnClick();
}

void TWindowSurface::SetCursor(HCURSOR cursor) {
  FCursor = cursor;
  POINT p;
  // The cursor changes at once only over this window or a child of it; elsewhere it shows at the
  // next WM_SETCURSOR.
  if (::GetCursorPos(&p) && ::WindowFromPoint(p) != nullptr) {
    HWND under = ::WindowFromPoint(p);
    if (under == FWindow || ::IsChild(FWindow, under)) ::SetCursor(cursor);
  }
}

}  // namespace cvl
