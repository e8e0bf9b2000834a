// People counting with zone analysis and alerting: per-frame counts, zone occupancy by polygon,
// canonical track identities with unique counts, alerts, incidents, tracking statistics and
// summaries, for single frames and frame-keyed batches of one stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/framework/processor.hpp"
#include "orvane/pipeline/id_table.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/kept_tracks.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/tracker_ids.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/overlap_index.hpp"

namespace orv::utils {
class BBoxSmoothingTracker;
}

namespace orv::usecases {

// The stream state of people counting (tracks, identities, counts, zones, frame numbers, alert
// and incident state): one value, which reset_stream replaces with a new one. The use case holds
// it as a base, so that its fields are named as the use case's own.
struct PeopleCountingStream {
  // An open track: its identity, the corners of its last box (as _compute_iou reads them) and
  // when it was last seen.
  struct CanonicalTrack {
    Value id;
    utils::Box last_corners;
    enum class LastBox : std::uint8_t { Readable, Unreadable, Bad } last_state = LastBox::Unreadable;
    bool last_is_map = false;
    Value last_bad_box;  // the last box while it holds a coordinate that is not a number
    double last_update = 0.0;
    std::uint64_t frame_mark = 0;  // the identity step that last counted it in its frame
    bool in_total = false;         // its identity is in _total_track_ids
    bool moved = false;            // seen since the merge index placed it (in _merge_moved)
    // 1 + the position in _category_total_track_ids of the category it was last counted in.
    std::uint32_t category_slot = 0;
    std::uint32_t number = 0;  // tracks are numbered in the order they were opened
    Value last_raw;            // the raw identity it was last seen with
    bool shared = false;       // named by more than one raw identity: last_raw follows them
    void keep_box(const Value& box, const utils::BoxRead& read);
  };

  pipeline::IdTable _total_track_ids;          // canonical identities since the start
  pipeline::IdSets _category_total_track_ids;  // category -> its canonical identities
  Map _current_frame_track_ids;   // set of canonical identities
  std::int64_t _total_count = 0;
  double _last_update_time = clock::now();
  Map _zone_current_track_ids;    // zone -> set (a Map)
  pipeline::IdSets _zone_total_track_ids;  // zone -> its identities since the start
  // zone -> its identities since the start as a list, grown with the set: a frame's zone record
  // shares it instead of listing every identity the zone has had.
  Map _zone_total_lists;
  Map _zone_current_counts;       // zone -> int
  Map _zone_total_counts;         // zone -> int
  std::int64_t _total_frame_counter = 0;
  std::int64_t _global_frame_offset = 0;
  std::int64_t _frames_in_current_chunk = 0;
  std::shared_ptr<utils::BBoxSmoothingTracker> smoothing_tracker;
  // Who gives the stream's identities: the caller, or the library's tracker.
  pipeline::StreamIdentities _identities;
  Value _tracking_start_time;
  // Every raw identity seen with a box -> the number of its track, for the life of the stream.
  pipeline::IdTable _track_aliases;
  pipeline::IdList _canonical_ids;  // canonical identity by track number
  pipeline::SplitNames _split_names;  // of identities founded by raw identities
  pipeline::RivalCheck _rival_check;  // whether a frame has rival raw ids
  // Whether a raw identity ever joined another's identity: until then no two raw identities name
  // one identity, and no frame has anything to split.
  bool _raw_ids_joined = false;
  // The tracks a merge may still use, in no set order (a dropped track's place goes to the last
  // one). Once there are KeptTracks::kMinKept of them, a track last seen more than twice the merge
  // window from a call's time is dropped, a few looked at per track added; it is kept again when
  // one of its raw identities comes back. Twice: a clock that falls back at most one window
  // behind the latest time it showed can merge into no track so far away.
  std::vector<CanonicalTrack> _canonical_tracks;
  pipeline::SeverityHistory _ascending_alert_list;
  std::string current_incident_end_timestamp = "N/A";

 private:
  friend class PeopleCountingUseCase;
  // Where the tracks kept are by number, the merge's query of them, and the drop of those out of reach.
  using Kept = pipeline::KeptTracks<CanonicalTrack, &CanonicalTrack::last_update>;
  Kept _kept;
  // The tracks by their last box and time: merge candidates without a scan of every track.
  utils::OverlapIndex _merge_index;
  std::vector<std::uint32_t> _merge_moved;  // tracks seen since they were placed
  // Tracks seen since they were placed that the identity step _merge_held_mark holds: placed once
  // a question of another step comes, so that a crowd's new tracks are not asked for each other.
  std::vector<std::uint32_t> _merge_held;
  std::uint64_t _merge_held_mark = 0;
  // The merge clock of a frame of a frame-keyed batch, taken by its frame step.
  std::optional<double> _batch_frame_clock;
  std::uint64_t _frame_marks = 0;  // identity steps so far
  std::size_t _tracks_in_total = 0;  // tracks marked in_total

