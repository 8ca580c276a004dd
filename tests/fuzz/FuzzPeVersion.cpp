// Any bytes handed to the program version reader give a version or EPeFile with a
// reason; nothing is read outside them (the sanitizers watch every read).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/PeVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    cvl::ReadPeFileVersion(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const cvl::EPeFile& error) {
    if (error.Message().empty()) __builtin_trap();
  }
  return 0;
}
