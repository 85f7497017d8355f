// Every input a fuzz target has ever crashed on, or broken an invariant with, replayed through the same
// entry functions in the ordinary build (and under the sanitizers in the sanitizer build).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "tests/test_support.h"

namespace tavlo {
namespace {

std::vector<std::string> KeptInputs() {
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(TAVLO_SOURCE_DIR "/fuzz/regressions")) {
    if (entry.is_regular_file() && entry.path().filename() != "README.md") inputs.push_back(entry.path());
  }
  return inputs;
}

TEST(FuzzRegressions, EveryKeptInputPassesEveryEntry) {
  for (const std::string& path : KeptInputs()) {
    SCOPED_TRACE(path);
    const std::string bytes = testing::ReadFile(path);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // An input that still breaks something aborts the test program, which fails the test.
    FuzzRecordReader(data, bytes.size());
    FuzzConversion(data, bytes.size());
    FuzzP21(data, bytes.size());
  }
}

// Inputs of the kinds the fuzzers found first, kept as small fixtures of their own.
TEST(FuzzRegressions, SmallHostileDrawingsEndCleanly) {
  const std::vector<std::string> drawings = {
      "",
      "DATA;\r\n#",
      "DATA;\r\n#1 = polyline_feature('1','1','1','1','1000000000','(0','(0')\r\nSXF*/\r\n",
      std::string("DATA;\r\n#1 = arc_feature('1','1','1','1','0','0','1e300','0','0','360')\r\nSXF*/\r\n") +
          "#2 = layer_feature(\\'A\\','1')\r\nSXF*/\r\n",
      std::string("DATA;\r\n#1 = sfig_org_feature(\\'A\\','1')\r\nSXF*/\r\n") +
          "#2 = sfig_locate_feature('1',\\'A\\','0','0','0','0','0')\r\nSXF*/\r\n",
      // A lead byte with no trail byte before an apostrophe.
      "DATA;\r\n#1 = text_string_feature(\\'\x81\\'\\')\r\nSXF*/\r\n",
      // A backslash byte that is the second byte of a character, before an apostrophe: in bytes it
      // would look like the start of a string.
      std::string("DATA;\r\n#1 = line_feature('1',\x95\\'2','3')\r\nSXF*/\r\n") +
          "#2 = text_string_feature(\\'\x95\\','1')\r\nSXF*/\r\n",
  };
  for (const std::string& drawing : drawings) {
    for (uint8_t options : {uint8_t{0}, uint8_t{0x1F}}) {
      std::string input(1, static_cast<char>(options));
      input += drawing;
      FuzzRecordReader(reinterpret_cast<const uint8_t*>(drawing.data()), drawing.size());
      FuzzConversion(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
}

// The conversion target's checks of what a finished conversion leaves must hold as well: the golden
// drawings convert, with and without every option.
TEST(FuzzRegressions, GoldenDrawingsPassBothEntries) {
  int drawings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TAVLO_SOURCE_DIR "/tests/golden")) {
    if (entry.path().extension() != ".sfc") continue;
    SCOPED_TRACE(entry.path().string());
    ++drawings;
    const std::string drawing = testing::ReadFile(entry.path().string());
    for (uint8_t options : {uint8_t{0}, uint8_t{0x1F}}) {
      std::string input(1, static_cast<char>(options));
      input += drawing;
      FuzzRecordReader(reinterpret_cast<const uint8_t*>(drawing.data()), drawing.size());
      FuzzConversion(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
  EXPECT_GT(drawings, 0);
}

}  // namespace
}  // namespace tavlo
