// Pass 1 handlers for what a drawing declares: sheet size, user colours, linetypes and widths with
// their nearest standard entries, text fonts, layers, the figure lists and each layer's defaults.
#include "reader/definition_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "analysis/composite_figures.h"
#include "analysis/element_geometry.h"
#include "reader/messages.h"
#include "reader/reference_tables.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"
#include "textio/slots.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

constexpr SjisView kKindRanks = u" ellipse_arc ellipse arc circle polyline line ";

// Paper codes 0..4 (A0..A4), landscape: width and height in mm.
constexpr double kPaperSizes[5][2] = {{1189, 841}, {841, 594}, {594, 420}, {420, 297}, {297, 210}};

size_t Index(int value) { return static_cast<size_t>(value); }

void SetSheetSize(Conversion& conv) {
  const Record& rec = conv.record();
  DefinitionTables& defs = conv.defs;
  if (rec.Number(3) > 0) {
    // An explicit size is taken as it stands; the orientation is not applied to it.
    defs.SheetWidth = rec.Number(3);
    defs.SheetHeight = rec.Number(4);
    return;
  }
  double paper = rec.Number(1);
  for (int code = 0; code < 5; ++code) {
    if (paper == code) {
      defs.SheetWidth = kPaperSizes[code][0];
      defs.SheetHeight = kPaperSizes[code][1];
    }
  }
  // An unknown paper code keeps the earlier size, but it is still turned for a portrait sheet.
  if (rec.Number(2) == 0) std::swap(defs.SheetWidth, defs.SheetHeight);
}

void AddUserColour(Conversion& conv) {
  const Record& rec = conv.record();
  DefinitionTables& defs = conv.defs;
  if (defs.UserColourCount >= kMaxUserColours) Fail(messages::kTooManyUserColours);
  int k = ++defs.UserColourCount;
  double red = rec.Number(1), green = rec.Number(2), blue = rec.Number(3);
  defs.UserColourTexts[Index(k)] =
      Ascii("RGB:" + FormatNumber(red, NumberPattern::kWhole) + ";" +
            FormatNumber(green, NumberPattern::kWhole) + ";" + FormatNumber(blue, NumberPattern::kWhole));
  conv.tables.ColourToStandard[Index(16 + k)] = CubeColour(conv.tables, red, green, blue);
}

// The pattern list is the second parenthesis of the record text, as in
// user_defined_font_feature(\'name\','2','(3,1)'); its values go to number slots 2, 3, ...
void ReadPatternValues(RecordReader& reader) {
  const Record& rec = reader.record();
  SjisView text = rec.Text();
  size_t first = text.find(u'(');
  if (first == SjisView::npos) return;
  size_t j = text.find(u'(', first + 1);
  // Without a list there is nothing to read; the slots keep what they hold.
  if (j == SjisView::npos) return;
  size_t slot = 2;
  for (;; ++slot) {
    size_t comma = text.find(u',', j + 1);
    // A comma anywhere after the value ends it; the ")" counts only once no comma is left, so it is
    // looked for then, once, and a long list is read in one pass.
    size_t end = comma != SjisView::npos ? comma : text.find(u')', j + 1);
    if (end == SjisView::npos) return;
    reader.SetNumber(slot, ArgumentNumber(rec, text.substr(j + 1, end - j - 1)));
    if (comma == SjisView::npos) return;
    j = comma;
  }
}

// The element counts are single-precision values, and a count is matched as one.
bool EqualInSinglePrecision(double value, float single) {
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return false;
  return static_cast<float>(value) == single;
}

