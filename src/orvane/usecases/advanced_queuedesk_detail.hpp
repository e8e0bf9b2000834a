// Steps of advanced customer service that its files share (internal to advanced_queuedesk*.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::usecases::advanced_detail {

// One frame of a call: its staff and customers as ranges of the call's lists, and its time.
struct FrameSpan {
  std::size_t staff_begin = 0, staff_end = 0;
  std::size_t customer_begin = 0, customer_end = 0;
  double clock = 0.0;  // the frame's own clock: a detection without a time of its own is seen then
  double now = 0.0;    // the latest time its detections carry, else `clock`
};

// A call's customers as the journey step reads them, position by position.
struct Customers {
  const List& list;
  const std::vector<Value>& centres;  // null where the box cannot be read
  const std::vector<double>& times;   // seconds on the stream's clock
  const std::vector<bool>& served;    // within service distance of staff of the same frame
};

// Advances the journeys (track id -> journey record) with the customers of one frame, then ends
// those whose customer has been out of sight for longer than `keep` seconds at the frame's time.
// `areas`: the customer areas, then the service areas, in which a journey's path is followed;
// a step from one area to another is counted in `flow` ("a -> b" -> count). Returns the number of
// journeys ended.
std::int64_t advance_journeys(Map& journeys, Map& flow, const Customers& customers, const FrameSpan& frame,
                              const Map& areas, const Map& service_areas, double keep);

}  // namespace orv::usecases::advanced_detail
