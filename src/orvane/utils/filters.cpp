#include "orvane/core/host.hpp"
#include "orvane/utils/filters.hpp"

#include <string>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/release.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/labelkit.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::utils {

namespace {

double confidence_of(const Value& det) {
  const Value* c = det.find("confidence");
  if (!c || c->is_null()) return 0.0;
  if (!c->is_numeric())
    type_error(std::string("'<' not supported between instances of '") + c->type_name() + "' and 'float'");
  return c->as_real();
}

Value category_of(const Value& det) {
  const Value* c = det.find("category");
  return c ? *c : Value("unknown");
}

// Applies `keep` to every detection map of a list, or of every list of a frame-keyed map;
// items that are not maps, and map entries that are not lists, pass unchanged.
// A list that loses nothing is returned itself (shared), not copied.
template <class Keep>
Value filter_shape(const Value& data, Keep keep) {
  auto filter_list = [&](const Value& list) {
    const List& l = list.as_list();
    auto kept = [&](const Value& d) {
      check_interrupts();
      return !d.is_map() || keep(d);
    };
    std::size_t i = 0;
    while (i < l.size() && kept(l[i])) ++i;
    if (i == l.size()) return list;
    List out;
    ReleaseOnInterrupt hand_over(out);  // what an interrupt cuts off is freed apart
    out.reserve(l.size());
    out.assign(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(i));
    for (++i; i < l.size(); ++i)
      if (kept(l[i])) out.push_back(l[i]);
    return Value(std::move(out));
  };
  if (data.is_list()) return filter_list(data);
  if (data.is_map()) {
    Map out;
    out.reserve(data.size());
    for (const auto& [k, v] : data.as_map()) out.set(k, v.is_list() ? filter_list(v) : v);
    return Value(std::move(out));
  }
  return data;
}

// Calls f on every detection map of a list or of the lists of a frame-keyed map.
template <class F>
void each_detection(const Value& data, F f) {
  auto walk = [&](const List& l) {
    for (const Value& d : l)
      if (d.is_map()) f(d);
  };
  if (data.is_list()) walk(data.as_list());
  else if (data.is_map())
    for (const auto& [k, v] : data.as_map())
      if (v.is_list()) walk(v.as_list());
}

void bump(Map& m, const Value& key) {
  Value& slot = m[key];
  slot = Value(slot.is_null() ? std::int64_t{1} : slot.int_unchecked() + 1);
}

}  // namespace

std::string_view match_results_structure(const Value& data) {
  // One format rule for the whole library; what fits none of the four counts as detections.
  const ResultKind k = labelkit::result_kind(data);
  return k == ResultKind::Other ? result_format::DETECTION : labelkit::result_kind_name(k);
}

Value filter_by_confidence(const Value& data, const Value& threshold) {
  if (threshold.is_null()) return data;
  if (!threshold.is_numeric())
    type_error(std::string("must be real number, not ") + threshold.type_name());
  const double thr = threshold.as_real();
  return filter_shape(data, [thr](const Value& d) { return meets_threshold(confidence_of(d), thr); });
}

Value filter_by_categories(const Value& data, const Value& categories) {
  if (!categories.is_list() && !categories.is_tuple() && !categories.is_set())
    type_error(std::string("'") + categories.type_name() + "' object is not iterable");
  const List& cats = categories.as_list();
  return filter_shape(data, [&cats](const Value& d) {
    const Value* c = d.find("category");
    if (!c) return false;
    for (const Value& want : cats)
      if (want == *c) return true;
    return false;
  });
}

Value count_objects_by_category(const Value& detections) {
  Map counts;
  each_detection(detections, [&](const Value& d) { bump(counts, category_of(d)); });
  return Value(std::move(counts));
}

