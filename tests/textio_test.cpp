// The text layer: Shift-JIS characters, number renderings and conversions, the print writer and the
// text reader.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "tests/test_support.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"
#include "textio/print_writer.h"
#include "textio/spool_file.h"
#include "textio/text_reader.h"

namespace tavlo {
namespace {

using namespace std::string_literals;
using testing::ReadFile;
using testing::Sjis;
using testing::TempFolder;
using testing::Utf8;
using testing::WriteFile;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Characters ----

// The ASCII bytes a line starts with, measured many bytes at a time: the first byte of 0x80 and up
// ends them wherever it stands, and a line of ASCII alone is all of it.
TEST(SjisText, AsciiPrefixEndsAtTheFirstHighByte) {
  for (size_t size = 0; size <= 40; ++size) {
    const std::string ascii(size, 'a');
    EXPECT_EQ(AsciiPrefixLength(ascii), size);
    for (size_t at = 0; at < size; ++at) {
      for (char high : {'\x80', '\x82', '\xFF'}) {
        std::string line = ascii;
        line[at] = high;
        EXPECT_EQ(AsciiPrefixLength(line), at) << size << " " << at;
      }
    }
  }
}

TEST(SjisText, PairsOnlyALeadWithAValidTrail) {
  struct Case {
    std::string bytes;
    SjisText chars;
  };
  const Case cases[] = {
      {"\x95\x5C", {0x955C}},                          // 表: the 0x5C is a trail, not a backslash
      {"\x95\x5C\x5C", {0x955C, 0x5C}},                // then a real backslash
      {"\x81", {0x81}},                                // a lead at the very end
      {"\x81\x7F", {0x81, 0x7F}},                      // 0x7F is no trail
      {"\x81\x0D\x0A", {0x81, 0x0D, 0x0A}},            // nor are CR and LF
      {"\xFF\x80\xA0\xFD", {0xFF, 0x80, 0xA0, 0xFD}},  // bytes that start nothing
      {"\xB1\x40", {0xB1, 0x40}},                      // half-width katakana is one byte
      {"\xE0\x40\xFC\xFC", {0xE040, 0xFCFC}},
  };
  for (const Case& c : cases) {
    SjisText decoded = DecodeSjis(c.bytes);
    EXPECT_EQ(decoded, c.chars) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(EncodeSjis(decoded), c.bytes);
  }
  EXPECT_EQ(DecodeSjis(Sjis("'寸法表'")).size(), 5u);
}

TEST(SjisText, EveryByteSequenceSurvivesDecodingAndEncoding) {
  std::string all;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      all.push_back(static_cast<char>(a));
      all.push_back(static_cast<char>(b));
    }
  }
  EXPECT_EQ(EncodeSjis(DecodeSjis(all)), all);
  // Shifted by one byte, every pair meets different neighbours.
  EXPECT_EQ(EncodeSjis(DecodeSjis(all.substr(1))), all.substr(1));
}

TEST(SjisText, AsciiTakesEveryByteAlone) { EXPECT_EQ(Ascii("\x95\x5C"), SjisText({0x95, 0x5C})); }

TEST(SjisText, Utf8Conversions) {
  EXPECT_EQ(FromUtf8("表"), SjisText({0x955C}));
  EXPECT_EQ(FromUtf8("ABC"), Ascii("ABC"));
  EXPECT_EQ(FromUtf8("ｱ"), SjisText({0xB1}));
  EXPECT_EQ(EncodeSjis(FromUtf8("ファイルを開けません: a.sfc")), Sjis("ファイルを開けません: a.sfc"));
  EXPECT_EQ(ToUtf8(FromUtf8("寸法表 ｱｲ abc")), "寸法表 ｱｲ abc");
  // Code page 932 has no such characters: their UTF-8 bytes are kept, also around convertible ones.
  EXPECT_EQ(EncodeSjis(FromUtf8("a😀表é")), "a\xF0\x9F\x98\x80\x95\x5C\xC3\xA9");
  EXPECT_EQ(EncodeSjis(FromUtf8("\xE8\xA1")), "\xE8\xA1");    // cut off
  EXPECT_EQ(EncodeSjis(FromUtf8("\xFF\xC0z")), "\xFF\xC0z");  // not UTF-8 at all
  // Invalid Shift-JIS shows as U+FFFD, one per character, and spares its neighbours.
  EXPECT_EQ(ToUtf8(DecodeSjis("a\x80\x95\x5C\x81")), "a\xEF\xBF\xBD表\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8(SjisText({0x8540})), "\xEF\xBF\xBD");  // a pair with no character
}

// ---- Renderings ----

struct Rendering {
  double value;
  const char* text;
};

TEST(Numbers, PrintDouble) {
  const Rendering cases[] = {
      {7.5, " 7.5 "},
      {-1.5, "-1.5 "},
      {0.25, " 0.25 "},
      {1189, " 1189 "},
      {5, " 5 "},
      {0, " 0 "},
      {-0.0, " 0 "},
      {1.0 / 3, " 0.333333333333333 "},
      {2.0 / 3, " 0.666666666666667 "},
      {1e-5, " 1E-05 "},
      {-1e-5, "-1E-05 "},
      {2e20, " 2E+20 "},
      {0.1 + 0.2, " 0.3 "},
      {1234.56789012345, " 1234.56789012345 "},
      {123456789012345.6, " 123456789012346 "},
      // The plain range starts at 0.0001; the double just below it rounds to it at 15 digits.
      {0.0001, " 0.0001 "},
      {-0.0001, "-0.0001 "},
      {std::nextafter(0.0001, 0.0), " 0.0001 "},
      {0.0000999999999999999, " 9.99999999999999E-05 "},
      {0.00012345, " 0.00012345 "},
      {0.000012345, " 1.2345E-05 "},
      // and ends below 1E+15, decided after rounding.
      {999999999999999.0, " 999999999999999 "},
      {999999999999999.4, " 999999999999999 "},
      {999999999999999.9, " 1E+15 "},
      {std::nextafter(1e15, 0.0), " 1E+15 "},
      {1e15, " 1E+15 "},
      {-1e15, "-1E+15 "},
      {1.5e15, " 1.5E+15 "},
      {0.99999999999999994, " 1 "},
      {9.9999999999999995, " 10 "},
      {1.5e100, " 1.5E+100 "},
      {1e-300, " 1E-300 "},
      {std::numeric_limits<double>::max(), " 1.79769313486232E+308 "},
      {std::numeric_limits<double>::denorm_min(), " 4.94065645841247E-324 "},
  };
  for (const Rendering& c : cases) EXPECT_EQ(PrintDouble(c.value), c.text) << c.value;
}

TEST(Numbers, PrintDoubleRoundsTheExactValueHalvesToEven) {
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  const Rendering cases[] = {
      // Exact halves at the 16th digit go to the even 15th digit: whole numbers below 2^53 and above.
      {1000000000000005.0, " 1E+15 "},
      {1000000000000015.0, " 1.00000000000002E+15 "},
      {1000000000000025.0, " 1.00000000000002E+15 "},
      {2000000000000005.0, " 2E+15 "},
      {2000000000000015.0, " 2.00000000000002E+15 "},
      {std::nextafter(1000000000000005.0, 2e15), " 1.00000000000001E+15 "},  // just above the half
      {10000000000000050.0, " 1E+16 "},
      {10000000000000150.0, " 1.00000000000002E+16 "},
      {123456789012344.5, " 123456789012344 "},
      {123456789012345.5, " 123456789012346 "},
      // and binary fractions: 1 + 2^-15, 1 + 3 * 2^-15, 46981 / 2^16, 53 / 2^20, 55 / 2^20.
      {1.000030517578125, " 1.00003051757812 "},
      {1.000091552734375, " 1.00009155273438 "},
      {0.7168731689453125, " 0.716873168945312 "},
      {5.054473876953125e-05, " 5.05447387695312E-05 "},
      {5.245208740234375e-05, " 5.24520874023438E-05 "},
      // Rounding up carries into the next power of ten, and so into the other form.
      {999999999999999.5, " 1E+15 "},
      {9.999999999999995e-5, " 0.0001 "},
      {std::nextafter(9.999999999999995e-5, 0.0), " 9.99999999999999E-05 "},
      {1e23, " 1E+23 "},  // 9.9999999999999992E+22
      // Far from the plain range: cos(90°), large whole numbers, subnormals.
      {6.123233995736766e-17, " 6.12323399573677E-17 "},
      {123456789012345678.0, " 1.23456789012346E+17 "},
      {1267650600228229401496703205376.0, " 1.26765060022823E+30 "},  // 2^100
      {std::nextafter(std::numeric_limits<double>::min(), 0.0), " 2.2250738585072E-308 "},
      {3 * kTiny, " 1.48219693752374E-323 "},
      {5 * kTiny, " 2.47032822920623E-323 "},
  };
  for (const Rendering& c : cases) EXPECT_EQ(PrintDouble(c.value), c.text) << c.value;
}

// The general format built from the standard library's correctly rounded 15 significant digits
// (round half to even on the double's exact value), with the sign position and the leading zero left
// to the caller.
std::string GeneralFromToChars(double magnitude, bool leading_zero) {
  if (magnitude == 0) return "0";
  char buffer[64];
  const char* end =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14).ptr;
  const std::string text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  const int exponent = std::stoi(text.substr(e + 1));
  digits.erase(digits.find_last_not_of('0') + 1);
  if (exponent < -4 || exponent >= 15) {
    std::string out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const std::string power = std::to_string(std::abs(exponent));
    return out + (exponent < 0 ? "E-" : "E+") + (power.size() < 2 ? "0" : "") + power;
  }
  if (exponent >= 0) {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) return digits + std::string(whole - digits.size(), '0');
    return digits.substr(0, whole) + "." + digits.substr(whole);
  }
  return (leading_zero ? "0." : ".") + std::string(static_cast<size_t>(-exponent) - 1, '0') + digits;
}

