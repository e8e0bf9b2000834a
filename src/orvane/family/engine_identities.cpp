// The family engine's identity steps: tracker ids merged into canonical tracks, the alias index,
// and the per-category sets of the frame and of the stream.
#include <algorithm>
#include <cstring>
#include <limits>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/family/engine.hpp"
#include "orvane/family/engine_detail.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/utils/box.hpp"

namespace orv::family {

Value FamilyUseCase::merge_or_register_track(const Value& raw_id, const Value& bbox, const List* held,
                                             std::optional<double> at) {
  if (raw_id.is_null() || bbox.is_null()) return raw_id;
  const double now = at ? *at : clock::now();
  prune_tracks(now);
  held_list_ = nullptr;
  const std::uint32_t* number = track_aliases.find(raw_id);
  return merge_track(raw_id, bbox, held, now, number ? std::optional<std::uint32_t>(*number) : std::nullopt);
}

void FamilyUseCase::refresh_track(CanonicalTrack& t, const Value& raw_id, const Value& bbox, bool readable,
                                  double now) {
  // A track seen again once out of reach of the merge window starts afresh, whether it was
  // dropped yet or not: no box but the one now seen, no raw ids but this one.
  if (pipeline::clock_gap(now, t.last_update) > 2.0 * track_merge_time_window) {
    t.last_bbox = Value();
    t.raw_ids.clear();
  }
  if (readable) t.last_bbox = bbox;
  t.last_update = now;
  if (t.shared) t.last_raw = raw_id;
  note_moved(static_cast<std::size_t>(&t - canonical_tracks.data()));
  if (d_.keep_raw_ids && std::find(t.raw_ids.begin(), t.raw_ids.end(), raw_id) == t.raw_ids.end())
    t.raw_ids.push_back(raw_id);
}

void FamilyUseCase::index_track(const Value& id, std::size_t pos) {
  // An id unequal to itself (NaN) is never found: it is not kept.
  if (id == id) canonical_index.insert_or_assign(id, static_cast<std::uint32_t>(pos));
}

std::size_t FamilyUseCase::add_track(CanonicalTrack t) {
  const std::size_t pos = canonical_tracks.size();
  if (!t.id.hashable()) ++unhashable_track_ids_;
  index_track(t.id, pos);
  kept_.add(canonical_tracks, std::move(t));
  note_moved(pos);
  return pos;
}

std::size_t FamilyUseCase::track_of_number(std::uint32_t number, const Value& raw_id, const Value& bbox, bool readable,
                                           double now) {
  const std::size_t pos = kept_.position(number);
  if (pos != kept_.npos) {
    refresh_track(canonical_tracks[pos], raw_id, bbox, readable, now);
    return pos;
  }
  // A track dropped out of reach of the merge window is seen again through one of its raw ids: it
  // comes back with its place in the order of registration, and starts afresh.
  CanonicalTrack t{canonical_ids[number], readable ? bbox : Value(), now, {}, number, raw_id, true};
  if (d_.keep_raw_ids) t.raw_ids.push_back(raw_id);
  held_list_ = nullptr;  // the held marks are made again, this track's among them
  return add_track(std::move(t));
}

Value FamilyUseCase::merge_track(const Value& raw_id, const Value& bbox, const List* held, double now,
                                 std::optional<std::uint32_t> number, std::optional<bool> known_readable) {
  const bool readable = known_readable ? *known_readable : utils::read_box(bbox).has_value();
  if (number) {
    track_of_number(*number, raw_id, bbox, readable, now);
    return canonical_ids[*number];
  }
  // A box that cannot be read founds and merges nothing: the raw id is its own identity.
  if (!readable) return own_identity(raw_id);
  if (const std::optional<std::size_t> hit = best_overlap(bbox, held, now)) {
    CanonicalTrack& t = canonical_tracks[*hit];
    track_aliases.add(raw_id, t.number);
    raw_ids_joined_ = true;
    t.shared = true;
    refresh_track(t, raw_id, bbox, readable, now);
    return t.id;
  }
  Value id = d_.track_id_prefix.empty()
                 ? split_names.founded(raw_id)
                 : Value(d_.track_id_prefix + std::to_string(canonical_id_counter++));
  const auto next = static_cast<std::uint32_t>(canonical_ids.size());
  track_aliases.add(raw_id, next);
  canonical_ids.push_back(id);
  CanonicalTrack t{std::move(id), bbox, now, {}, next, raw_id};
  if (d_.keep_raw_ids) t.raw_ids.push_back(raw_id);
  Value out = t.id;
  add_track(std::move(t));
  return out;
}

void FamilyUseCase::split_rivals(const std::vector<pipeline::Claim>& claims, double now) {
  const std::vector<std::size_t> rivals = pipeline::rival_claims(claims, [this, now](std::uint32_t number) -> const Value* {
    // Only a latest frame within the merge window counts.
    const std::size_t pos = kept_.position(number);
    if (pos == kept_.npos || pipeline::clock_gap(now, canonical_tracks[pos].last_update) > track_merge_time_window)
      return nullptr;
    return &canonical_tracks[pos].last_raw;
  });
  for (const std::size_t c : rivals) {
    const Value& raw = *claims[c].raw;
    std::uint32_t* number = track_aliases.find(raw);
    if (const std::size_t pos = kept_.position(*number); pos != kept_.npos) {
      List& raws = canonical_tracks[pos].raw_ids;
      raws.erase(std::remove(raws.begin(), raws.end(), raw), raws.end());
    }
    if (canonical_ids.size() >= std::numeric_limits<std::uint32_t>::max() - 1) runtime_error("too many identities");
    *number = static_cast<std::uint32_t>(canonical_ids.size());
    canonical_ids.push_back(d_.track_id_prefix.empty()
                                ? split_names.split(raw)
                                : Value(d_.track_id_prefix + std::to_string(canonical_id_counter++)));
  }
}

void FamilyUseCase::prune_tracks(double now) {
  // What is kept by position follows a track that takes a dropped one's place.
  auto dropped = [this](std::size_t pos) {
    const Value& id = canonical_tracks[pos].id;
    if (!id.hashable()) --unhashable_track_ids_;
    if (const auto it = canonical_index.find(id); it != canonical_index.end() && it->second == pos)
      canonical_index.erase(it);
    for (TotalMarks& m : total_marks_)
      if (pos < m.in.size()) m.in[pos] = false;
  };
  auto moved = [this](std::size_t from, std::size_t to) {
    index_track(canonical_tracks[to].id, to);
    if (from < frame_marks_.size()) frame_marks_[to] = frame_marks_[from];
    for (TotalMarks& m : total_marks_)
      if (from < m.in.size()) {
        m.in[to] = m.in[from];
        m.in[from] = false;
      }
    note_moved(to);
  };
  if (!kept_.drop(canonical_tracks, now, 2.0 * track_merge_time_window, dropped, moved)) return;
  merge_index_.truncate(canonical_tracks.size());
  held_list_ = nullptr;
}

Value FamilyUseCase::aliases_value() const {
  Map out;
  out.reserve(track_aliases.size());
  for (std::size_t i = 0; i < track_aliases.size(); ++i)
    out.set(track_aliases.key_at(i), canonical_ids[track_aliases.number_at(i)]);
  return Value(std::move(out));
}

void FamilyUseCase::note_moved(std::size_t pos) {
  if (merge_is_dirty_.size() <= pos) merge_is_dirty_.resize(pos + 1);
  if (merge_is_dirty_[pos]) return;
  merge_is_dirty_[pos] = true;
  merge_dirty_.push_back(static_cast<std::uint32_t>(pos));
}

bool FamilyUseCase::merge_index_synced(const List* held) {
  // Only a positive overlap needs the boxes to meet, and the held marks stand for held ids only
  // when every id can be looked up.
  if (!(track_merge_iou_threshold > 0.0) || unhashable_track_ids_ ||
      canonical_tracks.size() > std::numeric_limits<std::uint32_t>::max())
    return false;
  if (held) {
    if (held != held_list_) {
      held_list_ = held;
      held_seen_ = 0;
      held_unhashable_ = false;
      ++held_stamp_;
    }
    if (held_marks_.size() < canonical_tracks.size()) held_marks_.resize(canonical_tracks.size());
    for (; held_seen_ < held->size(); ++held_seen_) {
      const Value& h = (*held)[held_seen_];
      if (!h.hashable()) {
        held_unhashable_ = true;
        continue;
      }
      const auto it = canonical_index.find(h);
      if (it != canonical_index.end() && it->second < canonical_tracks.size() && canonical_tracks[it->second].id == h)
        held_marks_[it->second] = held_stamp_;
    }
    if (held_unhashable_) return false;
  }
  if (merge_index_.size() > canonical_tracks.size()) {
    merge_index_.clear();
    merge_dirty_.clear();
    merge_is_dirty_.assign(canonical_tracks.size(), false);
    for (std::size_t pos = 0; pos < canonical_tracks.size(); ++pos) note_moved(pos);
  }
  merge_index_.set_window(track_merge_time_window);
  for (const std::uint32_t pos : merge_dirty_) {
    merge_is_dirty_[pos] = false;
    if (pos >= canonical_tracks.size()) continue;  // dropped
    const CanonicalTrack& t = canonical_tracks[pos];
    merge_index_.place(pos, utils::read_box(t.last_bbox), t.last_update);
  }
  merge_dirty_.clear();
  return true;
}

std::optional<std::size_t> FamilyUseCase::best_overlap(const Value& bbox, const List* held, double now) {
  const std::optional<utils::Box> box = utils::read_box(bbox);
  const Kept::MergeRule rule{now, track_merge_time_window, track_merge_iou_threshold};
  const bool synced = box && merge_index_synced(held);
  const std::vector<std::uint32_t>* found = synced ? kept_.candidates(merge_index_, *box, rule, true) : nullptr;
  // The held marks stand for the held ids once they are in step.
  auto is_held = [&](std::size_t pos) {
    if (!held) return false;
    if (synced) return held_marks_[pos] == held_stamp_;
    return std::find(held->begin(), held->end(), canonical_tracks[pos].id) != held->end();
  };
  auto overlap = [&](std::size_t pos) { return utils::box_iou(box, utils::read_box(canonical_tracks[pos].last_bbox)); };
  const Kept::Match m = kept_.best(canonical_tracks, found, rule, is_held, overlap);
  if (m.pos == Kept::npos) return std::nullopt;
  return m.pos;
}

namespace {
// Position of `key` in `m`, added (null) at the end when absent.
std::size_t slot_of(Map& m, const Value& key) {
  const Value& v = m[key];
  std::size_t i = 0;
  for (auto it = m.begin(); it != m.end(); ++it, ++i)
    if (&it->second == &v) break;
  return i;
}

}  // namespace

std::size_t FamilyUseCase::category_ids(const Value& category) {
  std::vector<CategoryIds>& totals = *per_category_total_track_ids;
  for (std::size_t i = 0; i < totals.size(); ++i)
    if (totals[i].category == category) return i;
  totals.push_back({category, {}});
  total_marks_.clear();  // the sets may have moved
  return totals.size() - 1;
}

const FamilyUseCase::FrameSets& FamilyUseCase::sets_of(std::vector<FrameSets>& sets, Map& current, const Value* cat) {
  auto s = std::find_if(sets.begin(), sets.end(), [&](const FrameSets& x) { return *x.cat == *cat; });
  if (s != sets.end()) return *s;
  const std::size_t total = category_ids(*cat);
  sets.push_back({cat, total, slot_of(current, *cat)});
  return sets.back();
}

void FamilyUseCase::update_tracking_state(List& detections, std::optional<double> now) {
  identities(detections, nullptr, now);
}

void FamilyUseCase::scan_fields(const List& detections, std::vector<DetectionFields>& out) {
  out.assign(detections.size(), DetectionFields{});
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    if (!detections[i].is_map()) continue;
    DetectionFields& f = out[i];
    f.map = &detections[i].as_map();
    for (const auto& [key, value] : *f.map) {
      if (!key.is_str()) continue;
      const std::string& k = key.str_unchecked();
      if (k.size() == 8 && std::memcmp(k.data(), "category", 8) == 0)
        f.category = &value;
      else if (k.size() == 12 && std::memcmp(k.data(), "bounding_box", 12) == 0)
        f.bounding_box = &value;
      else if (k.size() == 4 && std::memcmp(k.data(), "bbox", 4) == 0)
        f.bbox = &value;
    }
  }
}

