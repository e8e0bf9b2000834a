// Identities a stream keeps for its whole life (raw ids and their tracks, the ids a total counts),
// held compactly: an integer id, or a text made of a few common prefixes and a number ("auto-12",
// "leaf_3"), takes a fixed 16-byte entry and a slot of a flat hash table; any other id (text,
// real, tuple) is kept as the value it is. Ids compare as the host compares them: 1, 1.0 and True
// are one id, and the text "12" is another.
// No add pays for the ids before it: entries sit in blocks that never move, and a hash table that
// grows hands its ids over to the new one a few at each add.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// A sequence that grows without moving what it holds: the first block grows as a vector does up to
// kBlock items, the later ones are made kBlock long at once.
template <class T>
class Blocks {
 public:
  static constexpr std::size_t kShift = 12, kBlock = std::size_t{1} << kShift;
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  const T& operator[](std::size_t i) const noexcept { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  T& back() noexcept { return blocks_.back().back(); }
  void push_back(T v) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      blocks_.emplace_back();
      if (blocks_.size() > 1) blocks_.back().reserve(kBlock);
    }
    std::vector<T>& b = blocks_.back();
    if (b.size() == b.capacity()) b.reserve(std::min(kBlock, std::max<std::size_t>(4, 2 * b.size())));
    b.push_back(std::move(v));
    ++size_;
  }
  void clear() noexcept {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

// An identity the library made: one its tracker gave, shown to the host as the text "auto-<n>", or
// one a split founded (a raw id that left the identity it named), shown as the name it was given.
// It equals only another of the same maker and number: no value a caller sends, its shown text
// included, is ever taken for it.
class LibraryId final : public Object {
 public:
  enum class Maker : std::uint8_t { Tracker, Split };
  explicit LibraryId(std::int64_t n) noexcept : n_(n) {}
  LibraryId(std::int64_t n, std::string name) : n_(n), maker_(Maker::Split), name_(std::move(name)) {}
  static Value make(std::int64_t n);
  // The `n`-th identity a split founded on a stream, shown as `name`.
  static Value split(std::int64_t n, std::string name);
  // The library's identity `v` stands for, or null; tracker_of: only one its tracker gave.
  static const LibraryId* of(const Value& v) noexcept {
    if (!v.is_object()) return nullptr;
    const Object* o = v.as_object().get();
    return o && typeid(*o) == typeid(LibraryId) ? static_cast<const LibraryId*>(o) : nullptr;
  }
  static const LibraryId* tracker_of(const Value& v) noexcept {
    const LibraryId* l = of(v);
    return l && l->maker_ == Maker::Tracker ? l : nullptr;
  }
  std::int64_t number() const noexcept { return n_; }
  Maker maker() const noexcept { return maker_; }
  std::string type_name() const override { return "str"; }
  std::string repr() const override;
  bool equals(const Object& other) const noexcept override;
  std::size_t hash() const noexcept override;
  std::optional<std::string> host_text() const override {
    return maker_ == Maker::Split ? name_ : "auto-" + std::to_string(n_);
  }

 private:
  std::int64_t n_;
  Maker maker_ = Maker::Tracker;
  std::string name_;
};

// Where identities are named by the raw ids that found them: the names of a stream's identities,
// kept apart from every caller's text. A raw id that leaves another identity founds a LibraryId
// shown as the raw id's text, "~" and a count of such identities on the stream ("1~1", then
// "4~2"), the count passing over any name that a caller's text already founding an identity reads
// as. A caller's text founding an identity that reads as a name so given is named with one more
// "caller:" before it. A text reads as a name when it is the name with any number of "caller:"
// before it.
class SplitNames {
 public:
  // The identity a raw id new to the stream founds.
  Value founded(const Value& raw_id);
  // The identity a raw id leaving another one founds.
  Value split(const Value& raw_id);

 private:
  std::int64_t count_ = 0;
  // By a name without the "caller:"s before it: the most "caller:"s a caller's text founding an
  // identity had before it (each text it reads as was founded), and the fewest a name given had
  // (every text with as many or more reads as one given).
  std::unordered_map<std::string, std::size_t> taken_, given_;
};

// Whether a frame has anything to split: two of its known raw ids naming one identity. Claims are
// noted one by one, in a table kept from frame to frame (no sort, no allocation once grown).
class RivalCheck {
 public:
  // A new frame of at most `claims` claims.
  void start(std::size_t claims);
  // Notes that `raw` names identity `number`; true when a claim of the frame before it names the
  // same identity with another raw id.
  bool rival(std::uint32_t number, const Value& raw) {
    const Slot& s = claim(number, &raw, 0);
    return s.raw != &raw && !(*s.raw == raw);
  }
  // The same for an integer raw id.
  bool rival(std::uint32_t number, std::int64_t raw) { return claim(number, nullptr, raw).key != raw; }

 private:
  struct Slot {
    std::uint32_t stamp, number;
    const Value* raw;
    std::int64_t key;
  };
  // The frame's first claim of `number`, this one when it is.
  const Slot& claim(std::uint32_t number, const Value* raw, std::int64_t key) {
    for (std::size_t s = (number * 0x9e3779b1u) & mask_;; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.stamp != stamp_) {
        slot = {stamp_, number, raw, key};
        return slot;
      }
      if (slot.number == number) return slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::uint32_t stamp_ = 0;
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
  // The i-th id as the host is shown it: a library identity as its text (no block of its own, for a
  // list that keeps it long), any other id as key_at gives it.
  Value shown_at(std::size_t i) const;
  std::uint32_t number_at(std::size_t i) const noexcept { return entries_[i].number; }
  void clear() noexcept;
  // Every id in order, as a list; shown_keys: as shown_at gives them.
  List keys() const;
  List shown_keys() const;

 private:
  static constexpr std::uint32_t kPrefixed = 0x80000000u;
  // The tag of the library's identities: a prefix position no text prefix takes.
  static constexpr std::uint32_t kLibrary = kPrefixed | 0x7fffffffu;
  // Ids kept as values without an integer: found by their hash.
  static constexpr std::uint32_t kHashed = 0x40000000u;
  struct Entry {
    // The integer of an integer id, the number of a prefixed text, the hash of another id.
    std::int64_t key;
    std::uint32_t number;
    // 0: an int; kPrefixed | p: the text prefixes_[p] + key; kLibrary: the library's identity
    // key; 1 + p: others_[p], equal to the integer key; kHashed | (1 + p): others_[p].
    std::uint32_t other;
  };
  // Positions of entries, 1 + position, 0 for an empty slot; a power of two in size. The slots
  // below `ready` are set.
  struct Slots {
    struct Free {
      void operator()(std::uint32_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint32_t[], Free> at;
    std::size_t size = 0, ready = 0;
    Slots() = default;
    explicit Slots(std::size_t n);  // none ready
    Slots(const Slots& o);
    Slots& operator=(const Slots& o) { return *this = Slots(o); }
    Slots(Slots&&) noexcept = default;
    Slots& operator=(Slots&&) noexcept = default;
    // Empties up to `n` more slots.
    void clear_some(std::size_t n) noexcept;
  };
  static std::optional<std::int64_t> integer_of(const Value& key) noexcept;
  // The prefix tag and number of a text id in compact form, when it has one (`add`: a new prefix
  // may be taken).
  std::optional<std::pair<std::uint32_t, std::int64_t>> prefixed(const Value& key, bool add);
  std::optional<std::pair<std::uint32_t, std::int64_t>> prefixed(const Value& key) const noexcept;
  static std::uint32_t tag_of(const Entry& e) noexcept {
    return (e.other & kPrefixed) ? e.other : (e.other & kHashed) ? kHashed : 0;
  }
  // The number of the entry of `key` and `tag` in `slots`; `same` tells a hashed id from others
  // of its hash.
  template <class Same>
  const std::uint32_t* probe(const Slots& slots, std::int64_t key, std::uint32_t tag, const Same& same) const noexcept;
  template <class Same>
  const std::uint32_t* find_slot(std::int64_t key, std::uint32_t tag, const Same& same) const noexcept;
  void index(std::uint32_t pos);
  void grow();
  // Hands over to slots_ up to `n` of the ids old_ holds.
  void hand_over(std::size_t n) noexcept;

  Blocks<Entry> entries_;
  Slots slots_;
  // The table slots_ grows into, emptied a little at each add as slots_ nears its growth, so that
  // its memory is in place (no add meets many fresh pages).
  Slots next_;
  // The table before the last growth, holding the entries below old_end_ of which those from
  // moved_ on are not in slots_ yet; empty once all are.
  Slots old_;
  std::size_t old_end_ = 0, moved_ = 0;
  std::vector<std::string> prefixes_;
  Blocks<Value> others_;  // ids that are not ints nor prefixed texts, as given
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
  Blocks<std::int64_t> ints_;  // the number, or the position in others_
  // 0: an int; 1 + p: prefixes_[p] + the number; kLibrary; kOther: in others_
  Blocks<std::uint8_t> tags_;
  std::vector<std::string> prefixes_;
  Blocks<Value> others_;
};

}  // namespace orv::pipeline
