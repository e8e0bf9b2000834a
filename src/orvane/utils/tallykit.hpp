// Stateful object counting: unique tracks with time windows and expiry, duplicate
// suppression by box overlap, per-zone unique counts and statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/value.hpp"

namespace orv::utils {

// Insertion-ordered set of hashable values (host equality).
class KeySet {
 public:
  // True when `v` was not yet a member. Unhashable values are a TypeError.
  bool insert(const Value& v);
  bool contains(const Value& v) const noexcept { return m_.contains(v); }
  bool erase(const Value& v) { return m_.erase(v); }
  std::size_t size() const noexcept { return m_.size(); }
  bool empty() const noexcept { return m_.empty(); }
  void clear() noexcept { m_.clear(); }
  List items() const { return m_.keys(); }
  Value to_value() const { return Value::set(m_.keys()); }

 private:
  Map m_;  // member -> null
};

// Ordered map whose lookup by operator[] inserts a default-made value for a missing key.
template <class T>
class AutoMap {
 public:
  T& operator[](const Value& key) {
    if (const Value* i = index_.find(key)) return items_[static_cast<std::size_t>(i->int_unchecked())].second;
    index_.set(key, Value(static_cast<std::int64_t>(items_.size())));
    items_.emplace_back(key, T{});
    return items_.back().second;
  }
  T* find(const Value& key) noexcept {
    const Value* i = index_.find(key);
    return i ? &items_[static_cast<std::size_t>(i->int_unchecked())].second : nullptr;
  }
  const T* find(const Value& key) const noexcept {
    const Value* i = index_.find(key);
    return i ? &items_[static_cast<std::size_t>(i->int_unchecked())].second : nullptr;
  }
  bool contains(const Value& key) const noexcept { return index_.contains(key); }
  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  void clear() noexcept {
    index_.clear();
    items_.clear();
  }
  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

 private:
  Map index_;  // key -> position in items_
  std::vector<std::pair<Value, T>> items_;
};

// Intersection over union of two box maps ("xmin".."ymax", "x1".."y2" with absent corners 0,
// or "x", "y", "width", "height"); a map of none of these forms is no box and overlaps 0.0.
double calculate_bbox_overlap(const Value& bbox1, const Value& bbox2);
// "<category>_<x1>_<y1>_<x2>_<y2>" with corners rounded to one decimal (half to even);
// "<category>_empty" for a box that is empty or of no known form.
std::string calculate_bbox_fingerprint(const Value& bbox, const Value& category = Value(""));
// Drops from both maps every identity of `track_last_seen` last seen more than
// `expiry_seconds` before `current_timestamp`.
void clean_expired_tracks(Map& track_timestamps, Map& track_last_seen, double current_timestamp,
                          std::int64_t expiry_seconds);

class CountingLibrary : public Guarded {
 public:
  explicit CountingLibrary(std::int64_t time_window_seconds = 3600,
                           std::int64_t track_expiry_seconds = 300,
                           Value enable_time_based_counting = Value(true),
                           Value enable_bbox_deduplication = Value(true),
                           double bbox_similarity_threshold = 0.8);

  void set_time_window(std::int64_t time_window_seconds) { time_window = time_window_seconds; }

  // Returns (results, metadata); `identification_keys` is a list or null (["track_id"]).
  std::pair<Value, Value> count_objects(const Value& results,
                                        const Value& identification_keys = Value(),
                                        std::optional<double> current_timestamp = std::nullopt);
  // `results` a frame-keyed map, `zones` a map zone -> polygon or null.
  Value count_in_zones(const Value& results, const Value& zones = Value(),
                       std::optional<double> current_timestamp = std::nullopt);
  // {"unique_count", "keys_used"}; `keys` a list or null (["track_id"]).
  Value get_unique_count_by_keys(const Value& results, const Value& keys = Value()) const;
  Value get_counting_statistics(std::optional<double> current_timestamp = std::nullopt) const;
  void reset_counters(bool reset_zones = true, bool reset_time_tracking = true);

  // Internals, public for inspection.
  KeySet tracks_in_time_window(double current_timestamp) const;
  KeySet zone_tracks_in_time_window(const Value& zone_name, double current_timestamp) const;
  void clean_expired_zone_tracks(const Value& zone_name, double current_timestamp);
  bool is_duplicate_detection(const Value& detection, const List& current_detections) const;

  bool time_based() const noexcept { return enable_time_based_counting.truthy(); }

  // State, in the order the constructor sets it.
  AutoMap<std::int64_t> zone_counters;
  AutoMap<Map> dwell_times;
  KeySet unique_tracks_seen;
  Map track_timestamps;  // identity -> first seen
  Map track_last_seen;   // identity -> last seen
  AutoMap<KeySet> zone_unique_tracks;
  AutoMap<Map> zone_track_timestamps;  // zone -> identity -> first seen in the zone
  Map bbox_fingerprints;
  KeySet seen_bbox_fingerprints;
  AutoMap<KeySet> category_bbox_fingerprints;
  std::int64_t time_window;
  std::int64_t track_expiry_time;
  Value enable_time_based_counting;
  double bbox_similarity_threshold;
  Value enable_bbox_deduplication;
};

}  // namespace orv::utils
