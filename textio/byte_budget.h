// A ceiling on the bytes a conversion may write to its work files: every writer charged to it spends
// from the one budget, and the first that would pass the ceiling ends the conversion.
#pragma once

#include <cstdint>
#include <utility>

#include "textio/sjis_text.h"

namespace tavlo {

class ByteBudget {
 public:
  // `exceeded` is the message the conversion ends with once the ceiling would be passed.
  ByteBudget(int64_t ceiling, SjisText exceeded) : ceiling_(ceiling), exceeded_(std::move(exceeded)) {}

  // Spends bytes about to be written when they stay within the ceiling; false, spending nothing, when
  // they would not.
  bool Spend(int64_t bytes) {
    if (bytes > ceiling_ - spent_) return false;
    spent_ += bytes;
    return true;
  }
  // Ends the conversion with the message (a ConversionFailure).
  [[noreturn]] void Exceeded() const;
  // Spends the bytes, or ends the conversion when they would pass the ceiling.
  void Charge(int64_t bytes) {
    if (!Spend(bytes)) Exceeded();
  }

  int64_t ceiling() const { return ceiling_; }
  int64_t spent() const { return spent_; }

 private:
  int64_t ceiling_;
  int64_t spent_ = 0;
  SjisText exceeded_;
};

}  // namespace tavlo
