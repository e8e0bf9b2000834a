#include "orvane/pipeline/summary.hpp"

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/args.hpp"

namespace orv::uc {

namespace {
std::string first_text(const Value& list, const char* fallback) {
  const Value& first = list.as_list().front();
  if (!first.is_map()) attribute_error(std::string("'") + first.type_name() + "' object has no attribute 'get'");
  const Value* t = first.find("human_text");
  if (!t) return fallback;
  return fmt::str(*t);
}
}  // namespace

Value generate_summary(const Value& case_type, const Value& case_version, const Value& summary,
                       const Value& incidents, const Value& tracking_stats, const Value& business_analytics,
                       const Value& alerts, SummaryForm form) {
  require_map(summary, "summary");
  require_list(incidents, "incidents");
  require_list(tracking_stats, "tracking_stats");
  require_list(business_analytics, "business_analytics");
  require_list(alerts, "alerts");
  Map out;
  out.set("Application Name", case_type);
  out.set("Application Version", case_version);
  auto present = [&](const Value& list) {
    if (list.as_list().empty()) return false;
    if (!form.non_empty_first) return true;
    const Value& first = list.as_list().front();
    return first.is_map() && !first.as_map().empty();
  };
  auto key = [&](const char* k) { return form.colons ? std::string(k) + ":" : std::string(k); };
  auto line = [](const char* lead, const std::string& text) { return std::string(lead).append(text).append("\n"); };
  bool any = false;
  if (present(incidents)) {
    out.set(key("Incidents"), line("\n\t", first_text(incidents, "No incidents detected")));
    any = true;
  }
  if (present(tracking_stats)) {
    out.set(key("Tracking Statistics"), line("\t", first_text(tracking_stats, "No tracking statistics detected")));
    any = true;
  }
  if (present(business_analytics)) {
    out.set(key("Business Analytics"), line("\t", first_text(business_analytics, "No business analytics detected")));
    any = true;
  }
  if (!any) out.set("Summary", "No Summary Data");
  return Value(List{Value(std::move(out))});
}

}  // namespace orv::uc
