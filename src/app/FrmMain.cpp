/*
 * Runs the launcher's status window from construction to teardown. The constructor lays out the
 * drawn controls at 96-DPI bounds and decodes their artwork. Create must come before Show: it
 * registers the class, makes the hidden popup on the pointer's monitor, attaches the surface and
 * timers to it, adds the components and hidden developer controls, wires the handlers, then runs
 * the creation hook. Show re-centres the window and starts FormShow, whose TimerShowDownload tick
 * hands the run to the hooks from inside the message loop. WindowProc finds the form through the
 * pointer stored at WM_NCCREATE. Close leads through the FormClose hook to WM_DESTROY, which posts
 * the quit that ends the loop.
 */
#include "app/FrmMain.h"

#include "app/WindowColours.h"
#include "core/base/Exception.h"
#include "core/update/LauncherTexts.h"
#include "core/crypto/StringCipher.h"
#include "win32/base/MessagePump.h"
#include "win32/window/MonitorPlace.h"
#include "win32/window/Picture.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"
#include "win32/window/WindowText.h"
#include "win32/window/WindowErrorBox.h"
#include "win32/window/WindowStyle.h"

namespace cvl {

namespace {

constexpr int ClientWidth = 386, ClientHeight = 166;
constexpr wchar_t FontSegoe[] = L"Segoe UI";
constexpr wchar_t FontTahoma[] = L"Tahoma";
// HandleMessage matches WM_TIMER's wParam against each timer's Id(), so these three must stay
// distinct.
constexpr UINT_PTR IdTimerShowDownload = 1, IdTimerClose = 2, IdAnimation = 3;
// Move with the mouse: SC_MOVE combined with the caption's hit-test code.
constexpr WPARAM ScDragMove = 0xF012;

// Reads a named resource of the executable's RCDATA type; the name must match one compiled into
// the program.
std::shared_ptr<TPicture> Artwork(const wchar_t* name) {
  return TPicture::FromResource(name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
}

// Developer tools: made like every other control, never shown. Bounds at 96 DPI.
struct TDeveloperControl {
  int id;
  const wchar_t* windowClass;
  const wchar_t* caption;
  DWORD style;
  int left, top, width, height;
};
// CreateDeveloperControls makes and ApplyScale moves every control from this one table, so a row
// added here is handled by both; no style carries WS_VISIBLE, which keeps them hidden, and the
// button ids are what WM_COMMAND checks.
constexpr TDeveloperControl DeveloperControls[] = {
    {TFrmMain::IdEdtEncrypted, L"EDIT", L"", ES_AUTOHSCROLL | WS_BORDER, 265, 113, 121, 25},
    {TFrmMain::IdEdtDecrypted, L"EDIT", L"", ES_AUTOHSCROLL | WS_BORDER, 265, 82, 121, 25},
    {TFrmMain::IdButton2, L"BUTTON", L"encrypt", BS_PUSHBUTTON, 265, 8, 75, 25},
    {TFrmMain::IdButton3, L"BUTTON", L"decrypt", BS_PUSHBUTTON, 265, 39, 75, 25},
};

// A negative height asks GDI for the character height rather than the cell height, here 13 at 96
// DPI scaled to the current DPI; the caller owns the returned font.
HFONT ControlFont(const TDpiScale& scale) {
  return ::CreateFontW(-scale.Scale(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, FontSegoe);
}

}  // namespace

// TimerClose is enabled only by ShowFatalMessage, and TimerShowDownload only by FormShow.
TFrmMain::TFrmMain(TFrmMainHooks hooks)
    : FHooks(std::move(hooks)),
      Shape1(0, 0, ClientWidth, ClientHeight, colours::Background, colours::Outline),
      ImgLogo(11, 11, 25, 12, true),
      ImgLoading(177, 107, 32, 32, true),
      ImgYes(65, 108, 114, 35, false),
      ImgNo(202, 108, 114, 35, false),
      ImgRecuadroIn(65, 145, 114, 35, false),
      ImgRecuadroOut(202, 145, 114, 35, false),
      LblMessage(16, 56, 362, 39, true, texts::kChecking, FontSegoe, 13, colours::MessageText, true),
      LblYes(109, 118, 21, 17, false, u"Yes", FontTahoma, 14, colours::ButtonText, false),
      LblNo(249, 118, 17, 17, false, u"No", FontTahoma, 14, colours::ButtonText, false),
      TimerShowDownload(IdTimerShowDownload, 100),
      TimerClose(IdTimerClose, 5000),
      FAnimation(IdAnimation, 100) {
  // The pictures are decoded with the form, before its window and before the common
  // controls are loaded (see RunApplication).
  LoadPictures();
}

// Clearing the user data first sends the messages that DestroyWindow produces to DefWindowProcW
// rather than into this half-destroyed object; FHandle is already null when WM_NCDESTROY has run,
// so the window is never destroyed twice.
TFrmMain::~TFrmMain() {
  if (FHandle != nullptr) {
    ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    ::DestroyWindow(FHandle);
  }
}

void TFrmMain::RegisterWindowClass() const {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  // The class is registered once per process; a later form reuses the one already registered.
  if (::GetClassInfoExW(::GetModuleHandleW(nullptr), MainWindowClassName, &windowClass)) return;
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &TFrmMain::WindowProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hCursor = nullptr;  // the surface sets the cursor itself
  windowClass.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), L"MAINICON");
  windowClass.lpszClassName = MainWindowClassName;
  if (::RegisterClassExW(&windowClass) == 0) {
    // A failed registration raises, so Create never goes on to make a window of an unknown class.
    throw Exception("EOSError", SystemErrorMessage(::GetLastError()));
  }
}

// The steps run in order: the class must exist before CreateWindowExW, the surface and timers need
// the handle before the components, and the creation hook comes last so that it sees a complete
// window.
void TFrmMain::Create() {
  RegisterWindowClass();
  // Made on the monitor it is shown on, so that it has that monitor's DPI from the start.
  const TMonitorPlace place = TMonitorPlace::AtPointer();
  const TDpiScale scale = place.Scale;
  const RECT bounds = place.Centred(scale.Scale(ClientWidth), scale.Scale(ClientHeight));
  // A top-level popup with the application-window style: borderless, yet the owner of
  // the program's taskbar button. Clipping the children keeps the labels from flickering.
  FHandle = ::CreateWindowExW(WS_EX_APPWINDOW, MainWindowClassName, MainWindowCaption,
                              WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, bounds.left, bounds.top,
                              bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), this);
  // WindowProc has already stored the same handle at WM_NCCREATE; a null result means creation
  // failed and GetLastError says why.
  if (FHandle == nullptr) throw Exception("EOSError", SystemErrorMessage(::GetLastError()));
  FSurface.Attach(FHandle, scale);
  // The timers post WM_TIMER to this window, so they cannot be attached before it exists.
  for (TWindowTimer* timer : {&TimerShowDownload, &TimerClose, &FAnimation}) timer->Attach(FHandle);
  CreateComponents();
  CreateDeveloperControls();
  WireEvents();
  RunCreationHook();
}

