// Number renderings (Print-style, Str-style, the three patterns), reading a number from text, and the
// rounding conversions every part of the system shares.
#include "textio/numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tavlo {

namespace {

// Exact products of a 53-bit mantissa and a power of ten need more than 64 bits.
__extension__ typedef unsigned __int128 uint128;

// A magnitude rounded to 15 significant digits: the digits with trailing zeros dropped and the decimal
// exponent of the first one. The exponent is taken after rounding, so 999999999999999.9 already carries
// the new digit (1, exponent 15) when plain or exponent form is chosen. The digits are followed by
// zeros to the end of the buffer, so that they can be copied sixteen at a time from any of them.
struct Decimal {
  char digits[32];
  int count = 0;
  int exponent = 0;
};

// Digits and exponent from a scientific rendering "d.ddde±x".
void ReadScientific(const char* p, const char* end, Decimal& d) {
  d.count = 0;
  std::memset(d.digits, '0', sizeof d.digits);
  d.digits[d.count++] = *p++;
  if (*p == '.') {
    for (++p; *p != 'e'; ++p) d.digits[d.count++] = *p;
  }
  ++p;  // the 'e'
  if (*p == '+') ++p;
  std::from_chars(p, end, d.exponent);
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
}

// Powers of ten rounded down to 128 bits: 10^k lies in [f, f + 1) * 2^exponent for f = high * 2^64 +
// low, and is f * 2^exponent when `exact` (5^k has at most 128 bits). The range is that of 10^(14 - e)
// for the decimal exponent e of every double, from the least subnormal to the greatest.
struct PowerOfTen {
  uint64_t high = 0;
  uint64_t low = 0;
  int exponent = 0;
  bool exact = false;
};
constexpr int kLeastPower = -293;
constexpr int kGreatestPower = 338;
static_assert(14 - ((1023 * 78913) >> 18) == kLeastPower && 14 - ((-1074 * 78913) >> 18) == kGreatestPower);

// Enough 64-bit limbs for 5^338 and for 2^832, from which the negative powers are divided.
constexpr int kLimbs = 14;
using Limbs = std::array<uint64_t, kLimbs>;

constexpr int BitLength(const Limbs& n) {
  for (int i = kLimbs - 1; i >= 0; --i) {
    if (n[i] != 0) return 64 * i + 64 - std::countl_zero(n[i]);
  }
  return 0;
}

// The 64 bits of `n` from bit `offset` on; bits below zero count as zeros.
constexpr uint64_t BitsAt(const Limbs& n, int offset) {
  if (offset < 0) return offset <= -64 ? 0 : n[0] << -offset;
  int limb = offset / 64;
  int bit = offset % 64;
  uint64_t low = n[limb] >> bit;
  uint64_t high = bit == 0 || limb + 1 >= kLimbs ? 0 : n[limb + 1] << (64 - bit);
  return low | high;
}

// The top 128 bits of `n`, which stands for n * 2^scale.
constexpr PowerOfTen Top(const Limbs& n, int scale) {
  int length = BitLength(n);
  return {BitsAt(n, length - 64), BitsAt(n, length - 128), length - 128 + scale, length <= 128};
}

constexpr std::array<PowerOfTen, kGreatestPower - kLeastPower + 1> MakePowersOfTen() {
  std::array<PowerOfTen, kGreatestPower - kLeastPower + 1> table{};
  // 10^k = 5^k * 2^k, with 5^k exact.
  Limbs n{1};
  for (int k = 0; k <= kGreatestPower; ++k) {
    table[k - kLeastPower] = Top(n, k);
    uint64_t carry = 0;
    for (uint64_t& limb : n) {
      uint128 product = uint128{limb} * 5 + carry;
      limb = static_cast<uint64_t>(product);
      carry = static_cast<uint64_t>(product >> 64);
    }
  }
  // 10^-j = 2^832 / 5^j * 2^(-832 - j), the quotient rounded down: floor(floor(x / 5^j) / 5) is
  // floor(x / 5^(j + 1)), so dividing by 5 step by step loses nothing. Never exact.
  Limbs d{};
  d[kLimbs - 1] = 1;
  for (int j = 1; j <= -kLeastPower; ++j) {
    uint128 remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      uint128 part = remainder << 64 | d[i];
      d[i] = static_cast<uint64_t>(part / 5);
      remainder = part % 5;
    }
    table[-j - kLeastPower] = Top(d, -64 * (kLimbs - 1) - j);
  }
  return table;
}

constexpr auto kPowersOfTen = MakePowersOfTen();
static_assert(!kPowersOfTen[0].exact && kPowersOfTen[55 - kLeastPower].exact &&
              !kPowersOfTen[56 - kLeastPower].exact);

