// The fixed reference tables: standard colour, linetype and width vocabularies, DXF colours, the
// colour cube, and the code maps set to the identity before the drawing adds its own entries.
#include "reader/reference_tables.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace tavlo {
namespace {

// Index k holds the entry of code k; code 0 stays empty.
constexpr std::string_view kStandardColourNames[17] = {
    "",
    "black(黒)",
    "red(赤)",
    "green(緑)",
    "blue(青)",
    "yellow(黄) ",  // the blank is part of the name: the report carries it
    "magenta(紫)",
    "cyan(水)",
    "white(白)",
    "deeppink(牡丹)",
    "brown(茶)",
    "orange(橙)",
    "lightgreen(薄緑)",
    "lightblue(明青)",
    "lavender(青紫)",
    "lightgray(明灰)",
    "darkgray(暗灰)",
};

constexpr std::string_view kDxfColourNames[10] = {
    "", "赤", "黄", "緑", "水", "青", "紫", "白", "暗灰", "明灰",
};

struct StandardLinetype {
  std::string_view name;
  std::string_view english_name;
  float elements;
  float total_length;
};

// The English names keep their historical spellings ("dashd dotted", "dashed double- dotted"):
// the DXF templates that CAD users already hold carry them.
constexpr StandardLinetype kStandardLinetypes[16] = {
    {"", "", 0, 0},
    {"実線", "continuous", 0, 0},
    {"破線", "dashed", 2, 7.5f},
    {"跳び破線", "dashed spaced", 2, 12},
    {"一点長鎖線", "long dashed dotted", 4, 15.25f},
    {"二点長鎖線", "long dashed double-dotted", 6, 17},
    {"三点長鎖線", "long dashed triplicate-dotted", 8, 18.75f},
    {"点線", "dotted", 2, 1.75f},
    {"一点鎖線", "chain", 4, 18.5f},
    {"二点鎖線", "chain double dash", 6, 23.5f},
    {"一点短鎖線", "dashd dotted", 4, 9.25f},
    {"一点二短鎖線", "double-dashed dotted", 6, 16.75f},
    {"二点短鎖線", "dashed double- dotted", 6, 11},
    {"二点二短鎖線", "double-dashed double-dotted", 8, 18.5f},
    {"三点短鎖線", "dashed triplicate-dotted", 8, 12.75f},
    {"三点二短鎖線", "double-dashed triplicate-dotted", 10, 20.25f},
};

// Ten-thousandths of a millimetre, by width code.
constexpr int64_t kWidthValues[10] = {0, 1300, 1800, 2500, 3500, 5000, 7000, 10000, 14000, 20000};

constexpr int16_t kStandardToDxfColour[17] = {0, 7, 1, 3, 5, 2, 6, 4, 7, 222, 32, 30, 93, 150, 190, 9, 8};

// [red level][green level][blue level]. Some cells do not follow the hue of their levels (red 1,
// green 4, blue 0 is blue); drawings converted earlier were judged by exactly these cells.
constexpr int16_t kColourCube[5][5][5] = {
    {
        {1, 1, 4, 4, 4},
        {1, 1, 4, 4, 4},
        {3, 3, 3, 4, 4},
        {3, 3, 3, 7, 7},
        {3, 3, 3, 7, 7},
    },
    {
        {1, 1, 14, 4, 4},
        {1, 16, 14, 4, 4},
        {3, 3, 3, 13, 13},
        {4, 4, 12, 4, 13},
        {4, 12, 12, 13, 13},
    },
    {
        {10, 10, 9, 14, 14},
        {10, 10, 14, 14, 14},
        {5, 14, 16, 13, 13},
        {3, 3, 12, 13, 13},
        {12, 12, 12, 7, 7},
    },
    {
        {2, 9, 9, 6, 6},
        {11, 11, 6, 14, 14},
        {10, 10, 10, 14, 14},
        {5, 5, 14, 15, 8},
        {5, 5, 12, 8, 8},
    },
    {
        {2, 2, 9, 6, 6},
        {2, 2, 9, 6, 6},
        {11, 11, 10, 6, 6},
        {5, 5, 5, 8, 8},
        {5, 5, 5, 8, 8},
    },
};

}  // namespace

void SetUpReferenceTables(ReferenceTables& tables) {
  tables = ReferenceTables{};
  for (size_t i = 0; i < std::size(kStandardColourNames); ++i) {
    tables.StandardColourNames[i] = FromUtf8(kStandardColourNames[i]);
  }
  for (size_t i = 0; i < std::size(kDxfColourNames); ++i)
    tables.DxfColourNames[i] = FromUtf8(kDxfColourNames[i]);
  for (size_t i = 0; i < std::size(kStandardLinetypes); ++i) {
    const StandardLinetype& linetype = kStandardLinetypes[i];
    tables.LinetypeNames[i] = FromUtf8(linetype.name);
    tables.LinetypeEnglishNames[i] = Ascii(linetype.english_name);
    tables.LinetypePatterns[i] = {linetype.elements, linetype.total_length};
  }
  for (size_t i = 0; i < std::size(kWidthValues); ++i) tables.WidthValues[i] = Fixed{kWidthValues[i]};
  for (size_t i = 0; i < std::size(kStandardToDxfColour); ++i) {
    tables.StandardToDxfColour[i] = kStandardToDxfColour[i];
  }
  for (int r = 0; r < 5; ++r) {
    for (int g = 0; g < 5; ++g) {
      for (int b = 0; b < 5; ++b) tables.ColourCube[r][g][b] = kColourCube[r][g][b];
    }
  }
  // Linetype 16 and width 10 are never given to a user entry; they still map to themselves.
  for (int16_t code = 1; code <= 16; ++code) {
    tables.ColourToStandard[static_cast<size_t>(code)] = code;
    tables.LinetypeToStandard[static_cast<size_t>(code)] = code;
    tables.WidthToStandard[static_cast<size_t>(code)] = code;
  }
}

int ColourLevel(double component) {
  double level = std::floor(component / 64 + 0.5);
  // Components outside 0..255 have no cube cell; the nearest level is the colour a user would expect.
  // NaN fails both tests and ends up at level 0.
  if (level >= 4) return 4;
  if (!(level > 0)) return 0;
  return static_cast<int>(level);
}

int16_t CubeColour(const ReferenceTables& tables, double red, double green, double blue) {
  return tables.ColourCube[ColourLevel(red)][ColourLevel(green)][ColourLevel(blue)];
}

}  // namespace tavlo