// A double of the kinds the conversion renders: any bit pattern, the coordinates drawings hold, exact
// halves at the sixteenth digit (where rounding decides), and what the geometry computes.
double SeededDouble(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0: {
      double value = std::bit_cast<double>(random());
      return std::isfinite(value) ? value : 1.5;
    }
    case 1:  // millimetres to a few decimals, as CAD programs write them
      return static_cast<double>(static_cast<int64_t>(random() % 2'000'000'000) - 1'000'000'000) /
             std::pow(10.0, static_cast<double>(random() % 7));
    case 2: {  // an exact half at the sixteenth significant digit, below 2^53 and beyond it
      const auto digits = static_cast<double>(random() % 9'000'000'000'000'000 + 1'000'000'000'000'000);
      return (std::floor(digits / 10) * 10 + 5) * std::pow(2.0, static_cast<double>(random() % 9) - 4);
    }
    default:  // what the geometry computes: sines, quotients and their products
      return std::sin(static_cast<double>(random() % 100000) / 7.0) *
             std::pow(10.0, static_cast<double>(random() % 40) - 20);
  }
}

// Millions of doubles against that rendering, seeded, so that a failure repeats: any bit pattern, the
// coordinates drawings hold, and exact halves at the sixteenth digit, where rounding decides.
TEST(Numbers, PrintDoubleAndStrNumberRoundAsTheStandardLibraryDoes) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int64_t kValues = 200'000;
#else
  constexpr int64_t kValues = 4'000'000;
#endif
  // A bound on the time as well, for a slow or busy machine; the values are the same in any case.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::mt19937_64 random(20261220);
  auto pick = [&]() { return SeededDouble(random); };
  int64_t compared = 0;
  for (; compared < kValues; ++compared) {
    if (compared % 65536 == 0 && std::chrono::steady_clock::now() > deadline) break;
    const double value = pick();
    const std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
    ASSERT_EQ(PrintDouble(value), sign + GeneralFromToChars(std::fabs(value), true) + " ")
        << std::hexfloat << value;
    ASSERT_EQ(StrNumber(value), sign + GeneralFromToChars(std::fabs(value), false)) << std::hexfloat << value;
  }
  EXPECT_GT(compared, 0);
}

