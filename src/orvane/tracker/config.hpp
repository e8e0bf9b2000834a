// Settings of the multi-object tracker.
#pragma once

#include <cstdint>
#include <string>

namespace orv::tracker {

struct TrackerConfig {
  // Detections at or above this confidence take part in the first association, against
  // every confirmed track (followed and lost ones).
  double track_high_thresh = 0.5;
  // Detections at or above this confidence and below track_high_thresh take part in the
  // second association, against the followed tracks left over; lower ones are never
  // associated and get no track.
  double track_low_thresh = 0.1;
  // An unmatched high-confidence detection founds a new track only at or above this
  // confidence.
  double new_track_thresh = 0.6;
  // Frames a lost track is kept, still predicted, before it is dropped for good.
  std::int64_t track_buffer = 30;
  // Largest cost (1 - IoU, or 1 - IoU x confidence with fuse_score) accepted in the first
  // association: 0.8 asks an overlap of at least 0.2.
  double match_thresh = 0.8;
  // Largest cost (1 - IoU) accepted in the second association, with low-confidence
  // detections: 0.5 asks an overlap of at least 0.5.
  double low_match_thresh = 0.5;
  // Largest cost accepted between a tentative track and a high-confidence detection:
  // 0.7 asks an overlap of at least 0.3 for the hit that confirms the track.
  double new_match_thresh = 0.7;
  // Weigh the overlap by the detection's confidence in the first and tentative
  // associations, so that of two overlapping detections the surer one wins.
  bool fuse_score = true;

  // Throws ValueError for a setting the tracker cannot work with (a threshold that is not
  // a finite number, a negative buffer).
  void validate() const;
  // TrackerConfig(track_high_thresh=0.5, ...), as the host prints it.
  std::string repr() const;
};

}  // namespace orv::tracker
