// The error of the server query's transport.
#pragma once

#include <string>

#include "core/base/Exception.h"

namespace cvl {

// No answer arrived: unreachable, refused, timed out, or an answer too large to be ours.
class EHttpError : public Exception {
 public:
  explicit EHttpError(std::u16string message) : Exception("EHttpError", std::move(message)) {}
};

}  // namespace cvl
