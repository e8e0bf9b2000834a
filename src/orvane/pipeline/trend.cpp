#include "orvane/pipeline/trend.hpp"

#include <algorithm>

namespace orv::pipeline {

namespace {
bool ge(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.int_unchecked() >= b.int_unchecked();
  return a.as_real() >= b.as_real();
}
}  // namespace

Value get_trend(std::span<const Value> data, std::size_t lookback, double threshold) {
  std::size_t n = data.size() > lookback ? lookback : data.size();
  if (n < 2) return Value(true);
  std::size_t first = data.size() - n, rising = 0;
  for (std::size_t i = first + 1; i < data.size(); ++i)
    if (ge(data[i], data[i - 1])) ++rising;
  double share = static_cast<double>(rising) / static_cast<double>(n - 1);
  if (share >= threshold) return Value(true);
  if (share <= 1.0 - threshold) return Value(false);
  return Value();
}

void SeverityHistory::trim(std::size_t keep) {
  if (size() <= keep) return;
  head_ = items_.size() - keep;
  // Compact once the cut entries outnumber the kept ones (and a few more, for small bounds).
  if (head_ >= std::max<std::size_t>(keep, 64)) {
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void trim_history(List& history, std::size_t keep) {
  if (history.size() > keep) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace orv::pipeline
