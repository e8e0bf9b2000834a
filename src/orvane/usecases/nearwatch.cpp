#include "orvane/core/host.hpp"
#include "orvane/usecases/nearwatch.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/release.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/pipeline/zones.hpp"
#include "orvane/utils/overlap_index.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(ProximityUseCase, "ProximityUseCase", "orvane_analytics.post_processing.usecases.nearwatch");

namespace {

// The host's float() of a value: numbers, booleans and numeric text.
double to_real(const Value& v) {
  if (v.is_bool() || v.is_int() || v.is_real()) return v.as_real();
  if (v.is_str()) {
    const std::string& s = v.as_str();
    std::size_t b = s.find_first_not_of(" \t\n\r\f\v");
    std::size_t e = s.find_last_not_of(" \t\n\r\f\v");
    if (b != std::string::npos) {
      std::string t = s.substr(b, e - b + 1);
      char* end = nullptr;
      errno = 0;
      double d = std::strtod(t.c_str(), &end);
      if (end == t.c_str() + t.size() && !t.empty()) return d;
    }
    value_error("could not convert string to float: " + fmt::repr(v));
  }
  type_error(std::string("float() argument must be a string or a real number, not '") + v.type_name() + "'");
}

// A configuration field, or null when the configuration has no such field (a plain map has none).
const Value* opt_field(const Value& config, std::string_view name) {
  if (const ConfigRecord* r = record_of(config)) return r->find(name);
  return nullptr;
}
const Value* opt_field(const Value&&, std::string_view) = delete;

double real_setting(const Value& config, std::string_view name, double dflt) {
  const Value* v = opt_field(config, name);
  return v ? to_real(*v) : dflt;
}

// The box of a detection: "bounding_box" when present (even null), else "bbox", else {}.
Value box_or_empty(const Map& d) {
  if (const Value* b = d.find("bounding_box")) return *b;
  if (const Value* b = d.find("bbox")) return *b;
  return Value(Map{});
}

// Order of two track identities: numbers by value, texts by text, other mixes by kind name.
bool id_less(const Value& a, const Value& b) {
  if (a.is_numeric() && b.is_numeric()) return a.as_real() < b.as_real();
  if (a.is_str() && b.is_str()) return a.as_str() < b.as_str();
  // The library's identities by their text, after a caller's text of the same.
  if ((a.is_str() || a.is_object()) && (b.is_str() || b.is_object())) {
    const std::string x = fmt::str(a), y = fmt::str(b);
    return x != y ? x < y : a.is_str() && !b.is_str();
  }
  return std::string(a.type_name()) < std::string(b.type_name());
}

// Corners of a list of four numbers, each axis ordered; nullopt for any other box.
struct Corners {
  double x1, y1, x2, y2;
};
std::optional<Corners> list_corners(const Value& box) {
  if (!box.is_list() || box.as_list().size() < 4) return std::nullopt;
  const List& l = box.as_list();
  for (std::size_t i = 0; i < 4; ++i)
    if (!l[i].is_numeric()) return std::nullopt;
  double a = l[0].as_real(), b = l[1].as_real(), c = l[2].as_real(), d = l[3].as_real();
  return Corners{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

// Intersection over union of two ordered corner boxes, as the list path of the overlap measure.
double iou(const Corners& a, const Corners& b) {
  double w = std::max(0.0, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  double h = std::max(0.0, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  double inter = w * h;
  double uni = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
  return uni > 0 ? inter / uni : 0.0;
}

// Overlap of two boxes: corner lists directly, any other form through the general measure.
struct Overlap {
  std::vector<std::optional<Corners>> fast;
  const List& boxes;
  explicit Overlap(const List& b) : boxes(b) {
    fast.reserve(b.size());
    for (const Value& x : b) {
      check_interrupts();
      fast.push_back(list_corners(x));
    }
  }
  double operator()(std::size_t i, std::size_t j) const {
    if (fast[i] && fast[j]) return iou(*fast[i], *fast[j]);
    return PeopleCountingUseCase::_compute_iou(boxes[i], boxes[j]);
  }
};

// Boxes a frame holds before an overlap index pays: fewer are compared with each other directly.
constexpr std::size_t kIndexFrom = 96;

// Every pair i < j of n candidates, in order (an interrupt is looked for at each i).
auto every_pair(std::size_t n) {
  return [n](auto visit) {
    for (std::size_t i = 0; i < n; ++i) {
      check_interrupts();
      for (std::size_t j = i + 1; j < n; ++j) visit(i, j);
    }
  };
}

utils::Box box_of(const Corners& c) {
  utils::Box b;
  b.x1 = c.x1;
  b.y1 = c.y1;
  b.x2 = c.x2;
  b.y2 = c.y2;
  return b;
}

double confidence_of(const Map& d) {
  const Value* c = d.find("confidence");
  return c ? to_real(*c) : 1.0;
}

}  // namespace

ProximityUseCase::ProximityUseCase()
    : PeopleCountingUseCase("nearwatch", "orvane_analytics.post_processing.usecases.nearwatch") {
  category = "security";
  CASE_TYPE = "nearwatch";
  CASE_VERSION = "1.3";
  _track_merge_iou_threshold = 0.04;
  _track_merge_time_window = 10.0;
  zone_case.config_type = "ProximityConfig";
  zone_case.invalid_config_message = "Invalid configuration type for proximity detection";
  zone_case.failure_prefix = "Proximity detection failed: ";
  use_zone_case_forms();
  zone_case.people_from_any_sequence = false;
  zone_case.lenient_alert_lines = false;
  zone_case.zone_events_follow_frame = true;
}

// ============================================================== configuration

Value ProximityUseCase::get_config_schema() const {
  // The people counting schema, its people default "person", and the proximity settings after
  // the unique-counting flag.
  Value base = PeopleCountingUseCase::get_config_schema();
  const Map& bp = base.find("properties")->as_map();
  auto number = [](Value minimum, Value dflt, const char* description) {
    Map m{{"type", "number"}, {"minimum", minimum}};
    if (!dflt.is_null()) m.set("default", dflt);
    m.set("description", description);
    return Value(std::move(m));
  };
  Map props;
  for (const char* k : {"confidence_threshold", "enable_tracking", "zone_config", "person_categories"})
    props.set(k, *bp.find(k));
  props.find("person_categories")->mut_map().set("default", Value::list({"person"}));
  props.set("enable_unique_counting", Value::map({{"type", "boolean"}, {"default", true},
                                                  {"description", "Enable unique proximity detection using tracking"}}));
  props.set("proximity_threshold_meters",
            number(Value(0.1), Value(1.0), "Distance threshold in meters to consider two people in proximity"));
  props.set("meters_per_pixel",
            number(Value(0), Value(), "Direct meters-per-pixel calibration override. If set, used for distance conversion."));
  props.set("scene_width_meters",
            number(Value(0), Value(),
                   "Real-world width of the scene captured by the frame (meters). Used to derive meters-per-pixel "
                   "with frame width."));
  props.set("scene_height_meters",
            number(Value(0), Value(),
                   "Real-world height of the scene captured by the frame (meters). Used to derive meters-per-pixel "
                   "with frame height."));
  props.set("proximity_threshold_pixels",
            number(Value(1), Value(400), "Fallback pixel threshold if no calibration is available"));
  props.set("proximity_iou_threshold",
            Value::map({{"type", "number"}, {"minimum", 0.0}, {"maximum", 1.0}, {"default", 0.1},
                        {"description", "IoU threshold for proximity detection using expanded bounding boxes"}}));
  props.set("time_window_minutes", *bp.find("time_window_minutes"));
  props.set("alert_config", *bp.find("alert_config"));
  base.mut_map().set("properties", Value(std::move(props)));
  return base;
}

// ============================================================== proximity events

Value ProximityUseCase::_to_xyxy(const Value& bbox) {
  auto four = [](const Value& a, const Value& b, const Value& c, const Value& d) {
    return Value::list({to_real(a), to_real(b), to_real(c), to_real(d)});
  };
  if (bbox.is_list()) {
    const List& l = bbox.as_list();
    if (l.size() < 4) return Value(List{});
    return four(l[0], l[1], l[2], l[3]);
  }
  if (!bbox.is_map()) return Value(List{});
  const Map& m = bbox.as_map();
  auto has = [&m](std::initializer_list<const char*> keys) {
    for (const char* k : keys)
      if (!m.contains(k)) return false;
    return true;
  };
  if (has({"xmin", "ymin", "xmax", "ymax"})) return four(*m.find("xmin"), *m.find("ymin"), *m.find("xmax"), *m.find("ymax"));
  if (has({"x1", "y1", "x2", "y2"})) return four(*m.find("x1"), *m.find("y1"), *m.find("x2"), *m.find("y2"));
  if (has({"x", "y", "width", "height"})) {
    // A corner and a size: the far corner is the corner plus the size.
    double x = to_real(*m.find("x")), y = to_real(*m.find("y"));
    return Value::list({x, y, x + to_real(*m.find("width")), y + to_real(*m.find("height"))});
  }
  if (m.size() < 4) return Value(List{});
  const List values = m.values();
  return four(values[0], values[1], values[2], values[3]);
}

Value ProximityUseCase::_expand_bbox(const Value& bbox_xyxy, double width_expand, double height_expand) {
  pipeline::require_list(bbox_xyxy, "bbox_xyxy");
  const List& l = bbox_xyxy.as_list();
  if (l.size() < 4) return bbox_xyxy;
  if (l.size() > 4) value_error("too many values to unpack (expected 4)");
  double x1 = to_real(l[0]), y1 = to_real(l[1]), x2 = to_real(l[2]), y2 = to_real(l[3]);
  double dw = (x2 - x1) * width_expand, dh = (y2 - y1) * height_expand;
  return Value::list({x1 - dw / 2, y1 - dh / 2, x2 + dw / 2, y2 + dh / 2});
}

Value ProximityUseCase::_nms_by_iou(const Value& detections, double iou_threshold) const {
  pipeline::require_list(detections, "detections");
  const List& dets = detections.as_list();
  if (dets.empty()) return Value(List{});
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(dets.size());
  for (std::size_t i = 0; i < dets.size(); ++i) {
    check_interrupts();
    order.emplace_back(confidence_of(pipeline::detection_map(dets[i])), i);
  }
  auto compared = [](const Value& r) -> const Value& {
    if (const Value* b = r.find("bbox")) return *b;
    if (const Value* b = r.find("original_bbox")) return *b;
    key_error(Value("bbox"));
  };
  List boxes;
  boxes.reserve(dets.size());
  for (const Value& r : dets) {
    check_interrupts();
    boxes.push_back(compared(r));
  }
  const Overlap overlap(boxes);
  // Highest confidence first; equal confidences by their corners and then their identities, so
  // that which of two duplicates is kept does not depend on the order of the list.
  std::uint64_t sorted = 0;
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (++sorted % 4096 == 0) check_interrupts();
    if (a.first != b.first) return a.first > b.first;
    const std::optional<Corners>&ca = overlap.fast[a.second], &cb = overlap.fast[b.second];
    if (ca && cb) {
      if (ca->x1 != cb->x1) return ca->x1 < cb->x1;
      if (ca->y1 != cb->y1) return ca->y1 < cb->y1;
      if (ca->x2 != cb->x2) return ca->x2 < cb->x2;
      if (ca->y2 != cb->y2) return ca->y2 < cb->y2;
    }
    const Value* ia = dets[a.second].find("track_id");
    const Value* ib = dets[b.second].find("track_id");
    if (ia && ib && !ia->is_null() && !ib->is_null()) return id_less(*ia, *ib);
    return false;
  });
  // Only boxes that overlap reach a positive threshold: the kept boxes a box can overlap are
  // found through an index of the kept ones (a box of another form is compared with all).
  const bool indexed = iou_threshold > 0.0 && dets.size() >= kIndexFrom;
  utils::OverlapIndex index;
  index.set_window(0.0);
  std::vector<std::uint32_t> found;
  std::vector<std::size_t> kept_idx;
  for (const auto& [conf, i] : order) {
    check_interrupts();
    bool drop = false;
    found.clear();
    if (indexed && overlap.fast[i] && index.candidates(box_of(*overlap.fast[i]), 0.0, found)) {
      for (const std::uint32_t k : found)
        if (overlap(i, kept_idx[k]) >= iou_threshold) {
          drop = true;
          break;
        }
    } else {
      for (std::size_t k : kept_idx)
        if (overlap(i, k) >= iou_threshold) {
          drop = true;
          break;
        }
    }
    if (drop) continue;
    if (indexed)
      index.place(static_cast<std::uint32_t>(kept_idx.size()),
                  overlap.fast[i] ? std::optional<utils::Box>(box_of(*overlap.fast[i])) : std::nullopt, 0.0);
    kept_idx.push_back(i);
  }
  List kept;
  kept.reserve(kept_idx.size());
  for (std::size_t i : kept_idx) {
    check_interrupts();
    kept.push_back(dets[i]);
  }
  return Value(std::move(kept));
}

std::uint32_t ProximityUseCase::IdentityPairs::number(const Value& id) {
  if (const std::uint32_t* n = ids_.find(id)) return *n;
  const auto n = static_cast<std::uint32_t>(ids_.size());
  ids_.add(id, n);
  return n;
}

bool ProximityUseCase::IdentityPairs::insert(std::uint32_t first, std::uint32_t second) {
  return pairs_.insert(Value(static_cast<std::int64_t>(std::uint64_t{first} << 32 | second)));
}

List ProximityUseCase::IdentityPairs::keys() const {
  List out;
  out.reserve(pairs_.size());
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const auto k = static_cast<std::uint64_t>(pairs_.key_at(i).int_unchecked());
    const auto first = static_cast<std::uint32_t>(k >> 32), second = static_cast<std::uint32_t>(k);
    out.push_back(first == second ? Value::tuple({ids_.key_at(first)})
                                  : Value::tuple({ids_.key_at(first), ids_.key_at(second)}));
  }
  return out;
}

template <class Close, class Pairs>
std::int64_t ProximityUseCase::count_pairs(const List& kept, Close close, Pairs each_pair) {
  constexpr std::uint32_t kUnread = 0xffffffffu;
  static const Value none;
  // The candidates' identities and their numbers, read when first paired.
  std::vector<const Value*> ids(kept.size(), nullptr);
  auto id = [&](std::uint32_t i) -> const Value& {
    if (!ids[i]) {
      const Value* v = kept[i].find("track_id");
      ids[i] = v ? v : &none;
    }
    return *ids[i];
  };
  std::vector<std::uint32_t> numbers(kept.size(), kUnread);
  auto number = [&](std::uint32_t i) -> std::uint64_t {
    if (numbers[i] == kUnread) numbers[i] = _observed_proximity_pairs.number(id(i));
    return numbers[i];
  };
  // The close pairs (i < j) without two identities, each named once; the pairs with two, their
  // candidates in id_less order, as found. Both are the frame's close pairs.
  struct Found {
    std::uint64_t key;  // first << 32 | second of the identities' numbers
    std::uint32_t first, second;
  };
  // In pieces: a frame's millions of pairs are never moved at once.
  std::deque<std::pair<std::uint32_t, std::uint32_t>> close_pairs;
  std::deque<Found> found;
  std::uint32_t asked = 0;
  each_pair([&](std::size_t i, std::size_t j) {
    if (!close(i, j)) return;
    auto a = static_cast<std::uint32_t>(i), b = static_cast<std::uint32_t>(j);
    if (id(a).is_null() || id(b).is_null()) {
      close_pairs.emplace_back(a, b);
      return;
    }
    if (!id(a).hashable() || !id(b).hashable()) type_error("unhashable type: 'tuple'");
    if (id_less(id(b), id(a))) std::swap(a, b);
    found.push_back({number(a) << 32 | number(b), a, b});
  });

  Map pairs;
  ReleaseOnInterrupt hand_over(pairs);
  pairs.reserve(close_pairs.size());
  for (const auto& [i, j] : close_pairs) {
    if (++asked % 1024 == 0) check_interrupts();
    pairs.append_new(Value::tuple({static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)}), Value());
  }
  // Each identity pair once, where it was first found (a table of the keys met, sized once). A
  // pair is counted as it is kept: an interrupt leaves the count and the pairs kept in agreement.
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no key: numbers stay below 2^32 - 1
  int bits = 4;
  while ((std::size_t{1} << bits) < 2 * found.size()) ++bits;
  std::vector<std::uint64_t> met(found.empty() ? 0 : std::size_t{1} << bits, kEmpty);
  std::size_t named = 0;
  for (const Found& f : found) {
    if (++asked % 1024 == 0) check_interrupts();
    const std::size_t mask = met.size() - 1;
    std::size_t slot = static_cast<std::size_t>((f.key * 0x9e3779b97f4a7c15ULL) >> (64 - bits));
    while (met[slot] != kEmpty && met[slot] != f.key) slot = (slot + 1) & mask;
    if (met[slot] == f.key) continue;
    met[slot] = f.key;
    if (_observed_proximity_pairs.insert(static_cast<std::uint32_t>(f.key >> 32), static_cast<std::uint32_t>(f.key)))
      ++_total_proximity_count;
    ++named;
    // An identity pair may read as the index pair of two others: the set then keeps it once.
    Value key = Value::tuple({id(f.first), id(f.second)});
    if (close_pairs.empty()) pairs.append_new(std::move(key), Value());
    else pairs.set(std::move(key), Value());
  }
  const auto n = static_cast<std::int64_t>(close_pairs.size() + named);
  _last_frame_proximity_pairs = std::move(pairs);
  return n;
}

