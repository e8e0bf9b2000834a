// Advanced customer-service analytics: the customer-service analyses regrouped as queue,
// staff-management, service-area, journey and business-intelligence analytics, with customer
// journeys followed across frames and calls, peak occupancy, flow between areas and alerts on
// occupancy, service time and dwell time.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/usecases/queuedesk.hpp"

namespace orv::usecases {

// The state advanced customer service keeps between calls, besides that of customer service;
// reset_stream makes it anew.
struct AdvancedCustomerServiceStream {
  Map customer_occupancy;   // customer area -> customers there at the last call
  Map staff_occupancy;      // staff area -> staff there at the last call
  Map service_occupancy;    // service area -> {"customers", "staff"} at the last call
  Map customer_journey;     // customer track id -> journey record, while the journey is active
  Map staff_availability;   // staff id -> "serving" or "available" at the last call
  Map peak_occupancy;       // area -> {"peak_count", "timestamp"}
  Map last_alert_times;     // alert subject -> time of its last alert (cooldown)
  std::int64_t completed_journeys = 0;
};

class AdvancedCustomerServiceUseCase : public CustomerServiceUseCase, public AdvancedCustomerServiceStream {
 public:
  AdvancedCustomerServiceUseCase();
  std::string class_name() const override { return "AdvancedCustomerServiceUseCase"; }

  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override;
  Value get_config_schema() const override;
  void reset_stream() override {
    CustomerServiceUseCase::reset_stream();
    static_cast<AdvancedCustomerServiceStream&>(*this) = AdvancedCustomerServiceStream();
  }

  // "entering", "waiting", "being_served", "completed".
  static const Value& journey_states();
};

}  // namespace orv::usecases
