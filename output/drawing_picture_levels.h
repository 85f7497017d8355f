// The picture as the page holds it: the elements of every layer written at a few resolutions, each a
// grid of cells over the frame, from the finest (a 65536th of the sheet's longer side) to one of 512
// cells. A level keeps an element as its cells show it: points in whole cells, polylines without the
// points a cell cannot tell apart, an element within one cell as a dot; on the coarser levels an
// element that adds no cell to what its layer shows already is merged into it. The page takes the
// finest level its size allows and the coarser ones a browser draws the whole sheet from quickly.
//
// The levels' text is what the page's script reads: a stream of characters none of which starts a
// tag. Numbers are digits of five bits, '?' + d for the last digit and '_' + d for one that more
// follow, the lowest first; signed ones zig-zagged. "#" n starts stream n (layer code n; the boxes
// after the last layer), "!" n sets look n of the page's look table for the elements after it, and an
// element is its head (label | placed << 3 | flag << 4), its record as a step from the one before in
// the stream, then its geometry (see LevelElement). The figures' text is the same with "%" n before
// the elements of figure n; the placements' text is, for each placement, its figure, its record as a
// step, where it puts the figure's origin (steps from the frame's corner) and its matrix in 65536ths
// of the figure's scale.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/drawing_picture.h"
#include "textio/byte_budget.h"
#include "textio/print_writer.h"

namespace tavlo {

// The levels' work files in `memo_folder`, deleted for a picture given up.
void RemoveLevelFiles(const std::string& memo_folder);

// One element as a level holds it, in its cells.
struct LevelElement {
  // 0 a dot (an element within one cell; `merged_label` says what it was), else PictureElement::Kind.
  uint8_t label = 0;
  uint8_t merged_label = 0;
  bool placed = false;
  // Curves: the radii differ (or a circle's axis is turned), so both radii and the rotation follow.
  // Texts: written vertically.
  bool flag = false;
  int64_t record = 0;
  // Dots, lines and polylines: their points; curves and texts: the centre or origin first.
  std::vector<int64_t> xs, ys;
  // Curves: radii in cells; rotation, start (0 .. 2^p) and sweep (signed) in 2^p parts of a turn,
  // with p = AngleBits(the larger radius).
  int64_t rx = 0, ry = 0;
  int64_t rotation = 0, start = 0, sweep = 0;
  // Texts: the matrix in 64ths of a cell, the line's length in 256ths of its height (0 as it is).
  std::array<int64_t, 4> matrix{};
  int64_t length = 0;
  std::string text;  // UTF-8
};

// How finely a curve's angles are written: enough that its rim moves less than a cell.
int AngleBits(int64_t radius);

// One of the texts a level writes, and what went into it.
struct PictureText {
  uint64_t bytes = 0;
  int64_t elements = 0;  // written
  int64_t merged = 0;    // merged into what their layer shows
  int64_t segments = 0;  // what a browser strokes to draw them: the lines between their points
  bool dropped = false;  // it would pass the page's limit
  bool encoded = false;  // written at all
};

struct PictureLevel {
  double cells = 0;  // across the frame's longer side
  double ratio = 1;  // the picture's steps per cell
  // The layers' own elements and the boxes; and the placed figures' elements in the figures' own
  // coordinates, in cells of their largest placement.
  PictureText direct, figures;
  // What a browser strokes to draw every placement at this level.
  int64_t placed_segments = 0;
};

class PictureLevels {
 public:
  static constexpr int kLevels = 8;
  // Levels of at most this many cells across merge what adds nothing to their layer.
  static constexpr double kMergingCells = 1024;

  // Per layer code from 1: the dominant codes, which decide whether an element differs from its layer.
  struct Dominant {
    int16_t colour = 0, linetype = 0, width = 0;
  };
  // What the levels' elements look like, in the order the page's look table lists them.
  struct Look {
    int16_t colour = 0, linetype = 0, width = 0;
    auto operator<=>(const Look&) const = default;
  };
  // Per layer code: how many of its elements differ from the layer's dominant colour, linetype and
  // width (a text only by its colour).
  struct Differences {
    int64_t colour = 0, linetype = 0, width = 0;
  };

  // The levels' work files go beside the picture's, their bytes spent from its budget.
  PictureLevels(const DrawingPicture& picture, std::vector<Dominant> dominant);
  ~PictureLevels();
  PictureLevels(const PictureLevels&) = delete;
  PictureLevels& operator=(const PictureLevels&) = delete;

