// Renderings of numbers into text (Print-style, Str-style, patterns), reading numbers back, and the
// conversions every part of the system shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textio/sjis_text.h"

namespace tavlo {

// A line width: a count of ten-thousandths of a millimetre.
struct Fixed {
  int64_t ten_thousandths = 0;
  friend bool operator==(Fixed, Fixed) = default;
  friend auto operator<=>(Fixed, Fixed) = default;
};

// Print-style: sign position, digits, one trailing space ("·70·", "-1·", "·0.25·", "·1E-05·").
std::string PrintInteger(int64_t value);
std::string PrintDouble(double value);
std::string PrintFixed(Fixed value);
// The same renderings appended to a buffer, for writers on a hot path.
void AppendPrintInteger(std::string& out, int64_t value);
void AppendPrintDouble(std::string& out, double value);

// Str-style: sign position, digits, no 0 before the point, no trailing space ("·3", "-.25", "·1E-05").
std::string StrNumber(double value);
SjisText StrNumberText(double value);

enum class NumberPattern {
  kWhole,     // "0": rounded, halves away from zero
  kFraction,  // "0.################": at most 16 decimals, the point always written
  kDigits,    // "#": a whole number's digits, zero gives an empty text
};
std::string FormatNumber(double value, NumberPattern pattern);

// The number at the start of a text; spaces, tabs and line feeds anywhere are ignored, 0 when no digit.
double ValNumber(std::string_view text);
double ValNumber(SjisView text);

// A double to an integer: nearest, halves to even; NaN gives 0 and values beyond the range the bound.
int16_t ToInt16(double value);
int32_t ToInt32(double value);

// The whole part of a value: the greatest integer not above it.
double WholePart(double value);

// A double to the four-decimal fixed point: the double's own value rounded, halves to even.
Fixed ToFixed(double value);

}  // namespace tavlo
