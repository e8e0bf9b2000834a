// Identities a stream keeps for its whole life (raw ids and their tracks, the ids a total counts),
// held compactly: an integer id takes a fixed 16-byte entry and a slot of a flat hash table; any
// other id (text, real, tuple) is kept as the value it is. Ids compare as the host compares them:
// 1, 1.0 and True are one id.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// Ids, each with a number, in the order they were added.
class IdTable {
 public:
  // The number of `key`, or null when absent. Ids that cannot be hashed (lists) are found by equality.
  const std::uint32_t* find(const Value& key) const noexcept;
  std::uint32_t* find(const Value& key) noexcept {
    return const_cast<std::uint32_t*>(static_cast<const IdTable&>(*this).find(key));
  }
  const std::uint32_t* find_int(std::int64_t key) const noexcept;
  bool contains(const Value& key) const noexcept { return find(key) != nullptr; }
  // Adds `key` (absent) with `number`.
  void add(const Value& key, std::uint32_t number);
  // Adds `key` when absent; true when it was.
  bool insert(const Value& key, std::uint32_t number = 0);

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  // The i-th id as it was given (an integer of another kind than int comes back as given too).
  Value key_at(std::size_t i) const;
  std::uint32_t number_at(std::size_t i) const noexcept { return entries_[i].number; }
  void clear() noexcept;
  // Every id in order, as a list.
  List keys() const;

 private:
  struct Entry {
    std::int64_t key;      // the integer of an integer id
    std::uint32_t number;
    std::uint32_t other;   // 0: an int; else 1 + the position of the id in others_
  };
  static std::optional<std::int64_t> integer_of(const Value& key) noexcept;
  void index_int(std::uint32_t pos);
  void grow();

  std::vector<Entry> entries_;
  // Positions of the integer ids: 1 + position, 0 for an empty slot; a power of two in size.
  std::vector<std::uint32_t> slots_;
  std::size_t ints_ = 0;
  List others_;      // ids that are not ints, as given
  Map other_index_;  // ids without an integer -> position in entries_
};

// Id sets by key (a category, a zone), in the order the keys came.
class IdSets {
 public:
  // Position of `key`, added with an empty set at the end when absent.
  std::size_t position(const Value& key);
  // The set of `key`, added when absent.
  IdTable& operator[](const Value& key) { return sets_[position(key)].second; }
  const IdTable* find(const Value& key) const noexcept;
  std::size_t size() const noexcept { return sets_.size(); }
  bool empty() const noexcept { return sets_.empty(); }
  const Value& key_at(std::size_t i) const noexcept { return sets_[i].first; }
  IdTable& at(std::size_t i) noexcept { return sets_[i].second; }
  const IdTable& at(std::size_t i) const noexcept { return sets_[i].second; }
  void clear() noexcept { sets_.clear(); }
  // {key: set of ids} as the host shows it.
  Value value() const;

 private:
  std::vector<std::pair<Value, IdTable>> sets_;
};

// Values by position, integers in 8 bytes each.
class IdList {
 public:
  void push_back(const Value& v);
  Value operator[](std::size_t i) const;
  bool is_int(std::size_t i) const noexcept { return ints_[i] != kOther; }
  std::int64_t int_at(std::size_t i) const noexcept { return ints_[i]; }
  std::size_t size() const noexcept { return ints_.size(); }
  void clear() noexcept;

 private:
  static constexpr std::int64_t kOther = INT64_MIN;
  std::vector<std::int64_t> ints_;
  std::vector<std::pair<std::size_t, Value>> others_;  // ascending positions
};

}  // namespace orv::pipeline
