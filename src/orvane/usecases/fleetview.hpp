// Vehicle monitoring: the detection family's pipeline over an 80-class detector, whose raw
// output (class, score and box under the key names of common detectors) is first made into
// detections.
#pragma once

#include "orvane/family/engine.hpp"

namespace orv::usecases {

class VehicleMonitoringUseCase : public family::FamilyUseCase {
 public:
  VehicleMonitoringUseCase();
  static const family::Description& description_of();

  // Raw detector output in detection form: each map of a list, each map of a frame-keyed map's
  // lists, and each map value of a frame-keyed map is normalised; anything else is returned
  // as it is. `index_to_category` must be a map (class index -> label) or null.
  static Value normalize_yolo_results(const Value& data, const Value& index_to_category = Value());
  // (label, class index or null) of one raw record.
  static Value resolve_category(const Value& d, const Value& index_to_category);
  // Box map of one raw record: a "bounding_box" or "bbox" map as it is, a corner or centre
  // list as {"x1", "y1", "x2", "y2"}, else an empty map.
  static Value to_bbox_dict(const Value& d);
  // One raw record as a detection: "category", "confidence", "bounding_box", "category_id"
  // (integer classes), then "track_id", "frame_id", "masks", "segmentation" when present.
  // `fits`, when given, is cleared unless its fields are of the kinds utils::check_detections takes.
  static Value normalize_det(const Value& det, const Value& index_to_category, bool* fits = nullptr);

 protected:
  Value normalise_input(const Value& data, const Value& config) override;
};

}  // namespace orv::usecases
