/*
 * Carries the server query's GET over WinHTTP. The URL is split, a session is opened on the
 * player's proxy route, and the status, content type and body are read back into an answer. Every
 * failed call becomes EHttpError through Check. TWaitingHttpClient runs that same exchange on a
 * detached thread, sharing the request, answer and error with it through a reference-counted
 * block, and pumps window messages until the exchange signals its event, the caller cancels, or
 * the request's time-out passes. QueryServerInfo hands the core's query that waiting client.
 */
#include "win32/net/HttpQuery.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <thread>
#include <utility>

#include "core/text/Text.h"
#include "win32/base/MessagePump.h"
#include "win32/base/ScopedHandle.h"
#include "win32/base/WinText.h"
#include "win32/net/HttpProxy.h"
#include "win32/net/WinHttpBase.h"

namespace cvl {
namespace {

// An answer larger than this is not the server's small JSON text.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// How often the wait for an answer looks at the clock and the caller's wish to stop.
constexpr DWORD kWaitSliceMs = 50;

struct TUrlParts {
  std::wstring Host;
  INTERNET_PORT Port = 0;
  std::wstring PathAndQuery;
  bool Secure = false;
};

// Lengths of -1 ask WinHttpCrackUrl for pointers into `url` rather than copies, so each part is
// taken by pointer and length. The path and the extra info (the query) are joined because the
// request takes both as one object name. A URL WinHTTP cannot split raises EHttpError.
TUrlParts CrackUrl(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  Check(::WinHttpCrackUrl(url.c_str(), 0, 0, &parts), u"WinHttpCrackUrl");
  TUrlParts out;
  out.Host.assign(parts.lpszHostName, parts.dwHostNameLength);
  out.Port = parts.nPort;
  out.PathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  out.PathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  out.Secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return out;
}

// WINHTTP_QUERY_FLAG_NUMBER makes WinHTTP return the status as a DWORD rather than as text, so
// `size` is that DWORD's size.
DWORD StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  Check(::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX),
        u"WinHttpQueryHeaders");
  return status;
}

// The first call, with no buffer, only measures: when the header exists it fails with
// ERROR_INSUFFICIENT_BUFFER and a size in bytes. Any other outcome, a missing header included,
// gives an empty type rather than an error.
std::string ContentType(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  Check(::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                              WINHTTP_NO_HEADER_INDEX),
        u"WinHttpQueryHeaders");
  // On success `size` holds the bytes written without the terminator, so the string is cut back to
  // exactly the header's characters.
  value.resize(size / sizeof(wchar_t));
  return Utf16ToUtf8(FromWide(value));
}

// Reads while WinHTTP reports data, growing `body` by each reported amount before reading into it;
// zero available or zero read ends the answer.
std::string ReadBody(HINTERNET request, std::size_t maxBody) {
  std::string body;
  for (;;) {
    DWORD available = 0;
    Check(::WinHttpQueryDataAvailable(request, &available), u"WinHttpQueryDataAvailable");
    if (available == 0) return body;
    // Checked before growing, so the limit always holds: with maxBody 1024, 1000 bytes held and
    // 100 available, the answer is refused without reading them.
    if (body.size() + available > maxBody) throw EHttpError(u"the answer is too large");
    const std::size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    Check(::WinHttpReadData(request, body.data() + at, available, &read), u"WinHttpReadData");
    // A read shorter than reported trims the unused tail.
    body.resize(at + read);
    if (read == 0) return body;
  }
}

}  // namespace

