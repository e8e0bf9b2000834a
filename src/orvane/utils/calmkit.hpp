// Box smoothing across frames: a detection is passed on when the recent history of the same
// object (its identity: quantised box, confidence, category) bears out its confidence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"

namespace orv::utils {

// Settings record. Fields keep the values given (no conversion); the checks run once, when
// the record is built.
struct BBoxSmoothingConfig {
  Value smoothing_algorithm = Value("observability");
  Value window_size = Value(20);
  Value cooldown_frames = Value(5);
  Value confidence_threshold = Value(0.5);
  Value confidence_range_factor = Value(0.5);
  Value track_by_centroid = Value(true);
  Value centroid_quantization = Value(10);
  Value enable_smoothing = Value(true);

  static constexpr const char* kFields[8] = {
      "smoothing_algorithm", "window_size", "cooldown_frames", "confidence_threshold",
      "confidence_range_factor", "track_by_centroid", "centroid_quantization", "enable_smoothing"};
  Value* field(std::size_t i);
  const Value* field(std::size_t i) const { return const_cast<BBoxSmoothingConfig*>(this)->field(i); }

  // ValueError with the message of the first failing check.
  void validate() const;
  // Record from a map of field names (unknown names: TypeError), checked.
  static BBoxSmoothingConfig from_map(const Value& overrides);
  // Record as a use case fills it from its own settings; a null threshold takes 0.5.
  static BBoxSmoothingConfig for_use_case(const Value& algorithm, const Value& window_size,
                                          const Value& cooldown_frames, const Value& threshold,
                                          const Value& range_factor);
  std::string repr() const;
  friend bool operator==(const BBoxSmoothingConfig& a, const BBoxSmoothingConfig& b) noexcept;
};

// Per-stream smoothing state: one window of recent detections per object identity.
class BBoxSmoothingTracker : public Guarded {
 public:
  struct Entry {
    Value detection;
    double confidence = 0.0;
    const char* bad = nullptr;  // host type name of a "confidence" that is not a number
  };
  // Bounded first-in-first-out queue, oldest first; a full window drops its oldest entry.
  class Window {
   public:
    explicit Window(std::size_t capacity = 0) : cap_(capacity) {}
    void push(Entry e);
    std::size_t size() const noexcept { return buf_.size(); }
    bool empty() const noexcept { return buf_.empty(); }
    std::size_t capacity() const noexcept { return cap_; }
    // i-th entry, oldest first.
    const Entry& at(std::size_t i) const noexcept {
      return buf_.size() < cap_ ? buf_[i] : buf_[(head_ + i) % buf_.size()];
    }
    const Entry& newest() const noexcept { return at(buf_.size() - 1); }
    // Calls f on every entry, oldest first.
    template <class F>
    void each(F&& f) const {
      const std::size_t n = buf_.size(), start = n < cap_ ? 0 : head_;
      for (std::size_t i = start; i < n; ++i) f(buf_[i]);
      for (std::size_t i = 0; i < start; ++i) f(buf_[i]);
    }
    std::uint64_t stamp = 0;  // last frame in which the identity was seen

   private:
    std::vector<Entry> buf_;
    std::size_t head_ = 0;
    std::size_t cap_;
  };

  explicit BBoxSmoothingTracker(std::shared_ptr<BBoxSmoothingConfig> config);

  std::shared_ptr<BBoxSmoothingConfig> config;
  // Windows keyed by the numeric part of the object identity.
  std::unordered_map<std::uint64_t, Window> windows;
  Map object_cooldowns;  // never filled; reported by get_stats
  Logger logger{"orvane_analytics.post_processing.utils.calmkit.BBoxSmoothingTracker"};

  void reset();
  // {"active_objects", "total_cooldowns", "window_size", "cooldown_frames"}
  Value get_stats() const;
  // {"detection_<n>": [detections, oldest first], ...}
  Value object_windows() const;

  // One frame under the given settings; returns the kept detections.
  List smooth_frame(const List& detections, const BBoxSmoothingConfig& cfg, bool observability);

 private:
  std::uint64_t frame_stamp_ = 0;
  std::vector<Window*> seen_;
};

// Key text of the object identity ("10_4_10_14_0.87_person"): quantised x, y, width, height,
// confidence and category.
std::string object_key(const Value& detection, const BBoxSmoothingConfig& config);
// Numeric part of the object identity of a detection map, and its text "detection_<n>".
std::uint64_t object_id(const Value& detection, const BBoxSmoothingConfig& config);
std::string object_id_text(const Value& detection, const BBoxSmoothingConfig& config);

// One frame (a list) by the window or the observability algorithm.
Value apply_window_smoothing(const Value& detections, const BBoxSmoothingConfig& config,
                             BBoxSmoothingTracker& tracker);
Value apply_observability_smoothing(const Value& detections, const BBoxSmoothingConfig& config,
                                    BBoxSmoothingTracker& tracker);

// A detection list or a frame-keyed map of lists, smoothed; the input itself when smoothing is
// off, when it is empty, or when it is neither list nor map. A null tracker smooths with
// fresh windows for this call only.
Value bbox_smoothing(const Value& detections, const BBoxSmoothingConfig& config,
                     BBoxSmoothingTracker* tracker = nullptr);

}  // namespace orv::utils
