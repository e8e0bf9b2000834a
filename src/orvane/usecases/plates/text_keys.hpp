// Plate texts measured against each other (edits, parts), and the keys that find the listed
// plates a read may be near or partial to without comparing it with every plate.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orvane/core/hostfmt_detail.hpp"

namespace orv::usecases::plates {

// The first and the last sizeof(W) bytes of `s` (as long at least), which may overlap.
template <class W>
inline void load_ends(std::string_view s, W& first, W& last) {
  std::memcpy(&first, s.data(), sizeof(W));
  std::memcpy(&last, s.data() + s.size() - sizeof(W), sizeof(W));
}

// Code points of a text longer than 16 bytes or not plain ASCII.
std::size_t code_points_decoded(std::string_view s);
inline std::size_t code_points(std::string_view s) {
  // Plain ASCII up to 16 bytes (most plates) told by two loads that may overlap.
  const std::size_t n = s.size();
  std::uint64_t high = 0;
  if (n >= 8) {
    if (n > 16) return code_points_decoded(s);
    std::uint64_t a, b;
    load_ends(s, a, b);
    high = (a | b) & 0x8080808080808080ull;
  } else if (n >= 4) {
    std::uint32_t a, b;
    load_ends(s, a, b);
    high = (a | b) & 0x80808080u;
  } else {
    for (const char c : s) high |= static_cast<unsigned char>(c) & 0x80u;
  }
  return high ? code_points_decoded(s) : n;
}
// a == b: plates (8 to 16 bytes) by two loads each that may overlap.
inline bool equal_texts(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8 || n > 16) return a == b;
  std::uint64_t a0, a1, b0, b1;
  load_ends(a, a0, a1);
  load_ends(b, b0, b1);
  return a0 == b0 && a1 == b1;
}
// Edits (changes, additions, drops, swaps of neighbours) between two texts, or `cap` + 1 when
// more. A search of up to 4^cap branches: for the few edits of plates.
int edits(std::string_view a, std::string_view b, int cap);
// Edits a misread may make in a plate: one for short plates, two from six code points on.
inline int near_reach(std::size_t plate_points) { return plate_points >= 6 ? 2 : 1; }
// Code points a text needs to tie to anything.
constexpr std::size_t kLeast = 3;
// Plain ASCII texts of one length, 8 to 16 bytes (plates), that differ in `cap` places or fewer,
// told by two loads each that may overlap.
inline bool few_changes(std::string_view a, std::string_view b, int cap) {
  const std::size_t n = a.size();
  if (n != b.size() || n < 8 || n > 16) return false;
  std::uint64_t a0, a1, b0, b1;
  load_ends(a, a0, a1);
  load_ends(b, b0, b1);
  static_assert(std::endian::native == std::endian::little, "a load's first byte is its low one");
  constexpr std::uint64_t kHigh = 0x8080808080808080ull, kLow = ~kHigh;
  if ((a0 | a1 | b0 | b1) & kHigh) return false;
  // The high bit of each byte that differs (ASCII bytes: no carry), the second load's bytes the
  // first holds too shifted out; both in one word, a bit a byte.
  const unsigned overlap = 4 * static_cast<unsigned>(16 - n);
  const std::uint64_t d0 = ((a0 ^ b0) + kLow) & kHigh, d1 = ((((a1 ^ b1) + kLow) & kHigh) >> overlap) >> overlap;
  std::uint64_t d = (d0 >> 7) | (d1 >> 6);
  for (int k = 0; k < cap && d; ++k) d &= d - 1;
  return d == 0;
}
// `a` and `b`, one a byte longer, within `cap` edits at once: the longer, its first or last byte
// dropped, differs from the other in `cap` - 1 places or fewer (few_changes()).
inline bool few_changes_but_an_end(std::string_view a, std::string_view b, int cap) {
  if (a.size() < b.size()) std::swap(a, b);
  if (cap < 1 || a.size() != b.size() + 1) return false;
  return few_changes(a.substr(1), b, cap - 1) || few_changes(a.substr(0, b.size()), b, cap - 1);
}
// within() past its word tests.
bool within_searched(std::string_view a, std::string_view b, int cap);
// At most `cap` edits between `a` and `b`: at once for plates of one length, or a byte apart,
// that the word tests take.
inline bool within(std::string_view a, std::string_view b, int cap) {
  return few_changes(a, b, cap) || few_changes_but_an_end(a, b, cap) || within_searched(a, b, cap);
}
// `x` a misread of `plate`: a different text within the plate's reach.
bool near(std::string_view plate, std::string_view x);
// Plain ASCII texts each holding more than `most` kinds of characters the other lacks (kinds told
// by their low six bits: a few taken as shared that are not): neither is within `most` edits of
// the other or of any stretch of it (an edit takes away one character at most), nor held in it.
inline bool apart_in_characters(std::string_view a, std::string_view b, int most) {
  std::uint64_t in_a = 0, in_b = 0;
  unsigned high = 0;
  for (const char c : a) high |= static_cast<unsigned char>(c), in_a |= std::uint64_t{1} << (c & 63);
  for (const char c : b) high |= static_cast<unsigned char>(c), in_b |= std::uint64_t{1} << (c & 63);
  auto more_than = [most](std::uint64_t bits) {
    for (int k = 0; k < most && bits; ++k) bits &= bits - 1;
    return bits != 0;
  };
  return !(high & 0x80) && more_than(in_a & ~in_b) && more_than(in_b & ~in_a);
}
// `part` a cut of `whole`: three code points or more of it in a row, from either end or its middle.
inline bool cut_of(std::string_view part, std::size_t part_points, std::string_view whole, std::size_t whole_points) {
  return part_points >= kLeast && part_points < whole_points && whole.find(part) != std::string_view::npos;
}
// `part` a cut of `whole` of half of it or more.
inline bool partial(std::string_view part, std::size_t part_points, std::string_view whole, std::size_t whole_points) {
  return 2 * part_points >= whole_points && cut_of(part, part_points, whole, whole_points);
}

