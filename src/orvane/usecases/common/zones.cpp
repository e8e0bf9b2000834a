#include "orvane/usecases/common/zones.hpp"

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/processor.hpp"

namespace orv::uc {

bool num_ge(const Value& a, const Value& b) {
  if (!a.is_numeric() || !b.is_numeric())
    type_error(std::string("'>=' not supported between instances of '") + a.type_name() + "' and '" +
               b.type_name() + "'");
  if ((a.is_int() || a.is_bool()) && (b.is_int() || b.is_bool())) return a.as_int() >= b.as_int();
  return a.as_real() >= b.as_real();
}

const Map& detection_map(const Value& d) {
  if (!d.is_map()) attribute_error(std::string("'") + d.type_name() + "' object has no attribute 'get'");
  return d.as_map();
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

void alert_lines(std::vector<std::string>& lines, const Value& alerts, const std::string& stamp) {
  if (!alerts.truthy()) {
    lines.push_back("Alerts: None");
    return;
  }
  for (const Value& a : alerts.as_list()) {
    const Map& alert = detection_map(a);
    lines.push_back("Alerts: " + fmt::str(alert.get("settings", Value(Map{}))) + " sent @ " + stamp);
  }
}

Value detection_entry(const Map& det) {
  Value bbox = det.get("bounding_box", Value(Map{}));
  Value cat = det.get("category", Value("person"));
  for (const char* k : {"masks", "segmentation", "mask"})
    if (const Value* m = det.find(k); m && m->truthy()) return BaseProcessor::create_detection_object(cat, bbox, *m);
  return BaseProcessor::create_detection_object(cat, bbox);
}

}  // namespace orv::uc
