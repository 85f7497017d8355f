// The picture of the drawing in the HTML report: every element the analysis weighs, drawn once at its
// place on the sheet, streamed per layer into work files while the passes run, and written as one SVG.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/html_text.h"
#include "reader/conversion.h"
#include "textio/byte_budget.h"
#include "textio/print_writer.h"

namespace tavlo {

class DrawingPicture : public ElementPicture {
 public:
  // The layers' work files go into `memo_folder` (ending in "/"), their bytes spent from `budget`.
  DrawingPicture(std::string memo_folder, ByteBudget& budget);

  void TakeDefinitionRecord(const Conversion& conv) override;
  void StartCycle(const Conversion& conv) override;
  void TakeDrawnRecord(const Conversion& conv) override;
  void TakePlacedElement(const Conversion& conv) override;

  // After the last cycle: the <svg> element, one group per layer code 0, 1, ... (id "L" + code), each
  // holding that layer's elements in the order the passes met them.
  void WriteSvg(PrintWriter& out);
  // Deletes the layers' work files, for a picture given up: they no longer take room on the disk.
  void RemoveWorkFiles();

  // Records of the drawing the analysis does not weigh (dimensions, labels, hatches, ...), by feature
  // name in the order first met (UTF-8); names beyond the first kMaxKinds are counted under "".
  struct KindCount {
    std::string name;
    int64_t count = 0;
  };
  static constexpr size_t kMaxKinds = 64;
  const std::vector<KindCount>& not_weighed() const { return not_weighed_; }
  // Elements drawn, by layer code (0 while no cycle has run).
  int64_t drawn(int layer) const;
  // Elements whose codes lie outside the weight tables, which the analysis leaves out, and elements
  // with a coordinate no number can show.
  int64_t outside_tables() const { return outside_tables_; }
  int64_t not_drawable() const { return not_drawable_; }

  // The texts of small numbers of steps for some decimals: by number, its length, then its characters.
  using StepTexts = std::vector<std::array<char, 16>>;

 private:
  struct Placement {
    double x = 0, y = 0, angle = 0, scale_x = 1, scale_y = 1;
  };
  struct Bounds {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool empty = true;
    void Add(double x, double y) {
      if (empty) {
        min_x = max_x = x;
        min_y = max_y = y;
        empty = false;
        return;
      }
      min_x = x < min_x ? x : min_x;
      max_x = x > max_x ? x : max_x;
      min_y = y < min_y ? y : min_y;
      max_y = y > max_y ? y : max_y;
    }
  };
  // How a cycle's own coordinates reach the sheet, and how many decimals they are written with.
  struct Cycle {
    std::optional<Placement> placement;
    int decimals = 2;
    double tolerance = 1;   // in steps: how far a polyline drawn may stray from its points
    std::string transform;  // the SVG transform attribute's value, empty for none
    Bounds bounds;          // in the cycle's own coordinates
  };
  // Consecutive elements of a layer with the same look share one group.
  struct Run {
    int cycle = -1;
    bool text = false;
    int16_t colour = 0, linetype = 0, width = 0;
    bool operator==(const Run&) const = default;
  };
  struct Layer {
    std::string buffer;
    bool on_disk = false;  // earlier parts went to its work file
    uint64_t on_disk_bytes = 0;
    std::optional<Run> run;
    int64_t elements = 0;
  };

  // Whether the element's codes have columns in the weight tables; counts it when not.
  bool Weighed(int16_t layer, int16_t colour, int16_t linetype, int16_t width);
  // The layer's buffer with the run for this look open; null when the element is not weighed.
  std::string* Open(int16_t layer, bool text, int16_t colour, int16_t linetype, int16_t width);
  void Done(int16_t layer);
  void Flush(Layer& layer, int code);
  std::string SpoolPath(int code) const;
  void CountNotWeighed(const SjisText& feature_name);

  // Opens the element's run on its layer and hands `write` its markup, the cycle's numbers and bounds;
  // nothing when its codes have no columns in the weight tables.
  template <typename Write>
  void Draw(int16_t layer, bool text, int16_t colour, int16_t linetype, int16_t width, Write&& write);
  void DrawLine(const Element& e);
  void DrawPoints(const Element& e);
  void DrawCircle(const Element& e, double centre_x, double centre_y, double radius);
  void DrawCurve(const Element& e);
  void DrawText(const Conversion& conv);

  std::string memo_folder_;
  ByteBudget& budget_;

  // From pass 1: the partial drawings in order and where the drawing places each.
  std::vector<SjisText> partial_names_;
  std::vector<std::optional<Placement>> partial_placements_;

  std::vector<Cycle> cycles_;
  int cycle_ = -1;  // index of the running cycle in cycles_
  bool last_cycle_ = false;
  // Records up to done_through_ were drawn by earlier cycles; this cycle's own stretch ends at its
  // partial drawing's sfig_org record, after which later cycles read on.
  int64_t done_through_ = 0;
  int64_t cycle_through_ = 0;
  bool stretch_ended_ = false;
  // The codes the weight tables have columns for.
  int32_t layer_rows_ = 0, colour_columns_ = 0, linetype_columns_ = 0, width_columns_ = 0;
  double sheet_width_ = 0, sheet_height_ = 0;

  std::vector<Layer> layers_;
  size_t spool_limit_ = 0;  // bytes a layer keeps before they go to its work file
  output::HtmlText html_;
  std::array<StepTexts, 10> step_texts_;  // by decimals
  std::vector<KindCount> not_weighed_;
  int64_t outside_tables_ = 0;
  int64_t not_drawable_ = 0;
};

}  // namespace tavlo