// `part` cut from either end of `whole`, of any length.
inline bool own_cut(std::string_view part, std::string_view whole) {
  return !part.empty() && part.size() < whole.size() && (whole.starts_with(part) || whole.ends_with(part));
}

// The secrets of the keyed hashes: a polynomial's base, multiplier and salt for TextKeys, and the
// keys of text_hash(). Texts that collide in them cannot be chosen without them.
struct HashSeed {
  std::uint64_t base, mix, salt, k0, k1;
  // The secrets drawn from one number.
  static HashSeed of(std::uint64_t seed);
};
// The process's secrets, drawn once from std::random_device.
const HashSeed& process_seed();
// Tests only: the secrets of the counters made from now on.
void set_process_seed(const HashSeed& seed);

// A keyed hash of a text's bytes, linear in their count: words turned by the keys and multiplied
// out, the whole product folded.
inline std::uint64_t mum(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}
std::uint64_t text_hash_long(std::string_view s, std::uint64_t k0, std::uint64_t k1);
inline std::uint64_t text_hash(std::string_view s, std::uint64_t k0, std::uint64_t k1) {
  // Up to 16 bytes (plates) told by two loads that may overlap, the length mixed in.
  const std::size_t n = s.size();
  const char* p = s.data();
  std::uint64_t a = 0, b = 0;
  if (n >= 8) {
    if (n > 16) return text_hash_long(s, k0, k1);
    load_ends(s, a, b);
  } else if (n >= 4) {
    std::uint32_t x, y;
    load_ends(s, x, y);
    a = x, b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) | static_cast<unsigned>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<unsigned>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  return mum(a ^ k0, b ^ k1 ^ n);
}

// Tables keyed by texts or integers, hashed with the process's secrets (or a counter's own): keys
// cannot be chosen to collide in them. Texts are looked up by views of them.
struct TextHash {
  using is_transparent = void;
  std::uint64_t k0, k1;
  std::size_t operator()(std::string_view s) const { return text_hash(s, k0, k1); }
};
// Cheap and noexcept, as the identity hash is, so that the tables keep no hash in their entries
// (the identity hash puts multiples of its bucket count in one bucket).
struct IntHash {
  std::uint64_t k0, k1;
  std::size_t operator()(std::uint64_t i) const noexcept { return mum(i ^ k0, k1); }
  static IntHash of_process() { return {process_seed().k0, process_seed().k1}; }
};
// A bit for each size in bytes of the texts in a table (the last for all from 63 on): a text of a
// size no entry has is looked up no further.
inline std::uint64_t size_bit(std::size_t bytes) { return 1ull << std::min<std::size_t>(bytes, 63); }

