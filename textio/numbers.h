// Renderings of numbers into text (Print-style, Str-style, patterns), reading numbers back, and the
// conversions every part of the system shares.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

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
// The Print-style rendering of an integer written at p, which has room for kPrintIntegerRoom
// characters; returns its end.
inline constexpr size_t kPrintIntegerRoom = 22;
char* PutPrintInteger(char* p, int64_t value);
// How many characters that rendering takes.
inline int32_t PrintIntegerBytes(int64_t value) {
  if (value > -100 && value < 100) return value > -10 && value < 10 ? 3 : 4;
  int32_t digits = 1;
  for (uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
       rest >= 10; rest /= 10) {
    ++digits;
  }
  return digits + 2;
}
void AppendPrintDouble(std::string& out, double value);

// A double as a work file written Print-style holds it and ReadNumber reads it back: the value read
// (the double rounded to the rendering's 15 significant digits) and the rendering's length in bytes,
// sign position and trailing space included. Worked out without the text for nearly every double.
struct PrintedValue {
  double value = 0;
  int32_t bytes = 0;
};
PrintedValue PrintedForm(double value);

// Whether a value's Print-style rendering reads back as a finite double: NaN and the infinities do
// not, nor do the largest doubles, whose 15 digits round up past the greatest one (the greatest itself
// renders 1.79769313486232E+308, which reads back as infinity). Inline for every value below 1E+308.
bool ReadsBackFiniteOutOfLine(double value);
inline bool ReadsBackFinite(double value) {
  return std::fabs(value) < 1e308 || ReadsBackFiniteOutOfLine(value);
}
// The greatest value whose rendering reads back: 1.79769313486231E+308.
inline constexpr double kGreatestReadable = 1.79769313486231e308;
// The value itself when its rendering reads back, otherwise the greatest value of its sign that does
// (0 for NaN): for a limit that a file must state even when the drawing's own one cannot be written.
double WithinReadable(double value);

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
// The plain number at the start of [p, end) read in one pass (bytes or Shift-JIS characters; neither
// form has a digit, sign or point among its non-ASCII values): an optional sign, digits and an
// optional point among them, up to the first other character. Returns that character's position,
// with `value` what ValNumber gives for the text before it, when the value is one that a single
// division rounds correctly: at most 19 significant digits, a mantissa up to 2^53 and at most 22
// decimals (10^22 is the greatest exact power of ten). nullptr otherwise, and ValNumber must read the
// text. Defined below, so that the work-file reader's loop has it inline.
template <typename Char>
const Char* ReadPlainNumber(const Char* p, const Char* end, double& value);

// A double to an integer: nearest, halves to even; NaN gives 0 and values beyond the range the bound.
// Inline for the whole numbers inside the range that nearly every code is: they are their own
// rounding, and a truncation that gives the value back proves one (NaN fails the range test; -0.0
// truncates to 0, as the general path gives it; a bound itself is the saturated value). The
// truncation is made in 32 bits, so a wider integer takes it only inside that range.
template <typename Int>
Int RoundToIntOutOfLine(double value);
template <typename Int>
inline Int RoundToInt(double value) {
  using Truncated = std::conditional_t<(sizeof(Int) < sizeof(int32_t)), Int, int32_t>;
  if (value >= std::numeric_limits<Truncated>::min() && value <= std::numeric_limits<Truncated>::max()) {
    const auto truncated = static_cast<int32_t>(value);
    if (truncated == value) return static_cast<Int>(truncated);
  }
  return RoundToIntOutOfLine<Int>(value);
}
inline int16_t ToInt16(double value) { return RoundToInt<int16_t>(value); }
inline int32_t ToInt32(double value) { return RoundToInt<int32_t>(value); }
inline int64_t ToInt64(double value) { return RoundToInt<int64_t>(value); }

// The whole part of a value: the greatest integer not above it. Inline: every curve point takes it
// twice.
inline double WholePart(double value) { return std::floor(value); }

// A double to the four-decimal fixed point: the double's own value rounded, halves to even.
Fixed ToFixed(double value);

// The run of digits at p appended to `mantissa` (which wraps as digit-by-digit arithmetic would);
// returns the run's end. Bytes are taken eight at a time, which pays for the decimals of a coordinate
// (a drawing writes six of them) but not for the few digits before the point.
template <typename Char>
inline const Char* AppendDigits(const Char* p, const Char* end, uint64_t& mantissa) {
  if constexpr (sizeof(Char) == 1) {
    static constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    constexpr uint64_t kOnes = 0x0101010101010101;
    while (end - p >= 8) {
      uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      // Each byte's value as a digit: 0..9 exactly for the digits. A carry out of a byte that is no
      // digit reaches only the bytes after it, which lie beyond the run.
      const uint64_t values = word ^ (0x30 * kOnes);
      const uint64_t others = ((values + 0x76 * kOnes) | values) & (0x80 * kOnes);
      const int n = others == 0 ? 8 : std::countr_zero(others) / 8;
      if (n == 0) return p;
      // The run's digits moved to the top bytes with zeros before them, then joined two, four and
      // eight at a time.
      uint64_t digits = values << (8 * (8 - n));
      digits = digits * 10 + (digits >> 8);
      digits = (((digits & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
                (((digits >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
               32;
      mantissa = mantissa * kPowers[n] + (digits & 0xFFFFFFFF);
      p += n;
      if (n < 8) return p;
    }
  }
  for (; p < end && static_cast<unsigned>(*p) - '0' <= 9; ++p) {
    mantissa = mantissa * 10 + (static_cast<unsigned>(*p) - '0');
  }
  return p;
}

template <typename Char>
inline const Char* ReadPlainNumber(const Char* p, const Char* end, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  auto digit = [](Char c) { return static_cast<unsigned>(c) - '0'; };
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t mantissa = 0;  // wraps beyond 19 digits, which the count then turns away
  const Char* first = p;
  while (p < end && *p == '0') ++p;
  const Char* significant = p;
  for (; p < end && digit(*p) <= 9; ++p) mantissa = mantissa * 10 + digit(*p);
  auto digits = p - significant;  // significant digits in the mantissa
  bool any_digit = p != first;
  int scale = 0;  // decimals after the point
  if (p < end && *p == '.') {
    const Char* fraction = ++p;
    if (mantissa == 0) {
      while (p < end && *p == '0') ++p;
    }
    significant = p;
    p = AppendDigits(p, end, mantissa);
    digits += p - significant;
    scale = static_cast<int>(p - fraction);
    any_digit = any_digit || scale > 0;
  }
  if (digits > 19) return nullptr;
  if (!any_digit) {
    value = 0;
    return p;
  }
  if (mantissa > (uint64_t{1} << 53) || scale > 22) return nullptr;
  double magnitude = static_cast<double>(mantissa) / kPowers[scale];
  value = negative ? -magnitude : magnitude;
  return p;
}

}  // namespace tavlo
