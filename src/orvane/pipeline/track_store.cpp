#include "orvane/pipeline/track_store.hpp"

#include <algorithm>
#include <limits>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/utils/box.hpp"

namespace orv::pipeline {

namespace {
constexpr std::size_t npos = static_cast<std::size_t>(-1);
}

void TrackStore::clear() {
  aliases_.clear();
  ids_.clear();
  tracks_.clear();
  tracks_.shrink_to_fit();
  kept_.clear();
  counter_ = 0;
  names_ = {};
  joined_ = false;
  window_ = 0.0;
  index_.clear();
  indexed_window_ = -1.0;
}

void TrackStore::place(std::size_t pos) {
  const Track& t = tracks_[pos];
  index_.place(static_cast<std::uint32_t>(pos), utils::read_box(t.box), t.at);
}

void TrackStore::touch(std::size_t pos, const Value& raw_id, const Value& bbox, double now, double window) {
  Track& t = tracks_[pos];
  // A track seen again once out of reach of the merge window starts afresh, whether it was
  // dropped yet or not: no raw ids but the one now seen.
  if (clock_gap(now, t.at) > 2.0 * window) t.raw_ids.clear();
  t.box = bbox;
  t.at = now;
  if (t.shared) t.last_raw = raw_id;
  if (rules_.keep_raw_ids && std::find(t.raw_ids.begin(), t.raw_ids.end(), raw_id) == t.raw_ids.end())
    t.raw_ids.push_back(raw_id);
  place(pos);
}

std::size_t TrackStore::add_track(Track t) {
  const std::size_t pos = kept_.add(tracks_, std::move(t));
  place(pos);
  return pos;
}

void TrackStore::prune(double now, double window) {
  if (kept_.drop(tracks_, now, 2.0 * window, [](std::size_t) {}, [this](std::size_t, std::size_t to) { place(to); }))
    index_.truncate(tracks_.size());
}

std::size_t TrackStore::find_match(const Value& bbox, const Map* held, double now, double iou_threshold,
                                   double window) {
  if (window != indexed_window_) {
    index_.set_window(window);  // every track placed again
    indexed_window_ = window;
  }
  const Kept::MergeRule rule{now, window, iou_threshold, rules_.best};
  const std::optional<utils::Box> box = utils::read_box(bbox);
  auto is_held = [&](std::size_t pos) {
    check_interrupts();
    return held && !held->empty() && held->contains(ids_[tracks_[pos].number]);  // seen together: never one
  };
  auto overlap = [&](std::size_t pos) { return rules_.overlap(bbox, tracks_[pos].box); };
  return kept_.best(tracks_, box ? kept_.candidates(index_, *box, rule) : nullptr, rule, is_held, overlap).pos;
}

Value TrackStore::merge(const Value& raw_id, const Value& bbox, const Map* held, double now, double iou_threshold,
                        double window) {
  if (raw_id.is_null()) return raw_id;
  if (bbox.is_null()) return own_identity(raw_id);
  if (!raw_id.hashable()) type_error(std::string("unhashable type: '") + raw_id.type_name() + "'");
  window_ = window;
  prune(now, window);
  const bool readable = utils::read_box(bbox).has_value();
  if (const std::uint32_t* known = aliases_.find(raw_id)) {
    const std::uint32_t number = *known;
    if (readable) {
      const std::size_t pos = track_of(number);
      if (pos != npos) {
        touch(pos, raw_id, bbox, now, window);
      } else {
        // A dropped track seen again through one of its raw ids comes back, in its place in the
        // order of registration.
        Track t{bbox, now, number, {}, raw_id, true};
        if (rules_.keep_raw_ids) t.raw_ids.push_back(raw_id);
        add_track(std::move(t));
      }
    }
    return ids_[number];
  }
  if (!readable) return own_identity(raw_id);
  const std::size_t hit = find_match(bbox, held, now, iou_threshold, window);
  if (hit != npos) {
    const std::uint32_t number = tracks_[hit].number;
    aliases_.add(raw_id, number);
    joined_ = true;
    tracks_[hit].shared = true;
    touch(hit, raw_id, bbox, now, window);
    return ids_[number];
  }
  Value id = rules_.prefix.empty() ? names_.founded(raw_id) : Value(rules_.prefix + std::to_string(counter_++));
  const auto number = static_cast<std::uint32_t>(ids_.size());
  if (ids_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) runtime_error("too many identities");
  aliases_.add(raw_id, number);
  ids_.push_back(id);
  Track t{bbox, now, number, {}, raw_id};
  if (rules_.keep_raw_ids) t.raw_ids.push_back(raw_id);
  add_track(std::move(t));
  return id;
}

const Value* TrackStore::last_raw(std::uint32_t number, double now) const {
  const std::size_t pos = track_of(number);
  if (pos == npos || clock_gap(now, tracks_[pos].at) > window_) return nullptr;
  return &tracks_[pos].last_raw;
}

void TrackStore::split(const Value& raw_id) {
  std::uint32_t* number = aliases_.find(raw_id);
  if (!number) return;
  if (const std::size_t pos = track_of(*number); pos != npos) {
    std::vector<Value>& raws = tracks_[pos].raw_ids;
    raws.erase(std::remove(raws.begin(), raws.end(), raw_id), raws.end());
  }
  if (ids_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) runtime_error("too many identities");
  *number = static_cast<std::uint32_t>(ids_.size());
  ids_.push_back(rules_.prefix.empty() ? names_.split(raw_id)
                                       : Value(rules_.prefix + std::to_string(counter_++)));
}

Value TrackStore::canonical_of(const Value& raw_id) const {
  const std::uint32_t* n = aliases_.find(raw_id);
  return n ? ids_[*n] : Value();
}

Value TrackStore::aliases_value() const {
  Map out;
  out.reserve(aliases_.size());
  for (std::size_t i = 0; i < aliases_.size(); ++i) out.set(aliases_.key_at(i), ids_[aliases_.number_at(i)]);
  return Value(std::move(out));
}

Value TrackStore::tracks_value() const {
  std::vector<const Track*> order;
  order.reserve(tracks_.size());
  for (const Track& t : tracks_) order.push_back(&t);
  std::sort(order.begin(), order.end(), [](const Track* a, const Track* b) { return a->number < b->number; });
  Map out;
  for (const Track* t : order) {
    Map r;
    r.set("last_bbox", t->box);
    r.set("last_update", t->at);
    if (rules_.keep_raw_ids) r.set("raw_ids", Value::set(List(t->raw_ids.begin(), t->raw_ids.end())));
    out.set(ids_[t->number], Value(std::move(r)));
  }
  return Value(std::move(out));
}

}  // namespace orv::pipeline