Value ProximityUseCase::kept_candidates(const Value& detections, bool widened) const {
  const double duplicate =
      _proximity_iou_duplicate_threshold.is_null() ? 0.5 : to_real(_proximity_iou_duplicate_threshold);
  List candidates;
  ReleaseOnInterrupt hand_over(candidates);
  for (const Value& d : detections.as_list()) {
    check_interrupts();
    const Map& det = pipeline::detection_map(d);
    Value xyxy = _to_xyxy(box_or_empty(det));
    if (xyxy.as_list().empty()) continue;
    if (widened)
      candidates.push_back(Value::map({{"track_id", det.get("track_id")},
                                       {"original_bbox", xyxy},
                                       {"expanded_bbox", _expand_bbox(xyxy)},
                                       {"confidence", confidence_of(det)},
                                       {"bbox", xyxy}}));
    else
      candidates.push_back(
          Value::map({{"track_id", det.get("track_id")}, {"bbox", xyxy}, {"confidence", confidence_of(det)}}));
  }
  Value all(std::move(candidates));
  ReleaseOnInterrupt hand_over_all(all);
  return _nms_by_iou(all, duplicate);
}

std::int64_t ProximityUseCase::_count_proximity_events_by_expanded_bbox(const Value& detections, const Value& config,
                                                                        const Value& stream_info) {
  pipeline::require_list(detections, "detections");
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (detections.as_list().empty()) return 0;
  const double pair_threshold = real_setting(config, "proximity_iou_threshold", 0.1);
  Value kept = kept_candidates(detections, true);
  const List& k = kept.as_list();
  List widened;
  ReleaseOnInterrupt hand_over(kept, widened);
  widened.reserve(k.size());
  for (const Value& c : k) {
    check_interrupts();
    widened.push_back(*c.find("expanded_bbox"));
  }
  const Overlap overlap(widened);
  auto close = [&](std::size_t i, std::size_t j) { return overlap(i, j) >= pair_threshold; };
  if (!(pair_threshold > 0.0) || k.size() < kIndexFrom) return count_pairs(k, close, every_pair(k.size()));
  // Only overlapping boxes reach a positive threshold: each box is paired with the later ones its
  // box can overlap, found through an index (a box of another form with every later one).
  utils::OverlapIndex index;
  index.set_window(0.0);
  for (std::size_t i = 0; i < widened.size(); ++i) {
    check_interrupts();
    index.place(static_cast<std::uint32_t>(i),
                overlap.fast[i] ? std::optional<utils::Box>(box_of(*overlap.fast[i])) : std::nullopt, 0.0);
  }
  std::vector<std::uint32_t> found;
  return count_pairs(k, close, [&](auto visit) {
    for (std::size_t i = 0; i < widened.size(); ++i) {
      check_interrupts();
      found.clear();
      if (overlap.fast[i] && index.candidates(box_of(*overlap.fast[i]), 0.0, found)) {
        for (const std::uint32_t j : found)
          if (j > i) visit(i, j);
      } else {
        for (std::size_t j = i + 1; j < widened.size(); ++j) visit(i, j);
      }
    }
  });
}

