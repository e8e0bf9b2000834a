// Category mapping: class indexes in model output become category labels.
#pragma once

#include "orvane/core/value.hpp"

namespace orv::utils {

// Result formats the mapping and the counting library tell apart.
enum class ResultKind { Detection, Classification, ObjectTracking, ActivityRecognition, Other };

namespace labelkit {
// Format of a model result: a list of detection maps ("detection"; "activity_recognition"
// when its first entry carries "activity"), one map holding "category" and "confidence"
// ("classification"), or a frame-keyed map that is empty or holds a list ("object_tracking").
ResultKind result_kind(const Value& results) noexcept;
// The host's name of a format ("detection", ...); "" for Other.
const char* result_kind_name(ResultKind k) noexcept;
}  // namespace labelkit

// Maps the "category" of detections (and every integer of a classification map) through
// an index -> label table. Output shares every value that does not change with the input.
class CategoryMappingLibrary {
 public:
  // `index_to_category`: a map or null (null or empty turns the mapping off).
  explicit CategoryMappingLibrary(Value index_to_category = Value());

  const Value& index_to_category() const noexcept { return mapping_; }

  Value map_results(const Value& results) const;
  Value map_detection_results(const Value& results) const;       // list -> list
  Value map_classification_results(const Value& results) const;  // map -> map
  Value map_tracking_results(const Value& results) const;        // map -> map
  Value map_activity_results(const Value& results) const;        // list -> list

 private:
  Value mapping_;  // always a map
};

// Maps `results` through `index_to_category` (a map; anything else is a TypeError).
// Called by every use case per frame: no library object, nothing copied when nothing maps.
Value apply_category_mapping(const Value& results, const Value& index_to_category);
// A library holding `index_to_category` (a map; anything else is a TypeError).
CategoryMappingLibrary create_category_mapper(const Value& index_to_category);

}  // namespace orv::utils
