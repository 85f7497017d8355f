// The one way a conversion ends early: a failure carrying the message the user is shown, or none.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "textio/sjis_text.h"

namespace tavlo {

class ConversionFailure : public std::exception {
 public:
  // A failure that shows this message (Shift-JIS characters) before the run ends.
  explicit ConversionFailure(SjisText message) : message_(std::move(message)) {}
  // The silent end: the run ends without a message.
  static ConversionFailure Silent() { return ConversionFailure(); }

  bool silent() const { return !message_.has_value(); }
  const SjisText& message() const { return *message_; }
  const char* what() const noexcept override { return "conversion failed"; }

 private:
  ConversionFailure() = default;
  std::optional<SjisText> message_;
};

// A failure with a message written as a UTF-8 literal.
[[noreturn]] void Fail(std::string_view utf8_message);
// The same message followed by the path it is about.
[[noreturn]] void FailWithPath(std::string_view utf8_message, const std::string& path);

}  // namespace tavlo
