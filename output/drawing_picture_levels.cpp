// The picture's levels: every layer's elements written at a few resolutions, merged where a level's
// cells show nothing more of them, and read back for the page's picture without a script.
#include "output/drawing_picture_levels.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "output/drawing_picture_geometry.h"
#include "output/html_text.h"
#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {

namespace {

constexpr size_t kWriteBlock = size_t{1} << 20;
constexpr size_t kReadBlock = size_t{1} << 20;
// A level's cells reach this far beyond the frame for merging; beyond them nothing is merged.
constexpr double kMergingMargin = 1.0 / 16;
// The most cells a curve's rim is looked at in, for merging.
constexpr int kMaxRimSamples = 4096;
constexpr double kTurn = 360;
constexpr double kTau = 6.283185307179586;

// A number's digits at `at` (at most 13), and where they end.
char* DigitsAt(char* at, uint64_t value) {
  while (value >= 32) {
    *at++ = static_cast<char>(0x5F + (value & 31));
    value >>= 5;
  }
  *at++ = static_cast<char>(0x3F + value);
  return at;
}
char* SignedAt(char* at, int64_t value) {
  return DigitsAt(at, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}
void PutDigits(std::string& out, uint64_t value) {
  char digits[13];
  out.append(digits, static_cast<size_t>(DigitsAt(digits, value) - digits));
}
void PutSigned(std::string& out, int64_t value) {
  PutDigits(out, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}
constexpr size_t kMostDigits = 13;

// A text in a level's stream, escaped into `escaped`: its length in the units a script counts, then
// its characters with "\" and "<" as "\\" and "\l"; at most 13 + 2 * its bytes.
char* TextAt(char* at, std::string_view utf8, std::string& escaped) {
  escaped.clear();
  for (char c : utf8) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '<') {
      escaped += "\\l";
    } else {
      escaped += c;
    }
  }
  at = DigitsAt(at, output::Utf16Length(escaped));
  return std::copy(escaped.begin(), escaped.end(), at);
}

// A level's text as it is written: each element's digits go straight into room made for it.
class LevelText {
 public:
  // Room for `bytes` more after what the text holds, to be written at the pointer.
  char* Room(size_t bytes) {
    // Grown as a string grows, so that a small level takes little memory.
    if (data_.size() - used_ < bytes) data_.resize(std::max({used_ + bytes, 2 * data_.size(), size_t{4096}}));
    return data_.data() + used_;
  }
  // What was written into the room ends at `end`.
  void Commit(const char* end) { used_ = static_cast<size_t>(end - data_.data()); }
  std::string_view View() const { return {data_.data(), used_}; }
  size_t size() const { return used_; }
  void Clear() {
    used_ = 0;
    // A long element grew the room beyond a block's: the memory goes back.
    if (data_.size() > 2 * kBlock) std::string().swap(data_);
  }
  void Release() {
    used_ = 0;
    std::string().swap(data_);
  }
  static constexpr size_t kBlock = size_t{1} << 20;

 private:
  std::string data_;
  size_t used_ = 0;
};

// Halves away from zero, without the library's call (every point of every level passes here); the
// values are finite and within the picture's reach, far inside the range of the result.
int64_t Round(double value) {
  if (!(std::fabs(value) < 4e18))
    return value > 0 ? int64_t{4'000'000'000'000'000'000} : -int64_t{4'000'000'000'000'000'000};
  return static_cast<int64_t>(value < 0 ? value - 0.5 : value + 0.5);
}

// Where a look's key starts its search in an open table of `slots` (a power of two) slots.
size_t LookSlot(uint64_t key, size_t slots) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 40) & (slots - 1);
}

bool PowerOfTwo(double value) {
  int exponent = 0;
  return std::isfinite(value) && std::frexp(value, &exponent) == 0.5 && exponent > -1000 && exponent < 1000;
}

