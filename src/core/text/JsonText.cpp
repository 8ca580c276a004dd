/*
 * Connects UTF-16 text and nlohmann::json. ParseJsonText converts to UTF-8 and uses the
 * non-throwing parse. GetJsonString looks up one member and turns a scalar into text, raising
 * EJSONException with a formatted message otherwise.
 */
#include "core/text/JsonText.h"

#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::u16string_view kValueNotFound = u"Value '%s' not found";
constexpr std::u16string_view kConversionNotSupported = u"Conversion from %0:s to %1:s is not supported";

}  // namespace

std::optional<nlohmann::json> ParseJsonText(std::u16string_view text) {
  // With exceptions turned off, invalid input yields a discarded value instead of throwing.
  nlohmann::json value = nlohmann::json::parse(Utf16ToUtf8(text), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::u16string GetJsonString(const nlohmann::json& value, std::u16string_view name) {
  const std::string key = Utf16ToUtf8(name);
  // The lookup runs only on an object; for any other value the member counts as missing.
  const auto member = value.is_object() ? value.find(key) : value.end();
  if (!value.is_object() || member == value.end()) {
    throw EJSONException(FormatText(kValueNotFound, {name}));
  }
  switch (member->type()) {
    case nlohmann::json::value_t::string:
      return Utf8ToUtf16(member->get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return member->get<bool>() ? u"true" : u"false";
    case nlohmann::json::value_t::null:
      return u"";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Numbers come out in JSON's own notation through dump(), for example 1.5 as "1.5".
      return Utf8ToUtf16(member->dump());
    default:
      // Any type left over is named in the message as either array or object.
      throw EJSONException(FormatText(kConversionNotSupported,
                                      {member->is_array() ? u"array" : u"object", u"string"}));
  }
}

}  // namespace cvl
