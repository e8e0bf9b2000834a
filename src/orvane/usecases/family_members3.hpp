// Detection-family members with steps of their own: emergency vehicles, crop and weed, weapons,
// distracted drivers, parking spaces, shoplifting, car damage and underwater plastic.
#pragma once

#include <string>

#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

ORV_FAMILY_MEMBER(EmergencyVehicleUseCase)
ORV_FAMILY_MEMBER(DistractedDriverUseCase)
ORV_FAMILY_MEMBER(ParkingSpaceUseCase)
ORV_FAMILY_MEMBER(ShopliftingDetectionUseCase)
ORV_FAMILY_MEMBER(CarDamageDetectionUseCase)
ORV_FAMILY_MEMBER(UnderwaterPlasticUseCase)

const family::Description& CropWeedDetectionUseCase_description();

// Crop and weed: labels are cleaned and corrected on copies of the detections before any
// filter, and the detections left after the confidence filter are printed.
class CropWeedDetectionUseCase : public family::FamilyUseCase {
 public:
  CropWeedDetectionUseCase() : FamilyUseCase(CropWeedDetectionUseCase_description()) {}
  static const family::Description& description_of() { return CropWeedDetectionUseCase_description(); }

  // Quotes and blanks stripped, known misspellings corrected; a value that is not text is
  // returned as it is.
  Value normalize_category(const Value& category) const;

 protected:
  void normalise_categories(List& detections, const Value& config) override;
  void after_step(Step step, const Value& before, const Value& after, const Value& config) override;
};

const family::Description& WeaponDetectionUseCase_description();

// Weapons: a warning per detection of a configured weapon label, and a tracking text of its own.
class WeaponDetectionUseCase : public family::FamilyUseCase {
 public:
  WeaponDetectionUseCase() : FamilyUseCase(WeaponDetectionUseCase_description()) {}
  static const family::Description& description_of() { return WeaponDetectionUseCase_description(); }

 protected:
  void after_category_filter(const List& detections, const Value& config, const Value& stream_info) override;
  std::string tracking_text(const Value& counting_summary, const List& alerts, const Value& config,
                            const std::string& current, const std::string& start) const override;
};

}  // namespace orv::usecases