std::int64_t ProximityUseCase::_count_proximity_events(const Value& detections, const Value& config,
                                                       const Value& stream_info) {
  pipeline::require_list(detections, "detections");
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (detections.as_list().empty()) return 0;
  Value mpp = _get_meters_per_pixel(config, stream_info);
  const Value* meters = opt_field(config, "proximity_threshold_meters");
  const Value* pixels = opt_field(config, "proximity_threshold_pixels");
  Value kept = kept_candidates(detections, false);
  ReleaseOnInterrupt hand_over(kept);
  const List& k = kept.as_list();
  std::vector<std::pair<double, double>> centres;
  for (const Value& c : k) {
    const List& b = c.find("bbox")->as_list();
    centres.emplace_back((b[0].as_real() + b[2].as_real()) / 2.0, (b[1].as_real() + b[3].as_real()) / 2.0);
  }
  const bool scaled = !mpp.is_null() && mpp.as_real() != 0.0;
  return count_pairs(k, [&](std::size_t i, std::size_t j) {
    double dist = std::hypot(centres[i].first - centres[j].first, centres[i].second - centres[j].second);
    if (scaled) return dist * mpp.as_real() < (meters ? to_real(*meters) : 1.0);
    return dist < (pixels ? to_real(*pixels) : 400.0);
  }, every_pair(k.size()));
}

