// Stable identities of the detections of a frame (see TrackStore), de-duplication, and the
// track-id figures of a frame against the identities counted so far.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/pipeline/id_table.hpp"
#include "orvane/pipeline/track_store.hpp"

namespace orv::pipeline {

// Raw ids in an order of their own, not the list's: numbers by value, then texts, then the rest
// (NaN among them) by their written form.
bool raw_id_before(const Value& a, const Value& b);

// A detection of a frame whose raw id names a known identity (by its number).
struct Claim {
  std::uint32_t number;
  const Value* raw;
};
// Of the claims of one frame, the raw ids that must leave the identity they name: where distinct
// raw ids of the frame name one identity, the one it was seen with on its latest frame
// (`last_raw(number)`: that raw id, or null when unknown or older than the merge window) keeps it, else the first in
// raw_id_before order; each other one founds an identity of its own. The position in `claims` of
// one claim of each such raw id, by identity number and raw id order (empty almost always).
std::vector<std::size_t> rival_claims(const std::vector<Claim>& claims,
                                      const std::function<const Value*(std::uint32_t)>& last_raw);

// Identity of one sighting: (raw id, box, canonical ids held in the frame) -> canonical id.
using MergeFn = std::function<Value(const Value& raw_id, const Value& bbox, const Map* held)>;

// Writes the canonical id `merge` gives (at `now`) into each detection of `detections` whose category is one
// of `categories` and that has a track id, and adds it to the category's set in `totals`. The
// identities the frame's raw ids known to `store` hold are never joined by a new raw id of the
// frame, whatever the order; of two raw ids naming one identity, one leaves it (rival_claims).
void assign_canonical_ids(List& detections, const List& categories, IdSets& totals, TrackStore& store,
                          double now, const MergeFn& merge);

// One detection of each group of same-category detections whose boxes `overlap` (two detections,
// each a map, -> whether they are one object): the most confident of the group (the first of equal
// confidences), in the order the groups begin.
List deduplicate(const Value& detections, const std::function<bool(const Value& a, const Value& b)>& overlap);

// {"total_count", "current_frame_count", "total_unique_track_ids", "current_frame_track_ids",
// "last_update_time", "total_frames_processed"}: the track ids of `detections` against
// `total_ids` identities counted so far, or against every member of the sets in `totals` (null:
// none).
Value track_ids_info(const Value& detections, std::int64_t total_ids, std::int64_t frames_processed);
Value track_ids_info(const Value& detections, const IdSets* totals, std::int64_t frames_processed);

}  // namespace orv::pipeline
