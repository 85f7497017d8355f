// The picture of the drawing: elements fed by the passes as SVG, grouped by layer into work files of
// their own, each element once, partial drawings moved to where the drawing places them.
#include "output/drawing_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "analysis/element_geometry.h"
#include "output/html_text.h"
#include "platform/file_system.h"
#include "reader/messages.h"
#include "reader/reference_tables.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

// What the layers hold in memory before their parts go to their work files, all together.
constexpr size_t kSpoolBytes = size_t{4} << 20;
constexpr size_t kMinSpoolBytes = size_t{16} << 10;
// The sheet is shown to a twenty-thousandth of its longer side, in steps of a power of ten.
constexpr double kSheetSteps = 20000;
// Decimals of a drawing without a sheet: hundredths of a millimetre.
constexpr int kDefaultDecimals = 2;
constexpr int kMaxDecimals = 9;
constexpr double kPowersOfTen[kMaxDecimals + 1] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
// A coordinate is written from a whole number of steps; beyond this many it is written as it is.
constexpr double kMaxSteps = 4e15;

// Records that are no element: definitions and the structure of figures and partial drawings. Every
// other record the analysis does not weigh is counted by name under the picture.
bool IsStructure(SjisView name) {
  return name == u"drawing_sheet"sv || name == u"drawing_attribute"sv || name == u"sfig_org"sv ||
         name == u"sfig_locate"sv || name == u"composite_curve_org"sv || name == u"layer"sv ||
         name == u"pre_defined_colour"sv || name == u"user_defined_colour"sv ||
         name == u"pre_defined_font"sv || name == u"user_defined_font"sv || name == u"width"sv ||
         name == u"text_font"sv;
}

// Numbers as the picture writes them: a coordinate as a whole number of steps of 10^-decimals, with
// no trailing zeros and no 0 before the point.
class Numbers {
 public:
  using Texts = DrawingPicture::StepTexts;
  // `texts` holds the texts of the small step counts for these decimals, or nothing yet.
  Numbers(int decimals, Texts& texts) : decimals_(decimals), scale_(kPowersOfTen[decimals]), texts_(texts) {
    if (texts_.empty()) {
      texts_.resize(kTabled);
      for (size_t n = 0; n < kTabled; ++n) {
        char* end = PutComputed(texts_[n].data() + 1, n);
        texts_[n][0] = static_cast<char>(end - (texts_[n].data() + 1));
      }
    }
  }

  static bool Drawable(double value) { return std::isfinite(value); }
  bool Steppable(double value) const { return std::fabs(value) * scale_ < kMaxSteps; }
  // Rounded halves away from zero; without a call into the library, which costs more than the rest.
  int64_t Steps(double value) const {
    const double steps = value * scale_;
    return static_cast<int64_t>(steps < 0 ? steps - 0.5 : steps + 0.5);
  }

  // Writes the steps at p, which has room for kRoom characters; returns the end.
  static constexpr size_t kRoom = 40;
  char* PutSteps(char* p, int64_t steps) const {
    const uint64_t magnitude = steps < 0 ? 0 - static_cast<uint64_t>(steps) : static_cast<uint64_t>(steps);
    if (steps < 0) *p++ = '-';
    if (magnitude < kTabled) {
      const std::array<char, 16>& text = texts_[magnitude];
      std::memcpy(p, text.data() + 1, text.size() - 1);
      return p + text[0];
    }
    return PutComputed(p, magnitude);
  }

 private:
  // Most steps of a path are small: their texts are made once.
  static constexpr size_t kTabled = 10000;

  char* PutComputed(char* p, uint64_t magnitude) const {
    if (magnitude == 0) {
      *p++ = '0';
      return p;
    }
    // From the last digit back: the decimals without their trailing zeros, the point, the whole part
    // (none below 1).
    char digits[32];
    char* const end = digits + sizeof digits;
    char* q = end;
    bool fraction = false;
    for (int i = 0; i < decimals_; ++i, magnitude /= 10) {
      const auto digit = static_cast<char>('0' + magnitude % 10);
      if (digit != '0' || fraction) {
        *--q = digit;
        fraction = true;
      }
    }
    if (fraction) *--q = '.';
    if (magnitude > 0 || !fraction) {
      do {
        *--q = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude > 0);
    }
    std::memcpy(p, q, static_cast<size_t>(end - q));
    return p + (end - q);
  }

 public:
  // The shortest text that reads back as the value.
  static char* PutExact(char* p, double value) { return std::to_chars(p, p + 32, value).ptr; }