// What a work file gives back of a double it holds, without the text: the value ReadNumber reads from
// the rendering, bit for bit, and the rendering's length.
TEST(Numbers, PrintedFormIsWhatTheRenderingReadsBack) {
  auto read_back = [](double value) {
    const std::string text = PrintDouble(value);
    return ValNumber(std::string_view(text).substr(value < 0 ? 0 : 1, text.size() - (value < 0 ? 1 : 2)));
  };
  auto check = [&](double value) {
    const PrintedValue printed = PrintedForm(value);
    const double expected = read_back(value);
    ASSERT_EQ(std::bit_cast<uint64_t>(printed.value), std::bit_cast<uint64_t>(expected))
        << std::hexfloat << value << " reads back as " << expected << ", not " << printed.value;
    ASSERT_EQ(printed.bytes, static_cast<int32_t>(PrintDouble(value).size())) << std::hexfloat << value;
  };
  const double named[] = {0.0,
                          -0.0,
                          386.590895,
                          -25.227387,
                          1.0 / 3,
                          1e-5,
                          -1e-5,
                          2e20,
                          0.0001,
                          9.999e-5,
                          1e-4 * (1 - 1e-16),
                          999999999999999.0,
                          999999999999999.9,
                          1e15,
                          1.5e15,
                          1e-300,
                          1e300,
                          kNaN,
                          kInf,
                          -kInf,
                          0.1 + 0.2,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::min(),
                          123456789012345.6,
                          0.000012345};
  for (double value : named) check(value);
  // Coordinates as drawings write them: every count of digits before and after the point, the last
  // digit not zero, odd and even digits (the rendering's trailing zeros are counted by their factors).
  std::mt19937_64 digits_random(7);
  for (int digits = 1; digits <= 15; ++digits) {
    for (int decimals = 0; decimals <= 16; ++decimals) {
      for (int i = 0; i < 20; ++i) {
        uint64_t mantissa = 0;
        for (int k = 0; k < digits; ++k) mantissa = mantissa * 10 + 1 + digits_random() % 9;
        check(static_cast<double>(mantissa) / std::pow(10.0, decimals));
        check(static_cast<double>(mantissa) * std::pow(10.0, decimals));
      }
    }
  }

  // The same through a file, as the weighing reads one.
  TempFolder folder;
  {
    PrintWriter out(folder.File("values"));
    for (double value : named) out.PrintLine({value});
    out.Commit();
  }
  TextReader in(folder.File("values"));
  for (double value : named) {
    EXPECT_EQ(std::bit_cast<uint64_t>(in.ReadNumber()), std::bit_cast<uint64_t>(PrintedForm(value).value))
        << std::hexfloat << value;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::mt19937_64 random(20261221);
  int64_t compared = 0;
  for (; compared < 2'000'000; ++compared) {
    if (compared % 65536 == 0 && std::chrono::steady_clock::now() > deadline) break;
    const double value = SeededDouble(random);
    check(value);
    check(-value);
  }
  EXPECT_GT(compared, 0);
}

// The greatest doubles render as 1.79769313486232E+308, above the greatest one: they read back as
// infinity, and a limit that must be written becomes the greatest value that reads back.
TEST(Numbers, WhatReadsBackAndTheGreatestValueThatDoes) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    double value;
    bool reads_back;
    std::string within;  // PrintDouble of WithinReadable(value)
  };
  const std::vector<Case> cases = {
      {0, true, " 0 "},
      {1e308, true, " 1E+308 "},
      {kGreatestReadable, true, " 1.79769313486231E+308 "},
      // The double nearest to 1.797693134862315E+308 lies below it, the next one above.
      {1.797693134862315e308, true, " 1.79769313486231E+308 "},
      {std::nextafter(1.797693134862315e308, kInf), false, " 1.79769313486231E+308 "},
      {kMax, false, " 1.79769313486231E+308 "},
      {-kMax, false, "-1.79769313486231E+308 "},
      {kInf, false, " 1.79769313486231E+308 "},
      {-kInf, false, "-1.79769313486231E+308 "},
      {kNaN, false, " 0 "},
      {std::numeric_limits<double>::denorm_min(), true, " 4.94065645841247E-324 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadsBackFinite(c.value), c.reads_back) << std::hexfloat << c.value;
    // ("Inf" and "NaN" read back as 0: no digit.)
    if (std::isfinite(c.value)) {
      EXPECT_EQ(c.reads_back, std::isfinite(PrintedForm(c.value).value)) << std::hexfloat << c.value;
    }
    EXPECT_EQ(PrintDouble(WithinReadable(c.value)), c.within) << std::hexfloat << c.value;
  }
}

TEST(Numbers, PrintIntegerAndFixed) {
  EXPECT_EQ(PrintInteger(0), " 0 ");
  EXPECT_EQ(PrintInteger(70), " 70 ");
  EXPECT_EQ(PrintInteger(-1), "-1 ");
  EXPECT_EQ(PrintInteger(-32768), "-32768 ");
  EXPECT_EQ(PrintInteger(std::numeric_limits<int64_t>::min()), "-9223372036854775808 ");
  const std::pair<int64_t, const char*> fixed[] = {
      {1300, " 0.13 "},
      {10000, " 1 "},
      {14000, " 1.4 "},
      {3500, " 0.35 "},
      {0, " 0 "},
      {1, " 0.0001 "},
      {-1, "-0.0001 "},
      {12345678, " 1234.5678 "},
      {-20050, "-2.005 "},
      {999999999999999, " 99999999999.9999 "},
      {std::numeric_limits<int64_t>::max(), " 922337203685478 "},
      {std::numeric_limits<int64_t>::min(), "-922337203685478 "},
  };
  for (const auto& [count, text] : fixed) EXPECT_EQ(PrintFixed({count}), text) << count;
}

TEST(Numbers, PrintIntegerOnBothSidesOfEveryShortLength) {
  // One and two digits are written another way than longer numbers: every integer of up to four
  // digits against the sign position and the standard library's digits.
  for (int64_t value = -9999; value <= 9999; ++value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    ASSERT_EQ(PrintInteger(value), (value < 0 ? "-" : " ") + digits + " ") << value;
  }
}

TEST(Numbers, StrNumber) {
  const Rendering cases[] = {
      {3, " 3"},
      {-3, "-3"},
      {120, " 120"},
      {0, " 0"},
      {-0.0, " 0"},
      {0.25, " .25"},
      {-0.25, "-.25"},
      {12.5, " 12.5"},
      {1e-5, " 1E-05"},
      {0.0001, " .0001"},
      {2e20, " 2E+20"},
      {1.0 / 3, " .333333333333333"},
      {0.99999999999999994, " 1"},
  };
  for (const Rendering& c : cases) EXPECT_EQ(StrNumber(c.value), c.text) << c.value;
  EXPECT_EQ(StrNumberText(-0.25), Ascii("-.25"));
}