// The bytes of the UTF-8 character that starts with `lead`.
size_t Utf8Bytes(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// An angle in degrees as parts of a turn, from 0 to `parts`.
int64_t TurnParts(double degrees, int bits) {
  const auto parts = static_cast<double>(int64_t{1} << bits);
  double turns = std::fmod(degrees / kTurn, 1.0);
  if (turns < 0) turns += 1;
  const int64_t value = Round(turns * parts);
  return value >= (int64_t{1} << bits) ? 0 : value;
}

// Whether the cells an element covers add one to a layer's: a bitmap of the cells around the frame.
class Coverage {
 public:
  Coverage(int64_t min_x, int64_t min_y, int64_t width, int64_t height)
      : min_x_(min_x),
        min_y_(min_y),
        width_(width),
        height_(height),
        bits_(static_cast<size_t>((width * height + 63) / 64), 0) {}

  void Clear() {
    if (!dirty_) return;
    std::fill(bits_.begin(), bits_.end(), 0);
    dirty_ = false;
  }
  // Marks the cell; true when it was not marked before (a cell outside the bitmap always is).
  bool Mark(int64_t x, int64_t y) {
    x -= min_x_;
    y -= min_y_;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return true;
    const auto at = static_cast<size_t>(y * width_ + x);
    const uint64_t bit = uint64_t{1} << (at & 63);
    uint64_t& word = bits_[at >> 6];
    if ((word & bit) != 0) return false;
    word |= bit;
    dirty_ = true;
    return true;
  }
  // The cells along a segment between two cells, every one it passes through at least once.
  bool MarkSegment(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    // A segment far beyond the bitmap is new wherever it runs; it is not walked cell by cell.
    if (dx - dy > 4 * (width_ + height_)) return true;
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    bool fresh = false;
    for (;;) {
      fresh |= Mark(x0, y0);
      if (x0 == x1 && y0 == y1) return fresh;
      const int64_t twice = 2 * err;
      if (twice >= dy) {
        err += dy;
        x0 += sx;
      }
      if (twice <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }

 private:
  int64_t min_x_, min_y_, width_, height_;
  std::vector<uint64_t> bits_;
  bool dirty_ = false;
};

}  // namespace

int AngleBits(int64_t radius) {
  int bits = 0;
  while (bits < 62 && (int64_t{1} << bits) <= radius) ++bits;
  return std::clamp(bits + 3, 8, 30);
}

// One level's text as it is written: the elements of each stream in cells, merged where its cells
// show nothing new, into its work file.
class PictureLevels::Writer {
 public:
  // `merging`: the level merges what adds no cell to its stream (the layers' own elements only).
  Writer(std::string path, ByteBudget& budget, PictureText& text, double ratio, double origin_x,
         double origin_y, double frame_cells_x, double frame_cells_y, bool merging)
      : path_(std::move(path)),
        budget_(budget),
        text_(text),
        ratio_(ratio),
        inverse_(PowerOfTwo(ratio) ? 1 / ratio : 0),
        origin_x_(origin_x),
        origin_y_(origin_y) {
    if (merging) {
      const double cells = std::max(frame_cells_x, frame_cells_y);
      const auto margin = static_cast<int64_t>(std::ceil(kMergingMargin * cells));
      const int64_t width = static_cast<int64_t>(std::ceil(frame_cells_x)) + 2 * margin + 1;
      const int64_t height = static_cast<int64_t>(std::ceil(frame_cells_y)) + 2 * margin + 1;
      for (auto& coverage : coverage_) coverage = std::make_unique<Coverage>(-margin, -margin, width, height);
    }
    OpenedFile file = CreateWorkFile(path_);
    if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path_);
    if (file.fd < 0) FailWithPath(messages::kCannotCreateFile, path_);
    fd_ = file.fd;
  }
  ~Writer() {
    if (fd_ >= 0) close(fd_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A layer of a figure: the look is named again only where the layer changes.
  void StartStreamIfOther(int stream) {
    if (stream != stream_) {
      stream_ = stream;
      look_ = -1;
    }
  }
  void StartStream(int stream) {
    stream_ = stream;
    stream_started_ = false;
    look_ = -1;
    record_ = 0;
    for (auto& coverage : coverage_) {
      if (coverage) coverage->Clear();
    }
  }
  // The figures' text: the elements after it are figure n's.
  void StartFigure(int figure) {
    if (text_.dropped) return;
    char* at = buffer_.Room(1 + kMostDigits);
    *at++ = '%';
    buffer_.Commit(DigitsAt(at, static_cast<uint64_t>(figure)));
    stream_ = -1;
    q_stream_ = -1;
  }

  // The element in this level's cells, unless it adds nothing to what its stream shows already; the
  // segments it adds.
  int64_t Add(const PictureElement& e, int look, int key, uint64_t limit) {
    if (text_.dropped) return 0;
    LevelElement& q = element_;
    Quantise(e, q);
    Coverage* coverage = coverage_[static_cast<size_t>(key)].get();
    if (coverage != nullptr && !Covers(q, *coverage)) {
      text_.merged += 1;
      return 0;
    }
    Put(q, look);
    text_.elements += 1;
    const int64_t segments = Segments(q);
    text_.segments += segments;
    if (buffer_.size() >= kWriteBlock) Flush();
    if (text_.bytes + buffer_.size() > limit) Drop();
    return segments;
  }

  void Finish() {
    if (text_.dropped) return;
    Flush();
    if (close(fd_) != 0) FailWithPath(messages::kCannotWriteFile, path_);
    fd_ = -1;
  }

 private:
  // Dividing by a power of two is multiplying by its inverse, to the last bit.
  double CellX(double x) const {
    return inverse_ > 0 ? (x - origin_x_) * inverse_ : (x - origin_x_) / ratio_;
  }
  double CellY(double y) const {
    return inverse_ > 0 ? (y - origin_y_) * inverse_ : (y - origin_y_) / ratio_;
  }

  // What a browser strokes for the element: the lines between its points, a curve as some sixteen.
  static int64_t Segments(const LevelElement& q) {
    if (q.label == 0) return 1;
    if (q.label <= static_cast<uint8_t>(PictureElement::Kind::kPolyline))
      return static_cast<int64_t>(q.xs.size()) - 1;
    return q.label == static_cast<uint8_t>(PictureElement::Kind::kText) ? 4 : 16;
  }

  void Quantise(const PictureElement& e, LevelElement& q) {
    using Kind = PictureElement::Kind;
    q.label = static_cast<uint8_t>(e.kind);
    q.merged_label = 0;
    q.placed = e.placed;
    q.flag = false;
    q.record = e.record;
    q.xs.clear();
    q.ys.clear();
    auto dot = [&](int64_t x, int64_t y) {
      q.merged_label = q.label;
      q.label = 0;
      q.xs.assign(1, x);
      q.ys.assign(1, y);
    };
    if (e.kind == Kind::kLine || e.kind == Kind::kPolyline) {
      picture::Thinning thinning(0.5);
      for (size_t i = 0; i < e.xs.size(); ++i) {
        if (thinning.Add(Round(CellX(static_cast<double>(e.xs[i]))),
                         Round(CellY(static_cast<double>(e.ys[i]))))) {
          q.xs.push_back(thinning.kept_x());
          q.ys.push_back(thinning.kept_y());
        }
      }
      if (thinning.End()) {
        q.xs.push_back(thinning.kept_x());
        q.ys.push_back(thinning.kept_y());
      }
      if (q.xs.size() < 2) {
        dot(q.xs.empty() ? 0 : q.xs[0], q.ys.empty() ? 0 : q.ys[0]);
      } else if (e.kind == Kind::kLine && q.xs.size() > 2) {
        q.label = static_cast<uint8_t>(Kind::kPolyline);
      }
      return;
    }
    const int64_t x = Round(CellX(static_cast<double>(e.xs[0]))),
                  y = Round(CellY(static_cast<double>(e.ys[0])));
    if (e.kind == Kind::kText) {
      for (size_t i = 0; i < 4; ++i) q.matrix[i] = Round(e.matrix[i] / ratio_ * 64);
      q.length = Round(e.length * 256);
      const double line = std::max(e.length, 1.0);
      const double along = std::hypot(e.matrix[0], e.matrix[1]) / ratio_ * line;
      const double up = std::hypot(e.matrix[2], e.matrix[3]) / ratio_;
      if (std::max(along, up) < 1) {
        dot(x, y);
        return;
      }
      q.flag = e.vertical;
      q.xs.assign(1, x);
      q.ys.assign(1, y);
      q.text = e.text;
      return;
    }
    q.rx = Round(e.radius_x / ratio_);
    q.ry = Round(e.radius_y / ratio_);
    if (q.rx == 0) {
      dot(x, y);
      return;
    }
    q.xs.assign(1, x);
    q.ys.assign(1, y);
    q.flag = q.rx != q.ry;
    const int bits = AngleBits(q.rx);
    const auto parts = static_cast<double>(int64_t{1} << bits);
    // A round curve's start is where it starts on the sheet; an ellipse's is along its own axes.
    q.rotation = q.flag ? TurnParts(e.rotation, bits) : 0;
    q.start = TurnParts(q.flag ? e.start : e.start + e.rotation, bits);
    q.sweep = std::clamp<int64_t>(Round(e.sweep / kTurn * parts), -(int64_t{1} << bits), int64_t{1} << bits);
  }

  // Whether the element marks a cell of its layer that nothing before it marked.
  bool Covers(const LevelElement& q, Coverage& coverage) {
    bool fresh = false;
    if (q.label == 0) return coverage.Mark(q.xs[0], q.ys[0]);
    if (q.label <= static_cast<uint8_t>(PictureElement::Kind::kPolyline)) {
      for (size_t i = 1; i < q.xs.size(); ++i)
        fresh |= coverage.MarkSegment(q.xs[i - 1], q.ys[i - 1], q.xs[i], q.ys[i]);
      return fresh;
    }
    const auto cx = static_cast<double>(q.xs[0]), cy = static_cast<double>(q.ys[0]);
    if (q.label == static_cast<uint8_t>(PictureElement::Kind::kText)) {
      // The text by three lines along it, at its foot, its middle and its top (down a vertical one's
      // column): what it covers of its box, near enough to tell whether it adds to its layer.
      const double m0 = static_cast<double>(q.matrix[0]) / 64, m1 = static_cast<double>(q.matrix[1]) / 64;
      const double m2 = static_cast<double>(q.matrix[2]) / 64, m3 = static_cast<double>(q.matrix[3]) / 64;
      const double line = std::max(static_cast<double>(q.length) / 256, 1.0);
      for (double across : {0.0, 0.5, 1.0}) {
        const double u0 = q.flag ? across : 0, v0 = q.flag ? 0 : across;
        const double u1 = q.flag ? across : line, v1 = q.flag ? -line : across;
        fresh |= coverage.MarkSegment(Round(cx + m0 * u0 + m2 * v0), Round(cy + m1 * u0 + m3 * v0),
                                      Round(cx + m0 * u1 + m2 * v1), Round(cy + m1 * u1 + m3 * v1));
      }
      return fresh;
    }
    // A curve along its rim, a cell or so apart: each step turns the point on the unit circle on.
    const int bits = AngleBits(q.rx);
    const auto parts = static_cast<double>(int64_t{1} << bits);
    const bool whole = q.label == static_cast<uint8_t>(PictureElement::Kind::kCircle) ||
                       q.label == static_cast<uint8_t>(PictureElement::Kind::kEllipse);
    const double start = static_cast<double>(q.start) / parts * kTau;
    const double sweep = whole ? kTau : static_cast<double>(q.sweep) / parts * kTau;
    const double rotation = static_cast<double>(q.rotation) / parts * kTau;
    const auto rx = static_cast<double>(q.rx), ry = static_cast<double>(q.flag ? q.ry : q.rx);
    const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) * rx)), 4, kMaxRimSamples);
    const double cr = std::cos(rotation), sr = std::sin(rotation);
    const double step_c = std::cos(sweep / n), step_s = std::sin(sweep / n);
    double c = std::cos(start), s = std::sin(start);
    for (int i = 0; i <= n; ++i) {
      const double ex = rx * c, ey = ry * s;
      fresh |= coverage.Mark(Round(cx + ex * cr - ey * sr), Round(cy + ex * sr + ey * cr));
      const double next_c = c * step_c - s * step_s;
      s = s * step_c + c * step_s;
      c = next_c;
    }
    return fresh;
  }

  void Put(const LevelElement& q, int look) {
    // Every number of the element takes at most kMostDigits: a stream and a look with their marks,
    // the head and the record, up to six numbers of a curve or text, two for each point, and a
    // text's length and its characters escaped.
    char* at = buffer_.Room(kMostDigits * (12 + 2 * q.xs.size()) + 2 * q.text.size());
    if (!stream_started_ || stream_ != q_stream_) {
      *at++ = '#';
      at = DigitsAt(at, static_cast<uint64_t>(stream_));
      stream_started_ = true;
      q_stream_ = stream_;
    }
    if (look != look_) {
      *at++ = '!';
      at = DigitsAt(at, static_cast<uint64_t>(look));
      look_ = look;
    }
    at = DigitsAt(at, q.label | (q.placed ? 8u : 0u) | (q.flag ? 16u : 0u));
    at = SignedAt(at, q.record - record_);
    record_ = q.record;
    using Kind = PictureElement::Kind;
    const auto kind = static_cast<Kind>(q.label);
    if (q.label == 0) {
      at = DigitsAt(at, q.merged_label);
      at = SignedAt(at, q.xs[0]);
      at = SignedAt(at, q.ys[0]);
    } else if (kind == Kind::kLine || kind == Kind::kPolyline) {
      if (kind == Kind::kPolyline) at = DigitsAt(at, q.xs.size());
      at = SignedAt(at, q.xs[0]);
      at = SignedAt(at, q.ys[0]);
      for (size_t i = 1; i < q.xs.size(); ++i) {
        at = SignedAt(at, q.xs[i] - q.xs[i - 1]);
        at = SignedAt(at, q.ys[i] - q.ys[i - 1]);
      }
    } else {
      at = SignedAt(at, q.xs[0]);
      at = SignedAt(at, q.ys[0]);
      if (kind == Kind::kText) {
        for (int64_t m : q.matrix) at = SignedAt(at, m);
        at = DigitsAt(at, static_cast<uint64_t>(q.length));
        at = TextAt(at, q.text, escaped_);
      } else {
        at = DigitsAt(at, static_cast<uint64_t>(q.rx));
        if (q.flag) {
          at = DigitsAt(at, static_cast<uint64_t>(q.ry));
          at = DigitsAt(at, static_cast<uint64_t>(q.rotation));
        }
        if (kind == Kind::kArc || kind == Kind::kEllipticArc) {
          at = DigitsAt(at, static_cast<uint64_t>(q.start));
          at = SignedAt(at, q.sweep);
        }
      }
    }
    buffer_.Commit(at);
  }

  void Flush() {
    if (buffer_.size() == 0 || text_.dropped) return;
    budget_.Charge(static_cast<int64_t>(buffer_.size()));
    if (!WriteAll(fd_, buffer_.View())) FailWithPath(messages::kCannotWriteFile, path_);
    text_.bytes += buffer_.size();
    buffer_.Clear();
  }

  // Too large for the page: nothing more of it is written.
  void Drop() {
    text_.dropped = true;
    buffer_.Release();
    for (auto& coverage : coverage_) coverage.reset();
    close(fd_);
    fd_ = -1;
  }

  std::string path_;
  ByteBudget& budget_;
  PictureText& text_;
  double ratio_;
  double inverse_;  // of a ratio that is a power of two, else 0
  double origin_x_, origin_y_;
  int fd_ = -1;
  LevelText buffer_;
  std::string escaped_;  // a text's characters as the level writes them
  // Elements like their layer's dominant look, and those that differ from it, merge apart: the view
  // of the differences must not lose an element under one that matches.
  std::array<std::unique_ptr<Coverage>, 2> coverage_;
  int stream_ = 0;
  int q_stream_ = -1;  // the stream the text names last
  bool stream_started_ = false;
  int look_ = -1;
  int64_t record_ = 0;
  LevelElement element_;
};