// The handles are declared session, connection, request, so they close in reverse order, the
// request first. Each step raises EHttpError through Check when WinHTTP fails.
THttpAnswer TWinHttpClient::Get(const THttpRequest& request) {
  const std::wstring wideUrl = ToWide(request.Url);
  const TUrlParts url = CrackUrl(wideUrl);
  const int timeout = static_cast<int>(request.TimeoutMs);
  TInternetHandle session = OpenPlayerSession(ToWide(request.UserAgent), wideUrl, url.Secure, timeout);
  // The same time-out applies to resolving, connecting, sending and receiving.
  Check(::WinHttpSetTimeouts(session.Get(), timeout, timeout, timeout, timeout), u"WinHttpSetTimeouts");
  TInternetHandle connection(Check(::WinHttpConnect(session.Get(), url.Host.c_str(), url.Port, 0), u"WinHttpConnect"));
  TInternetHandle http(Check(::WinHttpOpenRequest(connection.Get(), L"GET", url.PathAndQuery.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  url.Secure ? WINHTTP_FLAG_SECURE : 0),
                             u"WinHttpOpenRequest"));
  const std::wstring headers =
      L"Accept: " + ToWide(request.Accept) + L"\r\nAccept-Charset: " + ToWide(request.AcceptCharset) + L"\r\n";
  // A length of -1 tells WinHTTP the header text ends at its terminator; ADD with REPLACE sets
  // each header whether or not the request already has one.
  Check(::WinHttpAddRequestHeaders(http.Get(), headers.c_str(), static_cast<DWORD>(-1),
                                   WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE),
        u"WinHttpAddRequestHeaders");
  Check(::WinHttpSendRequest(http.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0),
        u"WinHttpSendRequest");
  Check(::WinHttpReceiveResponse(http.Get(), nullptr), u"WinHttpReceiveResponse");
  THttpAnswer answer;
  answer.StatusCode = static_cast<int>(StatusCode(http.Get()));
  answer.ContentType = ContentType(http.Get());
  // A limit of zero, or one at or over kMaxBody, falls back to kMaxBody: 4096 stays 4096, while 0
  // becomes 16 MiB.
  const std::size_t maxBody =
      request.MaxBody > 0 && request.MaxBody < kMaxBody ? static_cast<std::size_t>(request.MaxBody) : kMaxBody;
  answer.Body = ReadBody(http.Get(), maxBody);
  return answer;
}

THttpAnswer TWaitingHttpClient::Get(const THttpRequest& request) {
  // What the exchange and this thread share. The exchange may outlive the wait (a server
  // that never answers): it then finishes alone, into state nobody reads any more.
  struct TShared {
    THttpRequest Request;
    THttpAnswer Answer;
    std::exception_ptr Error;
    TScopedHandle Done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };
  // The shared_ptr copied into the thread keeps the block alive after this call has given up and
  // returned.
  auto shared = std::make_shared<TShared>();
  // Copied so the thread reads its own request and never the caller's.
  shared->Request = request;
  // Raised before any thread starts, so no exchange is left running.
  if (!shared->Done) FailLastError(u"CreateEventW");
  std::thread([shared] {
    try {
      TWinHttpClient http;
      shared->Answer = http.Get(shared->Request);
    } catch (...) {
      // The exception is carried to the waiting thread and rethrown there.
      shared->Error = std::current_exception();
    }
    ::SetEvent(shared->Done.Get());
  }).detach();

  // WinHTTP's own time-outs do not hold everywhere: the launcher keeps its own.
  const ULONGLONG deadline = ::GetTickCount64() + request.TimeoutMs;
  const HANDLE done = shared->Done.Get();
  for (;;) {
    // The manual-reset event stays signalled once set, so every later look sees it.
    // MWMO_INPUTAVAILABLE also wakes for input already queued.
    const DWORD woken = ::MsgWaitForMultipleObjectsEx(1, &done, kWaitSliceMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0) break;
    ProcessMessages();
    // Looked at again after the messages, so an answer that came while they ran wins over a cancel
    // or the deadline.
    if (::WaitForSingleObject(done, 0) == WAIT_OBJECT_0) break;
    if (FCancelled && FCancelled()) throw EHttpError(u"the query was cancelled");
    if (::GetTickCount64() >= deadline) throw EHttpError(u"the server did not answer in time");
  }
  if (shared->Error) std::rethrow_exception(shared->Error);
  return std::move(shared->Answer);
}

// The caller's cancel test is polled by the waiting client between message slices.
int QueryServerInfo(TConnectInfo& info, std::u16string& baseServerAdr, const std::function<bool()>& cancelled) {
  TWaitingHttpClient http(cancelled);
  return QueryServerInfo(info, baseServerAdr, http);
}

}  // namespace cvl