Value ProximityUseCase::_get_meters_per_pixel(const Value& config, const Value& stream_info) const {
  pipeline::require_map_or_null(stream_info, "stream_info");
  auto real_or_none = [](const Value& v) -> std::optional<double> {
    try {
      return to_real(v);
    } catch (const HostError&) {
      return std::nullopt;
    }
  };
  if (const Value* direct = opt_field(config, "meters_per_pixel"); direct && direct->truthy())
    if (auto d = real_or_none(*direct)) return Value(*d);

  Value width_px, height_px;
  if (stream_info.is_map() && !stream_info.as_map().empty()) {
    auto map_of = [](const Value& v) -> const Map& {
      if (!v.is_map()) attribute_error(std::string("'") + v.type_name() + "' object has no attribute 'get'");
      return v.as_map();
    };
    Value settings = stream_info.get("input_settings");
    if (!settings.truthy()) settings = Value(Map{});
    const Map& is = map_of(settings);
    Value resolution = is.get("resolution");
    if (!resolution.truthy()) resolution = Value(Map{});
    const Map& res = map_of(resolution);
    width_px = res.get("width");
    if (!width_px.truthy()) width_px = is.get("frame_width");
    height_px = res.get("height");
    if (!height_px.truthy()) height_px = is.get("frame_height");
  }
  for (auto [scene_field, px] : {std::pair{"scene_width_meters", &width_px}, std::pair{"scene_height_meters", &height_px}}) {
    const Value* scene = opt_field(config, scene_field);
    if (!scene || !scene->truthy() || !px->truthy()) continue;
    auto s = real_or_none(*scene);
    auto p = real_or_none(*px);
    if (s && p && *p != 0.0) return Value(*s / *p);
  }
  return Value();
}

