#include "orvane/utils/tallykit.hpp"

#include <array>
#include <string>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/labelkit.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::utils {

namespace {

void require_hashable(const Value& v) {
  if (!v.hashable()) type_error(std::string("unhashable type: '") + v.type_name() + "'");
}

double coord(const Value& v) {
  if (!v.is_numeric())
    type_error(std::string("box coordinates must be numbers, got ") + v.type_name());
  return v.as_real();
}

// a + b as the host adds numbers: int + int stays int.
Value add(const Value& a, const Value& b) {
  if (!a.is_numeric() || !b.is_numeric())
    type_error(std::string("unsupported operand type(s) for +: '") + a.type_name() + "' and '" +
               b.type_name() + "'");
  if (!a.is_real() && !b.is_real()) return Value(a.as_int() + b.as_int());
  return Value(a.as_real() + b.as_real());
}

// Box forms of overlap and fingerprints. A map holding "xmin" must hold all four named
// corners (KeyError otherwise); one holding any of "x1".."y2" reads absent corners as 0;
// one holding "x", "y", "width" and "height" spans (x, y)-(x + width, y + height).
bool box_readable(const Map& b) {
  if (b.contains("xmin") || b.contains("x1") || b.contains("y1") || b.contains("x2") ||
      b.contains("y2"))
    return true;
  return b.contains("x") && b.contains("y") && b.contains("width") && b.contains("height");
}

std::optional<std::array<Value, 4>> box_corners(const Map& b) {
  if (b.contains("xmin")) return std::array<Value, 4>{b.at("xmin"), b.at("ymin"), b.at("xmax"), b.at("ymax")};
  if (b.contains("x1") || b.contains("y1") || b.contains("x2") || b.contains("y2"))
    return std::array<Value, 4>{b.get("x1", 0), b.get("y1", 0), b.get("x2", 0), b.get("y2", 0)};
  if (b.contains("x") && b.contains("y") && b.contains("width") && b.contains("height")) {
    const Value& x = b.at("x");
    const Value& y = b.at("y");
    return std::array<Value, 4>{x, y, add(x, b.at("width")), add(y, b.at("height"))};
  }
  return std::nullopt;
}

const Map& box_map(const Value& bbox, const char* name) {
  if (!bbox.is_map()) type_error(std::string(name) + " must be a dict, got " + bbox.type_name());
  return bbox.as_map();
}
const Map& box_map(const Value&&, const char*) = delete;

// The box of a detection: "bounding_box" when present (whatever its value), else "bbox".
const Value* detection_box(const Map& det) noexcept {
  if (const Value* b = det.find("bounding_box")) return b;
  return det.find("bbox");
}
const Value* detection_box(const Map&&) = delete;

Value detection_category(const Map& det) { return det.get("category", Value("unknown")); }

std::string fingerprint_coord(const Value& v) {
  if (v.is_int() || v.is_bool()) return std::to_string(v.as_int());
  if (v.is_real()) return fmt::num(fmt::round_half_even(v.real_unchecked(), 1));
  type_error(std::string("type ") + v.type_name() + " doesn't define __round__ method");
}

// Centre of a box for zone tests (the shared box reader); nullopt when the box cannot be read.
std::optional<std::pair<double, double>> bbox_center(const Value& box) {
  const utils::BoxRead r = utils::read_box_ex(box);
  if (r.form == utils::BoxForm::None) return std::nullopt;
  if (r.bad) utils::throw_bad_coordinate(*r.bad);
  return std::make_pair(r.box.cx(), r.box.cy());
}

void require_list_or_null(const Value& v, const char* name) {
  if (!v.is_null() && !v.is_list())
    type_error(std::string("Argument '") + name + "' must be a list or None, got " + v.type_name());
}

// A time stamp read back from state or from a caller's map.
double stamp(const Value& v) {
  if (!v.is_numeric()) type_error(std::string("time stamps must be numbers, got ") + v.type_name());
  return v.as_real();
}

std::int64_t count(std::size_t n) { return static_cast<std::int64_t>(n); }

}  // namespace

// ---------------------------------------------------------------- KeySet

bool KeySet::insert(const Value& v) {
  require_hashable(v);
  if (m_.contains(v)) return false;
  m_.set(v, Value());
  return true;
}

// ---------------------------------------------------------------- module functions

