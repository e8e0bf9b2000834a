// Identities a stream keeps for its whole life (raw ids and their tracks, the ids a total counts),
// held compactly: an integer id, or a text made of a few common prefixes and a number ("auto-12",
// "leaf_3"), takes a fixed 16-byte entry and a slot of a flat hash table; any other id (text,
// real, tuple) is kept as the value it is. Ids compare as the host compares them: 1, 1.0 and True
// are one id, and the text "12" is another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// An identity the library's tracker gave, shown to the host as the text "auto-<n>". It equals only
// another of the same number: no value a caller sends, that text included, is ever taken for it.
class LibraryId final : public Object {
 public:
  explicit LibraryId(std::int64_t n) noexcept : n_(n) {}
  static Value make(std::int64_t n);
  // The library's identity `v` stands for, or null.
  static const LibraryId* of(const Value& v) noexcept {
    if (!v.is_object()) return nullptr;
    const Object* o = v.as_object().get();
    return o && typeid(*o) == typeid(LibraryId) ? static_cast<const LibraryId*>(o) : nullptr;
  }
  std::int64_t number() const noexcept { return n_; }
  std::string type_name() const override { return "str"; }
  std::string repr() const override;
  bool equals(const Object& other) const noexcept override;
  std::size_t hash() const noexcept override;
  std::optional<std::string> host_text() const override { return "auto-" + std::to_string(n_); }

 private:
  std::int64_t n_;
};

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
  static constexpr std::uint32_t kPrefixed = 0x80000000u;
  // The tag of the library's identities: a prefix position no text prefix takes.
  static constexpr std::uint32_t kLibrary = kPrefixed | 0x7fffffffu;
  struct Entry {
    std::int64_t key;      // the integer of an integer id, the number of a prefixed text
    std::uint32_t number;
    // 0: an int; kPrefixed | p: the text prefixes_[p] + key; kLibrary: the library's identity
    // key; else 1 + the position of the id in others_ (found in the slots when it equals an
    // integer).
    std::uint32_t other;
  };
  static std::optional<std::int64_t> integer_of(const Value& key) noexcept;
  // The prefix tag and number of a text id in compact form, when it has one (`add`: a new prefix
  // may be taken).
  std::optional<std::pair<std::uint32_t, std::int64_t>> prefixed(const Value& key, bool add);
  std::optional<std::pair<std::uint32_t, std::int64_t>> prefixed(const Value& key) const noexcept;
  const std::uint32_t* find_slot(std::int64_t key, std::uint32_t tag) const noexcept;
  void index(std::uint32_t pos);
  void grow();

  std::vector<Entry> entries_;
  // Positions of the ids in compact form: 1 + position, 0 for an empty slot; a power of two in size.
  std::vector<std::uint32_t> slots_;
  std::size_t indexed_ = 0;
  std::vector<std::string> prefixes_;
  List others_;      // ids that are not ints nor prefixed texts, as given
  Map other_index_;  // ids of others_ without an integer -> position in entries_
};

// Id sets by key (a category, a zone), in the order the keys came.
class IdSets {
 public:
  // Position of `key`, added with an empty set at the end when absent.
  std::size_t position(const Value& key);
  // The set of `key`, added when absent.
  IdTable& operator[](const Value& key) { return sets_[position(key)].second; }
  const IdTable* find(const Value& key) const noexcept;
  IdTable* find(const Value& key) noexcept {
    return const_cast<IdTable*>(static_cast<const IdSets&>(*this).find(key));
  }
  std::size_t size() const noexcept { return sets_.size(); }
  bool empty() const noexcept { return sets_.empty(); }
  const Value& key_at(std::size_t i) const noexcept { return sets_[i].first; }
  IdTable& at(std::size_t i) noexcept { return sets_[i].second; }
  const IdTable& at(std::size_t i) const noexcept { return sets_[i].second; }
  void clear() noexcept {
    sets_.clear();
    index_.clear();
  }
  // {key: set of ids} as the host shows it.
  Value value() const;

 private:
  std::vector<std::pair<Value, IdTable>> sets_;
  Map index_;  // key -> position
};

// Values by position: integers and prefixed-number texts in 9 bytes each.
class IdList {
 public:
  void push_back(const Value& v);
  Value operator[](std::size_t i) const;
  std::size_t size() const noexcept { return ints_.size(); }
  void clear() noexcept;

 private:
  static constexpr std::uint8_t kOther = 255;
  static constexpr std::uint8_t kLibrary = 254;  // the library's identity of the number
  std::vector<std::int64_t> ints_;
  // 0: an int; 1 + p: prefixes_[p] + the number; kLibrary; kOther: in others_
  std::vector<std::uint8_t> tags_;
  std::vector<std::string> prefixes_;
  std::vector<std::pair<std::size_t, Value>> others_;  // ascending positions
};

}  // namespace orv::pipeline