void AddUserLinetype(Conversion& conv) {
  const Record& rec = conv.record();
  DefinitionTables& defs = conv.defs;
  ReferenceTables& tables = conv.tables;
  if (defs.UserLinetypeCount >= kMaxUserLinetypes) Fail(messages::kTooManyUserLinetypes);
  int k = ++defs.UserLinetypeCount;
  tables.LinetypeNames[Index(16 + k)] = rec.String(1);
  ReadPatternValues(conv.reader);
  // A list shorter than its count reaches into slots that earlier records filled; they count.
  int16_t count = ToInt16(rec.Number(1));
  double total = 0;
  std::vector<double>& pitches = defs.UserLinetypePitches[Index(k)];
  pitches.clear();
  for (int i = 1; i <= count; ++i) {
    total += rec.Number(Index(i + 1));
    if (i <= kMaxPitches) pitches.push_back(rec.Number(Index(i + 1)));
  }
  double elements = rec.Number(1);
  int16_t best = 0;
  double best_difference = 1e30;
  for (int16_t i = 1; i <= 15; ++i) {
    const ReferenceTables::Pattern& pattern = tables.LinetypePatterns[Index(i)];
    if (!EqualInSinglePrecision(elements, pattern.elements)) continue;
    double difference = std::fabs(pattern.total_length - total);
    if (difference < best_difference) {
      best = i;
      best_difference = difference;
    }
  }
  tables.LinetypeToStandard[Index(16 + k)] = best;
}

double AsDouble(Fixed value) { return static_cast<double>(value.ten_thousandths) / 10000; }

// |a - b| without overflow, also for the saturated values of widths far beyond any pen.
uint64_t Distance(Fixed a, Fixed b) {
  auto x = static_cast<uint64_t>(a.ten_thousandths);
  auto y = static_cast<uint64_t>(b.ten_thousandths);
  return a >= b ? x - y : y - x;
}

void AddUserWidth(Conversion& conv) {
  double width = conv.record().Number(1);
  DefinitionTables& defs = conv.defs;
  ReferenceTables& tables = conv.tables;
  for (int i = 1; i <= 9; ++i) {
    if (AsDouble(tables.WidthValues[Index(i)]) == width) return;
  }
  if (defs.UserWidthCount >= kMaxUserWidths) Fail(messages::kTooManyUserWidths);
  int k = ++defs.UserWidthCount;
  Fixed value = ToFixed(width);
  tables.WidthValues[Index(10 + k)] = value;
  int16_t best = 0;
  uint64_t best_difference = std::numeric_limits<uint64_t>::max();
  for (int16_t i = 1; i <= 9; ++i) {
    uint64_t difference = Distance(tables.WidthValues[Index(i)], value);
    if (difference < best_difference) {
      best = i;
      best_difference = difference;
    }
  }
  tables.WidthToStandard[Index(10 + k)] = best;
}

void AddTextFont(Conversion& conv) {
  DefinitionTables& defs = conv.defs;
  if (defs.TextFontCount >= kMaxTextFonts) Fail(messages::kTooManyTextFonts);
  GrownSlot(defs.TextFontNames, Index(++defs.TextFontCount)) = conv.record().String(1);
}

void AddLayer(Conversion& conv) {
  DefinitionTables& defs = conv.defs;
  if (defs.LayerCount >= kMaxLayers) Fail(messages::kTooManyLayers);
  const Record& rec = conv.record();
  defs.LayerNames[Index(++defs.LayerCount)] = rec.String(1);
  defs.LayerShown[Index(defs.LayerCount)] = rec.NumberCount() >= 1 && rec.Number(1) == 0 ? 0 : 1;
}

void AddPlacement(Conversion& conv) {
  PlacementStep(conv);
  AddPlacementReference(conv);
  // The last placement before the next partial drawing's sfig_org gives that cycle its scale.
  conv.defs.PartialFigureList[Index(conv.defs.PartialFigureCount)] = conv.record().Text();
}

void AddFigure(Conversion& conv) {
  const Record& rec = conv.record();
  DefinitionTables& defs = conv.defs;
  if (defs.FigureCount >= kMaxFigures) Fail(messages::kTooManyFigures);
  bool partial = rec.Number(1) < 3;
  if (partial && defs.PartialFigureCount >= kMaxPartialFigures) Fail(messages::kTooManyPartialFigures);
  GrownSlot(defs.FigureList, Index(++defs.FigureCount)) = rec.String(1) + u",";
  if (partial) defs.PartialFigureList[Index(++defs.PartialFigureCount)] = rec.Text();
}

