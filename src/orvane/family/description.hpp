// What one member of the detection family is: names, labels, texts, thresholds and the variant
// of each pipeline step. The engine (engine.hpp) runs any member from its description; a member
// adds code only for the few steps that are really its own (see the hooks of FamilyUseCase).
#pragma once

#include <string>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::family {

// Shape of the result data.
enum class ResultForm : std::uint8_t {
  Aggregate,  // {"agg_summary": {frame key: {incidents, tracking_stats, ...}}}
  Events,     // counting summary, alerts, events and tracking statistics keyed by frame
};

// How alerts compare counts with thresholds and what they carry.
enum class AlertForm : std::uint8_t {
  Trend,    // strict ">", "alert_<key>_<frame>", trend flag and channel settings
  Message,  // ">=", a message text, no id and no trend
};

// Outcomes of the trend rule: true / null / false, or a plain share >= threshold.
enum class TrendOutcomes : std::uint8_t { Three, Two };

// Entries of "detections" in the tracking statistics.
enum class DetectionEntry : std::uint8_t {
  Builder,     // create_detection_object(category, box[, segmentation=mask])
  PlainChain,  // {"category", "bounding_box"} plus each truthy mask key
  Plain,       // {"category", "bounding_box"}
  PlainFull,   // {"category", "bounding_box", "masks", "segmentation", "mask"} (null when falsy)
  BuilderBare, // create_detection_object(category, box) with the entry's values as they are
};

// When the segmentation keyword is passed to the detection builder.
enum class SegmentationArg : std::uint8_t { WhenFound, Always, Never };

// Text of the tracking statistics.
enum class TrackingText : std::uint8_t {
  Standard,  // "Tracking Statistics:" / "CURRENT FRAME @ ..." / per-category lines / ...
  Phrase,    // "CURRENT FRAME @ ...:" / "\t- 2 a and 1 b detected" / "" / "TOTAL SINCE ...:" / ...
};

// Which counting step: every detection ("unknown" for a missing category, five-key copies) or
// only detections holding "category", "confidence" and "bounding_box" (six-key copies with masks).
enum class Counting : std::uint8_t { All, Validated };

// Business analytics: called with is_empty true (its empty list), or not called (a fresh []).
enum class BusinessAnalytics : std::uint8_t { Called, Skipped };

// Where the clock reads its times from.
enum class ClockFamily : std::uint8_t {
  Standard,  // "input_settings" start_frame / original_fps, nested stream_time
  Events,    // top-level video_timestamp / stream_time, "stream_type" decides video
  TopLevel,  // as Events, with precise stamps: the wall clock for a live stream
};

struct Texts {
  // Debug line after the confidence filter ran; empty writes none. The threshold follows.
  std::string confidence_applied = "Applied confidence filtering with threshold ";
  // Debug line when the threshold is null; empty writes none.
  std::string confidence_skipped =
      "Did not apply confidence filtering with threshold since nothing was provided";
  std::string mapping_applied = "Applied category mapping";    // empty: none
  std::string filter_applied = "Applied  category filtering";  // empty: none
  // Info line when the tracker is made; with threshold_tracker the thresholds follow as
  // " with thresholds: high=..., low=..., new=...".
  std::string tracker_init = "Initialized AdvancedTracker for Monitoring and tracking";
  std::string tracker_failed = "AdvancedTracker failed: ";
  // First line of the incident text, before the current stamp.
  std::string incident_header = "INCIDENTS DETECTED @ ";
  // Summary record section keys end with a colon ("Incidents:") or not ("Incidents").
  bool summary_colons = true;
  // Phrase layout: text before the grand total ("\t- Total Detected: ").
  std::string total_detected = "\t- Total Detected: ";
  // Standard layout: a line of its own right after the current-frame line and after the totals
  // line ("Parking Space Detected - "); empty writes none.
  std::string current_frame_header;
  std::string total_header;
};

// Texts and switches of the events form.
struct EventTexts {
  std::string event_type;                      // detection event "type"
  std::string application_name;                // detection event "application_name"
  std::string application_version = "1.2";
  std::string stats_type;                      // tracking-statistics record "type"
  // Alert events without an alert configuration use fixed congestion bands (else: the
  // capacity rule with capacity 15).
  bool congestion_without_config = false;
  // Tracking statistics report new six-key detections (else the counting summary's list).
  bool reported_detections = true;
  // Tracking statistics accept null insights and summary text.
  bool null_insights_summary = false;
};