void ProximityUseCase::after_tracking_state(Value& counting_summary, const Value& config, const Value& stream_info) {
  Value detections = counting_summary.get("detections", Value(List{}));
  std::int64_t n = _count_proximity_events_by_expanded_bbox(detections, config, stream_info);
  Map& m = counting_summary.mut_map();
  m.set("proximity_events", n);
  m.set("total_proximity_count", _total_proximity_count);
}

// ============================================================== alerts

Value ProximityUseCase::_check_alerts(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                                      const Value& frame_id) {
  return pipeline::zone_alerts(CASE_TYPE, _ascending_alert_list, counting_summary, zone_analysis, config, frame_id,
                         &PeopleCountingUseCase::_robust_zone_total);
}

// ============================================================== tracking statistics and text

Value ProximityUseCase::_generate_tracking_stats(const Value& counting_summary, const Value& zone_analysis,
                                                 const Value& config, const Value& frame_id, const Value& alerts,
                                                 const Value& stream_info) {
  // The frame's text states the frame's count of the summary, whatever the records it is handed.
  struct Restore {
    const Value*& slot;
    const Value* before;
    ~Restore() { slot = before; }
  } restore{frame_summary_, frame_summary_};
  frame_summary_ = &counting_summary;
  return PeopleCountingUseCase::_generate_tracking_stats(counting_summary, zone_analysis, config, frame_id, alerts,
                                                         stream_info);
}

