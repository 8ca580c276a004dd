// What check-server reports: one line per finding, "fault: ", "warning: " or "note: ",
// then where and what. Only faults make the check fail.
#pragma once

#include <string>
#include <string_view>

#include "CvlCtl.h"

namespace cvl {

class TFindings {
 public:
  explicit TFindings(const TToolIo& io) : FIo(io) {}

  // What a launcher refuses or gets wrong.
  void Fault(std::string_view where, std::u16string_view what);
  // What is right now but turns into a fault soon unless the operator acts.
  void Warning(std::string_view where, std::u16string_view what);
  // What is worth knowing and harms no launcher.
  void Note(std::string_view where, std::u16string_view what);

  int Faults() const { return FFaults; }
  int Warnings() const { return FWarnings; }

 private:
  void Line(std::string_view kind, std::string_view where, std::u16string_view what);

  const TToolIo& FIo;
  int FFaults = 0;
  int FWarnings = 0;
};

}  // namespace cvl
