/*
 * Gives each shared runtime error its class name and a message filled from its fixed template, and
 * wraps TryStrToInt so a rejected text raises instead.
 */
#include "core/base/SystemErrors.h"

#include "core/text/IntegerText.h"
#include "core/text/Text.h"

namespace cvl {

// The template's two %s take the path first, then the system's reason.
EFOpenError::EFOpenError(std::u16string_view path, std::u16string_view reason)
    : Exception("EFOpenError", FormatText(FOpenErrorText, {path, reason})) {}

EFCreateError::EFCreateError(std::u16string_view path, std::u16string_view reason)
    : Exception("EFCreateError", FormatText(FCreateErrorText, {path, reason})) {}

EConvertError::EConvertError(std::u16string_view text)
    : Exception("EConvertError", FormatText(InvalidIntegerText, {text})) {}

ERegistryException::ERegistryException(std::u16string_view valueName)
    : Exception("ERegistryException", FormatText(InvalidRegistryDataTypeText, {valueName})) {}

EIniFileException::EIniFileException(std::u16string_view fileName)
    : Exception("EIniFileException", FormatText(IniFileWriteErrorText, {fileName})) {}

// The rejected text is quoted unchanged in the EConvertError message.
std::int32_t StrToInt(std::u16string_view text) {
  const auto value = TryStrToInt(text);
  if (!value) throw EConvertError(text);
  return *value;
}

}  // namespace cvl