PictureLevels::PictureLevels(const DrawingPicture& picture, std::vector<Dominant> dominant)
    : picture_(picture), budget_(picture.budget()), dominant_(std::move(dominant)) {}

PictureLevels::~PictureLevels() = default;

namespace {

// A level's text (or its figures', or the placements' for level -1) in the work folder.
std::string LevelFile(const std::string& memo_folder, int level, bool figures) {
  if (level < 0) return memo_folder + "PICTI.DAT";
  return memo_folder + (figures ? "PICTF" : "PICTL") + std::to_string(level) + ".DAT";
}

}  // namespace

void RemoveLevelFiles(const std::string& memo_folder) {
  (void)unlink(LevelFile(memo_folder, -1, false).c_str());
  for (int level = 0; level < PictureLevels::kLevels; ++level) {
    for (bool figures : {false, true}) (void)unlink(LevelFile(memo_folder, level, figures).c_str());
  }
}

std::string PictureLevels::LevelPath(int level, bool figures) const {
  return LevelFile(picture_.memo_folder(), level, figures);
}

int PictureLevels::LookOf(const PictureElement& e) {
  const Look look{e.colour, e.linetype, e.width};
  // Runs of one look are common; the table is asked only when the look changes.
  if (last_look_ >= 0 && looks_[static_cast<size_t>(last_look_)] == look) return last_look_;
  const uint64_t key = static_cast<uint64_t>(static_cast<uint16_t>(look.colour)) << 32 |
                       static_cast<uint64_t>(static_cast<uint16_t>(look.linetype)) << 16 |
                       static_cast<uint16_t>(look.width);
  if (2 * (looks_.size() + 1) > look_slots_.size()) {
    // Twice the slots, the looks put in again.
    std::vector<std::pair<uint64_t, int>> slots(std::max<size_t>(64, 2 * look_slots_.size()), {0, -1});
    for (const auto& slot : look_slots_) {
      if (slot.second < 0) continue;
      size_t at = LookSlot(slot.first, slots.size());
      while (slots[at].second >= 0) at = (at + 1) & (slots.size() - 1);
      slots[at] = slot;
    }
    look_slots_ = std::move(slots);
  }
  size_t at = LookSlot(key, look_slots_.size());
  while (look_slots_[at].second >= 0 && look_slots_[at].first != key)
    at = (at + 1) & (look_slots_.size() - 1);
  if (look_slots_[at].second < 0) {
    look_slots_[at] = {key, static_cast<int>(looks_.size())};
    looks_.push_back(look);
  }
  last_look_ = look_slots_[at].second;
  return last_look_;
}