  // What the steps of one frame ask for more than once, kept while the frame step runs and asked
  // with its arguments: the clock texts (not those of a live stream, which read the wall clock)
  // and configuration fields.
  struct FrameMemo {
    const Value* config = nullptr;
    const Value* stream_info = nullptr;
    const Value* frame_id = nullptr;
    std::optional<pipeline::StreamMode> mode;
    std::optional<std::string> current;
    std::optional<Value> alert_config, person_categories;
    std::optional<Value> camera;
    // The boxes the zone count read, by position in the frame's detection list.
    std::vector<utils::ZoneBoxRead> box_reads;
  };
  FrameMemo* _frame_memo = nullptr;
  // The count records ({"category", "count"}) made last, shared by the frames that make the same.
  struct CountRecord {
    Value category;
    std::int64_t count = 0;
    Value record;
  };
  mutable std::vector<CountRecord> _count_records;
};

class PeopleCountingUseCase : public BaseProcessor, public PeopleCountingStream {
 public:
  PeopleCountingUseCase();
  std::string class_name() const override { return "PeopleCountingUseCase"; }

  // What the zone use cases built on this one name differently: the record type they accept,
  // their texts for a wrong record and for a failed call, and whether zone tracking waits for
  // `enable_tracking`.
  struct ZoneCaseSettings {
    std::string config_type = "PeopleCountingConfig";
    std::string invalid_config_message = "Invalid configuration type for people counting";
    std::string invalid_config_error_type = "ProcessingError";
    std::string failure_prefix = "People counting failed: ";
    bool zone_tracking_needs_tracking = true;
    // People categories of the default configuration.
    Value default_people = Value::list({"person", "people"});
    // The one number of a zone record in metrics and business analytics.
    std::int64_t (*zone_number)(const Value&) = &PeopleCountingUseCase::zone_occupancy;
    // Business analytics answer an empty call before checking the arguments.
    bool analytics_empty_first = false;
    // Tracking statistics: people categories from any sequence or set (else a list only), and {}
    // as settings of a non-map alert.
    bool people_from_any_sequence = true;
    bool lenient_alert_lines = true;
    // Incidents check the frame's people before anything else, and read a falsy alert
    // configuration as none.
    bool incident_people_first = false;
    // A zone event's trend code follows the frame's intensity (else the zone's people / 5).
    bool zone_events_follow_frame = false;
  };
  ZoneCaseSettings zone_case;
  // The settings intrusion and proximity share: "person" alone as the default people, robust zone
  // totals, empty analytics answered first and the people checked first in incidents.
  void use_zone_case_forms();
  // A use case built on this one: its key and logger module.
  PeopleCountingUseCase(const std::string& key, const std::string& module);

  // ---- intake
  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override;
  ResultPtr _process_single_frame(const Value& data, const Value& config, const Value& context,
                                  const Value& stream_info);
  ResultPtr _process_multi_frame(const Value& data, const Value& config, const Value& context,
                                 const Value& stream_info);
  Value _apply_smoothing(const Value& data, const Value& config);

  // ---- configuration
  Value get_config_schema() const override;
  // A record of `zone_case.config_type` with the defaults of this use case and the overrides applied.
  Value create_default_config(const Map& overrides = {}) const;

  // ---- one frame: alerts, incidents, tracking statistics, business analytics, summary
  struct FramePieces {
    Value alerts, incidents, tracking_stats, business_analytics, summary;
  };
  FramePieces _process_frame_detections(const Value& frame_data, const Value& config, const Value& frame_id,
                                        const Value& stream_info = Value());

  // ---- canonical identities and unique counts
  Value _get_detections_with_confidence(const Value& counting_summary) const;
  Value _count_unique_tracks(Value& counting_summary, const Value& config = Value());
  // `now`: the call's merge clock (pipeline::merge_clock), none: the wall clock.
  void _update_tracking_state(Value& counting_summary, std::optional<double> now = std::nullopt);
  // `held`: canonical identities that other detections of the same frame hold (never merged into).
  Value _merge_or_register_track(const Value& raw_id, const Value& bbox, const Map* held = nullptr,
                                 std::optional<double> now = std::nullopt);
  static double _compute_iou(const Value& box1, const Value& box2);
  Value _get_canonical_id(const Value& raw_id) const;
  std::int64_t get_total_count() const { return _total_count; }
  // Canonical identities counted in a category since the start (0 for a category never seen).
  std::int64_t get_category_total_count(const Value& category) const;
  std::int64_t get_current_frame_count() const {
    return static_cast<std::int64_t>(_current_frame_track_ids.size());
  }