  // The level a picture without the script is drawn from: the finest of at most this many cells.
  static constexpr double kStaticCells = 2048;

  // Writes the finest level and the static one, and every level of the figures and the placements,
  // reading each layer once; a text that passes `limit` bytes is dropped.
  void Encode(uint64_t limit);
  // Whether the finest level alone does for a page of `budget` bytes: it fits with the figures and the
  // placements, and it strokes no more than `draw_limit` segments. When it does not, the page needs
  // the other levels, which this writes.
  bool FinestSuffices(uint64_t budget, int64_t draw_limit) const;
  void EncodeRemaining(uint64_t limit);
  int StaticLevel() const;

  const std::vector<PictureLevel>& levels() const { return levels_; }
  const std::vector<Look>& looks() const { return looks_; }
  const std::vector<Differences>& differences() const { return differences_; }
  // Where level `k` puts cell (0, 0), in the picture's steps.
  double OriginX() const { return origin_x_; }
  double OriginY() const { return origin_y_; }

  // What the page holds: the levels of the layers' own elements, finest first, and the levels of
  // the figures' (every level from the finest on, which placements drawn small take), within `budget`
  // bytes of text together with the placements. The finest that fits, and coarser ones while the last
  // taken has more than `draw_limit` segments and a coarser one far fewer. Empty when not even the
  // coarsest fits.
  struct Choice {
    std::vector<int> direct;
    std::vector<int> figures;
  };
  Choice Choose(uint64_t budget, int64_t draw_limit) const;
  const PictureText& instances() const { return instances_; }
  // The segments every placement of every figure strokes at a level: what the levels of the figures
  // cost a browser at most.
  int64_t PlacedSegments(int level) const;

  // A level's text (or the figures', or the placements' with `level` -1), copied into the page.
  void Copy(int level, bool figures, PrintWriter& out) const;

  // A placement as the placements' text holds it: where it puts the figure's origin, in steps from
  // the frame's corner, and its matrix in 65536ths of the figure's scale.
  struct Placement {
    int figure = 0;
    int64_t record = 0;
    int64_t x = 0, y = 0;
    std::array<int64_t, 4> matrix{};
  };

  // Reads a level's text back, element by element, with the stream and look each stands in (and in
  // the figures' text the figure); or, with `level` -1, the placements.
  class Reader {
   public:
    Reader(const PictureLevels& levels, int level, bool figures = false);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool Next(LevelElement& e);
    bool Next(Placement& p);
    int stream() const { return stream_; }
    int look() const { return look_; }
    int figure() const { return figure_; }

   private:
    // At least `need` bytes after at_; false at the end.
    bool Fill(size_t need) { return block_.size() - at_ >= need || Refill(need); }
    bool Refill(size_t need);
    uint64_t Digits();
    int64_t Signed() {
      const uint64_t z = Digits();
      return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
    }
    std::string path_;
    int fd_ = -1;
    uint64_t left_ = 0;
    std::string block_;
    size_t at_ = 0;
    int stream_ = -1, look_ = 0, figure_ = -1;
    int64_t record_ = 0;
  };

 private:
  class Writer;
  std::string LevelPath(int level, bool figures) const;
  void EncodeDirect(uint64_t limit, const std::vector<int>& which, bool count);
  void EncodeFigures(uint64_t limit);
  void EncodeInstances(uint64_t limit);
  int Differs(int layer, const PictureElement& element, int64_t times);
  int LookOf(const PictureElement& e);

  const DrawingPicture& picture_;
  ByteBudget& budget_;
  std::vector<Dominant> dominant_;
  std::vector<PictureLevel> levels_;
  // The looks' places in the table, by their three codes as one key: an open table of a power of
  // two slots, at most half of them taken (-1 empty).
  std::vector<std::pair<uint64_t, int>> look_slots_;
  std::vector<Look> looks_;
  int last_look_ = -1;
  std::vector<Differences> differences_;
  PictureText instances_;
  std::vector<int64_t> placements_;  // by figure
  int last_figure_written_ = -1;
  // By level and figure: the segments one placement of the figure strokes.
  std::vector<std::vector<int64_t>> figure_segments_;
  double origin_x_ = 0, origin_y_ = 0;
};

}  // namespace tavlo