 private:
  int decimals_;
  double scale_;
  Texts& texts_;
};

void AppendExact(std::string& out, double value) {
  char text[40];
  out.append(text, Numbers::PutExact(text, value));
}

// One element's markup, put together in a buffer of its own and handed to the layer in a few pieces:
// appending a character at a time to the layer's text would cost more than the numbers.
class Markup {
 public:
  // Path data needs no blank before a minus sign; a transform's numbers are separated always.
  enum class Minus { kJoined, kSeparated };
  Markup(std::string& out, const Numbers& numbers, Minus minus = Minus::kJoined)
      : out_(out), numbers_(numbers), joined_minus_(minus == Minus::kJoined) {}
  // What is left reaches the layer's text only through Flush(), where the element is complete.
  ~Markup() = default;
  Markup(const Markup&) = delete;
  Markup& operator=(const Markup&) = delete;

  Markup& operator<<(std::string_view text) {
    if (text.size() > sizeof buffer_ / 2) {
      Flush();
      out_.append(text);
    } else {
      Room(text.size());
      std::memcpy(p_, text.data(), text.size());
      p_ += text.size();
    }
    last_ = text.empty() ? last_ : text.back();
    return *this;
  }
  // A number of a list: a blank before it when it follows another and starts with no minus sign.
  void Steps(int64_t steps) {
    Room(Numbers::kRoom + 1);
    if ((steps >= 0 || !joined_minus_) && IsNumberEnd(last_)) *p_++ = ' ';
    p_ = numbers_.PutSteps(p_, steps);
    last_ = p_[-1];
  }
  // Two of them, as Steps(x) then Steps(y) writes them: a number always ends in a digit.
  void StepPair(int64_t x, int64_t y) {
    Room(2 * Numbers::kRoom + 2);
    if ((x >= 0 || !joined_minus_) && IsNumberEnd(last_)) *p_++ = ' ';
    p_ = numbers_.PutSteps(p_, x);
    if (y >= 0 || !joined_minus_) *p_++ = ' ';
    p_ = numbers_.PutSteps(p_, y);
    last_ = p_[-1];
  }
  void Number(double value) { Number(value, numbers_); }
  // The same written with other decimals.
  void Number(double value, const Numbers& numbers) {
    if (!numbers.Steppable(value)) {
      Exact(value);
      return;
    }
    const int64_t steps = numbers.Steps(value);
    Room(Numbers::kRoom + 1);
    if ((steps >= 0 || !joined_minus_) && IsNumberEnd(last_)) *p_++ = ' ';
    p_ = numbers.PutSteps(p_, steps);
    last_ = p_[-1];
  }
  void Exact(double value) {
    Room(Numbers::kRoom + 1);
    if ((!(value < 0) || !joined_minus_) && IsNumberEnd(last_)) *p_++ = ' ';
    p_ = Numbers::PutExact(p_, value);
    last_ = p_[-1];
  }
  // Text of the drawing, escaped.
  void Html(output::HtmlText& html, SjisView text) {
    Flush();
    html.Append(out_, text);
    last_ = '>';
  }

  void Flush() {
    out_.append(buffer_, p_);
    p_ = buffer_;
  }

 private:
  static bool IsNumberEnd(char c) { return (c >= '0' && c <= '9') || c == '.'; }
  void Room(size_t size) {
    if (p_ + size > buffer_ + sizeof buffer_) Flush();
  }

  std::string& out_;
  const Numbers& numbers_;
  char buffer_[512];
  char* p_ = buffer_;
  char last_ = '"';
  bool joined_minus_;
};

// A polyline's points, in whole steps, thinned to what the picture can show: a point goes when every
// point between the last one kept and the next lies within the tolerance of the line between those
// two. Curves inside composite figures arrive as polylines fine enough for the figure's largest scale,
// and where a figure is drawn smaller most of their points stand too close together to be seen.
class Thinning {
 public:
  // Up to this many points are passed over in a row, so that each is looked at a bounded number of
  // times.
  static constexpr size_t kMaxPassed = 8;

  explicit Thinning(double tolerance) : tolerance2_(tolerance * tolerance) {}

