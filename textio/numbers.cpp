// Stub: to be written.
#include "textio/numbers.h"

#include <cmath>

namespace tavlo {
std::string PrintInteger(int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value) + " "; }
std::string PrintDouble(double) { return " 0 "; }
std::string PrintFixed(Fixed) { return " 0 "; }
std::string StrNumber(double) { return " 0"; }
SjisText StrNumberText(double value) { return Ascii(StrNumber(value)); }
std::string FormatNumber(double, NumberPattern) { return "0"; }
double ValNumber(std::string_view) { return 0; }
double ValNumber(SjisView) { return 0; }
int16_t ToInt16(double value) { return static_cast<int16_t>(std::nearbyint(value)); }
int32_t ToInt32(double value) { return static_cast<int32_t>(std::nearbyint(value)); }
double WholePart(double value) { return std::floor(value); }
Fixed ToFixed(double) { return {}; }
}  // namespace tavlo
