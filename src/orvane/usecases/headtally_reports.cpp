// People counting's reports of a frame: alerts, incidents, tracking statistics and their texts,
// business analytics, summary, metrics, predictions and the clock.
#include "orvane/usecases/headtally.hpp"

#include <algorithm>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"
#include "orvane/pipeline/zones.hpp"
#include "orvane/usecases/headtally_detail.hpp"
#include "orvane/utils/box.hpp"

namespace orv::usecases {

namespace {

// A record with these keys and values, to be copied and filled in place: a copy of a made key is
// cheaper than making it.
Map record_form(std::initializer_list<std::pair<const char*, Value>> items) {
  Map m;
  m.reserve(items.size());
  for (const auto& [k, v] : items) m.append_new(k, v);
  return m;
}

// `slot` = `v`; a text already equal is left as it is.
void put(Value& slot, const Value& v) {
  if (slot.is_str() && v.is_str() && same_text(slot.str_unchecked(), v.str_unchecked())) return;
  slot = v;
}

const Value& person_text() {
  static const Value v("person");
  return v;
}

// {"category", "count"}, as create_count_object makes it.
Value count_object(const Value& category, std::int64_t count) {
  static const Map kForm = record_form({{"category", person_text()}, {"count", 0}});
  Map m(kForm);
  Map::iterator e = m.begin();
  put(e[0].second, category);
  e[1].second = Value(count);
  return Value(std::move(m));
}

// The entry of a detection, as pipeline::detection_entry makes it, from one pass over its fields:
// category ("person" when absent), box ({} when absent) and the first truthy of "masks",
// "segmentation" and "mask" as its segmentation.
Value detection_entry(const Map& det) {
  const Value *box = nullptr, *category = nullptr, *masks = nullptr, *segmentation = nullptr, *mask = nullptr;
  for (const auto& [k, v] : det) {
    if (!k.is_str()) continue;
    const std::string_view key = k.str_unchecked();
    switch (key.size()) {
      case 12:
        if (key == "bounding_box") box = &v;
        else if (key == "segmentation") segmentation = &v;
        break;
      case 8:
        if (key == "category") category = &v;
        break;
      case 5:
        if (key == "masks") masks = &v;
        break;
      case 4:
        if (key == "mask") mask = &v;
        break;
      default: break;
    }
  }
  const Value* seg = nullptr;
  for (const Value* m : {masks, segmentation, mask})
    if (m && m->truthy()) {
      seg = m;
      break;
    }
  static const Map kForm = record_form({{"category", person_text()}, {"bounding_box", Value()}});
  static const Map kSegmentedForm =
      record_form({{"category", person_text()}, {"bounding_box", Value()}, {"segmentation", Value()}});
  Map m(seg ? kSegmentedForm : kForm);
  Map::iterator e = m.begin();
  if (category) put(e[0].second, *category);
  e[1].second = box ? *box : empty_map_value();
  if (seg) e[2].second = *seg;
  return Value(std::move(m));
}

// "\tSeverity Level: " and the repr of (case type, level); the last one made is kept.
std::string severity_line(const std::string& case_type, const std::string& level) {
  thread_local std::string last_case, last_level, last_line;
  if (last_line.empty() || case_type != last_case || level != last_level) {
    last_line = "\tSeverity Level: " + fmt::repr(Value::tuple({Value(case_type), Value(level)}));
    last_case = case_type;
    last_level = level;
  }
  return last_line;
}

}  // namespace

// ============================================================== alerts

std::int64_t PeopleCountingUseCase::_robust_zone_total(const Value& zone_count) {
  if (zone_count.is_map()) {
    std::int64_t total = 0;
    for (const auto& [k, v] : zone_count.as_map()) {
      if (v.is_int() || v.is_bool()) total += v.as_int();
      else if (v.is_list()) total += static_cast<std::int64_t>(v.size());
    }
    return total;
  }
  if (zone_count.is_list()) return static_cast<std::int64_t>(zone_count.size());
  if (zone_count.is_int() || zone_count.is_bool()) return zone_count.as_int();
  return 0;
}

std::int64_t PeopleCountingUseCase::zone_total(const Value& zone_record) {
  if (zone_record.is_map())
    if (const Value* t = zone_record.find("total_count"); t && (t->is_int() || t->is_bool())) return t->as_int();
  return _robust_zone_total(zone_record);
}

std::int64_t PeopleCountingUseCase::zone_occupancy(const Value& zone_record) {
  if (zone_record.is_map()) {
    const Value* cur = zone_record.find("current_count");
    if (cur && zone_record.find("original_counts") && (cur->is_int() || cur->is_bool())) return cur->as_int();
  }
  return _robust_zone_total(zone_record);
}

std::int64_t PeopleCountingUseCase::zone_field_total(const Value& zone_record, const char* key) {
  if (zone_record.is_map())
    if (const Value* v = zone_record.find(key)) {
      if (v->is_int() || v->is_bool()) return v->as_int();
      if (v->is_real()) return static_cast<std::int64_t>(v->as_real());
      type_error(std::string("unsupported operand type(s) for +=: 'int' and '") + v->type_name() + "'");
    }
  return _robust_zone_total(zone_record);
}

Value PeopleCountingUseCase::_check_alerts(const Value& counting_summary, const Value& zone_analysis,
                                           const Value& config, const Value& frame_id) {
  pipeline::require_map(counting_summary, "counting_summary");
  pipeline::require_map(zone_analysis, "zone_analysis");
  pipeline::require_str(frame_id, "frame_id");
  List alerts;
  Value ac = frame_attr(config, &FrameMemo::alert_config, "alert_config");
  if (!ac.truthy()) return Value(std::move(alerts));
  const std::string& fid = frame_id.as_str();
  Value total = counting_summary.get("total_objects", Value(0));
  Value categories = counting_summary.get("categories", Value(Map{}));

  auto make = [&](const std::string& id, const std::string& incident_category, const Value& threshold) {
    Value types = pipeline::alert_types(ac);
    Map a;
    a.set("alert_type", types);
    a.set("alert_id", id);
    a.set("incident_category", incident_category);
    a.set("threshold_level", threshold);
    a.set("ascending", pipeline::get_trend(_ascending_alert_list, 900, 0.8));
    a.set("settings", pipeline::pair_settings(types, pipeline::alert_values(ac)));
    alerts.push_back(Value(std::move(a)));
  };

  Value counts = attr(ac, "count_thresholds");
  if (counts.is_map() && !counts.as_map().empty()) {
    for (const auto& [key, threshold] : counts.as_map()) {
      if (key.is_str() && key.as_str() == "all" && num_ge(total, threshold)) {
        make("alert_all_" + fid, CASE_TYPE, threshold);
      } else if (const Value* count = categories.find(key)) {
        if (num_ge(*count, threshold)) {
          if (!key.is_str())
            type_error(std::string("can only concatenate str (not \"") + key.type_name() + "\") to str");
          make("alert_" + key.as_str() + "_" + fid, CASE_TYPE, threshold);
        }
      }
    }
  }

  const ConfigRecord* rec = record_of(ac);
  if (rec ? !rec->find("occupancy_thresholds") : !ac.find("occupancy_thresholds"))
    attribute_error(std::string("'") + ac.type_name() + "' object has no attribute 'occupancy_thresholds'");
  Value occupancy = attr(ac, "occupancy_thresholds");
  if (occupancy.truthy()) {
    if (!occupancy.is_map()) type_error(std::string("'") + occupancy.type_name() + "' object has no attribute 'items'");
    for (const auto& [zone, threshold] : occupancy.as_map()) {
      const Value* record = zone_analysis.find(zone);
      if (!record) continue;
      if (host_prints()) host_print("ZONEEE " + fmt::str(zone) + " " + fmt::str(*record));
      if (num_ge(Value(zone_occupancy(*record)), threshold))
        make("alert_zone_" + fmt::str(zone) + "_" + fid, CASE_TYPE + "_" + fmt::str(zone), threshold);
    }
  }
  return Value(std::move(alerts));
}

// ============================================================== incidents

Value PeopleCountingUseCase::_generate_incidents(const Value& counting_summary, const Value& zone_analysis,
                                                 const Value& alerts, const Value& config, const Value& frame_id,
                                                 const Value& stream_info) {
  const IncidentFrame f = incident_frame(counting_summary, zone_analysis, alerts, config, frame_id, stream_info);
  const Value& camera = f.camera;
  const Value& ac = f.alert_config;
  const Value& alert_settings = f.alert_settings;
  const std::string& current = f.current;
  const double count = f.people;
  List out;
  if (!(count > 0)) {
    _ascending_alert_list.push_back(Value(0));
    out.push_back(empty_map_value());
    return Value(std::move(out));
  }

  std::string start = _get_start_timestamp_str(stream_info, false);
  pipeline::update_end_state(current_incident_end_timestamp, _ascending_alert_list, start, current);

  const pipeline::CountLevel severity = pipeline::count_level(ac.is_null() ? Value() : attr(ac, "count_thresholds"), count);
  const std::string& level = severity.level;
  _ascending_alert_list.push_back(Value(pipeline::severity_code(level)));

  std::vector<std::string> lines;
  lines.reserve(8);
  lines.push_back("INCIDENTS DETECTED @ " + current + ":");
  lines.push_back(severity_line(CASE_TYPE, level));
  const std::string& fid = frame_id.as_str();
  std::string text;
  text.reserve(lines[0].size() + 1 + lines[1].size());
  text.append(lines[0]).append("\n").append(lines[1]);
  out.push_back(create_incident(Value(CASE_TYPE + "_" + fid), Value(CASE_TYPE), Value(level), Value(std::move(text)),
                                camera, alerts, alert_settings, Value(start), Value(current_incident_end_timestamp),
                                pipeline::level_settings()));

  const bool follow = zone_case.zone_events_follow_frame;
  zone_event_incidents(
      out, lines, zone_analysis, zone_case.zone_number,
      [&](std::int64_t n) { return follow ? severity.intensity : std::min(10.0, static_cast<double>(n) / 5.0); },
      camera, alerts, alert_settings, start, fid);
  return Value(std::move(out));
}

void PeopleCountingUseCase::require_report_args(const Value& counting_summary, const Value& zone_analysis,
                                                const Value* alerts, const Value& frame_id, const Value& stream_info) {
  pipeline::require_map(counting_summary, "counting_summary");
  pipeline::require_map(zone_analysis, "zone_analysis");
  if (alerts) pipeline::require_list(*alerts, "alerts");
  pipeline::require_str(frame_id, "frame_id");
  pipeline::require_map_or_null(stream_info, "stream_info");
}

PeopleCountingUseCase::IncidentFrame PeopleCountingUseCase::incident_frame(const Value& counting_summary,
                                                                           const Value& zone_analysis,
                                                                           const Value& alerts, const Value& config,
                                                                           const Value& frame_id,
                                                                           const Value& stream_info) {
  require_report_args(counting_summary, zone_analysis, &alerts, frame_id, stream_info);
  IncidentFrame f;
  f.camera = frame_camera(stream_info);
  const Value people = counting_summary.get("total_objects", Value(0));
  auto count_people = [&] {
    if (!people.is_numeric())
      type_error(std::string("'>' not supported between instances of '") + people.type_name() + "' and 'int'");
    f.people = people.as_real();
  };
  const bool people_first = zone_case.incident_people_first;
  if (people_first) count_people();
  f.current = _get_current_timestamp_str(stream_info, false, frame_id);
  pipeline::trim_history(_ascending_alert_list);
  f.alert_config = frame_attr(config, &FrameMemo::alert_config, "alert_config");
  if (people_first && !f.alert_config.truthy()) f.alert_config = Value();
  f.alert_settings = pipeline::alert_settings_list(f.alert_config, CASE_TYPE);
  if (!people_first) count_people();
  return f;
}

void PeopleCountingUseCase::zone_event_incidents(List& out, std::vector<std::string>& lines,
                                                 const Value& zone_analysis,
                                                 std::int64_t (*zone_number)(const Value&),
                                                 const std::function<double(std::int64_t)>& intensity,
                                                 const Value& camera, const Value& alerts,
                                                 const Value& alert_settings, const std::string& start,
                                                 const std::string& fid) {
  if (zone_analysis.as_map().empty()) return;
  lines.push_back("\t- ZONE EVENTS:");
  // The lines joined so far, grown with them.
  std::string text = pipeline::join_lines(lines);
  for (const auto& [zone, record] : zone_analysis.as_map()) {
    const std::int64_t n = zone_number(record);
    if (n <= 0) continue;
    const double i = intensity(n);
    _ascending_alert_list.push_back(Value(i >= 9 ? 3 : i >= 7 ? 2 : i >= 5 ? 1 : 0));
    const std::string zname = fmt::str(zone);
    lines.push_back("\t\t- Zone name: " + zname);
    lines.push_back("\t\t\t- Total people in zone: " + std::to_string(n));
    for (std::size_t k = lines.size() - 2; k < lines.size(); ++k) text.append("\n").append(lines[k]);
    out.push_back(create_incident(Value(CASE_TYPE + "_zone_" + zname + fid), Value(CASE_TYPE), Value("info"),
                                  Value(text), camera, alerts, alert_settings, Value(start),
                                  Value(current_incident_end_timestamp), pipeline::level_settings()));
  }
}

// ============================================================== tracking statistics

Value PeopleCountingUseCase::_generate_tracking_stats(const Value& counting_summary, const Value& zone_analysis,
                                                      const Value& config, const Value& frame_id, const Value& alerts,
                                                      const Value& stream_info) {
  TrackingFrame tf = tracking_frame(counting_summary, zone_analysis, config, frame_id, stream_info);
  const Value& total_people = tf.total_people;
  const std::int64_t unique = tf.unique;
  const Value& camera = tf.camera;
  const Value& detections = tf.detections;
  const bool zones = !zone_analysis.as_map().empty();

  CountObjects objects = tracking_count_objects(tf.people, detections, total_people);

  Value ac = frame_attr(config, &FrameMemo::alert_config, "alert_config");
  Value alert_settings = pipeline::alert_settings_list(ac.truthy() ? ac : Value(), CASE_TYPE);

  std::string text;
  if (zones) {
    text = zone_tracking_text(
        total_people, zone_analysis, unique, alerts, frame_id, stream_info, "\t- People Detected: ",
        "\t\t- Total count in zone: ", [](const Value& r) { return std::to_string(zone_total(r)); },
        zone_case.lenient_alert_lines);
  } else {
    text = frame_tracking_text(total_people, objects.detections, unique, config, frame_id, alerts, stream_info);
  }

  std::string start_time = _get_current_timestamp_str(stream_info, true, frame_id);
  std::string reset_time = _get_start_timestamp_str(stream_info, true);
  Value stat = create_tracking_stats(std::move(objects.total_counts), std::move(objects.current_counts),
                                     std::move(objects.detections), Value(std::move(text)), camera, alerts,
                                     std::move(alert_settings), Value(), Value(std::move(start_time)),
                                     Value(std::move(reset_time)));
  List out;
  out.push_back(std::move(stat));
  return Value(std::move(out));
}

PeopleCountingUseCase::TrackingFrame PeopleCountingUseCase::tracking_frame(const Value& counting_summary,
                                                                           const Value& zone_analysis,
                                                                           const Value& config, const Value& frame_id,
                                                                           const Value& stream_info) const {
  require_report_args(counting_summary, zone_analysis, nullptr, frame_id, stream_info);
  TrackingFrame tf;
  tf.total_people = counting_summary.get("total_objects", Value(0));
  tf.unique = get_total_count();
  tf.camera = frame_camera(stream_info);
  Value cats = frame_attr(config, &FrameMemo::person_categories, "person_categories");
  const bool listed = zone_case.people_from_any_sequence ? cats.is_sequence() || cats.is_set() : cats.is_list();
  tf.people = cats.truthy() && listed ? cats.as_list() : List{Value("person")};
  tf.detections = counting_summary.get("detections", empty_list_value());
  return tf;
}

std::pair<std::string, std::string> PeopleCountingUseCase::tracking_text_times(const Value& total_people,
                                                                               const Value& total_unique_count,
                                                                               const Value& frame_id,
                                                                               const Value& stream_info) {
  pipeline::require_int(total_people, "total_people");
  pipeline::require_int(total_unique_count, "total_unique_count");
  pipeline::require_str(frame_id, "frame_id");
  pipeline::require_map_or_null(stream_info, "stream_info");
  std::string current = _get_current_timestamp_str(stream_info, true, frame_id);
  return {current, _get_start_timestamp_str(stream_info, true)};
}

std::string PeopleCountingUseCase::frame_tracking_text(const Value& total_people, const Value&, std::int64_t unique,
                                                       const Value& config, const Value& frame_id,
                                                       const Value& alerts, const Value& stream_info) {
  return _generate_human_text_for_tracking(total_people, Value(unique), config, frame_id, alerts, stream_info);
}

Value PeopleCountingUseCase::count_record(const Value& category, std::int64_t count) const {
  // Records are values: one made for an earlier frame serves as well as a new one.
  for (const CountRecord& r : _count_records)
    if (r.count == count && (r.category.is_str() && category.is_str()
                                 ? same_text(r.category.str_unchecked(), category.str_unchecked())
                                 : identical(r.category, category)))
      return r.record;
  constexpr std::size_t kKept = 8;
  if (_count_records.size() == kKept) _count_records.erase(_count_records.begin());
  _count_records.push_back({category, count, count_object(category, count)});
  return _count_records.back().record;
}

PeopleCountingUseCase::CountObjects PeopleCountingUseCase::tracking_count_objects(const List& people,
                                                                                  const Value& detections,
                                                                                  const Value& total_people) const {
  List total_counts, current_counts, det_objects;
  if (!total_people.is_numeric())
    type_error(std::string("'>' not supported between instances of '") + total_people.type_name() + "' and 'int'");
  const bool has_people = total_people.as_real() > 0.0;
  for (const Value& c : people) {
    const std::int64_t total = get_category_total_count(c);
    if (total > 0) total_counts.push_back(count_record(c, total));
  }
  // One pass over the detections: the count of each category, and the detections' entries.
  std::int64_t few[8] = {};
  std::vector<std::int64_t> many(people.size() > 8 ? people.size() : 0, 0);
  std::int64_t* current = many.empty() ? few : many.data();
  if (detections.is_list()) {
    det_objects.reserve(detections.size());
    for (const Value& d : detections.as_list()) {
      check_interrupts();
      const Map& det = pipeline::detection_map(d);
      if (const Value* dc = det.find("category"))
        for (std::size_t i = 0; i < people.size(); ++i)
          if (*dc == people[i]) ++current[i];
      det_objects.push_back(detection_entry(det));
    }
  }
  for (std::size_t i = 0; i < people.size(); ++i)
    if (current[i] > 0 || has_people) current_counts.push_back(count_record(people[i], current[i]));
  return {Value(std::move(total_counts)), Value(std::move(current_counts)), Value(std::move(det_objects))};
}

std::string PeopleCountingUseCase::zone_tracking_text(const Value& total_people, const Value& zone_analysis,
                                                      std::int64_t unique, const Value& alerts, const Value& frame_id,
                                                      const Value& stream_info, const std::string& people_line,
                                                      const std::string& zone_line,
                                                      const std::function<std::string(const Value&)>& zone_number,
                                                      bool lenient_alerts) {
  std::string current = _get_current_timestamp_str(stream_info, false, frame_id);
  std::string start = _get_start_timestamp_str(stream_info, false);
  // The lines joined as they are made.
  std::string text;
  text.reserve(256);
  text.append("CURRENT FRAME @ ").append(current).append(":\n").append(people_line);
  if (total_people.is_str()) text += total_people.str_unchecked();
  else text += fmt::repr(total_people);
  text.append("\n\nTOTAL SINCE @ ").append(start).append(":");
  for (const auto& [zone, record] : zone_analysis.as_map()) {
    text.append("\n\t- Zone name: ");
    if (zone.is_str()) text += zone.str_unchecked();
    else text += fmt::repr(zone);
    text.append("\n").append(zone_line).append(zone_number(record));
  }
  if (unique > 0) text.append("\n\t- Total unique people in the scene: ").append(std::to_string(unique));
  std::vector<std::string> lines;
  pipeline::alert_lines(lines, alerts, current, lenient_alerts);
  for (const std::string& line : lines) text.append("\n").append(line);
  return text;
}

std::string PeopleCountingUseCase::_generate_human_text_for_tracking(const Value& total_people,
                                                                     const Value& total_unique_count,
                                                                     const Value& config, const Value& frame_id,
                                                                     const Value& alerts,
                                                                     const Value& stream_info) {
  const auto [current, start] = tracking_text_times(total_people, total_unique_count, frame_id, stream_info);
  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":",
                                 "\t- People Detected: " + fmt::str(total_people), ""};
  if (total_unique_count.as_int() > 0) {
    lines.push_back("TOTAL SINCE @ " + start + ":");
    lines.push_back("\t- Total unique people count: " + fmt::str(total_unique_count));
  }
  pipeline::alert_lines(lines, alerts, current, true);
  return pipeline::join_lines(lines);
}

