// Basic counting and tracking: counts detections per category, distinct tracks and their
// durations, occupancy of named zones and crossings of named lines, for one call's records.
#pragma once

#include "orvane/framework/processor.hpp"
#include "orvane/framework/records.hpp"

namespace orv::usecases {

class BasicCountingTrackingUseCase : public BaseProcessor {
 public:
  static constexpr const char* kKey = "basic_counting_tracking";
  static constexpr const char* kModule = "orvane_analytics.post_processing.usecases.basic_counting_tracking";

  BasicCountingTrackingUseCase();
  std::string class_name() const override { return "BasicCountingTrackingUseCase"; }

  // Never throws: failures come back as error results.
  ResultPtr process(const Value& data, const Value& config, const Value& context,
                    const Value& stream_info) override;
  // The error result of a failed call, logged: the failure's text and kind, with `context` (a new
  // one when it is no ProcessingContext).
  ResultPtr failed(const std::exception& e, const Value& context) const;
  Value get_config_schema() const override;
  // A record with the key, category "general" and the given fields replaced.
  static RecordPtr create_default_config(const Map& overrides);

 private:
  ResultPtr run(const ConfigRecord& cfg, const Value& data, const Value& context) const;
};

}  // namespace orv::usecases
