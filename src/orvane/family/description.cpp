#include "orvane/family/description.hpp"

#include "orvane/framework/records.hpp"

namespace orv::family {

void define_member_record(const Description& d) {
  auto fd = [](std::string name, Value v) { return FieldDef{std::move(name), std::move(v), nullptr, ""}; };
  std::vector<FieldDef> fields{
      fd("enable_smoothing", true),
      fd("smoothing_algorithm", "observability"),
      fd("smoothing_window_size", 20),
      fd("smoothing_cooldown_frames", 5),
      fd("smoothing_confidence_range_factor", 0.5),
      fd("confidence_threshold", d.default_confidence),
      fd(d.usecase_list_field, Value(d.usecase_categories)),
      fd(d.target_list_field, Value(d.target_categories)),
      FieldDef{"alert_config", Value(), nullptr, "AlertConfig"},
      fd("index_to_category", d.index_to_category),
  };
  define_record({d.config_name, "BaseConfig", d.module, d.config_doc, std::move(fields), nullptr});
  config_manager::register_usecase(d.key, d.config_name);
}

}  // namespace orv::family
