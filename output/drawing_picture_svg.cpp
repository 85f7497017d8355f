// The picture as SVG: a level read back, its elements in the cells of that level, each layer's runs of
// one look as a group with one path and its texts as text; each placed figure once, placed by <use>.
// What does not fit the picture's share of the page leaves out its smallest elements first.
#include "output/drawing_picture_svg.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "output/html_text.h"

namespace tavlo {

namespace {

constexpr double kTau = 6.283185307179586;
// Around the frame, a fiftieth of its longer side.
constexpr double kMargin = 1.0 / 50;
// Elements by the cells they span, in powers of two: what is left out first when the picture is too
// large.
constexpr int kSizeClasses = 40;

void Int(std::string& out, int64_t value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A number with at most `places` decimals, without trailing zeros.
void Decimal(std::string& out, double value, int places) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
  std::string_view shown(text, static_cast<size_t>(end - text));
  if (shown.find('.') != std::string_view::npos) {
    while (shown.back() == '0') shown.remove_suffix(1);
    if (shown.back() == '.') shown.remove_suffix(1);
  }
  if (shown == "-0") shown = "0";
  out.append(shown);
}

int SizeClass(double cells) {
  int size = 0;
  while (size + 1 < kSizeClasses && std::ldexp(1.0, size) <= cells) ++size;
  return size;
}

// How many cells an element spans, at most, in either direction.
double Extent(const LevelElement& e) {
  using Kind = PictureElement::Kind;
  if (e.label == 0) return 0;
  if (e.label <= static_cast<uint8_t>(Kind::kPolyline)) {
    int64_t min_x = e.xs[0], max_x = e.xs[0], min_y = e.ys[0], max_y = e.ys[0];
    for (size_t i = 1; i < e.xs.size(); ++i) {
      min_x = std::min(min_x, e.xs[i]);
      max_x = std::max(max_x, e.xs[i]);
      min_y = std::min(min_y, e.ys[i]);
      max_y = std::max(max_y, e.ys[i]);
    }
    return static_cast<double>(std::max(max_x - min_x, max_y - min_y));
  }
  if (e.label == static_cast<uint8_t>(Kind::kText)) {
    const double line = std::max(static_cast<double>(e.length) / 256, 1.0);
    return std::max(std::hypot(e.matrix[0], e.matrix[1]) * line, std::hypot(e.matrix[2], e.matrix[3])) / 64;
  }
  return 2 * static_cast<double>(std::max(e.rx, e.ry));
}

// A run of elements of one look on one layer: a group with the layer, the look and whether it holds
// texts in its classes, which the page's style and its check boxes go by.
struct Run {
  int layer = -1;
  int look = -1;
  bool text = false;
  bool operator==(const Run&) const = default;
};

class SvgWriter {
 public:
  SvgWriter(const PictureLevels& levels, int level, uint64_t limit)
      : levels_(levels),
        level_(level),
        limit_(limit),
        boxes_(static_cast<int>(levels.differences().size())) {}

  // The picture leaving out the elements smaller than 2^(smallest - 1) cells; false when it passes
  // the limit.
  bool Write(const PictureFrame& frame, std::string_view label, int smallest) {
    out_.clear();
    smallest_ = smallest;
    left_out_ = 0;
    const PictureLevel& l = levels_.levels()[static_cast<size_t>(level_)];
    const double wide = frame.width / frame.step / l.ratio, high = frame.height / frame.step / l.ratio;
    const double margin = std::max(wide, high) * kMargin;
    out_ += "<svg class=\"pic\" viewBox=\"";
    for (double v : {-margin, -high - margin, wide + 2 * margin, high + 2 * margin}) {
      Decimal(out_, v, 1);
      out_ += ' ';
    }
    out_.back() = '"';
    out_ += " role=\"img\" aria-label=\"";
    out_ += label;
    out_ += "\">";
    if (!Figures()) return false;
    out_ += "<g transform=\"scale(1 -1)\">";
    if (frame.sheet) {
      out_ += "<rect class=\"sheet\" x=\"0\" y=\"0\" width=\"";
      Decimal(out_, wide, 1);
      out_ += "\" height=\"";
      Decimal(out_, high, 1);
      out_ += "\"/>";
    }
    PictureLevels::Reader reader(levels_, level_);
    LevelElement e;
    int stream = -1;
    while (reader.Next(e)) {
      if (reader.stream() != stream) {
        CloseRun();
        if (stream >= 0) out_ += "</g>";
        stream = reader.stream();
        out_ +=
            stream == boxes_ ? "<g id=\"LB\" class=\"boxes\">" : "<g id=\"L" + std::to_string(stream) + "\">";
      }
      if (SizeClass(Extent(e)) < smallest_) {
        ++left_out_;
        continue;
      }
      Element(e, {stream, reader.look(), e.label == static_cast<uint8_t>(PictureElement::Kind::kText)});
      if (out_.size() > limit_) return false;
    }
    CloseRun();
    if (stream >= 0) out_ += "</g>";
    if (!Placements()) return false;
    out_ += "</g></svg>";
    return out_.size() <= limit_;
  }

