// The per-frame pipeline of the detection family: filter, map, smooth, track, merge
// identities, count, alert, incident, tracking statistics, analytics and summary, run for any
// member from its description.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/family/description.hpp"
#include "orvane/framework/processor.hpp"
#include "orvane/pipeline/id_table.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/kept_tracks.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/tracker/advanced_tracker.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/calmkit.hpp"
#include "orvane/utils/overlap_index.hpp"

namespace orv::family {

// "2 a and 1 b", "1 a, 2 b, and 3 c": the per-category counts of a frame as one phrase.
std::string count_phrase(const Value& per_category);

// Box overlap of two box values in any readable form; 0.0 when either cannot be read.
using utils::compute_iou;

// Share of rising (or level) steps in the last `lookback` entries of a severity history.
// Three outcomes: true at or above threshold, false at or below 1 - threshold, null between.
Value trend_of(std::span<const Value> history, int lookback, double threshold,
               TrendOutcomes outcomes);

// The frame number of a call: equal readable "start_frame" and "end_frame" of
// "input_settings", each read as an integer (int, integral real, decimal text); else null.
Value frame_number_of(const Value& stream_info);

// The stream state of a family member (tracks, identities, counts, frame numbers, alert and
// incident state): one value, which reset_stream replaces with a new one. The use case holds it
// as a base, so that its fields are named as the use case's own.
struct FamilyStream {
  std::shared_ptr<utils::BBoxSmoothingTracker> smoothing_tracker;
  std::shared_ptr<tracker::AdvancedTracker> tracker;
  std::int64_t total_frame_counter = 0;
  Value tracking_start_time;  // seconds since the epoch, or null
  // Every raw id seen with a box -> the number of its canonical track (tracks are numbered in
  // order of registration), for the life of the stream.
  pipeline::IdTable track_aliases;
  pipeline::IdList canonical_ids;  // canonical id by track number
  struct CanonicalTrack {
    Value id;
    Value last_bbox;
    double last_update = 0.0;
    List raw_ids;  // those seen since the track was last kept
    std::uint32_t number = 0;
    Value last_raw;  // the raw id it was last seen with
    bool shared = false;  // named by more than one raw id: last_raw follows them
  };
  // The tracks a merge may still use, in no set order (a dropped track's place goes to the last
  // one). Once there are KeptTracks::kMinKept of them, a track last seen more than twice the merge
  // window from a call's time is dropped, a few looked at per track added; it is kept again when
  // one of its raw ids comes back. Twice: a clock that falls back at most one window behind the
  // latest time it showed can merge into no track so far away.
  std::vector<CanonicalTrack> canonical_tracks;
  std::unordered_map<Value, std::uint32_t> canonical_index;  // canonical id -> position in canonical_tracks
  std::int64_t canonical_id_counter = 0;
  pipeline::SplitNames split_names;  // of identities named by their raw ids
  pipeline::RivalCheck rival_check_;  // whether a frame has rival raw ids
  // Whether a raw id ever joined another's identity: until then no frame has anything to split.
  bool raw_ids_joined_ = false;
  std::int64_t global_frame_offset = 0;
  pipeline::SeverityHistory ascending_alert_list;  // severity codes
  std::string current_incident_end_timestamp = "N/A";
  // Per category (made on the first frame, in first-seen order): the canonical ids counted in it.
  struct CategoryIds {
    Value category;
    pipeline::IdTable ids;
  };
  std::optional<std::vector<CategoryIds>> per_category_total_track_ids;
  Map current_frame_track_ids;

 private:
  friend class FamilyUseCase;
  // Position in canonical_tracks of each track kept, by number, the merge's query of them, and the
  // drop of those out of reach.
  using Kept = pipeline::KeptTracks<CanonicalTrack, &CanonicalTrack::last_update>;
  Kept kept_;
  // Per canonical track: the frame stamp and category slot of its last entry in a frame's sets.
  struct FrameMark {
    std::uint64_t frame = 0;
    std::size_t slot = 0;
  };
  std::vector<FrameMark> frame_marks_;
  std::uint64_t frame_stamp_ = 0;
  // By position in per_category_total_track_ids: the canonical tracks whose ids are known to be in
  // that category's set (the sets only grow; marks on a set that is another one, or that shrank
  // under them, are dropped; all when a category is added).
  struct TotalMarks {
    const pipeline::IdTable* set = nullptr;
    std::size_t marked = 0;
    std::vector<bool> in;
  };
  std::vector<TotalMarks> total_marks_;
  // Distinct identities over the per-category sets, read on from where each set was read to.
  struct UnionOfSets {
    struct Read {
      const pipeline::IdTable* set;
      std::size_t count;  // entries read
      Value last;         // the last of them
    };
    std::vector<Read> read;
    pipeline::IdTable ids;
  };
  mutable UnionOfSets union_of_sets_;
  // The merge's candidates: canonical tracks by box and time, placed lazily (the tracks in
  // merge_dirty_ are placed again before the next merge).
  utils::OverlapIndex merge_index_;
  std::vector<std::uint32_t> merge_dirty_;
  std::vector<bool> merge_is_dirty_;
  std::size_t unhashable_track_ids_ = 0;
  // The frame's held canonical ids as marks by track position (held_marks_[pos] == held_stamp_),
  // read from held_list_ up to held_seen_; a frame's loop starts with held_list_ null.
  const List* held_list_ = nullptr;
  std::size_t held_seen_ = 0;
  std::uint64_t held_stamp_ = 0;
  bool held_unhashable_ = false;
  std::vector<std::uint64_t> held_marks_;
};

class FamilyUseCase : public BaseProcessor, public FamilyStream {
 public:
  explicit FamilyUseCase(const Description& d);