// The eight decimal digits of a number below 10^8 as the bytes of a word, the first digit in the lowest
// byte: split into fours, then all at once into twos and into single digits.
inline uint64_t DigitBytes(uint32_t n) {
  uint64_t fours = n / 10000 | uint64_t{n % 10000} << 32;
  uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007F;  // x / 100 for x < 10^4
  uint64_t twos = (fours - hundreds * 100) << 16 | hundreds;
  uint64_t tens = (twos * 103 >> 10) & 0x000F000F000F000F;  // x / 10 for x < 100
  return (twos - tens * 10) << 8 | tens;
}

// What is left of a scaled value after its whole part: nothing, less than a half, a half, more.
enum class Rest { kNothing, kBelowHalf, kHalf, kAboveHalf };

// The magnitude rounded to 15 digits with exact integer arithmetic, halves to even as the double's
// exact value is: the magnitude m * 2^e is scaled by 10^(14 - e10), e10 its decimal exponent or one
// less, and rounded to a whole number. False only for a magnitude of 2^127 or more, or below 10^-41,
// whose scaled form lies so close to a rounding boundary that the power of ten, rounded down, cannot
// tell the side (none of them is a whole number or a half there); the general rendering decides.
bool Round15Exact(double magnitude, Decimal& d) {
  const auto bits = std::bit_cast<uint64_t>(magnitude);
  constexpr uint64_t kHidden = uint64_t{1} << 52;
  const int biased = static_cast<int>(bits >> 52);
  uint64_t mantissa = bits & (kHidden - 1);
  int exponent = 0;
  if (biased == 0) {
    // Subnormal: normalised like the others, so that the product below has the same size.
    int shift = std::countl_zero(mantissa) - 11;
    mantissa <<= shift;
    exponent = -1074 - shift;
  } else {
    mantissa |= kHidden;
    exponent = biased - 1075;
  }
  // The magnitude lies in [2^(exponent + 52), 2^(exponent + 53)), so its decimal exponent is the floor
  // of (exponent + 52) * log10(2) or one more; the scaled value lies in [10^14, 10^16).
  int decimal_exponent = ((exponent + 52) * 78913) >> 18;
  const PowerOfTen& power = kPowersOfTen[14 - decimal_exponent - kLeastPower];
  // product = mantissa * fraction, a 181-bit number held as top * 2^64 + bottom; the scaled value is
  // product * 2^-(64 + shift), with shift between 61 and 71.
  uint128 top = uint128{mantissa} * power.high;
  uint128 low = uint128{mantissa} * power.low;
  top += low >> 64;
  const auto bottom = static_cast<uint64_t>(low);
  const int shift = -(exponent + power.exponent) - 64;
  uint128 whole = top >> shift;
  // The bits below the unit, the half first; below them come the 64 of bottom.
  const uint128 fraction = top << (128 - shift);
  constexpr uint128 kHalf = uint128{1} << 127;
  Rest rest = Rest::kNothing;
  if (power.exact) {
    if (fraction != kHalf) {
      rest = fraction > kHalf ? Rest::kAboveHalf
                              : (fraction != 0 || bottom != 0 ? Rest::kBelowHalf : Rest::kNothing);
    } else {
      rest = bottom != 0 ? Rest::kAboveHalf : Rest::kHalf;
    }
  } else if (bottom + mantissa >= bottom || ((top + 1) >> (shift - 1)) == (top >> (shift - 1))) {
    // The exact product lies strictly between product and product + mantissa, and both ends fall
    // into the same half unit: the rest is neither nothing nor a half, and its side is known.
    rest = fraction >= kHalf ? Rest::kAboveHalf : Rest::kBelowHalf;
  } else if (decimal_exponent >= 15 && exponent <= 127 - 53) {
    // A whole number or a half between the two ends: a large whole number, divided exactly by the
    // power of ten (10^j is exact in the table's entry for 10^j).
    const PowerOfTen& divisor = kPowersOfTen[decimal_exponent - 14 - kLeastPower];
    uint128 denominator = (uint128{divisor.high} << 64 | divisor.low) >> -divisor.exponent;
    uint128 numerator = mantissa;
    if (exponent >= 0) {
      numerator <<= exponent;
    } else {
      denominator <<= -exponent;
    }
    whole = numerator / denominator;
    uint128 remainder = numerator - whole * denominator;
    if (remainder == 0) {
      rest = Rest::kNothing;
    } else {
      rest = 2 * remainder < denominator ? Rest::kBelowHalf
                                         : (2 * remainder == denominator ? Rest::kHalf : Rest::kAboveHalf);
    }
  } else {
    return false;
  }
  auto scaled = static_cast<uint64_t>(whole);
  constexpr uint64_t kLimit = 1000000000000000;  // 10^15
  if (scaled >= kLimit) {
    // The decimal exponent was the greater one: one digit less.
    int digit = static_cast<int>(scaled % 10);
    scaled /= 10;
    ++decimal_exponent;
    if (digit != 0 || rest != Rest::kNothing) {
      rest = digit < 5 ? Rest::kBelowHalf
                       : (digit > 5 || rest != Rest::kNothing ? Rest::kAboveHalf : Rest::kHalf);
    }
  }
  if (rest == Rest::kAboveHalf || (rest == Rest::kHalf && (scaled & 1) != 0)) ++scaled;
  if (scaled == kLimit) {
    scaled /= 10;  // 999999999999999.5 and the like: the next power of ten
    ++decimal_exponent;
  }
  // Fifteen digits: the eight of scaled / 10^8, which begin with a zero, then eight more. Zero digits
  // are zero bytes until the character '0' is added, so the trailing ones are counted in the words.
  static_assert(std::endian::native == std::endian::little, "digit bytes are stored lowest first");
  constexpr uint64_t kCharacterZeros = 0x3030303030303030;
  uint64_t head = DigitBytes(static_cast<uint32_t>(scaled / 100000000));
  uint64_t tail = DigitBytes(static_cast<uint32_t>(scaled % 100000000));
  int trailing_zeros = tail != 0 ? std::countl_zero(tail) / 8 : 8 + std::countl_zero(head) / 8;
  head = (head + kCharacterZeros) >> 8;
  tail += kCharacterZeros;
  std::memcpy(d.digits, &head, 8);
  std::memcpy(d.digits + 7, &tail, 8);
  std::memset(d.digits + 15, '0', sizeof d.digits - 15);
  d.count = 15 - trailing_zeros;
  d.exponent = decimal_exponent;
  return true;
}

