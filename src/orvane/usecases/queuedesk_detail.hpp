// Host-behaving record, area and schema helpers the parts of customer service share (internal to
// queuedesk*.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/pipeline/tracker_ids.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {
class CustomerServiceUseCase;
}

namespace orv::usecases::queuedesk_detail {

inline constexpr const char* kConfigType = "CustomerServiceConfig";

inline std::string tname(const Value& v) { return v.type_name(); }

using pipeline::is_detection_frame;

// A batch frame as its detections: a list itself, a one-detection map as a list of it, any
// other value (text, a map of other values, a number) none.
inline Value frame_as_list(const Value& frame) {
  if (frame.is_list()) return frame;
  if (is_detection_frame(frame)) return Value(List{frame});
  return Value(List{});
}

// One batch frame through the stream's identities; a one-detection map gets its identity too.
inline void track_frame(pipeline::StreamIdentities& ids, Value& frame, const Value& threshold, bool track) {
  if (frame.is_list()) {
    ids.frame(frame, threshold, track);
  } else if (is_detection_frame(frame)) {
    Value one(List{frame});
    ids.frame(one, threshold, track);
    frame = one.as_list().front();
  }
}

// A record read with .get(): must be a map.
inline const Map& as_dict(const Value& v) {
  if (!v.is_map()) attribute_error("'" + tname(v) + "' object has no attribute 'get'");
  return v.as_map();
}
const Map& as_dict(const Value&&) = delete;

inline Value get_or(const Value& m, const char* key, Value dflt) {
  const Value* p = as_dict(m).find(key);
  return p ? *p : dflt;
}

// An area map walked with .items().
inline const Map& items_of(const Value& v) {
  if (!v.is_map()) attribute_error("'" + tname(v) + "' object has no attribute 'items'");
  return v.as_map();
}
const Map& items_of(const Value&&) = delete;

inline std::size_t len_of(const Value& v) {
  if (v.is_str() || v.is_sequence() || v.is_set() || v.is_map() || v.is_bytes()) return v.size();
  type_error("object of type '" + tname(v) + "' has no len()");
}

inline double number(const Value& v) {
  if (!v.is_numeric()) type_error("'" + tname(v) + "' object is not a number");
  return v.as_real();
}

// Host addition of two numbers: integers stay integers.
inline Value add(const Value& a, const Value& b) {
  if (!a.is_numeric() || !b.is_numeric())
    type_error("unsupported operand type(s) for +: '" + tname(a) + "' and '" + tname(b) + "'");
  if (!a.is_real() && !b.is_real()) return Value(a.as_int() + b.as_int());
  return Value(a.as_real() + b.as_real());
}

inline double max1(double x) { return x > 1.0 ? x : 1.0; }

// Host `item in container`.
inline bool contains(const Value& container, const Value& item) {
  if (container.is_sequence() || container.is_set()) {
    for (const Value& e : container.as_list())
      if (e == item) return true;
    return false;
  }
  if (container.is_map()) return container.as_map().contains(item);
  if (container.is_str()) {
    if (!item.is_str()) type_error("'in <string>' requires string as left operand, not " + tname(item));
    return container.as_str().find(item.as_str()) != std::string::npos;
  }
  type_error("argument of type '" + tname(container) + "' is not iterable");
}

inline void add_id(Map& set, const Value& id) {
  check_interrupts();  // called once per detection
  pipeline::require_id(id);
  if (!set.contains(id)) set.append_new(id, Value());
}

inline bool is_text(const Value& v, std::string_view s) { return v.is_str() && v.as_str() == s; }

// The box of a detection: "bbox" when present (whatever its value), else "bounding_box", else {}.
inline Value box_of(const Value& detection) {
  const Map& d = as_dict(detection);
  if (const Value* b = d.find("bbox")) return *b;
  if (const Value* b = d.find("bounding_box")) return *b;
  return Value(Map{});
}

// Centre of a box as the (x, y) pair; null for a box that cannot be read (no form fits, or a
// coordinate is NaN or infinite): such a detection stands nowhere (inside no area, near no one)
// and founds no identity.
inline Value centre_of(const Value& box) {
  const utils::BoxRead read = utils::read_box_ex(box);
  if (read.form == utils::BoxForm::None) return Value();
  if (!read.bad && !read.box.finite()) return Value();
  return utils::bbox_center_of(read);
}

// A polygon without vertices contains nothing.
inline bool in_polygon(const Value& point, const Value& polygon) {
  if (polygon.is_list() && polygon.as_list().empty()) return false;
  return utils::point_in_polygon(point, polygon);
}

// Host ordering of two "timestamp" values.
inline bool timestamp_less(const Value& a, const Value& b) {
  if (a.is_numeric() && b.is_numeric()) return a.as_real() < b.as_real();
  if (a.is_str() && b.is_str()) return a.as_str() < b.as_str();
  type_error("'<' not supported between instances of '" + tname(a) + "' and '" + tname(b) + "'");
}

inline Value polygon_schema() {
  Value point = Value::map({{"type", "array"},
                            {"items", Value::map({{"type", "number"}})},
                            {"minItems", 2},
                            {"maxItems", 2}});
  return Value::map({{"type", "array"}, {"items", point}, {"minItems", 3}});
}

inline Value area_schema(const char* description) {
  return Value::map({{"type", "object"}, {"additionalProperties", polygon_schema()}, {"description", description}});
}

// Visits the detection maps of a model output in extraction order.
template <class F>
void each_detection(Value& data, F&& f) {
  if (data.is_list()) {
    bool any = false;
    for (const Value& e : data.as_list()) any = any || e.is_map();
    if (!any) return;
    for (Value& e : data.mut_list()) {
      check_interrupts();
      if (e.is_map()) f(e);
    }
  } else if (data.is_map()) {
    for (auto& [key, v] : data.mut_map()) {
      if (v.is_list()) {
        for (Value& e : v.mut_list())
          if (e.is_map()) f(e);
      } else if (is_detection_frame(v)) {
        f(v);
      }
    }
  }
}

// Centres by cells of the service distance, so that a staff member measures only the customers
// that can be within reach. Answers are a superset: the caller still measures each candidate.
class ReachGrid {
 public:
  // `centres`: (x, y) pairs, or null for a detection that stands nowhere (never a candidate).
  ReachGrid(const std::vector<Value>& centres, double reach);
  // The positions, ascending and once each, of the centres that may lie within reach of `point`.
  void candidates(const Value& point, std::vector<std::size_t>& out) const;

