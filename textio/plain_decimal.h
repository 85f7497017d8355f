// Reading the plain decimals that fill most records ('386.015367', '-12', '0.5') in the same pass that
// finds where they end, for the tokeniser's hot loop over ASCII bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavlo {

namespace plain_decimal {

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Adds the digits at p to `mantissa` and `digits` and returns the first byte that is no digit. Eight
// bytes are looked at together while eight are left; the bytes are ASCII, so adding 6 to each cannot
// carry into the next.
inline const char* ReadDigits(const char* p, const char* end, uint64_t& mantissa, int& digits) {
  while (end - p >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr uint64_t kThrees = 0x3030303030303030ULL;
    // A byte is a digit when it is 0x30..0x39: its high nibble is 3, and still 3 after adding 6.
    const uint64_t other = ((word & kHigh) ^ kThrees) | (((word + 0x0606060606060606ULL) & kHigh) ^ kThrees);
    const int count = other == 0 ? 8 : __builtin_ctzll(other) / 8;
    if (count == 0) return p;
    // The digits moved to the top bytes, the bytes below them reading as leading zeros.
    uint64_t value = (word & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - count));
    value = (value * 10 + (value >> 8)) & 0x00FF00FF00FF00FFULL;
    value = (value * 100 + (value >> 16)) & 0x0000FFFF0000FFFFULL;
    value = (value * 10000 + (value >> 32)) & 0x00000000FFFFFFFFULL;
    mantissa = mantissa * kPowersOfTen[count] + value;
    digits += count;
    p += count;
    if (count < 8) return p;
  }
  for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p, ++digits) {
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  return p;
}

}  // namespace plain_decimal

// Reads an optional minus sign, digits, and an optional point with more digits, up to the character
// `stop`. When that is all there is before `stop` and the value is exact as one division of two doubles
// (at most 2^53 after the leading zeros, at most 22 decimals), sets `value` to what ValNumber gives for
// the text before `stop` and returns the position of `stop`; otherwise returns nullptr and the caller
// finds the end and reads the text with ValNumber. The bytes must be ASCII.
inline const char* ScanPlainDecimal(const char* p, const char* end, char stop, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  const char* const first = p;
  while (p < end && *p == '0') ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  p = plain_decimal::ReadDigits(p, end, mantissa, digits);
  bool any_digit = p != first;
  int scale = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    if (mantissa == 0) {
      while (p < end && *p == '0') ++p;
    }
    p = plain_decimal::ReadDigits(p, end, mantissa, digits);
    scale = static_cast<int>(p - fraction);
    any_digit = any_digit || scale > 0;
  }
  if (p == end || *p != stop || digits > 19) return nullptr;
  if (!any_digit) {
    value = 0;
    return p;
  }
  if (mantissa > (uint64_t{1} << 53) || scale > 22) return nullptr;
  const double magnitude = static_cast<double>(mantissa) / kPowers[scale];
  value = negative ? -magnitude : magnitude;
  return p;
}

}  // namespace tavlo
