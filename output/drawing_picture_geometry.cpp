// The picture's geometry: segments cut to a box and the axes of an ellipse carried by a placement.
#include "output/drawing_picture_geometry.h"

#include <cmath>

namespace tavlo::picture {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180 / kPi;
}  // namespace

Clipped ClipSegment(const Box& box, double& x0, double& y0, double& x1, double& y1) {
  // Most segments lie inside the box, where the cut below would move neither end.
  if (box.Holds(x0, y0) && box.Holds(x1, y1)) return {.inside = true};
  const double dx = x1 - x0, dy = y1 - y0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return {};
  double t0 = 0, t1 = 1;
  // Each side of the box in turn: where the segment crosses it, entering or leaving.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - box.min_x, box.max_x - x0, y0 - box.min_y, box.max_y - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return {};
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return {};
  }
  Clipped clipped{.inside = true, .start_moved = t0 > 0, .end_moved = t1 < 1};
  const double sx = x0, sy = y0;
  if (clipped.start_moved) {
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
  }
  if (clipped.end_moved) {
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
  }
  return clipped;
}

Ellipse EllipseOf(double cx, double cy, const std::array<double, 4>& axes, double start, double sweep) {
  // The half diameters as the columns of J = [u v]; its singular values are the half axes and the
  // angle of its left singular vectors is the ellipse's rotation.
  const double p = axes[0], r = axes[1], q = axes[2], s = axes[3];
  const double e = (p + s) / 2, f = (p - s) / 2, g = (r + q) / 2, h = (r - q) / 2;
  const double big = std::hypot(e, h), small = std::hypot(f, g);
  Ellipse out;
  out.cx = cx;
  out.cy = cy;
  out.rx = big + small;
  out.ry = std::fabs(big - small);
  const double rotation = (std::atan2(g, f) + std::atan2(h, e)) / 2;
  out.rotation = rotation * kDegrees;
  // The start as the angle of the start point in the ellipse's own axes, and the sweep's direction as
  // J keeps or turns the curve's sense.
  const double t = start / kDegrees;
  const double wx = p * std::cos(t) + q * std::sin(t), wy = r * std::cos(t) + s * std::sin(t);
  const double cr = std::cos(rotation), sr = std::sin(rotation);
  const double along = wx * cr + wy * sr, across = -wx * sr + wy * cr;
  out.start = std::atan2(out.ry > 0 ? across / out.ry : 0, out.rx > 0 ? along / out.rx : 1) * kDegrees;
  const double det = p * s - q * r;
  out.sweep = det < 0 ? -sweep : sweep;
  return out;
}

}  // namespace tavlo::picture
