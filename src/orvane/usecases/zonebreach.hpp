// Intrusion detection: people in protected zones. The intake, zone membership, canonical
// identities, frame numbering and resets are those of people counting; this class adds the
// people ever seen in any zone and writes its own alerts, incidents and reports.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/usecases/headtally.hpp"

namespace orv::usecases {

// The stream state intrusion adds to that of people counting; reset_stream makes it anew.
struct IntrusionStream {
  pipeline::IdTable _global_unique_person_track_ids;  // identities ever inside a zone
  std::int64_t _global_unique_person_count = 0;
};

class IntrusionUseCase : public PeopleCountingUseCase, public IntrusionStream {
 public:
  IntrusionUseCase();
  std::string class_name() const override { return "IntrusionUseCase"; }

  Value get_config_schema() const override;

  // ---- zones: people ever inside any zone
  Value _update_zone_tracking(const Value& zone_analysis, const Value& detections, const Value& config) override;
  Value get_zone_tracking_info() const override;
  std::int64_t get_global_unique_person_count() const { return _global_unique_person_count; }
  Value get_global_tracking_debug_info() const;
  void reset_tracking_state() override;
  void reset_stream() override;

  // ---- reports
  // A zone's one number: "current_count" of a map holding it, else `_robust_zone_total`.
  static std::int64_t zone_count(const Value& zone_record);
  Value _check_alerts(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                      const Value& frame_id) override;
  Value _generate_incidents(const Value& counting_summary, const Value& zone_analysis, const Value& alerts,
                            const Value& config, const Value& frame_id, const Value& stream_info = Value()) override;
  Value _generate_tracking_stats(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                                 const Value& frame_id, const Value& alerts = Value(List{}),
                                 const Value& stream_info = Value()) override;
  std::string _generate_human_text_for_tracking(const Value& total_people, const Value& total_unique_count,
                                                const Value& config, const Value& frame_id,
                                                const Value& alerts = Value(List{}),
                                                const Value& stream_info = Value()) override;
  // "<zone>_current_occupancy" and "<zone>_total_occupancy" of a tracked zone record.
  void add_zone_statistics(Map& stats, const Value& zone, const Value& record) const override;
  Value _extract_predictions(const Value& data) const override;
  // TypeError for an item that is not a map.
  static Value _normalize_prediction(const Value& item);

  // ---- frame trace
  void trace_frame_detections(const Value& detections) override;
  void trace_zone_analysis(const char* stage, const Value& value) override;
};

}  // namespace orv::usecases
