#include "orvane/usecases/plates/text_keys.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace orv::usecases::plates {

namespace {

using fmt::detail::next_cp;

bool ascii(std::string_view s) {
  const std::size_t n = s.size();
  std::uint64_t high = 0, word;
  if (n >= 8) {
    // Whole words, the last one overlapping those before.
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      high |= word;
    }
    std::memcpy(&word, s.data() + n - 8, 8);
    high |= word;
  } else if (n >= 4) {
    // Two words of four that may overlap.
    std::uint32_t a, b;
    std::memcpy(&a, s.data(), 4);
    std::memcpy(&b, s.data() + n - 4, 4);
    high = a | b;
  } else {
    for (const char c : s) high |= static_cast<unsigned char>(c);
  }
  return !(high & 0x8080808080808080ull);
}

std::u32string decoded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_cp(s, i));
  return out;
}

// Edits between two sequences that differ in their last elements (or one empty), or `cap` + 1
// when more: the first element that differs is changed, swapped with its neighbour, dropped or
// added, and the rest measured with one edit less.
template <class C>
int edits_after(const C* x, long n, const C* y, long m, int cap) {
  if (cap == 0) return n + m > 0;  // (texts that differ in their last elements differ)
  while (n > 0 && m > 0 && *x == *y) ++x, ++y, --n, --m;
  if (n == 0 || m == 0) return static_cast<int>(std::min<long>(n + m, cap + 1));
  if (std::abs(n - m) > cap) return cap + 1;
  int rest = edits_after(x + 1, n - 1, y + 1, m - 1, cap - 1);  // at most `cap`
  if (rest > 0 && n > 1 && m > 1 && x[0] == y[1] && x[1] == y[0])
    rest = std::min(rest, edits_after(x + 2, n - 2, y + 2, m - 2, rest - 1));
  if (rest > 0) rest = std::min(rest, edits_after(x + 1, n - 1, y, m, rest - 1));
  if (rest > 0) rest = std::min(rest, edits_after(x, n, y + 1, m - 1, rest - 1));
  return 1 + rest;
}

// Edits (changes, additions, drops, swaps of neighbours) between two sequences, or `cap` + 1
// when more.
template <class C>
int edits_seq(const C* x, long n, const C* y, long m, int cap) {
  if (std::abs(n - m) > cap) return cap + 1;
  // A common head and tail take no edits.
  while (n > 0 && m > 0 && *x == *y) ++x, ++y, --n, --m;
  while (n > 0 && m > 0 && x[n - 1] == y[m - 1]) --n, --m;
  if constexpr (sizeof(C) == 1) {
    // An edit changes by one at most the longer length less the characters the two share (a
    // swap not at all): more of them than `cap` left unshared, and the texts are far. (Under
    // three edits the search below is quicker.)
    if (cap >= 3 && n > 0 && m > 0 && n < 256) {
      std::uint8_t count[128] = {};
      for (long i = 0; i < n; ++i) ++count[static_cast<unsigned char>(x[i]) & 127];
      long shared = 0;
      for (long j = 0; j < m; ++j)
        if (std::uint8_t& k = count[static_cast<unsigned char>(y[j]) & 127]; k > 0) --k, ++shared;
      if (std::max(n, m) - shared > cap) return cap + 1;
    }
  }
  return edits_after(x, n, y, m, cap);
}

}  // namespace

std::size_t code_points_decoded(std::string_view s) {
  if (ascii(s)) return s.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_cp(s, i);
  return n;
}

int edits(std::string_view a, std::string_view b, int cap) {
  if (ascii(a) && ascii(b))
    return edits_seq(a.data(), static_cast<long>(a.size()), b.data(), static_cast<long>(b.size()), cap);
  const std::u32string x = decoded(a), y = decoded(b);
  return edits_seq(x.data(), static_cast<long>(x.size()), y.data(), static_cast<long>(y.size()), cap);
}

// Texts of one length that the word tests do not take told by their places, else by edits().
bool within_searched(std::string_view a, std::string_view b, int cap) {
  if (const std::size_t n = a.size(); n == b.size() && (n < 8 || n > 16)) {
    int differ = 0;
    unsigned char high = 0;
    for (std::size_t i = 0; i < n; ++i) {
      differ += a[i] != b[i];
      high |= static_cast<unsigned char>(a[i] | b[i]);
    }
    if (differ <= cap && high < 0x80) return true;
  }
  return edits(a, b, cap) <= cap;
}

