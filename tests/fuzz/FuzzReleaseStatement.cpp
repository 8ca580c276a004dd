// Any text read as a release statement either gives a statement, which written and read
// back is the same statement, or raises EReleaseStatement; nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/release/ReleaseStatement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const cvl::TReleaseStatement statement = cvl::ParseReleaseStatement(input);
    const std::string text = cvl::ReleaseStatementText(statement);
    if (cvl::ReleaseStatementText(cvl::ParseReleaseStatement(text)) != text) __builtin_trap();
  } catch (const cvl::EReleaseStatement&) {
  }
  return 0;
}
