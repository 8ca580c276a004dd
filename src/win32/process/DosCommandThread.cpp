/*
 * Runs one child program on a worker thread with its input and output redirected through anonymous
 * pipes, and reports everything to the owning TDosCommand on the main thread. Execute creates the
 * pipes, starts the child in a hidden new console, starts a TReadPipe reader on the output, then
 * RunLoop waits on reader output, queued input, the child's end, a stop request and the timer
 * until one of them ends the run. EndRun and Shutdown then stop the child and the reader and close
 * the handles. FAssembler shapes the output and calls back here, and each notification becomes
 * work that FlushPosts hands from FPosts to the owner's queue.
 */
#include "win32/process/DosCommandThread.h"

#include <algorithm>

#include "core/text/Text.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"
#include "win32/process/DosCommand.h"

namespace cvl {

namespace {

// While input waits for room in the child's pipe, the worker looks again this often.
constexpr DWORD kInputRetryMilliseconds = 50;
// Each WriteFile takes at most this many bytes, so a 1300-byte backlog goes as 512, 512 and 276.
constexpr DWORD kInputChunk = 512;
// How long a terminated child is given to go.
constexpr DWORD kTerminateWaitMilliseconds = 1000;
// How long the output of an ended child may take to arrive; longer means a process the
// child left behind still holds the pipe.
constexpr DWORD kDrainWaitMilliseconds = 5000;

// Must be called before any other call that could change the thread's last error code.
std::u16string LastErrorText() { return SystemErrorMessage(::GetLastError()); }

// Also guards handle duplication and closing, so any of those failures surfaces as
// ECreatePipeError with the system's text.
void CheckPipe(BOOL AResult) {
  if (!AResult) throw ECreatePipeError(LastErrorText());
}

// A second handle to the same pipe end in this process; the inheritable flag alone decides whether
// the child receives it.
void DuplicateWithin(HANDLE ASource, TScopedHandle& ATarget, bool AInheritable) {
  HANDLE self = ::GetCurrentProcess();
  CheckPipe(::DuplicateHandle(self, ASource, self, ATarget.Receive(), 0, AInheritable ? TRUE : FALSE,
                              DUPLICATE_SAME_ACCESS));
}

void CloseChecked(TScopedHandle& AHandle) { CheckPipe(AHandle.Close()); }

// The launcher's own environment block, then the extra entries, each NUL-terminated,
// then one more NUL.
std::wstring EnvironmentBlock(const std::vector<std::u16string>& AExtra) {
  std::wstring block;
  // When the launcher's block cannot be had, the child gets only the extra entries.
  if (const TScopedEnvironmentStrings own(::GetEnvironmentStringsW()); own) {
    for (const wchar_t* entry = own.Get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
      block.append(entry);
      block.push_back(L'\0');
    }
  }
  for (const auto& entry : AExtra) {
    block += ToWide(entry);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

ECreatePipeError::ECreatePipeError(std::u16string_view systemText)
    : Exception("ECreatePipeError", FormatText(SCreatePipeError, {systemText})) {}

ECreateProcessError::ECreateProcessError(std::u16string_view commandLine, std::u16string_view systemText)
    : Exception("ECreateProcessError", FormatText(SCreateProcessError, {commandLine, systemText})) {}

// The terminate event is manual-reset, so once set it stays set for both RunLoop's wait and
// StopReader's. The thread starts last, after every member it uses exists.
TDosThread::TDosThread(TDosCommand& AOwner, TDosRunSettings ASettings, TProcessTimer& ATimer)
    : FOwner(AOwner),
      FSettings(std::move(ASettings)),
      FTimer(ATimer),
      FTerminateEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      FAssembler(*this, FSettings.OutputLines != nullptr, static_cast<bool>(FSettings.OnNewChar)) {
  if (!FTerminateEvent) RaiseLastOSError();
  SetEndStatus(esStill_Active);
  FThread.Reset(::CreateThread(nullptr, 0, &TDosThread::ThreadProc, this, 0, nullptr));
  if (!FThread) RaiseLastOSError();
}

// HandleThreadEnd destroys this worker while ThreadProc may still be returning; the wait keeps its
// members alive until then.
TDosThread::~TDosThread() { ::WaitForSingleObject(FThread.Get(), INFINITE); }

// Called from the main thread: the flag is what the loop tests, and the event wakes the worker
// from its wait.
void TDosThread::Terminate() {
  FStop = true;
  ::SetEvent(FTerminateEvent.Get());
}

// Stored atomically in the owner, because the main thread reads it while the worker writes it.
void TDosThread::SetEndStatus(TEndStatus AStatus) { FOwner.FEndStatus.exchange(AStatus); }

DWORD WINAPI TDosThread::ThreadProc(LPVOID AParameter) {
  auto* self = static_cast<TDosThread*>(AParameter);
  try {
    self->Execute();
  } catch (const Exception& e) {
    self->FError = std::make_unique<Exception>(e);
  } catch (const std::exception& e) {
    self->FError = std::make_unique<Exception>("Exception", Utf8ToUtf16(e.what()));
  }
  if (self->FError) self->SetEndStatus(esError);
  // The end report comes after every notification of the run.
  self->FlushPosts();
  TDosCommand& owner = self->FOwner;
  // The posted work reaches the owner and not this worker, which that work releases.
  owner.FQueue.Post([&owner] { owner.HandleThreadEnd(); });
  return 0;
}

// Shutdown runs on both the success path and the error path; an error is then rethrown for
// ThreadProc to record.
void TDosThread::Execute() {
  try {
    CreatePipes();
    StartChild();
    FReader = std::make_unique<TReadPipe>(FReaderRead.Get(), FWakeWrite.Get(),
                                          [this](std::string_view bytes) { return FOwner.DecodeOutput(bytes); });
    // If the code cannot be read, STILL_ACTIVE (259) stands in until the child's end is seen.
    if (!::GetExitCodeProcess(FProcess.Get(), &FExitCode)) FExitCode = STILL_ACTIVE;
    RunLoop();
    EndRun();
  } catch (...) {
    Shutdown();
    throw;
  }
  Shutdown();
}

// The child's ends are inheritable, and the launcher's ends are duplicated as non-inheritable and
// the originals closed, so the child inherits only its own ends. Stderr duplicates the stdout
// write end, so both streams arrive in one pipe. FWakeWrite keeps a write end on this side, which
// the reader uses for its wake-up bytes.
void TDosThread::CreatePipes() {
  // Everyone may use the pipes: a present but empty access list.
  SECURITY_DESCRIPTOR descriptor;
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, TRUE};

  TScopedHandle outputRead, inputWrite;
  CheckPipe(::CreatePipe(outputRead.Receive(), FChildStdout.Receive(), &attributes, 0));
  DuplicateWithin(FChildStdout.Get(), FChildStderr, true);
  DuplicateWithin(FChildStdout.Get(), FWakeWrite, false);
  CheckPipe(::CreatePipe(FChildStdin.Receive(), inputWrite.Receive(), &attributes, 0));
  DuplicateWithin(outputRead.Get(), FReaderRead, false);
  DuplicateWithin(inputWrite.Get(), FInputWrite, false);
  CloseChecked(outputRead);
  CloseChecked(inputWrite);
  // Input never blocks the worker: what does not fit waits for the next pass.
  DWORD mode = PIPE_NOWAIT;
  ::SetNamedPipeHandleState(FInputWrite.Get(), &mode, nullptr, nullptr);
}

// The launcher's own startup information is the base; only the standard handles and the hidden
// window are set over it.
void TDosThread::StartChild() {
  STARTUPINFOW startup{};
  ::GetStartupInfoW(&startup);
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = FChildStdin.Get();
  startup.hStdOutput = FChildStdout.Get();
  startup.hStdError = FChildStderr.Get();

  std::wstring environment;
  if (!FSettings.Environment.empty()) environment = EnvironmentBlock(FSettings.Environment);
  const std::wstring currentDir = ToWide(FSettings.CurrentDir);
  const std::wstring applicationName = ToWide(FSettings.ApplicationName);
  std::wstring commandLine = ToWide(FSettings.CommandLine);
  // CreateProcessW may write into the command line, so it gets a writable, NUL-terminated buffer.
  commandLine.push_back(L'\0');

  PROCESS_INFORMATION info{};
  // The priority value goes straight into the creation flags. CREATE_UNICODE_ENVIRONMENT matches
  // the wide block built above.
  const DWORD flags = static_cast<DWORD>(FSettings.Priority) | CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT;
  // An empty name, environment or directory passes null: the program is then taken from the
  // command line, and the launcher's own environment and directory apply.
  if (!::CreateProcessW(applicationName.empty() ? nullptr : applicationName.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        environment.empty() ? nullptr : environment.data(),
                        currentDir.empty() ? nullptr : currentDir.c_str(), &startup, &info)) {
    throw ECreateProcessError(FSettings.CommandLine, LastErrorText());
  }
  FProcess.Reset(info.hProcess);
  FProcessThread.Reset(info.hThread);
  TDosCommand& owner = FOwner;
  // Flushed at once, so the owner has the process information before any output notification.
  Post([&owner, info] { owner.FProcessInformation = info; });
  FlushPosts();
  // Once the child has inherited its ends, these copies are closed here.
  CloseChecked(FChildStdout);
  CloseChecked(FChildStderr);
  CloseChecked(FChildStdin);
}

// A limit of zero or less is off; for example, with MaxTimeAfterBeginning 30, a SinceBeginning of
// 31 ends the run.
bool TDosThread::LimitReached() {
  if (FSettings.MaxTimeAfterBeginning > 0 && FTimer.SinceBeginning() > FSettings.MaxTimeAfterBeginning) return true;
  return FSettings.MaxTimeAfterLastOutput > 0 && FTimer.SinceLastOutput() > FSettings.MaxTimeAfterLastOutput;
}

void TDosThread::RunLoop() {
  const HANDLE waits[] = {FReader->Event(), FInputLines.Event(), FProcess.Get(), FTerminateEvent.Get(),
                          FTimer.Event()};
  for (;;) {
    // While written input is still waiting for room in the pipe, the wait wakes every 50 ms to
    // retry.
    const DWORD timeout = FInputBacklog.empty() ? INFINITE : kInputRetryMilliseconds;
    const DWORD woken = ::WaitForMultipleObjects(5, waits, FALSE, timeout);
    if (woken == WAIT_OBJECT_0) {
      while (FReader->ReadString().Length() > 0 && !FStop) DoReadLine();
    } else if (woken == WAIT_OBJECT_0 + 1) {
      // One line is sent per wake-up, and the event is set again while lines remain, so output and
      // the child's end get their turn between lines.
      if (FInputLines.Count() > 0 && !FStop) DoSendLine();
      if (FInputLines.Count() > 0) ::SetEvent(FInputLines.Event());
    } else if (woken == WAIT_OBJECT_0 + 2) {
      // The signalled handle tells the end, also for a child whose exit code is 259.
      FChildEnded = true;
      ::GetExitCodeProcess(FProcess.Get(), &FExitCode);
    } else if (woken == WAIT_FAILED) {
      // A timer wake-up has no branch of its own; it falls through to the limit check.
      throw EAssertionFailed();
    }
    // Runs after every wake-up, so input backlog left by a full pipe is retried.
    if (!FStop) WriteInput();
    FlushPosts();
    if (FStop || FChildEnded || LimitReached()) return;
  }
}

// A child still running ended the run by stop or limit: it is terminated (unless
// OnTerminateProcess declines) and its remaining output is dropped. An ended child's output is
// drained first.
void TDosThread::EndRun() {
  if (!FChildEnded) {
    FCanTerminate = true;
    SetEndStatus(FStop ? esStop : esTime);
    DoTerminateProcess();
    StopReader(false);
  } else {
    SetEndStatus(esProcess);
    FCanTerminate = false;
    // The child's last output may still be in the pipe: collect it before the end.
    StopReader(true);
    while (FReader->ReadString().Length() > 0 && !FStop) DoReadLine();
  }
  FAssembler.FinishPending();
  FlushPosts();
}

// A drain waits up to 5000 ms for the reader; past that, or on a stop request, the reader is
// abandoned, for example when a process the child left behind keeps the pipe open.
void TDosThread::StopReader(bool ADrain) {
  if (!FReader) return;
  FReader->Terminate(ADrain);
  if (ADrain) {
    const HANDLE waits[] = {FReader->ThreadHandle(), FTerminateEvent.Get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, kDrainWaitMilliseconds) != WAIT_OBJECT_0) FReader->Abandon();
  }
  ::WaitForSingleObject(FReader->ThreadHandle(), INFINITE);
}

// Resetting FReader waits for the reader thread to end; if Terminate throws, the reader is still
// released before the error goes on.
void TDosThread::Shutdown() {
  try {
    if (FReader) {
      FReader->Terminate(false);
      FReader.reset();
    }
  } catch (...) {
    FReader.reset();
    throw;
  }
  if (FProcess) {
    // A terminated child gets up to 1000 ms to go before its exit code is read.
    if (FCanTerminate) ::WaitForSingleObject(FProcess.Get(), kTerminateWaitMilliseconds);
    ::GetExitCodeProcess(FProcess.Get(), &FExitCode);
  }
  // Nothing reads the child's handles after its run: release them.
  FProcess.Close();
  FProcessThread.Close();
  FReaderRead.Close();
  FInputWrite.Close();
  FWakeWrite.Close();
}

void TDosThread::DoReadLine() {
  TSyncString& shared = FReader->ReadString();
  const std::u16string piece = shared.Value();
  if (piece.empty()) return;
  // Only the taken characters are removed, so text the reader adds in the meantime stays for the
  // next pass.
  shared.Delete(1, piece.size());
  FAssembler.DoReadLine(piece, [this] { return FStop.load(); });
}

// The first queued entry is encoded, added to the backlog and written as far as the pipe allows.
// The entry is removed even when its text is empty.
void TDosThread::DoSendLine() {
  const std::u16string text = InputEntryText(FInputLines.Strings(0));
  if (!text.empty()) {
    std::string bytes;
    FOwner.EncodeInput(text, bytes);
    FInputBacklog += bytes;
    WriteInput();
    if (FSettings.InputToOutput) FAssembler.EchoInput(text);
  }
  FInputLines.Delete(0);
}

void TDosThread::WriteInput() {
  while (!FInputBacklog.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(FInputBacklog.size(), kInputChunk));
    DWORD written = 0;
    // When the child has ended, the rest of the backlog is dropped; any other write failure ends
    // the run with an error.
    if (!::WriteFile(FInputWrite.Get(), FInputBacklog.data(), chunk, &written, nullptr)) {
      // A child that has ended takes no more input; that is no failure of the run.
      if (::WaitForSingleObject(FProcess.Get(), 0) == WAIT_OBJECT_0) {
        FInputBacklog.clear();
        return;
      }
      throw EAssertionFailed();
    }
    // With PIPE_NOWAIT, a full pipe reports success with zero bytes written rather than blocking.
    if (written == 0) return;  // the pipe is full: the next pass tries again
    FInputBacklog.erase(0, written);
  }
}

// Pending notifications are flushed first, so the handler sees all output. The handler runs on the
// main thread with FInTerminateProcess set, which keeps Stop from waiting on this worker. Setting
// canTerminate to false leaves the child running.
void TDosThread::DoTerminateProcess() {
  FCanTerminate = true;
  if (FSettings.OnTerminateProcess) {
    FlushPosts();
    bool canTerminate = true;
    TDosCommand& owner = FOwner;
    const TTerminateProcessEvent& handler = FSettings.OnTerminateProcess;
    owner.FQueue.PostAndWait([&] {
      const TScopedFlag inHandler(owner.FInTerminateProcess);
      handler(owner, canTerminate);
    });
    FCanTerminate = canTerminate;
  }
  if (FCanTerminate) ::TerminateProcess(FProcess.Get(), 0);
}

// Moves every gathered notification to the owner's queue in one batch and empties FPosts.
void TDosThread::FlushPosts() { FOwner.FQueue.PostAll(FPosts); }

void TDosThread::NewChar(char16_t ANewChar) {
  Post([this, ANewChar] { FSettings.OnNewChar(FOwner, ANewChar); });
}

// The line is copied into the work, because the main thread runs it later.
void TDosThread::LinesAdd(const std::u16string& ALine) {
  TDosCommand& owner = FOwner;
  Post([&owner, ALine] { owner.FLines.push_back(ALine); });
}

void TDosThread::NewLine(const std::u16string& ANewLine, TOutputType AOutputType) {
  if (!FSettings.OnNewLine) return;
  Post([this, ANewLine, AOutputType] { FSettings.OnNewLine(FOwner, ANewLine, AOutputType); });
}

// The list pointer is captured, and the list is changed only on the main thread.
void TDosThread::OutputAppend(const std::u16string& AText) {
  auto* list = FSettings.OutputLines;
  Post([list, AText] { list->push_back(AText); });
}

void TDosThread::OutputReplaceLast(const std::u16string& AText) {
  // The owner may have emptied the list meanwhile: the text then starts it again.
  auto* list = FSettings.OutputLines;
  Post([list, AText] {
    if (list->empty()) {
      list->push_back(AText);
    } else {
      list->back() = AText;
    }
  });
}

// Restarts the since-last-output measure that MaxTimeAfterLastOutput is checked against.
void TDosThread::NewOutput() { FTimer.NewOutput(); }

}  // namespace cvl