// `x` a misread of `plate`: a different text within the plate's reach.
bool near(std::string_view plate, std::string_view x) {
  const std::size_t p = code_points(plate), q = code_points(x);
  // Texts whose lengths differ by more than the reach are further apart than that.
  const int reach = near_reach(p);
  const std::size_t longer = std::max(p, q), shorter = std::min(p, q);
  return p >= kLeast && q >= kLeast && p <= 16 && longer - shorter <= static_cast<std::size_t>(reach) && plate != x &&
         within(plate, x, reach);
}

namespace {

std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t drawn() {
  try {
    std::random_device device;
    return static_cast<std::uint64_t>(device()) << 32 ^ device();
  } catch (const std::exception&) {
    // No source of randomness: the clock, different in every process still.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

HashSeed& seed_slot() {
  static HashSeed seed = HashSeed::of(drawn());
  return seed;
}

}  // namespace

HashSeed HashSeed::of(std::uint64_t seed) {
  HashSeed s;
  // Odd base and multiplier: a power of the base and a code point times the multiplier are 0 for
  // no code point but 0.
  s.base = splitmix(seed) | 1;
  s.mix = splitmix(seed) | 1;
  s.salt = splitmix(seed);
  s.k0 = splitmix(seed);
  s.k1 = splitmix(seed);
  return s;
}

const HashSeed& process_seed() { return seed_slot(); }

void set_process_seed(const HashSeed& seed) { seed_slot() = seed; }

std::uint64_t text_hash_long(std::string_view s, std::uint64_t k0, std::uint64_t k1) {
  // 16 bytes at a time into the hash so far, the last 16 (which may overlap those before) last.
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = k0 ^ n, a, b;
  for (std::size_t i = 0; i + 16 < n; i += 16) {
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    h = mum(a ^ k1, b ^ h);
  }
  std::memcpy(&a, p + n - 16, 8);
  std::memcpy(&b, p + n - 8, 8);
  return mum(a ^ k1 ^ n, b ^ h);
}

namespace {

// A key written at `out`, or a pair at `out` and `keyed`.
inline void put(std::uint64_t w, std::uint64_t*& out, std::uint64_t*&) { *out++ = w; }
template <class P>
void put(P w, std::uint64_t*& out, std::uint64_t*& keyed) {
  *out++ = w[0];
  *keyed++ = w[1];
}

}  // namespace

TextKeys::TextKeys(std::string_view s, const HashSeed* seed) : keyed_(seed != nullptr) {
  // Three arrays of a place each (of pairs, or of plain keys in the pairs' room) and the places'
  // offsets.
  const std::size_t room = std::max(s.size(), kLocal) + 1;
  Pair* buf = local_;
  at_ = local_at_;
  if (s.size() > kLocal) {
    heap_.resize(3 * room);
    heap_at_.resize(room);
    buf = heap_.data();
    at_ = heap_at_.data();
  }
  if (seed) {
    both_ = {buf, buf + room, buf + 2 * room};
    measure(s, both_, seed);
  } else {
    std::uint64_t* const b = reinterpret_cast<std::uint64_t*>(buf);
    plain_ = {b, b + room, b + 2 * room};
    measure(s, plain_, nullptr);
  }
}

template <class W>
void TextKeys::measure(std::string_view s, Hashes<W> hashes, const HashSeed* seed) {
  constexpr bool kKeyed = std::is_same_v<W, Pair>;
  W *const gap = hashes.gap, *const pre = hashes.pre, *const pow = hashes.pow;
  std::size_t* const at = at_;
  const std::uint64_t kbase = kKeyed ? seed->base : 0, kmix = kKeyed ? seed->mix : 0;
  std::uint64_t h = 0, p = 1, kh = 0, kp = 1;
  std::size_t n = 0;
  pre[0] = W{} + h;
  pow[0] = W{} + p;
  for (std::size_t i = 0; i < s.size(); ++n) {
    at[n] = i;
    const auto c = static_cast<unsigned char>(s[i]);
    const std::uint64_t v = c < 0x80 ? (++i, c) : next_cp(s, i), cp = v * kMix;
    h = h * kBase + cp + kMix;
    p *= kBase;
    if constexpr (kKeyed) {
      const std::uint64_t kcp = v * kmix;
      kh = kh * kbase + kcp + kmix;
      kp *= kbase;
      gap[n][0] = cp, gap[n][1] = kcp;
      pre[n + 1][0] = h, pre[n + 1][1] = kh;
      pow[n + 1][0] = p, pow[n + 1][1] = kp;
    } else {
      gap[n] = cp;
      pre[n + 1] = h;
      pow[n + 1] = p;
    }
  }
  at[n] = s.size();
  // The code points made gaps, in place.
  for (std::size_t j = 0; j + 1 < n; ++j) gap[j] = times(gap[j] - gap[j + 1], pow[n - j - 2]);
  if (n > 0) gap[n - 1] = W{};
  n_ = n;
  salt_ = Pair{0x9E3779B97F4A7C15ull * kMix, kKeyed ? seed->salt : 0};
}


std::uint64_t* TextKeys::drops(int d, unsigned tag, std::uint64_t* out, std::uint64_t* keyed) const {
  return keyed_ ? drops_in(both_, d, tag, out, keyed) : drops_in(plain_, d, tag, out, keyed);
}

std::uint64_t* TextKeys::parts(std::uint64_t* out, std::uint64_t* keyed) const {
  return keyed_ ? parts_in(both_, out, keyed) : parts_in(plain_, out, keyed);
}

template <class W>
std::uint64_t* TextKeys::drops_in(const Hashes<W>& hashes, int d, unsigned tag, std::uint64_t* out,
                                  std::uint64_t* keyed) const {
  // (`out` may alias the members)
  each_drop(hashes, d, tag, [&](W w) { put(w, out, keyed); });
  return out;
}

template <class W>
std::uint64_t* TextKeys::parts_in(const Hashes<W>& hashes, std::uint64_t* out, std::uint64_t* keyed) const {
  each_part(hashes, [&](W w) { put(w, out, keyed); });
  return out;
}

std::size_t drop_room(std::size_t n, int d) { return 1 + n + (d >= 2 ? n * (n - 1) / 2 : 0); }

namespace {

// Parts of lengths from max(kLeast, half) to n - 1: n - len + 1 of each, 2 to m + 1 in all.
std::size_t part_count(std::size_t n) {
  const std::size_t least = std::max(kLeast, (n + 1) / 2);
  const std::size_t m = n > least ? n - least : 0;
  return (m + 1) * (m + 2) / 2 - 1;
}

}  // namespace

std::size_t plate_key_room(std::size_t n) { return drop_room(n, near_reach(n)) + part_count(n); }

void drops(const TextKeys& keys, int d, unsigned tag, std::vector<std::uint64_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + drop_room(keys.size(), d));
  out.resize(static_cast<std::size_t>(keys.drops(d, tag, out.data() + at) - out.data()));
}

void parts(const TextKeys& keys, std::vector<std::uint64_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + part_count(keys.size()));
  keys.parts(out.data() + at);
}

