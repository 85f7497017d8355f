// Number renderings (Print-style, Str-style, the three patterns), reading a number from text, and the
// rounding conversions every part of the system shares.
#include "textio/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavlo {

namespace {

// Exact products of a 53-bit mantissa and a power of ten need more than 64 bits.
__extension__ typedef unsigned __int128 uint128;

// A magnitude rounded to 15 significant digits: the digits with trailing zeros dropped and the decimal
// exponent of the first one. The exponent is taken after rounding, so 999999999999999.9 already carries
// the new digit (1, exponent 15) when plain or exponent form is chosen.
struct Decimal {
  char digits[16];
  int count = 0;
  int exponent = 0;
};

Decimal Round15(double magnitude) {
  char buffer[40];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14).ptr;
  Decimal d;
  const char* p = buffer;
  d.digits[d.count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) d.digits[d.count++] = *p;
  }
  ++p;  // the 'e'
  if (*p == '+') ++p;
  std::from_chars(p, end, d.exponent);
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

// The general format of a non-negative magnitude; `leading_zero` writes the 0 before the point of a
// magnitude below 1 (Print-style does, Str-style does not).
std::string General(double magnitude, bool leading_zero) {
  if (magnitude == 0) return "0";
  if (std::isnan(magnitude)) return "NaN";
  if (std::isinf(magnitude)) return "Inf";
  Decimal d = Round15(magnitude);
  std::string out;
  if (d.exponent < -4 || d.exponent >= 15) {
    out.push_back(d.digits[0]);
    if (d.count > 1) {
      out.push_back('.');
      out.append(d.digits + 1, d.count - 1);
    }
    out.push_back('E');
    out.push_back(d.exponent < 0 ? '-' : '+');
    int exponent = std::abs(d.exponent);
    if (exponent < 10) out.push_back('0');
    out += std::to_string(exponent);
  } else if (d.exponent >= 0) {
    int whole = d.exponent + 1;
    if (d.count <= whole) {
      out.append(d.digits, d.count);
      out.append(whole - d.count, '0');
    } else {
      out.append(d.digits, whole);
      out.push_back('.');
      out.append(d.digits + whole, d.count - whole);
    }
  } else {
    if (leading_zero) out.push_back('0');
    out.push_back('.');
    out.append(-d.exponent - 1, '0');
    out.append(d.digits, d.count);
  }
  return out;
}

// A finite non-negative double as an exact binary fraction: magnitude = mantissa * 2^exponent.
void Split(double magnitude, uint64_t& mantissa, int& exponent) {
  int binary_exponent = 0;
  double fraction = std::frexp(magnitude, &binary_exponent);
  mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent = binary_exponent - 53;
}

// value * 2^-shift as a whole quotient, and whether the remainder is below, at or above one half
// (-1, 0, 1).
uint128 ShiftDown(uint128 value, int shift, int& half) {
  if (shift >= 127) {
    half = -1;  // the callers' values stay far below one half of such a power of two
    return 0;
  }
  uint128 quotient = value >> shift;
  uint128 remainder = value - (quotient << shift);
  uint128 one_half = uint128{1} << (shift - 1);
  half = remainder < one_half ? -1 : (remainder == one_half ? 0 : 1);
  return quotient;
}

// Digits of the whole number a double holds.
std::string WholeDigits(double whole) {
  char buffer[400];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0).ptr;
  return std::string(buffer, end);
}

double RoundHalfEven(double value) {
  // Worked on the magnitude: the difference to its floor is then exact.
  double magnitude = std::fabs(value);
  double floor = std::floor(magnitude);
  double rest = magnitude - floor;
  double rounded = floor;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(floor, 2) != 0)) rounded = floor + 1;
  return std::copysign(rounded, value);
}