// Keys of a text, of its parts and of its drops (the text with code points dropped), from hashes
// of its prefixes: equal texts give equal keys, found without building the texts. Plain keys are
// the same in every process (the filter of old cars holds them, so that what it wrongly says yes to
// is too); measured with a seed, a text has keyed ones as well (the index of recent cars holds
// them).
class TextKeys {
 public:
  explicit TextKeys(std::string_view s) : TextKeys(s, nullptr) {}
  TextKeys(std::string_view s, const HashSeed& seed) : TextKeys(s, &seed) {}
  TextKeys(const TextKeys&) = delete;
  TextKeys& operator=(const TextKeys&) = delete;
  std::size_t size() const { return n_; }
  std::uint64_t whole(unsigned tag) const {
    return keyed_ ? finish(both_.pre[n_], salt<Pair>(n_, tag))[0] : finish(plain_.pre[n_], salt<std::uint64_t>(n_, tag));
  }
  // The keyed key of the text whole (a text measured with a seed).
  std::uint64_t keyed_whole(unsigned tag) const { return finish(both_.pre[n_], salt<Pair>(n_, tag))[1]; }
  // The keys drops() gives, written from `out` on, and their keyed ones from `keyed` on (given
  // for a text measured with a seed, and only then); returns the end of the plain ones.
  std::uint64_t* drops(int d, unsigned tag, std::uint64_t* out, std::uint64_t* keyed = nullptr) const;
  // The keys parts() gives, written alike.
  std::uint64_t* parts(std::uint64_t* out, std::uint64_t* keyed = nullptr) const;
  // Byte offset of code point i.
  std::size_t at(std::size_t i) const { return at_[i]; }
  // Of a text measured without a seed: calls `f(key)` for each key plate_keys() gives it, in its
  // order, and returns their number.
  template <class F>
  std::size_t each_plate_key(F f) const;

 private:
  // A text's hash: the sum of (code point + 1) * base^(code points after it), kept times a
  // multiplier (which carries every bit of it to the high ones); a key adds a salt and folds the
  // high half onto the low. Plain keys have the constants below, keyed ones the seed's: a text
  // measured with a seed has the two worked out side by side, in pairs (the plain one first).
  using Pair = std::uint64_t __attribute__((vector_size(16)));
  static constexpr std::uint64_t kBase = 0x100000001B3ull, kMix = 0xBF58476D1CE4E5B9ull;
  static constexpr std::size_t kLocal = 24;  // bytes of a text kept without the heap
  template <class W>
  static W fold(W h) {
    return h ^ (h >> 32);
  }
  template <class W>
  static W finish(W h, W salt) {
    return fold(h + salt);
  }
  template <class W>
  W salt(std::size_t length, unsigned tag) const {
    const std::uint64_t k = length + 64 * tag;
    if constexpr (std::is_same_v<W, Pair>) {
      return Pair{k * salt_[0], k * salt_[1]};
    } else {
      return k * salt_[0];
    }
  }
  // pre[i]: the hash of the first i code points; pow[i]: base^i; gap[j]: what the hash of a text
  // with a code point dropped gains when the drop moves from j to j + 1 (0: equal code points).
  template <class W>
  struct Hashes {
    W *gap = nullptr, *pre = nullptr, *pow = nullptr;
  };
  TextKeys(std::string_view s, const HashSeed* seed);
  template <class W>
  void measure(std::string_view s, Hashes<W> h, const HashSeed* seed);
  template <class W>
  std::uint64_t* drops_in(const Hashes<W>& hashes, int d, unsigned tag, std::uint64_t* out, std::uint64_t* keyed) const;
  template <class W>
  std::uint64_t* parts_in(const Hashes<W>& hashes, std::uint64_t* out, std::uint64_t* keyed) const;
  // Products of keys, or of pairs one by one; the plain key of a key or of a pair.
  template <class W>
  static W times(const W& a, const W& b) {
    if constexpr (std::is_same_v<W, Pair>) {
      return Pair{a[0] * b[0], a[1] * b[1]};
    } else {
      return a * b;
    }
  }
  template <class W>
  static std::uint64_t plain(const W& w) {
    if constexpr (std::is_same_v<W, Pair>) {
      return w[0];
    } else {
      return w;
    }
  }
  // Calls `f(key)` for each key of the text with up to `d` code points dropped (itself first), and
  // for each of its parts of the lengths from max(kLeast, half) on. Returns their number.
  template <class W, class F>
  std::size_t each_drop(const Hashes<W>& hashes, int d, unsigned tag, F f) const;
  template <class W, class F>
  std::size_t each_part(const Hashes<W>& hashes, F f) const;
  std::size_t n_ = 0;
  bool keyed_;
  Pair local_[3 * (kLocal + 1)];
  std::size_t local_at_[kLocal + 1];
  std::vector<Pair> heap_;
  std::vector<std::size_t> heap_at_;
  Hashes<std::uint64_t> plain_;  // without a seed
  Hashes<Pair> both_;            // with one
  std::size_t* at_;
  Pair salt_;  // what a salt is a multiple of, for each kind
};