  // The next point; true when that makes the polyline keep a point (the first one included), which
  // kept_x() and kept_y() then give. The points are kept in order.
  bool Add(int64_t x, int64_t y) {
    bool kept = false;
    if (!started_) {
      started_ = true;
      anchor_x_ = x;
      anchor_y_ = y;
      return true;
    }
    if (passed_ == 0) {
      if (x == anchor_x_ && y == anchor_y_) return false;
    } else {
      if (x == last_x_ && y == last_y_) return false;
      if (passed_ >= kMaxPassed || !Covers(x, y)) {
        // The last point passed over ends the stretch that one line can stand for.
        anchor_x_ = last_x_;
        anchor_y_ = last_y_;
        passed_ = 0;
        kept = true;
      }
    }
    // Kept as seen from the anchor, which stays while points are passed over.
    relative_x_[passed_] = static_cast<double>(x - anchor_x_);
    relative_y_[passed_] = static_cast<double>(y - anchor_y_);
    ++passed_;
    last_x_ = x;
    last_y_ = y;
    return kept;
  }
  // After the last point: true when the polyline keeps the last point passed over, which kept_x() and
  // kept_y() then give.
  bool End() {
    if (passed_ == 0) return false;
    anchor_x_ = last_x_;
    anchor_y_ = last_y_;
    passed_ = 0;
    return true;
  }
  int64_t kept_x() const { return anchor_x_; }
  int64_t kept_y() const { return anchor_y_; }

 private:
  // Whether the line from the anchor to (x, y) passes within the tolerance of every point passed over.
  bool Covers(int64_t x, int64_t y) const {
    const double dx = static_cast<double>(x - anchor_x_);
    const double dy = static_cast<double>(y - anchor_y_);
    const double length2 = dx * dx + dy * dy;
    const double inverse = length2 > 0 ? 1 / length2 : 0;
    for (size_t i = 0; i < passed_; ++i) {
      const double px = relative_x_[i], py = relative_y_[i];
      // Distance to the segment, not the line: a polyline that turns back keeps its turning point.
      const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
      const double ex = px - t * dx, ey = py - t * dy;
      if (ex * ex + ey * ey > tolerance2_) return false;
    }
    return true;
  }

  double tolerance2_;
  bool started_ = false;
  // The last point kept; the points passed over since then, the last one as it is and all of them as
  // seen from the anchor.
  int64_t anchor_x_ = 0, anchor_y_ = 0;
  size_t passed_ = 0;
  int64_t last_x_ = 0, last_y_ = 0;
  std::array<double, kMaxPassed> relative_x_{}, relative_y_{};
};

}  // namespace

DrawingPicture::DrawingPicture(std::string memo_folder, ByteBudget& budget)
    : memo_folder_(std::move(memo_folder)), budget_(budget) {}

int64_t DrawingPicture::drawn(int layer) const {
  if (layer < 0 || static_cast<size_t>(layer) >= layers_.size()) return 0;
  return layers_[static_cast<size_t>(layer)].elements;
}

void DrawingPicture::TakeDefinitionRecord(const Conversion& conv) {
  const Record& rec = conv.record();
  if (rec.FeatureName() == u"sfig_org"sv) {
    if (rec.Number(1) < 3 && partial_names_.size() < static_cast<size_t>(kMaxPartialFigures)) {
      partial_names_.push_back(rec.String(1));
      partial_placements_.emplace_back();
    }
    return;
  }
  if (rec.FeatureName() != u"sfig_locate"sv) return;
  // A partial drawing is placed after its definition; its first placement puts it on the sheet.
  for (size_t k = 0; k < partial_names_.size(); ++k) {
    if (partial_names_[k] != rec.String(1) || partial_placements_[k]) continue;
    partial_placements_[k] =
        Placement{rec.Number(2), rec.Number(3), rec.Number(4), rec.Number(5), rec.Number(6)};
    return;
  }
}

