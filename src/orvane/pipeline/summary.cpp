#include "orvane/pipeline/summary.hpp"

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/args.hpp"

namespace orv::pipeline {

namespace {
// `lead`, the "human_text" of a list's first record (or `fallback`), a line break.
std::string first_text(const Value& first, const char* lead, const char* fallback) {
  if (!first.is_map()) attribute_error(std::string("'") + first.type_name() + "' object has no attribute 'get'");
  std::string line(lead);
  const Value* t = first.find("human_text");
  if (!t)
    line += fallback;
  else if (t->is_str())
    line += t->str_unchecked();
  else
    line += fmt::str(*t);
  line += '\n';
  return line;
}
const Value* first_of(const Value& list) { return list.as_list().empty() ? nullptr : &list.as_list().front(); }
}  // namespace

Value generate_summary(const Value& case_type, const Value& case_version, const Value& summary,
                       const Value& incidents, const Value& tracking_stats, const Value& business_analytics,
                       const Value& alerts, SummaryForm form) {
  require_map(summary, "summary");
  require_list(incidents, "incidents");
  require_list(tracking_stats, "tracking_stats");
  require_list(business_analytics, "business_analytics");
  require_list(alerts, "alerts");
  return Value(List{summary_record(case_type, case_version, first_of(incidents), first_of(tracking_stats),
                                   first_of(business_analytics), form)});
}

Value summary_record(const Value& case_type, const Value& case_version, const Value* incident,
                     const Value* tracking_stats, const Value* business_analytics, SummaryForm form) {
  Map out;
  out.reserve(5);
  out.append_new("Application Name", case_type);
  out.append_new("Application Version", case_version);
  auto present = [&](const Value* first) {
    if (!first) return false;
    if (!form.non_empty_first) return true;
    return first->is_map() && !first->as_map().empty();
  };
  auto key = [&](const char* colon, const char* plain) { return form.colons ? colon : plain; };
  bool any = false;
  if (present(incident)) {
    out.append_new(key("Incidents:", "Incidents"), first_text(*incident, "\n\t", "No incidents detected"));
    any = true;
  }
  if (present(tracking_stats)) {
    out.append_new(key("Tracking Statistics:", "Tracking Statistics"),
                   first_text(*tracking_stats, "\t", "No tracking statistics detected"));
    any = true;
  }
  if (present(business_analytics)) {
    out.append_new(key("Business Analytics:", "Business Analytics"),
                   first_text(*business_analytics, "\t", "No business analytics detected"));
    any = true;
  }
  if (!any) out.append_new("Summary", "No Summary Data");
  return Value(std::move(out));
}

}  // namespace orv::pipeline
