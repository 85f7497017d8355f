// The picture as SVG: a level read back, its elements in the cells of that level, each layer's runs of
// one look as a group with one path and its texts as text; each placed figure once, placed by <use>.
// What does not fit the picture's share of the page leaves out its smallest elements first.
#include "output/drawing_picture_svg.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "output/html_text.h"

namespace tavlo {

namespace {

constexpr double kTau = 6.283185307179586;
// Around the frame, a fiftieth of its longer side.
constexpr double kMargin = 1.0 / 50;
// Elements by the cells they span, in quarters of a power of two: what is left out first when the
// picture is too large.
constexpr int kSizeClasses = 160;

void Int(std::string& out, int64_t value) {
  char text[24];
  char* const end = text + sizeof text;
  char* at = end;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) *--at = '-';
  out.append(at, static_cast<size_t>(end - at));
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
  out.append(shown.data(), shown.size());
}

int SizeClass(double cells) {
  if (!(cells >= 1)) return 0;
  return std::min(kSizeClasses - 1, 1 + static_cast<int>(4 * std::log2(std::min(cells, 1e12))));
}
// The least size of a class's elements, in cells.
double ClassSize(int size) { return size > 0 ? std::exp2((size - 1) / 4.0) : 0; }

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

// The elements of one look on one layer: a group with the layer, the look and whether it holds texts
// in its classes, which the page's style and its check boxes go by.
struct Run {
  int layer = -1;
  int look = -1;
  bool text = false;
  auto operator<=>(const Run&) const = default;
};

class SvgWriter {
 public:
  SvgWriter(const PictureLevels& levels, int level, uint64_t limit)
      : levels_(levels),
        level_(level),
        limit_(limit),
        boxes_(static_cast<int>(levels.differences().size())) {}

  // The picture leaving out the elements of the size classes below `smallest`; false when it passes
  // the limit.
  bool Write(const PictureFrame& frame, std::string_view label, int smallest) {
    smallest_ = smallest;
    left_out_ = 0;
    if (!Begin(frame, label)) return false;
    PictureLevels::Reader reader(levels_, level_);
    LevelElement e;
    int stream = -1;
    while (reader.Next(e)) {
      if (reader.stream() != stream) {
        EmitGroups();
        if (stream >= 0) out_ += kStreamClose;
        stream = reader.stream();
        stream_ = stream;
        out_ += StreamOpen(stream);
      }
      if (SizeClass(Extent(e)) < smallest_) {
        ++left_out_;
        continue;
      }
      Element(e, RunOf(stream, reader.look(), e));
      if (out_.size() + pending_ > limit_) return false;
    }
    EmitGroups();
    stream_ = -1;
    if (stream >= 0) out_ += kStreamClose;
    if (!Placements()) return false;
    out_ += kEnd;
    return out_.size() <= limit_;
  }

  // What the picture takes, leaving out each size class and those below it, worked out in one
  // reading of the level: an element's bytes do not depend on what its group holds before it (each
  // starts its path with a move), a group's markup is written while its largest element is kept, and
  // every placement is one <use>. False when not even the figures fit.
  struct Measure {
    uint64_t fixed = 0;  // what is written whatever is left out
    std::array<uint64_t, kSizeClasses> bytes{};
    std::array<int64_t, kSizeClasses> elements{};  // elements and placements by class
    int64_t never = 0;                             // placements of figures the picture does not hold
    // The sizes foretold without the groups' markup, each placement as 64 bytes: where the search
    // for what fits starts.
    std::array<uint64_t, kSizeClasses> foretold{};

