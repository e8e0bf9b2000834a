// Field mapping, leaf, leaf disease, price tag, concrete crack and flower: members of the
// detection family.
#pragma once

#include "orvane/usecases/family_members.hpp"

namespace orv::usecases {

ORV_FAMILY_MEMBER(FieldMappingUseCase)
ORV_FAMILY_MEMBER(LeafDiseaseDetectionUseCase)
ORV_FAMILY_MEMBER(PriceTagUseCase)
ORV_FAMILY_MEMBER(ConcreteCrackUseCase)
ORV_FAMILY_MEMBER(FlowerUseCase)

// Leaf detection traces every step of its pipeline at info level ("[LEAF] ...").
const family::Description& LeafUseCase_description();
class LeafUseCase : public family::FamilyUseCase {
 public:
  LeafUseCase() : family::FamilyUseCase(LeafUseCase_description()) {}
  static const family::Description& description_of() { return LeafUseCase_description(); }

 protected:
  void after_step(Step step, const Value& before, const Value& after, const Value& config) override;
  void confidence_skipped(const Value& data, const Value& config) override;
  void after_tracking_state() override;
  void after_event_reports(const Value& insights, const Value& alerts, const Value& predictions,
                           const std::string& summary, const List& events, const List& stats,
                           const Value& result_data) override;
};

}  // namespace orv::usecases
