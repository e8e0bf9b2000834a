// People counting's identities: canonical track merge and its index, per-category totals and
// frame numbering.
#include "orvane/usecases/headtally.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/zones.hpp"
#include "orvane/usecases/headtally_detail.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {

// ============================================================== canonical identities

Value PeopleCountingUseCase::_get_detections_with_confidence(const Value& counting_summary) const {
  pipeline::require_map(counting_summary, "counting_summary");
  const Value* d = counting_summary.find("detections");
  if (!d) return Value(List{});
  if (!d->is_null() && !d->is_list())
    type_error(std::string("Expected type 'list' for 'detections', got '") + d->type_name() + "'");
  return *d;
}

namespace {

// Corners in the order of raw_id_before's ties: a box that cannot be read comes last.
bool box_before(const utils::BoxRead& a, const utils::BoxRead& b) {
  if (a.ok() != b.ok()) return a.ok();
  if (!a.ok()) return false;
  // Coordinates by value, NaN after every number.
  auto less = [](double p, double q) { return std::isnan(p) || std::isnan(q) ? !std::isnan(p) && std::isnan(q) : p < q; };
  const utils::Box &x = a.box, &y = b.box;
  for (auto [p, q] : {std::pair{x.x1, y.x1}, std::pair{x.y1, y.y1}, std::pair{x.x2, y.x2}, std::pair{x.y2, y.y2}}) {
    if (less(p, q)) return true;
    if (less(q, p)) return false;
  }
  return false;
}

}  // namespace

