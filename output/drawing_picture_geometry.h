// The picture's geometry: segments cut to a box, the axes of an ellipse carried by a placement, and
// polylines thinned to what a grid can show.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tavlo::picture {

struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool Holds(double x, double y) const { return x >= min_x && x <= max_x && y >= min_y && y <= max_y; }
};

// A segment cut to the box (Liang and Barsky): whether anything of it lies inside, and which ends the
// cut moved.
struct Clipped {
  bool inside = false;
  bool start_moved = false;
  bool end_moved = false;
};
Clipped ClipSegment(const Box& box, double& x0, double& y0, double& x1, double& y1);

// An ellipse or elliptic arc by its centre, its half axes (rx the longer, both at least 0), the angle
// of its first axis and the start along it (degrees, counter-clockwise), and the sweep (degrees,
// negative for a curve that runs clockwise).
struct Ellipse {
  double cx = 0, cy = 0, rx = 0, ry = 0, rotation = 0, start = 0, sweep = 0;
};
// The ellipse through centre + u cos t + v sin t for t from `start` through `sweep` (degrees), for
// any two half diameters u = (axes[0], axes[1]) and v = (axes[2], axes[3]): what a circle or an
// ellipse becomes under a placement that scales, turns or mirrors it.
Ellipse EllipseOf(double cx, double cy, const std::array<double, 4>& axes, double start, double sweep);

// A polyline's points, in whole steps, thinned to what the grid can show: a point goes when every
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
    const auto dx = static_cast<double>(x - anchor_x_);
    const auto dy = static_cast<double>(y - anchor_y_);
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

}  // namespace tavlo::picture