    uint64_t Bytes(int smallest) const {
      uint64_t total = fixed;
      for (int size = smallest; size < kSizeClasses; ++size) total += bytes[static_cast<size_t>(size)];
      return total;
    }
    int64_t LeftOut(int smallest) const {
      int64_t total = never;
      for (int size = 0; size < smallest; ++size) total += elements[static_cast<size_t>(size)];
      return total;
    }
  };
  bool Measured(const PictureFrame& frame, std::string_view label, Measure& measure) {
    smallest_ = 0;
    if (!Begin(frame, label)) return false;
    measure.fixed = out_.size() + kEnd.size();
    out_ = std::string();
    PictureLevels::Reader reader(levels_, level_);
    LevelElement e;
    int stream = -1;
    // The largest element of each group of the stream, by its look and whether it holds texts.
    std::vector<int> largest(2 * levels_.looks().size(), -1);
    std::vector<size_t> groups;
    auto end_stream = [&] {
      for (size_t group : groups) {
        const Run run{stream, static_cast<int>(group / 2), group % 2 == 1};
        measure.bytes[static_cast<size_t>(largest[group])] += GroupMarkupBytes(run);
        largest[group] = -1;
      }
      groups.clear();
    };
    std::string text;
    while (reader.Next(e)) {
      if (reader.stream() != stream) {
        end_stream();
        stream = reader.stream();
        measure.fixed += StreamOpen(stream).size() + kStreamClose.size();
      }
      const int size = SizeClass(Extent(e));
      const Run run = RunOf(stream, reader.look(), e);
      uint64_t bytes = 0;
      if (run.text) {
        text.clear();
        Text(text, e);
        bytes = text.size();
      } else {
        PathBytes path;
        Path(path, e);
        bytes = path.bytes;
      }
      measure.bytes[static_cast<size_t>(size)] += bytes;
      measure.foretold[static_cast<size_t>(size)] += bytes;
      measure.elements[static_cast<size_t>(size)] += 1;
      const size_t group = 2 * static_cast<size_t>(run.look) + (run.text ? 1 : 0);
      if (largest[group] < 0) groups.push_back(group);
      largest[group] = std::max(largest[group], size);
    }
    end_stream();
    std::string use;
    ForEachPlacement([&](const std::array<double, 6>& m, int figure, double extent) {
      if (extent < 0) {
        ++measure.never;
        return;
      }
      const auto size = static_cast<size_t>(SizeClass(extent));
      use.clear();
      AppendUse(use, m, figure);
      measure.bytes[size] += use.size();
      measure.foretold[size] += 64;
      measure.elements[size] += 1;
    });
    return true;
  }

  std::string& out() { return out_; }
  int64_t left_out() const { return left_out_; }

 private:
  // What a group holds so far: its path's data and its texts.
  struct Group {
    std::string path;
    std::string texts;
    bool last_is_number = false;
    bool used = false;
    // A number of the path: a blank before it unless a minus sign or a command letter parts it.
    void Number(int64_t value) {
      if (value >= 0 && last_is_number) path += ' ';
      Int(path, value);
      last_is_number = true;
    }
    void Command(char c) {
      path += c;
      last_is_number = false;
    }
    void Raw(std::string_view text) { path += text; }
    void Fixed(double value, int places) { Decimal(path, value, places); }
  };
  // The bytes a path's data would take in a group, counted as Group writes them.
  struct PathBytes {
    uint64_t bytes = 0;
    bool last_is_number = false;
    void Number(int64_t value) {
      bytes += value >= 0 && last_is_number ? 1 : 0;
      uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
      bytes += value < 0 ? 2 : 1;
      while (magnitude >= 10) {
        magnitude /= 10;
        ++bytes;
      }
      last_is_number = true;
    }
    void Command(char) {
      ++bytes;
      last_is_number = false;
    }
    void Raw(std::string_view text) { bytes += text.size(); }
    void Fixed(double value, int places) {
      std::string text;
      Decimal(text, value, places);
      bytes += text.size();
    }
  };

  static constexpr std::string_view kStreamClose = "</g>";
  static constexpr std::string_view kEnd = "</g></svg>";
  std::string StreamOpen(int stream) const {
    return stream == boxes_ ? "<g id=\"LB\" class=\"boxes\">" : "<g id=\"L" + std::to_string(stream) + "\">";
  }
  static Run RunOf(int stream, int look, const LevelElement& e) {
    return {stream, look, e.label == static_cast<uint8_t>(PictureElement::Kind::kText)};
  }

  // What every picture holds, whatever it leaves out: its frame, the figures and the sheet.
  bool Begin(const PictureFrame& frame, std::string_view label) {
    out_.clear();
    stream_ = -1;
    EmitGroups();  // what a picture given up left
    out_.clear();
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
    return true;
  }

