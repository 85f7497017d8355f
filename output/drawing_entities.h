// The entities of the drawing's DXF: what a layer and an element look like there (colour, linetype,
// lineweight, by layer wherever the element's equal its layer's), and each entity as group pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/dxf_groups.h"
#include "output/output_view.h"

namespace tavlo::drawing {

// The attribute codes an element carries in the drawing.
struct Codes {
  int16_t layer = 0;
  int16_t colour = 0;
  int16_t linetype = 0;
  int16_t width = 0;
};

// A colour, linetype and lineweight as the DXF says them. A part that is not given goes by layer.
struct Look {
  int16_t colour = 0;       // the colour index; 0 when none is given
  int32_t rgb = -1;         // the true colour of a user-defined colour, -1 for none
  int16_t linetype = 0;     // the DXF linetype (see Looks); 0 when none is given
  int16_t lineweight = -1;  // hundredths of a millimetre; -1 when none is given
};

// A linetype of the drawing's own as the DXF's linetype table defines it: dashes positive, gaps
// negative, in millimetres; no elements for a continuous line.
struct UserLinetype {
  SjisText name;         // as the table names it
  SjisText description;  // the drawing's own name
  std::vector<double> pattern;
};

struct Point {
  double x = 0;
  double y = 0;
};

// The DXF lineweight nearest to a width, ties to the thinner; the nine standard widths are exact.
int16_t LineweightOf(Fixed width);

// What the layers and the codes of one drawing look like in its DXF. Its linetypes are numbered as
// the codes are: 1..15 the standard ones, 17 and up the drawing's own, each defined with its own
// pattern.
class Looks {
 public:
  // The layers of `view`, with their names as the DXF tables give them.
  explicit Looks(const OutputView& view);

  // An element's codes as the DXF says them; the layer code is not looked at.
  Look Of(const Codes& codes) const;
  // The layer an element with this layer code lies on: its name as bytes, and how it looks. A code
  // no layer has lands on layer "0".
  const std::string& LayerName(int16_t layer) const;
  const Look& LayerLook(int16_t layer) const;
  // The look of layer "0" when the drawing has no layer of that name.
  const Look& DefaultLook() const { return default_look_; }
  // The name of linetype 1..15 or of a linetype of the drawing's own (17 and up); empty for any other.
  const SjisText& LinetypeName(int16_t linetype) const;
  // The drawing's own linetypes, for linetypes 17, 18, ...
  const std::vector<UserLinetype>& UserLinetypes() const { return user_linetypes_; }
  // Whether an element with these codes is drawn dashed: its own linetype, or its layer's.
  bool Dashed(const Codes& codes) const;
  // An element's layer pair and the pairs of its look where the look differs from its layer's, laid out.
  void Pairs(const Codes& codes, dxf::Pairs& out) const;
  bool HasLayerZero() const { return layer_zero_ != 0; }

 private:
  // What each code says, worked out once: colour codes 0..256, linetype codes 0..32, width codes 0..16.
  std::vector<Look> colours_;
  std::vector<int16_t> linetypes_;  // by linetype code: the DXF linetype
  std::vector<int16_t> lineweights_;
  std::vector<SjisText> linetype_names_;  // by DXF linetype
  std::vector<uint8_t> dashed_;           // by DXF linetype
  std::vector<UserLinetype> user_linetypes_;
  // The pairs that state each code's part of a look: a colour's 62 (and 420), a linetype's 6 and a
  // width's 370, and each layer's 8.
  std::vector<std::string> colour_pairs_;
  std::vector<std::string> linetype_pairs_;
  std::vector<std::string> lineweight_pairs_;
  std::vector<std::string> layer_pairs_;
  std::vector<std::string> names_;  // index 0: "0"
  std::vector<Look> looks_;         // index 0: layer "0"
  Look default_look_;
  int16_t layer_zero_ = 0;  // the code of the drawing's layer named "0", 0 when there is none
};

// Handles: every object of the file gets the next one.
class Handles {
 public:
  uint64_t Take() { return next_++; }
  uint64_t next() const { return next_; }