  const Description& description() const noexcept { return d_; }
  std::string class_name() const override { return d_.class_name; }

  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override;
  void reset_stream() override;

  // ---- identity (the canonical merge)
  // Writes canonical ids into the counted detections of `detections` and updates the sets.
  // `now`: the call's merge clock (pipeline::merge_clock), none: the wall clock.
  void update_tracking_state(List& detections, std::optional<double> now = std::nullopt);
  // Canonical id for a raw id and its box. `held`: canonical ids already given to other
  // detections of the frame (a new raw id never merges into one of them).
  Value merge_or_register_track(const Value& raw_id, const Value& bbox, const List* held = nullptr,
                                std::optional<double> now = std::nullopt);

  // ---- counts
  Value count_categories(const Value& detections) const;
  Value get_total_counts() const;
  Value get_track_ids_info(const Value& detections) const;
  Value extract_predictions(const Value& detections) const;
  // Masks of the raw copies put back on the tracked detections (best overlap of at least 0.5).
  List attach_masks_to_detections(const List& processed, const List& raw) const { return attach_masks(processed, raw); }

  // ---- reports
  List check_alerts(const Value& summary, const Value& frame_number, const Value& config) const;
  List generate_incidents(const Value& counting_summary, const Value& alerts, const Value& config,
                          const Value& frame_number, const Value& stream_info);
  List generate_tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                               const Value& frame_number, const Value& stream_info);
  // Empty list when is_empty, else null.
  Value generate_business_analytics(const Value& counting_summary, const Value& alerts,
                                    const Value& config, const Value& stream_info, bool is_empty);
  List generate_summary(const Value& summary, const Value& incidents, const Value& tracking_stats,
                        const Value& business_analytics, const Value& alerts) const;

  // ---- events form
  List generate_insights(const Value& summary, const Value& config) const;
  std::string generate_summary_text(const Value& summary, const Value& alerts) const;
  List generate_events(const Value& counting_summary, const Value& alerts, const Value& config,
                       const Value& frame_number, const Value& stream_info) const;
  List generate_event_tracking_stats(const Value& counting_summary, const Value& insights, const Value& summary,
                                     const Value& config, const Value& frame_number, const Value& stream_info);

  // ---- clock
  // Virtual: a member with clocks of its own keeps the incident step of the engine.
  virtual std::string get_current_timestamp_str(const Value& stream_info, bool precision = false,
                                                const Value& frame_id = Value());
  virtual std::string get_start_timestamp_str(const Value& stream_info, bool precision = false);
  std::string get_tracking_start_time() const;
  // Position in a video: the standard clock (".1f" seconds) or the events clock ("06.2f").
  std::string format_timestamp_for_video(double seconds) const;
  void set_tracking_start_time();

  // ---- settings, and views of the stream state (host-private)
  std::string case_type;
  std::string case_version;
  List target_categories;
  double track_merge_iou_threshold = 0.05;
  double track_merge_time_window = 7.0;
  // The sets as the host shows them: {category: set of ids}.
  Value total_sets_value() const;

  // Canonical track records as the host shows them: {id: {"last_bbox", "last_update", "raw_ids"}}.
  Value canonical_tracks_value() const;
  // The aliases as the host shows them: {raw id: canonical id}, in the order they were made.
  Value aliases_value() const;

  // New list: `processed` with the masks of the raw detection each overlaps best (at least
  // `iou_threshold`, each raw one used once) put back; colour detection shares it.
  static List attach_masks(List processed, const List& raw, double iou_threshold = 0.5);