  // The bytes the picture takes by the size of its elements, to choose what it leaves out.
  std::array<uint64_t, kSizeClasses> Sizes() {
    std::array<uint64_t, kSizeClasses> sizes{};
    PictureLevels::Reader reader(levels_, level_);
    LevelElement e;
    while (reader.Next(e)) {
      out_.clear();
      run_ = {};
      Element(e,
              {reader.stream(), reader.look(), e.label == static_cast<uint8_t>(PictureElement::Kind::kText)});
      CloseRun();
      sizes[static_cast<size_t>(SizeClass(Extent(e)))] += out_.size();
    }
    out_.clear();
    ReadFigures();
    ForEachPlacement([&](const std::array<double, 6>&, int figure, double extent) {
      (void)figure;
      sizes[static_cast<size_t>(SizeClass(extent))] += 64;
    });
    return sizes;
  }

  std::string& out() { return out_; }
  int64_t left_out() const { return left_out_; }

 private:
  // The figures once each, in <defs>: their elements in cells of their largest placement.
  bool Figures() {
    ReadFigures();
    if (figures_.empty()) return true;
    out_ += "<defs>";
    for (size_t f = 0; f < figures_.size(); ++f) {
      if (figures_[f].empty()) continue;
      out_ += "<g id=\"F" + std::to_string(f) + "\">";
      for (const Placed& p : figures_[f]) Element(p.element, p.run);
      CloseRun();
      out_ += "</g>";
      if (out_.size() > limit_) return false;
    }
    out_ += "</defs>";
    return true;
  }
  bool Placements() {
    const PictureLevel& l = levels_.levels()[static_cast<size_t>(level_)];
    bool ok = true;
    ForEachPlacement([&](const std::array<double, 6>& m, int figure, double extent) {
      if (!ok) return;
      if (SizeClass(extent) < smallest_) {
        ++left_out_;
        return;
      }
      out_ += "<use href=\"#F" + std::to_string(figure) + "\" transform=\"matrix(";
      for (size_t i = 0; i < 4; ++i) {
        Decimal(out_, m[i], 4);
        out_ += ' ';
      }
      Decimal(out_, m[4] / l.ratio, 1);
      out_ += ' ';
      Decimal(out_, m[5] / l.ratio, 1);
      out_ += ")\"/>";
      ok = out_.size() <= limit_;
    });
    return ok;
  }