void Round15(double magnitude, Decimal& d) {
  if (Round15Exact(magnitude, d)) return;
  char buffer[40];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14).ptr;
  ReadScientific(buffer, end, d);
}

// The general format of a non-negative magnitude written into `out` (room for 32 characters);
// `leading_zero` writes the 0 before the point of a magnitude below 1 (Print-style does, Str-style
// does not). Returns the length.
size_t GeneralInto(char* out, double magnitude, bool leading_zero) {
  char* p = out;
  if (magnitude == 0) {
    *p++ = '0';
  } else if (std::isnan(magnitude)) {
    p = std::copy_n("NaN", 3, p);
  } else if (std::isinf(magnitude)) {
    p = std::copy_n("Inf", 3, p);
  } else {
    // Digits are copied sixteen at a time and the end is then set back: the zeros after them fill
    // the places of a whole number, and whatever lies beyond the end is written over or left out.
    Decimal d;
    Round15(magnitude, d);
    if (d.exponent < -4 || d.exponent >= 15) {
      *p++ = d.digits[0];
      if (d.count > 1) {
        *p = '.';
        std::memcpy(p + 1, d.digits + 1, 16);
        p += d.count;
      }
      *p++ = 'E';
      *p++ = d.exponent < 0 ? '-' : '+';
      int exponent = std::abs(d.exponent);
      if (exponent < 10) *p++ = '0';
      p = std::to_chars(p, p + 4, exponent).ptr;
    } else if (d.exponent >= 0) {
      int whole = d.exponent + 1;
      std::memcpy(p, d.digits, 16);
      p += whole;
      if (d.count > whole) {
        *p++ = '.';
        std::memcpy(p, d.digits + whole, 16);
        p += d.count - whole;
      }
    } else {
      if (leading_zero) *p++ = '0';
      std::copy_n(".000", 4, p);
      p += -d.exponent;  // the point and the zeros after it
      std::memcpy(p, d.digits, 16);
      p += d.count;
    }
  }
  return static_cast<size_t>(p - out);
}

// How many characters GeneralInto writes for a rounded magnitude (not zero).
inline int GeneralLength(const Decimal& d, bool leading_zero) {
  if (d.exponent < -4 || d.exponent >= 15) {
    const int power = std::abs(d.exponent);
    return (d.count > 1 ? d.count + 1 : 1) + 2 + (power < 100 ? 2 : 3);
  }
  if (d.exponent >= 0) {
    const int whole = d.exponent + 1;
    return d.count > whole ? d.count + 1 : whole;
  }
  return (leading_zero ? 1 : 0) - d.exponent + d.count;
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

}  // namespace

template <typename Int>
Int RoundToIntOutOfLine(double value) {
  if (std::isnan(value)) return 0;
  double rounded = RoundHalfEven(value);
  // The bounds as doubles: 2^63 for int64_t, which no value below it reaches.
  if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(rounded);
}