void PeopleCountingUseCase::_update_tracking_state(Value& counting_summary, std::optional<double> now) {
  {
    const Value detections = _get_detections_with_confidence(counting_summary);
    if (detections.is_null() || detections.as_list().empty()) return;
  }  // released: the list is written below without a copy unless someone else holds it

  // Read through `list`; the summary's list is made writable only for a detection whose identity
  // changes, and from then on read through the writable one (same positions). Nothing here
  // keeps a reference into the tracks across a log line: tracks are named by their position.
  const List* list = &counting_summary.find("detections")->as_list();
  List* written = nullptr;
  prune_tracks(now ? *now : clock::now());

  // A track marked in the total set is in it: the set only grows between resets. One that
  // shrank under the marks (set from outside) has them dropped.
  if (_total_track_ids.size() < _tracks_in_total) {
    for (CanonicalTrack& t : _canonical_tracks) t.in_total = false;
    _tracks_in_total = 0;
  }

  // The frame's canonical identities: a track's index, or -1 - k for the k-th of `untracked`
  // (identities of aliases without a track).
  std::vector<std::ptrdiff_t> frame_ids;
  std::vector<Value> untracked;
  frame_ids.reserve(list->size());
  auto frame_id = [&](std::ptrdiff_t f) -> const Value& {
    return f >= 0 ? _canonical_tracks[static_cast<std::size_t>(f)].id : untracked[static_cast<std::size_t>(-1 - f)];
  };
  const std::uint64_t mark = ++_frame_marks;
  static const Value kUnknown("unknown");

  // A detection whose identity is given: its canonical identity written, its track and category
  // counted.
  struct Seen {
    std::size_t at;  // position in the frame
    const Value* raw;
    const Value* box;
    utils::BoxRead read;
    const Value* category;
    std::uint32_t number = 0;  // of a known raw id's identity
  };
  auto settle = [&](const Seen& d, std::optional<std::size_t> track, const Value& canonical) {
    const Value& raw = *d.raw;
    const bool same = raw.is_int() && canonical.is_int() ? raw.int_unchecked() == canonical.int_unchecked()
                                                          : identical(raw, canonical);
    if (!same) {
      if (!written) {
        written = &counting_summary.mut_map().find("detections")->mut_list();
        list = written;
      }
      (*written)[d.at].mut_map().set("track_id", canonical);
    }
    count_in_category(d.category ? *d.category : kUnknown, canonical, track);
    // One entry per canonical identity: a track counted once per step keeps the set distinct.
    if (!track) {
      for (std::ptrdiff_t f : frame_ids)
        if (frame_id(f) == canonical) return;
      untracked.push_back(canonical);
      frame_ids.push_back(-static_cast<std::ptrdiff_t>(untracked.size()));
    } else if (_canonical_tracks[*track].frame_mark != mark) {
      _canonical_tracks[*track].frame_mark = mark;
      frame_ids.push_back(static_cast<std::ptrdiff_t>(*track));
    }
  };
  // A known track seen again: its last box is the frame's; of two boxes of one identity in a
  // frame, the first in corner order.
  auto refresh = [&](std::size_t track, const Seen& d, double at) {
    CanonicalTrack& t = _canonical_tracks[track];
    if (t.shared) t.last_raw = *d.raw;
    if (t.frame_mark == mark) {
      utils::BoxRead kept;
      kept.form = t.last_state == CanonicalTrack::LastBox::Readable ? utils::BoxForm::CornerKeys : utils::BoxForm::None;
      kept.box = t.last_corners;
      if (!box_before(d.read, kept)) return;
    }
    t.keep_box(*d.box, d.read);
    touch(track, at);
  };

  // A known raw id's detection: its identity's track refreshed, its identity counted.
  auto settle_known = [&](const Seen& d) {
    const std::size_t track = track_of_number(d.number);
    refresh(track, d, now ? *now : clock::now());
    settle(d, track, _canonical_tracks[track].id);
  };

  // New identities wait until the known ones are settled, then take their tracks in the order of
  // pipeline::raw_id_before, so that which of them merges does not depend on the frame's order.
  // Known raw ids wait only where two of them can name one identity (a raw identity has joined
  // another's): until their rivals are settled.
  std::vector<Seen> fresh, known;
  if (_raw_ids_joined) known.reserve(list->size());
  std::vector<const Value*> boxless;
  for (std::size_t i = 0; i < list->size(); ++i) {
    check_interrupts();
    const Map& det = pipeline::detection_map((*list)[i]);
    // Its identity, box and category in one pass: "bounding_box" when present (even null), else
    // "bbox".
    const Value *raw = nullptr, *bounding_box = nullptr, *bbox = nullptr, *category = nullptr;
    for (const auto& [k, v] : det) {
      if (!k.is_str()) continue;
      const std::string_view key = k.str_unchecked();
      if (key == "track_id") raw = &v;
      else if (key == "bounding_box") bounding_box = &v;
      else if (key == "bbox") bbox = &v;
      else if (key == "category") category = &v;
    }
    if (!raw || raw->is_null()) continue;
    const Value* box = bounding_box ? bounding_box : bbox;
    if (!box || !box->truthy()) {
      boxless.push_back(raw);  // keeps its identity, which no new one merges into
      continue;
    }
    const auto* zone_read = _frame_memo && i < _frame_memo->box_reads.size() && _frame_memo->box_reads[i].first == box
                                ? &_frame_memo->box_reads[i].second
                                : nullptr;
    const utils::BoxRead read = zone_read ? *zone_read : utils::read_box_ex(*box);
    if (read.form == utils::BoxForm::None) {  // no box: keeps its raw identity
      boxless.push_back(raw);
      continue;
    }
    if (read.bad) utils::throw_bad_coordinate(*read.bad);
    if (!read.box.finite()) {  // no box either: founds and merges nothing
      boxless.push_back(raw);
      continue;
    }
    pipeline::require_id(*raw);
    Seen d{i, raw, box, read, category};
    if (const std::uint32_t* number = _track_aliases.find(*raw)) {
      d.number = *number;
      if (_raw_ids_joined)
        known.push_back(d);
      else
        settle_known(d);
    } else {
      fresh.push_back(d);
    }
  }
  // Known raw ids are settled first, each leading to its own identity.
  if (known.size() > 1) {
    _rival_check.start(known.size());
    if (std::any_of(known.begin(), known.end(), [this](const Seen& d) { return _rival_check.rival(d.number, *d.raw); })) {
      std::vector<pipeline::Claim> claims;
      claims.reserve(known.size());
      for (const Seen& d : known) claims.push_back({d.number, d.raw});
      split_rivals(claims, now ? *now : clock::now());
      for (Seen& d : known) d.number = *_track_aliases.find(*d.raw);
    }
  }
  for (const Seen& d : known) {
    check_interrupts();
    settle_known(d);
  }

  if (!fresh.empty()) {
    std::uint32_t compared = 0;
    std::stable_sort(fresh.begin(), fresh.end(), [&compared](const Seen& a, const Seen& b) {
      if (++compared % 4096 == 0) check_interrupts();
      if (pipeline::raw_id_before(*a.raw, *b.raw)) return true;
      if (pipeline::raw_id_before(*b.raw, *a.raw)) return false;
      return box_before(a.read, b.read);
    });
    // Canonical identities the frame holds, which a new raw identity never merges into: those of
    // the tracks counted in this step (each track's identity is its own), and those of the
    // identities without a box.
    Map held;
    for (const Value* raw : boxless)
      if (pipeline::usable_id(*raw))
        if (const std::uint32_t* n = _track_aliases.find(*raw)) set_add(held, _canonical_ids[*n]);
    for (const Seen& d : fresh) {
      check_interrupts();
      const double at = now ? *now : clock::now();
      // The same new identity twice in the frame: the second finds the track of the first.
      std::optional<std::size_t> track;
      if (const std::uint32_t* number = _track_aliases.find(*d.raw)) {
        track = track_of_number(*number);
        refresh(*track, d, at);
      } else {
        track = register_track(*d.raw, *d.box, d.read, held.empty() ? nullptr : &held, at, mark);
      }
      const Value canonical = _canonical_tracks[*track].id;
      settle(d, track, canonical);
    }
  }

  std::size_t before = _total_track_ids.size();
  for (std::ptrdiff_t f : frame_ids) {
    check_interrupts();
    if (f < 0) {
      _total_track_ids.insert(frame_id(f));
      continue;
    }
    CanonicalTrack& t = _canonical_tracks[static_cast<std::size_t>(f)];
    if (t.in_total) continue;
    _total_track_ids.insert(t.id);
    t.in_total = true;
    ++_tracks_in_total;
  }
  _total_count = static_cast<std::int64_t>(_total_track_ids.size());
  std::size_t added = _total_track_ids.size() - before;
  std::size_t frame_size = frame_ids.size();
  // The frame's set: the last frame's set is kept while it holds the same identities in the
  // same order.
  bool unchanged = _current_frame_track_ids.size() == frame_size;
  for (std::size_t i = 0; unchanged && i < frame_size; ++i) {
    const Value& was = _current_frame_track_ids.at_index(i).first;
    const Value& id = frame_id(frame_ids[i]);
    unchanged = was.is_int() && id.is_int() ? was.int_unchecked() == id.int_unchecked() : identical(was, id);
  }
  if (!unchanged) {
    Map frame_set;
    frame_set.reserve(frame_size);
    for (std::ptrdiff_t f : frame_ids) {
      check_interrupts();
      frame_set.append_new(frame_id(f), Value());
    }
    _current_frame_track_ids = std::move(frame_set);
  }
  _last_update_time = clock::now();
  if (frame_size > 0 && logger.enabled(LogLevel::Debug)) {
    if (added > 0)
      logger.debug("Tracking state updated: " + std::to_string(added) +
                   " new canonical track IDs added, total unique tracks: " + std::to_string(_total_count));
    else
      logger.debug("Tracking state updated: " + std::to_string(frame_size) +
                   " current frame canonical tracks, total unique tracks: " + std::to_string(_total_count));
  }
}

