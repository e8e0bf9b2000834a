#include "orvane/pipeline/identity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/hostops.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/utils/box.hpp"

namespace orv::pipeline {

namespace {

// Members of a set value: a set map's keys, or the items of a sequence.
List members(const Value& v) {
  if (v.is_map()) return v.as_map().keys();
  if (!v.truthy()) return {};
  if (v.is_sequence() || v.is_set()) return v.as_list();
  type_error(std::string("'") + v.type_name() + "' object is not iterable");
}

}  // namespace

Value merge_or_register_track(const TrackMerge& m, const Value& raw_id, const Value& bbox, const Map* held,
                              double now) {
  if (raw_id.is_null() || bbox.is_null()) return raw_id;
  if (!raw_id.hashable()) type_error(std::string("unhashable type: '") + raw_id.type_name() + "'");
  const bool readable = utils::read_box(bbox).has_value();
  auto refresh = [&](const Value& id) {
    Value* rec = m.canonical.find(id);
    if (!rec) return;
    Map& r = rec->mut_map();
    r.set("last_bbox", bbox);
    r.set("last_update", now);
    if (m.keep_raw_ids) ops::set_add(r["raw_ids"], raw_id);
    if (m.index) m.index->moved(m.canonical, rec);
  };
  if (const Value* known = m.aliases.find(raw_id)) {
    const Value id = *known;
    if (readable) refresh(id);
    return id;
  }
  if (!readable) return raw_id;
  const Value found = m.match(bbox, now, held);
  if (!found.is_null()) {
    m.aliases.set(raw_id, found);
    refresh(found);
    return found;
  }
  const Value id = m.new_id ? m.new_id(raw_id) : raw_id;
  m.aliases.set(raw_id, id);
  Map rec;
  rec.set("last_bbox", bbox);
  rec.set("last_update", now);
  if (m.keep_raw_ids) {
    Value ids(Map{});
    ops::set_add(ids, raw_id);
    rec.set("raw_ids", ids);
  }
  m.canonical.set(id, Value(std::move(rec)));
  if (m.index) m.index->moved(m.canonical, m.canonical.find(id));
  return id;
}

void TrackIndex::moved(const Map& canonical, const Value* rec) {
  if (!rec) return;
  // Position of the member in the map's entries.
  const char* first = reinterpret_cast<const char*>(&canonical.at_index(0).second);
  const auto pos = static_cast<std::size_t>(reinterpret_cast<const char*>(rec) - first) / sizeof(Map::Entry);
  if (pos >= std::numeric_limits<std::uint32_t>::max()) return;
  if (is_moved_.size() <= pos) is_moved_.resize(pos + 1, false);
  if (is_moved_[pos]) return;
  is_moved_[pos] = true;
  moved_.push_back(static_cast<std::uint32_t>(pos));
}

void TrackIndex::clear() {
  index_.clear();
  moved_.clear();
  is_moved_.clear();
}

bool TrackIndex::candidates(const Map& canonical, const Value& bbox, double now, double window) {
  const std::optional<utils::Box> box = utils::read_box(bbox);
  if (!box || canonical.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  // A map replaced or emptied behind the merge's back is placed again whole.
  if (index_.size() > canonical.size() || moved_.size() > canonical.size()) clear();
  index_.set_window(window);
  auto place = [&](std::size_t pos) {
    const Map* r = canonical.at_index(pos).second.is_map() ? &canonical.at_index(pos).second.as_map() : nullptr;
    const Value* last = r ? r->find("last_bbox") : nullptr;
    const Value* stamp = r ? r->find("last_update") : nullptr;
    const double time = stamp && stamp->is_numeric() ? stamp->as_real() : std::numeric_limits<double>::quiet_NaN();
    index_.place(static_cast<std::uint32_t>(pos), last ? utils::read_box(*last) : std::nullopt, time);
  };
  for (const std::uint32_t pos : moved_) {
    is_moved_[pos] = false;
    if (pos < canonical.size()) place(pos);
  }
  moved_.clear();
  for (std::size_t pos = index_.size(); pos < canonical.size(); ++pos) place(pos);
  found_.clear();
  return index_.candidates(*box, now, found_);
}

MatchFn first_overlap(const Map& canonical, double iou_threshold, double time_window, TrackIndex* index) {
  return [&canonical, iou_threshold, time_window, index](const Value& bbox, double now, const Map* held) {
    Value hit;
    auto test = [&](const Value& id, const Value& rec) {
      if (held && held->contains(id)) return false;  // two objects seen together are never one
      const Map& r = rec.as_map();
      if (clock_gap(now, r.at("last_update").as_real()) > time_window) return false;
      if (!(utils::compute_iou(bbox, r.at("last_bbox")) >= iou_threshold)) return false;
      hit = id;
      return true;
    };
    // Only a positive overlap needs the boxes to meet.
    if (index)
      index->visit(canonical, bbox, now, time_window, iou_threshold > 0.0, test);
    else
      for (const auto& [id, rec] : canonical)
        if (test(id, rec)) break;
    return hit;
  };
}

namespace {

long double number_of(const Value& v) {  // exact for every int and real
  return v.is_real() ? static_cast<long double>(v.as_real()) : static_cast<long double>(v.as_int());
}
int raw_id_rank(const Value& v) {
  if (v.is_numeric()) return std::isnan(v.as_real()) ? 2 : 0;
  return v.is_str() ? 1 : 2;
}

}  // namespace

bool raw_id_before(const Value& a, const Value& b) {
  const int ra = raw_id_rank(a), rb = raw_id_rank(b);
  if (ra != rb) return ra < rb;
  if (ra == 0) return number_of(a) < number_of(b);
  if (ra == 1) return a.as_str() < b.as_str();
  return fmt::repr(a) < fmt::repr(b);
}

void assign_canonical_ids(List& detections, const List& categories, Map& totals, const Map* aliases,
                          const MergeFn& merge) {
  // Every identity a detection of the frame already holds is protected from the start, and new raw
  // ids are resolved in the order of their ids: the frame's order changes nothing.
  Map held;
  std::vector<std::size_t> known, fresh;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    const Map& d = ops::as_detection(detections[i]);
    const Value tid = d.get("track_id");
    if (tid.is_null() || std::find(categories.begin(), categories.end(), d.get("category")) == categories.end())
      continue;
    const Value* alias = aliases && tid.hashable() ? aliases->find(tid) : nullptr;
    if (alias) {
      if (alias->hashable()) held.set(*alias, Value(true));
      known.push_back(i);
    } else {
      fresh.push_back(i);
    }
  }
  std::stable_sort(fresh.begin(), fresh.end(), [&](std::size_t a, std::size_t b) {
    return raw_id_before(detections[a].as_map().get("track_id"), detections[b].as_map().get("track_id"));
  });
  known.insert(known.end(), fresh.begin(), fresh.end());
  for (const std::size_t i : known) {
    check_interrupts();
    Value& dv = detections[i];
    const Value cat = dv.as_map().get("category");
    const Value tid = dv.as_map().get("track_id");
    const Value* box = utils::detection_box_value(dv);
    const Value canonical = merge(tid, box ? *box : Value(), &held);
    if (canonical.hashable()) held.set(canonical, Value(true));
    dv.mut_map().set("track_id", canonical);
    Value& set = totals[cat];
    if (set.is_null()) set = Value(Map{});
    ops::set_add(set, canonical);
  }
}

List deduplicate(const Value& detections, const std::function<bool(const Value& a, const Value& b)>& overlap) {
  const List& dets = ops::list_arg(detections, "detections");
  std::vector<bool> absorbed(dets.size(), false);
  List out;
  for (std::size_t i = 0; i < dets.size(); ++i) {
    check_interrupts();
    if (absorbed[i]) continue;
    const Map& di = ops::as_detection(dets[i]);
    std::vector<std::size_t> group{i};
    for (std::size_t j = i + 1; j < dets.size(); ++j) {
      if (absorbed[j]) continue;
      const Map& dj = ops::as_detection(dets[j]);
      if (di.get("category") != dj.get("category")) continue;
      if (overlap(dets[i], dets[j])) {
        absorbed[j] = true;
        group.push_back(j);
      }
    }
    std::size_t best = group.front();
    Value best_conf = di.get("confidence", Value(0));
    for (std::size_t g = 1; g < group.size(); ++g) {
      const Value c = dets[group[g]].as_map().get("confidence", Value(0));
      if (ops::gt(c, best_conf)) {
        best = group[g];
        best_conf = c;
      }
    }
    absorbed[best] = true;
    out.push_back(dets[best]);
  }
  return out;
}

Value track_ids_info(const Value& detections, const Map* totals, std::int64_t frames_processed) {
  const List& dets = ops::list_arg(detections, "detections");
  Value current(Map{});
  for (const Value& d : dets) {
    check_interrupts();
    const Value id = ops::as_detection(d).get("track_id");
    if (!id.is_null()) ops::set_add(current, id);
  }
  Value all(Map{});
  if (totals)
    for (const auto& [key, set] : *totals)
      for (const Value& id : members(set)) ops::set_add(all, id);
  const auto total = static_cast<std::int64_t>(all.size());
  Map out;
  out.set("total_count", total);
  out.set("current_frame_count", static_cast<std::int64_t>(current.size()));
  out.set("total_unique_track_ids", total);
  out.set("current_frame_track_ids", Value(current.as_map().keys()));
  out.set("last_update_time", clock::now());
  out.set("total_frames_processed", frames_processed);
  return Value(std::move(out));
}

}  // namespace orv::pipeline
