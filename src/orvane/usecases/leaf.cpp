// Leaf detection: the leaf-disease pipeline with "leaf_N" identities and an info trace of
// every step.
#include "orvane/usecases/family_members.hpp"

#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"

namespace orv::usecases {

namespace {

family::Description leaf() {
  family::Description d = LeafDiseaseDetectionUseCase_description();
  d.class_name = "LeafUseCase";
  d.module = "orvane_analytics.post_processing.usecases.leaf";
  d.key = d.case_type = "leaf_det";
  d.config_name = "LeafConfig";
  Map display;
  for (const auto& label : d.instance_targets) display.set(label, label);
  d.category_display = Value(std::move(display));
  d.texts.confidence_applied = d.texts.confidence_skipped = "";
  d.texts.mapping_applied = d.texts.filter_applied = "";
  d.texts.tracker_init = "[LEAF] Initialized AdvancedTracker for Monitoring and tracking";
  d.texts.tracker_failed = "[LEAF] AdvancedTracker failed: ";
  d.keep_current_frame_ids = true;
  d.track_id_prefix = "leaf_";
  d.events.event_type = d.events.stats_type = "leaf_det";
  d.events.application_name = "leaf detection System";
  d.events.null_insights_summary = false;
  return d;
}

std::string count_of(const Value& v) {
  if (v.is_list()) return std::to_string(v.as_list().size());
  if (v.is_map()) return std::to_string(v.as_map().size());
  return "0";
}

// The identity sets as the host prints them: {category: {ids...}}.
Value sets_value(const Map& sets) {
  Map out;
  for (const auto& [cat, ids] : sets) out.set(cat, ids.is_map() ? Value::set(ids.as_map().keys()) : ids);
  return Value(std::move(out));
}

}  // namespace

const family::Description& LeafUseCase_description() {
  static const family::Description d = leaf();
  return d;
}

void LeafUseCase::after_step(Step step, const Value& before, const Value& after, const Value& config) {
  if (!logger.enabled(LogLevel::Info)) return;
  switch (step) {
    case Step::Confidence:
      logger.info("[LEAF] Applied confidence filtering with threshold " +
                  fmt::str(family::field_of(config, "confidence_threshold")) + ", input count=" + count_of(before) +
                  ", after filter=" + count_of(after));
      break;
    case Step::Mapping:
      logger.info("[LEAF] Applied category mapping, count after mapping=" + count_of(after));
      break;
    case Step::Filter:
      logger.info("[LEAF] Applied category filtering, before=" + count_of(before) + ", after=" + count_of(after));
      break;
    case Step::Smoothing:
      logger.info("[LEAF] Applied bbox smoothing, before=" + count_of(before) + ", after=" + count_of(after));
      break;
    case Step::Tracker:
      logger.info("[LEAF] Tracker update: before=" + count_of(before) + ", after=" + count_of(after));
      break;
    case Step::Tracked:
      logger.info("[LEAF] Processed data after tracking: " + fmt::repr_interruptible(after));
      break;
    case Step::Counting:
      logger.info("[LEAF] Counting summary: " + fmt::repr_interruptible(after));
      logger.info("[LEAF] Total unique counts: " + fmt::str(get_total_counts()));
      break;
    default:
      break;
  }
}

void LeafUseCase::confidence_skipped(const Value& data, const Value& /*config*/) {
  logger.info("[LEAF] Did not apply confidence filtering, input count=" + count_of(data));
}

void LeafUseCase::after_tracking_state() {
  if (!logger.enabled(LogLevel::Info)) return;
  logger.info("[LEAF] Updated tracking state: per_category_total_track_ids=" +
              fmt::str(total_sets_value()) +
              ", current_frame_track_ids=" + fmt::str(sets_value(current_frame_track_ids)));
}

void LeafUseCase::after_event_reports(const Value& insights, const Value& alerts, const Value& predictions,
                                      const std::string& summary, const List& events, const List& stats,
                                      const Value& result_data) {
  if (!logger.enabled(LogLevel::Info)) return;
  logger.info("[LEAF] Insights: " + fmt::str(insights));
  logger.info("[LEAF] Alerts: " + fmt::str(alerts));
  logger.info("[LEAF] Predictions: " + fmt::str(predictions));
  logger.info("[LEAF] Summary: " + summary);
  logger.info("[LEAF] Events list: " + fmt::str(Value(events)));
  logger.info("[LEAF] Tracking stats list: " + fmt::str(Value(stats)));
  logger.info("[LEAF] Final result: " + fmt::str(result_data));
}

namespace {
const bool record_defined = (family::define_member_record(LeafUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(LeafUseCase, "LeafUseCase", "orvane_analytics.post_processing.usecases.leaf");

}  // namespace orv::usecases