  // ---- frame numbering
  std::int64_t get_total_frames_processed() const { return _total_frame_counter; }
  void set_global_frame_offset(std::int64_t offset);
  std::int64_t get_global_frame_offset() const { return _global_frame_offset; }
  void update_global_frame_offset(std::int64_t frames_in_chunk);
  static std::string get_global_frame_id(const std::string& local_frame_id);
  static std::string _extract_frame_id_from_tracking(const Value& frame_detections, const Value& frame_key);
  void reset_frame_counter();
  Value get_frame_info() const;

  // ---- zones
  virtual Value _update_zone_tracking(const Value& zone_analysis, const Value& detections, const Value& config);
  virtual Value get_zone_tracking_info() const;
  std::int64_t get_zone_current_count(const std::string& zone_name) const;
  std::int64_t get_zone_total_count(const std::string& zone_name) const;
  Value get_all_zone_counts() const;

  // ---- state inspection, expiry and reset
  Value get_track_ids_info() const;
  Value get_tracking_debug_info() const;
  std::int64_t clear_current_frame_tracking();
  std::int64_t clear_expired_tracks(double max_age_seconds = 300.0);
  virtual void reset_tracking_state();
  // The stream state as a new instance has it (PeopleCountingStream made anew).
  void reset_stream() override;

  // ---- alerts, incidents, reports
  virtual Value _check_alerts(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                      const Value& frame_id);
  static std::int64_t _robust_zone_total(const Value& zone_count);
  // A zone's total count: "total_count" of the tracking form, the robust total of the count form.
  static std::int64_t zone_total(const Value& zone_record);
  // The one number a zone record stands for in occupancy checks, zone incidents and analytics:
  // "current_count" of the tracking form, the zone total of the count form.
  static std::int64_t zone_occupancy(const Value& zone_record);
  // A zone record's part of a zone-wide sum: the number under `key`, else the robust total.
  static std::int64_t zone_field_total(const Value& zone_record, const char* key);
  virtual Value _generate_incidents(const Value& counting_summary, const Value& zone_analysis, const Value& alerts,
                            const Value& config, const Value& frame_id, const Value& stream_info = Value());
  // The argument checks of the report steps (`alerts` only where a step takes them).
  static void require_report_args(const Value& counting_summary, const Value& zone_analysis, const Value* alerts,
                                  const Value& frame_id, const Value& stream_info);
  // The common start of the incident step: its arguments checked, the camera, the frame's people,
  // the current time (the trend history trimmed), the alert configuration and its settings.
  struct IncidentFrame {
    Value camera;
    double people = 0.0;
    std::string current;
    Value alert_config, alert_settings;
  };
  IncidentFrame incident_frame(const Value& counting_summary, const Value& zone_analysis, const Value& alerts,
                               const Value& config, const Value& frame_id, const Value& stream_info);
  // Per zone with people (`zone_number` above 0): a "ZONE EVENTS" part of `lines` and an "info"
  // incident; the trend history gets the code of the zone's `intensity`.
  void zone_event_incidents(List& out, std::vector<std::string>& lines, const Value& zone_analysis,
                            std::int64_t (*zone_number)(const Value&),
                            const std::function<double(std::int64_t)>& intensity, const Value& camera,
                            const Value& alerts, const Value& alert_settings, const std::string& start,
                            const std::string& fid);
  virtual Value _generate_tracking_stats(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                                 const Value& frame_id, const Value& alerts = Value(List{}),
                                 const Value& stream_info = Value());
  virtual std::string _generate_human_text_for_tracking(const Value& total_people, const Value& total_unique_count,
                                                const Value& config, const Value& frame_id,
                                                const Value& alerts = Value(List{}),
                                                const Value& stream_info = Value());
  virtual Value _generate_business_analytics(const Value& counting_summary, const Value& zone_analysis,
                                     const Value& config, const Value& frame_id,
                                     const Value& stream_info = Value(), bool is_empty = false);
  // The business statistics of one zone (its `zone_case.zone_number` as "<zone>_occupancy").
  virtual void add_zone_statistics(Map& stats, const Value& zone, const Value& record) const;
  Value _generate_summary(const Value& summary, const Value& incidents, const Value& tracking_stats,
                          const Value& business_analytics, const Value& alerts) const;
  virtual Value _calculate_metrics(Value& counting_summary, const Value& zone_analysis, const Value& config,
                           const Value& context);
  virtual Value _extract_predictions(const Value& data) const;
  static Value _normalize_prediction(const Value& item);