template int16_t RoundToIntOutOfLine<int16_t>(double value);
template int32_t RoundToIntOutOfLine<int32_t>(double value);
template int64_t RoundToIntOutOfLine<int64_t>(double value);

namespace {

bool IsBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// A number that ReadPlainNumber does not read whole: the digits gathered into a text for the library's
// correctly rounded reader. Out of line, so that plain numbers do not pay for its frame.
template <typename Char>
[[gnu::noinline]] double ParseGeneralNumber(const Char* text, size_t size) {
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

template <typename Char>
double ParseNumber(const Char* text, size_t size) {
  // Blanks, an exponent or anything else after a simple number: the general reader decides.
  if (double simple = 0; ReadPlainNumber(text, text + size, simple) == text + size) return simple;
  return ParseGeneralNumber(text, size);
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

char* PutPrintInteger(char* p, int64_t value) {
  if (value > -100 && value < 100) {
    // Codes and counts, one or two digits, are written without a call.
    const auto magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    *p++ = value < 0 ? '-' : ' ';
    if (magnitude >= 10) *p++ = static_cast<char>('0' + magnitude / 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    *p++ = ' ';
    return p;
  }
  if (value >= 0) *p++ = ' ';
  p = std::to_chars(p, p + 20, value).ptr;  // 19 digits and a sign at most
  *p++ = ' ';
  return p;
}

void AppendPrintInteger(std::string& out, int64_t value) {
  char buffer[kPrintIntegerRoom];
  out.append(buffer, static_cast<size_t>(PutPrintInteger(buffer, value) - buffer));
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

PrintedValue PrintedForm(double value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return {0.0, 3};  // " 0 ", also for -0
  if (magnitude >= 1e-4 && magnitude < 1e15) {
    // A whole number n of 15 digits with n / 10^k giving the double back (one correctly rounded
    // division of exact operands) is the decimal nearest the double's exact value, which lies far
    // closer to it than half a step of 15 digits: so it is the rendering's 15 digits, and the double
    // reads back as itself. Every coordinate read from a drawing is one.
    const int binary_exponent = static_cast<int>((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
    int k = 14 - ((binary_exponent * 78913) >> 18);
    double scaled = magnitude * kPowers[k];
    if (scaled >= 1e15) scaled = magnitude * kPowers[--k];
    // Below 2^52 adding and taking away 2^52 rounds to a whole number as nearbyint does (halves to
    // even), without a call.
    constexpr double kTwoTo52 = 4503599627370496.0;
    const double whole = (scaled + kTwoTo52) - kTwoTo52;
    if (whole < 1e15 && whole / kPowers[k] == magnitude) {
      auto digits = static_cast<uint64_t>(whole);
      // The trailing zeros, counted by halves: eight, four, two, one (a whole number of 15 digits has
      // at most 14 of them).
      int trailing_zeros = 0;
      if (digits % 100000000 == 0) {
        digits /= 100000000;
        trailing_zeros += 8;
      }
      if (digits % 10000 == 0) {
        digits /= 10000;
        trailing_zeros += 4;
      }
      if (digits % 100 == 0) {
        digits /= 100;
        trailing_zeros += 2;
      }
      if (digits % 10 == 0) ++trailing_zeros;
      Decimal d;
      d.count = 15 - trailing_zeros;
      d.exponent = 14 - k;
      return {value, 2 + GeneralLength(d, true)};
    }
  }
  Decimal d;
  if (std::isfinite(magnitude) && Round15Exact(magnitude, d)) {
    // The rounded digits as a whole number times a power of ten; both are exact doubles while the
    // power stays within 10^22, so one multiplication or division rounds as the reading does.
    uint64_t digits = 0;
    for (int i = 0; i < d.count; ++i) digits = digits * 10 + static_cast<uint64_t>(d.digits[i] - '0');
    const int power = d.exponent - (d.count - 1);
    if (power >= -22 && power <= 22) {
      const auto whole = static_cast<double>(digits);
      const double read = power >= 0 ? whole * kPowers[power] : whole / kPowers[-power];
      return {value < 0 ? -read : read, 2 + GeneralLength(d, true)};
    }
  }
  // The rest (beyond those powers, not finite) is read back from its rendering as the reading does.
  std::string text = PrintDouble(value);
  const std::string_view token = std::string_view(text).substr(1, text.size() - 2);
  return {ValNumber(value < 0 ? std::string_view(text).substr(0, text.size() - 1) : token),
          static_cast<int32_t>(text.size())};
}

bool ReadsBackFiniteOutOfLine(double value) {
  return std::isfinite(value) && std::isfinite(PrintedForm(value).value);
}

double WithinReadable(double value) {
  if (ReadsBackFinite(value)) return value;
  if (std::isnan(value)) return 0;
  return std::copysign(kGreatestReadable, value);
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
