// Another program holding files open, as a virus scanner, the search indexer or the
// running game does: opens every FILE without sharing, then makes HELD (so a test knows
// the files are held), and lets them go once RELEASE exists (five minutes at the most).
//   E2EFileHolder HELD RELEASE FILE...
// Exit code 0; 1 when a file cannot be opened (nothing is held then, HELD is not made).
#include <windows.h>

#include <string>
#include <vector>

#include "win32/base/ScopedHandle.h"

namespace {

bool Exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  std::vector<cvl::TScopedHandle> held;
  for (int i = 3; i < argc; ++i) {
    cvl::TScopedHandle file(::CreateFileW(argv[i], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 1;
    held.push_back(std::move(file));
  }
  {
    const cvl::TScopedHandle marker(::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  for (int waited = 0; waited < 300000 && !Exists(argv[2]); waited += 10) ::Sleep(10);
  return 0;
}
