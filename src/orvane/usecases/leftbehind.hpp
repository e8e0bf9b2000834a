// Abandoned objects: the detection family's pipeline with people kept beside the bags, and a
// stationary-object test between tracking and identity that lets through only bags seen in
// place long enough with no person over them.
#pragma once

#include <optional>
#include <utility>

#include "orvane/family/engine.hpp"

namespace orv::usecases {

// The stream state the abandoned-object test adds to the family's; reset_stream makes it anew.
struct AbandonedObjectStream {
  // Tracker id -> {"centroid": (x, y), "frame_count", "start_time", "bbox"}.
  Map stationary_tracks;
  // "bounding_box" values of the current frame's people (null where absent).
  List person_bboxes;
};

class AbandonedObjectDetectionUseCase : public family::FamilyUseCase, public AbandonedObjectStream {
 public:
  AbandonedObjectDetectionUseCase();
  static const family::Description& description_of();
  void reset_stream() override;

  // The tracked bags reported as abandoned this frame, in input order: copies of the
  // detections with "category" "abandoned_object". Updates the stationary-track table.
  List check_stationary_objects(const Value& data, const Value& config);
  // Centre of a box in any readable form; nullopt for a box that cannot be read.
  static std::optional<std::pair<double, double>> calculate_centroid(const Value& bbox);
  // True when the centre moved less than `threshold` (a threshold of 0: not at all).
  static bool is_centroid_stationary(const Value& centroid, const Value& prev_centroid, double threshold = 5.0);
  // True when a person box of the current frame overlaps `bbox` with an IoU above 0.5.
  bool overlaps_with_person(const Value& bbox) const;

 protected:
  List filter_categories(const Value& config) const override;
  void after_category_filter(const List& detections, const Value& config, const Value& stream_info) override;
  void select_tracked(List& detections, const Value& config) override;
};

}  // namespace orv::usecases
