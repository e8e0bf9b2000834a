// Trend of the severity history behind the "ascending" flag of alerts.
#pragma once

#include <cstddef>

#include "orvane/core/value.hpp"

namespace orv::uc {

// Over the last `lookback` entries: true when fewer than two entries or when the share of steps
// that rise or stay level is >= threshold; false when it is <= 1 - threshold; else null.
Value get_trend(const List& data, std::size_t lookback = 900, double threshold = 0.6);

// Cut the history to its last `keep` entries when it holds more.
void trim_history(List& history, std::size_t keep = 900);

}  // namespace orv::uc
