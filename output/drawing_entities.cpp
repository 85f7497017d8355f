// The entities of the drawing's DXF as group pairs, and the looks that decide which attributes an
// entity states itself: only those its layer does not already give it.
#include "output/drawing_entities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "output/dxf_names.h"
#include "output/dxf_strings.h"
#include "output/output_text.h"

namespace tavlo::drawing {

namespace {

using output::Slot;

// The lineweights DXF knows, in hundredths of a millimetre.
constexpr std::array<int16_t, 24> kLineweights = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                                  53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

constexpr double kPi = 3.14159265358979323846;

// The most dashes and gaps a linetype of CAD programs holds.
constexpr size_t kMostPatternElements = 12;

// The knots of a piecewise cubic Bezier of `points` control points (3k + 1 of them) as a B-spline:
// each join of two pieces is a knot of multiplicity 3, the ends are clamped.
std::vector<double> BezierKnots(size_t points) {
  // Seven control points make two pieces and the knots 0 0 0 0 1 1 1 2 2 2 2. That is 11, the
  // points + 4 that a cubic B-spline requires.
  std::vector<double> knots;
  const size_t pieces = points / 3;
  knots.reserve(points + 4);
  for (int i = 0; i < 4; ++i) knots.push_back(0);
  for (size_t piece = 1; piece < pieces; ++piece) {
    for (int i = 0; i < 3; ++i) knots.push_back(static_cast<double>(piece));
  }
  for (int i = 0; i < 4; ++i) knots.push_back(static_cast<double>(pieces));
  return knots;
}

// Points are written without their Z, which is 0 in every drawing.
void Point2(dxf::Pairs& out, int code, Point p) { out.Point(code, p.x, p.y); }

void Extrusion(dxf::Pairs& out) {
  // The normal (0, 0, 1), which leaves the entity's coordinates the same as the drawing's.
  out.Int(210, 0);
  out.Int(220, 0);
  out.Int(230, 1);
}

double Degrees(double radians) { return radians * 180 / kPi; }

// Units of width of a character at height 1: a one-byte character (ASCII, half-width katakana) is
// half as wide as a two-byte one.
double CharacterUnits(SjisChar c) { return c < 0x100 ? 0.5 : 1; }

// A half-width space or the full-width one, 0x8140 in Shift_JIS.
bool IsBlank(SjisChar c) { return c == u' ' || c == 0x8140; }

// How long a vertical text's column is: its width, or a character's share as high as the text.
double ColumnLength(const TextArgs& text) {
  // Without a width, four characters at height 3 make a column 12 long.
  return text.width > 0 ? text.width : text.height * static_cast<double>(text.text.size());
}

}  // namespace

// Whole quarter turns come from a table, because std::cos of 90 degrees in radians gives a tiny
// non-zero value that would tilt upright texts slightly. std::fmod keeps the sign of its argument,
// hence the + 4: -90 degrees is -1 turn, then 3, and slot 3 gives 0.
double CosDegrees(double degrees) {
  const double turns = degrees / 90;
  if (turns == std::floor(turns)) {
    constexpr std::array<double, 4> kQuarters = {1, 0, -1, 0};
    return kQuarters[static_cast<size_t>(std::fmod(std::fmod(turns, 4) + 4, 4))];
  }
  return std::cos(degrees * kPi / 180);
}
// The shift by 90 keeps quarter turns exact here too: the sine of 90 is the cosine of 0, exactly
// 1.
double SinDegrees(double degrees) { return CosDegrees(degrees - 90); }

// The nearest lineweight, and the smaller one on a tie, since a later one must be strictly closer.
// A width of 0.1 mm is 1000: 9 differs by 100 and 13 by 300, so it becomes 9. One of 0.45 mm lies
// midway between 40 and 50 and becomes 40.
int16_t LineweightOf(Fixed width) {
  // Compared exactly in ten-thousandths of a millimetre: a lineweight step is 100 of them.
  int16_t best = kLineweights[0];
  // Negative means that nothing has been compared yet.
  int64_t best_difference = -1;
  for (int16_t lineweight : kLineweights) {
    const int64_t difference = std::llabs(width.ten_thousandths - int64_t{lineweight} * 100);
    if (best_difference < 0 || difference < best_difference) {
      best = lineweight;
      best_difference = difference;
    }
  }
  return best;
}

// The tables by code are filled first, because the layers' looks are read from them through Of.
// The ready-made pairs come last, once names and looks are final. Codes start at 1 in all of these
// tables, so slot 0 is not a code of the drawing.
Looks::Looks(const OutputView& view) {
  const ReferenceTables& tables = view.tables;
  // The user colours are codes 17 up to 16 + the colour texts after slot 0.
  const size_t user_colours = view.user_colour_texts.empty() ? 0 : view.user_colour_texts.size() - 1;
  colours_.resize(tables.ColourToStandard.size());
  for (size_t colour = 1; colour < colours_.size() && colour <= 16 + user_colours; ++colour) {
    Look& look = colours_[colour];
    const int16_t standard = tables.ColourToStandard[colour];
    // In colour number mode the standard code itself is the DXF colour number; otherwise the table
    // translates it.
    look.colour = view.colour_number_mode != 0 ? standard : Slot(tables.StandardToDxfColour, standard);
    if (colour > 16) {
      // "RGB:" r ";" g ";" b, each a whole number.
      const SjisText& rgb_text = view.user_colour_texts[colour - 16];
      // "RGB:255;128;0" gives 255 * 65536 + 128 * 256 + 0 = 16744448, the 24-bit value that group
      // 420 takes.
      int parts[3] = {0, 0, 0};
      int part = 0;
      // The count starts behind the four characters of "RGB:" and stops at a third semicolon, so
      // `part` stays a valid index.
      for (size_t i = 4; i < rgb_text.size() && part < 3; ++i) {
        const SjisChar c = rgb_text[i];
        if (c == u';') {
          ++part;
        } else if (c >= u'0' && c <= u'9') {
          // Limiting after each digit keeps a long run of digits from overflowing. Characters
          // other than digits and semicolons are passed over.
          parts[part] = std::min(parts[part] * 10 + (c - u'0'), 255);
        }
      }
      look.rgb = parts[0] * 65536 + parts[1] * 256 + parts[2];
    }
  }
  // Linetype codes 17.. are the drawing's own, one pattern each after the standard ones'.
  const size_t users = view.linetype_patterns.size() > 17 ? view.linetype_patterns.size() - 17 : 0;
  // 0 stands for a code without a linetype of its own, which is what code 16 keeps. The table must
  // have slots for the standard codes 1..15, which are filled without a check.
  linetypes_.assign(tables.LinetypeToStandard.size(), 0);
  linetype_names_.resize(linetypes_.size());
  dashed_.assign(linetypes_.size(), 0);
  for (int16_t standard = 1; standard <= 15; ++standard) {
    linetypes_[static_cast<size_t>(standard)] = standard;
    linetype_names_[static_cast<size_t>(standard)] = Slot(tables.LinetypeNames, standard);
  }
  // The drawing's names made table names, distinct from the standard ones and from each other.
  std::vector<SjisText> names = {u"ByBlock", u"ByLayer", u"Continuous"};
  for (int16_t standard = 1; standard <= 15; ++standard)
    names.push_back(linetype_names_[static_cast<size_t>(standard)]);
  // The drawing's own names go in last, behind the 3 reserved and 15 standard ones, so that they
  // can be found again by counting from the end.
  for (size_t k = 1; k <= users; ++k) names.push_back(Slot(tables.LinetypeNames, 16 + k));
  const std::vector<SjisText> table_names = DxfTableNames(names);
  for (size_t k = 1; k <= users && 16 + k < linetypes_.size(); ++k) {
    const size_t code = 16 + k;
    linetypes_[code] = static_cast<int16_t>(code);
    // This relies on DxfTableNames returning one name per input in the same order: the first own
    // linetype, k = 1, is at index 18.
    linetype_names_[code] = table_names[names.size() - users + k - 1];
    // One entry is added per code from 17 on, without gaps, so code - 17 is the index into
    // user_linetypes_.
    UserLinetype& own = user_linetypes_.emplace_back();
    own.name = linetype_names_[code];
    own.description = Slot(tables.LinetypeNames, code);
    // Dashes and gaps by turns, a dash first. A length the file cannot hold leaves the line solid.
    const std::vector<double>& lengths = view.linetype_patterns[code];
    double total = 0;
    for (size_t i = 0; i < lengths.size() && i < kMostPatternElements; ++i) {
      // DXF tells dashes from gaps by sign: lengths 3, 1, 0.5, 1 become 3, -1, 0.5, -1.
      own.pattern.push_back(i % 2 == 0 ? std::fabs(lengths[i]) : -std::fabs(lengths[i]));
      total += std::fabs(lengths[i]);
    }
    // Written as !(total > 0) so that a NaN total clears the pattern as well as a zero one.
    if (!(total > 0) || !ReadsBackFinite(total)) own.pattern.clear();
  }
  for (size_t linetype = 1; linetype < dashed_.size(); ++linetype) {
    // The test for more than 16 comes before the subtraction, which would wrap around for code 16.
    // That code gets the empty pattern and counts as solid.
    const std::vector<double>& pattern = linetype <= 15 ? view.linetype_patterns[linetype]
                                         : linetype > 16 && linetype - 17 < user_linetypes_.size()
                                             ? user_linetypes_[linetype - 17].pattern
                                             : std::vector<double>{};
    dashed_[linetype] = pattern.empty() ? 0 : 1;
  }
  // -1 marks a width code without a lineweight, because 0 is itself a valid lineweight. Codes
  // whose width is not above zero keep it.
  lineweights_.assign(tables.WidthValues.size(), -1);
  for (size_t width = 1; width < lineweights_.size(); ++width) {
    if (tables.WidthValues[width].ten_thousandths > 0)
      lineweights_[width] = LineweightOf(tables.WidthValues[width]);
  }

  const auto count = static_cast<int16_t>(view.layers.size());
  // Slot n belongs to layer n, which is view.layers[n - 1]. Slot 0 stands in for layer codes
  // outside 1..count.
  names_.resize(static_cast<size_t>(count) + 1);
  looks_.resize(static_cast<size_t>(count) + 1);
  names_[0] = "0";
  // A layer the weighing never reached, such as layer "0" of the DXF itself, has code 1 for all three.
  const Look first_codes = Of({0, 1, 1, 1});
  default_look_ = first_codes;
  for (int16_t layer = 1; layer <= count; ++layer) {
    const size_t slot = static_cast<size_t>(layer);
    const OutputView::Layer& dominant = view.layers[slot - 1];
    names_[slot] = EncodeSjis(dominant.dxf_name);
    Look look = Of({layer, dominant.colour, dominant.linetype, dominant.width});
    // A layer needs a linetype: one without a pattern of its own (code 16, or no code) is solid.
    if (look.linetype == 0) look.linetype = 1;
    // A layer whose width code gives no lineweight takes that of width code 1.
    if (look.lineweight < 0) look.lineweight = first_codes.lineweight;
    looks_[slot] = look;
    // The first layer of the drawing that is itself called "0". Unknown layer codes then resolve
    // to it, as a DXF has one layer of that name.
    if (layer_zero_ == 0 && names_[slot] == "0") layer_zero_ = layer;
  }
  // Entities with an unknown layer code are written on layer "0", so they must be compared with
  // the look that this layer really has.
  looks_[0] = layer_zero_ != 0 ? looks_[static_cast<size_t>(layer_zero_)] : default_look_;

  // The pairs are encoded once per code here, as Pairs needs them for entity after entity. The
  // vectors run parallel to the tables they are made from, and an empty string means there is
  // nothing to state.
  for (const Look& look : colours_) {
    std::string pairs;
    if (look.colour != 0) pairs = dxf::Pair(62, look.colour);
    if (look.rgb >= 0) pairs += dxf::Pair(420, look.rgb);
    colour_pairs_.push_back(std::move(pairs));
  }
  for (int16_t linetype : linetypes_) {
    linetype_pairs_.push_back(linetype != 0 ? dxf::Pair(6, EncodeSjis(LinetypeName(linetype))) : "");
  }
  for (int16_t lineweight : lineweights_)
    lineweight_pairs_.push_back(lineweight >= 0 ? dxf::Pair(370, lineweight) : "");
  for (const std::string& name : names_) layer_pairs_.push_back(dxf::Pair(8, name));
}

void Looks::Pairs(const Codes& codes, dxf::Pairs& out) const {
  // An unknown layer falls back to the name of slot layer_zero_ and the look of slot 0. Both
  // describe layer "0", whether or not the drawing has one of its own.
  const bool known = codes.layer >= 1 && static_cast<size_t>(codes.layer) < names_.size();
  const size_t layer = known ? static_cast<size_t>(codes.layer) : static_cast<size_t>(layer_zero_);
  out.Lines(layer_pairs_[layer]);
  const Look& layer_look = looks_[known ? layer : 0];
  if (codes.colour >= 0 && static_cast<size_t>(codes.colour) < colours_.size()) {
    const Look& own = colours_[static_cast<size_t>(codes.colour)];
    // Both values are compared because two user colours can share a DXF colour number and differ
    // in their RGB value. Comparing the number alone would give the entity its layer's shade.
    if (own.colour != 0 && (own.colour != layer_look.colour || own.rgb != layer_look.rgb)) {
      out.Lines(colour_pairs_[static_cast<size_t>(codes.colour)]);
    }
  }
  if (codes.linetype >= 0 && static_cast<size_t>(codes.linetype) < linetypes_.size()) {
    const int16_t own = linetypes_[static_cast<size_t>(codes.linetype)];
    // Without a group 6 a reader takes the layer's linetype, so a code that has none (0) and one
    // equal to the layer's are both left out.
    if (own != 0 && own != layer_look.linetype)
      out.Lines(linetype_pairs_[static_cast<size_t>(codes.linetype)]);
  }
  if (codes.width >= 0 && static_cast<size_t>(codes.width) < lineweights_.size()) {
    const int16_t own = lineweights_[static_cast<size_t>(codes.width)];
    if (own >= 0 && own != layer_look.lineweight)
      out.Lines(lineweight_pairs_[static_cast<size_t>(codes.width)]);
  }
}

// The layer code plays no part here. A code outside its table leaves that part of the Look at its
// default.
Look Looks::Of(const Codes& codes) const {
  Look look;
  if (codes.colour >= 0 && static_cast<size_t>(codes.colour) < colours_.size()) {
    look = colours_[static_cast<size_t>(codes.colour)];
  }
  if (codes.linetype >= 0 && static_cast<size_t>(codes.linetype) < linetypes_.size()) {
    look.linetype = linetypes_[static_cast<size_t>(codes.linetype)];
  }
  if (codes.width >= 0 && static_cast<size_t>(codes.width) < lineweights_.size()) {
    look.lineweight = lineweights_[static_cast<size_t>(codes.width)];
  }
  return look;
}

const std::string& Looks::LayerName(int16_t layer) const {
  if (layer >= 1 && static_cast<size_t>(layer) < names_.size()) return names_[static_cast<size_t>(layer)];
  return layer_zero_ != 0 ? names_[static_cast<size_t>(layer_zero_)] : names_[0];
}

// Unknown codes get slot 0, the look of layer "0", matching the name that LayerName returns for
// them.
const Look& Looks::LayerLook(int16_t layer) const {
  if (layer >= 1 && static_cast<size_t>(layer) < looks_.size()) return looks_[static_cast<size_t>(layer)];
  return looks_[0];
}

const SjisText& Looks::LinetypeName(int16_t linetype) const { return Slot(linetype_names_, linetype); }

bool Looks::Dashed(const Codes& codes) const {
  int16_t linetype = Slot(linetypes_, codes.linetype);
  // An entity without a linetype of its own is drawn with its layer's, so that one decides. The
  // constructor gives the layers a linetype other than 0.
  if (linetype == 0) linetype = LayerLook(codes.layer).linetype;
  return Slot(dashed_, linetype) != 0;
}

// Must be called before the first entity, and again for another file or owner. The owner's pair
// and the AcDbEntity marker are the same for all entities of one owner, so they are built once
// here.
void EntityWriter::Target(dxf::WorkFile& file, uint64_t owner) {
  file_ = &file;
  owner_ = owner;
  owner_pair_.clear();
  dxf::Handle(owner_pair_, 330, owner);
  owner_pair_ += dxf::Pair(100, "AcDbEntity");
}

// `start` has to end with the line of group code 5, because the new handle is written right after
// it as that group's value. A handle taken here is not given back if End later removes the entity.
template <size_t N>
void EntityWriter::Head(dxf::Pairs& out, const char (&start)[N], const Codes& codes) {
  out.Fixed(start);
  out.HandleValue(handles_.Take());
  out.Lines(owner_pair_);
  if (by_block_) {
    // Members of a block take their looks from the entity that places it: layer "0", colour 0 and
    // lineweight -2 are DXF's ways of saying so. Their own codes are ignored.
    static const std::string kByBlock =
        dxf::Pair(8, "0") + dxf::Pair(62, 0) + dxf::Pair(6, "ByBlock") + dxf::Pair(370, -2);
    out.Lines(kByBlock);
  } else {
    looks_.Pairs(codes, out);
  }
}

void EntityWriter::LinetypeScale(dxf::Pairs& out, const Codes& codes) {
  // Group 48 is among the properties common to all entities, so callers write it after Head and
  // before the marker of the entity's own class. A solid line has no use for it.
  if (linetype_scale_ != 1 && looks_.Dashed(codes)) out.Real(48, linetype_scale_);
}

void EntityWriter::Take(Entity& entity, dxf::Pairs& out) {
  // Flushed first, so that the whole entity is in the file before End may cut the file back to its
  // start.
  out.Flush();
  // The flags only ever get set, so a hatch written through several Pairs keeps what an earlier
  // part reported.
  entity.unreadable = entity.unreadable || out.unreadable();
  entity.cut = entity.cut || out.cut();
}

void EntityWriter::End(Entity entity, dxf::Pairs& out) {
  Take(entity, out);
  End(entity);
}

// An entity with an unreadable value is removed whole, back to where it started. It then counts as
// left out and not also as cut.
void EntityWriter::End(Entity entity) {
  if (entity.unreadable) {
    file_->CutBack(entity.start);
    ++left_out_;
  } else if (entity.cut) {
    ++cut_;
  }
}

void EntityWriter::Write(const Shape& shape) {
  const Entity entity = Begin();
  dxf::Pairs out(file_->out(), file_);
  // The values are read by position without a check of their number, so the shape must hold what
  // its kind needs: 4 for a line, 3 for a circle, 5 for an arc, 7 for an ellipse, and x, y pairs
  // for the other two.
  const std::vector<double>& v = shape.values;
  switch (shape.kind) {
    case Shape::Kind::kLine:
      Head(out, "  0\r\nLINE\r\n  5\r\n", shape.codes);
      LinetypeScale(out, shape.codes);
      out.Fixed("100\r\nAcDbLine\r\n");
      Point2(out, 10, {v[0], v[1]});
      Point2(out, 11, {v[2], v[3]});
      break;
    case Shape::Kind::kPolyline: {
      Head(out, "  0\r\nLWPOLYLINE\r\n  5\r\n", shape.codes);
      LinetypeScale(out, shape.codes);
      out.Fixed("100\r\nAcDbPolyline\r\n");
      const size_t points = v.size() / 2;
      out.Int(90, static_cast<int64_t>(points));
      out.Int(70, 0);
      for (size_t i = 0; i < points; ++i) {
        Point2(out, 10, {v[2 * i], v[2 * i + 1]});
      }
      break;
    }
    case Shape::Kind::kCircle:
      Head(out, "  0\r\nCIRCLE\r\n  5\r\n", shape.codes);
      LinetypeScale(out, shape.codes);
      out.Fixed("100\r\nAcDbCircle\r\n");
      Point2(out, 10, {v[0], v[1]});
      out.Real(40, v[2]);
      break;
    case Shape::Kind::kArc:
      Head(out, "  0\r\nARC\r\n  5\r\n", shape.codes);
      LinetypeScale(out, shape.codes);
      // An ARC states its centre and radius as a circle, then its angles in degrees under a marker
      // of its own.
      out.Fixed("100\r\nAcDbCircle\r\n");
      Point2(out, 10, {v[0], v[1]});
      out.Real(40, v[2]);
      out.Fixed("100\r\nAcDbArc\r\n");
      out.Real(50, v[3]);
      out.Real(51, v[4]);
      break;
    case Shape::Kind::kEllipse:
      Head(out, "  0\r\nELLIPSE\r\n  5\r\n", shape.codes);
      LinetypeScale(out, shape.codes);
      out.Fixed("100\r\nAcDbEllipse\r\n");
      Point2(out, 10, {v[0], v[1]});
      // Group 11 is the end of the major axis measured from the centre, not a point of the
      // drawing. Groups 41 and 42 are parameters in radians, unlike those of an elliptic hatch
      // edge.
      Point2(out, 11, {v[2], v[3]});
      Extrusion(out);
      out.Real(40, v[4]);
      out.Real(41, v[5]);
      out.Real(42, v[6]);
      break;
    case Shape::Kind::kSpline: {
      Head(out, "  0\r\nSPLINE\r\n  5\r\n", shape.codes);
      LinetypeScale(out, shape.codes);
      out.Fixed("100\r\nAcDbSpline\r\n");
      Extrusion(out);
      const size_t points = v.size() / 2;
      const std::vector<double> knots = BezierKnots(points);
      out.Int(70, shape.closed ? 9 : 8);  // planar, and closed
      out.Int(71, 3);
      // The numbers of knots and control points must match the groups 40 and 10 that follow.
      out.Int(72, static_cast<int64_t>(knots.size()));
      out.Int(73, static_cast<int64_t>(points));
      out.Int(74, 0);
      for (double knot : knots) out.Real(40, knot);
      for (size_t i = 0; i < points; ++i) {
        Point2(out, 10, {v[2 * i], v[2 * i + 1]});
      }
      break;
    }
  }
  End(entity, out);
}

void EntityWriter::Point(const Codes& codes, tavlo::drawing::Point at) {
  const Entity entity = Begin();
  dxf::Pairs out(file_->out(), file_);
  Head(out, "  0\r\nPOINT\r\n  5\r\n", codes);
  out.Fixed("100\r\nAcDbPoint\r\n");
  Point2(out, 10, at);
  End(entity, out);
}

void EntityWriter::Text(const Codes& codes, const TextArgs& text, const std::string& style) {
  if (text.direction == 2) return VerticalText(codes, text, style);
  // The base point is the alignment point: its column and its row of the text's box.
  const int base_point = text.base_point >= 1 && text.base_point <= 9 ? text.base_point : 1;
  // Base points run 1..9 from bottom left, row by row upwards: 6 is column 2 and row 1, the right
  // end at middle height.
  const int column = (base_point - 1) % 3;
  const int row = (base_point - 1) / 3;
  const double c = CosDegrees(text.angle), s = SinDegrees(text.angle);
  // The distances from the box's bottom left corner to the base point. For a text 10 wide and 4
  // high with base point 5 they are 5 and 2, so at angle 0 it starts at base + (-5, -2).
  const double along = TextWidth(text) * column / 2, up = text.height * row / 2;
  const tavlo::drawing::Point start = {text.base.x - along * c + up * s, text.base.y - along * s - up * c};
  // DXF numbers the rows from 1 at the bottom, as 0 means the baseline, hence row + 1.
  TextEntity(codes, text, text.text, {start, text.base, WidthFactor(text), column, row + 1}, style);
}

void EntityWriter::VerticalText(const Codes& codes, const TextArgs& text, const std::string& style) {
  // The column is as wide as the text is high and as long as its width (or its characters at its
  // height); each character stands in the middle of its share of the column.
  const size_t count = text.text.size();
  // Also keeps the division by the count below from being one by zero.
  if (count == 0) return;
  const double h = text.height;
  const double length = ColumnLength(text);
  const double step = length / static_cast<double>(count);
  const int base_point = text.base_point >= 1 && text.base_point <= 9 ? text.base_point : 1;
  const int column = (base_point - 1) % 3;
  const int row = (base_point - 1) / 3;
  const double c = CosDegrees(text.angle), s = SinDegrees(text.angle);
  // In the text's own axes, from the column's top left corner.
  auto at = [&](double across, double down) {
    // The column's top lies its whole length above the base point for row 0, half of it for row 1,
    // and level with it for row 2.
    const double x = across - h * column / 2, y = -down + length - length * row / 2;
    return tavlo::drawing::Point{text.base.x + x * c - y * s, text.base.y + x * s + y * c};
  };
  for (size_t k = 0; k < count; ++k) {
    // A blank needs no entity but still takes up its share of the column, since k moves on.
    if (IsBlank(text.text[k])) continue;
    // Four characters at height 3 without a width give a step of 3, so the second one has its
    // middle at 4.5 from the top.
    const double middle = (static_cast<double>(k) + 0.5) * step;
    const double half = h * CharacterUnits(text.text[k]) / 2;
    // One TEXT per character, centred both ways on its middle. The start point is the character's
    // bottom left corner, which lies half its own width to the left, so half-width characters stay
    // centred in the column.
    TextEntity(codes, text, SjisView(text.text).substr(k, 1),
               {at(h / 2 - half, middle + h / 2), at(h / 2, middle), 1, 1, 2}, style);
  }
}

void EntityWriter::TextEntity(const Codes& codes, const TextArgs& text, SjisView value,
                              const TextPlacement& at, const std::string& style) {
  Entity entity = Begin();
  dxf::Pairs out(file_->out(), file_);
  Head(out, "  0\r\nTEXT\r\n  5\r\n", codes);
  out.Fixed("100\r\nAcDbText\r\n");
  Point2(out, 10, at.start);
  out.Real(40, text.height);
  // Most texts have nothing to change.
  if (dxf::IsPlainValue(value) && value.find(u'%') == SjisView::npos) {
    out.Text(1, value);
  } else {
    out.Text(1, dxf::TextEntityValue(value, entity.cut));
  }
  out.Real(50, text.angle);
  out.Real(41, at.width_factor);
  out.Real(51, text.slant);
  out.Bytes(7, style);
  out.Int(72, at.column);
  Point2(out, 11, at.align);
  // A TEXT carries this marker a second time, ahead of its vertical alignment.
  out.Fixed("100\r\nAcDbText\r\n");
  out.Int(73, at.row);
  End(entity, out);
}

void EntityWriter::Solid(const Codes& codes, const std::vector<tavlo::drawing::Point>& corners) {
  const Entity entity = Begin();
  dxf::Pairs out(file_->out(), file_);
  Head(out, "  0\r\nSOLID\r\n  5\r\n", codes);
  out.Fixed("100\r\nAcDbTrace\r\n");
  // A SOLID takes its fourth corner before its third; a triangle repeats its last.
  const size_t n = corners.size();
  Point2(out, 10, corners[0]);
  Point2(out, 11, corners[1]);
  // Corners A, B, C, D in order round the outline are written A, B, D, C; written in plain order
  // they would be drawn as a bow tie. A triangle A, B, C gives A, B, C, C. At least three corners
  // are needed.
  Point2(out, 12, n > 3 ? corners[3] : corners[2]);
  Point2(out, 13, corners[2]);
  Extrusion(out);
  End(entity, out);
}

void EntityWriter::Insert(int16_t layer, SjisView block, tavlo::drawing::Point at, double scale_x,
                          double scale_y, double angle) {
  const Entity entity = Begin();
  dxf::Pairs out(file_->out(), file_);
  // Linetype and width codes of 0 have no value of their own, so the insert takes both from its
  // layer.
  Head(out, "  0\r\nINSERT\r\n  5\r\n", {layer, 0, 0, 0});
  out.Fixed("100\r\nAcDbBlockReference\r\n");
  out.Text(2, block);
  Point2(out, 10, at);
  out.Real(41, scale_x);
  out.Real(42, scale_y);
  out.Int(43, 1);
  out.Real(50, angle);
  End(entity, out);
}

void EntityWriter::Dimension(const DimensionArgs& dimension, SjisView block, SjisView style) {
  Entity entity = Begin();
  dxf::Pairs out(file_->out(), file_);
  Head(out, "  0\r\nDIMENSION\r\n  5\r\n", dimension.codes);
  out.Fixed("100\r\nAcDbDimension\r\n");
  out.Text(2, block);
  // An angle is measured between two lines from its vertex, the second's far end in group 10.
  const bool angular = dimension.kind == DimensionArgs::Kind::kAngular;
  Point2(out, 10, angular ? dimension.second : dimension.definition);
  Point2(out, 11, dimension.text_middle);
  // Its block is its own, and its text stands where the drawing has it.
  out.Int(70, static_cast<int>(dimension.kind) | 32 | 128);
  out.Int(71, 5);  // the text's middle at group 11
  // A blank shows no text at all; an empty value would show the measurement.
  if (dimension.text.empty()) {
    out.Bytes(1, " ");
  } else {
    out.Text(1, dxf::DimensionTextValue(dimension.text, entity.cut));
  }
  if (dimension.turned_text) out.Real(53, dimension.text_angle);
  out.Text(3, style);
  switch (dimension.kind) {
    case DimensionArgs::Kind::kRotated:
    case DimensionArgs::Kind::kAligned:
      out.Fixed("100\r\nAcDbAlignedDimension\r\n");
      Point2(out, 13, dimension.first);
      Point2(out, 14, dimension.second);
      if (dimension.kind == DimensionArgs::Kind::kRotated) {
        out.Real(50, dimension.angle);
        // In DXF a rotated dimension is an aligned one with an angle and this further marker.
        out.Fixed("100\r\nAcDbRotatedDimension\r\n");
      }
      break;
    case DimensionArgs::Kind::kRadial:
    case DimensionArgs::Kind::kDiametric:
      if (dimension.kind == DimensionArgs::Kind::kRadial) {
        out.Fixed("100\r\nAcDbRadialDimension\r\n");
      } else {
        out.Fixed("100\r\nAcDbDiametricDimension\r\n");
      }
      Point2(out, 15, dimension.curve);
      out.Int(40, 0);
      break;
    case DimensionArgs::Kind::kAngular:
      out.Fixed("100\r\nAcDb2LineAngularDimension\r\n");
      // Both lines begin at the vertex, which therefore appears twice: the first runs from group
      // 13 to 14, the second from 15 to 10. Group 16 is the point that places the arc.
      Point2(out, 13, dimension.curve);
      Point2(out, 14, dimension.first);
      Point2(out, 15, dimension.curve);
      Point2(out, 16, dimension.definition);
      break;
  }
  End(entity, out);
}

void EntityWriter::Leader(const LeaderArgs& leader, SjisView style) {
  const Entity entity = Begin();
  dxf::Pairs out(file_->out(), file_);
  Head(out, "  0\r\nLEADER\r\n  5\r\n", leader.codes);
  LinetypeScale(out, leader.codes);
  out.Fixed("100\r\nAcDbLeader\r\n");
  out.Text(3, style);
  out.Int(71, leader.arrow ? 1 : 0);
  out.Int(72, 0);  // straight
  out.Int(73, 3);  // its text is an entity of its own
  out.Int(74, 0);
  out.Int(75, 0);
  out.Real(40, leader.text_height);
  out.Int(41, 0);
  const std::vector<double>& v = leader.points;
  // Count and loop both pass over a last x without its y, so they agree.
  out.Int(76, static_cast<int64_t>(v.size() / 2));
  for (size_t i = 0; i + 1 < v.size(); i += 2) Point2(out, 10, {v[i], v[i + 1]});
  End(entity, out);
}

// The calls go HatchBegin, then per boundary HatchLoop, its HatchEdge calls and HatchLoopEnd, and
// at last HatchEnd with the same style. The numbers of loops and edges are written ahead, so
// exactly that many must follow. hatch_ holds one hatch at a time, and no other entity may be
// written in between.
void EntityWriter::HatchBegin(const HatchStyle& style, size_t loops) {
  hatch_ = Begin();
  dxf::Pairs out(file_->out(), file_);
  Head(out, "  0\r\nHATCH\r\n  5\r\n", style.codes);
  out.Fixed("100\r\nAcDbHatch\r\n");
  Point2(out, 10, {0, 0});
  Extrusion(out);
  out.Text(2, style.pattern);
  out.Int(70, style.solid ? 1 : 0);
  out.Int(71, 0);
  out.Int(91, static_cast<int64_t>(loops));
  Take(hatch_, out);
}

void EntityWriter::HatchLoop(bool outer, size_t edges) {
  dxf::Pairs out(file_->out(), file_);
  out.Int(92, outer ? 1 : 0);
  out.Int(93, static_cast<int64_t>(edges));
  out.Flush();
}

void EntityWriter::HatchEdge(const Edge& edge) {
  dxf::Pairs out(file_->out(), file_);
  const std::vector<double>& v = edge.values;
  // The edge kind's value is written directly as DXF's edge type, so the enumerators must match
  // it.
  out.Int(72, static_cast<int>(edge.kind));
  switch (edge.kind) {
    case Edge::Kind::kLine:
      Point2(out, 10, {v[0], v[1]});
      Point2(out, 11, {v[2], v[3]});
      break;
    case Edge::Kind::kArc:
      Point2(out, 10, {v[0], v[1]});
      out.Real(40, v[2]);
      out.Real(50, v[3]);
      out.Real(51, v[4]);
      out.Int(73, 1);
      break;
    case Edge::Kind::kEllipse:
      Point2(out, 10, {v[0], v[1]});
      Point2(out, 11, {v[2], v[3]});
      out.Real(40, v[4]);
      // An elliptic edge takes its parameters in degrees.
      out.Real(50, Degrees(v[5]));
      // A full ellipse, 0 to 2 pi, becomes 0 to 360.
      out.Real(51, Degrees(v[6]));
      out.Int(73, 1);
      break;
    case Edge::Kind::kSpline: {
      const size_t points = v.size() / 2;
      const std::vector<double> knots = BezierKnots(points);
      out.Int(94, 3);
      out.Int(73, 0);
      out.Int(74, 0);
      out.Int(95, static_cast<int64_t>(knots.size()));
      out.Int(96, static_cast<int64_t>(points));
      for (double knot : knots) out.Real(40, knot);
      for (size_t i = 0; i < points; ++i) Point2(out, 10, {v[2 * i], v[2 * i + 1]});
      break;
    }
  }
  // Gathered in hatch_, so one unreadable edge makes HatchEnd remove the whole hatch; dropping the
  // edge alone would leave a boundary open and its count wrong.
  Take(hatch_, out);
}

// No source objects are listed for the boundary. This goes straight to the file, past Pairs, and
// lands in the right place because HatchLoop and HatchEdge have flushed theirs.
void EntityWriter::HatchLoopEnd() { dxf::Int(file_->out(), 97, 0); }

void EntityWriter::HatchEnd(const HatchStyle& style) {
  dxf::Pairs out(file_->out(), file_);
  // Style 0 fills by odd parity, which leaves the inner boundaries empty.
  out.Int(75, 0);
  out.Int(76, style.pattern_type);
  // A solid fill has no pattern data, so the groups from 52 to 49 must be absent.
  if (!style.solid) {
    out.Real(52, style.angle);
    out.Real(41, style.scale);
    out.Int(77, 0);
    out.Int(78, static_cast<int64_t>(style.lines.size()));
    for (const PatternLine& line : style.lines) {
      out.Real(53, line.angle);
      out.Real(43, line.base.x);
      out.Real(44, line.base.y);
      out.Real(45, line.offset.x);
      out.Real(46, line.offset.y);
      out.Int(79, static_cast<int64_t>(line.dashes.size()));
      for (double dash : line.dashes) out.Real(49, dash);
    }
  }
  out.Int(98, 0);
  End(hatch_, out);
}

double WidthFactor(const TextArgs& text) {
  // Written as !(x > 0) so that a NaN height or width also gives 1.
  if (text.direction == 2 || !(text.height > 0) || !(text.width > 0)) return 1;
  double units = 0;
  for (SjisChar c : text.text) units += CharacterUnits(c);
  if (units == 0) return 1;
  // Two ASCII characters and one two-byte character are 2 units: at height 5 and width 15 the
  // factor is 15 / 10 = 1.5.
  const double factor = text.width / (text.height * units);
  // Extreme sizes can overflow the division, or make its divisor 0.
  if (!std::isfinite(factor)) return 1;
  // What CAD programs accept.
  return std::clamp(factor, 0.01, 100.0);
}

double TextWidth(const TextArgs& text) {
  // A given width wins, as WidthFactor stretches the characters to fill it. Otherwise the factor
  // is 1 and the width follows from the characters: three ASCII ones at height 4 are 6 wide.
  if (text.width > 0) return text.width;
  double units = 0;
  for (SjisChar c : text.text) units += CharacterUnits(c);
  return text.height * units;
}

Point TextMiddle(const TextArgs& text) {
  const int base_point = text.base_point >= 1 && text.base_point <= 9 ? text.base_point : 1;
  const int column = (base_point - 1) % 3;
  const int row = (base_point - 1) / 3;
  // Along the text and up from its base point: a vertical text's column is as wide as the text is
  // high and as long as its width.
  double along = 0, up = 0;
  if (text.direction == 2) {
    along = text.height * (1 - column) / 2;
    up = ColumnLength(text) * (1 - row) / 2;
  } else {
    // The factor (1 - column) / 2 is +1/2, 0 or -1/2 from left to right, and likewise for the
    // rows. A box 10 wide and 4 high with base point 9, its top right corner, gives -5 and -2. The
    // box must stay the one Text and VerticalText use.
    along = TextWidth(text) * (1 - column) / 2;
    up = text.height * (1 - row) / 2;
  }
  const double c = CosDegrees(text.angle), s = SinDegrees(text.angle);
  return {text.base.x + along * c - up * s, text.base.y + along * s + up * c};
}

}  // namespace tavlo::drawing