  // The figures once each, in <defs>: their elements in cells of their largest placement.
  bool Figures() {
    ReadFigures();
    if (figures_.empty()) return true;
    out_ += "<defs>";
    for (size_t f = 0; f < figures_.size(); ++f) {
      if (figures_[f].empty()) continue;
      out_ += "<g id=\"F" + std::to_string(f) + "\">";
      for (const Placed& p : figures_[f]) Element(p.element, p.run);
      EmitGroups();
      out_ += "</g>";
      if (out_.size() > limit_) return false;
    }
    out_ += "</defs>";
    return true;
  }
  bool Placements() {
    bool ok = true;
    ForEachPlacement([&](const std::array<double, 6>& m, int figure, double extent) {
      if (!ok) return;
      if (extent < 0 || SizeClass(extent) < smallest_) {
        ++left_out_;
        return;
      }
      AppendUse(out_, m, figure);
      ok = out_.size() <= limit_;
    });
    return ok;
  }
  void AppendUse(std::string& out, const std::array<double, 6>& m, int figure) const {
    const PictureLevel& l = levels_.levels()[static_cast<size_t>(level_)];
    out += "<use href=\"#F" + std::to_string(figure) + "\" transform=\"matrix(";
    for (size_t i = 0; i < 4; ++i) {
      Decimal(out, m[i], 4);
      out += ' ';
    }
    Decimal(out, m[4] / l.ratio, 1);
    out += ' ';
    Decimal(out, m[5] / l.ratio, 1);
    out += ")\"/>";
  }

