// What each record kind of a drawing becomes in its DXF: the record's arguments read into shapes,
// texts, hatches and the members of a dimension, label or balloon, written through an EntityWriter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/drawing_dimensions.h"
#include "output/drawing_entities.h"
#include "output/drawing_records.h"

namespace tavlo::drawing {

// A string of the drawing as it reads: every "\'" (the record's escape of an apostrophe) an apostrophe.
SjisText Unescaped(SjisView text);

// Kinds by feature name (without "_feature").
// Curves that may be members of a composite curve: polyline, arc, elliptic arc, spline, clothoid.
bool IsCurveKind(SjisView name);
// Kinds read into a Shape: the curve kinds, lines, circles and ellipses.
bool IsShapeKind(SjisView name);
// Dimensions, labels and balloons.
bool IsAnnotationKind(SjisView name);
// Labels and balloons, which are leaders.
bool IsLeaderKind(SjisView name);
bool IsHatchKind(SjisView name);
bool IsSymbolKind(SjisView name);
// Records that declare rather than draw (tables, the sheet, attributes), which the DXF takes from the
// conversion's tables.
bool IsDeclarationKind(SjisView name);
// Every kind the DXF takes.
bool IsKnownKind(SjisView name);

// The shape of a record of a shape kind; false when its arguments make none.
bool ReadShape(DrawingRecords& records, Shape& shape);
// How many edges a member of a composite curve gives its boundary, and the edges themselves.
size_t EdgeCount(const Shape& member);
void AppendEdges(const Shape& member, std::vector<Edge>& edges);

// The text styles the texts use: YOKO and TATE with the font code, behind the name of the font
// LibreCAD draws them in (kst32b#YOKO1, kst32b#TATE1, ...), and Standard for a code that names no
// text font of the drawing.
class TextStyles {
 public:
  explicit TextStyles(int16_t font_count);
  // The style of font 1.. and direction 0 (horizontal) or 1 (vertical).
  static std::string StyleName(int font, int direction);
  // The style of a text, which the style table must then hold.
  const std::string& Name(int32_t font, int32_t direction);
  // Whether a text of font 1..font_count in direction 0 (horizontal) or 1 (vertical) was written.
  bool Used(int font, int direction) const;

 private:
  int16_t font_count_;
  std::vector<uint8_t> used_;
  std::vector<std::string> names_;  // by font and direction, from slot 2
  const std::string standard_ = "Standard";
};

// The drawn kinds that are written where they stand. False when the arguments are not usable.
bool WritePointMarker(DrawingRecords& records, EntityWriter& out);
bool WriteText(DrawingRecords& records, EntityWriter& out, TextStyles& styles);
// An external symbol: its name as a text at its place.
bool WriteSymbolName(DrawingRecords& records, EntityWriter& out);

// `paper_scale` below is the scale at which the drawing a record lies in is placed on the sheet:
// arrows have their size on the sheet.

// A label or balloon: its LEADER, a balloon's circle and its text. False when its arguments make
// no leader.
bool WriteLeader(DrawingRecords& records, EntityWriter& out, TextStyles& styles, DimStyles& dim_styles,
                 double paper_scale);

// Dimensions: the graphics of each are a block of their own. A linear, radius, diameter or angular
// one is a DIMENSION of that block: its points, its text and the style it needs; false for a curve
// dimension, which DXF cannot hold, and for one whose points the file cannot hold. Those are an
// INSERT of their block at its first point, the anchor.
bool ReadDimension(DrawingRecords& records, TextStyles& styles, double paper_scale, DimensionArgs& dimension,
                   DimStyle& style);
bool AnnotationAnchor(DrawingRecords& records, Point& anchor);
// The block's members: the dimension line or arc, the extension lines shown, the arrows and the text.
bool WriteAnnotation(DrawingRecords& records, EntityWriter& out, TextStyles& styles, double paper_scale);

// A hatch record: one part per set of attributes (a hatching's families of lines grouped by colour,
// linetype and width), and the composite-curve codes of its outer and inner boundaries. The
// standard's named hatches get lines of their own, at the sheet's pitch in a partial drawing placed
// at `paper_scale`.
struct HatchArgs {
  std::vector<EntityWriter::HatchStyle> parts;
  double outer = 0;
  std::vector<double> inner;
};
bool ReadHatch(DrawingRecords& records, HatchArgs& hatch, double paper_scale);

}  // namespace tavlo::drawing