void PictureLevels::Encode(uint64_t limit) {
  const PictureFrame& frame = picture_.frame();
  origin_x_ = frame.StepsX();
  origin_y_ = frame.StepsY();
  const double wide = frame.width / frame.step, high = frame.height / frame.step;
  const double longer = std::max(wide, high);
  // The finest level is the picture's own grid over the sheet; without a sheet, as many cells over
  // what the drawing draws, but never finer than the grid it was taken in.
  const double finest = std::max(1.0, longer / DrawingPicture::kSheetSteps);
  levels_.assign(kLevels, PictureLevel{});
  for (int k = 0; k < kLevels; ++k) {
    PictureLevel& level = levels_[static_cast<size_t>(k)];
    level.ratio = finest * std::ldexp(1.0, k);
    level.cells = longer / level.ratio;
  }
  differences_.assign(static_cast<size_t>(picture_.layer_streams()), Differences{});
  // Most pages take the finest level whole; the level a picture without the script is drawn from is
  // written with it, the others only when a page needs them (EncodeRemaining).
  EncodeDirect(limit, {0, StaticLevel()}, true);
  EncodeFigures(limit);
}

void PictureLevels::EncodeRemaining(uint64_t limit) {
  std::vector<int> remaining;
  for (int k = 0; k < kLevels; ++k) {
    if (!levels_[static_cast<size_t>(k)].direct.encoded) remaining.push_back(k);
  }
  if (!remaining.empty()) EncodeDirect(limit, remaining, false);
}