void DrawingPicture::StartCycle(const Conversion& conv) {
  const DefinitionTables& defs = conv.defs;
  if (layers_.empty()) {
    layer_rows_ = std::max<int32_t>(defs.LayerCount, 0) + 1;
    colour_columns_ = std::max<int32_t>(defs.UserColourCount, 0) + 17;
    linetype_columns_ = std::max<int32_t>(defs.UserLinetypeCount, 0) + 17;
    width_columns_ = 17;
    sheet_width_ = defs.SheetWidth;
    sheet_height_ = defs.SheetHeight;
    layers_.resize(static_cast<size_t>(layer_rows_));
    spool_limit_ = std::max(kMinSpoolBytes, kSpoolBytes / layers_.size());
  }
  for (Layer& layer : layers_) {
    if (!layer.run) continue;
    layer.buffer += "</g>";
    layer.run.reset();
  }
  done_through_ = std::max(done_through_, cycle_through_);
  stretch_ended_ = false;
  last_cycle_ = conv.usage.CycleNo > defs.PartialFigureCount;

  Cycle cycle;
  const size_t partial = static_cast<size_t>(std::max<int16_t>(conv.usage.CycleNo, 1) - 1);
  if (!last_cycle_ && partial < partial_placements_.size()) cycle.placement = partial_placements_[partial];
  const double longer = std::max(std::fabs(sheet_width_), std::fabs(sheet_height_));
  int sheet_decimals = kDefaultDecimals;
  // A sheet so small that its steps come out as zero keeps the default (the logarithm of zero would
  // not fit an int).
  if (longer / kSheetSteps > 0 && std::isfinite(longer))
    sheet_decimals = -static_cast<int>(std::floor(std::log10(longer / kSheetSteps)));
  double scale = 1;
  if (cycle.placement) {
    const Placement& p = *cycle.placement;
    scale = std::max(std::fabs(p.scale_x), std::fabs(p.scale_y));
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    std::string& t = cycle.transform;
    if (p.x != 0 || p.y != 0) {
      t += "translate(";
      AppendExact(t, p.x);
      t += ' ';
      AppendExact(t, p.y);
      t += ')';
    }
    if (p.angle != 0) {
      t += t.empty() ? "rotate(" : " rotate(";
      AppendExact(t, p.angle);
      t += ')';
    }
    if (p.scale_x != 1 || p.scale_y != 1) {
      t += t.empty() ? "scale(" : " scale(";
      AppendExact(t, p.scale_x);
      t += ' ';
      AppendExact(t, p.scale_y);
      t += ')';
    }
  }
  // One step on the sheet is 1 / scale of the cycle's own units: a partial drawing drawn at 1:20 needs a
  // digit less than the sheet, one drawn at 2:1 a digit more.
  const int decimals = sheet_decimals + static_cast<int>(std::ceil(std::log10(scale)));
  cycle.decimals = std::clamp(decimals, 0, kMaxDecimals);
  // The resolution itself, before it was rounded to a power of ten, is how far a thinned polyline may
  // stray: still less than a pixel at the browser's largest zoom.
  if (longer > 0 && std::isfinite(longer)) {
    cycle.tolerance = std::max(1.0, longer / kSheetSteps / scale * std::pow(10.0, cycle.decimals));
  }
  cycles_.push_back(std::move(cycle));
  cycle_ = static_cast<int>(cycles_.size()) - 1;
}

void DrawingPicture::TakeDrawnRecord(const Conversion& conv) {
  const Record& rec = conv.record();
  const int64_t number = conv.reader.RecordNo();
  if (cycle_ < 0 || number <= done_through_ || stretch_ended_) return;
  if (rec.FeatureName() == u"sfig_org"sv) {
    // The partial drawing ends here; the records after it are those of the cycles after this one.
    if (!last_cycle_) stretch_ended_ = true;
    return;
  }
  cycle_through_ = std::max(cycle_through_, number);
  const Element& e = conv.CurrentElement;
  switch (e.ElementClass) {
    case kClassLine:
      DrawLine(e);
      break;
    case kClassPolyline:
      DrawPoints(e);
      break;
    case kClassCircle:
      DrawCircle(e, e.PointX[1], e.PointY[1], e.PointX[2]);
      break;
    case kClassArc:
    case kClassEllipse:
    case kClassEllipticArc:
      DrawCurve(e);
      break;
    case kClassText:
      DrawText(conv);
      break;
    case kClassPlacement:
      break;  // its figure's elements come in pass 4
    default:
      if (!IsStructure(rec.FeatureName())) CountNotWeighed(rec.FeatureName());
      break;
  }
}

void DrawingPicture::TakePlacedElement(const Conversion& conv) {
  // The elements of a placement come while its record is the current one.
  const int64_t number = conv.reader.RecordNo();
  if (cycle_ < 0 || number <= done_through_) return;
  cycle_through_ = std::max(cycle_through_, number);
  const Element& e = conv.CurrentElement;
  // What the analysis weighs of a placed figure: lines, polylines (its curves and texts among them)
  // and evenly scaled circles, already moved into the cycle's coordinates.
  if (e.ElementKind == kKindLine) {
    DrawLine(e);
  } else if (e.ElementKind == kKindCircle) {
    DrawCircle(e, e.PointX[1], e.PointY[1], e.PointX[2]);
  } else {
    DrawPoints(e);
  }
}