void FamilyUseCase::identities(List& detections, const std::vector<std::int64_t>* ids, std::optional<double> now,
                               const std::vector<DetectionFields>* fields) {
  const bool all = d_.targets_from_config && target_categories.empty();
  List extended;
  if (!d_.extra_tracked_categories.empty()) {
    extended = target_categories;
    extended.insert(extended.end(), d_.extra_tracked_categories.begin(), d_.extra_tracked_categories.end());
  }
  const List& tracked = d_.extra_tracked_categories.empty() ? target_categories : extended;
  if (!per_category_total_track_ids) {
    per_category_total_track_ids.emplace();
    for (const auto& c : tracked) category_ids(c);
  }
  Map current;
  for (const auto& c : tracked)
    if (!current.contains(c)) {
      Map ids_of_frame;
      ids_of_frame.reserve(std::min<std::size_t>(detections.size(), 64));
      current.set(c, Value(std::move(ids_of_frame)));
    }
  prune_tracks(now ? *now : clock::now());
  if (ids && tracker_identities(detections, *ids, tracked, all, now, current, fields)) {
    if (d_.keep_current_frame_ids) current_frame_track_ids = std::move(current);
    after_tracking_state();
    return;
  }

  // The counted detections (a raw id and a tracked category) and where their fields are. The
  // maps are written to only after the last read of their fields.
  struct Counted {
    std::size_t det;
    Value raw;
    const Value* cat;
    std::int64_t number;  // the track number of a known raw id, or -1
  };
  std::vector<Counted> counted;
  counted.reserve(detections.size());
  // Canonical ids already held in this frame: those of known raw ids, then those given out.
  List held;
  held_list_ = nullptr;
  held.reserve(detections.size());
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    const Map& m = detection_map(detections[i]);
    Value raw;
    if (ids) {
      if ((*ids)[i] == 0) continue;
      raw = Value((*ids)[i]);
    } else {
      const Value* r = m.find("track_id");
      if (!r || r->is_null()) continue;
      raw = *r;
    }
    const Value* c = m.find("category");
    const Value* cat = c ? c : &kNull;
    if (!all && std::find(tracked.begin(), tracked.end(), *cat) == tracked.end()) continue;
    std::int64_t number = -1;
    if (const std::uint32_t* n = track_aliases.find(raw)) number = *n;
    counted.push_back({i, std::move(raw), cat, number});
  }
  if (counted.size() > 1 && raw_ids_joined_ &&
      any_rivals(counted, [](const Counted& k) { return k.number >= 0; },
                 [](const Counted& k) { return static_cast<std::uint32_t>(k.number); })) {
    std::vector<pipeline::Claim> claims;
    for (const Counted& k : counted)
      if (const Value* box = k.number >= 0 ? utils::detection_box_value(detections[k.det]) : nullptr;
          box && utils::read_box(*box))
        claims.push_back({static_cast<std::uint32_t>(k.number), &k.raw});
    split_rivals(claims, now ? *now : clock::now());
    if (!claims.empty())
      for (Counted& k : counted)
        if (k.number >= 0) k.number = *track_aliases.find(k.raw);
  }
  for (const Counted& k : counted)
    if (k.number >= 0) held.push_back(canonical_ids[static_cast<std::uint32_t>(k.number)]);

  // The identity sets of the categories met in this frame, by position.
  std::vector<FrameSets> sets;
  for (const Counted& k : counted) {
    Value& d = detections[k.det];
    const Value* box = utils::detection_box_value(d);
    Value canonical;
    if (!box || box->is_null())
      canonical = own_identity(k.raw);
    else if (k.number >= 0)
      canonical = merge_track(k.raw, *box, &held, now ? *now : clock::now(), static_cast<std::uint32_t>(k.number));
    else if (const std::uint32_t* n = track_aliases.find(k.raw))  // a raw id met earlier in the frame
      canonical = merge_track(k.raw, *box, &held, now ? *now : clock::now(), *n);
    else
      canonical = merge_track(k.raw, *box, &held, now ? *now : clock::now(), std::nullopt);
    held.push_back(canonical);
    const FrameSets* s = &sets_of(sets, current, k.cat);
    (*per_category_total_track_ids)[s->total].ids.insert(canonical);
    Value& cur = (current.begin() + static_cast<std::ptrdiff_t>(s->current))->second;
    if (!cur.is_map()) cur = Value(Map{});
    set_add(cur.mut_map(), canonical);
    if (!ids) d.mut_map().set(keys::track_id, std::move(canonical));
  }
  if (d_.keep_current_frame_ids) current_frame_track_ids = std::move(current);
  after_tracking_state();
}

