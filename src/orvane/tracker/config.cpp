#include "orvane/tracker/config.hpp"

#include <cmath>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::tracker {

namespace {
void finite(double v, const char* name) {
  if (!std::isfinite(v)) value_error(std::string(name) + " must be a finite number, got " + fmt::real_repr(v));
}
}  // namespace

void TrackerConfig::validate() const {
  finite(track_high_thresh, "track_high_thresh");
  finite(track_low_thresh, "track_low_thresh");
  finite(new_track_thresh, "new_track_thresh");
  finite(match_thresh, "match_thresh");
  finite(low_match_thresh, "low_match_thresh");
  finite(new_match_thresh, "new_match_thresh");
  finite(confirm_score, "confirm_score");
  finite(occluded_track_thresh, "occluded_track_thresh");
  finite(lost_margin, "lost_margin");
  if (track_buffer < 0)
    value_error("track_buffer must be 0 or more, got " + std::to_string(track_buffer));
  if (lost_margin < 0)
    value_error("lost_margin must be 0 or more, got " + fmt::real_repr(lost_margin));
}

std::string TrackerConfig::repr() const {
  std::string s = "TrackerConfig(track_high_thresh=" + fmt::real_repr(track_high_thresh);
  s += ", track_low_thresh=" + fmt::real_repr(track_low_thresh);
  s += ", new_track_thresh=" + fmt::real_repr(new_track_thresh);
  s += ", track_buffer=" + std::to_string(track_buffer);
  s += ", match_thresh=" + fmt::real_repr(match_thresh);
  s += ", low_match_thresh=" + fmt::real_repr(low_match_thresh);
  s += ", new_match_thresh=" + fmt::real_repr(new_match_thresh);
  s += std::string(", fuse_score=") + (fuse_score ? "True" : "False");
  s += ", confirm_score=" + fmt::real_repr(confirm_score);
  s += ", occluded_track_thresh=" + fmt::real_repr(occluded_track_thresh);
  s += ", lost_margin=" + fmt::real_repr(lost_margin) + ")";
  return s;
}

}  // namespace orv::tracker
