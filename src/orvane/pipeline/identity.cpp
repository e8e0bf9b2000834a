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

std::vector<std::size_t> rival_claims(const std::vector<Claim>& claims,
                                      const std::function<const Value*(std::uint32_t)>& last_raw) {
  std::vector<std::size_t> out;
  if (claims.size() < 2) return out;
  // Claims by identity number, each with its position.
  std::vector<std::uint64_t> order(claims.size());
  for (std::size_t i = 0; i < claims.size(); ++i) order[i] = (std::uint64_t{claims[i].number} << 32) | i;
  std::sort(order.begin(), order.end());
  auto at = [&](std::size_t k) -> const Claim& { return claims[static_cast<std::uint32_t>(order[k])]; };
  for (std::size_t first = 0, end; first < order.size(); first = end) {
    end = first + 1;
    bool rivals = false;
    while (end < order.size() && at(end).number == at(first).number) {
      rivals = rivals || !(*at(end).raw == *at(first).raw);
      ++end;
    }
    if (!rivals) continue;
    check_interrupts();
    std::vector<std::size_t> group;
    for (std::size_t k = first; k < end; ++k) group.push_back(static_cast<std::uint32_t>(order[k]));
    std::stable_sort(group.begin(), group.end(),
                     [&](std::size_t a, std::size_t b) { return raw_id_before(*claims[a].raw, *claims[b].raw); });
    const Value* keeper = claims[group.front()].raw;
    if (const Value* last = last_raw(at(first).number))
      for (const std::size_t c : group)
        if (*claims[c].raw == *last) keeper = claims[c].raw;
    // Each other raw id leaves once, however many detections of the frame carry it.
    const std::size_t left = out.size();
    for (const std::size_t c : group)
      if (!(*claims[c].raw == *keeper) &&
          std::none_of(out.begin() + static_cast<std::ptrdiff_t>(left), out.end(),
                       [&](std::size_t o) { return *claims[o].raw == *claims[c].raw; }))
        out.push_back(c);
  }
  return out;
}


void assign_canonical_ids(List& detections, const List& categories, IdSets& totals, TrackStore& store,
                          double now, const MergeFn& merge) {
  // Every identity a detection of the frame already holds is protected from the start, and new raw
  // ids are resolved in the order of their ids: the frame's order changes nothing.
  Map held;
  std::vector<std::size_t> known, fresh;
  std::vector<std::uint32_t> numbers;  // of the known raw ids' identities
  RivalCheck& check = store.rival_check();
  const bool joined = store.raw_ids_joined();
  if (joined) check.start(detections.size());
  bool rivals = false;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    const Map& d = ops::as_detection(detections[i]);
    const Value* tid = d.find("track_id");
    if (!tid || tid->is_null()) continue;
    const Value* cat = d.find("category");
    if (std::find(categories.begin(), categories.end(), cat ? *cat : Value()) == categories.end()) continue;
    if (const std::uint32_t* number = tid->hashable() ? store.number_of(*tid) : nullptr) {
      rivals = (joined && check.rival(*number, *tid)) || rivals;
      known.push_back(i);
      numbers.push_back(*number);
    } else {
      fresh.push_back(i);
    }
  }
  if (rivals) {
    // Only raw ids seen at a readable box claim their identity.
    std::vector<Claim> claims;
    for (std::size_t k = 0; k < known.size(); ++k)
      if (const Value* box = utils::detection_box_value(detections[known[k]]); box && utils::read_box(*box))
        claims.push_back({numbers[k], detections[known[k]].find("track_id")});
    for (const std::size_t c : rival_claims(claims, [&](std::uint32_t n) { return store.last_raw(n, now); }))
      store.split(*claims[c].raw);
    for (std::size_t k = 0; k < known.size(); ++k) numbers[k] = *store.number_of(*detections[known[k]].find("track_id"));
  }
  for (const std::uint32_t n : numbers) held.set(store.id_of(n), Value(true));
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