std::uint64_t* plate_keys(const TextKeys& keys, std::uint64_t* out, std::uint64_t** drops_end, std::uint64_t* keyed) {
  const int d = near_reach(keys.size());
  std::uint64_t* const end = keys.drops(d, d == 1 ? kNear1 : kNear2, out, keyed);
  if (drops_end) *drops_end = end;
  return keys.parts(end, keyed ? keyed + (end - out) : nullptr);
}

void PlateKeys::of(const TextKeys& keys, bool with_keyed) {
  const std::size_t room = plate_key_room(keys.size());
  if (plain.size() < room) plain.resize(room);
  if (with_keyed && keyed.size() < room) keyed.resize(room);
  std::uint64_t* end_of_drops;
  const std::uint64_t* const end = plate_keys(keys, plain.data(), &end_of_drops, with_keyed ? keyed.data() : nullptr);
  drops = static_cast<std::size_t>(end_of_drops - plain.data());
  size = static_cast<std::size_t>(end - plain.data());
}

void plate_keys(std::string_view text, std::vector<std::uint64_t>& out) {
  const TextKeys keys(text);
  const std::size_t at = out.size();
  out.resize(at + plate_key_room(keys.size()));
  out.resize(static_cast<std::size_t>(plate_keys(keys, out.data() + at) - out.data()));
}