// ImgRecuadroIn and ImgRecuadroOut act as the source of the hover pictures: Yes and No start on
// the "out" picture and swap to "in" while the pointer is over them.
void TFrmMain::LoadPictures() {
  ImgLogo.SetPicture(Artwork(L"IMGLOGO"));
  ImgLoading.SetPicture(Artwork(L"IMGLOADING"));
  ImgRecuadroIn.SetPicture(Artwork(L"IMGRECUADROIN"));
  ImgRecuadroOut.SetPicture(Artwork(L"IMGRECUADROOUT"));
  ImgYes.SetPicture(ImgRecuadroOut.Picture());
  ImgNo.SetPicture(ImgRecuadroOut.Picture());
}

// The controls are added in the listed order; the three labels also get accessible child windows
// with the IdLbl ids.
void TFrmMain::CreateComponents() {
  for (TDrawnControl* control : std::initializer_list<TDrawnControl*>{
           &Shape1, &ImgLogo, &LblMessage, &ImgLoading, &ImgYes, &ImgNo, &ImgRecuadroIn, &ImgRecuadroOut,
           &LblYes, &LblNo}) {
    FSurface.Add(*control);
  }
  LblMessage.CreateAccessibleWindow(FHandle, IdLblMessage, FSurface.Scale());
  LblYes.CreateAccessibleWindow(FHandle, IdLblYes, FSurface.Scale());
  LblNo.CreateAccessibleWindow(FHandle, IdLblNo, FSurface.Scale());
}

// The brushes are made here, before any control exists, so they are ready for the first
// WM_CTLCOLOR message; they take the active visual style's colours.
void TFrmMain::CreateDeveloperControls() {
  const TDpiScale& scale = FSurface.Scale();
  FControlFont.Reset(ControlFont(scale));
  FEditBrush.Reset(::CreateSolidBrush(ActiveVisualStyle().Edit));
  FButtonBrush.Reset(::CreateSolidBrush(ActiveVisualStyle().Button));
  for (const TDeveloperControl& c : DeveloperControls) {
    const RECT r = scale.ScaleBounds(c.left, c.top, c.width, c.height);
    // The id travels in the HMENU argument, which makes it the child's id that DeveloperControl
    // finds through GetDlgItem.
    HWND control = ::CreateWindowExW(0, c.windowClass, c.caption, WS_CHILD | WS_TABSTOP | c.style, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, FHandle,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FControlFont.Get()), FALSE);
  }
}

