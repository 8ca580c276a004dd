/*
 * Counts faults and warnings and writes each finding as one line "kind: where: what" through the
 * tool's output, converted from UTF-16 to UTF-8; notes are written but never counted.
 */
#include "check/Findings.h"

#include "core/text/Text.h"

namespace cvl {

void TFindings::Fault(std::string_view where, std::u16string_view what) {
  ++FFaults;
  Line("fault", where, what);
}

void TFindings::Warning(std::string_view where, std::u16string_view what) {
  ++FWarnings;
  Line("warning", where, what);
}

void TFindings::Note(std::string_view where, std::u16string_view what) { Line("note", where, what); }

void TFindings::Line(std::string_view kind, std::string_view where, std::u16string_view what) {
  FIo.Out(std::string(kind) + ": " + std::string(where) + ": " + Utf16ToUtf8(what) + "\n");
}

}  // namespace cvl
