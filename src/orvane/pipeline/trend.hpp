// Trend of the severity history behind the "ascending" flag of alerts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// Severity codes of past frames, oldest first, read as a list. Cutting it to its newest entries
// takes amortised constant time: the kept entries are moved down only once as many have been cut.
class SeverityHistory {
 public:
  using value_type = Value;
  using iterator = List::const_iterator;
  using const_iterator = List::const_iterator;

  SeverityHistory() = default;
  SeverityHistory(List items) : items_(std::move(items)) {}  // NOLINT: assigned from lists
  operator List() const { return List(begin(), end()); }     // NOLINT: read as a list
  operator std::span<const Value>() const noexcept { return {items_.data() + head_, size()}; }  // NOLINT

  std::size_t size() const noexcept { return items_.size() - head_; }
  bool empty() const noexcept { return size() == 0; }
  const_iterator begin() const noexcept { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  const_iterator end() const noexcept { return items_.end(); }
  const Value& operator[](std::size_t i) const { return items_[head_ + i]; }
  const Value& front() const { return items_[head_]; }
  const Value& back() const { return items_.back(); }

  void push_back(Value v) { items_.push_back(std::move(v)); }
  template <class... A>
  Value& emplace_back(A&&... args) {
    return items_.emplace_back(std::forward<A>(args)...);
  }
  void clear() noexcept {
    items_.clear();
    head_ = 0;
  }
  void assign(std::size_t n, const Value& v) {
    items_.assign(n, v);
    head_ = 0;
  }
  // Keep the newest `keep` entries.
  void trim(std::size_t keep);

  friend bool operator==(const SeverityHistory& a, const List& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  List items_;
  std::size_t head_ = 0;  // entries before it are cut
};

// Over the last `lookback` entries: true when fewer than two entries or when the share of steps
// that rise or stay level is >= threshold; false when it is <= 1 - threshold; else null.
Value get_trend(std::span<const Value> data, std::size_t lookback = 900, double threshold = 0.6);

// Cut the history to its last `keep` entries when it holds more.
void trim_history(List& history, std::size_t keep = 900);
inline void trim_history(SeverityHistory& history, std::size_t keep = 900) { history.trim(keep); }

}  // namespace orv::pipeline