void TFrmMain::WireEvents() {
  Shape1.OnMouseDown = [this](TMouseButton button) { Shape1MouseDown(button); };
  // A picture and its label share the same handlers, so hovering or clicking either one behaves
  // the same.
  for (TDrawnControl* yes : std::initializer_list<TDrawnControl*>{&ImgYes, &LblYes}) {
    yes->OnMouseEnter = [this] { ImgYesMouseEnter(); };
    yes->OnMouseLeave = [this] { ImgYesMouseLeave(); };
    yes->OnClick = [this] { ImgYesClick(); };
  }
  for (TDrawnControl* no : std::initializer_list<TDrawnControl*>{&ImgNo, &LblNo}) {
    no->OnMouseEnter = [this] { ImgNoMouseEnter(); };
    no->OnMouseLeave = [this] { ImgNoMouseLeave(); };
    no->OnClick = [this] { ImgNoClick(); };
  }
  TimerShowDownload.OnTimer = [this] { TimerShowDownloadTimer(); };
  TimerClose.OnTimer = [this] { TimerCloseTimer(); };
  FAnimation.OnTimer = [this] { AnimationTimer(); };
}

// No owner window is given because the window has not been shown yet.
void TFrmMain::RunCreationHook() {
  // An error of the creation handler is shown, and the window is still shown afterwards.
  try {
    if (FHooks.FormCreate) FHooks.FormCreate();
  } catch (...) {
    ShowCurrentExceptionBox(nullptr);
  }
}