  struct Placed {
    LevelElement element;
    Run run;
  };
  void ReadFigures() {
    if (figures_read_) return;
    figures_read_ = true;
    PictureLevels::Reader reader(levels_, level_, true);
    LevelElement e;
    while (reader.Next(e)) {
      const auto f = static_cast<size_t>(reader.figure());
      if (figures_.size() <= f) {
        figures_.resize(f + 1);
        figure_extents_.resize(f + 1, 0);
      }
      figures_[f].push_back({e, {reader.stream(), reader.look(), false}});
      figure_extents_[f] = std::max(figure_extents_[f], Extent(e));
    }
  }
  // Each placement's matrix into this level's cells, its figure and how many cells it spans.
  template <typename Take>
  void ForEachPlacement(Take&& take) {
    PictureLevels::Reader reader(levels_, -1);
    PictureLevels::Placement p;
    while (reader.Next(p)) {
      if (static_cast<size_t>(p.figure) >= figures_.size() || figures_[static_cast<size_t>(p.figure)].empty())
        continue;
      const std::array<double, 6> m = {static_cast<double>(p.matrix[0]) / 65536,
                                       static_cast<double>(p.matrix[1]) / 65536,
                                       static_cast<double>(p.matrix[2]) / 65536,
                                       static_cast<double>(p.matrix[3]) / 65536,
                                       static_cast<double>(p.x),
                                       static_cast<double>(p.y)};
      const double scale = std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3]));
      take(m, p.figure, scale * figure_extents_[static_cast<size_t>(p.figure)]);
    }
  }

  void CloseRun() {
    if (run_.look < 0) return;
    if (path_open_) out_ += "\"/>";
    out_ += "</g>";
    run_ = {};
    path_open_ = false;
  }
  void OpenRun(const Run& run) {
    CloseRun();
    const PictureLevels::Look& l = levels_.looks()[static_cast<size_t>(run.look)];
    out_ += "<g class=\"";
    if (run.layer == boxes_) {
      out_ += "b";
    } else {
      out_ += "l";
      Int(out_, run.layer);
    }
    out_ += run.text ? " x c" : " c";
    Int(out_, l.colour);
    if (!run.text) {
      out_ += " t";
      Int(out_, l.linetype);
      out_ += " w";
      Int(out_, l.width);
    }
    out_ += "\">";
    run_ = run;
  }
  void Element(const LevelElement& e, const Run& run) {
    if (!(run == run_)) OpenRun(run);
    if (run.text) {
      Text(e);
    } else {
      Path(e);
    }
  }
  // A number of the run's path: a blank before it unless a minus sign or a command letter parts it.
  void Number(int64_t value) {
    if (value >= 0 && last_is_number_) out_ += ' ';
    Int(out_, value);
    last_is_number_ = true;
  }
  void Command(char c) {
    out_ += c;
    last_is_number_ = false;
  }
  void Path(const LevelElement& e) {
    if (!path_open_) {
      out_ += "<path d=\"";
      path_open_ = true;
      last_is_number_ = false;
    }
    using Kind = PictureElement::Kind;
    const auto kind = static_cast<Kind>(e.label);
    if (e.label == 0) {
      Command('M');
      Number(e.xs[0]);
      Number(e.ys[0]);
      Command('h');
      Number(1);
      return;
    }
    if (kind == Kind::kLine || kind == Kind::kPolyline) {
      Command('M');
      Number(e.xs[0]);
      Number(e.ys[0]);
      Command('l');
      for (size_t i = 1; i < e.xs.size(); ++i) {
        Number(e.xs[i] - e.xs[i - 1]);
        Number(e.ys[i] - e.ys[i - 1]);
      }
      return;
    }
    // A curve by its rim's points at the start, halfway and at the end: SVG arcs of at most a half
    // turn each.
    const double parts = std::ldexp(1.0, AngleBits(e.rx));
    const double rotation = static_cast<double>(e.rotation) / parts * kTau;
    const double start = static_cast<double>(e.start) / parts * kTau;
    const double sweep = static_cast<double>(e.sweep) / parts * kTau;
    const auto rx = static_cast<double>(e.rx), ry = static_cast<double>(e.ry);
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    auto at = [&](double t, int64_t& x, int64_t& y) {
      const double ex = rx * std::cos(t), ey = ry * std::sin(t);
      x = std::llround(static_cast<double>(e.xs[0]) + ex * cr - ey * sr);
      y = std::llround(static_cast<double>(e.ys[0]) + ex * sr + ey * cr);
    };
    int64_t x = 0, y = 0;
    at(start, x, y);
    Command('M');
    Number(x);
    Number(y);
    const int halves = std::fabs(sweep) > kTau / 2 ? 2 : 1;
    for (int k = 1; k <= halves; ++k) {
      at(start + sweep * k / halves, x, y);
      Command('A');
      Number(e.rx);
      Number(e.ry);
      out_ += ' ';
      Decimal(out_, rotation * 360 / kTau, 2);
      out_ += sweep >= 0 ? " 0 1" : " 0 0";
      last_is_number_ = true;
      Number(x);
      Number(y);
    }
  }
  // The text's own space (along its line, and down its glyphs) into the picture's, where y runs up.
  void Text(const LevelElement& e) {
    if (path_open_) {
      out_ += "\"/>";
      path_open_ = false;
    }
    out_ += "<text transform=\"matrix(";
    const double m[4] = {static_cast<double>(e.matrix[0]) / 64, static_cast<double>(e.matrix[1]) / 64,
                         -static_cast<double>(e.matrix[2]) / 64, -static_cast<double>(e.matrix[3]) / 64};
    for (double v : m) {
      Decimal(out_, v, 3);
      out_ += ' ';
    }
    Int(out_, e.xs[0]);
    out_ += ' ';
    Int(out_, e.ys[0]);
    out_ += ")\" font-size=\"1\"";
    if (e.flag) out_ += " class=\"v\" x=\".5\"";
    if (e.length > 0) {
      out_ += " textLength=\"";
      Decimal(out_, static_cast<double>(e.length) / 256, 3);
      out_ += '"';
    }
    out_ += '>';
    output::AppendHtmlUtf8(out_, e.text);
    out_ += "</text>";
  }

  const PictureLevels& levels_;
  int level_;
  uint64_t limit_;
  int boxes_;
  std::string out_;
  Run run_;
  bool path_open_ = false;
  bool last_is_number_ = false;
  int smallest_ = 0;
  int64_t left_out_ = 0;
  bool figures_read_ = false;
  std::vector<std::vector<Placed>> figures_;
  std::vector<double> figure_extents_;
};

}  // namespace

std::optional<StaticPicture> PictureSvg(const PictureLevels& levels, int level, const PictureFrame& frame,
                                        std::string_view label, uint64_t limit) {
  SvgWriter writer(levels, level, limit);
  // The smallest elements go first, as few of them as the limit asks.
  const std::array<uint64_t, kSizeClasses> sizes = writer.Sizes();
  uint64_t total = 0;
  for (uint64_t bytes : sizes) total += bytes;
  int smallest = 0;
  while (smallest < kSizeClasses && total > limit * 9 / 10) total -= sizes[static_cast<size_t>(smallest++)];
  for (; smallest <= kSizeClasses; ++smallest) {
    if (writer.Write(frame, label, smallest)) {
      return StaticPicture{std::move(writer.out()), writer.left_out(),
                           smallest > 0 ? std::ldexp(1.0, smallest - 1) : 0};
    }
  }
  return std::nullopt;
}

}  // namespace tavlo
