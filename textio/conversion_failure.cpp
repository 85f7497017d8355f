// Failing a conversion with a message written as a UTF-8 literal.
#include "textio/conversion_failure.h"

namespace tavlo {

void Fail(std::string_view utf8_message) { throw ConversionFailure(FromUtf8(utf8_message)); }

void FailWithPath(std::string_view utf8_message, const std::string& path) {
  SjisText message = FromUtf8(utf8_message);
  message += FromUtf8(path);
  throw ConversionFailure(std::move(message));
}

}  // namespace tavlo