void PeopleCountingUseCase::count_in_category(const Value& category, const Value& canonical,
                                              std::optional<std::size_t> track) {
  if (track) {
    // The category the track was last counted in, by its position in the map.
    const std::uint32_t slot = _canonical_tracks[*track].category_slot;
    if (slot && slot <= _category_total_track_ids.size()) {
      const Value& counted = _category_total_track_ids.key_at(slot - 1);
      if (counted.is_str() && category.is_str() ? same_text(counted.str_unchecked(), category.str_unchecked())
                                                : identical(counted, category))
        return;
    }
  }
  if (!category.hashable()) type_error(std::string("unhashable type: '") + category.type_name() + "'");
  const std::size_t i = _category_total_track_ids.position(category);
  _category_total_track_ids.at(i).insert(canonical);
  if (track) _canonical_tracks[*track].category_slot = static_cast<std::uint32_t>(i + 1);
}

std::int64_t PeopleCountingUseCase::get_category_total_count(const Value& category) const {
  const pipeline::IdTable* set = _category_total_track_ids.find(category);
  return set ? static_cast<std::int64_t>(set->size()) : 0;
}

Value PeopleCountingUseCase::_count_unique_tracks(Value& counting_summary, const Value& config) {
  pipeline::require_map(counting_summary, "counting_summary");
  _update_tracking_state(counting_summary);
  if (!config.is_null() && attr(config, "enable_unique_counting").truthy() && _total_count > 0)
    return Value(_total_count);
  return Value();
}