// ============================================================== analytics, metrics, predictions

Value PeopleCountingUseCase::_generate_business_analytics(const Value& counting_summary, const Value& zone_analysis,
                                                          const Value& config, const Value& frame_id,
                                                          const Value& stream_info, bool is_empty) {
  List out;
  if (is_empty && zone_case.analytics_empty_first) return Value(std::move(out));
  require_report_args(counting_summary, zone_analysis, nullptr, frame_id, stream_info);
  if (is_empty) return Value(std::move(out));
  Value total = counting_summary.get("total_objects", Value(0));
  Value camera = frame_camera(stream_info);
  bool any = total.is_numeric() && total.as_real() > 0;
  if (any || attr(config, "enable_analytics").truthy()) {
    Map stats;
    stats.set("people_count", total);
    stats.set("unique_people_count", get_total_count());
    stats.set("current_frame_count", get_current_frame_count());
    for (const auto& [zone, record] : zone_analysis.as_map()) add_zone_statistics(stats, zone, record);
    std::string current = _get_current_timestamp_str(stream_info, false, frame_id);
    std::string start = _get_start_timestamp_str(stream_info, false);
    Value statistics(std::move(stats));
    std::string text = generate_analytics_human_text("headtally_analytics", statistics, current, start);
    out.push_back(create_business_analytics("headtally_analytics", statistics, text, camera, Value(), Value(), Value()));
  }
  return Value(std::move(out));
}

