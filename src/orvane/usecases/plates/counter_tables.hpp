// Tables the plate counter keeps beside its tracks and cars: the tracks of the host's ids, and
// lists emptied, kept for their room.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/usecases/plates/text_keys.hpp"

namespace orv::usecases::plates {

// Track ids -> tracks. Ids equal as values are one (1, 1.0 and true): those equal to an int, most
// ids, are held as that int (and the kind of the id that named the track first).
class TrackIds {
 public:
  // Calls `f(id, t)` for each id and its track t, in no order.
  template <class F>
  void each(F f) const {
    for (const auto& [i, e] : ints_)
      f(e.kind == Kind::Bool   ? Value(i != 0)
        : e.kind == Kind::Real ? Value(static_cast<double>(i))
                               : Value(i),
        e.track);
    for (const auto& [id, t] : others_) f(id, t);
  }
  // The track of `id` (nullptr for none).
  std::int32_t* find(const Value& id) { return find_in(*this, id); }
  const std::int32_t* find(const Value& id) const { return find_in(*this, id); }
  // The track of `id`, `t` if it had none (then true).
  std::pair<std::int32_t*, bool> try_emplace(const Value& id, std::int32_t t) {
    if (const auto i = as_int(id)) {
      const auto [it, made] = ints_.try_emplace(*i, Entry{t, id.kind()});
      return {&it->second.track, made};
    }
    const auto [it, made] = others_.try_emplace(id, t);
    return {&it->second, made};
  }
  void erase(const Value& id) {
    if (const auto i = as_int(id)) {
      ints_.erase(*i);
    } else {
      others_.erase(id);
    }
  }

 private:
  static std::optional<std::int64_t> as_int(const Value& id) {
    if (id.is_int()) return id.int_unchecked();
    if (id.is_bool()) return id.bool_unchecked();
    if (id.is_real()) {
      const double d = id.real_unchecked();
      if (d == std::floor(d) && d >= -0x1p63 && d < 0x1p63) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
  }
  template <class Self>
  static auto find_in(Self& self, const Value& id) -> decltype(&self.others_.begin()->second) {
    if (const auto i = as_int(id)) {
      const auto it = self.ints_.find(*i);
      return it == self.ints_.end() ? nullptr : &it->second.track;
    }
    const auto it = self.others_.find(id);
    return it == self.others_.end() ? nullptr : &it->second;
  }

  struct Entry {
    std::int32_t track;
    Kind kind;
  };
  std::unordered_map<std::int64_t, Entry, IntHash> ints_{0, IntHash::of_process()};
  // Ids other than integers, a text's hash keyed by the process's secrets (ids cannot be chosen
  // to collide in it).
  struct IdHash {
    TextHash text;
    std::size_t operator()(const Value& v) const { return v.is_str() ? text(v.str_unchecked()) : std::hash<Value>()(v); }
  };
  std::unordered_map<Value, std::int32_t, IdHash> others_{0, IdHash{{process_seed().k0, process_seed().k1}}};
};

// Emptied lists of states over, kept for their room: a state's lists come and go with it.
template <class T>
class Room {
 public:
  std::vector<T> take() {
    if (spare_.empty()) return {};
    std::vector<T> out = std::move(spare_.back());
    spare_.pop_back();
    return out;
  }
  void give(std::vector<T>& v) {
    if (v.capacity() == 0) return;
    v.clear();
    spare_.push_back(std::move(v));
  }

 private:
  std::vector<std::vector<T>> spare_;
};

}  // namespace orv::usecases::plates