 private:
  uint64_t next_ = 1;
};

// Cosine and sine of an angle in degrees, exact at the quarter turns that drawings use most.
double CosDegrees(double degrees);
double SinDegrees(double degrees);

// A text as the drawing gives it: its characters as they read (the record's escapes taken out), its
// box and how it is written.
struct TextArgs {
  int32_t font = 0;
  SjisText text;
  Point base;
  double height = 0;
  double width = 0;
  double angle = 0;
  double slant = 0;
  int32_t base_point = 1;  // 1..9: bottom left ... top right
  int32_t direction = 1;   // 1 horizontal, 2 vertical
};

// An edge of a hatch boundary.
struct Edge {
  enum class Kind : uint8_t { kLine = 1, kArc = 2, kEllipse = 3, kSpline = 4 };
  Kind kind = Kind::kLine;
  std::vector<double> values;  // as the entity of the same kind holds them (see Shape)
};

// A drawn curve: what the DXF of a line, polyline, circle, arc, ellipse or spline holds.
struct Shape {
  enum class Kind : uint8_t { kLine, kPolyline, kCircle, kArc, kEllipse, kSpline };
  Kind kind = Kind::kLine;
  Codes codes;
  // kLine x1 y1 x2 y2; kPolyline and kSpline the points (x, y pairs; a spline's are the control
  // points of a piecewise cubic Bezier); kCircle cx cy r; kArc cx cy r start end (degrees,
  // counter-clockwise); kEllipse cx cy major-x major-y ratio start end (parameters in radians).
  std::vector<double> values;
  bool closed = false;  // a spline that closes on itself
};

// A dimension as CAD programs keep it: its kind, the points a CAD program measures and rebuilds it
// from, and where its text stands. Which point is which follows DXF's DIMENSION.
struct DimensionArgs {
  // DXF's dimension types.
  enum class Kind : uint8_t { kRotated = 0, kAligned = 1, kAngular = 2, kDiametric = 3, kRadial = 4 };
  Kind kind = Kind::kAligned;
  Codes codes;
  // A point of the dimension line (linear), the centre (radial), the far end of the diameter
  // (diametric), the middle of the dimension arc (angular).
  Point definition;
  Point text_middle;  // the middle of the text's box
  Point first;        // the first measured point, or a point of the angle's first leg
  Point second;       // the second, or a point of its second leg
  Point curve;        // the point on the curve (radial, diametric), the vertex (angular)
  double angle = 0;   // a rotated dimension's line, degrees
  // The text's angle where it is not that of its dimension line, degrees.
  bool turned_text = false;
  double text_angle = 0;
  SjisText text;  // what the drawing shows in place of the measurement; empty when it shows nothing
};

// A leader as CAD programs keep it: its points from the one the arrow sits at, and whether it has
// an arrow; its text and a balloon's circle are entities of their own.
struct LeaderArgs {
  Codes codes;
  std::vector<double> points;  // x, y pairs
  bool arrow = false;
  double text_height = 0;
};

// Writes entities into one file at a time, owned by one block. An entity holding a number that does
// not read back as a finite double is taken back whole: it is left out.
class EntityWriter {
 public:
  EntityWriter(const Looks& looks, Handles& handles) : looks_(looks), handles_(handles) {}

  void Target(dxf::WorkFile& file, uint64_t owner);
  dxf::WorkFile& file() { return *file_; }
  uint64_t owner() const { return owner_; }
  // The entities left out so far, and those whose text or name was cut to fit its value line.
  uint64_t left_out() const { return left_out_; }
  uint64_t cut() const { return cut_; }

  // The linetype scale of the dashed curves written from now on: 1 / the scale of the partial drawing
  // they belong to, which puts their dashes at the sheet's pitch; 1 elsewhere.
  void set_linetype_scale(double scale) { linetype_scale_ = scale; }
  // Entities written from now on lie on layer 0 in the colour, linetype and lineweight of what
  // inserts them (an arrow block's), whatever their codes say.
  void set_by_block(bool by_block) { by_block_ = by_block; }
  // Counts a part of the current record that the file cannot hold and that no entity was written for.
  void LeftOut() { ++left_out_; }

