#include "orvane/core/host.hpp"
#include "orvane/usecases/zonebreach.hpp"

#include <algorithm>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/pipeline/zones.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(IntrusionUseCase, "IntrusionUseCase", "orvane_analytics.post_processing.usecases.zonebreach");

IntrusionUseCase::IntrusionUseCase()
    : PeopleCountingUseCase("zonebreach", "orvane_analytics.post_processing.usecases.zonebreach") {
  category = "security";
  CASE_TYPE = "zonebreach";
  CASE_VERSION = "1.3";
  _track_merge_iou_threshold = 0.001;
  _track_merge_time_window = 20.0;
  zone_case.config_type = "IntrusionConfig";
  zone_case.invalid_config_message = "Invalid configuration type for intrusion detection";
  zone_case.failure_prefix = "intrusion detection failed: ";
  zone_case.zone_tracking_needs_tracking = false;
  use_zone_case_forms();
}

// ============================================================== configuration

Value IntrusionUseCase::get_config_schema() const {
  // The people counting schema with "person" alone as the default people category.
  Value schema = PeopleCountingUseCase::get_config_schema();
  Value* people = schema.mut_map().find("properties")->mut_map().find("person_categories");
  people->mut_map().set("default", Value::list({"person"}));
  return schema;
}

// ============================================================== zones

Value IntrusionUseCase::_update_zone_tracking(const Value& zone_analysis, const Value& detections,
                                              const Value& config) {
  Value records = PeopleCountingUseCase::_update_zone_tracking(zone_analysis, detections, config);
  // Whether debug lines are wanted: asked again only once a line was logged (the host's handlers
  // may change it).
  int debug = -1;  // -1: not asked
  auto debugging = [&] {
    if (debug < 0) debug = logger.enabled(LogLevel::Debug) ? 1 : 0;
    return debug == 1;
  };
  for (const Value& zone : records.as_map().keys()) {
    Value& record = *records.mut_map().find(zone);
    const List& current = record.find("current_track_ids")->as_list();
    const auto before = static_cast<std::int64_t>(_global_unique_person_track_ids.size());
    List fresh;
    for (const Value& id : current) {
      check_interrupts();
      if (_global_unique_person_track_ids.insert(id)) fresh.push_back(id);
    }
    const auto after = static_cast<std::int64_t>(_global_unique_person_track_ids.size());
    _global_unique_person_count = after;
    const std::string zname = fmt::str(zone);
    if (after > before) {
      if (logger.enabled(LogLevel::Info)) {
        logger.info("New unique person(s) detected in zone " + zname + ": " + fmt::str(Value::set(fresh)) +
                    ". Global count: " + std::to_string(before) + " -> " + std::to_string(after));
        debug = -1;
      }
    } else if (debugging()) {
      logger.debug("Zone " + zname + ": Current tracks: " + fmt::str(Value::set(current)) +
                   ", Global unique count: " + std::to_string(after) + " (no change)");
      if (!current.empty()) {
        logger.debug("Current track IDs in zone: " + fmt::str(Value::set(current)));
        logger.debug("Global unique track IDs: " + fmt::str(Value::set(_global_unique_person_track_ids.keys())));
      }
      debug = -1;
    }
    record.mut_map().set("global_unique_count", after);
    if (debugging()) {
      logger.debug("Zone " + zname + ": current_count=" + fmt::str(record.get("current_count")) +
                   ", total_count=" + fmt::str(record.get("total_count")) +
                   ", current_tracks=" + std::to_string(current.size()));
      debug = -1;
    }
  }
  return records;
}

Value IntrusionUseCase::get_zone_tracking_info() const {
  Value info = PeopleCountingUseCase::get_zone_tracking_info();
  for (const Value& zone : info.as_map().keys())
    info.mut_map().find(zone)->mut_map().set("global_unique_count", _global_unique_person_count);
  return info;
}

Value IntrusionUseCase::get_global_tracking_debug_info() const {
  Value debug = get_tracking_debug_info();
  Map out;
  out.set("global_unique_person_count", _global_unique_person_count);
  out.set("global_unique_person_track_ids", Value(_global_unique_person_track_ids.keys()));
  for (const char* k : {"zone_current_track_ids", "zone_total_track_ids", "zone_current_counts", "zone_total_counts"})
    out.set(k, debug.get(k));
  return Value(std::move(out));
}