  struct Placed {
    LevelElement element;
    Run run;
  };
  // The figures of the level in memory, when their text is no larger than the picture may be (a
  // picture that cannot hold them leaves them and their placements out).
  void ReadFigures() {
    if (figures_read_) return;
    figures_read_ = true;
    if (levels_.levels()[static_cast<size_t>(level_)].figures.bytes > limit_) return;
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
      // A placement of a figure the picture does not hold (left out with it) spans no cells.
      if (static_cast<size_t>(p.figure) >= figures_.size() ||
          figures_[static_cast<size_t>(p.figure)].empty()) {
        take(std::array<double, 6>{}, p.figure, -1.0);
        continue;
      }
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

  // The groups of the stream or figure that ends: one for each look, in the order of the looks, its
  // path holding every line and curve of that look.
  void EmitGroups() {
    for (auto& [run, group] : groups_) EmitGroup(run, group);
    groups_.clear();
    // A stream's groups in the order of their runs, as the figures' are.
    std::sort(stream_group_order_.begin(), stream_group_order_.end());
    for (size_t at : stream_group_order_) {
      Group& group = stream_groups_[at];
      EmitGroup({stream_, static_cast<int>(at / 2), at % 2 == 1}, group);
      group.path.clear();
      group.texts.clear();
      group.last_is_number = false;
      group.used = false;
    }
    stream_group_order_.clear();
    pending_ = 0;
  }
  void EmitGroup(const Run& run, const Group& group) {
    AppendGroupOpen(out_, run);
    // A group of lines and curves holds a path and no text, a group of texts texts only.
    if (!group.path.empty()) {
      out_ += kPathOpen;
      out_ += group.path;
      out_ += kPathClose;
    }
    out_ += group.texts;
    out_ += kGroupClose;
  }
  static constexpr std::string_view kPathOpen = "<path d=\"";
  static constexpr std::string_view kPathClose = "\"/>";
  static constexpr std::string_view kGroupClose = "</g>";
  void AppendGroupOpen(std::string& out, const Run& run) const {
    const PictureLevels::Look& l = levels_.looks()[static_cast<size_t>(run.look)];
    out += "<g class=\"";
    if (run.layer == boxes_) {
      out += "b";
    } else {
      out += "l";
      Int(out, run.layer);
    }
    out += run.text ? " x c" : " c";
    Int(out, l.colour);
    if (!run.text) {
      out += " t";
      Int(out, l.linetype);
      out += " w";
      Int(out, l.width);
    }
    out += "\">";
  }
  uint64_t GroupMarkupBytes(const Run& run) const {
    std::string open;
    AppendGroupOpen(open, run);
    return open.size() + (run.text ? 0 : kPathOpen.size() + kPathClose.size()) + kGroupClose.size();
  }
  // The group of the run: a figure's by its run, a stream's (all of one layer) by its look and
  // whether it holds texts, kept with its room from one stream to the next.
  Group& GroupOf(const Run& run) {
    if (run.layer != stream_) return groups_[run];
    const size_t at = 2 * static_cast<size_t>(run.look) + (run.text ? 1 : 0);
    if (stream_groups_.size() <= at) stream_groups_.resize(at + 1);
    Group& group = stream_groups_[at];
    if (!group.used) {
      group.used = true;
      stream_group_order_.push_back(at);
    }
    return group;
  }
  void Element(const LevelElement& e, const Run& run) {
    Group& group = GroupOf(run);
    const size_t before = group.path.size() + group.texts.size();
    if (run.text) {
      Text(group.texts, e);
    } else {
      Path(group, e);
    }
    pending_ += group.path.size() + group.texts.size() - before;
  }
  template <typename PathData>
  static void Path(PathData& g, const LevelElement& e) {
    using Kind = PictureElement::Kind;
    const auto kind = static_cast<Kind>(e.label);
    if (e.label == 0) {
      g.Command('M');
      g.Number(e.xs[0]);
      g.Number(e.ys[0]);
      g.Command('h');
      g.Number(1);
      return;
    }
    if (kind == Kind::kLine || kind == Kind::kPolyline) {
      g.Command('M');
      g.Number(e.xs[0]);
      g.Number(e.ys[0]);
      g.Command('l');
      for (size_t i = 1; i < e.xs.size(); ++i) {
        g.Number(e.xs[i] - e.xs[i - 1]);
        g.Number(e.ys[i] - e.ys[i - 1]);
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
    g.Command('M');
    g.Number(x);
    g.Number(y);
    const int halves = std::fabs(sweep) > kTau / 2 ? 2 : 1;
    for (int k = 1; k <= halves; ++k) {
      at(start + sweep * k / halves, x, y);
      g.Command('A');
      g.Number(e.rx);
      g.Number(e.ry);
      g.Raw(" ");
      g.Fixed(rotation * 360 / kTau, 2);
      g.Raw(sweep >= 0 ? " 0 1" : " 0 0");
      g.last_is_number = true;
      g.Number(x);
      g.Number(y);
    }
  }
  // The text's own space (along its line, and down its glyphs) into the picture's, where y runs up.
  static void Text(std::string& out, const LevelElement& e) {
    out += "<text transform=\"matrix(";
    const double m[4] = {static_cast<double>(e.matrix[0]) / 64, static_cast<double>(e.matrix[1]) / 64,
                         -static_cast<double>(e.matrix[2]) / 64, -static_cast<double>(e.matrix[3]) / 64};
    for (double v : m) {
      Decimal(out, v, 3);
      out += ' ';
    }
    Int(out, e.xs[0]);
    out += ' ';
    Int(out, e.ys[0]);
    out += ")\" font-size=\"1\"";
    if (e.flag) out += " class=\"v\" x=\".5\"";
    if (e.length > 0) {
      out += " textLength=\"";
      Decimal(out, static_cast<double>(e.length) / 256, 3);
      out += '"';
    }
    out += '>';
    output::AppendHtmlUtf8(out, e.text);
    out += "</text>";
  }

  const PictureLevels& levels_;
  int level_;
  uint64_t limit_;
  int boxes_;
  std::string out_;
  // The groups of the stream or figure being written, and their bytes.
  std::map<Run, Group> groups_;
  int stream_ = -1;  // the stream being written; -1 for the figures
  std::vector<Group> stream_groups_;
  std::vector<size_t> stream_group_order_;
  uint64_t pending_ = 0;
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
  SvgWriter::Measure measure;
  if (!writer.Measured(frame, label, measure)) return std::nullopt;
  // The smallest elements go first, as few of them as the limit asks: from what the sizes foretell
  // (the groups' own markup apart), up to the first that fits, then down again while a smaller one
  // still fits.
  uint64_t total = 0;
  for (uint64_t bytes : measure.foretold) total += bytes;
  int smallest = 0;
  while (smallest < kSizeClasses && total > limit) total -= measure.foretold[static_cast<size_t>(smallest++)];
  while (smallest <= kSizeClasses && measure.Bytes(smallest) > limit) ++smallest;
  if (smallest > kSizeClasses) return std::nullopt;
  constexpr int kTries = 12;
  for (int tried = 0; measure.LeftOut(smallest) > 0 && smallest > 0 && tried < kTries; ++tried) {
    if (measure.Bytes(smallest - 1) > limit) break;
    --smallest;
  }
  const bool written = writer.Write(frame, label, smallest);
  // The measure is what the writing takes, byte for byte.
  assert(written && writer.out().size() == measure.Bytes(smallest) &&
         writer.left_out() == measure.LeftOut(smallest));
  if (!written) return std::nullopt;
  return StaticPicture{std::move(writer.out()), writer.left_out(), ClassSize(smallest)};
}

}  // namespace tavlo
