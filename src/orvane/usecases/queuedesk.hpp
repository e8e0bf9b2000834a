// Customer-service analytics: people split into staff and customers by category and area,
// area occupancy, service interactions by distance with a quality grade, customer journeys,
// staff utilisation, business metrics with an overall performance score, insights, alerts
// and a one-line summary, in one result per call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "orvane/framework/processor.hpp"
#include "orvane/pipeline/tracker_ids.hpp"

namespace orv::usecases {

// Relabels, in place, every detection of category "person" whose box (exactly four values)
// has its centre in a staff area ("staff", tested first) or a customer area ("customer").
// Returns the number of detections relabelled.
std::size_t assign_person_by_area(Value& detections, const Value& customer_areas, const Value& staff_areas);

// Centre (x, y) of a detection's box ("bbox", else "bounding_box"); null when the box cannot be read.
Value detection_centre(const Value& detection);
// Whether a point lies in an area polygon; a polygon without vertices holds nothing.
bool point_in_area(const Value& point, const Value& polygon);

// The stream state of customer service; reset_stream replaces it with a new one.
struct CustomerServiceStream {
  // Track identities seen by this instance (ordered sets: keys only, values null).
  Map _global_customer_ids;
  Map _global_staff_ids;
  // Who gives the stream's identities: the caller, or the library's tracker for a tracked
  // stream on which the caller gives none.
  pipeline::StreamIdentities _identities;
};

class CustomerServiceUseCase : public BaseProcessor, public CustomerServiceStream {
 public:
  CustomerServiceUseCase();
  std::string class_name() const override { return "CustomerServiceUseCase"; }

  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override;
  void reset_stream() override {
    static_cast<CustomerServiceStream&>(*this) = CustomerServiceStream();
  }

  // ---- configuration
  Value get_config_schema() const override;
  // A CustomerServiceConfig with this use case's defaults and the overrides applied.
  Value create_default_config(const Map& overrides = {}) const;

  // ---- intake and split
  Value _extract_detections(const Value& data) const;
  std::pair<Value, Value> _categorize_detections(const Value& detections, const Value& staff_categories,
                                                 const Value& customer_categories) const;

  // ---- analyses
  Value _analyze_area_occupancy(const Value& staff_detections, const Value& customer_detections,
                                const Value& config) const;
  std::int64_t _count_people_in_area(const Value& detections, const Value& polygon) const;
  Value _analyze_service_interactions(const Value& staff_detections, const Value& customer_detections,
                                      const Value& config) const;
  Value _calculate_service_quality(const Value& nearby_customers) const;
  Value _analyze_customer_journeys(const Value& customer_detections, const Value& config) const;
  Value _analyze_single_customer_journey(const Value& detections, const Value& config) const;
  Value _analyze_staff_utilization(const Value& staff_detections, const Value& service_interactions,
                                   const Value& config) const;

  // ---- metrics, insights, alerts, summary
  Value _calculate_business_metrics(const Value& area_analysis, const Value& service_interactions,
                                    const Value& customer_analytics, const Value& staff_analytics,
                                    const Value& config) const;
  Value _calculate_area_utilization(const Value& area_analysis, const Value& config) const;
  double _calculate_attention_score(const Value& service_interactions, const Value& total_customers) const;
  Value _identify_peak_areas(const Value& area_analysis) const;
  Value _identify_optimization_opportunities(const Value& area_analysis, const Value& staff_analytics) const;
  double _calculate_overall_performance_score(const Value& metrics) const;
  Value _check_alerts(const Value& area_analysis, const Value& service_interactions,
                      const Value& business_metrics, const Value& config) const;
  Value _generate_insights(const Value& area_analysis, const Value& service_interactions,
                           const Value& customer_analytics, const Value& staff_analytics,
                           const Value& business_metrics) const;
  std::string _generate_summary(const Value& staff_count, const Value& customer_count,
                                const Value& interaction_count, const Value& alerts) const;
  Value _extract_predictions(const Value& data) const;

 protected:
  // For use cases built on this one: their own key and logger module.
  CustomerServiceUseCase(const char* key, const char* logger_module);
  // The warnings on missing areas and on a wide service distance.
  void _add_config_warnings(ProcessingResult& result, const ConfigRecord& config) const;
};

}  // namespace orv::usecases