template <typename Int>
Int RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  double rounded = RoundHalfEven(value);
  if (rounded <= std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
  if (rounded >= std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
  return static_cast<Int>(rounded);
}

bool IsBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// The number at the start of a sequence of characters (bytes or Shift-JIS characters; neither form has
// a digit, sign, point or E among its non-ASCII values).
template <typename Char>
double ParseNumber(const Char* text, size_t size) {
  size_t i = 0;
  auto next = [&]() -> unsigned {
    while (i < size && IsBlank(static_cast<unsigned>(text[i]))) ++i;
    return i < size ? static_cast<unsigned>(text[i]) : 0;
  };
  std::string number;
  unsigned c = next();
  bool negative = c == '-';
  if (c == '+' || c == '-') {
    ++i;
    c = next();
  }
  // The decimal position of the first significant digit, to tell an overflow from an underflow.
  int significant_whole = 0;
  int leading_fraction_zeros = 0;
  bool any_digit = false;
  bool any_significant = false;
  for (; IsDigit(c); ++i, c = next()) {
    any_digit = true;
    if (c != '0' || any_significant) {
      any_significant = true;
      ++significant_whole;
    }
    number.push_back(static_cast<char>(c));
  }
  if (c == '.') {
    number.push_back('.');
    for (++i, c = next(); IsDigit(c); ++i, c = next()) {
      any_digit = true;
      if (c != '0') any_significant = true;
      if (!any_significant) ++leading_fraction_zeros;
      number.push_back(static_cast<char>(c));
    }
  }
  if (!any_digit) return 0;
  int64_t exponent = 0;
  if (c == 'E' || c == 'e') {
    ++i;
    std::string exponent_text = "e";
    c = next();
    bool exponent_negative = c == '-';
    if (c == '+' || c == '-') {
      if (exponent_negative) exponent_text.push_back('-');
      ++i;
      c = next();
    }
    bool any_exponent_digit = false;
    for (; IsDigit(c); ++i, c = next()) {
      any_exponent_digit = true;
      exponent_text.push_back(static_cast<char>(c));
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
    }
    // "1E" or "1E+" without digits: the E is not part of the number.
    if (any_exponent_digit) number += exponent_text;
    if (exponent_negative) exponent = -exponent;
    if (!any_exponent_digit) exponent = 0;
  }
  double value = 0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    int64_t position = (significant_whole > 0 ? significant_whole : -leading_fraction_zeros) + exponent;
    value = position > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

std::string PrintInteger(int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value) + " "; }

std::string PrintDouble(double value) {
  // Negative zero has no sign: it prints as 0.
  return (value < 0 ? "-" : " ") + General(std::fabs(value), true) + " ";
}

std::string PrintFixed(Fixed value) {
  uint64_t magnitude = value.ten_thousandths < 0 ? 0 - static_cast<uint64_t>(value.ten_thousandths)
                                                 : static_cast<uint64_t>(value.ten_thousandths);
  uint64_t whole = magnitude / 10000;
  uint64_t fraction = magnitude % 10000;
  // Beyond 15 significant digits the value is rounded as a double is.
  if (whole >= 100000000000ULL) return PrintDouble(static_cast<double>(value.ten_thousandths) / 10000);
  std::string out = value.ten_thousandths < 0 ? "-" : " ";
  out += std::to_string(whole);
  if (fraction != 0) {
    char digits[4];
    for (int k = 3; k >= 0; --k, fraction /= 10) digits[k] = static_cast<char>('0' + fraction % 10);
    int count = 4;
    while (digits[count - 1] == '0') --count;
    out.push_back('.');
    out.append(digits, count);
  }
  out.push_back(' ');
  return out;
}

std::string StrNumber(double value) { return (value < 0 ? "-" : " ") + General(std::fabs(value), false); }

SjisText StrNumberText(double value) { return Ascii(StrNumber(value)); }

std::string FormatNumber(double value, NumberPattern pattern) {
  if (pattern != NumberPattern::kFraction) {
    double rounded = std::round(value);  // halves away from zero
    if (rounded == 0) return pattern == NumberPattern::kDigits ? "" : "0";
    if (!std::isfinite(rounded)) return General(rounded, true);
    return WholeDigits(rounded);
  }
  if (!std::isfinite(value)) return General(value, true);
  double magnitude = std::fabs(value);
  std::string out;
  if (magnitude != 0) {
    uint64_t mantissa = 0;
    int exponent = 0;
    Split(magnitude, mantissa, exponent);
    if (exponent >= 0) {
      out = WholeDigits(magnitude) + ".";  // at or above 2^53 a double holds no fraction
    } else {
      // Sixteen decimals: the exact value times 10^16, rounded halves away from zero.
      constexpr uint64_t kScale = 10000000000000000ULL;
      int half = 0;
      uint128 scaled = ShiftDown(uint128{mantissa} * kScale, -exponent, half);
      if (half >= 0) ++scaled;
      auto whole = static_cast<uint64_t>(scaled / kScale);
      auto fraction = static_cast<uint64_t>(scaled % kScale);
      out = std::to_string(whole) + ".";
      if (fraction != 0) {
        char digits[16];
        for (int k = 15; k >= 0; --k, fraction /= 10) digits[k] = static_cast<char>('0' + fraction % 10);
        int count = 16;
        while (digits[count - 1] == '0') --count;
        out.append(digits, count);
      }
    }
  } else {
    out = "0.";
  }
  // A value that rounds to zero shows no minus sign.
  if (value < 0 && out.find_first_not_of("0.") != std::string::npos) out.insert(0, "-");
  return out;
}

double ValNumber(std::string_view text) { return ParseNumber(text.data(), text.size()); }

double ValNumber(SjisView text) { return ParseNumber(text.data(), text.size()); }

int16_t ToInt16(double value) { return RoundToInt<int16_t>(value); }

int32_t ToInt32(double value) { return RoundToInt<int32_t>(value); }

double WholePart(double value) { return std::floor(value); }

Fixed ToFixed(double value) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (std::isnan(value) || value == 0) return {};
  if (std::isinf(value)) return {value < 0 ? -kMax : kMax};
  uint64_t mantissa = 0;
  int exponent = 0;
  Split(std::fabs(value), mantissa, exponent);
  // The double's exact value times 10^4, an integer of at most 67 bits times a power of two.
  uint128 scaled = uint128{mantissa} * 10000;
  uint128 count = 0;
  if (exponent >= 0) {
    count = exponent > 60 ? uint128{kMax} + 1 : scaled << exponent;
  } else {
    int half = 0;
    count = ShiftDown(scaled, -exponent, half);
    if (half > 0 || (half == 0 && (count & 1) != 0)) ++count;
  }
  int64_t magnitude = count > uint128{kMax} ? kMax : static_cast<int64_t>(count);
  return {value < 0 ? -magnitude : magnitude};
}

}  // namespace tavlo
