#include "orvane/utils/shapekit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "orvane/core/errors.hpp"

namespace orv::utils {

namespace {

inline bool as_double(const Value& v, double& d) noexcept {
  switch (v.kind()) {
    case Kind::Int: d = static_cast<double>(v.int_unchecked()); return true;
    case Kind::Real: d = v.real_unchecked(); return true;
    case Kind::Bool: d = v.bool_unchecked() ? 1.0 : 0.0; return true;
    default: return false;
  }
}

double point_item(const Value& v) {
  double d;
  if (!as_double(v, d)) type_error(std::string("must be real number, not ") + v.type_name());
  return d;
}

// Number of code points of a UTF-8 text (the host's len of a str).
std::size_t text_len(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

[[noreturn]] void compare_error(const Value& v) {
  type_error(std::string("'>' not supported between instances of 'float' and '") + v.type_name() + "'");
}

double coordinate(const Value& v) {
  double d;
  if (!as_double(v, d))
    type_error(std::string("unsupported operand type(s) for -: '") + v.type_name() + "' and '" +
               v.type_name() + "'");
  return d;
}

Value pair(double x, double y) { return Value::tuple(List{Value(x), Value(y)}); }
Value zero_pair() { return Value::tuple(List{Value(0), Value(0)}); }

// Coordinates of a box map by lead-key resolution (xmin, ymin, xmax, ymax order).
enum class Lead { Corner, Point, XYWH, Positional, Short };
struct LeadRead {
  Lead form;
  const Value* c[4];
  const Value* keys[4];  // positional keys (for the conversions)
};

LeadRead lead_keys(const Value& bbox) {
  const Map& m = bbox.as_map();
  LeadRead r{};
  auto need = [&](const char* k) -> const Value* {
    const Value* v = m.find(k);
    if (!v) key_error(Value(k));
    return v;
  };
  if (const Value* v = m.find("xmin")) {
    r.form = Lead::Corner;
    r.c[0] = v;
    r.c[1] = need("ymin");
    r.c[2] = need("xmax");
    r.c[3] = need("ymax");
    return r;
  }
  if (const Value* v = m.find("x1")) {
    r.form = Lead::Point;
    r.c[0] = v;
    r.c[1] = need("y1");
    r.c[2] = need("x2");
    r.c[3] = need("y2");
    return r;
  }
  const Value *x, *y, *w, *h;
  if ((x = m.find("x")) && (y = m.find("y")) && (w = m.find("width")) && (h = m.find("height"))) {
    r.form = Lead::XYWH;
    r.c[0] = x; r.c[1] = y; r.c[2] = w; r.c[3] = h;
    return r;
  }
  if (m.size() < 4) {
    r.form = Lead::Short;
    return r;
  }
  r.form = Lead::Positional;
  for (int k = 0; k < 4; ++k) {
    r.c[k] = &m.at_index(k).second;
    r.keys[k] = &m.at_index(k).first;
  }
  return r;
}

Box lead_box(const LeadRead& r) {
  Box b;
  b.x1 = coordinate(*r.c[0]);
  b.y1 = coordinate(*r.c[1]);
  b.x2 = coordinate(*r.c[2]);
  b.y2 = coordinate(*r.c[3]);
  if (r.form == Lead::XYWH) {
    b.x2 += b.x1;
    b.y2 += b.y1;
  }
  return b;
}

Value scale_bbox(const Value& bbox, double w, double h, bool divide) {
  if (!bbox.is_map()) argument_type_error("bbox", "dict", bbox);
  LeadRead r = lead_keys(bbox);
  if (r.form == Lead::Short)
    value_error("Cannot read a box from " + std::to_string(bbox.size()) +
                " values; four coordinates are needed");
  double f[4] = {w, h, w, h};
  Map out;
  out.reserve(4);
  static const char* corner[4] = {"xmin", "ymin", "xmax", "ymax"};
  static const char* point[4] = {"x1", "y1", "x2", "y2"};
  static const char* xywh[4] = {"x", "y", "width", "height"};
  for (int k = 0; k < 4; ++k) {
    double v;
    const Value& c = *r.c[k];
    if (!as_double(c, v))
      type_error(std::string("unsupported operand type(s) for ") + (divide ? "/" : "*") + ": '" +
                 c.type_name() + "' and 'float'");
    if (divide) {
      if (f[k] == 0.0) zero_division("float division by zero");
      v /= f[k];
    } else {
      v *= f[k];
    }
    switch (r.form) {
      case Lead::Corner: out.set(corner[k], Value(v)); break;
      case Lead::Point: out.set(point[k], Value(v)); break;
      case Lead::XYWH: out.set(xywh[k], Value(v)); break;
      default: out.set(*r.keys[k], Value(v)); break;
    }
  }
  return Value(std::move(out));
}

void unpack_vertex(const Value& v, Vertex& out) {
  const Value* a = nullptr;
  const Value* b = nullptr;
  std::size_t n = 0;
  thread_local List scratch;
  switch (v.kind()) {
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set: {
      const List& l = v.as_list();
      n = l.size();
      if (n == 2) { a = &l[0]; b = &l[1]; }
      break;
    }
    case Kind::Map: {
      const Map& m = v.as_map();
      n = m.size();
      if (n == 2) { a = &m.at_index(0).first; b = &m.at_index(1).first; }
      break;
    }
    case Kind::Str:
    case Kind::Bytes:
      // Iterating a text yields its characters, which are no coordinates.
      n = v.is_str() ? text_len(v.as_str()) : v.as_bytes().size();
      if (n == 2) {
        if (v.is_bytes()) {
          out.x = static_cast<unsigned char>(v.as_bytes()[0]);
          out.y = static_cast<unsigned char>(v.as_bytes()[1]);
          out.bad_x = out.bad_y = nullptr;
          return;
        }
        out.bad_x = out.bad_y = &v;
        return;
      }
      break;
    default:
      type_error(std::string("cannot unpack non-iterable ") + v.type_name() + " object");
  }
  if (n > 2) value_error("too many values to unpack (expected 2)");
  if (n < 2)
    value_error("need more than " + std::to_string(n) + (n == 1 ? " value" : " values") + " to unpack");
  out.bad_x = as_double(*a, out.x) ? nullptr : a;
  out.bad_y = as_double(*b, out.y) ? nullptr : b;
}

}  // namespace

void argument_type_error(const char* name, const char* expected, const Value& got) {
  type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected +
             ", got " + got.type_name() + ")");
}

Point to_point(const Value& v) {
  std::size_t n;
  switch (v.kind()) {
    case Kind::List:
    case Kind::Tuple: {
      const List& l = v.as_list();
      if (l.size() != 2) type_error("Expected a sequence of size 2, got size " + std::to_string(l.size()));
      return Point{point_item(l[0]), point_item(l[1])};
    }
    case Kind::Str:
      n = text_len(v.as_str());
      if (n != 2) type_error("Expected a sequence of size 2, got size " + std::to_string(n));
      type_error("must be real number, not str");
    case Kind::Bytes:
      n = v.as_bytes().size();
      if (n != 2) type_error("Expected a sequence of size 2, got size " + std::to_string(n));
      return Point{static_cast<double>(static_cast<unsigned char>(v.as_bytes()[0])),
                   static_cast<double>(static_cast<unsigned char>(v.as_bytes()[1]))};
    default:
      type_error(std::string("Expected a sequence of size 2, got ") + v.type_name());
  }
}

void unpack_polygon(const Value& polygon, std::vector<Vertex>& out) {
  const List& l = polygon.as_list();
  out.resize(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) unpack_vertex(l[i], out[i]);
}

bool point_in_polygon(double x, double y, std::span<const Vertex> poly) {
  const std::size_t n = poly.size();
  if (n == 0) index_error("list index out of range");
  bool inside = false;
  const Vertex* p1 = &poly[0];
  for (std::size_t i = 1; i <= n; ++i) {
    const Vertex* p2 = &poly[i % n];
    if (p1->bad_y) compare_error(*p1->bad_y);
    if (p2->bad_y) compare_error(*p2->bad_y);
    if (y > std::min(p1->y, p2->y) && y <= std::max(p1->y, p2->y)) {
      if (p1->bad_x) compare_error(*p1->bad_x);
      if (p2->bad_x) compare_error(*p2->bad_x);
      if (x <= std::max(p1->x, p2->x)) {
        if (p1->x == p2->x) {
          inside = !inside;
        } else {
          double xinters = ((y - p1->y) * (p2->x - p1->x)) / (p2->y - p1->y) + p1->x;
          if (x <= xinters) inside = !inside;
        }
      }
    }
    p1 = p2;
  }
  return inside;
}

bool point_in_polygon(const Value& point, const Value& polygon) {
  Point p = to_point(point);
  if (!polygon.is_list()) argument_type_error("polygon", "list", polygon);
  thread_local std::vector<Vertex> verts;
  unpack_polygon(polygon, verts);
  return point_in_polygon(p.x, p.y, verts);
}

bool ccw(Point a, Point b, Point c) noexcept {
  return (c.y - a.y) * (b.x - a.x) > (b.y - a.y) * (c.x - a.x);
}

bool line_segments_intersect(Point p1, Point p2, Point p3, Point p4) noexcept {
  if (ccw(p1, p3, p4) == ccw(p2, p3, p4)) return false;
  return ccw(p1, p2, p3) != ccw(p1, p2, p4);
}

bool line_segments_intersect(const Value& p1, const Value& p2, const Value& p3, const Value& p4) {
  Point a = to_point(p1), b = to_point(p2), c = to_point(p3), d = to_point(p4);
  return line_segments_intersect(a, b, c, d);
}

Value get_bbox_center(const Value& bbox) { return bbox_center_of(read_box_ex(bbox)); }

Value bbox_center_of(const BoxRead& r) {
  if (r.form == BoxForm::None) return zero_pair();
  if (r.bad) throw_bad_coordinate(*r.bad);
  const Box& b = r.box;
  if (b.integral)
    return pair(static_cast<double>(static_cast<__int128>(b.i[0]) + b.i[2]) / 2.0,
                static_cast<double>(static_cast<__int128>(b.i[1]) + b.i[3]) / 2.0);
  return pair(b.cx(), b.cy());
}

Value get_bbox_bottom25_center(const Value& bbox) {
  BoxRead r = read_box_ex(bbox);
  if (r.form == BoxForm::None) return zero_pair();
  if (r.bad) throw_bad_coordinate(*r.bad);
  const Box& b = r.box;
  if (b.integral) {
    double x = static_cast<double>(static_cast<__int128>(b.i[0]) + b.i[2]) / 2.0;
    double height = static_cast<double>(static_cast<__int128>(b.i[3]) - b.i[1]);
    return pair(x, static_cast<double>(b.i[3]) - 0.25 * height);
  }
  return pair(b.cx(), b.y2 - 0.25 * (b.y2 - b.y1));
}

double calculate_distance(const Value& point1, const Value& point2) {
  Point a = to_point(point1), b = to_point(point2);
  double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

double iou(const Box& a, const Box& b) noexcept {
  double ix1 = std::max(a.x1, b.x1), iy1 = std::max(a.y1, b.y1);
  double ix2 = std::min(a.x2, b.x2), iy2 = std::min(a.y2, b.y2);
  if (ix2 < ix1 || iy2 < iy1) return 0.0;
  double inter = (ix2 - ix1) * (iy2 - iy1);
  double uni = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
  return uni > 0 ? inter / uni : 0.0;
}

double calculate_iou(const Value& bbox1, const Value& bbox2) {
  if (!bbox1.is_map()) argument_type_error("bbox1", "dict", bbox1);
  if (!bbox2.is_map()) argument_type_error("bbox2", "dict", bbox2);
  LeadRead r1 = lead_keys(bbox1);
  LeadRead r2 = lead_keys(bbox2);
  // A map of fewer than four entries without lead keys is no box: it overlaps nothing.
  if (r1.form == Lead::Short || r2.form == Lead::Short) return 0.0;
  return iou(lead_box(r1), lead_box(r2));
}

Value get_bbox_area(const Value& bbox) {
  if (!bbox.is_map()) argument_type_error("bbox", "dict", bbox);
  BoxRead r = read_box_ex(bbox);
  if (r.form == BoxForm::None) return Value(0.0);
  if (r.bad) throw_bad_coordinate(*r.bad);
  const Box& b = r.box;
  if (b.integral) {
    std::int64_t w, h, a;
    if (!__builtin_sub_overflow(b.i[2], b.i[0], &w) && !__builtin_sub_overflow(b.i[3], b.i[1], &h) &&
        !__builtin_mul_overflow(w, h, &a))
      return Value(a);
  }
  return Value((b.x2 - b.x1) * (b.y2 - b.y1));
}

Value normalize_bbox(const Value& bbox, double image_width, double image_height) {
  return scale_bbox(bbox, image_width, image_height, true);
}

Value denormalize_bbox(const Value& bbox, double image_width, double image_height) {
  return scale_bbox(bbox, image_width, image_height, false);
}

}  // namespace orv::utils