TEST(Numbers, FormatNumber) {
  struct Case {
    double value;
    NumberPattern pattern;
    const char* text;
  };
  using P = NumberPattern;
  const Case cases[] = {
      {2.5, P::kWhole, "3"},
      {-2.5, P::kWhole, "-3"},
      {7, P::kWhole, "7"},
      {7.4, P::kWhole, "7"},
      {0.4, P::kWhole, "0"},
      {-0.4, P::kWhole, "0"},
      {255, P::kWhole, "255"},
      {1e20, P::kWhole, "100000000000000000000"},
      {1e-5, P::kFraction, "0.00001"},
      {2, P::kFraction, "2."},
      {1e-20, P::kFraction, "0."},
      {-1e-20, P::kFraction, "0."},
      {0, P::kFraction, "0."},
      {-1.25, P::kFraction, "-1.25"},
      {1.0 / 3 * 1e-5, P::kFraction, "0.0000033333333333"},
      {1.23456789e-5, P::kFraction, "0.0000123456789"},
      {0.00000762939453125, P::kFraction, "0.0000076293945313"},  // 2^-17: a true half, away from zero
      {0.00005, P::kFraction, "0.00005"},
      {1e17, P::kFraction, "100000000000000000."},
      {1, P::kDigits, "1"},
      {12, P::kDigits, "12"},
      {0, P::kDigits, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.pattern), c.text) << c.value;
}

// ---- Reading numbers and conversions ----

TEST(Numbers, ValNumber) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {12.5, "12.5"},
      {-0.25, "-.25"},
      {1e-5, "1E-05"},
      {3, "3mm"},
      {10, "1 0"},
      {0, ""},
      {1000, "1e3"},
      {1, "1E"},
      {1, "1E+"},
      {1, "1Ex"},
      {5, "+5"},
      {0, "abc"},
      {0, "-"},
      {0, "."},
      {0, "E5"},
      {-1.5, "\t-\n1 .5"},
      {1.5, "1.5.3"},
      {5, "5."},
      {100, "1E 2"},
      {0.1, "0.1"},
      {-0.0001, " -1e-4 "},
      {123456789012345.6, "123456789012345.6"},
      {70, " 70 "},
      // Around what one division reads exactly: 19 significant digits (leading zeros are none), 22
      // decimals.
      {18446744073709551617.0, "18446744073709551617"},  // 2^64 + 1
      {0.3, "0.30000000000000000000"},
      {1e-22, "0.0000000000000000000001"},
      {1e-23, "0.00000000000000000000001"},
      {12.5, "0000000000000000000000012.5"},
      // Beyond the range of a double: infinity above, zero below.
      {kInf, "1e999"},
      {-kInf, "-1e999"},
      {0, "1e-999"},
      {0, "0e99999999999999"},
      {kInf, std::string(400, '9')},
      {0, "." + std::string(400, '0') + "1"},
      {1, "1" + std::string(400, '0') + "e-400"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValNumber(std::string_view(c.text)), c.value) << c.text;
  EXPECT_EQ(ValNumber(SjisView(FromUtf8("12表"))), 12);
  EXPECT_EQ(ValNumber(SjisView(FromUtf8("１２"))), 0);  // full-width digits are not digits
  // A double read back from its Print-style rendering renders the same: its 15 digits survive.
  for (double v : {1.0 / 3, -2.0 / 7, 1e-5, 6.02214076e23, 1234.56789012345, 0.99999999999999994}) {
    EXPECT_EQ(PrintDouble(ValNumber(PrintDouble(v))), PrintDouble(v));
  }
}

// The plain decimals a drawing is made of are read where they stand, their digits up to eight at a
// time: every length of run, wherever the buffer ends and whatever byte closes it, reads as the
// standard library reads the same text, or is left to the general reading beyond one exact division.
TEST(Numbers, PlainDecimalsReadWhereTheyStand) {
  std::mt19937_64 random(17);
  const char closers[] = {'\'', ',', ')', '/', ':', ' ', '\x80', '\xFF'};
  for (int whole = 0; whole <= 5; ++whole) {
    for (int decimals = 0; decimals <= 25; ++decimals) {
      for (int closer = -1; closer < static_cast<int>(std::size(closers)); ++closer) {
        std::string number;
        for (int i = 0; i < whole; ++i) number += static_cast<char>('0' + random() % 10);
        if (decimals > 0) number += '.';
        for (int i = 0; i < decimals; ++i) number += static_cast<char>('0' + random() % 10);
        // -1: the number ends the buffer.
        const std::string text = closer < 0 ? number : number + closers[closer] + "9.5";
        // What one division reads exactly: at most 19 significant digits, a mantissa up to 2^53, at
        // most 22 decimals.
        const std::string digits = number.substr(0, static_cast<size_t>(whole)) +
                                   (decimals > 0 ? number.substr(static_cast<size_t>(whole) + 1) : "");
        const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        const std::string significant = digits.substr(first);
        const bool exact = significant.size() <= 19 && decimals <= 22 &&
                           (significant.empty() || std::stoull(significant) <= (uint64_t{1} << 53));
        double value = -1;
        const char* end = ReadPlainNumber(text.data(), text.data() + text.size(), value);
        if (!exact) {
          EXPECT_EQ(end, nullptr) << text;
          continue;
        }
        ASSERT_EQ(end, text.data() + number.size()) << text;
        double expected = 0;
        const std::string reference = "0" + number;
        std::from_chars(reference.data(), reference.data() + reference.size(), expected);
        EXPECT_EQ(value, expected) << text;
      }
    }
  }
}