Value PeopleCountingUseCase::_merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held,
                                                     std::optional<double> at) {
  pipeline::require_id(raw_id);
  const double now = at ? *at : clock::now();
  const utils::BoxRead read = utils::read_box_ex(bbox);
  prune_tracks(now);
  if (const std::uint32_t* number = _track_aliases.find(raw_id)) {
    const std::size_t t = track_of_number(*number);
    _canonical_tracks[t].last_raw = raw_id;
    _canonical_tracks[t].keep_box(bbox, read);
    touch(t, now);
    return _canonical_tracks[t].id;
  }
  return _canonical_tracks[register_track(raw_id, bbox, read, held, now)].id;
}

void PeopleCountingUseCase::split_rivals(const std::vector<pipeline::Claim>& claims, double now) {
  const std::vector<std::size_t> rivals = pipeline::rival_claims(claims, [this, now](std::uint32_t number) -> const Value* {
    // Only a latest frame within the merge window counts.
    const std::size_t pos = _kept.position(number);
    if (pos == _kept.npos || pipeline::clock_gap(now, _canonical_tracks[pos].last_update) > _track_merge_time_window)
      return nullptr;
    return &_canonical_tracks[pos].last_raw;
  });
  for (const std::size_t c : rivals) {
    if (_canonical_ids.size() >= std::numeric_limits<std::uint32_t>::max() - 1) runtime_error("too many identities");
    *_track_aliases.find(*claims[c].raw) = static_cast<std::uint32_t>(_canonical_ids.size());
    _canonical_ids.push_back(_split_names.split(*claims[c].raw));
  }
}

std::size_t PeopleCountingUseCase::add_track(CanonicalTrack t) {
  return _kept.add(_canonical_tracks, std::move(t));
}

std::size_t PeopleCountingUseCase::track_of_number(std::uint32_t number) {
  if (const std::size_t pos = _kept.position(number); pos != _kept.npos) return pos;
  // A track dropped out of reach of the merge window is seen again through one of its raw
  // identities: it comes back with its place in the opening order; the caller gives it its box.
  CanonicalTrack t;
  t.id = _canonical_ids[number];
  t.number = number;
  t.shared = true;  // its raw identities are not kept
  return add_track(std::move(t));
}

void PeopleCountingUseCase::prune_tracks(double now) {
  auto dropped = [this](std::size_t pos) {
    if (_canonical_tracks[pos].in_total) --_tracks_in_total;
  };
  // A track that takes a dropped one's place is placed again in the merge index there.
  auto moved = [this](std::size_t, std::size_t to) {
    _canonical_tracks[to].moved = false;
    touch(to, _canonical_tracks[to].last_update);
  };
  if (_kept.drop(_canonical_tracks, now, 2.0 * _track_merge_time_window, dropped, moved))
    _merge_index.truncate(_canonical_tracks.size());
}

void PeopleCountingUseCase::CanonicalTrack::keep_box(const Value& box, const utils::BoxRead& read) {
  last_is_map = box.is_map();
  if (read.form == utils::BoxForm::None) {
    last_state = LastBox::Unreadable;
  } else if (read.bad) {
    last_state = LastBox::Bad;
    last_bad_box = box;
    return;
  } else {
    last_state = LastBox::Readable;
    last_corners = read.box;
  }
  if (!last_bad_box.is_null()) last_bad_box = Value();
}