 private:
  bool cell_of(const Value& point, std::int64_t& cx, std::int64_t& cy) const;
  double cell_ = 0.0;
  bool scan_ = false;  // no usable cells: every centre is a candidate
  std::vector<std::size_t> placed_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

// One staff member's service interaction: the customers within reach of `centre`, nearest first
// (equal distances in list order), as the interaction record; null when none is within reach.
// `centres` are those of `customers` from `customer_begin` on (the positions `grid` gives); the
// customers found are marked in `served` (by their position in `customers`) when it is given.
struct InteractionScratch {
  struct Near {
    std::size_t customer;
    double distance;
  };
  std::vector<std::size_t> candidates;
  std::vector<Near> near;
};
Value interaction_record(const CustomerServiceUseCase& uc, const Value& staff, const Value& centre,
                         const List& customers, std::size_t customer_begin, const std::vector<Value>& centres,
                         const ReachGrid& grid, double reach, InteractionScratch& scratch,
                         std::vector<bool>* served);

// The service quality of a staff member with `n` (> 0) customers within reach: the nearest at
// `nearest`, their distances summing to `sum`.
Value service_quality(std::int64_t n, const Value& nearest, double sum);

// Identity of a staff member without a track id, made from where it stands.
inline Value staff_position_id(const Value& centre) {
  auto h = static_cast<std::int64_t>(std::hash<std::string>{}(fmt::str(centre)));
  return Value("staff_" + std::to_string(h));
}

// The warning for items of the model output that are not detections and were skipped.
inline void warn_skipped(const Logger& logger, std::size_t skipped) {
  logger.warning(utils::skipped_items_message(skipped));
}

inline Value prediction_record(const Value* frame_id, const Map& d) {
  Map r;
  if (frame_id) r.set("frame_id", *frame_id);
  const Value* p;
  r.set("category", (p = d.find("category")) ? *p : (p = d.find("class")) ? *p : Value("unknown"));
  r.set("confidence", (p = d.find("confidence")) ? *p : (p = d.find("score")) ? *p : Value(0.0));
  r.set("bounding_box", (p = d.find("bounding_box")) ? *p : (p = d.find("bbox")) ? *p : Value(Map{}));
  r.set("track_id", (p = d.find("track_id")) ? *p : Value());
  return Value(std::move(r));
}


}  // namespace orv::usecases::queuedesk_detail