void TFrmMain::ApplyScale(const TDpiScale& scale) {
  FSurface.SetScale(scale);
  // Only the contents move to the new scale; the form's own size is set by Show or DpiChanged.
  for (TLabelControl* label : {&LblMessage, &LblYes, &LblNo}) label->PlaceAccessibleWindow(scale);
  // The controls take the new font before the old one is deleted.
  TScopedFont font(ControlFont(scale));
  for (const TDeveloperControl& c : DeveloperControls) {
    const RECT r = scale.ScaleBounds(c.left, c.top, c.width, c.height);
    ::SetWindowPos(DeveloperControl(c.id), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(DeveloperControl(c.id), WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
  }
  FControlFont = std::move(font);
}

void TFrmMain::Show() {
  // Centred on the work area of the monitor it was made on, which may have changed its
  // work area or DPI since.
  const TMonitorPlace place = TMonitorPlace::OfWindow(FHandle);
  // The layout is rescaled only when the monitor's DPI differs from the one the form was made at.
  if (place.Scale.Dpi() != FSurface.Scale().Dpi()) ApplyScale(place.Scale);
  const TDpiScale& scale = FSurface.Scale();
  const RECT bounds = place.Centred(scale.Scale(ClientWidth), scale.Scale(ClientHeight));
  ::SetWindowPos(FHandle, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(FHandle, SW_SHOWNORMAL);
  ::UpdateWindow(FHandle);
  try {
    // An error from FormShow is shown owned by the now visible window, and Show returns normally.
    FormShow();
  } catch (...) {
    ShowCurrentExceptionBox(FHandle);
  }
}

// --- IStatusDisplay -------------------------------------------------------------------

void TFrmMain::SetStatusText(const std::u16string& text) {
  LblMessage.SetText(text);
  // Pumping here lets the label repaint even while the caller does long work on this thread.
  ProcessMessages();
}

std::u16string TFrmMain::StatusText() const { return LblMessage.Text(); }

void TFrmMain::ProcessMessages() { cvl::ProcessMessages(); }

void TFrmMain::ShowPrompt(bool show, const std::u16string& message) {
  // With show true the loading indicator is hidden and the four Yes/No controls appear; false
  // reverses that; the message is replaced either way.
  ImgLoading.SetVisible(!show);
  for (TDrawnControl* control : std::initializer_list<TDrawnControl*>{&ImgYes, &ImgNo, &LblYes, &LblNo}) {
    control->SetVisible(show);
  }
  LblMessage.SetText(message);
}

// Stops the animation and arms TimerClose, whose tick disables the window and closes it, so the
// fatal message stays on screen until then.
void TFrmMain::ShowFatalMessage(const std::u16string& message) {
  LblMessage.SetText(message);
  LblMessage.SetColour(colours::FatalText);
  LblMessage.SetBold(true);
  ImgLoading.SetVisible(false);
  FAnimation.SetEnabled(false);
  TimerClose.SetEnabled(true);
}

void TFrmMain::Close() {
  // Once only: a close that arrives while the first one runs (a timer tick or a click
  // inside a nested message pump) finds the window already on its way out.
  if (FClosing) return;
  // The flag is set before the hook runs, so a close re-entered from FormClose returns at once;
  // when the window is already gone, only the flag is set.
  FClosing = true;
  if (FHandle == nullptr || !::IsWindow(FHandle)) return;
  FormClose();
  ::DestroyWindow(FHandle);
}

// --- Event handlers -------------------------------------------------------------------

void TFrmMain::FormShow() {
  // A loading picture that reports no frame delay, such as a still image, falls back to 100 ms.
  FAnimation.SetInterval(ImgLoading.FrameDelay() > 0 ? ImgLoading.FrameDelay() : 100);
  FAnimation.SetEnabled(true);
  // Paint the window before any work starts.
  ProcessMessages();
  // Enabled after the first paint; its first tick disables it and calls the hook, so the update
  // begins from the message loop after Show has returned.
  TimerShowDownload.SetEnabled(true);
}

void TFrmMain::FormClose() {
  // The run's objects are not freed here: a step of the start-up sequence may still be
  // inside a nested message pump with them. It sees Closing() at its next check and
  // unwinds; they go with the run after the message loop has ended.
  if (FHooks.FormClose) FHooks.FormClose();
}

// Only a left press on the background starts the system move loop; mouse capture is released first
// so that loop can take the mouse.
void TFrmMain::Shape1MouseDown(TMouseButton button) {
  if (button != TMouseButton::mbLeft) return;
  ::ReleaseCapture();
  ::SendMessageW(FHandle, WM_SYSCOMMAND, ScDragMove, 0);
}

void TFrmMain::ImgYesMouseEnter() {
  ImgYes.SetPicture(ImgRecuadroIn.Picture());
  FSurface.SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  LblYes.SetColour(colours::ButtonTextHighlight);
}

void TFrmMain::ImgYesMouseLeave() {
  ImgYes.SetPicture(ImgRecuadroOut.Picture());
  FSurface.SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  LblYes.SetColour(colours::ButtonText);
}

void TFrmMain::ImgNoMouseEnter() {
  ImgNo.SetPicture(ImgRecuadroIn.Picture());
  FSurface.SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  LblNo.SetColour(colours::ButtonTextHighlight);
}

void TFrmMain::ImgNoMouseLeave() {
  ImgNo.SetPicture(ImgRecuadroOut.Picture());
  FSurface.SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  LblNo.SetColour(colours::ButtonText);
}

void TFrmMain::ImgYesClick() {
  if (FHooks.ImgYesClick) FHooks.ImgYesClick(*this);
}

// "No" needs no hook: it always closes, which runs FormClose.
void TFrmMain::ImgNoClick() { Close(); }

void TFrmMain::TimerShowDownloadTimer() {
  TimerShowDownload.SetEnabled(false);
  if (FHooks.TimerShowDownloadTimer) FHooks.TimerShowDownloadTimer(*this);
}

void TFrmMain::TimerCloseTimer() {
  TimerClose.SetEnabled(false);
  ::EnableWindow(FHandle, FALSE);
  Close();
}

// Button2 and Button3 work in opposite directions between the two edit fields, both with
// ServerKeyText.
void TFrmMain::Button2Click() {
  const std::u16string plain = WindowTextOf(DeveloperControl(IdEdtDecrypted));
  ::SetWindowTextW(DeveloperControl(IdEdtEncrypted), ToWide(EncryptString(plain, ServerKeyText)).c_str());
}

void TFrmMain::Button3Click() {
  const std::u16string protectedText = WindowTextOf(DeveloperControl(IdEdtEncrypted));
  ::SetWindowTextW(DeveloperControl(IdEdtDecrypted), ToWide(DecryptString(protectedText, ServerKeyText)).c_str());
}

void TFrmMain::AnimationTimer() {
  // NextFrame returns the delay of the frame now shown; zero keeps the current interval.
  const unsigned delay = ImgLoading.NextFrame();
  if (delay > 0) FAnimation.SetInterval(delay);
}

// --- Messages -------------------------------------------------------------------------

LRESULT CALLBACK TFrmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE carries the form pointer given to CreateWindowExW; messages that arrive before it
  // find no pointer and go to DefWindowProcW below.
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TFrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    form->FHandle = window;
  }
  auto* form = reinterpret_cast<TFrmMain*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  // An error that reaches an event handler is shown, and the program goes on.
  try {
    // A handler that throws has its error shown, and 0 is returned for that message.
    return form->HandleMessage(message, wParam, lParam);
  } catch (...) {
    ShowCurrentExceptionBox(window);
    return 0;
  }
}

LRESULT TFrmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Returning nonzero reports the background as erased, so nothing is painted under the memory
      // bitmap and the window does not flicker.
      return 1;  // everything is painted in WM_PAINT, through a memory bitmap
    case WM_PAINT: {
      TPaintScope paint(FHandle);
      FSurface.Paint(paint.DC(), paint.Area(), POINT{paint.Area().left, paint.Area().top});
      return 0;
    }
    case WM_DRAWITEM:
      FSurface.PaintChild(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      // Returning TRUE tells the system that the owner drew the item.
      return TRUE;
    case WM_SETCURSOR:
      // Outside the client area the default handling picks the cursor.
      if (LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(FSurface.Cursor());
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE: case WM_MOUSELEAVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_MBUTTONDOWN: case WM_MBUTTONUP:
      return HandleMouse(message, wParam, lParam);
    case WM_TIMER:
      for (TWindowTimer* timer : {&TimerShowDownload, &TimerClose, &FAnimation}) {
        if (timer->Id() == wParam) timer->Tick();
      }
      return 0;
    case WM_COMMAND:
      // BN_CLICKED is in the high word and the control id in the low word; any other command is
      // ignored.
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IdButton2) Button2Click();
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IdButton3) Button3Click();
      return 0;
    case WM_CTLCOLOREDIT: case WM_CTLCOLORBTN:
      return HandleColour(message, wParam);
    case WM_DPICHANGED:
      // The high word is the Y-axis DPI; lParam points at the rectangle the system suggests.
      return DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      // The flag and timers are also set here for a destruction that did not go through Close, as
      // from the destructor; stopping the timers keeps ticks from reaching a dying window, and the
      // quit message ends RunApplication's loop.
      FClosing = true;
      for (TWindowTimer* timer : {&TimerShowDownload, &TimerClose, &FAnimation}) timer->SetEnabled(false);
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
      // WM_NCDESTROY is the window's last message; with the pointer cleared and FHandle null, the
      // destructor does not destroy it again.
      FHandle = nullptr;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(FHandle, message, wParam, lParam);
}

