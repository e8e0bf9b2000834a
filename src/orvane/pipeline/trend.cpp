#include "orvane/pipeline/trend.hpp"

namespace orv::uc {

namespace {
bool ge(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.int_unchecked() >= b.int_unchecked();
  return a.as_real() >= b.as_real();
}
}  // namespace

Value get_trend(const List& data, std::size_t lookback, double threshold) {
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

void trim_history(List& history, std::size_t keep) {
  if (history.size() > keep) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace orv::uc
