// Constant-velocity Kalman filter over a box: state (cx, cy, w, h) and their velocities,
// measurement (cx, cy, w, h). Noise scales with the box size, so the filter behaves the
// same for pixel and for normalised coordinates. Motion, noise and measurement act on each
// coordinate apart, so the covariance stays block diagonal: one 2 x 2 block (position,
// velocity) per coordinate, kept as three numbers.
#pragma once

namespace orv::tracker {

struct KalmanState {
  double mean[8];  // cx, cy, w, h, then their velocities
  double pp[4];    // variance of each position coordinate
  double pv[4];    // its covariance with the matching velocity
  double vv[4];    // variance of each velocity
};

// Box in centre form.
struct CxCyWH {
  double cx, cy, w, h;
};

class BoxKalman {
 public:
  // Share of the box size taken as the standard deviation of position and velocity noise.
  static constexpr double kPositionWeight = 1.0 / 20.0;
  static constexpr double kVelocityWeight = 1.0 / 160.0;

  static void initiate(KalmanState& s, const CxCyWH& z);
  // One frame ahead. freeze_size stops the size velocity (tracks out of sight).
  static void predict(KalmanState& s, bool freeze_size);
  // Corrects the state with a measurement. Returns false when the numbers have degenerated
  // (innovation variance not positive); the state is then started afresh from z, keeping
  // the velocity of the centre.
  static bool update(KalmanState& s, const CxCyWH& z);
};

}  // namespace orv::tracker
