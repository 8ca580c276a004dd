// Prints what Windows reads from the manifest embedded in each program given (resource
// 1 of RT_MANIFEST), one "FILE<TAB>KEY<TAB>VALUE" line each:
//
//   manifest     the manifest's bytes in hex, or "none"
//   error        Windows refused the manifest (CreateActCtxW failed): the error code
//   runLevel     the requested execution level: unspecified, asInvoker,
//                highestAvailable or requireAdministrator
//   uiAccess     0 or 1
//   dpiAware, dpiAwareness, longPathAware   the window setting, when there is one
//   supportedOS  one line per operating system the manifest names, as a GUID
//
// The file is loaded as data only: nothing of it runs.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/Text.h"
#include "win32/base/ScopedHandle.h"
#include "win32/base/WinText.h"

namespace {

struct TActCtxTraits {
  using THandle = HANDLE;
  static HANDLE NullHandle() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE context) { return context != nullptr && context != INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE context) {
    ::ReleaseActCtx(context);
    return true;
  }
};
using TScopedActCtx = cvl::TGenericScopedHandle<TActCtxTraits>;

struct TSetting {
  const wchar_t* NameSpace;
  const wchar_t* Name;
};
constexpr TSetting Settings[] = {
    {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"},
    {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"},
    {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"},
};
constexpr const char* RunLevels[] = {"unspecified", "asInvoker", "highestAvailable", "requireAdministrator"};

std::string Utf8(const std::wstring& text) { return cvl::Utf16ToUtf8(cvl::FromWide(text)); }

void Say(const std::wstring& file, const char* key, const std::string& value) {
  std::printf("%s\t%s\t%s\n", Utf8(file).c_str(), key, value.c_str());
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Prints the manifest resource's bytes; false when the file has none.
bool ShowManifest(const std::wstring& file) {
  const cvl::TScopedLibrary module(
      ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) {
    Say(file, "error", "cannot load: " + std::to_string(::GetLastError()));
    return false;
  }
  HRSRC resource = ::FindResourceW(module.Get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  HGLOBAL loaded = resource != nullptr ? ::LoadResource(module.Get(), resource) : nullptr;
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) {
    Say(file, "manifest", "none");
    return false;
  }
  Say(file, "manifest", Hex(std::string(static_cast<const char*>(data), ::SizeofResource(module.Get(), resource))));
  return true;
}

// The systems of the compatibility section. Windows 10 writes each element with the
// version tested after the GUID and the type, 8-byte aligned, and older systems (and the
// SDK headers here) without it: the size the system asks for tells which it writes.
std::vector<GUID> SupportedSystems(HANDLE context) {
  SIZE_T size = 0;
  ::QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size < sizeof(DWORD) || !::QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext,
                                              buffer.data(), buffer.size(), &size)) {
    return {};
  }
  DWORD count = 0;
  std::memcpy(&count, buffer.data(), sizeof(count));
  const bool withVersion = count > 0 && size >= 8 + count * 32;
  const std::size_t first = withVersion ? 8 : 4, stride = withVersion ? 32 : 20;
  std::vector<GUID> systems;
  for (DWORD i = 0; i < count && first + (i + 1) * stride <= size; ++i) {
    GUID id;
    DWORD type = 0;
    std::memcpy(&id, buffer.data() + first + i * stride, sizeof(id));
    std::memcpy(&type, buffer.data() + first + i * stride + sizeof(id), sizeof(type));
    if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) systems.push_back(id);
  }
  return systems;
}

// What the system's own manifest reader makes of it: the activation context.
void Read(const std::wstring& file) {
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = file.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  const TScopedActCtx context(::CreateActCtxW(&request));
  if (!context) {
    Say(file, "error", std::to_string(::GetLastError()));
    return;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  if (::QueryActCtxW(0, context.Get(), nullptr, RunlevelInformationInActivationContext, &level, sizeof(level),
                     nullptr) &&
      level.RunLevel < ACTCTX_RUN_LEVEL_NUMBERS) {
    Say(file, "runLevel", RunLevels[level.RunLevel]);
    Say(file, "uiAccess", std::to_string(level.UiAccess));
  }
  for (const TSetting& setting : Settings) {
    wchar_t value[256] = {};
    SIZE_T written = 0;
    if (::QueryActCtxSettingsW(0, context.Get(), setting.NameSpace, setting.Name, value, 256, &written)) {
      Say(file, Utf8(setting.Name).c_str(), Utf8(value));
    }
  }
  for (const GUID& id : SupportedSystems(context.Get())) {
    char guid[40];
    std::snprintf(guid, sizeof(guid), "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    Say(file, "supportedOS", guid);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ManifestReader FILE...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::wstring file = argv[i];
    if (ShowManifest(file)) Read(file);
  }
  std::fflush(stdout);
  return 0;
}