void IntrusionUseCase::reset_tracking_state() {
  _global_unique_person_track_ids.clear();
  _global_unique_person_count = 0;
  PeopleCountingUseCase::reset_tracking_state();
}

void IntrusionUseCase::reset_stream() {
  PeopleCountingUseCase::reset_stream();
  static_cast<IntrusionStream&>(*this) = IntrusionStream();
}

// ============================================================== frame trace

void IntrusionUseCase::trace_frame_detections(const Value& detections) {
  if (!logger.enabled(LogLevel::Debug)) return;
  const List& dets = detections.as_list();
  logger.debug("Frame detections: " + std::to_string(dets.size()) + " detections");
  for (std::size_t i = 0; i < dets.size(); ++i) {
    check_interrupts();
    const Value& d = dets[i];
    if (!d.is_map()) continue;
    const Value* box = d.find("bounding_box");
    if (!box) box = d.find("bbox");
    logger.debug("Detection " + std::to_string(i) + ": category=" + fmt::str(d.get("category")) +
                 ", bbox=" + fmt::str(box ? *box : Value()) + ", track_id=" + fmt::str(d.get("track_id")));
  }
}

void IntrusionUseCase::trace_zone_analysis(const char* stage, const Value& value) {
  ORV_DEBUG(logger, stage + fmt::str(value));
}

// ============================================================== alerts

std::int64_t IntrusionUseCase::zone_count(const Value& zone_record) {
  if (zone_record.is_map())
    if (const Value* cur = zone_record.find("current_count"); cur && (cur->is_int() || cur->is_bool()))
      return cur->as_int();
  return _robust_zone_total(zone_record);
}

Value IntrusionUseCase::_check_alerts(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                                      const Value& frame_id) {
  return pipeline::zone_alerts(CASE_TYPE, _ascending_alert_list, counting_summary, zone_analysis, config, frame_id,
                         &IntrusionUseCase::zone_count);
}

// ============================================================== incidents

Value IntrusionUseCase::_generate_incidents(const Value& counting_summary, const Value& zone_analysis,
                                            const Value& alerts, const Value& config, const Value& frame_id,
                                            const Value& stream_info) {
  const IncidentFrame f = incident_frame(counting_summary, zone_analysis, alerts, config, frame_id, stream_info);
  List out;
  std::vector<std::string> lines;

  if (f.people > 0) {
    std::string start = _get_start_timestamp_str(stream_info, false);
    pipeline::update_end_state(current_incident_end_timestamp, _ascending_alert_list, start, f.current);
    const Value& ac = f.alert_config;
    const std::string level = pipeline::count_level(ac.is_null() ? Value() : attr(ac, "count_thresholds"), f.people).level;
    _ascending_alert_list.push_back(Value(pipeline::severity_code(level)));
    lines.push_back("INCIDENTS DETECTED @ " + f.current + ":");
    lines.push_back("\tSeverity Level: " + fmt::repr(Value::tuple({Value(CASE_TYPE), Value(level)})));
  }
  if (zone_analysis.as_map().empty()) return Value(std::move(out));

  std::string start = _get_start_timestamp_str(stream_info, false);
  pipeline::update_end_state(current_incident_end_timestamp, _ascending_alert_list, start, f.current);
  lines.push_back("\t- ZONE EVENTS:");
  const std::string& fid = frame_id.as_str();
  for (const auto& [zone, record] : zone_analysis.as_map()) {
    const std::int64_t n = zone_count(record);
    if (n <= 0) continue;
    const double intensity = std::min(10.0, static_cast<double>(n) / 5.0);
    std::string level = pipeline::level_for_intensity(intensity);
    _ascending_alert_list.push_back(Value(pipeline::severity_code(level)));
    const std::string zname = fmt::str(zone);
    lines.push_back("\t\t- Zone name: " + zname);
    if (record.is_map() && record.find("current_count")) {
      lines.push_back("\t\t\t- Current people in zone: " + fmt::str(record.get("current_count")));
      lines.push_back("\t\t\t- Total people who have been in zone: " + fmt::str(record.get("total_count", Value(0))));
    } else {
      lines.push_back("\t\t\t- Total people in zone: " + std::to_string(n));
    }
    out.push_back(create_incident(Value(CASE_TYPE + "_zone_" + zname + fid), Value(CASE_TYPE), Value(level),
                                  Value(pipeline::join_lines(lines)), f.camera, alerts, f.alert_settings, Value(start),
                                  Value(current_incident_end_timestamp), pipeline::level_settings()));
  }
  return Value(std::move(out));
}

