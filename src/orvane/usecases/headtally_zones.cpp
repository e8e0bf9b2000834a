// People counting's zones: occupancy and totals per zone on canonical identities, and the
// inspection, expiry and reset of the tracking state.
#include "orvane/usecases/headtally.hpp"

#include <algorithm>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/pipeline/zones.hpp"
#include "orvane/usecases/headtally_detail.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {

Value PeopleCountingUseCase::_update_zone_tracking(const Value& zone_analysis, const Value& detections,
                                                   const Value& config) {
  pipeline::require_map(zone_analysis, "zone_analysis");
  pipeline::require_list(detections, "detections");
  Map result;
  if (zone_analysis.as_map().empty()) return Value(std::move(result));
  Value zone_config = attr(config, "zone_config");
  if (!zone_config.truthy()) return Value(std::move(result));
  Value zones = attr(zone_config, "zones");
  if (!zones.is_map() || zones.as_map().empty()) return Value(std::move(result));

  // Polygons once per call; a zone with a point of fewer than two items, or no point, holds nobody.
  struct Zone {
    Value name;
    std::vector<utils::Vertex> vertices;
    bool usable = true;
  };
  std::vector<Zone> prepared;
  Map frame_sets;
  Map prepared_at;  // zone -> its position in prepared, made when a lookup needs it
  for (const auto& [zone, polygon] : zones.as_map()) {
    Zone z{zone, {}, true};
    if (!polygon.is_sequence() || polygon.as_list().empty()) z.usable = false;
    if (z.usable)
      for (const Value& p : polygon.as_list()) {
        if (!p.is_sequence() || p.as_list().size() < 2) {
          z.usable = false;
          break;
        }
        const Value& x = p.as_list()[0];
        const Value& y = p.as_list()[1];
        utils::Vertex v;
        if (x.is_numeric()) v.x = x.as_real(); else v.bad_x = &x;
        if (y.is_numeric()) v.y = y.as_real(); else v.bad_y = &y;
        z.vertices.push_back(v);
      }
    prepared.push_back(std::move(z));
    frame_sets.set(zone, Value(Map{}));
    if (!_zone_current_track_ids.contains(zone)) _zone_current_track_ids.set(zone, Value(Map{}));
    _zone_total_track_ids.position(zone);
  }

  // People in a zone now: its identities. On a stream where nobody gives identities (the caller
  // has given none, tracking is off), its detections, each.
  const bool by_detection = !_identities.caller_ids() && !attr(config, "enable_tracking").truthy();
  std::vector<std::int64_t> unidentified(prepared.size(), 0);
  for (const Value& d : detections.as_list()) {
    check_interrupts();
    const Map& det = pipeline::detection_map(d);
    const Value* id = det.find("track_id");
    const Value* box = box_of(det);
    if (!box || !box->truthy()) continue;
    auto b = corners(*box);
    if (!b) continue;  // a box that cannot be read is in no zone
    double px = (b->x1 + b->x2) / 2.0;
    double py = b->y2 - 0.25 * (b->y2 - b->y1);
    for (std::size_t z = 0; z < prepared.size(); ++z) {
      if (!prepared[z].usable || !utils::point_in_polygon(px, py, prepared[z].vertices)) continue;
      if (!id || id->is_null())
        unidentified[z] += by_detection ? 1 : 0;
      else
        set_add(frame_sets.find(prepared[z].name)->mut_map(), *id);
    }
  }
  // The zones of zone_analysis mostly come in the order of the config's: the next one is tried first.
  std::size_t next = 0;
  auto unidentified_in = [&](const Value& zone) -> std::int64_t {
    if (next < prepared.size() && prepared[next].name == zone) return unidentified[next++];
    if (prepared_at.empty())
      for (std::size_t z = 0; z < prepared.size(); ++z)
        prepared_at.append_new(prepared[z].name, Value(static_cast<std::int64_t>(z)));
    const Value* z = prepared_at.find(zone);
    if (!z) return 0;
    next = static_cast<std::size_t>(z->int_unchecked()) + 1;
    return unidentified[next - 1];
  };

  for (const auto& [zone, entry] : zone_analysis.as_map()) {
    const Value* fs = frame_sets.find(zone);
    Value current = fs ? *fs : Value(Map{});
    _zone_current_track_ids.set(zone, current);
    pipeline::IdTable* total = _zone_total_track_ids.find(zone);
    if (!total) key_error(zone);
    const std::size_t before = total->size();
    for (const auto& [id, unused] : current.as_map()) {
      check_interrupts();
      total->insert(id);
    }
    Value& total_list = _zone_total_lists[zone];
    // Kept for the stream's life: the library's identities as their text.
    if (!total_list.is_list() || total_list.as_list().size() != before) {
      total_list = Value(total->shown_keys());
    } else if (total->size() > before) {
      List& l = total_list.mut_list();
      for (std::size_t i = before; i < total->size(); ++i) l.push_back(total->shown_at(i));
    }
    auto cur_n = static_cast<std::int64_t>(current.as_map().size()) + unidentified_in(zone);
    auto tot_n = static_cast<std::int64_t>(total->size());
    _zone_current_counts.set(zone, cur_n);
    _zone_total_counts.set(zone, tot_n);
    result.set(zone, Value::map({{"current_count", cur_n},
                                 {"total_count", tot_n},
                                 {"current_track_ids", set_items(current)},
                                 {"total_track_ids", total_list},
                                 {"original_counts", entry}}));
  }
  return Value(std::move(result));
}

namespace {
// Zone names of two count maps, each once, in first-seen order.
List zone_names(const Map& a, const Map& b) {
  Map seen;
  for (const auto& [k, v] : a) seen.set(k, Value());
  for (const auto& [k, v] : b) seen.set(k, Value());
  return seen.keys();
}
}  // namespace

