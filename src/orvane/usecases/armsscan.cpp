// Weapon detection: a warning for every detection of a configured weapon label, and a tracking
// text that lists the weapons of the frame.
#include <algorithm>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& WeaponDetectionUseCase_description() {
  static const family::Description d = [] {
    family::Description w;
    w.class_name = "WeaponDetectionUseCase";
    w.module = "orvane_analytics.post_processing.usecases.armsscan";
    w.key = w.case_type = "armsscan";
    w.category = w.registry_category = "security";
    w.case_version = "1.0";
    w.config_name = "WeaponDetectionConfig";
    w.config_doc = "Configuration for weapon detection use case.";
    const char* labels[] = {"billete", "bluntweapon", "glass",      "gun",    "knife",
                            "monedero", "pistol",     "smartphone", "tarjeta"};
    const char* shown[] = {"Billete",  "Blunt Weapon", "Glass",      "Gun",    "Knife",
                           "Monedero", "Pistol",       "Smartphone", "Tarjeta"};
    Map index, display;
    List all, targets;
    for (int i = 0; i < 9; ++i) {
      index.set(Value(i), Value(labels[i]));
      display.set(Value(labels[i]), Value(shown[i]));
      all.push_back(Value(labels[i]));
      if (std::string_view(labels[i]) != "billete" && std::string_view(labels[i]) != "smartphone")
        targets.push_back(Value(labels[i]));
    }
    w.index_to_category = Value(std::move(index));
    w.usecase_categories = all;
    w.target_categories = w.instance_targets = targets;
    w.usecase_list_field = "weapon_categories";
    w.target_list_field = "target_weapon_categories";
    w.category_display = Value(std::move(display));
    w.default_confidence = Value(0.6);
    w.texts.confidence_skipped = "No confidence filtering applied";
    w.texts.filter_applied = "Applied category filtering";
    w.threshold_tracker = false;
    w.texts.tracker_init = "Initialized AdvancedTracker for Weapon Detection";
    w.trend = family::TrendOutcomes::Two;
    w.all_divisor_default = Value(1);
    w.texts.incident_header = "WEAPON DETECTED @ ";
    w.detection_entry = family::DetectionEntry::Plain;
    w.alert_lines_first_only = true;
    return w;
  }();
  return d;
}

namespace {

bool positive(const Value& v) {
  if (!v.is_numeric()) type_error(std::string("'>' not supported between instances of '") + v.type_name() + "' and 'int'");
  return v.as_real() > 0.0;
}

// The configured weapon labels; a missing list names none.
List weapon_labels(const Value& config) {
  const Value v = family::field_of(config, "target_weapon_categories");
  if (v.is_null()) return {};
  if (!v.is_list() && !v.is_tuple()) type_error(std::string("'") + v.type_name() + "' object is not iterable");
  return v.as_list();
}

}  // namespace

void WeaponDetectionUseCase::after_category_filter(const List& detections, const Value& config,
                                                   const Value& stream_info) {
  const List weapons = weapon_labels(config);
  if (weapons.empty() || !logger.enabled(LogLevel::Warning)) return;  // the stamps are read for the text only
  for (const auto& d : detections) {
    check_interrupts();
    if (!d.is_map()) type_error(std::string("detection must be a dict, got ") + d.type_name());
    const Value category = d.as_map().get("category");
    if (std::find(weapons.begin(), weapons.end(), category) == weapons.end()) continue;
    logger.warning("ALERT: " + fmt::str(category) + " detected at " + get_current_timestamp_str(stream_info));
  }
}

std::string WeaponDetectionUseCase::tracking_text(const Value& counting_summary, const List& alerts,
                                                  const Value& config, const std::string& current,
                                                  const std::string& start) const {
  const Map& cs = counting_summary.as_map();
  const Value per = cs.get("per_category_count", Value(Map{}));
  const Value totals = cs.get("total_counts", Value(Map{}));
  if (!per.is_map() || !totals.is_map()) type_error("counts must be a dict");

  // Frame counts of the configured weapon labels, in the configuration's order.
  Map weapon_counts;
  for (const auto& label : weapon_labels(config))
    if (!weapon_counts.contains(label)) {
      const Value* n = per.as_map().find(label);
      weapon_counts.set(label, n ? *n : Value(0));
    }
  const bool any = std::any_of(weapon_counts.begin(), weapon_counts.end(),
                               [](const auto& e) { return positive(e.second); });

  std::string t = "Tracking Statistics:\nCURRENT FRAME @ " + current;
  if (any) {
    for (const auto& [label, n] : weapon_counts) {
      if (!positive(n)) continue;
      if (!label.is_str()) attribute_error(std::string("'") + label.type_name() + "' object has no attribute 'capitalize'");
      t += "\n\t- " + fmt::str(n) + " " + fmt::capitalize(label.as_str()) + " incident(s) detected";
    }
  } else {
    t += "\n\t- No weapon[s] detected";
  }
  t += "\n\nTOTAL SINCE " + start;
  for (const auto& [label, n] : totals.as_map())
    if (positive(n)) t += "\n\t" + fmt::str(n) + " " + fmt::str(label) + " [s] Detected";
  t += "\n\n";
  if (alerts.empty()) {
    t += "Alerts: None";
  } else {
    const Value& first = alerts.front();
    if (!first.is_map()) type_error(std::string("alert must be a dict, got ") + first.type_name());
    t += "Alerts: " + fmt::str(first.as_map().get("settings", Value(Map{}))) + " sent @ " + current;
  }
  return t;
}

namespace {
const bool record_defined = (family::define_member_record(WeaponDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(WeaponDetectionUseCase, "WeaponDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.armsscan");

}  // namespace orv::usecases
