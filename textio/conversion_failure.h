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
  // The silent end: the conversion shows no message of its own. `reason` and `record` (the record it
  // stopped at) are for the batch, which tells the user that the drawing was given up, and why.
  static ConversionFailure Silent(SjisText reason = {}, SjisText record = {}) {
    ConversionFailure failure;
    failure.reason_ = std::move(reason);
    failure.record_ = std::move(record);
    return failure;
  }

  bool silent() const { return !message_.has_value(); }
  const SjisText& message() const { return *message_; }
  // Of a silent end; empty when nothing was said.
  const SjisText& reason() const { return reason_; }
  const SjisText& record() const { return record_; }
  const char* what() const noexcept override { return "conversion failed"; }

 private:
  ConversionFailure() = default;
  std::optional<SjisText> message_;
  SjisText reason_;
  SjisText record_;
};

// A failure with a message written as a UTF-8 literal.
[[noreturn]] void Fail(std::string_view utf8_message);
// The same message followed by the path it is about.
[[noreturn]] void FailWithPath(std::string_view utf8_message, const std::string& path);

}  // namespace tavlo
