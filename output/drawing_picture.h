// The picture of the drawing in the HTML report: every element the analysis weighs, taken once where
// the passes work it out, moved to its place on the sheet and kept per layer in work files of its own.
// Coordinates are whole steps of a fine grid over the sheet; what the page shows is made from them at
// the end (output/drawing_picture_levels.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reader/conversion.h"
#include "textio/byte_budget.h"

namespace tavlo {

// One element of the picture, on the sheet, in steps of the picture's grid (PictureFrame).
struct PictureElement {
  // What the element is, as the drawing writes it; a placed figure holds lines, polylines and circles.
  enum class Kind : uint8_t {
    kLine = 1,
    kPolyline = 2,
    kCircle = 3,
    kArc = 4,
    kEllipse = 5,
    kEllipticArc = 6,
    kText = 7,
  };
  Kind kind = Kind::kLine;
  bool placed = false;  // an element of a placed composite figure; `record` is the placement's
  int16_t colour = 0, linetype = 0, width = 0;
  int64_t record = 0;
  // Lines and polylines: their points. Curves and texts: xs[0], ys[0] is the centre or the origin.
  std::vector<int64_t> xs, ys;
  // Curves: the radii along the curve's own axes (steps), the angle of its first axis and the start
  // (degrees), and the sweep (degrees, negative where the curve runs clockwise on the sheet).
  double radius_x = 0, radius_y = 0, rotation = 0, start = 0, sweep = 0;
  // Texts: the matrix from the text's own space (along its writing line and up, in its height) to
  // steps, the length of its line in heights (0: as its characters are), and the text (UTF-8, safe
  // for a page).
  std::array<double, 4> matrix{};
  double length = 0;
  bool vertical = false;
  std::string text;
};

// Where the picture's grid lies: the sheet (or, for a drawing without one, the extent of what it
// draws) and the size of a step, in the drawing's millimetres.
struct PictureFrame {
  bool sheet = false;
  double x = 0, y = 0, width = 0, height = 0;  // the sheet or the extent, in millimetres
  double step = 1;                             // millimetres per step
  // The frame in steps, from the grid's origin.
  double StepsX() const { return x / step; }
  double StepsY() const { return y / step; }
};

class DrawingPicture : public ElementPicture {
 public:
  // The sheet is shown to 1 / kSheetSteps of its longer side.
  static constexpr double kSheetSteps = 65536;
  // Elements reach this many times the sheet's longer side beyond it; what lies further away is cut
  // off there (a line to x = 1e308 still runs off the sheet where it runs).
  static constexpr double kReach = 64;
  // Texts of the drawing kept at most, in bytes of one element; a longer one is cut at a character.
  static constexpr size_t kMaxTextBytes = 4096;

  // The layers' work files go into `memo_folder` (ending in "/"), their bytes spent from `budget`.
  DrawingPicture(std::string memo_folder, ByteBudget& budget);
  ~DrawingPicture() override;
  DrawingPicture(const DrawingPicture&) = delete;
  DrawingPicture& operator=(const DrawingPicture&) = delete;

  void TakeDefinitionRecord(const Conversion& conv) override;
  void StartCycle(const Conversion& conv) override;
  void TakeDrawnRecord(const Conversion& conv) override;
  void TakePlacedElement(const Conversion& conv) override;

  // Placed composite figures are kept once, in the figure's own coordinates as its first placement
  // draws it, and every placement as the matrix that puts the figure on the sheet.
  struct Instance {
    int figure = 0;
    int64_t record = 0;
    std::array<double, 6> matrix{};  // x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5: figure to steps
  };
  int figures() const { return static_cast<int>(figures_.size()); }
  // The most steps a unit of the figure's coordinates spans in any of its placements.
  double FigureScale(int figure) const { return figures_[static_cast<size_t>(figure)].scale; }
  int64_t instances() const { return instance_stream_.elements; }

  // After the last cycle: what is still in memory goes where the rest is; the frame is settled.
  void Finish();
  // Deletes the picture's work files, for a picture given up: they no longer take room on the disk.
  void RemoveWorkFiles();
  const std::string& memo_folder() const { return memo_folder_; }
  ByteBudget& budget() const { return budget_; }
  const PictureFrame& frame() const { return frame_; }
  // Layer codes 0, 1, ... LayerCount; the boxes that multiply weights are a stream of their own.
  int layer_streams() const { return static_cast<int>(layers_.size()); }
  static constexpr int kBoxes = -1;
  static constexpr int kDefinitions = -2;
  static constexpr int kInstances = -3;
  // The elements of a layer (or of the boxes, kBoxes) in the order the passes met them; or the
  // figures' elements (kDefinitions, in the figure's coordinates, not in steps); or the placements of
  // figures (kInstances).
  class Reader {
   public:
    ~Reader();
    Reader(Reader&&) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    Reader& operator=(Reader&&) = delete;

    // Fills the element; false at the end.
    bool Next(PictureElement& e);
    // The next element of a figure, with the figure and the element's layer; its points are in
    // `local_xs` and `local_ys` (a circle's centre, then its radius in local_xs[1]).
    bool NextDefinition(int& figure, int& layer, PictureElement& e);
    bool NextInstance(Instance& instance);
    std::vector<double> local_xs, local_ys;

   private:
    friend class DrawingPicture;
    Reader(const DrawingPicture& picture, int stream);
    // At least `need` bytes after at_, from the file and then from memory; false at the end.
    bool Fill(size_t need) { return block_.size() - at_ >= need || Refill(need); }
    bool Refill(size_t need);
    uint64_t Varint();
    int64_t Signed();
    double Double();
    std::string path_;
    int fd_ = -1;
    uint64_t file_left_ = 0;               // of the stream's part on the disk
    const std::string* memory_ = nullptr;  // the part still in memory, read after the file
    size_t memory_at_ = 0;
    std::string block_;
    size_t at_ = 0;
    int64_t last_record_ = 0;
    bool failed_ = false;
  };
  Reader Read(int stream) const;