void PeopleCountingUseCase::add_zone_statistics(Map& stats, const Value& zone, const Value& record) const {
  stats.set(fmt::str(zone) + "_occupancy", zone_case.zone_number(record));
}

Value PeopleCountingUseCase::_generate_summary(const Value& summary, const Value& incidents,
                                               const Value& tracking_stats, const Value& business_analytics,
                                               const Value& alerts) const {
  return pipeline::generate_summary(CASE_TYPE, CASE_VERSION, summary, incidents, tracking_stats, business_analytics, alerts);
}

Value PeopleCountingUseCase::_calculate_metrics(Value& counting_summary, const Value& zone_analysis,
                                                const Value& config, const Value& context) {
  return pipeline::zone_metrics(
      counting_summary, zone_analysis, config, context,
      [&] { return _count_unique_tracks(counting_summary, config); }, zone_case.zone_number);
}

Value PeopleCountingUseCase::_normalize_prediction(const Value& item) {
  if (!item.is_map()) return Value(Map{});
  const Map& m = item.as_map();
  auto first = [&m](const char* a, const char* b, Value dflt) {
    if (const Value* v = m.find(a)) return *v;
    if (b)
      if (const Value* v = m.find(b)) return *v;
    return dflt;
  };
  return Value::map({{"category", first("category", "class", Value("unknown"))},
                     {"confidence", first("confidence", "score", Value(0.0))},
                     {"bounding_box", first("bounding_box", "bbox", Value(Map{}))},
                     {"track_id", first("track_id", nullptr, Value())}});
}