namespace {
const std::vector<std::uint32_t> kNoTracks;

// _compute_iou of a box (as read) and a track's last box, unless that is one whose reading fails
// (the caller's to tell).
double overlap(const Value& box, const utils::BoxRead& read, const PeopleCountingUseCase::CanonicalTrack& t) {
  using LastBox = PeopleCountingUseCase::CanonicalTrack::LastBox;
  if (read.form != utils::BoxForm::None && read.bad) utils::throw_bad_coordinate(*read.bad);
  if (read.form == utils::BoxForm::None || t.last_state == LastBox::Unreadable) return 0.0;
  utils::Box a = read.box, b = t.last_corners;
  if (!(box.is_map() && t.last_is_map)) {
    // Lists and mixed pairs: each axis ordered, so swapped corners are the same box.
    for (utils::Box* x : {&a, &b}) {
      if (x->x1 > x->x2) std::swap(x->x1, x->x2);
      if (x->y1 > x->y2) std::swap(x->y1, x->y2);
    }
  }
  return utils::iou(a, b);
}
}  // namespace

void PeopleCountingUseCase::touch(std::size_t track, double at) {
  CanonicalTrack& t = _canonical_tracks[track];
  t.last_update = at;
  if (!t.moved) {
    t.moved = true;
    _merge_moved.push_back(static_cast<std::uint32_t>(track));
  }
}

inline const std::vector<std::uint32_t>* PeopleCountingUseCase::merge_candidates(const utils::BoxRead& read,
                                                                                 const Kept::MergeRule& rule,
                                                                                 std::uint64_t held_mark) {
  // Only a positive overlap merges: the index names the tracks whose last box can overlap this one
  // within the window. The tracks seen since the last question are placed first.
  if (!(rule.positive() && read.ok())) return nullptr;
  _merge_index.set_window(rule.window);
  if (!_merge_held.empty() && _merge_held_mark != held_mark) {
    _merge_moved.insert(_merge_moved.end(), _merge_held.begin(), _merge_held.end());
    _merge_held.clear();
  }
  for (const std::uint32_t i : _merge_moved) {
    if (i >= _canonical_tracks.size()) continue;  // dropped
    CanonicalTrack& t = _canonical_tracks[i];
    if (!t.moved) continue;
    if (held_mark != 0 && t.frame_mark == held_mark) {  // no candidate in this step: placed later
      _merge_held.push_back(i);
      _merge_held_mark = held_mark;
      continue;
    }
    t.moved = false;
    const bool readable = t.last_state == CanonicalTrack::LastBox::Readable;
    _merge_index.place(i, readable ? std::optional<utils::Box>(t.last_corners) : std::nullopt, t.last_update);
  }
  _merge_moved.clear();
  if (_merge_index.size() == 0) return &kNoTracks;  // every track is held
  return _kept.candidates(_merge_index, read.box, rule, true);
}

std::size_t PeopleCountingUseCase::register_track(const Value& raw_id, const Value& bbox,
                                                  const utils::BoxRead& read, const Map* held, double now,
                                                  std::uint64_t held_mark) {
  // The track within the window whose last box overlaps best, enough; of equal overlaps, the
  // first opened.
  const Kept::MergeRule rule{now, _track_merge_time_window, _track_merge_iou_threshold};
  auto is_held = [&](std::size_t i) {
    const CanonicalTrack& t = _canonical_tracks[i];
    return (held_mark != 0 && t.frame_mark == held_mark) || (held && held->contains(t.id));
  };
  // A last box whose reading fails fails the merge (after a box to merge whose reading fails); of
  // several, the first opened's, whatever order the tracks are asked in.
  std::size_t unreadable = _kept.npos;
  auto overlap_of = [&](std::size_t i) {
    const CanonicalTrack& t = _canonical_tracks[i];
    if (t.last_state == CanonicalTrack::LastBox::Bad && !read.bad) {
      if (unreadable == _kept.npos || t.number < _canonical_tracks[unreadable].number) unreadable = i;
      return std::numeric_limits<double>::quiet_NaN();  // never enough
    }
    return overlap(bbox, read, t);
  };
  const Kept::Match merged =
      _kept.best(_canonical_tracks, merge_candidates(read, rule, held_mark), rule, is_held, overlap_of);
  if (unreadable != _kept.npos) corners(_canonical_tracks[unreadable].last_bad_box);
  if (merged.pos != _kept.npos) {
    CanonicalTrack& t = _canonical_tracks[merged.pos];
    t.last_raw = raw_id;
    t.shared = true;
    _raw_ids_joined = true;
    _track_aliases.add(raw_id, t.number);
    t.keep_box(bbox, read);
    touch(merged.pos, now);
    // The text is made before the line is written: no reference into the tracks is kept across it.
    ORV_DEBUG(logger, "Merged raw track " + id_text(raw_id) + " into canonical track " +
                          id_text(_canonical_tracks[merged.pos].id) + " (IoU=" + fmt::format(merged.overlap, ".2f") + ")");
    return merged.pos;
  }
  CanonicalTrack t;
  t.id = _split_names.founded(raw_id);
  t.last_raw = raw_id;
  t.number = static_cast<std::uint32_t>(_canonical_ids.size());
  t.keep_box(bbox, read);
  _track_aliases.add(raw_id, t.number);
  _canonical_ids.push_back(t.id);
  const std::size_t index = add_track(std::move(t));
  touch(index, now);
  ORV_DEBUG(logger, "Registered new canonical track " + id_text(raw_id));
  return index;
}