int PictureLevels::StaticLevel() const {
  for (int k = 0; k < kLevels; ++k) {
    if (levels_[static_cast<size_t>(k)].cells <= kStaticCells) return k;
  }
  return kLevels - 1;
}

bool PictureLevels::FinestSuffices(uint64_t budget, int64_t draw_limit) const {
  const PictureLevel& finest = levels_.front();
  uint64_t figures = instances_.bytes;
  for (const PictureLevel& level : levels_) figures += level.figures.bytes;
  return !finest.direct.dropped && finest.direct.bytes + figures <= budget &&
         finest.direct.segments <= draw_limit;
}

void PictureLevels::EncodeDirect(uint64_t limit, const std::vector<int>& which, bool count) {
  const PictureFrame& frame = picture_.frame();
  const double wide = frame.width / frame.step, high = frame.height / frame.step;
  std::vector<std::unique_ptr<Writer>> writers;
  for (int k : which) {
    PictureLevel& level = levels_[static_cast<size_t>(k)];
    if (level.direct.encoded) continue;
    level.direct.encoded = true;
    writers.push_back(std::make_unique<Writer>(LevelPath(k, false), budget_, level.direct, level.ratio,
                                               origin_x_, origin_y_, wide / level.ratio, high / level.ratio,
                                               level.cells <= kMergingCells));
  }
  PictureElement e;
  // The layers in order, then the boxes.
  for (int stream = 0; stream <= picture_.layer_streams(); ++stream) {
    const bool boxes = stream == picture_.layer_streams();
    for (auto& writer : writers) writer->StartStream(stream);
    DrawingPicture::Reader reader = picture_.Read(boxes ? DrawingPicture::kBoxes : stream);
    while (reader.Next(e)) {
      const int key = boxes ? 0 : Differs(stream, e, count ? 1 : 0);
      const int look = LookOf(e);
      for (auto& writer : writers) writer->Add(e, look, key, limit);
    }
  }
  for (auto& writer : writers) writer->Finish();
}

