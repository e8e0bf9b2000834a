// Proximity detection: pairs of people standing too close, judged by the overlap of widened
// boxes (or, for direct callers, by the distance of box centres in pixels or metres). The
// intake, canonical identities, zones, frame numbering, resets, incidents, metrics and analytics
// are those of people counting (with the settings of `zone_case`); identities are written before
// zones are counted, and the alerts and the tracking text are this use case's own.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/pipeline/id_table.hpp"
#include "orvane/usecases/headtally.hpp"

namespace orv::usecases {

// The stream state proximity adds to that of people counting; reset_stream makes it anew.
struct ProximityStream {
  // Pairs of identities, each once, in the order they came: an identity is numbered once, a pair
  // is kept as its two numbers (an identity with itself is a pair of one).
  class IdentityPairs {
   public:
    // The number of `id` (hashable), numbered when new.
    std::uint32_t number(const Value& id);
    // Adds the pair of the identities numbered `first` and `second`; true when it is new.
    bool insert(std::uint32_t first, std::uint32_t second);
    std::size_t size() const noexcept { return pairs_.size(); }
    // The pairs as tuples: (a, b), or (a,) for an identity with itself.
    List keys() const;

   private:
    pipeline::IdTable ids_;
    pipeline::IdTable pairs_;  // first << 32 | second
  };

  std::int64_t _total_proximity_count = 0;
  IdentityPairs _observed_proximity_pairs;  // unordered identity pairs, as the frames ordered them
  Map _last_frame_proximity_pairs;          // the frame's close pairs: identity pairs, and index pairs
                                            // of those without two identities (tuples)

 private:
  friend class ProximityUseCase;
  // The counting summary of the frame whose tracking statistics are being made, else null.
  const Value* frame_summary_ = nullptr;
};

class ProximityUseCase : public PeopleCountingUseCase, public ProximityStream {
 public:
  ProximityUseCase();
  std::string class_name() const override { return "ProximityUseCase"; }

  Value get_config_schema() const override;

  // ---- proximity events
  // Corner form [x1, y1, x2, y2] of a box as reals, or [] when it has no usable form.
  static Value _to_xyxy(const Value& bbox);
  static Value _expand_bbox(const Value& bbox_xyxy, double width_expand = 0.2, double height_expand = 0.1);
  // Candidates kept after duplicate suppression, highest confidence first.
  Value _nms_by_iou(const Value& detections, double iou_threshold) const;
  std::int64_t _count_proximity_events_by_expanded_bbox(const Value& detections, const Value& config,
                                                        const Value& stream_info = Value());
  std::int64_t _count_proximity_events(const Value& detections, const Value& config,
                                       const Value& stream_info = Value());
  // Metres per pixel from the configuration and the frame size, or null.
  Value _get_meters_per_pixel(const Value& config, const Value& stream_info = Value()) const;
  void after_tracking_state(Value& counting_summary, const Value& config, const Value& stream_info) override;
  // The stream state of people counting and the proximity counts; the duplicate threshold stays.
  void reset_stream() override {
    PeopleCountingUseCase::reset_stream();
    static_cast<ProximityStream&>(*this) = ProximityStream();
  }

  // ---- reports
  Value _check_alerts(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                      const Value& frame_id) override;
  // Those of people counting, with no alerts by default.
  Value _generate_tracking_stats(const Value& counting_summary, const Value& zone_analysis, const Value& config,
                                 const Value& frame_id, const Value& alerts = Value(),
                                 const Value& stream_info = Value()) override;
  std::string frame_tracking_text(const Value& total_people, const Value& entries, std::int64_t unique,
                                  const Value& config, const Value& frame_id, const Value& alerts,
                                  const Value& stream_info) override;
  // The tracking text of a frame without zones: proximity events of the given records and the
  // stream's distinct pairs.
  std::string _generate_human_text_for_tracking(const Value& total_people, const Value& detections,
                                                const Value& total_unique_count, const Value& config,
                                                const Value& frame_id, const Value& alerts = Value(),
                                                const Value& stream_info = Value());

  // Overlap at which two boxes are one person; null means 0.5. Only a caller sets it.
  Value _proximity_iou_duplicate_threshold;

 private:
  // The detections with a usable box as candidates (with `widened`, their widened boxes too),
  // kept after duplicate suppression.
  Value kept_candidates(const Value& detections, bool widened) const;
  // Pair search and bookkeeping shared by the two counts: `close(i, j)` judges one pair of kept
  // candidates, of the pairs (i < j, in order) that `each_pair(visit)` names as possibly close
  // (looking for an interrupt between the pairs of one i and the next).
  template <class Close, class Pairs>
  std::int64_t count_pairs(const List& kept, Close close, Pairs each_pair);
  // The tracking text: `n` events in the frame, the stream's distinct pairs, the alerts.
  std::string proximity_text(const std::string& current, const std::string& start, std::int64_t n,
                             const Value& alerts) const;
};

}  // namespace orv::usecases