// ============================================================== tracking statistics

Value IntrusionUseCase::_generate_tracking_stats(const Value& counting_summary, const Value& zone_analysis,
                                                 const Value& config, const Value& frame_id, const Value& alerts,
                                                 const Value& stream_info) {
  const TrackingFrame tf = tracking_frame(counting_summary, zone_analysis, config, frame_id, stream_info);
  const Value& total_people = tf.total_people;
  const std::int64_t unique = tf.unique;
  const Value& camera = tf.camera;
  const List& people = tf.people;
  const Value& detections = tf.detections;
  const bool zones = !zone_analysis.as_map().empty();
  CountObjects objects = tracking_count_objects(people, detections, total_people);
  ORV_DEBUG(logger, "Frame people: " + fmt::str(total_people) + ", current counts: " + fmt::str(objects.current_counts));

  Value ac = attr(config, "alert_config");
  Value alert_settings = pipeline::alert_settings_list(ac.truthy() ? ac : Value(), CASE_TYPE);

  std::string text;
  if (zones) {
    text = zone_tracking_text(total_people, zone_analysis, unique, alerts, frame_id, stream_info,
                              "\t- People Detected in Prohibited Boarding Gate: ",
                              "\t\t- Total count in Prohibited Boarding Gate: ", [](const Value& r) {
                                const Value* t = r.is_map() ? r.find("total_count") : nullptr;
                                return t ? fmt::str(*t) : std::to_string(_robust_zone_total(r));
                              });
  } else {
    text = _generate_human_text_for_tracking(total_people, Value(unique), config, frame_id, alerts, stream_info);
  }

  std::string start_time = _get_current_timestamp_str(stream_info, true, frame_id);
  std::string reset_time = _get_start_timestamp_str(stream_info, true);
  ORV_DEBUG(logger, "Final current_counts: " + fmt::str(objects.current_counts));
  ORV_DEBUG(logger, "Final total_counts: " + fmt::str(objects.total_counts));
  Value stat = create_tracking_stats(std::move(objects.total_counts), std::move(objects.current_counts),
                                     std::move(objects.detections), Value(text), camera, alerts, alert_settings,
                                     Value(), Value(start_time), Value(reset_time));
  return Value(List{stat});
}

std::string IntrusionUseCase::_generate_human_text_for_tracking(const Value& total_people,
                                                                const Value& total_unique_count, const Value&,
                                                                const Value& frame_id, const Value& alerts,
                                                                const Value& stream_info) {
  const auto [current, start] = tracking_text_times(total_people, total_unique_count, frame_id, stream_info);
  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":",
                                 "\t- People Detected: " + fmt::str(total_people),
                                 "",
                                 "TOTAL SINCE @ " + start + ":",
                                 "\t- Total unique people count: " + fmt::str(total_unique_count)};
  pipeline::alert_lines(lines, alerts, current);
  return pipeline::join_lines(lines);
}

// ============================================================== analytics and predictions

void IntrusionUseCase::add_zone_statistics(Map& stats, const Value& zone, const Value& record) const {
  const std::string zname = fmt::str(zone);
  if (record.is_map() && record.find("current_count")) {
    stats.set(zname + "_current_occupancy", record.get("current_count", Value(0)));
    stats.set(zname + "_total_occupancy", record.get("total_count", Value(0)));
  } else {
    stats.set(zname + "_occupancy", _robust_zone_total(record));
  }
}

Value IntrusionUseCase::_normalize_prediction(const Value& item) {
  pipeline::require_map(item, "item");
  return PeopleCountingUseCase::_normalize_prediction(item);
}

Value IntrusionUseCase::_extract_predictions(const Value& data) const {
  List out;
  try {
    if (data.is_list()) {
      for (const Value& item : data.as_list()) {
        check_interrupts();
        out.push_back(_normalize_prediction(item));
      }
    } else if (data.is_map()) {
      for (const auto& [key, value] : data.as_map()) {
        if (!value.is_list()) continue;
        for (const Value& item : value.as_list()) {
          check_interrupts();
          Value rec = _normalize_prediction(item);
          rec.mut_map().set("frame_id", key);
          out.push_back(std::move(rec));
        }
      }
    }
  } catch (const std::exception& e) {
    logger.warning(std::string("Failed to extract predictions: ") + e.what());
  }
  return Value(std::move(out));
}

}  // namespace orv::usecases
