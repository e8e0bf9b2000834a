// Per-call context and the result record every use case returns.
#pragma once

#include <memory>
#include <string>

#include "orvane/core/value.hpp"

namespace orv {

enum class ProcessingStatus { Success, Warning, Error };
// "success", "warning", "error": the host enum's values.
const char* status_value(ProcessingStatus s);

// The four model-output formats; the host's ResultFormat members equal these texts.
namespace result_format {
inline constexpr const char* DETECTION = "detection";
inline constexpr const char* CLASSIFICATION = "classification";
inline constexpr const char* OBJECT_TRACKING = "object_tracking";
inline constexpr const char* ACTIVITY_RECOGNITION = "activity_recognition";
}  // namespace result_format

class ProcessingContext : public Object {
 public:
  ProcessingContext();
  std::string type_name() const override { return "ProcessingContext"; }
  std::string repr() const override;

  // Stamps processing_time as the seconds since the context was made.
  void mark_completed();

  Value input_format;          // a result-format text, or null
  Value confidence_threshold;  // real or null
  Value enable_tracking = false;
  Value enable_analytics = false;
  Value enable_counting = true;
  Value input_size;            // null or the caller's value
  Value metadata = Value(Map{});
  Map attributes;              // further attributes a use case writes, by name (host attributes)
  double start_time = 0.0;
  Value end_time;              // set by mark_completed
  Value processing_time;       // null until mark_completed
  bool completed = false;
};
using ContextPtr = std::shared_ptr<ProcessingContext>;

class ProcessingResult : public Object {
 public:
  std::string type_name() const override { return "ProcessingResult"; }
  std::string repr() const override;

  bool is_success() const noexcept { return status == ProcessingStatus::Success; }
  void add_warning(std::string text) { warnings.push_back(Value(std::move(text))); }

  Value data;
  ProcessingStatus status = ProcessingStatus::Success;
  std::string usecase;
  std::string category;
  Value context;        // the ProcessingContext object, or null (the caller's value kept as given)
  Value error_message;  // text or null
  Value error_type;     // text or null
  Value summary = Value("");
  double processing_time = 0.0;
  List insights;
  Value predictions = Value(List{});
  Value metrics = Value(Map{});
  Value human_text = Value("");
  List warnings;
  // The host binding's ready-made host form of `data`, kept while `data` is unchanged.
  mutable std::shared_ptr<Object> data_view;
};
using ResultPtr = std::shared_ptr<ProcessingResult>;

// The context held by a context value (null when the value holds none).
ProcessingContext* context_of(const Value& v);
ProcessingContext* context_of(const Value&&) = delete;

}  // namespace orv