  // Records of the drawing the analysis does not weigh (dimensions, labels, hatches, ...), by feature
  // name in the order first met (UTF-8); names beyond the first kMaxKinds are counted under "".
  struct KindCount {
    std::string name;
    int64_t count = 0;
  };
  static constexpr size_t kMaxKinds = 64;
  const std::vector<KindCount>& not_weighed() const { return not_weighed_; }
  // Elements drawn, by layer code (0 while no cycle has run), and boxes.
  int64_t drawn(int layer) const;
  int64_t boxes() const { return box_stream_.elements; }
  // Elements whose codes lie outside the weight tables, which the analysis leaves out; elements with
  // a value that is no finite number (or none once on the sheet); elements that lie wholly beyond the
  // reach of the picture.
  int64_t outside_tables() const { return outside_tables_; }
  int64_t not_drawable() const { return not_drawable_; }
  int64_t too_far() const { return too_far_; }

 private:
  struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + b y + e, y' = c x + d y + f
    double X(double x, double y) const { return a * x + b * y + e; }
    double Y(double x, double y) const { return c * x + d * y + f; }
  };
  // A point of the cycle on the sheet, in steps, as far out as a double goes.
  double OnSheetX(double x, double y) const;
  double OnSheetY(double x, double y) const;
  struct Placement {
    double x = 0, y = 0, angle = 0, scale_x = 1, scale_y = 1;
  };
  // A layer's elements as they are taken: bytes in memory, then in its work file.
  struct Stream {
    std::string buffer;
    bool on_disk = false;
    uint64_t on_disk_bytes = 0;
    int64_t elements = 0;
    int64_t last_record = 0;
  };

  // Whether the element's codes have columns in the weight tables; counts it when not.
  bool Weighed(int16_t layer, int16_t colour, int16_t linetype, int16_t width);
  void CountNotWeighed(const SjisText& feature_name);
  // A placement's elements: kept in steps one by one, kept as the figure's own (its first placement),
  // or counted only (the figure is kept already).
  enum class PlacementMode { kDirect, kDefining, kInstancing };
  struct Figure {
    double scale = 0;
    std::vector<bool> drawable;  // by element of the figure, as its first placement drew it
  };
  void StartPlacement(const Conversion& conv, int64_t record);
  void Define(const Element& e, size_t index);
  // The element in the cycle's coordinates: on the sheet, in steps, cut to the reach, and kept.
  void TakePoints(const Element& e, PictureElement::Kind kind, size_t count, bool placed, int64_t record);
  void TakeCurve(const Element& e, PictureElement::Kind kind, double cx, double cy, double rx, double ry,
                 double rotation, double start, double sweep, bool placed, int64_t record);
  void TakeText(const Conversion& conv, int64_t record);
  // The element being taken, with the element's codes (a text has no linetype and width).
  PictureElement& StartElement(PictureElement::Kind kind, const Element& e, bool placed, int64_t record);
  void TakeBox(const Conversion& conv, const Element& e, int64_t record);
  void Keep(Stream& stream, int code, const PictureElement& e);
  void Extend(const PictureElement& e);
  void Flush(Stream& stream, int code);
  std::string SpoolPath(int code) const;
  const Stream& StreamOf(int code) const {
    switch (code) {
      case kBoxes:
        return box_stream_;
      case kDefinitions:
        return definition_stream_;
      case kInstances:
        return instance_stream_;
      default:
        return layers_[static_cast<size_t>(code)];
    }
  }
  Stream& StreamOf(int code) { return const_cast<Stream&>(std::as_const(*this).StreamOf(code)); }

  std::string memo_folder_;
  ByteBudget& budget_;

  // From pass 1: the partial drawings in order and where the drawing places each.
  std::vector<SjisText> partial_names_;
  std::vector<std::optional<Placement>> partial_placements_;

  Affine to_steps_;  // the running cycle's coordinates to steps on the sheet
  bool cycle_running_ = false;
  bool last_cycle_ = false;
  // Records up to done_through_ were drawn by earlier cycles; this cycle's own stretch ends at its
  // partial drawing's sfig_org record, after which later cycles read on.
  int64_t done_through_ = 0;
  int64_t cycle_through_ = 0;
  bool stretch_ended_ = false;
  // The codes the weight tables have columns for.
  int32_t layer_rows_ = 0, colour_columns_ = 0, linetype_columns_ = 0, width_columns_ = 0;
  PictureFrame frame_;
  double reach_ = 0;  // in steps, beyond the frame on every side
  // Without a sheet the frame is the extent of what is drawn.
  double min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
  bool any_ = false;

  std::vector<Stream> layers_;
  Stream box_stream_;
  Stream definition_stream_;
  Stream instance_stream_;
  std::vector<Figure> figures_;
  std::unordered_map<SjisText, int> figure_ids_;
  int64_t placement_record_ = -1;
  PlacementMode placement_mode_ = PlacementMode::kDirect;
  int placement_figure_ = 0;
  size_t placement_index_ = 0;
  Affine placement_inverse_;  // the cycle's coordinates back to the figure's, while it is defined
  size_t spool_limit_ = 0;    // bytes a stream keeps before they go to its work file
  PictureElement element_;    // the one being taken, its room kept
  std::vector<KindCount> not_weighed_;
  int64_t outside_tables_ = 0;
  int64_t not_drawable_ = 0;
  int64_t too_far_ = 0;
};

}  // namespace tavlo