Value PeopleCountingUseCase::_extract_predictions(const Value& data) const {
  List out;
  try {
    if (data.is_list()) {
      for (const Value& item : data.as_list()) {
        Value rec = _normalize_prediction(item);
        if (rec.truthy()) out.push_back(rec);
      }
    } else if (data.is_map()) {
      for (const auto& [key, value] : data.as_map()) {
        if (!value.is_list()) continue;
        for (const Value& item : value.as_list()) {
          Value rec = _normalize_prediction(item);
          if (!rec.truthy()) continue;
          rec.mut_map().set("frame_id", key);
          out.push_back(rec);
        }
      }
    }
  } catch (const std::exception& e) {
    logger.warning(std::string("Failed to extract predictions: ") + e.what());
  }
  return Value(std::move(out));
}

// ============================================================== clock

std::string PeopleCountingUseCase::_get_current_timestamp_str(const Value& stream_info, bool precision,
                                                              const Value& frame_id) const {
  FrameMemo* m = _frame_memo;
  if (m && &stream_info == m->stream_info && &frame_id == m->frame_id) {
    if (m->current) return *m->current;
    if (!m->mode) m->mode = pipeline::stream_mode(stream_info);
    // Without a live stream the text depends on the stream information and the frame alone.
    if (*m->mode != pipeline::StreamMode::Stream) return *(m->current = pipeline::current_timestamp(stream_info, precision, frame_id));
  }
  return pipeline::current_timestamp(stream_info, precision, frame_id);
}

