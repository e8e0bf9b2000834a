#include "orvane/utils/box.hpp"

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
  const Value *a, *b, *c, *d;
  if ((a = m.find("xmin")) && (c = m.find("xmax")) && (b = m.find("ymin")) && (d = m.find("ymax"))) {
    r.form = BoxForm::CornerKeys;
    fill(r, a, b, c, d);
    return r;
  }
  if ((a = m.find("x1")) && (c = m.find("x2")) && (b = m.find("y1")) && (d = m.find("y2"))) {
    r.form = BoxForm::PointKeys;
    fill(r, a, b, c, d);
    return r;
  }
  if ((a = m.find("x")) && (b = m.find("y")) && (c = m.find("width")) && (d = m.find("height"))) {
    r.form = BoxForm::XYWH;
    fill(r, a, b, c, d);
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

}  // namespace orv::utils
