#include "orvane/usecases/common/summary.hpp"

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/usecases/common/args.hpp"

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
                       const Value& alerts) {
  require_map(summary, "summary");
  require_list(incidents, "incidents");
  require_list(tracking_stats, "tracking_stats");
  require_list(business_analytics, "business_analytics");
  require_list(alerts, "alerts");
  Map out;
  out.set("Application Name", case_type);
  out.set("Application Version", case_version);
  if (!incidents.as_list().empty())
    out.set("Incidents:", "\n\t" + first_text(incidents, "No incidents detected") + "\n");
  if (!tracking_stats.as_list().empty())
    out.set("Tracking Statistics:", "\t" + first_text(tracking_stats, "No tracking statistics detected") + "\n");
  if (!business_analytics.as_list().empty())
    out.set("Business Analytics:", "\t" + first_text(business_analytics, "No business analytics detected") + "\n");
  if (incidents.as_list().empty() && tracking_stats.as_list().empty() && business_analytics.as_list().empty())
    out.set("Summary", "No Summary Data");
  return Value(List{Value(std::move(out))});
}

}  // namespace orv::uc