// Kinds of keys: drops of a plate near reads may be one or two edits from, and parts.
constexpr unsigned kNear1 = 1, kNear2 = 2, kPart = 3;

template <class W, class F>
std::size_t TextKeys::each_drop(const Hashes<W>& hashes, int d, unsigned tag, F f) const {
  const std::size_t n = n_;
  const W *pre = hashes.pre, *pow = hashes.pow, *gap = hashes.gap;
  f(finish(pre[n], salt<W>(n, tag)));
  std::size_t count = 1;
  if (n == 0) return count;
  // Hashes with their salts added.
  const W two = pre[n] + salt<W>(n - 2, tag);
  W h = pre[n] - times(pre[1], pow[n - 1]) + salt<W>(n - 1, tag);  // without code point 0
  for (std::size_t i = 0; i < n; h += gap[i], ++i) {
    if (i > 0 && plain(gap[i - 1]) == 0) continue;  // the same drops as the code point before
    f(fold(h));
    ++count;
    if (d < 2 || i + 1 == n) continue;
    W h2 = two + times(pre[i] - pre[i + 2], pow[n - i - 2]);  // without i and i + 1
    for (std::size_t j = i + 1; j < n; h2 += gap[j], ++j) f(fold(h2));
    count += n - i - 1;
  }
  return count;
}

template <class W, class F>
std::size_t TextKeys::each_part(const Hashes<W>& hashes, F f) const {
  const std::size_t n = n_;
  const W *pre = hashes.pre, *pow = hashes.pow;
  const std::size_t least = std::max(kLeast, (n + 1) / 2);
  std::size_t count = 0;
  for (std::size_t len = least; len < n; ++len) {
    const W p = pow[len], s = salt<W>(len, kPart);
    for (std::size_t i = 0; i + len <= n; ++i) f(finish(pre[i + len] - times(pre[i], p), s));
    count += n - len + 1;
  }
  return count;
}

template <class F>
std::size_t TextKeys::each_plate_key(F f) const {
  // The drops and parts of the plain keys, a key at a time.
  const int d = near_reach(n_);
  return each_drop(plain_, d, d == 1 ? kNear1 : kNear2, f) + each_part(plain_, f);
}

// Keys of a text with up to `d` code points dropped, itself included (repeats possible).
void drops(const TextKeys& keys, int d, unsigned tag, std::vector<std::uint64_t>& out);
// The keys a listed plate is found by: its drops (those of near_reach code points, tagged kNear1
// for one and kNear2 for two), then its parts a partial read may be.
void plate_keys(std::string_view text, std::vector<std::uint64_t>& out);
// The same keys of the text of `keys`, written from `out` on (plate_key_room() of them at most),
// and their keyed ones from `keyed` on when given; returns the end of the plain ones, and sets
// `*drops_end` to the end of their drops.
std::uint64_t* plate_keys(const TextKeys& keys, std::uint64_t* out, std::uint64_t** drops_end = nullptr,
                          std::uint64_t* keyed = nullptr);
std::size_t plate_key_room(std::size_t code_points);
// A text's plate_keys() in scratch that only grows (its room is not cleared again for every text):
// the plain ones, and the keyed ones of a text measured with a seed.
struct PlateKeys {
  std::vector<std::uint64_t> plain, keyed;
  std::size_t drops = 0, size = 0;  // the first `drops` of the `size` keys are drops
  void of(const TextKeys& keys, bool with_keyed);
};
// Keys drops() gives at most.
std::size_t drop_room(std::size_t code_points, int d);
// The keys of the parts alone.
void parts(const TextKeys& keys, std::vector<std::uint64_t>& out);

