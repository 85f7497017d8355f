// Reading the plain decimals that fill most records ('386.015367', '-12', '0.5') in the same pass that
// finds where they end, for the tokeniser's hot loop over ASCII bytes.
#pragma once

#include <cstdint>

namespace tavlo {

// Reads an optional minus sign, digits, and an optional point with more digits, up to the character
// `stop`. When that is all there is before `stop` and the value is exact as one division of two doubles
// (at most 2^53 after the leading zeros, at most 22 decimals), sets `value` to what ValNumber gives for
// the text before `stop` and returns the position of `stop`; otherwise returns nullptr and the caller
// finds the end and reads the text with ValNumber.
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
  for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p, ++digits) {
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  bool any_digit = p != first;
  int scale = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    if (mantissa == 0) {
      while (p < end && *p == '0') ++p;
    }
    for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p, ++digits) {
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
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