bool FamilyUseCase::tracker_identities(const List& detections, const std::vector<std::int64_t>& ids,
                                       const List& tracked, bool all, std::optional<double> now, Map& current,
                                       const std::vector<DetectionFields>* fields) {
  struct Counted {
    std::int64_t raw;
    const Value* cat;
    const Value* box;
    std::int64_t number;  // of a known raw id's identity, or -1
  };
  std::vector<Counted> counted;
  counted.reserve(detections.size());
  auto number_of = [this](std::int64_t raw) { return track_aliases.find_int(raw); };
  bool unknown = false;
  for (std::size_t i = 0; i < detections.size(); ++i) {
    check_interrupts();
    const Map& m = detection_map(detections[i]);
    const std::int64_t raw = ids[i];
    if (raw == 0) continue;
    const Value* c = fields ? (*fields)[i].category : m.find("category");
    const Value* cat = c ? c : &kNull;
    if (!all && std::find(tracked.begin(), tracked.end(), *cat) == tracked.end()) continue;
    // The tracker read the box of every detection it gave an id, and the merge reads the same
    // boxes but tuples: those are readable here.
    const Value* box = !fields                          ? utils::detection_box_value(detections[i])
                       : (*fields)[i].bounding_box ? (*fields)[i].bounding_box
                                                   : (*fields)[i].bbox;
    if (!box || box->is_null() || box->is_tuple()) return false;
    const std::uint32_t* number = number_of(raw);
    unknown = unknown || !number;
    counted.push_back({raw, cat, box, number ? std::int64_t{*number} : -1});
  }

  if (counted.size() > 1 && raw_ids_joined_ &&
      any_rivals(counted, [](const Counted& k) { return k.number >= 0; },
                 [](const Counted& k) { return static_cast<std::uint32_t>(k.number); })) {
    std::vector<Value> raws;
    raws.reserve(counted.size());
    std::vector<pipeline::Claim> claims;
    for (const Counted& k : counted)
      if (const std::uint32_t* n = number_of(k.raw)) {
        raws.emplace_back(k.raw);
        claims.push_back({*n, nullptr});
      }
    for (std::size_t c = 0; c < claims.size(); ++c) claims[c].raw = &raws[c];
    split_rivals(claims, now ? *now : clock::now());
    for (Counted& k : counted)
      if (k.number >= 0) k.number = *number_of(k.raw);
  }

  // Canonical ids already held in this frame, which a new raw id never merges into: those of the
  // known raw ids, then those given out. Only a new raw id reads them.
  List held;
  held_list_ = nullptr;
  if (unknown) {
    held.reserve(2 * counted.size());
    for (const Counted& k : counted)
      if (k.number >= 0) held.push_back(canonical_ids[static_cast<std::uint32_t>(k.number)]);
  }
  std::vector<FrameSets> sets;
  ++frame_stamp_;
  for (const Counted& k : counted) {
    const Value raw(k.raw);
    const double at = now ? *now : clock::now();
    std::uint32_t t;  // the track's position + 1
    if (k.number >= 0) {
      t = static_cast<std::uint32_t>(track_of_number(static_cast<std::uint32_t>(k.number), raw, *k.box, true, at) + 1);
    } else {
      merge_track(raw, *k.box, &held, at, std::nullopt, true);
      // A readable box always gets its raw id an alias, and its track is kept.
      t = static_cast<std::uint32_t>(kept_.position(*number_of(k.raw)) + 1);
    }
    const Value& canonical = canonical_tracks[t - 1].id;
    if (unknown) held.push_back(canonical);
    const FrameSets* s = &sets_of(sets, current, k.cat);
    pipeline::IdTable& total_set = (*per_category_total_track_ids)[s->total].ids;
    if (total_marks_.size() <= s->total) total_marks_.resize(s->total + 1);
    TotalMarks& marks = total_marks_[s->total];
    if (marks.set != &total_set || total_set.size() < marks.marked) marks = {&total_set, 0, {}};
    if (marks.in.size() < canonical_tracks.size()) marks.in.resize(canonical_tracks.size());
    if (!marks.in[t - 1]) {
      total_set.insert(canonical);
      marks.in[t - 1] = true;
      ++marks.marked;
    }
    Value& cur = (current.begin() + static_cast<std::ptrdiff_t>(s->current))->second;
    if (!cur.is_map()) cur = Value(Map{});
    // The frame's set of a category holds each track once: the first entry of a track in the
    // frame is new to every set, a later one in another category is looked up.
    if (frame_marks_.size() < canonical_tracks.size()) frame_marks_.resize(canonical_tracks.size());
    FrameMark& mark = frame_marks_[t - 1];
    const auto slot = static_cast<std::size_t>(s - sets.data());
    if (mark.frame != frame_stamp_) {
      mark = {frame_stamp_, slot};
      cur.mut_map().append_new(canonical, Value(true));
    } else if (mark.slot != slot) {
      set_add(cur.mut_map(), canonical);
    }
  }
  return true;
}

}  // namespace orv::family