// Key -> cars, repeats kept, in the order they were added: a bucket a home (the high bits of a
// key) holding a list of the entries of the keys with that home, in the order added; each car's
// entries linked too. An entry may keep another key of its own, given back when it is dropped.
class CarKeys {
 public:
  std::size_t size() const { return size_; }
  void add(std::uint64_t key, std::int32_t car) { add(&key, 1, car); }
  void add(const std::uint64_t* keys, std::size_t n, std::int32_t car) { add(keys, keys, n, car); }
  // Entries of keys[i] keeping kept[i].
  void add(const std::uint64_t* keys, const std::uint64_t* kept, std::size_t n, std::int32_t car);
  // Room for `more` entries, made at once.
  void reserve(std::size_t more);
  // Drops every entry of `car`, calling `f(kept)` for each (in no order).
  template <class F>
  void remove(std::int32_t car, F f);
  void remove(std::int32_t car) {
    remove(car, [](std::uint64_t) {});
  }
  // Calls `f(car)` for the entries of `key` while it returns true.
  template <class F>
  void find(std::uint64_t key, F f) const;
  // find(k, f) for each key k from `first` to `last`, then `after(k)`; `f` and `after` change
  // nothing of the index. Inlined with them: a lookup's inner loop.
  template <class F, class G>
  [[gnu::always_inline]] void find_each(const std::uint64_t* first, const std::uint64_t* last, F f, G after) const;

 private:
  struct Bucket {
    std::int32_t head = -1, tail = -1;
  };
  struct Node {
    std::uint64_t key, kept;
    std::int32_t car;
    std::int32_t prev, next;  // in its bucket's list
    std::int32_t of_car;      // the car's next entry (in the free list: the next free node)
  };
  // Keys told apart by their high halves (which hold their homes: a key has one bucket).
  static bool same(std::uint64_t a, std::uint64_t b) { return (a ^ b) >> 32 == 0; }
  std::size_t home(std::uint64_t key) const { return key >> shift_; }
  // The buckets made anew, twice as many.
  void grow();
  std::vector<Bucket> buckets_;  // a power of two of them, at least twice as many as entries
  std::vector<Node> nodes_;
  std::vector<std::int32_t> first_;  // car -> its last added entry
  std::int32_t free_ = -1;
  std::size_t size_ = 0;
  unsigned shift_ = 63;  // 64 - log2 of the buckets
};
// Key -> cars in the order added, as CarKeys finds them, for what one frame adds: emptied whole.
class FrameKeys {
 public:
  bool empty() const { return nodes_.empty(); }
  void add(const std::uint64_t* keys, std::size_t n, std::int32_t car);
  // Calls `f(car)` for the entries of `key` while it returns true.
  template <class F>
  void find(std::uint64_t key, F f) const;
  void clear();

 private:
  struct Bucket {
    std::int32_t head = -1, tail = -1;
  };
  struct Node {
    std::uint64_t key;
    std::int32_t car, next;
  };
  std::size_t home(std::uint64_t key) const { return key >> shift_; }
  // The buckets made anew, twice as many, the entries listed again in the order added.
  void grow();
  std::vector<Bucket> buckets_;  // a power of two of them, at least twice as many as entries
  std::vector<Node> nodes_;      // in the order added
  unsigned shift_ = 63;
};

// Keys of texts, without cars: may say yes for a key never added, never no for one added.
class KeyFilter {
 public:
  std::size_t size() const { return size_; }
  bool full() const { return size_ * kBits >= words_ * 64; }
  // Keys it has room for.
  std::size_t room() const { return words_ * 64 / kBits; }
  void add(const std::uint64_t* keys, std::size_t n);
  void add(std::uint64_t key) { add(&key, 1); }
  bool has(std::uint64_t key) const;
  // Empty, with room for `keys` keys.
  void clear(std::size_t keys);
  // Sets the bits of keys one by one, as add() does, without counting them: count() them after.
  // Valid until the filter is made anew.
  class Setter {
   public:
    void operator()(std::uint64_t key) const;