// Whether the element differs from its layer's dominant colour, linetype or width (a text only by its
// colour); counted `times` for the table.
int PictureLevels::Differs(int layer, const PictureElement& element, int64_t times) {
  if (layer < 1 || static_cast<size_t>(layer) > dominant_.size()) return 0;
  const Dominant& dominant = dominant_[static_cast<size_t>(layer - 1)];
  const bool text = element.kind == PictureElement::Kind::kText;
  const bool colour = element.colour != dominant.colour;
  const bool linetype = !text && element.linetype != dominant.linetype;
  const bool width = !text && element.width != dominant.width;
  Differences& counted = differences_[static_cast<size_t>(layer)];
  counted.colour += colour ? times : 0;
  counted.linetype += linetype ? times : 0;
  counted.width += width ? times : 0;
  return colour || linetype || width ? 1 : 0;
}

void PictureLevels::EncodeFigures(uint64_t limit) {
  EncodeInstances(limit);
  PictureElement e;
  std::vector<std::unique_ptr<Writer>> writers;
  // The figures in their own coordinates, in cells of the largest placement of each: a point of the
  // figure is as fine as the finest place it is drawn needs.
  std::vector<std::vector<int64_t>> placed_segments(
      kLevels, std::vector<int64_t>(static_cast<size_t>(picture_.figures()), 0));
  for (int k = 0; k < kLevels; ++k) {
    PictureLevel& level = levels_[static_cast<size_t>(k)];
    writers.push_back(
        std::make_unique<Writer>(LevelPath(k, true), budget_, level.figures, level.ratio, 0, 0, 0, 0, false));
  }
  DrawingPicture::Reader definitions = picture_.Read(DrawingPicture::kDefinitions);
  int figure = -1, layer = -1;
  while (definitions.NextDefinition(figure, layer, e)) {
    const double scale = picture_.FigureScale(figure);
    e.record = 0;
    e.xs.clear();
    e.ys.clear();
    const bool circle = e.kind == PictureElement::Kind::kCircle;
    const size_t points = circle ? 1 : definitions.local_ys.size();
    for (size_t i = 0; i < points; ++i) {
      e.xs.push_back(std::llround(definitions.local_xs[i] * scale));
      e.ys.push_back(std::llround(definitions.local_ys[i] * scale));
    }
    if (circle) {
      e.radius_x = e.radius_y = std::fabs(definitions.local_xs[1] * scale);
      e.rotation = e.start = 0;
      e.sweep = 360;
    }
    // Each placement of the figure draws the element once more.
    Differs(layer, e, placements_[static_cast<size_t>(figure)]);
    const int look = LookOf(e);
    for (int k = 0; k < kLevels; ++k) {
      Writer& writer = *writers[static_cast<size_t>(k)];
      if (figure != last_figure_written_) writer.StartFigure(figure);
      writer.StartStreamIfOther(layer);
      placed_segments[static_cast<size_t>(k)][static_cast<size_t>(figure)] += writer.Add(e, look, 0, limit);
    }
    last_figure_written_ = figure;
  }
  for (auto& writer : writers) writer->Finish();
  figure_segments_ = std::move(placed_segments);
}

