/*
 * Runs work posted by worker threads on the main thread. Post and PostAll append to a locked
 * deque, post at most one message to a hidden message-only window and set an auto-reset event. The
 * window procedure, or a direct call such as TDosCommand::Stop makes, runs Deliver, which takes
 * the work one item at a time until the deque is empty. PostAndWait also waits until its work has
 * run.
 */
#include "win32/process/DosCommandQueue.h"

#include "core/base/Exception.h"
#include "core/text/Text.h"
#include "win32/base/SystemError.h"
#include "win32/process/DosCommandSync.h"
#include "win32/process/DosCommandTypes.h"

namespace cvl {

namespace {

constexpr wchar_t kWindowClass[] = L"CVLauncherRunnerQueue";
constexpr UINT kWorkWaiting = WM_APP + 1;

}  // namespace

// Registered once per process; a failed registration is not raised here, because the window
// creation then fails and raises.
void TMainThreadQueue::RegisterQueueClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &TMainThreadQueue::WindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    return ::RegisterClassW(&wc) != 0;
  }();
  (void)registered;
}

// The event is auto-reset and starts unset. The window's user data points back here so that
// WindowProc can find the queue.
TMainThreadQueue::TMainThreadQueue() : FEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (!FEvent) RaiseLastOSError();
  RegisterQueueClass();
  FWindow.Reset(::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr));
  if (!FWindow) RaiseLastOSError();
  ::SetWindowLongPtrW(FWindow.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// Work posted from now on finds no queue behind the window; the window goes with it.
TMainThreadQueue::~TMainThreadQueue() { ::SetWindowLongPtrW(FWindow.Get(), GWLP_USERDATA, 0); }

// Callers hold FLock. Deliver clears the flag under the same lock, so work posted after its last
// look always gets a new message.
void TMainThreadQueue::Wake() {
  // One message stands for all the work posted until Deliver takes it.
  if (!FMessagePending) {
    FMessagePending = true;
    ::PostMessageW(FWindow.Get(), kWorkWaiting, 0, 0);
  }
}

void TMainThreadQueue::Post(TWork AWork) {
  {
    std::lock_guard lock(FLock);
    FWork.push_back(std::move(AWork));
    Wake();
  }
  ::SetEvent(FEvent.Get());
}

void TMainThreadQueue::PostAll(std::deque<TWork>& AWork) {
  if (AWork.empty()) return;
  {
    std::lock_guard lock(FLock);
    for (auto& work : AWork) FWork.push_back(std::move(work));
    Wake();
  }
  AWork.clear();
  ::SetEvent(FEvent.Get());
}

// Must not run on the main thread: only the main thread's Deliver runs the work, so the wait would
// never end. Capturing AWork by reference holds because this waits until the work has run.
void TMainThreadQueue::PostAndWait(TWork AWork) {
  TScopedHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) RaiseLastOSError();
  HANDLE doneHandle = done.Get();
  Post([&AWork, doneHandle] {
    const TScopedSignal signal(doneHandle);  // however the work ends
    AWork();
  });
  ::WaitForSingleObject(doneHandle, INFINITE);
}

// The flag is cleared before each look, so work posted while an item runs joins this loop and also
// posts a message, which later finds an empty deque. Items run outside the lock and may post more.
void TMainThreadQueue::Deliver() {
  for (;;) {
    TWork work;
    {
      std::lock_guard lock(FLock);
      FMessagePending = false;
      if (FWork.empty()) return;
      work = std::move(FWork.front());
      FWork.pop_front();
    }
    try {
      work();
    } catch (const Exception& e) {
      // An event handler's error is shown and the program goes on.
      ShowExecuteError(e);
    } catch (const std::exception& e) {
      ShowExecuteError(Exception("Exception", Utf8ToUtf16(e.what())));
    }
  }
}

LRESULT CALLBACK TMainThreadQueue::WindowProc(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
  if (AMessage == kWorkWaiting) {
    // Null after the destructor, so a late message is dropped.
    auto* queue = reinterpret_cast<TMainThreadQueue*>(::GetWindowLongPtrW(AWindow, GWLP_USERDATA));
    if (queue != nullptr) queue->Deliver();
    return 0;
  }
  return ::DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
}

}  // namespace cvl