 protected:
  // Hooks for the steps a member really owns. Defaults do nothing.
  enum class Step { Confidence, Mapping, Filter, Smoothing, Tracker, Tracked, Counting, Reports };
  // After a pipeline step: the working value before and after it (a member's trace lines).
  virtual void after_step(Step /*step*/, const Value& /*before*/, const Value& /*after*/,
                          const Value& /*config*/) {}
  // Before the confidence filter (category normalisation).
  virtual void normalise_categories(List& /*detections*/, const Value& /*config*/) {}
  // After the category filter (per-detection warnings).
  virtual void after_category_filter(const List& /*detections*/, const Value& /*config*/,
                                     const Value& /*stream_info*/) {}
  // The tracking-statistics text; the default lays out the description's form.
  virtual std::string tracking_text(const Value& counting_summary, const List& alerts,
                                    const Value& config, const std::string& current,
                                    const std::string& start) const;
  // Category shown in the tracking statistics.
  Value display_category(const Value& category) const;
  // The call's input before any step reads it (raw detector output made into detections).
  virtual Value normalise_input(const Value& data, const Value& /*config*/) { return data; }
  // Categories that the category filter keeps; the instance's targets by default.
  virtual List filter_categories(const Value& /*config*/) const { return target_categories; }
  // Between tracking and identity: narrows the tracked detections to those identified and counted.
  virtual void select_tracked(List& /*detections*/, const Value& /*config*/) {}
  // The confidence filter did not run (null threshold); `data` is the call's input.
  virtual void confidence_skipped(const Value& /*data*/, const Value& /*config*/) {}
  // End of update_tracking_state (a member's trace of the identity sets).
  virtual void after_tracking_state() {}
  // Events form: every report of the frame, and the result data once the result is made.
  virtual void after_event_reports(const Value& /*insights*/, const Value& /*alerts*/, const Value& /*predictions*/,
                                   const std::string& /*summary*/, const List& /*events*/, const List& /*stats*/,
                                   const Value& /*result_data*/) {}

  // Steps a member with a pipeline of its own runs as they are.
  List category_filter(const List& detections, const Value& config) const;
  void track(List& processed, const Value& config);

 private:
  // The fields of a detection that the lean steps read, found in one scan of its keys (null
  // pointers: no such key; no map: the detection is not a map).
  struct DetectionFields {
    const Map* map = nullptr;
    const Value* category = nullptr;
    const Value* bounding_box = nullptr;
    const Value* bbox = nullptr;
  };
  static void scan_fields(const List& detections, std::vector<DetectionFields>& out);
  // Position of `category` in per_category_total_track_ids (added at the end when absent).
  std::size_t category_ids(const Value& category);
  // A category's positions in the sets of the stream and of the frame (`current`), kept in `sets`
  // for the frame.
  struct FrameSets {
    const Value* cat;
    std::size_t total, current;
  };
  const FrameSets& sets_of(std::vector<FrameSets>& sets, Map& current, const Value* cat);
  // A detection the count took: its map and its box and category (null pointers: none).
  struct CountedEntry {
    const Map* map;
    const Value* box;
    const Value* category;
  };
  class FrameMemo;
  List targets_for(const Value& config) const;
  // check_alerts and generate_incidents with the frame's alert configuration and stamps.
  List alerts_of(const Value& summary, const Value& frame_number, const Value& alert_config) const;
  List incidents_of(const Value& counting_summary, const Value& alerts, const Value& frame_number,
                    const Value& stream_info, FrameMemo& memo);
  ResultPtr finish_aggregate(Value counting_summary, const Value& config, const Value& frame_number,
                             const Value& stream_info, ProcessingContext* ctx, const Value& ctx_value,
                             const std::vector<CountedEntry>* counted);
  ResultPtr finish_events(const Value& data, Value counting_summary, const List& working, const Value& config,
                          const Value& frame_number, const Value& stream_info, ProcessingContext* ctx,
                          const Value& ctx_value);

  // The hooks this object's class overrides. Work done only for a hook that keeps its default
  // (copies of the working list, the counting entries) is skipped; read on first use, once the
  // object has its final class.
  struct Overrides {
    bool normalise_categories = true;
    bool after_step = true;
    bool tracking_text = true;
    bool select_tracked = true;
    bool clock = true;  // either stamp function
  };
  // What the reports of one frame read more than once: the stamps (kept only where the stream
  // information alone decides them: the standard clock of the engine, no live stream), the camera
  // record and the alert configuration. Each is read on first use, where the steps read it.
  class FrameMemo {
   public:
    FrameMemo(FamilyUseCase& uc, const Value& config, const Value& stream_info);
    std::string current(bool precise);
    std::string start(bool precise);
    const Value& camera();
    const Value& alert_config();

