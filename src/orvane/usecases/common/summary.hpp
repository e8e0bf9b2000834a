// The application summary record of a frame.
#pragma once

#include "orvane/core/value.hpp"

namespace orv::uc {

// [{"Application Name", "Application Version", "Incidents:" / "Tracking Statistics:" /
// "Business Analytics:" from the first element's "human_text", or "Summary": "No Summary Data"}].
// TypeError naming the argument for a summary that is not a map or lists that are not lists.
Value generate_summary(const Value& case_type, const Value& case_version, const Value& summary,
                       const Value& incidents, const Value& tracking_stats, const Value& business_analytics,
                       const Value& alerts);

}  // namespace orv::uc