  // ---- pieces of the tracking statistics shared by the zone use cases
  // The common start of the tracking statistics: arguments checked, the frame's people, the
  // unique count, the camera, the people categories and the detections.
  struct TrackingFrame {
    Value total_people;
    std::int64_t unique = 0;
    Value camera;
    List people;
    Value detections;
  };
  TrackingFrame tracking_frame(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                               const Value& frame_id, const Value& stream_info) const;
  // The common start of a tracking text: arguments checked, then the precise current and start
  // times.
  std::pair<std::string, std::string> tracking_text_times(const Value& total_people, const Value& total_unique_count,
                                                          const Value& frame_id, const Value& stream_info);
  // The tracking text of a frame without zones (`entries`: the detection entries).
  virtual std::string frame_tracking_text(const Value& total_people, const Value& entries, std::int64_t unique,
                                          const Value& config, const Value& frame_id, const Value& alerts,
                                          const Value& stream_info);
  struct CountObjects {
    Value total_counts, current_counts, detections;
  };
  // Per people category its canonical identities since the start when above 0, its detections in
  // the frame when above 0 or when the frame has people (`total_people` above 0), and an entry per
  // detection.
  CountObjects tracking_count_objects(const List& people, const Value& detections, const Value& total_people) const;
  // The tracking text of a frame with zones: `people_line` and the frame's people, per zone its
  // name and `zone_line` with `zone_number` of its record, the unique people and the alerts.
  std::string zone_tracking_text(const Value& total_people, const Value& zone_analysis, std::int64_t unique,
                                 const Value& alerts, const Value& frame_id, const Value& stream_info,
                                 const std::string& people_line, const std::string& zone_line,
                                 const std::function<std::string(const Value&)>& zone_number,
                                 bool lenient_alerts = false);

  // ---- clock
  std::string _get_current_timestamp_str(const Value& stream_info, bool precision = false,
                                         const Value& frame_id = Value()) const;
  std::string _get_start_timestamp_str(const Value& stream_info, bool precision = false);
  static std::string _format_timestamp_for_video(double t);
  static std::string _format_timestamp_for_stream(double t);
  static std::string _format_timestamp(double t);
  std::string _get_tracking_start_time() const;
  void _set_tracking_start_time();

  // ---- trace hooks of the frame step (nothing by default)
  virtual void trace_frame_detections(const Value& /*detections*/) {}
  virtual void trace_zone_analysis(const char* /*stage*/, const Value& /*value*/) {}
  // Runs right after the frame's canonical identities are written (nothing by default).
  virtual void after_tracking_state(Value& /*counting_summary*/, const Value& /*config*/,
                                    const Value& /*stream_info*/) {}

  // ---- settings
  std::string CASE_TYPE = "Headtally";
  std::string CASE_VERSION = "1.3";
  double _track_merge_iou_threshold = 0.04;
  double _track_merge_time_window = 10.0;

 private:
  // The identity step of a raw identity with an alias (its canonical identity), and of one without
  // (merged into an open track it overlaps, else registered as its own).
  // `read`: the box as utils::read_box_ex reads it; `track`: set to the track merged into or opened.
  // Returns the position of the track merged into or opened. Tracks counted by the identity step
  // `held_mark` (0: none) are held too.
  std::size_t register_track(const Value& raw_id, const Value& bbox, const utils::BoxRead& read, const Map* held,
                             double now, std::uint64_t held_mark = 0);
  // A track seen at `at`: its time, and its place in the merge index to be made again.
  void touch(std::size_t track, double at);
  // Position of track `number`, kept again (without a box) when it was dropped.
  std::size_t track_of_number(std::uint32_t number);
  std::size_t add_track(CanonicalTrack t);
  // Of the frame's known raw identities naming one identity, all but one are given identities of
  // their own (pipeline::rival_claims); their tracks open at their next sighting.
  void split_rivals(const std::vector<pipeline::Claim>& claims, double now);
  // Drops some of the tracks out of reach of the merge window at `now` (see KeptTracks).
  void prune_tracks(double now);
  // The tracks whose last box can overlap `read` (the box to be merged) within the rule's window,
  // or null when every track must be asked; the merge index is made current first. Tracks counted
  // by the identity step `held_mark` (0: none) may be left out.
  const std::vector<std::uint32_t>* merge_candidates(const utils::BoxRead& read, const Kept::MergeRule& rule,
                                                     std::uint64_t held_mark);
  // The canonical identity counted in its category's total (`track`: its track, if any).
  void count_in_category(const Value& category, const Value& canonical, std::optional<std::size_t> track);
  // The merge clock of a batch's frame `frame_id` (its global frame id).
  static double batch_clock(const Value& stream_info, const std::string& frame_id);
  // The count record of `category` and `count`, one of _count_records when made lately.
  Value count_record(const Value& category, std::int64_t count) const;
  // attr(config, name), kept in `slot` of the frame's memo.
  Value frame_attr(const Value& config, std::optional<Value> FrameMemo::*slot, const char* name) const;
  // get_camera_info_from_stream, kept in the frame's memo.
  Value frame_camera(const Value& stream_info) const;
};

}  // namespace orv::usecases
