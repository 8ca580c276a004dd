/*
 * Turns a key=value text file into the JSON object text of an info answer, keys in file order,
 * with every value except result_code protected by EncryptString under ServerKeyText. Lines are
 * read one by one and each becomes one member of the object.
 */
#include "InfoAnswer.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"

namespace connector {

std::string InfoAnswerFromFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  std::string line;
  while (std::getline(in, line)) {
    // Drops the carriage return of a CRLF line so that it does not end up inside the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    // Blank lines, lines starting with '#' and lines without '=' are skipped without an error.
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". A repeated key
    // overwrites the earlier value.
    answer[key] = key == "result_code"
                      ? value
                      : cvl::Utf16ToUtf8(cvl::EncryptString(cvl::Utf8ToUtf16(value), cvl::ServerKeyText));
  }
  return answer.dump();
}

}  // namespace connector
