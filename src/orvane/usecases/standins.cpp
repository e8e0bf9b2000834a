// The registered use cases whose own pipelines live outside this library run the common
// detection pipeline under their class names, keys and categories; their labels come from the
// configuration's index_to_category (every category counts when it has none).
#include <string>

#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

namespace {

constexpr const char* kModule = "orvane_analytics.post_processing.usecases.standins";

family::Description stand_in(std::string type, const char* key, const char* category) {
  family::Description d;
  d.class_name = type;
  d.module = kModule;
  d.key = d.case_type = key;
  d.category = d.registry_category = category;
  d.case_version = "1.0";
  std::string base = type.substr(0, type.size() - std::string("UseCase").size());
  d.config_name = base + "Config";
  d.config_doc = std::string("Configuration for the ") + key + " use case.";
  d.default_confidence = Value(0.5);
  d.targets_from_config = true;
  return d;
}

}  // namespace

#define ORV_DEFINE_STAND_IN(Type, key, cat)                                  \
  const family::Description& Type##_description() {                         \
    static const family::Description d = stand_in(#Type, key, cat);         \
    return d;                                                               \
  }
ORV_STAND_INS(ORV_DEFINE_STAND_IN)
#undef ORV_DEFINE_STAND_IN

namespace {

bool define_records() {
#define ORV_STAND_IN_RECORD(Type, key, cat)                          \
  if (!find_record_type(Type##_description().config_name))           \
    family::define_member_record(Type##_description());              \
  else                                                               \
    config_manager::register_usecase(key, Type##_description().config_name);
  ORV_STAND_INS(ORV_STAND_IN_RECORD)
#undef ORV_STAND_IN_RECORD
  // Catalogued by class name (one line per class, as ORV_USE_CASE_CLASS does).
#define ORV_STAND_IN_CLASS(Type, key, cat) add_use_case_class(native_class<Type>(#Type, kModule));
  ORV_STAND_INS(ORV_STAND_IN_CLASS)
#undef ORV_STAND_IN_CLASS
  return true;
}
const bool records_defined = define_records();

}  // namespace

}  // namespace orv::usecases