struct Description {
  // ---- identity
  std::string class_name;        // "LeakDetectionUseCase"
  std::string module;            // "orvane_analytics.post_processing.usecases.dripfind"
  std::string key;               // use-case key and instance name
  std::string category;          // instance category (results carry it)
  std::string registry_category; // category of the registry row (usually == category)
  std::string case_type;         // CASE_TYPE (usually == key)
  std::string case_version = "1.2";
  std::string config_name;       // "LeakDetectionConfig"
  std::string config_doc;        // description text of the record

  // ---- labels
  Value index_to_category = Value(Map{});  // default of the record (class index -> label)
  List usecase_categories;                 // default of the record's first list
  List target_categories;                  // default of the record's second list
  List instance_targets;                   // the instance's own list: what the filter keeps
  // Names of the two list fields of the record; the filter switch reads the second.
  std::string usecase_list_field = "usecase_categories";
  std::string target_list_field = "target_categories";
  Value category_display = Value(Map{});   // CATEGORY_DISPLAY, offered to callers
  Map display_renames;                     // label -> name shown in the tracking statistics
  Map count_key_renames;                   // label -> key of the frame's per-category counts
  // Stand-ins: the instance's targets are the labels of the call's index_to_category (every
  // category when it has none).
  bool targets_from_config = false;

  // ---- thresholds and steps
  Value default_confidence = Value(0.3);
  bool threshold_tracker = true;     // tracker thresholds from the confidence threshold
  bool keep_raw_ids = true;          // canonical track records keep "raw_ids"
  bool keep_current_frame_ids = true;
  std::string track_id_prefix;       // empty: canonical ids are raw ids; else prefix + counter
  bool carry_masks = false;          // deep copies after the filter, masks re-attached
  Counting counting = Counting::All;
  int prediction_keys = 3;           // 3, or 4 with "mask"
  Value prediction_default_category = Value("unknown");
  AlertForm alert_form = AlertForm::Trend;
  TrendOutcomes trend = TrendOutcomes::Three;
  int trend_lookback = 900;
  double trend_threshold = 0.8;
  Value all_divisor_default = Value(15);  // incident divisor when count_thresholds has no "all"
  std::string null_frame_incident = "None";  // incident id part for a null frame number
  std::string null_frame_key = "None";       // payload frame key for a null frame number
  DetectionEntry detection_entry = DetectionEntry::Builder;
  std::string default_detection_category = "person";
  bool detection_category_defaulted = true;  // else a missing category stays null
  std::vector<std::string> mask_keys = {"masks", "segmentation", "mask"};
  SegmentationArg segmentation_arg = SegmentationArg::WhenFound;
  bool current_counts_every_entry = false;  // else: count > 0 or the frame has detections
  bool alert_lines_first_only = false;      // else one "Alerts: " line per alert
  TrackingText tracking_text = TrackingText::Standard;
  bool totals_as_map = false;               // total_counts keyword: the map, not count entries
  bool camera_info_after_stamps = false;
  bool print_totals = false;                // the totals map printed once per frame (phrase text)
  // Standard output gets the total and current count entries, the detection objects, the alert
  // settings, the text and the returned list, one line each, every frame.
  bool print_tracking_items = false;
  BusinessAnalytics business_analytics = BusinessAnalytics::Called;
  ClockFamily clock = ClockFamily::Standard;
  // Standard clock without stream information: the plain current stamp; and the precise start
  // stamp without stream information or for a video.
  std::string zero_current_plain = "00:00:00.00";
  std::string zero_start_precise = "00:00:00";
  ResultForm form = ResultForm::Aggregate;
  Texts texts;
  EventTexts events;
  // Tracking statistics take any alerts value and test it for truth.
  bool tracking_alerts_any = false;
  // The binding refuses stream information of a type derived from dict.
  bool exact_stream_info = false;
  // The category filter runs on every call, whatever the record's target list holds.
  bool filter_always = false;
  // Categories given identities besides the instance's targets (their sets follow the targets').
  List extra_tracked_categories;
  // Per-category alerts only for these keys, a count missing from the frame reading 0 (empty:
  // any key that the frame's per-category counts hold).
  List alert_category_keys;
  // No alert: "Alerts: None sent @ <current stamp>" instead of "Alerts: None".
  bool stamped_no_alerts = false;
  // Business analytics are [] whatever is_empty holds (else null when it is false).
  bool analytics_always_list = false;
};

// Builds the record type (define_record) and the configuration manager's key for a member.
// Called once per member at start-up.
void define_member_record(const Description& d);

}  // namespace orv::family