double calculate_bbox_overlap(const Value& bbox1, const Value& bbox2) {
  const Map& a = box_map(bbox1, "bbox1");
  const Map& b = box_map(bbox2, "bbox2");
  auto ca = box_corners(a);
  auto cb = box_corners(b);
  if (!ca || !cb) {
    // A box of no known form is no box; two empty maps read as zeros and overlap 0.0 alike.
    return 0.0;
  }
  const double ax1 = coord((*ca)[0]), ay1 = coord((*ca)[1]), ax2 = coord((*ca)[2]), ay2 = coord((*ca)[3]);
  const double bx1 = coord((*cb)[0]), by1 = coord((*cb)[1]), bx2 = coord((*cb)[2]), by2 = coord((*cb)[3]);
  const double left = std::max(ax1, bx1), top = std::max(ay1, by1);
  const double right = std::min(ax2, bx2), bottom = std::min(ay2, by2);
  if (right < left || bottom < top) return 0.0;
  const double inter = (right - left) * (bottom - top);
  const double uni = (ax2 - ax1) * (ay2 - ay1) + (bx2 - bx1) * (by2 - by1) - inter;
  if (uni == 0.0) return 0.0;
  return inter / uni;
}

std::string calculate_bbox_fingerprint(const Value& bbox, const Value& category) {
  const Map& b = box_map(bbox, "bbox");
  if (!category.is_str())
    type_error(std::string("category must be a str, got ") + category.type_name());
  const std::string& cat = category.as_str();
  auto c = b.empty() ? std::nullopt : box_corners(b);
  if (!c) return cat + "_empty";
  std::string out = cat;
  for (const Value& v : *c) {
    out += '_';
    out += fingerprint_coord(v);
  }
  return out;
}

void clean_expired_tracks(Map& track_timestamps, Map& track_last_seen, double current_timestamp,
                          std::int64_t expiry_seconds) {
  List expired;
  for (const auto& [track, last_seen] : track_last_seen) {
    if (current_timestamp - stamp(last_seen) > static_cast<double>(expiry_seconds)) expired.push_back(track);
  }
  for (const Value& track : expired) {
    track_timestamps.erase(track);
    track_last_seen.erase(track);
  }
}

// ---------------------------------------------------------------- CountingLibrary

CountingLibrary::CountingLibrary(std::int64_t time_window_seconds, std::int64_t track_expiry_seconds,
                                 Value enable_time_based, Value enable_dedup, double threshold)
    : time_window(time_window_seconds),
      track_expiry_time(track_expiry_seconds),
      enable_time_based_counting(std::move(enable_time_based)),
      bbox_similarity_threshold(threshold),
      enable_bbox_deduplication(std::move(enable_dedup)) {}

bool CountingLibrary::is_duplicate_detection(const Value& detection, const List& current_detections) const {
  if (!enable_bbox_deduplication.truthy()) return false;
  const Map& det = box_map(detection, "detection");
  const Value* box = detection_box(det);
  if (!box || !box->truthy()) return false;
  const Value category = detection_category(det);
  for (const Value& existing : current_detections) {
    const Map& ex = box_map(existing, "detection");
    const Value* ebox = detection_box(ex);
    if (!ebox || !ebox->truthy() || detection_category(ex) != category) continue;
    if (calculate_bbox_overlap(*box, *ebox) >= bbox_similarity_threshold) return true;
  }
  return false;
}

KeySet CountingLibrary::tracks_in_time_window(double current_timestamp) const {
  const double cutoff = current_timestamp - static_cast<double>(time_window);
  KeySet out;
  for (const auto& [track, first_seen] : track_timestamps)
    if (stamp(first_seen) >= cutoff) out.insert(track);
  return out;
}