Value count_objects_in_zones(const Value& detections, const Value& zones, std::vector<ZoneBoxRead>* reads) {
  if (reads) reads->clear();
  Map out;
  if (zones.is_null()) return Value(std::move(out));
  if (!zones.is_map()) type_error(std::string("zones must be a dict, got ") + zones.type_name());
  static const Value kUnknown("unknown");
  // Test points of the readable boxes, once; each detection's fields are read in one pass.
  struct Hit {
    double x, y;
    const Value* category;
  };
  std::vector<Hit> hits;
  auto read = [&](const Value& d, ZoneBoxRead* slot) {
    const Value *bounding_box = nullptr, *bbox = nullptr, *category = nullptr;
    for (const auto& [k, v] : d.as_map()) {
      if (!k.is_str()) continue;
      // By length first: one comparison at most per key.
      const std::string_view key = k.str_unchecked();
      switch (key.size()) {
        case 12: if (key == "bounding_box") bounding_box = &v; break;
        case 4: if (key == "bbox") bbox = &v; break;
        case 8: if (key == "category") category = &v; break;
        default: break;
      }
    }
    const Value* box = bounding_box ? bounding_box : bbox;
    if (!box || !box->truthy()) return;
    const BoxRead r = read_box_ex(*box);
    if (slot) *slot = {box, r};
    if (!r.ok()) return;
    hits.push_back({r.box.cx(), r.box.y2 - 0.25 * (r.box.y2 - r.box.y1), category ? category : &kUnknown});
  };
  if (detections.is_list()) {
    const List& l = detections.as_list();
    hits.reserve(l.size());
    if (reads) reads->assign(l.size(), {nullptr, BoxRead{}});
    for (std::size_t i = 0; i < l.size(); ++i) {
      check_interrupts();
      if (l[i].is_map()) read(l[i], reads ? &(*reads)[i] : nullptr);
    }
  } else {
    each_detection(detections, [&](const Value& d) { read(d, nullptr); });
  }
  std::vector<Vertex> verts;
  for (const auto& [name, polygon] : zones.as_map()) {
    if (!polygon.is_list()) argument_type_error("polygon", "list", polygon);
    unpack_polygon(polygon, verts);
    Map counts;
    // A run of one category is counted without a lookup.
    const Value* last = nullptr;
    Value* last_count = nullptr;
    for (const Hit& hit : hits) {
      check_interrupts();
      if (!point_in_polygon(hit.x, hit.y, verts)) continue;
      const Value& c = *hit.category;
      if (last && c.is_str() && last->is_str() && c.str_unchecked() == last->str_unchecked()) {
        *last_count = Value(last_count->int_unchecked() + 1);
        continue;
      }
      Value& slot = counts[c];
      slot = Value(slot.is_null() ? std::int64_t{1} : slot.int_unchecked() + 1);
      last = &c;
      last_count = &slot;
    }
    out.set(name, Value(std::move(counts)));
  }
  return Value(std::move(out));
}

Value calculate_counting_summary(const Value& data, const Value& zones) {
  std::int64_t total = 0;
  Map by_category;
  each_detection(data, [&](const Value& d) {
    ++total;
    bump(by_category, category_of(d));
  });
  Map out;
  out.set("total_objects", Value(total));
  out.set("by_category", Value(std::move(by_category)));
  if (!zones.is_null()) {
    List flat;
    each_detection(data, [&](const Value& d) { flat.push_back(d); });
    out.set("by_zone", count_objects_in_zones(Value(std::move(flat)), zones));
  }
  return Value(std::move(out));
}

Value convert_to_coco_format(const Value& detections) {
  List out;
  each_detection(detections, [&](const Value& d) {
    auto b = detection_box(d);
    if (!b) return;
    Map m;
    m.set("bbox", Value(List{Value(b->x1), Value(b->y1), Value(b->x2 - b->x1), Value(b->y2 - b->y1)}));
    m.set("score", d.get("confidence", Value(0.0)));
    m.set("category", category_of(d));
    out.emplace_back(std::move(m));
  });
  return Value(std::move(out));
}

Value convert_to_yolo_format(const Value& detections) {
  List out;
  each_detection(detections, [&](const Value& d) {
    auto b = detection_box(d);
    if (!b) return;
    out.emplace_back(List{category_of(d), Value(b->cx()), Value(b->cy()), Value(b->x2 - b->x1),
                          Value(b->y2 - b->y1), d.get("confidence", Value(0.0))});
  });
  return Value(std::move(out));
}

}  // namespace orv::utils
