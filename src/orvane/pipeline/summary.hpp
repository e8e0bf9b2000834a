// The application summary record of a frame.
#pragma once

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// [{"Application Name", "Application Version", "Incidents:" / "Tracking Statistics:" /
// "Business Analytics:" from the first element's "human_text", or "Summary": "No Summary Data"}].
// TypeError naming the argument for a summary that is not a map or lists that are not lists.
// `colons`: section keys end in ":"; `non_empty_first`: a section needs a first element that is a
// non-empty map (an empty first map counts as no section).
struct SummaryForm {
  bool colons = true;
  bool non_empty_first = false;
};
Value generate_summary(const Value& case_type, const Value& case_version, const Value& summary,
                       const Value& incidents, const Value& tracking_stats, const Value& business_analytics,
                       const Value& alerts, SummaryForm form = {});
// The record of generate_summary from the first element of each list (null for an empty list).
Value summary_record(const Value& case_type, const Value& case_version, const Value* incident,
                     const Value* tracking_stats, const Value* business_analytics, SummaryForm form = {});

}  // namespace orv::pipeline