  void Write(const Shape& shape);
  void Point(const Codes& codes, tavlo::drawing::Point at);
  // The style name is "YOKO" or "TATE" and the font code, or Standard for a font the drawing lacks. A
  // horizontal text is one TEXT, started at the bottom left corner of its box and aligned at its base
  // point; a vertical one is a TEXT per character, upright, one below the other down its column.
  void Text(const Codes& codes, const TextArgs& text, const std::string& style);
  void Solid(const Codes& codes, const std::vector<tavlo::drawing::Point>& corners);
  void Insert(int16_t layer, SjisView block, tavlo::drawing::Point at, double scale_x, double scale_y,
              double angle);
  // A DIMENSION drawn by its block and named dimension style.
  void Dimension(const DimensionArgs& dimension, SjisView block, SjisView style);
  // A LEADER, whose arrow its dimension style gives.
  void Leader(const LeaderArgs& leader, SjisView style);
  // A hatch, written in parts: its look and pattern, its boundary loops (the first the outer one),
  // each loop's edges, then the pattern lines.
  struct PatternLine {
    double angle = 0;
    tavlo::drawing::Point base;
    tavlo::drawing::Point offset;  // from one line of the family to the next
    std::vector<double> dashes;
  };
  struct HatchStyle {
    Codes codes;
    SjisText pattern;
    bool solid = false;
    int pattern_type = 0;  // 0 user-defined lines, 1 predefined (by name, with its lines), 2 custom
    std::vector<PatternLine> lines;
    double angle = 0;  // a predefined pattern's turn and scale, which its lines already have
    double scale = 1;
  };
  void HatchBegin(const HatchStyle& style, size_t loops);
  void HatchLoop(bool outer, size_t edges);
  void HatchEdge(const Edge& edge);
  void HatchLoopEnd();
  void HatchEnd(const HatchStyle& style);

 private:
  // 0, type, handle, owner, AcDbEntity, layer and the look where it differs from the layer's; `start`
  // is the type's pair and the handle's code line.
  template <size_t N>
  void Head(dxf::Pairs& out, const char (&start)[N], const Codes& codes);
  // An entity's linetype scale, where it has one (see set_linetype_scale).
  void LinetypeScale(dxf::Pairs& out, const Codes& codes);
  // Where an entity begins in the file, and what its pairs held so far.
  struct Entity {
    uint64_t start = 0;
    bool unreadable = false;
    bool cut = false;
  };
  Entity Begin() const { return {file_->size()}; }
  // Adds what `out` held to `entity`, once its pairs are written.
  static void Take(Entity& entity, dxf::Pairs& out);
  // Takes `out` and ends the entity: keeps it, or takes it back.
  void End(Entity entity, dxf::Pairs& out);
  void End(Entity entity);
  // One TEXT: its value, start point, alignment point and the alignment's column (0..2) and row (1..3).
  struct TextPlacement {
    tavlo::drawing::Point start;
    tavlo::drawing::Point align;
    double width_factor = 1;
    int column = 0;
    int row = 1;
  };
  void TextEntity(const Codes& codes, const TextArgs& text, SjisView value, const TextPlacement& at,
                  const std::string& style);
  void VerticalText(const Codes& codes, const TextArgs& text, const std::string& style);

  const Looks& looks_;
  Handles& handles_;
  dxf::WorkFile* file_ = nullptr;
  uint64_t owner_ = 0;
  std::string owner_pair_;  // "330", the owner's handle
  Entity hatch_;            // a hatch is written in parts
  uint64_t left_out_ = 0;
  uint64_t cut_ = 0;
  double linetype_scale_ = 1;
  bool by_block_ = false;
};

// The width factor that makes the text as wide as the drawing says (half-width characters are half
// as wide as full-width ones); 1 for a vertical text or when nothing can be worked out.
double WidthFactor(const TextArgs& text);
// How wide a text's box is along its line: the record's width, or its characters at its height.
double TextWidth(const TextArgs& text);
// The middle of a text's box, a vertical text's column.
Point TextMiddle(const TextArgs& text);

}  // namespace tavlo::drawing
