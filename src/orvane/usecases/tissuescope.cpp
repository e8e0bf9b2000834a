// Histopathological cancer detection: four cell and lumen labels; the top-level clock; one alert
// line; insights against the "all" count threshold.
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& HistopathologicalCancerDetectionUseCase_description() {
  static const family::Description d = [] {
    family::Description h;
    h.class_name = "HistopathologicalCancerDetectionUseCase";
    h.module = "orvane_analytics.post_processing.usecases.tissuescope";
    h.key = h.case_type = "histopathological_cancer_detection";
    h.category = h.registry_category = "healthcare";
    h.case_version = "1.0";
    h.config_name = "HistopathologicalCancerDetectionConfig";
    h.config_doc = "Configuration for Histopathological Cancer Detection.";
    const List labels{Value("Benign Cell"), Value("Cancer Cell"), Value("Correct Lumen"), Value("Incorrect Lumen")};
    Map index, display;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      index.set(Value(static_cast<std::int64_t>(i)), labels[i]);
      display.set(labels[i], labels[i]);
    }
    h.index_to_category = Value(std::move(index));
    h.category_display = Value(std::move(display));
    h.usecase_categories = h.target_categories = h.instance_targets = labels;
    h.default_confidence = Value(0.6);
    h.threshold_tracker = false;
    h.texts.tracker_init = "Initialized AdvancedTracker for Histopathological Cancer Detection";
    h.texts.confidence_skipped = "No confidence filtering applied";
    h.texts.filter_applied = "Applied category filtering";
    h.trend = family::TrendOutcomes::Two;
    h.default_detection_category = "unknown";
    h.segmentation_arg = family::SegmentationArg::Always;
    h.alert_lines_first_only = true;
    h.clock = family::ClockFamily::TopLevel;
    return h;
  }();
  return d;
}

List HistopathologicalCancerDetectionUseCase::cell_insights(const Value& summary, const Value& config) const {
  pipeline::require_map(summary, "summary");
  const Value total = summary.get("total_count", Value(0));
  const Value per = summary.get("per_category_count", Value(Map{}));
  List out;
  if (total.is_numeric() && total.as_real() == 0.0) {
    out.push_back(Value("No detections in the scene"));
    return out;
  }
  out.push_back(Value("EVENT: Detected " + fmt::str(total) + " in the scene"));
  Value threshold;
  const Value ac = family::field_of(config, "alert_config");
  if (ac.truthy()) {
    const Value ct = family::field_of(ac, "count_thresholds");
    if (ct.truthy()) {
      if (!ct.is_map()) attribute_error(std::string("'") + ct.type_name() + "' object has no attribute 'get'");
      threshold = ct.get("all");
    }
  }
  if (threshold.truthy()) {
    if (!total.is_numeric() || !threshold.is_numeric())
      type_error(std::string("unsupported operand type(s) for /: '") + total.type_name() + "' and '" +
                 threshold.type_name() + "'");
    const double pct = total.as_real() / threshold.as_real() * 100.0;
    const char* band = pct < 20 ? "Low" : pct <= 50 ? "Moderate" : pct <= 70 ? "High" : "Severe";
    out.push_back(Value(std::string("INTENSITY: ") + band + " detection rate (" + fmt::format(pct, ".1f") +
                        "% of capacity)"));
  }
  if (!per.is_map()) attribute_error(std::string("'") + per.type_name() + "' object has no attribute 'items'");
  const Value& display = description().category_display;
  for (const auto& [cat, n] : per.as_map()) {
    const Value* shown = display.is_map() ? display.as_map().find(cat) : nullptr;
    out.push_back(Value(fmt::str(shown ? *shown : cat) + ": " + fmt::str(n)));
  }
  return out;
}

namespace {
const bool record_defined =
    (family::define_member_record(HistopathologicalCancerDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(HistopathologicalCancerDetectionUseCase, "HistopathologicalCancerDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.tissuescope");

}  // namespace orv::usecases