bool DrawingPicture::Weighed(int16_t layer, int16_t colour, int16_t linetype, int16_t width) {
  if (layer >= 0 && layer < layer_rows_ && colour >= 0 && colour < colour_columns_ && linetype >= 0 &&
      linetype < linetype_columns_ && width >= 0 && width < width_columns_) {
    return true;
  }
  ++outside_tables_;
  return false;
}

std::string* DrawingPicture::Open(int16_t layer, bool text, int16_t colour, int16_t linetype, int16_t width) {
  if (!Weighed(layer, colour, linetype, width)) return nullptr;
  Layer& target = layers_[static_cast<size_t>(layer)];
  const Run run{cycle_, text, colour, text ? int16_t{0} : linetype, text ? int16_t{0} : width};
  if (target.run == run) return &target.buffer;
  // The group's opening tag is put together here and appended at once: the look of consecutive
  // elements changes often.
  char tag[64];
  char* p = tag;
  auto put = [&](std::string_view part) {
    std::memcpy(p, part.data(), part.size());
    p += part.size();
  };
  // A code takes at most six characters (-32768).
  auto code = [&](int16_t value) { p = std::to_chars(p, p + 8, value).ptr; };
  if (target.run) put("</g>");
  put(text ? "<g class=\"x c" : "<g class=\"c");
  code(colour);
  if (!text) {
    put(" t");
    code(linetype);
    put(" w");
    code(width);
  }
  put("\"");
  std::string& out = target.buffer;
  out.append(tag, p);
  const std::string& transform = cycles_[static_cast<size_t>(cycle_)].transform;
  if (!transform.empty()) {
    out += " transform=\"";
    out += transform;
    out += '"';
  }
  out += '>';
  target.run = run;
  return &out;
}

void DrawingPicture::Done(int16_t layer) {
  Layer& target = layers_[static_cast<size_t>(layer)];
  target.elements += 1;
  if (target.buffer.size() >= spool_limit_) Flush(target, layer);
}

std::string DrawingPicture::SpoolPath(int code) const {
  char name[16];
  std::snprintf(name, sizeof name, "PICT%03d.DAT", code);
  return memo_folder_ + name;
}

void DrawingPicture::Flush(Layer& layer, int code) {
  if (layer.buffer.empty()) return;
  const std::string path = SpoolPath(code);
  budget_.Charge(static_cast<int64_t>(layer.buffer.size()));
  // The first part creates the file anew, over what an earlier drawing left; later parts go on it.
  OpenedFile file = layer.on_disk ? OpenWorkFileForAppending(path) : CreateWorkFile(path);
  if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path);
  if (file.fd < 0) FailWithPath(messages::kCannotCreateFile, path);
  if (!WriteAll(file.fd, layer.buffer)) {
    close(file.fd);
    FailWithPath(messages::kCannotWriteFile, path);
  }
  if (close(file.fd) != 0) FailWithPath(messages::kCannotWriteFile, path);
  layer.on_disk = true;
  layer.on_disk_bytes += layer.buffer.size();
  layer.buffer.clear();
  // A long element grew the buffer beyond its share: the memory goes back.
  if (layer.buffer.capacity() > 2 * spool_limit_) std::string().swap(layer.buffer);
}

void DrawingPicture::RemoveWorkFiles() {
  for (size_t code = 0; code < layers_.size(); ++code) {
    if (layers_[code].on_disk) (void)unlink(SpoolPath(static_cast<int>(code)).c_str());
    layers_[code].on_disk = false;
  }
}

void DrawingPicture::CountNotWeighed(const SjisText& feature_name) {
  std::string name = ToUtf8(feature_name);
  auto known = std::find_if(not_weighed_.begin(), not_weighed_.end(),
                            [&](const KindCount& kind) { return kind.name == name; });
  if (known == not_weighed_.end() && not_weighed_.size() >= kMaxKinds) {
    known = std::find_if(not_weighed_.begin(), not_weighed_.end(),
                         [](const KindCount& kind) { return kind.name.empty(); });
    name.clear();
  }
  if (known == not_weighed_.end()) {
    not_weighed_.push_back({std::move(name), 0});
    known = not_weighed_.end() - 1;
  }
  known->count += 1;
}

