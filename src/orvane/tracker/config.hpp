// Settings of the multi-object tracker.
#pragma once

#include <cstdint>
#include <string>

namespace orv::tracker {

struct TrackerConfig {
  // Detections at or above this confidence take part in the first association, against
  // every confirmed track (followed and lost ones). Low enough for partly hidden people in a
  // crowd, who score 0.3-0.5.
  double track_high_thresh = 0.3;
  // Detections at or above this confidence that the first association left over (the
  // weaker ones too) take part in the second association, against the confirmed tracks left
  // over; lower ones are never associated and get no track.
  double track_low_thresh = 0.1;
  // An unmatched detection at or above this confidence (and track_high_thresh) founds a new
  // track.
  double new_track_thresh = 0.5;
  // Frames a lost track is kept, still predicted, before it is dropped for good.
  std::int64_t track_buffer = 60;
  // Largest cost (1 - IoU, or 1 - IoU x confidence with fuse_score) accepted in the first
  // association: 0.8 asks an overlap of at least 0.2.
  double match_thresh = 0.8;
  // Largest cost (1 - IoU) accepted in the second association: 0.5 asks an overlap of at
  // least 0.5.
  double low_match_thresh = 0.5;
  // Largest cost accepted between a tentative track and a detection at or above
  // track_high_thresh: 0.8 asks an overlap of at least 0.2 (weighed like match_thresh).
  double new_match_thresh = 0.8;
  // Weigh the overlap by the detection's confidence in the first and tentative
  // associations, so that of two overlapping detections the surer one wins.
  bool fuse_score = true;
  // A tentative track is confirmed on the sighting that brings the confidences of its
  // consecutive sightings to this sum: two sure sightings, three or four weak ones. It is
  // never confirmed on its first sighting (except on the first frame); 0 confirms every
  // track on its second.
  double confirm_score = 1.2;
  // An unmatched detection below new_track_thresh still founds a tentative track when it is
  // at or above this confidence (and track_high_thresh) and partly hidden by a surer
  // detection: a person behind others in a crowd. A weak detection on its own founds none.
  double occluded_track_thresh = 0.3;
  // Lost tracks are matched on boxes widened on each side by this share of their size per
  // frame out of sight (up to 0.3), so a person who stopped or turned while hidden is found
  // again; 0 matches the predicted box as it is.
  double lost_margin = 0.02;
  // Throws ValueError for a setting the tracker cannot work with (a threshold that is not
  // a finite number, a negative buffer).
  void validate() const;
  // TrackerConfig(track_high_thresh=0.5, ...), as the host prints it.
  std::string repr() const;
};

}  // namespace orv::tracker