std::string ProximityUseCase::frame_tracking_text(const Value& total_people, const Value& entries,
                                                  std::int64_t unique, const Value& config, const Value& frame_id,
                                                  const Value& alerts, const Value& stream_info) {
  const auto [current, start] = tracking_text_times(total_people, Value(unique), frame_id, stream_info);
  std::int64_t n = _count_proximity_events_by_expanded_bbox(entries, config, stream_info);
  if (frame_summary_)
    if (const Value* events = frame_summary_->find("proximity_events"); events && events->is_int()) n = events->as_int();
  return proximity_text(current, start, n, alerts);
}

std::string ProximityUseCase::_generate_human_text_for_tracking(const Value& total_people, const Value& detections,
                                                                const Value& total_unique_count, const Value& config,
                                                                const Value& frame_id, const Value& alerts,
                                                                const Value& stream_info) {
  const auto [current, start] = tracking_text_times(total_people, total_unique_count, frame_id, stream_info);
  const std::int64_t n = _count_proximity_events_by_expanded_bbox(detections, config, stream_info);
  return proximity_text(current, start, n, alerts);
}

std::string ProximityUseCase::proximity_text(const std::string& current, const std::string& start, std::int64_t n,
                                             const Value& alerts) const {
  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":"};
  if (n > 0)
    lines.push_back("\t- Current Frame Proximity: " + std::to_string(n));
  else
    lines.push_back("\t- No Proximity Events Detected");
  lines.push_back("");
  lines.push_back("TOTAL SINCE @ " + start + ":");
  lines.push_back("\t- Total Proximity Count: " + std::to_string(_total_proximity_count));
  pipeline::alert_lines(lines, alerts, current);
  return pipeline::join_lines(lines);
}

}  // namespace orv::usecases