   private:
    friend class KeyFilter;
    Setter(std::uint64_t* bits, std::uint64_t mask) : bits_(bits), mask_(mask) {}
    std::uint64_t* bits_;
    std::uint64_t mask_;
  };
  Setter setter() {
    if (mask_ == 0) clear(64);
    return Setter(bits_.get(), mask_);
  }
  void count(std::size_t n) { size_ += n; }

 private:
  static constexpr std::size_t kBits = 12;  // bits a key, at most
  static constexpr unsigned kProbes = 4;    // bits set a key
  struct Free {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint64_t[], Free> bits_;
  std::size_t words_ = 0;
  std::uint64_t mask_ = 0;  // of a bit's place: words_ * 64 - 1 (0 while there are none)
  std::size_t size_ = 0;
};

// A key's probes: key, key + step, ... (step odd, from its high half); the bit of each is the one
// before turned by the step.
inline void KeyFilter::add(const std::uint64_t* keys, std::size_t n) {
  const Setter set = setter();
  for (const std::uint64_t* end = keys + n; keys != end; ++keys) set(*keys);
  size_ += n;
}

inline void KeyFilter::Setter::operator()(std::uint64_t key) const {
  std::uint64_t bit = 1ull << (key & 63);
  const std::uint64_t step = (key >> 32) | 1;
  const int turn = static_cast<int>(step & 63);
  for (unsigned k = 0; k < kProbes; ++k, key += step, bit = std::rotl(bit, turn)) bits_[(key & mask_) >> 6] |= bit;
}

inline bool KeyFilter::has(std::uint64_t key) const {
  if (mask_ == 0) return false;
  const std::uint64_t mask = mask_, step = (key >> 32) | 1;
  const int turn = static_cast<int>(step & 63);
  const std::uint64_t* bits = bits_.get();
  std::uint64_t bit = 1ull << (key & 63);
  for (unsigned k = 0; k < kProbes; ++k, key += step, bit = std::rotl(bit, turn))
    if (!(bits[(key & mask) >> 6] & bit)) return false;
  return true;
}

template <class F>
inline void CarKeys::remove(std::int32_t car, F f) {
  const auto c = static_cast<std::size_t>(car);
  if (c >= first_.size() || first_[c] < 0) return;
  // At hand in locals: `f` may write anything of its own.
  Node* const nodes = nodes_.data();
  Bucket* const buckets = buckets_.data();
  const unsigned shift = shift_;
  std::size_t n = 1;
  for (std::int32_t x = first_[c];; ++n) {
    const Node node = nodes[x];
    f(node.kept);
    Bucket& b = buckets[node.key >> shift];
    (node.prev >= 0 ? nodes[node.prev].next : b.head) = node.next;
    (node.next >= 0 ? nodes[node.next].prev : b.tail) = node.prev;
    if (node.of_car < 0) {
      // The car's first entry: its chain goes onto the free list whole.
      nodes[x].of_car = free_;
      break;
    }
    x = node.of_car;
  }
  size_ -= n;
  free_ = first_[c];
  first_[c] = -1;
}

template <class F>
inline void CarKeys::find(std::uint64_t key, F f) const {
  if (buckets_.empty()) return;
  for (std::int32_t x = buckets_[home(key)].head; x >= 0;) {
    const Node& node = nodes_[static_cast<std::size_t>(x)];
    if (same(node.key, key) && !f(node.car)) return;
    x = node.next;
  }
}

template <class F, class G>
inline void CarKeys::find_each(const std::uint64_t* first, const std::uint64_t* last, F f, G after) const {
  // The index at hand in locals: the calls cannot change it.
  const Bucket* const buckets = buckets_.data();
  const Node* const nodes = nodes_.data();
  const unsigned shift = shift_;
  for (; first != last; ++first) {
    const std::uint64_t key = *first;
    if (buckets)
      for (std::int32_t x = buckets[key >> shift].head; x >= 0;) {
        const Node& node = nodes[x];
        if (same(node.key, key) && !f(node.car)) break;
        x = node.next;
      }
    after(key);
  }
}

template <class F>
inline void FrameKeys::find(std::uint64_t key, F f) const {
  if (buckets_.empty()) return;
  for (std::int32_t x = buckets_[home(key)].head; x >= 0;) {
    const Node& node = nodes_[static_cast<std::size_t>(x)];
    if ((node.key ^ key) >> 32 == 0 && !f(node.car)) return;
    x = node.next;
  }
}

}  // namespace orv::usecases::plates
