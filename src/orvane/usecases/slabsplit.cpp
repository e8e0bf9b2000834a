// Concrete crack detection: the price-tag member under its own names and its "Cracks" label.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& ConcreteCrackUseCase_description() {
  static const family::Description d = [] {
    family::Description c = PriceTagUseCase_description();
    c.class_name = "ConcreteCrackUseCase";
    c.module = "orvane_analytics.post_processing.usecases.slabsplit";
    c.key = c.case_type = "slabsplit";
    c.category = c.registry_category = "general";
    c.case_version = "1.2";
    c.config_name = "ConcreteCrackConfig";
    c.config_doc = "Configuration for Concrete Crack detection use case.";
    c.index_to_category = Value(Map{{Value(0), Value("Cracks")}});
    c.usecase_categories = c.target_categories = c.instance_targets = List{Value("Cracks")};
    c.category_display = Value(Map{{Value("Cracks"), Value("Cracks")}});
    return c;
  }();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(ConcreteCrackUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(ConcreteCrackUseCase, "ConcreteCrackUseCase", "orvane_analytics.post_processing.usecases.slabsplit");

}  // namespace orv::usecases