template <typename Write>
void DrawingPicture::Draw(int16_t layer, bool text, int16_t colour, int16_t linetype, int16_t width,
                          Write&& write) {
  std::string* out = Open(layer, text, colour, linetype, width);
  if (out == nullptr) return;
  Cycle& cycle = cycles_[static_cast<size_t>(cycle_)];
  const Numbers numbers(cycle.decimals, step_texts_[static_cast<size_t>(cycle.decimals)]);
  {
    // A text's numbers are those of a transform, where a minus sign does not separate two of them.
    Markup m(*out, numbers, text ? Markup::Minus::kSeparated : Markup::Minus::kJoined);
    write(m, numbers, cycle.bounds);
    m.Flush();
  }
  Done(layer);
}

void DrawingPicture::DrawLine(const Element& e) {
  if (!Numbers::Drawable(e.PointX[1]) || !Numbers::Drawable(e.PointY[1]) || !Numbers::Drawable(e.PointX[2]) ||
      !Numbers::Drawable(e.PointY[2])) {
    ++not_drawable_;
    return;
  }
  Draw(e.layer, false, e.colour, e.linetype, e.width, [&](Markup& m, const Numbers&, Bounds& bounds) {
    m << "<path d=\"M";
    m.Number(e.PointX[1]);
    m.Number(e.PointY[1]);
    m << "L";
    m.Number(e.PointX[2]);
    m.Number(e.PointY[2]);
    m << "\"/>";
    bounds.Add(e.PointX[1], e.PointY[1]);
    bounds.Add(e.PointX[2], e.PointY[2]);
  });
}

void DrawingPicture::DrawPoints(const Element& e) {
  const int64_t count = std::min<int64_t>(e.PointCount, static_cast<int64_t>(e.PointX.size()) - 1);
  Bounds extent;
  for (int64_t i = 1; i <= count; ++i) {
    const double x = e.PointX[static_cast<size_t>(i)], y = e.PointY[static_cast<size_t>(i)];
    if (!Numbers::Drawable(x) || !Numbers::Drawable(y)) {
      ++not_drawable_;
      return;
    }
    extent.Add(x, y);
  }
  // The largest magnitude of a coordinate lies at a corner of their extent.
  const double largest = extent.empty ? 0
                                      : std::max({std::fabs(extent.min_x), std::fabs(extent.max_x),
                                                  std::fabs(extent.min_y), std::fabs(extent.max_y)});
  Draw(e.layer, false, e.colour, e.linetype, e.width, [&](Markup& m, const Numbers& numbers, Bounds& bounds) {
    if (!extent.empty) {
      bounds.Add(extent.min_x, extent.min_y);
      bounds.Add(extent.max_x, extent.max_y);
    }
    const bool steppable = numbers.Steppable(largest);
    m << "<path d=\"";
    if (!steppable) {
      for (int64_t i = 1; i <= count; ++i) {
        m << (i == 1 ? "M" : "L");
        m.Exact(e.PointX[static_cast<size_t>(i)]);
        m.Exact(e.PointY[static_cast<size_t>(i)]);
      }
    }
    // The first point where it stands, the others as steps from the point before: exact, since both
    // ends of a step are whole numbers of steps, and short. A point that falls on the one before adds
    // nothing to the picture and is left out.
    int64_t last_x = 0, last_y = 0;
    int64_t kept = 0;
    auto keep = [&](int64_t x, int64_t y) __attribute__((always_inline)) {
      if (kept == 0) {
        m << "M";
        m.StepPair(x, y);
      } else {
        if (kept == 1) m << "l";
        m.StepPair(x - last_x, y - last_y);
      }
      ++kept;
      last_x = x;
      last_y = y;
    };
    if (steppable) {
      Thinning thinning(cycles_[static_cast<size_t>(cycle_)].tolerance);
      for (int64_t i = 1; i <= count; ++i) {
        if (thinning.Add(numbers.Steps(e.PointX[static_cast<size_t>(i)]),
                         numbers.Steps(e.PointY[static_cast<size_t>(i)]))) {
          keep(thinning.kept_x(), thinning.kept_y());
        }
      }
      if (thinning.End()) keep(thinning.kept_x(), thinning.kept_y());
    }
    m << "\"/>";
  });
}

void DrawingPicture::DrawCircle(const Element& e, double centre_x, double centre_y, double radius) {
  if (!Numbers::Drawable(centre_x) || !Numbers::Drawable(centre_y) || !Numbers::Drawable(radius)) {
    ++not_drawable_;
    return;
  }
  const double r = std::fabs(radius);
  Draw(e.layer, false, e.colour, e.linetype, e.width, [&](Markup& m, const Numbers&, Bounds& bounds) {
    m << "<circle cx=\"";
    m.Number(centre_x);
    m << "\" cy=\"";
    m.Number(centre_y);
    m << "\" r=\"";
    m.Number(r);
    m << "\"/>";
    bounds.Add(centre_x - r, centre_y - r);
    bounds.Add(centre_x + r, centre_y + r);
  });
}