void CarKeys::grow() {
  std::vector<Bucket> old(std::max<std::size_t>(16, 2 * buckets_.size()));
  old.swap(buckets_);
  shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(buckets_.size()));
  // A bucket's entries go to two, in their order.
  for (const Bucket& from : old) {
    for (std::int32_t x = from.head; x >= 0;) {
      Node& node = nodes_[static_cast<std::size_t>(x)];
      const std::int32_t next = node.next;
      Bucket& b = buckets_[home(node.key)];
      node.prev = b.tail;
      node.next = -1;
      (b.tail >= 0 ? nodes_[static_cast<std::size_t>(b.tail)].next : b.head) = x;
      b.tail = x;
      x = next;
    }
  }
}

void CarKeys::reserve(std::size_t more) {
  while (2 * (size_ + more) > buckets_.size()) grow();
  if (nodes_.capacity() < size_ + more) nodes_.reserve(std::max(size_ + more, 2 * nodes_.capacity()));
}

void CarKeys::add(const std::uint64_t* keys, const std::uint64_t* kept, std::size_t n, std::int32_t car) {
  const auto c = static_cast<std::size_t>(car);
  if (first_.size() <= c) {
    if (first_.capacity() <= c) first_.reserve(c + c / 8 + 16);  // a slot a car seen: grown gently
    first_.resize(c + 1, -1);
  }
  while (2 * (size_ + n) > buckets_.size()) grow();
  // Nodes for every entry on the free list (the nodes not in use), new ones at its head.
  if (const std::size_t unused = nodes_.size() - size_; unused < n) {
    const auto from = static_cast<std::int32_t>(nodes_.size());
    nodes_.resize(nodes_.size() + (n - unused));
    for (auto x = static_cast<std::int32_t>(nodes_.size()); x-- > from;) {
      nodes_[static_cast<std::size_t>(x)].of_car = free_;
      free_ = x;
    }
  }
  Node* const nodes = nodes_.data();
  Bucket* const buckets = buckets_.data();
  const unsigned shift = shift_;
  std::int32_t last = first_[c], free = free_;
  for (const std::uint64_t* end = keys + n; keys != end; ++keys, ++kept) {
    const std::int32_t x = free;
    free = nodes[x].of_car;
    Bucket& b = buckets[*keys >> shift];
    nodes[x] = {*keys, *kept, car, b.tail, -1, last};
    (b.tail >= 0 ? nodes[b.tail].next : b.head) = x;
    b.tail = last = x;
  }
  free_ = free;
  first_[c] = last;
  size_ += n;
}

void FrameKeys::grow() {
  buckets_.assign(std::max<std::size_t>(16, 2 * buckets_.size()), Bucket{});
  shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(buckets_.size()));
  for (std::size_t x = 0; x < nodes_.size(); ++x) {
    Node& node = nodes_[x];
    Bucket& b = buckets_[home(node.key)];
    node.next = -1;
    (b.tail >= 0 ? nodes_[static_cast<std::size_t>(b.tail)].next : b.head) = static_cast<std::int32_t>(x);
    b.tail = static_cast<std::int32_t>(x);
  }
}

void FrameKeys::add(const std::uint64_t* keys, std::size_t n, std::int32_t car) {
  while (2 * (nodes_.size() + n) > buckets_.size()) grow();
  for (const std::uint64_t* end = keys + n; keys != end; ++keys) {
    const auto x = static_cast<std::int32_t>(nodes_.size());
    nodes_.push_back({*keys, car, -1});
    Bucket& b = buckets_[home(*keys)];
    (b.tail >= 0 ? nodes_[static_cast<std::size_t>(b.tail)].next : b.head) = x;
    b.tail = x;
  }
}

void FrameKeys::clear() {
  for (const Node& node : nodes_) buckets_[home(node.key)] = Bucket{};
  nodes_.clear();
}

void KeyFilter::clear(std::size_t keys) {
  std::size_t words = 16;
  while (words * 64 < keys * kBits) words *= 2;
  // Zeroed by the allocator (fresh pages come zeroed), not filled.
  bits_.reset();
  bits_.reset(static_cast<std::uint64_t*>(std::calloc(words, sizeof(std::uint64_t))));
  if (!bits_) throw std::bad_alloc();
  words_ = words;
  mask_ = words * 64 - 1;
  size_ = 0;
}

}  // namespace orv::usecases::plates