LRESULT TFrmMain::HandleMouse(UINT message, WPARAM, LPARAM lParam) {
  // Casting through short keeps negative coordinates negative, as on monitors left of or above the
  // primary one.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_MOUSEMOVE: FSurface.MouseMove(point); break;
    case WM_MOUSELEAVE: FSurface.MouseLeave(); break;
    case WM_LBUTTONDOWN: FSurface.MouseDown(point, TMouseButton::mbLeft); break;
    case WM_LBUTTONUP: FSurface.MouseUp(point, TMouseButton::mbLeft); break;
    case WM_RBUTTONDOWN: FSurface.MouseDown(point, TMouseButton::mbRight); break;
    case WM_RBUTTONUP: FSurface.MouseUp(point, TMouseButton::mbRight); break;
    case WM_MBUTTONDOWN: FSurface.MouseDown(point, TMouseButton::mbMiddle); break;
    case WM_MBUTTONUP: FSurface.MouseUp(point, TMouseButton::mbMiddle); break;
    default: break;
  }
  return 0;
}

// The window went over to a monitor of another DPI (or that monitor's DPI changed): the
// layout is drawn at the new DPI, in the rectangle the system suggests, which keeps the
// window where the player dragged it.
LRESULT TFrmMain::DpiChanged(int dpi, const RECT& suggested) {
  ApplyScale(TDpiScale(dpi));
  ::SetWindowPos(FHandle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

LRESULT TFrmMain::HandleColour(UINT message, WPARAM wParam) {
  const TVisualStyle& style = ActiveVisualStyle();
  HDC dc = reinterpret_cast<HDC>(wParam);
  const bool edit = message == WM_CTLCOLOREDIT;
  ::SetTextColor(dc, edit ? style.EditText : style.ButtonText);
  ::SetBkColor(dc, edit ? style.Edit : style.Button);
  // The returned brush paints the control's background; the form owns it, so it lives as long as
  // the controls.
  return reinterpret_cast<LRESULT>(edit ? FEditBrush.Get() : FButtonBrush.Get());
}

}  // namespace cvl