// Arcs, ellipses and elliptic arcs as the curves themselves: the ellipse through the centre, radii and
// rotation, from the start angle through the sweep, as the analysis approximates it.
void DrawingPicture::DrawCurve(const Element& e) {
  const double rx = e.radius_x, ry = e.radius_y;
  if (!Numbers::Drawable(e.centre_x) || !Numbers::Drawable(e.centre_y) || !Numbers::Drawable(rx) ||
      !Numbers::Drawable(ry) || !Numbers::Drawable(e.start_angle) || !Numbers::Drawable(e.sweep) ||
      !Numbers::Drawable(e.rotation)) {
    ++not_drawable_;
    return;
  }
  const double cr = std::cos(e.rotation * DegreesToRadians);
  const double sr = std::sin(e.rotation * DegreesToRadians);
  auto point = [&](double angle, double& x, double& y) {
    const double dx = rx * std::cos(angle * DegreesToRadians);
    const double dy = ry * std::sin(angle * DegreesToRadians);
    x = e.centre_x + dx * cr - dy * sr;
    y = e.centre_y + dy * cr + dx * sr;
  };
  // A mirrored radius runs the curve the other way round.
  const bool counter_clockwise = (e.sweep >= 0) != (rx * ry < 0);
  const double sweep = std::min(std::fabs(e.sweep), 360.0);
  const double step = e.sweep >= 0 ? sweep : -sweep;
  Draw(e.layer, false, e.colour, e.linetype, e.width, [&](Markup& m, const Numbers&, Bounds& bounds) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    point(e.start_angle, x0, y0);
    m << "<path d=\"M";
    m.Number(x0);
    m.Number(y0);
    auto arc_to = [&](bool large, double x, double y) {
      m << "A";
      m.Number(std::fabs(rx));
      m.Number(std::fabs(ry));
      m.Exact(e.rotation);
      m << (large ? " 1" : " 0") << (counter_clockwise ? " 1" : " 0");
      m.Number(x);
      m.Number(y);
    };
    if (sweep >= 360) {
      // A whole turn ends where it starts, which one arc command cannot draw: two halves.
      point(e.start_angle + step / 2, x1, y1);
      arc_to(false, x1, y1);
      arc_to(false, x0, y0);
    } else {
      point(e.start_angle + step, x1, y1);
      arc_to(sweep > 180, x1, y1);
    }
    m << "\"/>";
    const double reach = std::max(std::fabs(rx), std::fabs(ry));
    bounds.Add(e.centre_x - reach, e.centre_y - reach);
    bounds.Add(e.centre_x + reach, e.centre_y + reach);
  });
}

// A text as text, in its box as the drawing gives it: the base point's corner of a box of the text's
// width and height, turned by its angle; a vertical text runs down a column of that height's width.
void DrawingPicture::DrawText(const Conversion& conv) {
  const Record& rec = conv.record();
  const Element& e = conv.CurrentElement;
  const double x = rec.Number(4), y = rec.Number(5), h = rec.Number(6), w = rec.Number(7), a = rec.Number(9);
  const int b = ToInt16(rec.Number(11));
  const bool vertical = ToInt16(rec.Number(12)) == 2;
  if (!Numbers::Drawable(x) || !Numbers::Drawable(y) || !Numbers::Drawable(h) || !Numbers::Drawable(w) ||
      !Numbers::Drawable(a)) {
    ++not_drawable_;
    return;
  }
  const int hx = ((b - 1) % 3) - 1;
  const int vy = ((b - 1) / 3) - 1;
  const double c = std::cos(a * DegreesToRadians);
  const double s = std::sin(a * DegreesToRadians);
  // Along the writing line and across it, from the base point to the box's corner the text starts at:
  // the bottom left of a horizontal text, the top left of a vertical one.
  double along = 0, across = 0;
  if (vertical) {
    along = -h * (hx + 1) / 2;
    across = w * (1 - vy) / 2;
  } else {
    along = -w * (hx + 1) / 2;
    across = -h * (vy + 1) / 2;
  }
  const double ox = x + along * c - across * s;
  const double oy = y + along * s + across * c;
  const Numbers turn(5, step_texts_[5]);
  Draw(e.layer, true, e.colour, 0, 0, [&](Markup& m, const Numbers&, Bounds& bounds) {
    // The picture's y axis points up, a text's glyphs down: the matrix turns the text and mirrors it
    // back.
    m << "<text transform=\"matrix(";
    m.Number(c, turn);
    m.Number(s, turn);
    m.Number(s, turn);
    m.Number(-c, turn);
    m.Number(ox);
    m.Number(oy);
    m << ")\" font-size=\"";
    m.Number(std::fabs(h));
    m << "\"";
    if (vertical) {
      m << " class=\"v\" x=\"";
      m.Number(std::fabs(h) / 2);
      m << "\"";
    }
    if (w > 0) {
      m << " textLength=\"";
      m.Number(w);
      m << "\"";
    }
    m << ">";
    // A long text is escaped a piece at a time, never decoded whole, and goes on to the layer's work
    // file as it grows.
    Layer& target = layers_[static_cast<size_t>(e.layer)];
    rec.StringPieces(1, [&](SjisView piece) {
      m.Html(html_, piece);
      if (target.buffer.size() >= spool_limit_) Flush(target, e.layer);
    });
    m << "</text>";
    for (size_t i = 1; i <= 4 && i < e.PointX.size(); ++i) bounds.Add(e.PointX[i], e.PointY[i]);
  });
}