   private:
    FamilyUseCase& uc_;
    const Value& config_;
    const Value& info_;
    enum class Stamps : std::uint8_t { Unread, Kept, Called };
    Stamps stamps_;
    std::optional<std::string> current_;
    std::optional<Value> camera_, alert_config_;
  };
  const Overrides& overrides();
  // update_tracking_state; with `ids`, the raw ids are the tracker's (0: none) and the
  // detections are not written to.
  // `fields`: those of the detections, when read already.
  void identities(List& detections, const std::vector<std::int64_t>* ids, std::optional<double> now,
                  const std::vector<DetectionFields>* fields = nullptr);
  // identities for the tracker's ids; false, with nothing changed, when a counted detection's box
  // is one the merge reads otherwise than the tracker (a tuple). `tracked`: the categories given identities; `current`: the frame's
  // sets, one per tracked category.
  bool tracker_identities(const List& detections, const std::vector<std::int64_t>& ids, const List& tracked, bool all,
                          std::optional<double> now, Map& current, const std::vector<DetectionFields>* fields);
  // The tracker made on first use (an info line).
  void ensure_tracker(const Value& config);
  // The tracker's identities of the detections (0: none), or null when it failed (a warning);
  // `in_use` holds the tracker while the caller reads them.
  const std::vector<std::int64_t>* track_ids(const List& processed, const Value& config,
                                             std::optional<HelperInUse>& in_use);
  // The detections the category filter keeps; none when it keeps them all.
  std::optional<List> filtered(const List& detections, const Value& config) const;
  // display_category without a copy.
  const Value& shown(const Value& category) const;
  // merge_or_register_track for a raw id with a box at `now`; `number`: the track its alias names,
  // if any; `readable`: whether the box can be read, when the caller knows.
  Value merge_track(const Value& raw_id, const Value& bbox, const List* held, double now,
                    std::optional<std::uint32_t> number, std::optional<bool> readable = std::nullopt);
  // Position of track `number`, refreshed with a raw id and its box (kept again when it was dropped).
  std::size_t track_of_number(std::uint32_t number, const Value& raw_id, const Value& bbox, bool readable,
                              double now);
  // Of the frame's known raw ids (with readable boxes) naming one identity, all but one are given
  // identities of their own (pipeline::rival_claims); their tracks open at their next sighting.
  void split_rivals(const std::vector<pipeline::Claim>& claims, double now);
  // The identity of a raw id kept as its own (no box to merge by): the raw id, named apart from the
  // split names where identities are named by their raw ids.
  Value own_identity(const Value& raw_id) {
    return d_.track_id_prefix.empty() ? split_names.founded(raw_id) : raw_id;
  }
  // Whether two of `counted` that are `known` name one identity (`number`) with distinct raw ids.
  template <class Counted, class Known, class Number>
  bool any_rivals(const std::vector<Counted>& counted, Known known, Number number) {
    rival_check_.start(counted.size());
    for (const Counted& k : counted)
      if (known(k) && rival_check_.rival(number(k), k.raw)) return true;
    return false;
  }
  // Appends a track to those kept; returns its position.
  std::size_t add_track(CanonicalTrack t);
  // Notes in canonical_index that the track of `id` is at `pos`.
  void index_track(const Value& id, std::size_t pos);
  // Drops some of the tracks out of reach of the merge window at `now` (see KeptTracks).
  void prune_tracks(double now);
  // Refreshes a canonical track with a raw id and its box (merge_track's update of a known track).
  void refresh_track(CanonicalTrack& t, const Value& raw_id, const Value& bbox, bool readable, double now);
  // Position of the canonical track a new raw id with a readable box merges into: seen within the
  // time window, not held in this frame, overlapping enough and best (of equal overlaps, the first
  // registered).
  std::optional<std::size_t> best_overlap(const Value& bbox, const List* held, double now);
  // The merge index and the held marks in step with the tracks and `held`; false when they cannot
  // stand for them (the merge then tests every track).
  bool merge_index_synced(const List* held);
  // A canonical track whose box or time changed: placed again in the merge index at its next use.
  void note_moved(std::size_t pos);
  // The tracking statistics of generate_tracking_stats; with `counted`, the detection entries are
  // read from those detections as count_categories copies them, not from the summary.
  List tracking_stats(const Value& counting_summary, const Value& alerts, const Value& config,
                      const Value& frame_number, const Value& stream_info, const std::vector<CountedEntry>* counted,
                      FrameMemo& memo);
  // The counting step: with `entries` the per-detection copies of count_categories, else only
  // the counts, the maps of the counted detections going to `counted`.
  Value count(const List& detections, bool entries, std::vector<CountedEntry>* counted,
              const std::vector<DetectionFields>* fields = nullptr) const;

  const Description& d_;
  std::optional<Overrides> overrides_;
  std::size_t unique_track_ids() const;
};

// Reads a field of a configuration record (or a map): the value, or null when absent.
Value field_of(const Value& config, std::string_view name);
// True when the record (or map) has the field.
bool has_field(const Value& config, std::string_view name);

}  // namespace orv::family