double PeopleCountingUseCase::_compute_iou(const Value& box1, const Value& box2) {
  auto a = corners(box1);
  auto b = corners(box2);
  if (!a || !b) return 0.0;
  if (!(box1.is_map() && box2.is_map())) {
    // Lists and mixed pairs: each axis ordered, so swapped corners are the same box.
    for (utils::Box* x : {&*a, &*b}) {
      if (x->x1 > x->x2) std::swap(x->x1, x->x2);
      if (x->y1 > x->y2) std::swap(x->y1, x->y2);
    }
  }
  return utils::iou(*a, *b);
}

Value PeopleCountingUseCase::_get_canonical_id(const Value& raw_id) const {
  if (const std::uint32_t* n = _track_aliases.find(raw_id)) return _canonical_ids[*n];
  return raw_id;
}

// ============================================================== frame numbering

void PeopleCountingUseCase::set_global_frame_offset(std::int64_t offset) {
  _global_frame_offset = offset;
  logger.info("Global frame offset set to: " + std::to_string(offset));
}

void PeopleCountingUseCase::update_global_frame_offset(std::int64_t frames_in_chunk) {
  std::int64_t old = _global_frame_offset;
  _global_frame_offset = old + frames_in_chunk;
  logger.info("Global frame offset updated: " + std::to_string(old) + " -> " + std::to_string(_global_frame_offset) +
              " (added " + std::to_string(frames_in_chunk) + " frames)");
}

std::string PeopleCountingUseCase::get_global_frame_id(const std::string& local_frame_id) {
  if (auto n = pipeline::parse_int_text(local_frame_id)) return std::to_string(*n);
  return local_frame_id;
}

std::string PeopleCountingUseCase::_extract_frame_id_from_tracking(const Value& frame_detections,
                                                                   const Value& frame_key) {
  pipeline::require_list(frame_detections, "frame_detections");
  pipeline::require_str(frame_key, "frame_key");
  if (frame_detections.as_list().empty()) return frame_key.as_str();
  const Value& first = frame_detections.as_list().front();
  if (first.is_map()) {
    const Value* f = first.find("frame");
    if (!f) f = first.find("frame_id");
    if (f) {
      // A frame number that is not text (57, 12.0) is written as its integer.
      if (!f->is_str())
        if (auto n = pipeline::read_frame_number(*f)) return std::to_string(*n);
      return pipeline::frame_text(*f);
    }
  }
  return frame_key.as_str();
}

void PeopleCountingUseCase::reset_frame_counter() {
  std::int64_t old = _total_frame_counter;
  _total_frame_counter = 0;
  logger.info("Frame counter reset from " + std::to_string(old) + " to 0");
}

Value PeopleCountingUseCase::get_frame_info() const {
  return Value::map({{"global_frame_offset", _global_frame_offset},
                     {"total_frames_processed", _total_frame_counter},
                     {"frames_in_current_chunk", _frames_in_current_chunk},
                     {"next_global_frame", _global_frame_offset + _frames_in_current_chunk}});
}

}  // namespace orv::usecases