std::pair<Value, Value> CountingLibrary::count_objects(const Value& results, const Value& identification_keys,
                                                       std::optional<double> current_timestamp) {
  require_list_or_null(identification_keys, "identification_keys");
  const Value keys = identification_keys.is_null() ? Value::list({"track_id"}) : identification_keys;
  const double now = current_timestamp ? *current_timestamp : clock::now();
  const bool timed = time_based();
  if (timed) clean_expired_tracks(track_timestamps, track_last_seen, now, track_expiry_time);

  std::int64_t total = 0;
  Map by_category;
  std::optional<std::array<std::int64_t, 3>> tracked;  // current, new, in window

  switch (labelkit::result_kind(results)) {
    case ResultKind::Detection: {
      const List& items = results.as_list();
      total = count(items.size());
      for (const Value& rec : items) {
        if (!rec.is_map()) attribute_error(std::string("'") + rec.type_name() + "' object has no attribute 'get'");
        const Value cat = detection_category(rec.as_map());
        require_hashable(cat);
        Value& n = by_category[cat];
        n = Value(n.is_null() ? 1 : n.int_unchecked() + 1);
      }
      break;
    }
    case ResultKind::Classification:
      total = count(results.size());
      break;
    case ResultKind::ObjectTracking: {
      const bool dedup = enable_bbox_deduplication.truthy();
      KeySet current, fresh;
      AutoMap<KeySet> per_category;
      List processed;
      for (const auto& [frame_key, frame] : results.as_map()) {
        if (!frame.is_list()) continue;
        for (const Value& det : frame.as_list()) {
          if (dedup && is_duplicate_detection(det, processed)) continue;
          const Map& d = box_map(det, "detection");
          processed.push_back(det);
          const Value* identity = nullptr;
          for (const Value& key : keys.as_list())
            if ((identity = d.find(key))) break;
          if (!identity) continue;
          current.insert(*identity);
          if (timed) {
            if (unique_tracks_seen.insert(*identity)) {
              track_timestamps.set(*identity, Value(now));
              fresh.insert(*identity);
            }
            track_last_seen.set(*identity, Value(now));
          }
          const Value cat = detection_category(d);
          require_hashable(cat);
          const Value* box = detection_box(d);
          // A null box or a map of no known form is no box: the identity counts instead.
          const bool use_box = dedup && box && !box->is_null() &&
                               !(box->is_map() && !box_readable(box->as_map()));
          per_category[cat].insert(use_box ? Value(calculate_bbox_fingerprint(*box, cat)) : *identity);
        }
      }
      for (const auto& [cat, items] : per_category) by_category.set(cat, count(items.size()));
      if (timed) {
        total = count(unique_tracks_seen.size());
        tracked = {count(current.size()), count(fresh.size()), count(tracks_in_time_window(now).size())};
      } else {
        total = count(current.size());
      }
      break;
    }
    case ResultKind::ActivityRecognition:
    case ResultKind::Other:
      break;
  }

  Map meta;
  meta.set("total", total);
  meta.set("by_category", Value(std::move(by_category)));
  if (tracked) {
    meta.set("current_frame_unique", (*tracked)[0]);
    meta.set("new_tracks_this_frame", (*tracked)[1]);
    meta.set("total_tracks_in_time_window", (*tracked)[2]);
  }
  if (timed) {
    std::int64_t active = 0;
    for (const auto& [track, last_seen] : track_last_seen)
      if (now - stamp(last_seen) <= static_cast<double>(track_expiry_time)) ++active;
    meta.set("time_based_counting", Value::map({{"enabled", true},
                                                {"time_window_seconds", time_window},
                                                {"track_expiry_seconds", track_expiry_time},
                                                {"current_timestamp", now},
                                                {"active_tracks", active}}));
  }
  return {results, Value(std::move(meta))};
}

void CountingLibrary::clean_expired_zone_tracks(const Value& zone_name, double current_timestamp) {
  if (!zone_name.is_str())
    type_error(std::string("Argument 'zone_name' must be a str, got ") + zone_name.type_name());
  Map* stamps = zone_track_timestamps.find(zone_name);
  if (!stamps) return;
  List expired;
  for (const auto& [track, first_seen] : *stamps)
    if (current_timestamp - stamp(first_seen) > static_cast<double>(track_expiry_time)) expired.push_back(track);
  for (const Value& track : expired) {
    zone_unique_tracks[zone_name].erase(track);
    stamps->erase(track);
  }
}

KeySet CountingLibrary::zone_tracks_in_time_window(const Value& zone_name, double current_timestamp) const {
  if (!zone_name.is_str())
    type_error(std::string("Argument 'zone_name' must be a str, got ") + zone_name.type_name());
  const double cutoff = current_timestamp - static_cast<double>(time_window);
  KeySet out;
  if (const Map* stamps = zone_track_timestamps.find(zone_name))
    for (const auto& [track, first_seen] : *stamps)
      if (stamp(first_seen) >= cutoff) out.insert(track);
  return out;
}

