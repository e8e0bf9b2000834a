// Price tag detection: the leak pipeline for one "pricetag" label.
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

family::Description price_tag() {
  family::Description d;
  d.class_name = "PriceTagUseCase";
  d.module = "orvane_analytics.post_processing.usecases.costmark";
  d.key = d.case_type = "costmark";
  d.category = "retail";
  d.registry_category = "price_tag";
  d.case_version = "1.3";
  d.config_name = "PriceTagConfig";
  d.config_doc = "Configuration for price tag detection use case in price tag monitoring.";
  d.index_to_category = Value(Map{{Value(0), Value("pricetag")}});
  d.usecase_categories = d.target_categories = d.instance_targets = List{Value("pricetag")};
  d.category_display = Value(Map{{Value("pricetag"), Value("pricetag")}});
  d.default_confidence = Value(0.6);
  d.keep_current_frame_ids = false;
  return d;
}

}  // namespace

const family::Description& PriceTagUseCase_description() {
  static const family::Description d = price_tag();
  return d;
}

namespace {
const bool record_defined = (family::define_member_record(PriceTagUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(PriceTagUseCase, "PriceTagUseCase", "orvane_analytics.post_processing.usecases.costmark");

}  // namespace orv::usecases
