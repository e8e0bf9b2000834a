// Box geometry (centre, bottom point, distance, overlap, area, normalisation) and the
// point-in-polygon and segment-intersection tests behind zones and counting lines.
#pragma once

#include <span>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/utils/box.hpp"

namespace orv::utils {

struct Point {
  double x = 0, y = 0;
};

// A sequence of exactly two numbers as two reals; TypeError otherwise
// ("Expected a sequence of size 2, got size 3", "Expected a sequence of size 2, got int").
Point to_point(const Value& v);

// TypeError "Argument '{name}' has incorrect type (expected {expected}, got {type})".
[[noreturn]] void argument_type_error(const char* name, const char* expected, const Value& got);

// A polygon vertex after unpacking; a coordinate that is not a number is kept as such and
// fails only when the test reaches it.
struct Vertex {
  double x = 0, y = 0;
  const Value* bad_x = nullptr;
  const Value* bad_y = nullptr;
};

// Unpacks the vertices of a polygon list (ValueError for a vertex of other than two items,
// TypeError for one that cannot be unpacked). `out` is reused.
void unpack_polygon(const Value& polygon, std::vector<Vertex>& out);

// Even-odd ray casting over prepared vertices; an empty polygon raises IndexError.
bool point_in_polygon(double x, double y, std::span<const Vertex> poly);
// Host form: point converted first, then the polygon must be a list.
bool point_in_polygon(const Value& point, const Value& polygon);

bool ccw(Point a, Point b, Point c) noexcept;
bool line_segments_intersect(Point p1, Point p2, Point p3, Point p4) noexcept;
bool line_segments_intersect(const Value& p1, const Value& p2, const Value& p3, const Value& p4);

// Centre and bottom-quarter point as a tuple of two reals; the integer pair (0, 0) when the
// box fits no form; TypeError for coordinates that are not numbers.
Value get_bbox_center(const Value& bbox);
Value bbox_center_of(const BoxRead& read);  // the same for a box already read
Value get_bbox_bottom25_center(const Value& bbox);

double calculate_distance(const Value& point1, const Value& point2);

// Intersection over union of two box maps (lead-key resolution); 0.0 when apart, when the
// union is not positive, or when a box holds fewer than four coordinates.
double calculate_iou(const Value& bbox1, const Value& bbox2);
double iou(const Box& a, const Box& b) noexcept;

// Area of a box map: an integer for integer corners, a real otherwise; 0.0 when no form fits.
Value get_bbox_area(const Value& bbox);

// New map of four reals: coordinates divided (normalize) or multiplied (denormalize) by the
// image size, x by the width and y by the height.
Value normalize_bbox(const Value& bbox, double image_width, double image_height);
Value denormalize_bbox(const Value& bbox, double image_width, double image_height);

}  // namespace orv::utils