Value CountingLibrary::count_in_zones(const Value& results, const Value& zones,
                                      std::optional<double> current_timestamp) {
  if (!results.is_map())
    type_error(std::string("Argument 'results' must be a dict, got ") + results.type_name());
  if (!zones.is_null() && !zones.is_map())
    type_error(std::string("Argument 'zones' must be a dict or None, got ") + zones.type_name());
  const double now = current_timestamp ? *current_timestamp : clock::now();
  static const Map kNoZones;
  const Map& zone_map = zones.is_null() ? kNoZones : zones.as_map();
  const bool timed = time_based();
  if (timed)
    for (const auto& [name, polygon] : zone_map) clean_expired_zone_tracks(name, now);

  Map zone_counts;
  std::vector<utils::Vertex> vertices;
  for (const auto& [name, polygon] : zone_map) {
    zone_counters[name];  // entered with 0 when new
    KeySet current, fresh;
    bool unpacked = false;  // the polygon is read when a first box is tested against it
    auto inside = [&](double x, double y) {
      if (!unpacked) {
        if (!polygon.is_list()) type_error(std::string("polygon must be a list, got ") + polygon.type_name());
        utils::unpack_polygon(polygon, vertices);
        unpacked = true;
      }
      return utils::point_in_polygon(x, y, vertices);
    };
    for (const auto& [frame_key, frame] : results.as_map()) {
      if (!frame.is_list()) continue;
      for (const Value& det : frame.as_list()) {
        if (!det.is_map()) continue;
        const Value* box = detection_box(det.as_map());
        if (!box) continue;
        const auto centre = bbox_center(*box);
        if (!centre || !inside(centre->first, centre->second)) continue;
        const Value* track = det.find("track_id");
        if (!track || track->is_null()) continue;
        current.insert(*track);
        if (timed && zone_unique_tracks[name].insert(*track)) {
          zone_track_timestamps[name].set(*track, Value(now));
          fresh.insert(*track);
        }
      }
    }
    if (timed) {
      zone_counts.set(name, Value::map({{"current_frame", count(current.size())},
                                        {"new_this_frame", count(fresh.size())},
                                        {"total_unique", count(zone_unique_tracks[name].size())},
                                        {"in_time_window", count(zone_tracks_in_time_window(name, now).size())},
                                        {"time_window_seconds", time_window}}));
    } else {
      zone_counts.set(name, Value::map({{"current_frame", count(current.size())},
                                        {"total", count(current.size())}}));
    }
  }
  return Value(std::move(zone_counts));
}

Value CountingLibrary::get_unique_count_by_keys(const Value& results, const Value& keys) const {
  require_list_or_null(keys, "keys");
  const Value used = keys.is_null() ? Value::list({"track_id"}) : keys;
  KeySet unique;
  if (labelkit::result_kind(results) == ResultKind::ObjectTracking) {
    for (const auto& [frame_key, frame] : results.as_map()) {
      if (!frame.is_list()) continue;
      for (const Value& det : frame.as_list()) {
        if (!det.is_map()) continue;
        for (const Value& key : used.as_list()) {
          if (const Value* v = det.find(key)) {
            unique.insert(*v);
            break;
          }
        }
      }
    }
  }
  return Value::map({{"unique_count", count(unique.size())}, {"keys_used", used}});
}

Value CountingLibrary::get_counting_statistics(std::optional<double> current_timestamp) const {
  const double now = current_timestamp ? *current_timestamp : clock::now();
  std::int64_t active = 0;
  for (const auto& [track, last_seen] : track_last_seen)
    if (now - stamp(last_seen) <= static_cast<double>(track_expiry_time)) ++active;
  Map zones;
  for (const auto& [name, tracks] : zone_unique_tracks)
    zones.set(name, Value::map({{"total_unique_tracks", count(tracks.size())},
                                {"tracks_in_time_window", count(zone_tracks_in_time_window(name, now).size())}}));
  return Value::map({{"total_unique_tracks", count(unique_tracks_seen.size())},
                     {"active_tracks", active},
                     {"tracks_in_time_window", count(tracks_in_time_window(now).size())},
                     {"zone_statistics", Value(std::move(zones))},
                     {"configuration", Value::map({{"time_window_seconds", time_window},
                                                   {"track_expiry_seconds", track_expiry_time},
                                                   {"time_based_counting_enabled", enable_time_based_counting},
                                                   {"bbox_deduplication_enabled", enable_bbox_deduplication},
                                                   {"bbox_similarity_threshold", bbox_similarity_threshold}})}});
}

void CountingLibrary::reset_counters(bool reset_zones, bool reset_time_tracking) {
  if (reset_zones) {
    zone_counters.clear();
    dwell_times.clear();
    zone_unique_tracks.clear();
    zone_track_timestamps.clear();
  }
  if (reset_time_tracking) {
    unique_tracks_seen.clear();
    track_timestamps.clear();
    track_last_seen.clear();
    bbox_fingerprints.clear();
    seen_bbox_fingerprints.clear();
    category_bbox_fingerprints.clear();
  }
}

}  // namespace orv::utils