Value PeopleCountingUseCase::get_zone_tracking_info() const {
  Map out;
  for (const Value& zone : zone_names(_zone_current_counts, _zone_total_counts)) {
    const Value* cur = _zone_current_track_ids.find(zone);
    const pipeline::IdTable* tot = _zone_total_track_ids.find(zone);
    out.set(zone, Value::map({{"current_count", int_of(_zone_current_counts.find(zone))},
                              {"total_count", int_of(_zone_total_counts.find(zone))},
                              {"current_track_ids", cur ? set_items(*cur) : Value(List{})},
                              {"total_track_ids", tot ? Value(tot->keys()) : Value(List{})}}));
  }
  return Value(std::move(out));
}

std::int64_t PeopleCountingUseCase::get_zone_current_count(const std::string& zone_name) const {
  return int_of(_zone_current_counts.find(zone_name));
}

std::int64_t PeopleCountingUseCase::get_zone_total_count(const std::string& zone_name) const {
  return int_of(_zone_total_counts.find(zone_name));
}

Value PeopleCountingUseCase::get_all_zone_counts() const {
  Map out;
  for (const Value& zone : zone_names(_zone_current_counts, _zone_total_counts))
    out.set(zone, Value::map({{"current", int_of(_zone_current_counts.find(zone))},
                              {"total", int_of(_zone_total_counts.find(zone))}}));
  return Value(std::move(out));
}

// ============================================================== state inspection and reset

Value PeopleCountingUseCase::get_track_ids_info() const {
  return Value::map({{"total_count", _total_count},
                     {"current_frame_count", get_current_frame_count()},
                     {"total_unique_track_ids", static_cast<std::int64_t>(_total_track_ids.size())},
                     {"current_frame_track_ids", Value(_current_frame_track_ids.keys())},
                     {"last_update_time", _last_update_time},
                     {"total_frames_processed", _total_frame_counter}});
}

Value PeopleCountingUseCase::get_tracking_debug_info() const {
  auto lists = [](const Map& sets) {
    Map out;
    for (const auto& [zone, set] : sets) out.set(zone, set_items(set));
    return Value(std::move(out));
  };
  Map totals;
  for (std::size_t i = 0; i < _zone_total_track_ids.size(); ++i)
    totals.set(_zone_total_track_ids.key_at(i), Value(_zone_total_track_ids.at(i).keys()));
  return Value::map({{"total_track_ids", Value(_total_track_ids.keys())},
                     {"current_frame_track_ids", Value(_current_frame_track_ids.keys())},
                     {"total_count", _total_count},
                     {"current_frame_count", get_current_frame_count()},
                     {"total_frames_processed", _total_frame_counter},
                     {"last_update_time", _last_update_time},
                     {"zone_current_track_ids", lists(_zone_current_track_ids)},
                     {"zone_total_track_ids", Value(std::move(totals))},
                     {"zone_current_counts", Value(_zone_current_counts)},
                     {"zone_total_counts", Value(_zone_total_counts)},
                     {"global_frame_offset", _global_frame_offset},
                     {"frames_in_current_chunk", _frames_in_current_chunk}});
}

std::int64_t PeopleCountingUseCase::clear_current_frame_tracking() {
  auto cleared = static_cast<std::int64_t>(_current_frame_track_ids.size());
  _current_frame_track_ids.clear();
  std::int64_t zone_total = 0;
  for (const Value& zone : _zone_current_track_ids.keys()) {
    Value* set = _zone_current_track_ids.find(zone);
    zone_total += static_cast<std::int64_t>(set->size());
    *set = Value(Map{});
    _zone_current_counts.set(zone, 0);
  }
  _last_update_time = clock::now();
  logger.info("Cleared " + std::to_string(cleared) + " current frame tracks and " + std::to_string(zone_total) +
              " zone current tracks. Cumulative total preserved: " + std::to_string(_total_count));
  return cleared;
}

std::int64_t PeopleCountingUseCase::clear_expired_tracks(double max_age_seconds) {
  double now = clock::now();
  if (now - _last_update_time > max_age_seconds) {
    std::int64_t cleared = clear_current_frame_tracking();
    logger.info("Manual cleanup: cleared " + std::to_string(cleared) + " expired current frame tracks (age > " +
                fmt::real_repr(max_age_seconds) + "s)");
    return cleared;
  }
  return 0;
}

void PeopleCountingUseCase::reset_tracking_state() {
  _total_track_ids.clear();
  _current_frame_track_ids.clear();
  _total_count = 0;
  _last_update_time = clock::now();
  _zone_current_track_ids.clear();
  _zone_total_track_ids.clear();
  _zone_total_lists.clear();
  _zone_current_counts.clear();
  _zone_total_counts.clear();
  _total_frame_counter = 0;
  _global_frame_offset = 0;
  _frames_in_current_chunk = 0;
  _canonical_tracks.clear();
  _canonical_ids.clear();
  _split_names = {};
  _raw_ids_joined = false;
  _kept.clear();
  _merge_index.clear();
  _merge_moved.clear();
  _merge_held.clear();
  _category_total_track_ids.clear();
  _tracks_in_total = 0;
  _track_aliases.clear();
  _identities.reset();
  _tracking_start_time = Value();
  logger.warning(
      " FULL tracking state reset - all track IDs, zone data, frame counter, and global frame offset cleared. "
      "Cumulative totals lost!");
}

void PeopleCountingUseCase::reset_stream() {
  static_cast<PeopleCountingStream&>(*this) = PeopleCountingStream();
}

}  // namespace orv::usecases