TEST(Numbers, ToIntegerRoundsHalvesToEvenAndSaturates) {
  const std::pair<double, int16_t> cases16[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-1.5, -2},
      {-0.5, 0},
      {-2.5, -2},
      {0.49999999999999994, 0},
      {-0.49999999999999994, 0},
      {2.5000000000000004, 3},
      {7.4, 7},
      {kNaN, 0},
      {32767.5, 32767},
      {-32768.5, -32768},
      {1e10, 32767},
      {-1e10, -32768},
      {kInf, 32767},
  };
  for (const auto& [value, expected] : cases16) EXPECT_EQ(ToInt16(value), expected) << value;
  EXPECT_EQ(ToInt32(2147483646.5), 2147483646);
  EXPECT_EQ(ToInt32(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ToInt32(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ToInt32(4503599627370497.0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(WholePart(-0.5), -1);
  EXPECT_EQ(WholePart(2.9), 2);
}

TEST(Numbers, ToIntegerTakesWholeNumbersInRangeAsTheyAre) {
  constexpr int16_t kMin16 = std::numeric_limits<int16_t>::min();
  constexpr int16_t kMax16 = std::numeric_limits<int16_t>::max();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  const std::pair<double, int16_t> cases16[] = {
      {-0.0, 0},       {3, 3},           {-1, -1},        {32767, kMax16},  {-32768, kMin16},
      {32768, kMax16}, {-32769, kMin16}, {65536, kMax16}, {-65537, kMin16}, {2147483648.0, kMax16},
      {-kInf, kMin16}, {-kNaN, 0},       {1e-300, 0},     {-1e-300, 0},     {32766.5, 32766},
  };
  for (const auto& [value, expected] : cases16) EXPECT_EQ(ToInt16(value), expected) << value;
  const std::pair<double, int32_t> cases32[] = {
      {-0.0, 0},
      {100000, 100000},
      {-100000, -100000},
      {2147483647.0, kMax32},
      {-2147483648.0, kMin32},
      {2147483648.0, kMax32},
      {-2147483649.0, kMin32},
      {2147483647.5, kMax32},
      {-2147483647.5, kMin32},  // halves to even: the bound itself
      {-2147483646.5, -2147483646},
      {kNaN, 0},
      {kInf, kMax32},
  };
  for (const auto& [value, expected] : cases32) EXPECT_EQ(ToInt32(value), expected) << value;
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  const std::pair<double, int64_t> cases64[] = {
      {40000, 40000},
      {2147483648.0, 2147483648},
      {4294967296.5, 4294967296},  // halves to even beyond 32 bits
      {-4294967297.5, -4294967298},
      {9007199254740993.0, 9007199254740992},
      {9223372036854775807.0, kMax64},  // 2^63 as a double
      {-9223372036854775808.0, kMin64},
      {1e300, kMax64},
      {-kInf, kMin64},
      {kNaN, 0},
  };
  for (const auto& [value, expected] : cases64) EXPECT_EQ(ToInt64(value), expected) << value;
}

TEST(Numbers, ToIntegerAgreesWithRoundingToNearestEven) {
  // The default rounding mode rounds halves to even, as the conversions must: quarters across the
  // whole 16-bit range and beyond both bounds, and around the 32-bit bounds.
  auto nearest = [](double value, double low, double high) {
    return std::clamp(std::nearbyint(value), low, high);
  };
  for (int32_t quarters = -4 * 33000; quarters <= 4 * 33000; ++quarters) {
    const double value = quarters / 4.0;
    ASSERT_EQ(ToInt16(value), nearest(value, -32768, 32767)) << value;
  }
  for (double bound : {2147483647.0, -2147483648.0}) {
    for (int quarters = -12; quarters <= 12; ++quarters) {
      const double value = bound + quarters / 4.0;
      EXPECT_EQ(ToInt32(value), nearest(value, -2147483648.0, 2147483647.0)) << value;
    }
  }
}

TEST(Numbers, WholePartKeepsTheSignOfZeroAndLargeValues) {
  const std::pair<double, double> cases[] = {
      {-0.0, -0.0},
      {0.0, 0.0},
      {1e-300, 0.0},
      {-1e-300, -1},
      {-2.5, -3},
      {-3, -3},
      {4503599627370495.5, 4503599627370495},
      {-4503599627370495.5, -4503599627370496},
      {1e300, 1e300},
      {-kInf, -kInf},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(WholePart(value), expected) << value;
    EXPECT_EQ(std::signbit(WholePart(value)), std::signbit(expected)) << value;
  }
  EXPECT_TRUE(std::isnan(WholePart(kNaN)));
}

TEST(Numbers, ToFixedRoundsTheDoublesOwnValue) {
  const std::pair<double, int64_t> cases[] = {
      {0.12345, 1235},  // a little above 0.12345 (0.12345 * 10000 would be a false tie)
      {-0.12345, -1235},
      {0.00005, 1},  // a little above the tie as well
      {0.00015, 1},  // a little below
      {0.13, 1300},
      {1.4, 14000},
      {0.35, 3500},
      {0, 0},
      {-0.0, 0},
      {0.5, 5000},
      {1e-300, 0},
      {123456.78901, 1234567890},
      {kNaN, 0},
      {1e300, std::numeric_limits<int64_t>::max()},
      {-kInf, -std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [value, count] : cases) EXPECT_EQ(ToFixed(value).ten_thousandths, count) << value;
  EXPECT_LT(ToFixed(0.1), ToFixed(0.10005));
}

// ---- The conversion's spools ----

// Bytes kept across memory and the file read back in order from any offset, also once memory has gone
// to the file and been handed on; the spool that takes the memory keeps its own bytes in it.
TEST(SpoolFile, ReadsBackWhatItKeptWhereverItStands) {
  TempFolder folder;
  ByteBudget allowance(int64_t{1} << 20, u"over");
  auto text = [](int i) { return "record " + std::to_string(i) + ";"; };
  std::string all;
  SpoolFile spool(folder.File("A.DAT"), allowance, 64);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(spool.Append(text(i).data(), text(i).size()));
    all += text(i);
  }
  auto read_from = [&](const SpoolFile& from, uint64_t offset, size_t part) {
    SpoolFile::Reader in(from, offset);
    std::string read;
    const char* bytes = nullptr;
    while (in.Next(part, bytes)) read.append(bytes, part);
    return read;
  };
  auto expect_all = [&](const SpoolFile& from, const std::string& kept) {
    for (uint64_t offset : {uint64_t{0}, uint64_t{5}, uint64_t{kept.size() - 70}}) {
      for (size_t part : {size_t{1}, size_t{7}, size_t{30}}) {
        const std::string expected = kept.substr(offset, (kept.size() - offset) / part * part);
        EXPECT_EQ(read_from(from, offset, part), expected) << offset << " " << part;
      }
    }
  };
  expect_all(spool, all);
  ASSERT_TRUE(spool.MoveToFile());
  SpoolMemory memory = spool.ReleaseMemory();
  EXPECT_EQ(memory.size, 64u);
  expect_all(spool, all);
  EXPECT_FALSE(spool.Append("x", 1));

  SpoolFile next(folder.File("B.DAT"), allowance, 64, std::move(memory));
  std::string own;
  for (int i = 100; i < 110; ++i) {
    ASSERT_TRUE(next.Append(text(i).data(), text(i).size()));
    own += text(i);
  }
  expect_all(next, own);
  expect_all(spool, all);
}

// ---- The print writer ----

class TextFiles : public ::testing::Test {
 protected:
  std::string Written(std::initializer_list<PrintItem> items) {
    {
      PrintWriter writer(path);
      writer.PrintItems(items);
      writer.Commit();
    }
    return ReadFile(path);
  }
  // Every line of the file at `path` as a line-by-line reading gives them.
  std::vector<std::string> LinesRead(TextReader::LineEnds line_ends) const {
    std::vector<std::string> lines;
    TextReader reader(path, line_ends);
    std::string_view line;
    while (reader.NextLineBytes(line)) lines.emplace_back(line);
    return lines;
  }

  TempFolder folder;
  std::string path = folder.File("out.txt");
};

TEST_F(TextFiles, PrintItemsRendersEveryKindWithItsSeparator) {
  struct Case {
    std::initializer_list<PrintItem> items;
    std::string bytes;
  };
  const SjisText t = Ascii("T");
  const Case cases[] = {
      {{Text({}, Sep::kEndOfLine)}, "\r\n"},
      {{Int(2, Sep::kComma), Text(t, Sep::kEndOfLine)}, " 2 " + std::string(11, ' ') + "T\r\n"},
      {{Int(-32768, Sep::kComma), Text(t, Sep::kEndOfLine)}, "-32768 " + std::string(7, ' ') + "T\r\n"},
      {{Int(0), Dbl(0.25), Fix({1300}, Sep::kEndOfLine)}, " 0  0.25  0.13 \r\n"},
      {{Text(t), Text(Ascii("U")), Text({}), Int(5, Sep::kEndOfLine)}, "TU 5 \r\n"},
      // Zones are counted in characters: 表 is one, and a full zone moves on to the next one.
      {{Text(FromUtf8("表"), Sep::kComma), Text(t)}, "\x95\x5C" + std::string(13, ' ') + "T"},
      {{Text(Ascii(std::string(14, 'x')), Sep::kComma), Text(t)},
       std::string(14, 'x') + std::string(14, ' ') + "T"},
      {{Text({}, Sep::kComma), Text(t, Sep::kComma), Text(t)},
       std::string(14, ' ') + "T" + std::string(13, ' ') + "T"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.items), c.bytes);
}

TEST_F(TextFiles, AnOpenLineContinuesInTheNextCallAndRawParts) {
  {
    PrintWriter writer(path);
    writer.PrintItems({Text(Ascii("AB"))});
    writer.PrintItems({Text(Ascii("C"), Sep::kComma), Int(1, Sep::kEndOfLine)});
    writer.PrintText(FromUtf8("表"));
    writer.PrintBytes("\x95\x5C");
    writer.PrintItems({Text({}, Sep::kComma), Text(Ascii("x"), Sep::kEndOfLine)});
    writer.PrintBytes("raw");
    writer.EndLine();
    writer.Commit();
  }
  EXPECT_EQ(ReadFile(path),
            "ABC" + std::string(11, ' ') + " 1 \r\n\x95\x5C\x95\x5C" + std::string(12, ' ') + "x\r\nraw\r\n");
}

TEST_F(TextFiles, LinesOfCodesRenderEveryCodeAsPrintIntegerDoes) {
  std::string expected;
  {
    PrintWriter writer(path);
    for (int32_t code = -32768; code <= 32767; code += 4) {
      auto c = [code](int offset) { return static_cast<int16_t>(code + offset); };
      writer.PrintLine({c(0), c(1), c(2), c(3)});
      expected += PrintInteger(c(0)) + PrintInteger(c(1)) + PrintInteger(c(2)) + PrintInteger(c(3)) + "\r\n";
    }
    // More of the longest codes than a line is put together with, and none.
    int16_t m = -32768;
    writer.PrintLine(
        std::initializer_list<int16_t>{m, m, m, m, m, m, m, m, m, m, m, m, m, m, m, m, m, 1, m, -2});
    for (int i = 0; i < 17; ++i) expected += "-32768 ";
    expected += " 1 -32768 -2 \r\n";
    writer.PrintLine(std::initializer_list<int16_t>{});
    expected += "\r\n";
    // The line is ended: a print zone after it is counted from its start.
    writer.PrintItems({Text(Ascii("x"), Sep::kComma), Int(5, Sep::kEndOfLine)});
    expected += "x" + std::string(13, ' ') + " 5 \r\n";
    writer.Commit();
  }
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(TextFiles, OutputIsCreatedOrEmptiedNeverAppended) {
  WriteFile(path, "an older and longer content\r\n");
  EXPECT_EQ(Written({Int(1, Sep::kEndOfLine)}), " 1 \r\n");
}

TEST_F(TextFiles, ALargeFileIsWrittenWhole) {
  std::string expected;
  {
    PrintWriter writer(path);
    for (int16_t i = 0; i < 30000; ++i) {
      writer.PrintItems({Int(i), Dbl(i / 7.0), Text(FromUtf8("表の行と少し長い名前"), Sep::kEndOfLine)});
      expected += PrintInteger(i) + PrintDouble(i / 7.0) + Sjis("表の行と少し長い名前") + "\r\n";
    }
    writer.Commit();
  }
  EXPECT_GT(expected.size(), size_t{1} << 20);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(TextFiles, ReplacingKeepsTheOldFileUntilCommit) {
  WriteFile(path, "old\r\n");
  {
    PrintWriter writer(path, PrintWriter::Mode::kReplacing);
    writer.PrintItems({Text(Ascii("new"), Sep::kEndOfLine)});
    EXPECT_EQ(ReadFile(path), "old\r\n");
    writer.Commit();
    EXPECT_EQ(ReadFile(path), "new\r\n");
  }
  for (bool abandon : {false, true}) {
    {
      PrintWriter writer(path, PrintWriter::Mode::kReplacing);
      writer.PrintItems({Text(Ascii("lost"), Sep::kEndOfLine)});
      if (abandon) writer.Abandon();
    }  // an uncommitted writer leaves the old file and no temporary one
    EXPECT_EQ(ReadFile(path), "new\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  }
}

TEST_F(TextFiles, ReplacingGivesTheFileOrdinaryPermissions) {
  {
    PrintWriter writer(path, PrintWriter::Mode::kReplacing);
    writer.Commit();
  }
  auto permissions = std::filesystem::status(path).permissions();
  EXPECT_NE(permissions & std::filesystem::perms::group_read, std::filesystem::perms::none);
}

TEST_F(TextFiles, FailuresNameTheFile) {
  const std::string missing = folder.File("no folder/表.csv");
  for (auto mode : {PrintWriter::Mode::kDirect, PrintWriter::Mode::kReplacing}) {
    EXPECT_EQ(testing::FailureOf([&] { PrintWriter writer(missing, mode); }),
              "ファイルを作成できません: " + missing);
  }
  EXPECT_EQ(testing::FailureOf([&] { TextReader reader(missing); }), "ファイルを開けません: " + missing);
  EXPECT_THROW(TextReader::HasNoCarriageReturn(missing), ConversionFailure);
}

TEST(PrintWriterErrors, AFullDiskIsAFailure) {
  // A file size limit of 0 stands in for a full disk (work files are regular files, never a device):
  // with SIGXFSZ ignored every write fails as on a full disk.
  TempFolder folder;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit full{0, limit.rlim_max};
  auto* const handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  {
    PrintWriter small(folder.File("small"));
    small.PrintItems({Int(1, Sep::kEndOfLine)});
    EXPECT_THROW(small.Commit(), ConversionFailure);
    PrintWriter large(folder.File("large"));
    EXPECT_THROW(for (int i = 0; i < 100000; ++i)
                     large.PrintItems({Text(Ascii(std::string(100, 'x')), Sep::kEndOfLine)}),
                 ConversionFailure);
  }
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, handler);
}

// ---- The text reader ----

TEST_F(TextFiles, ReadLineEndsAtCrLfOrCrAlone) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\r\n", {"a\nb"}},  // a lone LF stays inside the line
      {"a\r\n\r\n\rb", {"a", "", "", "b"}},
      {"last", {"last"}},
      {"\r\n", {""}},
      {"", {}},
      {"x\r\r\n", {"x", ""}},
      {"\n", {"\n"}},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.bytes);
    TextReader reader(path);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.push_back(EncodeSjis(reader.ReadLine()));
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.bytes);
    // Past the end nothing is read and nothing breaks.
    EXPECT_EQ(reader.ReadLine(), SjisText());
    EXPECT_EQ(reader.ReadNumber(), 0);
    std::string bytes = "kept";
    EXPECT_FALSE(reader.ReadLineBytes(bytes));
    EXPECT_EQ(bytes, "kept");
  }
}

TEST_F(TextFiles, LfFilesEndLinesAtLf) {
  WriteFile(path, "a\nb\n\n 2 , 3 \nlast");
  TextReader reader(path, TextReader::LineEnds::kLf);
  EXPECT_EQ(reader.ReadLine(), Ascii("a"));
  std::string bytes = ">";
  EXPECT_TRUE(reader.ReadLineBytes(bytes));
  EXPECT_EQ(bytes, ">b");
  EXPECT_EQ(reader.ReadNumber(), 2);
  EXPECT_EQ(reader.ReadNumber(), 3);
  EXPECT_EQ(reader.ReadLine(), Ascii("last"));
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextFiles, LinesAcrossBlockBoundaries) {
  // The CR of one line ends a block and its LF starts the next; a later line is longer than a block.
  const size_t block = size_t{1} << 20;
  std::string first(block - 1, 'a');
  std::string longer(block + 10, 'b');
  WriteFile(path, first + "\r\n" + longer + "\r\nc");
  TextReader reader(path);
  EXPECT_EQ(reader.ReadLine().size(), first.size());
  std::string bytes;
  EXPECT_TRUE(reader.ReadLineBytes(bytes));
  EXPECT_EQ(bytes, longer);
  EXPECT_EQ(reader.ReadLine(), Ascii("c"));
  EXPECT_TRUE(reader.AtEnd());

  EXPECT_FALSE(TextReader::HasNoCarriageReturn(path));
  WriteFile(path, std::string(block + 5, 'x') + "\n" + "\r");
  EXPECT_FALSE(TextReader::HasNoCarriageReturn(path));
  WriteFile(path, std::string(block + 5, 'x') + "\n");
  EXPECT_TRUE(TextReader::HasNoCarriageReturn(path));
  WriteFile(path, "");
  EXPECT_TRUE(TextReader::HasNoCarriageReturn(path));
}

TEST_F(TextFiles, WhatPrintItemsWritesReadsBack) {
  const double doubles[] = {1.0 / 3, -1e-5, 2e20, 1189};
  {
    PrintWriter writer(path);
    writer.PrintItems({Int(1), Int(-2), Int(0), Int(32767), Int(-32768, Sep::kEndOfLine)});
    writer.PrintItems({Dbl(doubles[0]), Dbl(doubles[1]), Dbl(doubles[2]), Dbl(doubles[3], Sep::kEndOfLine)});
    writer.PrintItems({Int(2, Sep::kComma), Text(FromUtf8("寸法表 A"), Sep::kEndOfLine)});
    writer.PrintItems({Fix({3500}), Int(7, Sep::kEndOfLine)});
    writer.Commit();
  }
  TextReader reader(path);
  for (double expected : {1, -2, 0, 32767, -32768}) EXPECT_EQ(reader.ReadNumber(), expected);
  for (double expected : doubles) EXPECT_EQ(reader.ReadNumber(), ValNumber(PrintDouble(expected)));
  EXPECT_EQ(ToInt16(reader.ReadNumber()), 2);
  EXPECT_EQ(Utf8(reader.ReadLine()), "寸法表 A");
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(ToFixed(reader.ReadNumber()), Fixed{3500});
  EXPECT_EQ(reader.ReadNumber(), 7);
  EXPECT_TRUE(reader.AtEnd());  // the last line's trailing space and CR LF are consumed
}

TEST_F(TextFiles, ReadNumberStopsAtSpacesCommasAndLineEnds) {
  WriteFile(path, "  12,3mm , -.25\r\r\n\r\n 1E-05\rx\n5 \n 6");
  TextReader reader(path);
  EXPECT_EQ(reader.ReadNumber(), 12);
  EXPECT_EQ(reader.ReadNumber(), 3);
  EXPECT_EQ(reader.ReadNumber(), -0.25);
  EXPECT_EQ(reader.ReadNumber(), 1e-5);
  EXPECT_EQ(reader.ReadNumber(), 0);  // "x\n5": a lone LF is part of the text, which starts with no digit
  EXPECT_EQ(reader.ReadNumber(), 6);  // a lone LF before a number is skipped like a space
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextFiles, ReadNumberAcrossBlockBoundaries) {
  // The block boundary falls between `before` and `after`; after the numbers, the rest of the line
  // shows where reading stopped.
  struct Case {
    std::string before;
    std::string after;
    TextReader::LineEnds line_ends;
    std::vector<double> numbers;
    std::string rest;
  };
  using L = TextReader::LineEnds;
  const Case cases[] = {
      {"12", "34 5\r\nx", L::kCrOrCrLf, {1234, 5}, "x"},        // a number split
      {"-", "0.25 ", L::kCrOrCrLf, {-0.25}, ""},                // after its sign
      {"1.5", "E-05 2 \r\nx", L::kCrOrCrLf, {1.5e-5, 2}, "x"},  // an exponent form split
      {"3", "mm 4\r\nx", L::kCrOrCrLf, {3, 4}, "x"},
      {"7\r", "\n8\r\nx", L::kCrOrCrLf, {7, 8}, "x"},  // CR ends a block, its LF starts the next
      {"7 \r", "\nx", L::kCrOrCrLf, {7}, "x"},
      {"7\r", "\r\nx", L::kCrOrCrLf, {7}, ""},  // a CR alone, then an empty line
      {"7 ", "\r\nx", L::kCrOrCrLf, {7}, "x"},
      {"7  ", "  ,8 \r\nx", L::kCrOrCrLf, {7, 8}, "x"},  // spaces either side of a boundary
      {"7 ", ",,9\r\nx", L::kCrOrCrLf, {7, 0, 9}, "x"},
      {"\r\n", "\r\n 6 \r\nx", L::kCrOrCrLf, {6}, "x"},  // line ends before the number
      {"x\n", "5 6\r\nx", L::kCrOrCrLf, {0, 6}, "x"},    // a lone LF inside the text
      {"", "9 \r\nx", L::kCrOrCrLf, {9}, "x"},
      {"5\n", "6\nx", L::kLf, {5, 6}, "x"},
      {"5", "\n6\nx", L::kLf, {5, 6}, "x"},
      {"5 ", "\nx", L::kLf, {5}, "x"},
  };
  const size_t block = size_t{1} << 20;
  for (const Case& c : cases) {
    const std::string line_end = c.line_ends == L::kLf ? "\n" : "\r\n";
    const std::string filler(block - line_end.size() - c.before.size(), 'a');
    WriteFile(path, filler + line_end + c.before + c.after);
    TextReader reader(path, c.line_ends);
    EXPECT_EQ(reader.ReadLine().size(), filler.size());
    std::vector<double> numbers;
    for (size_t i = 0; i < c.numbers.size(); ++i) numbers.push_back(reader.ReadNumber());
    EXPECT_EQ(numbers, c.numbers) << ::testing::PrintToString(c.before + "|" + c.after);
    EXPECT_EQ(EncodeSjis(reader.ReadLine()), c.rest) << ::testing::PrintToString(c.before + "|" + c.after);
  }
}

// A record's end line passed over where it stands is the line a line-by-line reading gives, and any
// other line is left to be read, wherever a block boundary falls and whatever ends the lines.
TEST_F(TextFiles, SkipLineIfPassesOverOnlyThatLine) {
  using L = TextReader::LineEnds;
  const std::string tail = "x\r\nSXF*/\r\n#1\r\nSXF*/\r#2\nSXF*/\n\r\nSXF*/x\r\nSXF*\r\nSXF*/";
  for (size_t block : {size_t{64} << 10, size_t{1} << 20}) {
    for (L line_ends : {L::kCrOrCrLf, L::kLf}) {
      for (size_t shift = 0; shift < 12; ++shift) {
        WriteFile(path, std::string(block - shift, 'a') + tail);
        const std::vector<std::string> expected = LinesRead(line_ends);
        std::vector<std::string> found;
        TextReader reader(path, line_ends);
        for (;;) {
          std::string_view line;
          if (reader.SkipLineIf("SXF*/")) {
            found.emplace_back("SXF*/");
          } else if (reader.NextLineBytes(line)) {
            found.emplace_back(line);
          } else {
            break;
          }
        }
        EXPECT_EQ(found, expected) << block << " " << shift;
      }
    }
  }
}

// The lines that start with "#", found without looking at the others, are those a line-by-line
// reading finds, wherever the block boundary falls among them.
TEST_F(TextFiles, NextLineStartingWithFindsWhatLineByLineReadingFinds) {
  using L = TextReader::LineEnds;
  const std::string tail = "x\r\n#1\r\n\r\n/*SXF\r#2\n#3\r\n\r\r\n#4 last";
  const size_t block = size_t{1} << 20;
  for (L line_ends : {L::kCrOrCrLf, L::kLf}) {
    for (size_t shift = 0; shift < 12; ++shift) {
      WriteFile(path, std::string(block - shift, 'a') + tail);
      std::vector<std::string> expected = LinesRead(line_ends), found;
      std::erase_if(expected, [](const std::string& line) { return line.empty() || line[0] != '#'; });
      TextReader reader(path, line_ends);
      std::string_view line;
      while (reader.NextLineStartingWith('#', line)) found.emplace_back(line);
      EXPECT_EQ(found, expected) << shift;
      EXPECT_FALSE(expected.empty());
    }
  }
}

TEST_F(TextFiles, InvalidShiftJisIsWrittenBackUnchanged) {
  const std::string line = "\x81 \x95\x5C\\\xFF\x80\xA0\xFD\x85\x40\xE0\x00z"s;
  const std::string source = folder.File("in.sfc");
  WriteFile(source, line + "\r\n" + line);
  {
    TextReader reader(source);
    PrintWriter writer(path, PrintWriter::Mode::kReplacing);
    while (!reader.AtEnd()) writer.PrintItems({Text(reader.ReadLine(), Sep::kEndOfLine)});
    writer.Commit();
  }
  EXPECT_EQ(ReadFile(path), line + "\r\n" + line + "\r\n");
}

// A character is valid Shift-JIS when the system's converter takes it: the table of assigned pairs
// agrees with it on every pair and every single byte.
TEST(SjisText, FirstInvalidSjisAgreesWithTheConverter) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string single(1, static_cast<char>(lead));
    const bool single_valid =
        !IsLeadByte(static_cast<unsigned char>(lead)) && ToUtf8(DecodeSjis(single)) != "\xEF\xBF\xBD";
    EXPECT_EQ(FirstInvalidSjis(single) == std::string_view::npos, single_valid) << lead;
    if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      const bool converted = ToUtf8(DecodeSjis(pair)).find("\xEF\xBF\xBD") == std::string::npos;
      EXPECT_EQ(FirstInvalidSjis("ab" + pair) == std::string_view::npos, converted) << lead << " " << trail;
    }
  }
  EXPECT_EQ(FirstInvalidSjis("ab\x82"), 2u);  // a lead byte at the end
  EXPECT_EQ(FirstInvalidSjis(""), std::string_view::npos);
}

TEST(SjisText, Utf8IsToldInPieces) {
  EXPECT_TRUE(IsUtf8("a壁\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsUtf8("\xE5\xA3"));
  EXPECT_FALSE(IsUtf8("\x80"));
  bool valid = true;
  EXPECT_EQ(Utf8WholeSequences("ab\xE5\xA3", valid), 2u);  // the rest comes with the next piece
  EXPECT_TRUE(valid);
  EXPECT_EQ(Utf8WholeSequences("ab\xE5\x41", valid), 4u);
  EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace tavlo