// Every placement: its figure, its record, where it puts the figure and its matrix.
void PictureLevels::EncodeInstances(uint64_t limit) {
  const std::string path = LevelPath(-1, false);
  OpenedFile file = CreateWorkFile(path);
  if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path);
  if (file.fd < 0) FailWithPath(messages::kCannotCreateFile, path);
  std::string out;
  auto flush = [&] {
    if (out.empty() || instances_.dropped) return;
    budget_.Charge(static_cast<int64_t>(out.size()));
    if (!WriteAll(file.fd, out)) {
      close(file.fd);
      FailWithPath(messages::kCannotWriteFile, path);
    }
    instances_.bytes += out.size();
    out.clear();
  };
  DrawingPicture::Reader reader = picture_.Read(DrawingPicture::kInstances);
  DrawingPicture::Instance instance;
  int64_t record = 0;
  std::vector<int64_t> placements(static_cast<size_t>(picture_.figures()), 0);
  while (reader.NextInstance(instance) && !instances_.dropped) {
    const double scale = picture_.FigureScale(instance.figure);
    PutDigits(out, static_cast<uint64_t>(instance.figure));
    PutSigned(out, instance.record - record);
    record = instance.record;
    PutSigned(out, Round(instance.matrix[4] - origin_x_));
    PutSigned(out, Round(instance.matrix[5] - origin_y_));
    for (size_t i = 0; i < 4; ++i) PutSigned(out, scale > 0 ? Round(instance.matrix[i] / scale * 65536) : 0);
    instances_.elements += 1;
    placements[static_cast<size_t>(instance.figure)] += 1;
    if (out.size() >= kWriteBlock) flush();
    if (instances_.bytes + out.size() > limit) instances_.dropped = true;
  }
  flush();
  if (close(file.fd) != 0) FailWithPath(messages::kCannotWriteFile, path);
  placements_ = std::move(placements);
}

int64_t PictureLevels::PlacedSegments(int level) const {
  int64_t total = 0;
  const std::vector<int64_t>& segments = figure_segments_[static_cast<size_t>(level)];
  for (size_t f = 0; f < segments.size() && f < placements_.size(); ++f)
    total += segments[f] * placements_[f];
  return total;
}

PictureLevels::Choice PictureLevels::Choose(uint64_t budget, int64_t draw_limit) const {
  if (instances_.dropped) return {};
  const auto count = static_cast<int>(levels_.size());
  for (int finest = 0; finest < count; ++finest) {
    const PictureLevel& first = levels_[static_cast<size_t>(finest)];
    if (first.direct.dropped || !first.direct.encoded) continue;
    Choice choice{{finest}, {}};
    uint64_t total = first.direct.bytes + instances_.bytes;
    bool figures_fit = true;
    for (int k = finest; k < count; ++k) {
      const PictureLevel& level = levels_[static_cast<size_t>(k)];
      if (level.figures.dropped) {
        figures_fit = false;
        break;
      }
      if (level.figures.bytes == 0 && instances_.elements == 0) continue;
      choice.figures.push_back(k);
      total += level.figures.bytes;
    }
    if (!figures_fit) continue;
    int last = finest;
    for (int k = finest + 1; k < count; ++k) {
      const PictureLevel& level = levels_[static_cast<size_t>(k)];
      if (levels_[static_cast<size_t>(last)].direct.segments <= draw_limit) break;
      // A coarser level is worth its bytes where it draws far fewer segments.
      if (level.direct.dropped ||
          level.direct.segments * 10 > levels_[static_cast<size_t>(last)].direct.segments * 6) {
        continue;
      }
      choice.direct.push_back(k);
      total += level.direct.bytes;
      last = k;
    }
    if (total <= budget) return choice;
  }
  return {};
}

void PictureLevels::Copy(int level, bool figures, PrintWriter& out) const {
  const PictureText& text = level < 0 ? instances_
                            : figures ? levels_[static_cast<size_t>(level)].figures
                                      : levels_[static_cast<size_t>(level)].direct;
  if (text.bytes == 0) return;
  const std::string path = LevelPath(level, figures);
  OpenedFile file = OpenRegularForReading(path, false);
  if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path);
  if (file.fd < 0) FailWithPath(messages::kCannotReadFile, path);
  try {
    out.PrintFileRange(file.fd, 0, text.bytes);
  } catch (const ConversionFailure&) {
    close(file.fd);
    throw;
  }
  close(file.fd);
}

// ---- Reading a level back ----

PictureLevels::Reader::Reader(const PictureLevels& levels, int level, bool figures)
    : path_(levels.LevelPath(level, figures)) {
  if (level < 0) {
    left_ = levels.instances_.bytes;
  } else {
    const PictureLevel& l = levels.levels_[static_cast<size_t>(level)];
    left_ = figures ? l.figures.bytes : l.direct.bytes;
  }
  if (left_ == 0) return;
  OpenedFile file = OpenRegularForReading(path_, false);
  if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path_);
  if (file.fd < 0) FailWithPath(messages::kCannotReadFile, path_);
  fd_ = file.fd;
}

PictureLevels::Reader::~Reader() {
  if (fd_ >= 0) close(fd_);
}

bool PictureLevels::Reader::Refill(size_t need) {
  block_.erase(0, at_);
  at_ = 0;
  while (block_.size() < need && left_ > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, std::max(kReadBlock, need)));
    const size_t had = block_.size();
    block_.resize(had + take);
    const ssize_t got = ReadFull(fd_, block_.data() + had, take);
    if (got < 0 || static_cast<size_t>(got) != take) FailWithPath(messages::kCannotReadFile, path_);
    left_ -= take;
  }
  return block_.size() >= need;
}

