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

long double number_of(const Value& v) {  // exact for every int and real
  return v.is_real() ? static_cast<long double>(v.as_real()) : static_cast<long double>(v.as_int());
}
int raw_id_rank(const Value& v) {
  if (v.is_numeric()) return std::isnan(v.as_real()) ? 2 : 0;
  return v.is_str() || LibraryId::of(v) ? 1 : 2;
}
std::string text_of(const Value& v) { return v.is_str() ? v.as_str() : *v.as_object()->host_text(); }

}  // namespace

bool raw_id_before(const Value& a, const Value& b) {
  const int ra = raw_id_rank(a), rb = raw_id_rank(b);
  if (ra != rb) return ra < rb;
  if (ra == 0) return number_of(a) < number_of(b);
  if (ra == 1) return a.is_str() && b.is_str() ? a.as_str() < b.as_str() : text_of(a) < text_of(b);
  return fmt::repr(a) < fmt::repr(b);
}

void assign_canonical_ids(List& detections, const List& categories, IdSets& totals, const TrackStore& store,
                          const MergeFn& merge) {
  // Every identity a detection of the frame already holds is protected from the start, and new raw
  // ids are resolved in the order of their ids: the frame's order changes nothing.
  Map held;
  std::vector<std::size_t> known, fresh;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    const Map& d = ops::as_detection(detections[i]);
    const Value* tid = d.find("track_id");
    if (!tid || tid->is_null()) continue;
    const Value* cat = d.find("category");
    if (std::find(categories.begin(), categories.end(), cat ? *cat : Value()) == categories.end()) continue;
    if (tid->hashable() && store.knows(*tid)) {
      held.set(store.canonical_of(*tid), Value(true));
      known.push_back(i);
    } else {
      fresh.push_back(i);
    }
  }
  std::stable_sort(fresh.begin(), fresh.end(), [&](std::size_t a, std::size_t b) {
    check_interrupts();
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
    if (!canonical.hashable()) type_error(std::string("unhashable type: '") + canonical.type_name() + "'");
    held.set(canonical, Value(true));
    dv.mut_map().set("track_id", canonical);
    totals[cat].insert(canonical);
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

Value track_ids_info(const Value& detections, std::int64_t total_ids, std::int64_t frames_processed) {
  const List& dets = ops::list_arg(detections, "detections");
  Value current(Map{});
  for (const Value& d : dets) {
    check_interrupts();
    const Value id = ops::as_detection(d).get("track_id");
    if (!id.is_null()) ops::set_add(current, id);
  }
  Map out;
  out.set("total_count", total_ids);
  out.set("current_frame_count", static_cast<std::int64_t>(current.size()));
  out.set("total_unique_track_ids", total_ids);
  out.set("current_frame_track_ids", Value(current.as_map().keys()));
  out.set("last_update_time", clock::now());
  out.set("total_frames_processed", frames_processed);
  return Value(std::move(out));
}

Value track_ids_info(const Value& detections, const IdSets* totals, std::int64_t frames_processed) {
  ops::list_arg(detections, "detections");
  // Ids in more than one set are counted once.
  IdTable all;
  if (totals)
    for (std::size_t s = 0; s < totals->size(); ++s) {
      const IdTable& set = totals->at(s);
      for (std::size_t i = 0; i < set.size(); ++i) {
        check_interrupts();
        all.insert(set.key_at(i));
      }
    }
  return track_ids_info(detections, static_cast<std::int64_t>(all.size()), frames_processed);
}

}  // namespace orv::pipeline
