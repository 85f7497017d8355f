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

// Digits and exponent from a scientific rendering "d.ddde±x".
Decimal ReadScientific(const char* p, const char* end) {
  Decimal d;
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

Decimal Round15(double magnitude) {
  // Most coordinates are short decimals: a value that some decimal with at most nine places and 15
  // digits reads back as exactly is, rounded to 15 digits, that decimal.
  if (magnitude >= 1e-9 && magnitude < 1e6) {
    double scaled = std::nearbyint(magnitude * 1e9);
    if (scaled / 1e9 == magnitude) {
      char buffer[24];
      char* end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(scaled)).ptr;
      Decimal d;
      int length = static_cast<int>(end - buffer);
      d.exponent = length - 1 - 9;
      d.count = length;
      for (int i = 0; i < length; ++i) d.digits[i] = buffer[i];
      while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
      return d;
    }
  }
  char buffer[40];
  // The shortest rendering that reads back as the same double is, when it has at most 15 digits,
  // also the value rounded to 15 digits: a normal double lies far closer to it than half a 15-digit
  // step. Subnormal doubles are too coarse for that.
  char* end = nullptr;
  if (magnitude >= std::numeric_limits<double>::min()) {
    end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    const char* e = buffer;
    while (e < end && *e != 'e') ++e;
    if (e - buffer <= 16) return ReadScientific(buffer, end);
  }
  end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14).ptr;
  return ReadScientific(buffer, end);
}

// The general format of a non-negative magnitude written into `out` (room for 32 characters);
// `leading_zero` writes the 0 before the point of a magnitude below 1 (Print-style does, Str-style
// does not). Returns the length.
size_t GeneralInto(char* out, double magnitude, bool leading_zero) {
  char* p = out;
  auto put = [&p](const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) *p++ = text[i];
  };
  auto fill = [&p](size_t n, char c) {
    for (size_t i = 0; i < n; ++i) *p++ = c;
  };
  if (magnitude == 0) {
    *p++ = '0';
  } else if (std::isnan(magnitude)) {
    put("NaN", 3);
  } else if (std::isinf(magnitude)) {
    put("Inf", 3);
  } else {
    Decimal d = Round15(magnitude);
    if (d.exponent < -4 || d.exponent >= 15) {
      *p++ = d.digits[0];
      if (d.count > 1) {
        *p++ = '.';
        put(d.digits + 1, static_cast<size_t>(d.count - 1));
      }
      *p++ = 'E';
      *p++ = d.exponent < 0 ? '-' : '+';
      int exponent = std::abs(d.exponent);
      if (exponent < 10) *p++ = '0';
      p = std::to_chars(p, p + 4, exponent).ptr;
    } else if (d.exponent >= 0) {
      int whole = d.exponent + 1;
      if (d.count <= whole) {
        put(d.digits, static_cast<size_t>(d.count));
        fill(static_cast<size_t>(whole - d.count), '0');
      } else {
        put(d.digits, static_cast<size_t>(whole));
        *p++ = '.';
        put(d.digits + whole, static_cast<size_t>(d.count - whole));
      }
    } else {
      if (leading_zero) *p++ = '0';
      *p++ = '.';
      fill(static_cast<size_t>(-d.exponent - 1), '0');
      put(d.digits, static_cast<size_t>(d.count));
    }
  }
  return static_cast<size_t>(p - out);
}

std::string General(double magnitude, bool leading_zero) {
  char buffer[32];
  return std::string(buffer, GeneralInto(buffer, magnitude, leading_zero));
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
// The common case read without building a text: at most 19 significant digits, no exponent, and a
// value that one division or multiplication by an exact power of ten rounds correctly (mantissa up to
// 2^53, power up to 10^22). False when the general reader must decide.
template <typename Char>
bool ParseSimpleNumber(const Char* text, size_t size, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const Char* p = text;
  const Char* const end = text + size;
  auto digit = [](Char c) { return static_cast<unsigned>(c) - '0'; };
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t mantissa = 0;
  int digits = 0;  // significant digits in the mantissa
  int scale = 0;   // decimals after the point
  const Char* first = p;
  while (p < end && *p == '0') ++p;
  for (; p < end && digit(*p) <= 9; ++p, ++digits) mantissa = mantissa * 10 + digit(*p);
  bool any_digit = p != first;
  if (p < end && *p == '.') {
    const Char* fraction = ++p;
    if (mantissa == 0) {
      while (p < end && *p == '0') ++p;
    }
    for (; p < end && digit(*p) <= 9; ++p, ++digits) mantissa = mantissa * 10 + digit(*p);
    scale = static_cast<int>(p - fraction);
    any_digit = any_digit || scale > 0;
  }
  // Blanks, an exponent or anything else after the number: the general reader decides.
  if (p != end || digits > 19) return false;
  if (!any_digit) {
    value = 0;
    return true;
  }
  if (mantissa > (uint64_t{1} << 53) || scale > 22) return false;
  double magnitude = static_cast<double>(mantissa) / kPowers[scale];
  value = negative ? -magnitude : magnitude;
  return true;
}

template <typename Char>
double ParseNumber(const Char* text, size_t size) {
  if (double simple = 0; ParseSimpleNumber(text, size, simple)) return simple;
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

std::string PrintInteger(int64_t value) {
  std::string out;
  AppendPrintInteger(out, value);
  return out;
}

std::string PrintDouble(double value) {
  std::string out;
  AppendPrintDouble(out, value);
  return out;
}

void AppendPrintInteger(std::string& out, int64_t value) {
  char buffer[32];
  char* p = buffer;
  if (value >= 0) *p++ = ' ';
  p = std::to_chars(p, buffer + 24, value).ptr;  // 20 digits and a sign at most
  *p++ = ' ';
  out.append(buffer, static_cast<size_t>(p - buffer));
}

void AppendPrintDouble(std::string& out, double value) {
  char buffer[40];
  // Negative zero has no sign: it prints as 0.
  buffer[0] = value < 0 ? '-' : ' ';
  size_t length = 1 + GeneralInto(buffer + 1, std::fabs(value), true);
  buffer[length++] = ' ';
  out.append(buffer, length);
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