std::string PeopleCountingUseCase::_get_start_timestamp_str(const Value& stream_info, bool precision) {
  FrameMemo* m = _frame_memo;
  if (m && &stream_info == m->stream_info) {
    if (!m->mode) m->mode = pipeline::stream_mode(stream_info);
    if (*m->mode != pipeline::StreamMode::Stream) return "00:00:00";
  }
  return pipeline::start_timestamp(stream_info, precision, _tracking_start_time);
}

Value PeopleCountingUseCase::frame_camera(const Value& stream_info) const {
  FrameMemo* m = _frame_memo;
  if (!m || &stream_info != m->stream_info) return get_camera_info_from_stream(stream_info);
  if (!m->camera) m->camera = get_camera_info_from_stream(stream_info);
  return *m->camera;
}

Value PeopleCountingUseCase::frame_attr(const Value& config, std::optional<Value> FrameMemo::*slot,
                                        const char* name) const {
  FrameMemo* m = _frame_memo;
  if (!m || &config != m->config) return attr(config, name);
  std::optional<Value>& v = m->*slot;
  if (!v) v = attr(config, name);
  return *v;
}

std::string PeopleCountingUseCase::_format_timestamp_for_video(double t) { return pipeline::format_timestamp_for_video(t); }
std::string PeopleCountingUseCase::_format_timestamp_for_stream(double t) { return pipeline::format_timestamp_for_stream(t); }
std::string PeopleCountingUseCase::_format_timestamp(double t) { return pipeline::format_timestamp(t); }
std::string PeopleCountingUseCase::_get_tracking_start_time() const { return pipeline::tracking_start_text(_tracking_start_time); }
void PeopleCountingUseCase::_set_tracking_start_time() { _tracking_start_time = Value(clock::now()); }

}  // namespace orv::usecases
