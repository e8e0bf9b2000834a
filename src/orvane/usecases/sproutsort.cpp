// Crop and weed detection: categories are cleaned and corrected before any filter.
#include <algorithm>
#include <string_view>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

const family::Description& CropWeedDetectionUseCase_description() {
  static const family::Description d = [] {
    family::Description c;
    c.class_name = "CropWeedDetectionUseCase";
    c.module = "orvane_analytics.post_processing.usecases.sproutsort";
    c.key = c.case_type = "sproutsort";
    c.category = c.registry_category = "agriculture";
    c.case_version = "1.2";
    c.config_name = "CropWeedDetectionConfig";
    c.config_doc = "Configuration for crop weed detection use case.";
    const List labels{Value("plants"), Value("BroWeed"), Value("Maize"), Value("NarWeed")};
    c.index_to_category = Value(Map{{Value(0), labels[0]}, {Value(1), labels[1]}, {Value(2), labels[2]},
                                    {Value(3), labels[3]}});
    c.usecase_categories = labels;
    c.target_categories = c.instance_targets = List{labels[1], labels[2], labels[3]};
    c.category_display = Value(Map{{labels[0], Value("Plants")}, {labels[1], Value("Bro Weed")},
                                   {labels[2], Value("Maize")}, {labels[3], Value("Nar Weed")}});
    c.default_confidence = Value(0.5);
    c.texts.confidence_skipped = "Did not apply confidence filtering since no threshold provided";
    c.texts.filter_applied = "Applied category filtering";
    c.texts.tracker_init = "Initialized AdvancedTracker";
    c.detection_entry = family::DetectionEntry::PlainFull;
    return c;
  }();
  return d;
}

namespace {

std::string_view strip(std::string_view s, std::string_view chars) {
  const auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

// Known misspellings, matched without regard to letter case.
constexpr std::pair<const char*, const char*> kCorrections[] = {
    {"plantss", "plants"}, {"Plants", "plants"}, {"broweed", "BroWeed"}, {"maize", "Maize"}, {"narweed", "NarWeed"}};

}  // namespace

Value CropWeedDetectionUseCase::normalize_category(const Value& category) const {
  if (!category.is_str()) {
    logger.warning(std::string("Invalid category type: ") + category.type_name() + ", returning as-is");
    return category;
  }
  const std::string& original = category.as_str();
  std::string_view s = strip(original, "'");
  s = strip(s, "\"");
  s = strip(s, " \t\n\r\v\f\x1c\x1d\x1e\x1f");
  const Value cleaned{std::string(s)};
  auto is_target = [&](const Value& v) {
    return std::find(target_categories.begin(), target_categories.end(), v) != target_categories.end();
  };
  if (is_target(cleaned)) return cleaned;
  Value normalized = cleaned;
  const std::string low = fmt::lower(s);
  for (const auto& [key, label] : kCorrections)
    if (fmt::lower(key) == low) {
      normalized = Value(label);
      break;
    }
  if (!is_target(normalized))
    logger.warning("Unrecognized category '" + original + "' normalized to '" + normalized.as_str() + "'");
  return normalized;
}

void CropWeedDetectionUseCase::normalise_categories(List& detections, const Value& /*config*/) {
  for (auto& d : detections) {
    check_interrupts();
    if (!d.is_map()) type_error(std::string("detection must be a dict, got ") + d.type_name());
    const Value* c = d.find("category");
    Value fixed = normalize_category(c ? *c : Value());
    d.mut_map().set("category", std::move(fixed));  // a copy: the caller's map stays as it was
  }
}

void CropWeedDetectionUseCase::after_step(Step step, const Value& /*before*/, const Value& after,
                                          const Value& /*config*/) {
  if (step == Step::Confidence && host_prints()) host_print("Detections after confidence filtering: " + fmt::repr_interruptible(after));
}

namespace {
const bool record_defined = (family::define_member_record(CropWeedDetectionUseCase_description()), true);
}  // namespace

ORV_USE_CASE_CLASS(CropWeedDetectionUseCase, "CropWeedDetectionUseCase",
                   "orvane_analytics.post_processing.usecases.sproutsort");

}  // namespace orv::usecases