uint64_t PictureLevels::Reader::Digits() {
  uint64_t value = 0;
  // A number takes at most 13 digits: where the block holds that many, they are read without looking
  // for its end.
  if (block_.size() - at_ >= 13) {
    const char* at = block_.data() + at_;
    const char* const start = at;
    for (int shift = 0; shift < 64; shift += 5) {
      const auto c = static_cast<unsigned char>(*at++);
      if (c < 0x5F) {
        value |= static_cast<uint64_t>(c - 0x3F) << shift;
        break;
      }
      value |= static_cast<uint64_t>(c - 0x5F) << shift;
    }
    at_ += static_cast<size_t>(at - start);
    return value;
  }
  for (int shift = 0; shift < 64; shift += 5) {
    if (!Fill(1)) FailWithPath(messages::kCannotReadFile, path_);
    const auto c = static_cast<unsigned char>(block_[at_++]);
    if (c >= 0x5F) {
      value |= static_cast<uint64_t>(c - 0x5F) << shift;
    } else {
      return value | static_cast<uint64_t>(c - 0x3F) << shift;
    }
  }
  return value;
}

bool PictureLevels::Reader::Next(Placement& p) {
  if (!Fill(1)) return false;
  p.figure = static_cast<int>(Digits());
  record_ += Signed();
  p.record = record_;
  p.x = Signed();
  p.y = Signed();
  for (int64_t& m : p.matrix) m = Signed();
  return true;
}

bool PictureLevels::Reader::Next(LevelElement& e) {
  for (;;) {
    if (!Fill(1)) return false;
    const char c = block_[at_];
    if (c == '#') {
      ++at_;
      stream_ = static_cast<int>(Digits());
      record_ = 0;
    } else if (c == '%') {
      ++at_;
      figure_ = static_cast<int>(Digits());
    } else if (c == '!') {
      ++at_;
      look_ = static_cast<int>(Digits());
    } else {
      break;
    }
  }
  using Kind = PictureElement::Kind;
  const uint64_t head = Digits();
  e.label = static_cast<uint8_t>(head & 7);
  e.placed = (head & 8) != 0;
  e.flag = (head & 16) != 0;
  record_ += Signed();
  e.record = record_;
  e.xs.clear();
  e.ys.clear();
  const auto kind = static_cast<Kind>(e.label);
  if (e.label == 0) {
    e.merged_label = static_cast<uint8_t>(Digits());
    e.xs.push_back(Signed());
    e.ys.push_back(Signed());
    return true;
  }
  if (kind == Kind::kLine || kind == Kind::kPolyline) {
    const uint64_t count = kind == Kind::kLine ? 2 : Digits();
    int64_t x = Signed(), y = Signed();
    e.xs.push_back(x);
    e.ys.push_back(y);
    for (uint64_t i = 1; i < count; ++i) {
      x += Signed();
      y += Signed();
      e.xs.push_back(x);
      e.ys.push_back(y);
    }
    return true;
  }
  e.xs.push_back(Signed());
  e.ys.push_back(Signed());
  if (kind == Kind::kText) {
    for (int64_t& m : e.matrix) m = Signed();
    e.length = static_cast<int64_t>(Digits());
    const auto units = static_cast<size_t>(Digits());
    // The text's UTF-16 units back to its bytes: one or two units a character.
    e.text.clear();
    size_t counted = 0;
    while (counted < units) {
      if (!Fill(1) || !Fill(Utf8Bytes(block_[at_]))) FailWithPath(messages::kCannotReadFile, path_);
      // This character and those after it that the block holds whole, taken together.
      const size_t from = at_;
      while (counted < units && at_ < block_.size()) {
        const size_t bytes = Utf8Bytes(block_[at_]);
        if (block_.size() - at_ < bytes) break;
        at_ += bytes;
        counted += bytes == 4 ? 2 : 1;
      }
      e.text.append(block_, from, at_ - from);
    }
    // The escapes undone where they stand.
    size_t kept = 0;
    for (size_t i = 0; i < e.text.size(); ++i) {
      if (e.text[i] == '\\' && i + 1 < e.text.size()) {
        e.text[kept++] = e.text[i + 1] == 'l' ? '<' : e.text[i + 1];
        ++i;
      } else {
        e.text[kept++] = e.text[i];
      }
    }
    e.text.resize(kept);
    return true;
  }
  e.rx = static_cast<int64_t>(Digits());
  e.ry = e.rx;
  e.rotation = 0;
  if (e.flag) {
    e.ry = static_cast<int64_t>(Digits());
    e.rotation = static_cast<int64_t>(Digits());
  }
  e.start = 0;
  e.sweep = int64_t{1} << AngleBits(e.rx);
  if (kind == Kind::kArc || kind == Kind::kEllipticArc) {
    e.start = static_cast<int64_t>(Digits());
    e.sweep = Signed();
  }
  return true;
}

}  // namespace tavlo
