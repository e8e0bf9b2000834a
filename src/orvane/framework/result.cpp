#include "orvane/framework/result.hpp"

#include "orvane/core/clock.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv {

const char* status_value(ProcessingStatus s) {
  switch (s) {
    case ProcessingStatus::Success: return "success";
    case ProcessingStatus::Warning: return "warning";
    case ProcessingStatus::Error: return "error";
  }
  return "success";
}

ProcessingContext::ProcessingContext() : start_time(clock::now()) {}

void ProcessingContext::mark_completed() {
  const double now = clock::now();
  end_time = Value(now);
  processing_time = Value(now - start_time);
  completed = true;
}

std::string ProcessingContext::repr() const {
  return "ProcessingContext(input_format=" + fmt::repr(input_format) +
         ", confidence_threshold=" + fmt::repr(confidence_threshold) +
         ", processing_time=" + fmt::repr(processing_time) + ")";
}

std::string ProcessingResult::repr() const {
  return std::string("ProcessingResult(status=") + status_value(status) + ", usecase=" + fmt::str_repr(usecase) +
         ", category=" + fmt::str_repr(category) + ", summary=" + fmt::repr(summary) + ")";
}

ProcessingContext* context_of(const Value& v) {
  auto p = v.object_ptr<ProcessingContext>();
  return p.get();
}

}  // namespace orv