void UpdateLayerDefaults(Conversion& conv, int16_t rank) {
  const Record& rec = conv.record();
  int16_t layer = ToInt16(rec.Number(1));
  if (layer < 0 || layer > kMaxLayers) return;
  DefinitionTables::LayerDefault& defaults = conv.defs.LayerDefaults[Index(layer)];
  if (defaults.rank >= rank) return;
  defaults = {rank, ToInt16(rec.Number(2)), ToInt16(rec.Number(3)), ToInt16(rec.Number(4))};
}

}  // namespace

bool ReadsEveryNumber(SjisView name) {
  static constexpr SjisView kDefinitions[] = {
      u"drawing_sheet", u"user_defined_colour", u"user_defined_font", u"width", u"text_font",
      u"layer",         u"sfig_locate",         u"sfig_org"};
  // Every record of pass 1 asks, and most are drawn elements, whose names have other lengths.
  constexpr uint32_t kLengths = [] {
    uint32_t lengths = 0;
    for (SjisView definition : kDefinitions) lengths |= 1u << definition.size();
    return lengths;
  }();
  if (name.size() >= 32 || ((kLengths >> name.size()) & 1) == 0) return false;
  return std::find(std::begin(kDefinitions), std::end(kDefinitions), name) != std::end(kDefinitions);
}

void HandleDefinitionRecord(Conversion& conv) {
  const SjisText& name = conv.record().FeatureName();
  // Standard colours and linetypes by name: their codes are known already, so they change nothing
  // (they only move the resume point).
  if (name == u"pre_defined_colour"sv || name == u"pre_defined_font"sv) return;
  // A drawn element reads the first four numbers for its layer's defaults, any other feature nothing;
  // the definitions may read any slot.
  if (int16_t rank = KindRank(name); rank > 0) {
    UpdateLayerDefaults(conv, rank);
    return;
  }
  if (!ReadsEveryNumber(name)) return;
  if (name == u"drawing_sheet"sv) {
    SetSheetSize(conv);
  } else if (name == u"user_defined_colour"sv) {
    AddUserColour(conv);
  } else if (name == u"user_defined_font"sv) {
    AddUserLinetype(conv);
  } else if (name == u"width"sv) {
    AddUserWidth(conv);
  } else if (name == u"text_font"sv) {
    AddTextFont(conv);
  } else if (name == u"layer"sv) {
    AddLayer(conv);
  } else if (name == u"sfig_locate"sv) {
    AddPlacement(conv);
  } else if (name == u"sfig_org"sv) {
    AddFigure(conv);
  }
}

bool MovesResumePoint(SjisView feature_name) {
  return feature_name == u"pre_defined_colour"sv || feature_name == u"user_defined_colour"sv ||
         feature_name == u"pre_defined_font"sv || feature_name == u"user_defined_font"sv ||
         feature_name == u"width"sv || feature_name == u"text_font"sv;
}

int16_t KindRank(SjisView feature_name) {
  // A record without a feature name is no drawn element, although its lone blank would be found.
  if (feature_name.empty()) return 0;
  // A plain search on purpose: "arc " is found inside "ellipse_arc " and "line " inside "polyline ",
  // which gives the ranks the layer defaults have always had.
  // A match ends where a blank stands; the blanks are taken in order, so the first match is found.
  // Every drawn element's record asks, so the blanks' places are worked out once, and a name is
  // compared from its last character, where the kinds differ most.
  static constexpr auto kBlanks = [] {
    std::array<size_t, std::ranges::count(kKindRanks, u' ')> blanks{};
    size_t count = 0;
    for (size_t i = 0; i < kKindRanks.size(); ++i) {
      if (kKindRanks[i] == u' ') blanks[count++] = i;
    }
    return blanks;
  }();
  const size_t n = feature_name.size();
  const SjisChar last = feature_name.back();
  for (const size_t blank : kBlanks) {
    if (blank < n || kKindRanks[blank - 1] != last) continue;
    if (kKindRanks.substr(blank - n, n) == feature_name) return static_cast<int16_t>(blank - n + 1);
  }
  return 0;
}

}  // namespace tavlo