void DrawingPicture::WriteSvg(PrintWriter& out) {
  // The sheet and everything drawn, each cycle's part where its placement puts it.
  Bounds all;
  if (sheet_width_ > 0 && sheet_height_ > 0) {
    all.Add(0, 0);
    all.Add(sheet_width_, sheet_height_);
  }
  for (const Cycle& cycle : cycles_) {
    if (cycle.bounds.empty) continue;
    const Bounds& b = cycle.bounds;
    const double corners[4][2] = {
        {b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}};
    for (const auto& corner : corners) {
      double px = corner[0], py = corner[1];
      if (cycle.placement) {
        const Placement& p = *cycle.placement;
        const double c = std::cos(p.angle * DegreesToRadians), s = std::sin(p.angle * DegreesToRadians);
        const double x = corner[0] * p.scale_x, y = corner[1] * p.scale_y;
        px = p.x + x * c - y * s;
        py = p.y + x * s + y * c;
      }
      if (std::isfinite(px) && std::isfinite(py)) all.Add(px, py);
    }
  }
  if (all.empty) {
    all.Add(0, 0);
    all.Add(1, 1);
  }
  const double margin = std::max(all.max_x - all.min_x, all.max_y - all.min_y) / 50;
  const double width = all.max_x - all.min_x + 2 * margin;
  const double height = all.max_y - all.min_y + 2 * margin;
  std::string head = "<svg class=\"pic\" viewBox=\"";
  AppendExact(head, all.min_x - margin);
  head += ' ';
  AppendExact(head, -all.max_y - margin);
  head += ' ';
  AppendExact(head, width > 0 ? width : 1);
  head += ' ';
  AppendExact(head, height > 0 ? height : 1);
  head += "\" role=\"img\" aria-label=\"図面\"><g transform=\"scale(1 -1)\">";
  if (sheet_width_ > 0 && sheet_height_ > 0) {
    head += "<rect class=\"sheet\" x=\"0\" y=\"0\" width=\"";
    AppendExact(head, sheet_width_);
    head += "\" height=\"";
    AppendExact(head, sheet_height_);
    head += "\"/>";
  }
  out.PrintLines(head);

  for (size_t code = 0; code < layers_.size(); ++code) {
    Layer& layer = layers_[code];
    if (layer.run) {
      layer.buffer += "</g>";
      layer.run.reset();
    }
    out.PrintLines("<g id=\"L" + std::to_string(code) + "\" class=\"layer\">");
    if (layer.on_disk) {
      const std::string path = SpoolPath(static_cast<int>(code));
      OpenedFile file = OpenRegularForReading(path, false);
      if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path);
      if (file.fd < 0) FailWithPath(messages::kCannotReadFile, path);
      // Copied by the system, where it can, without passing through memory here.
      try {
        out.PrintFileRange(file.fd, 0, layer.on_disk_bytes);
      } catch (const ConversionFailure&) {
        close(file.fd);
        throw;
      }
      close(file.fd);
    }
    // What stayed in memory counts as what went to the work file did.
    budget_.Charge(static_cast<int64_t>(layer.buffer.size()));
    out.PrintLines(layer.buffer);
    out.PrintLines("</g>");
    layer.buffer = std::string();
  }
  out.PrintLines("</g></svg>");
}

}  // namespace tavlo
