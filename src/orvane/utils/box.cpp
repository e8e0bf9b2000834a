#include "orvane/utils/box.hpp"

#include <cstring>
#include <string>

#include "orvane/core/errors.hpp"

namespace orv::utils {

namespace {

// Fills one coordinate; false when the value is not a number.
inline bool coord(const Value& v, double& d, std::int64_t& i, bool& integral) noexcept {
  switch (v.kind()) {
    case Kind::Int:
      i = v.int_unchecked();
      d = static_cast<double>(i);
      return true;
    case Kind::Bool:
      i = v.bool_unchecked() ? 1 : 0;
      d = static_cast<double>(i);
      return true;
    case Kind::Real:
      d = v.real_unchecked();
      integral = false;
      return true;
    default:
      return false;
  }
}

void fill(BoxRead& r, const Value* a, const Value* b, const Value* c, const Value* e) noexcept {
  const Value* vs[4] = {a, b, c, e};
  double* ds[4] = {&r.box.x1, &r.box.y1, &r.box.x2, &r.box.y2};
  r.box.integral = true;
  for (int k = 0; k < 4; ++k) {
    if (!coord(*vs[k], *ds[k], r.box.i[k], r.box.integral)) {
      r.bad = vs[k];
      r.box.integral = false;
      return;
    }
  }
}

}  // namespace

namespace {
// Text of the size of `lit` equal to it (the caller has checked the size).
template <std::size_t N>
inline bool same(const std::string& s, const char (&lit)[N]) noexcept {
  return std::memcmp(s.data(), lit, N - 1) == 0;
}
}  // namespace

BoxKeys box_keys(const Map& m) noexcept {
  BoxKeys k;
  auto put = [](const Value*& slot, const Value& v) {
    if (!slot) slot = &v;
  };
  for (const auto& [key, val] : m) {
    if (!key.is_str()) continue;
    const std::string& s = key.str_unchecked();
    switch (s.size()) {
      case 1:
        if (s[0] == 'x') put(k.x, val);
        else if (s[0] == 'y') put(k.y, val);
        break;
      case 2:
        if (same(s, "x1")) put(k.x1, val);
        else if (same(s, "y1")) put(k.y1, val);
        else if (same(s, "x2")) put(k.x2, val);
        else if (same(s, "y2")) put(k.y2, val);
        break;
      case 4:
        if (same(s, "xmin")) put(k.xmin, val);
        else if (same(s, "ymin")) put(k.ymin, val);
        else if (same(s, "xmax")) put(k.xmax, val);
        else if (same(s, "ymax")) put(k.ymax, val);
        break;
      case 5:
        if (same(s, "width")) put(k.width, val);
        break;
      case 6:
        if (same(s, "height")) put(k.height, val);
        break;
      default:
        break;
    }
  }
  return k;
}

BoxRead read_box_ex(const Value& v, const BoxOptions& opt) noexcept {
  BoxRead r;
  if (v.is_list() || (opt.tuples && v.is_tuple())) {
    const List& l = v.as_list();
    if (l.size() < 4) return r;
    r.form = BoxForm::List;
    fill(r, &l[0], &l[1], &l[2], &l[3]);
    return r;
  }
  if (!v.is_map()) return r;
  const Map& m = v.as_map();
  if (m.size() < 4) return r;  // every form needs four entries
  const BoxKeys k = box_keys(m);
  if (k.corners()) {
    r.form = BoxForm::CornerKeys;
    fill(r, k.xmin, k.ymin, k.xmax, k.ymax);
    return r;
  }
  if (k.points()) {
    r.form = BoxForm::PointKeys;
    fill(r, k.x1, k.y1, k.x2, k.y2);
    return r;
  }
  if (k.xywh()) {
    r.form = BoxForm::XYWH;
    fill(r, k.x, k.y, k.width, k.height);
    if (r.bad) return r;
    Box& bx = r.box;
    bx.x2 = bx.x1 + bx.x2;
    bx.y2 = bx.y1 + bx.y2;
    if (bx.integral) {
      if (__builtin_add_overflow(bx.i[0], bx.i[2], &bx.i[2]) ||
          __builtin_add_overflow(bx.i[1], bx.i[3], &bx.i[3]))
        bx.integral = false;
    }
    return r;
  }
  if (!opt.positional) return r;
  r.form = BoxForm::Positional;
  fill(r, &m.at_index(0).second, &m.at_index(1).second, &m.at_index(2).second,
       &m.at_index(3).second);
  return r;
}

const Value* detection_box_value(const Value& detection) noexcept {
  if (const Value* b = detection.find("bounding_box")) return b;
  return detection.find("bbox");
}

std::optional<Box> detection_box(const Value& detection, const BoxOptions& opt) noexcept {
  const Value* b = detection_box_value(detection);
  if (!b || !b->truthy()) return std::nullopt;
  return read_box(*b, opt);
}

void throw_bad_coordinate(const Value& v) {
  type_error(std::string("unsupported operand type(s) for +: '") + v.type_name() + "' and 'int'");
}

double compute_iou(const Value& box1, const Value& box2) { return box_iou(read_box(box1), read_box(box2)); }

}  // namespace orv::utils
