#include "orvane/usecases/plate_texts.hpp"

#include <cstring>

namespace orv::usecases::plates {

namespace {

using fmt::detail::next_cp;

bool ascii(std::string_view s) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    high |= word;
  }
  for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  return !(high & 0x8080808080808080ull);
}

std::u32string decoded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_cp(s, i));
  return out;
}

// Edits (changes, additions, drops, swaps of neighbours) between two sequences, or `cap` + 1
// when more: the table's rows in a band of `cap` around its diagonal.
template <class C>
int edits_seq(const C* x, long n, const C* y, long m, int cap) {
  if (std::abs(n - m) > cap) return cap + 1;
  // A common head and tail take no edits.
  while (n > 0 && m > 0 && *x == *y) ++x, ++y, --n, --m;
  while (n > 0 && m > 0 && x[n - 1] == y[m - 1]) --n, --m;
  if (n == 0 || m == 0) return std::min(static_cast<int>(n + m), cap + 1);
  const int far = cap + 1;
  if constexpr (sizeof(C) == 1) {
    // An edit changes by one at most the longer length less the characters the two share (a
    // swap not at all): more of them than `cap` left unshared, and the texts are far.
    if (n < 256) {
      std::uint8_t count[128] = {};
      for (long i = 0; i < n; ++i) ++count[static_cast<unsigned char>(x[i]) & 127];
      long shared = 0;
      for (long j = 0; j < m; ++j)
        if (std::uint8_t& k = count[static_cast<unsigned char>(y[j]) & 127]; k > 0) --k, ++shared;
      if (std::max(n, m) - shared > cap) return far;
    }
  }
  constexpr long kStack = 64;
  int buf[3 * (kStack + 2)];
  std::vector<int> heap;
  int* rows = buf;
  if (m > kStack) {
    heap.resize(3 * static_cast<std::size_t>(m + 2));
    rows = heap.data();
  }
  int *two = rows, *one = rows + (m + 2), *row = rows + 2 * (m + 2);
  for (long j = 0; j <= m; ++j) one[j] = j <= cap ? static_cast<int>(j) : far;
  one[m + 1] = far;
  for (long i = 1; i <= n; ++i) {
    const long lo = std::max(1L, i - cap), hi = std::min(m, i + cap);
    row[0] = i <= cap ? static_cast<int>(i) : far;
    row[lo - 1] = lo > 1 ? far : row[0];
    row[hi + 1] = far;
    int least = lo == 1 ? row[0] : far;
    for (long j = lo; j <= hi; ++j) {
      int v = std::min({one[j] + 1, row[j - 1] + 1, one[j - 1] + (x[i - 1] != y[j - 1])});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) v = std::min(v, two[j - 2] + 1);
      row[j] = std::min(v, far);
      least = std::min(least, row[j]);
    }
    if (least > cap) return far;
    std::swap(two, one);
    std::swap(one, row);
  }
  return std::min(one[m], far);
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

// At most `cap` edits between `a` and `b`: at once when ascii texts of one length differ in
// `cap` places or fewer.
bool within(std::string_view a, std::string_view b, int cap) {
  if (a.size() == b.size()) {
    int differ = 0;
    unsigned char high = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      differ += a[i] != b[i];
      high |= static_cast<unsigned char>(a[i] | b[i]);
    }
    if (differ <= cap && high < 0x80) return true;
  }
  return edits(a, b, cap) <= cap;
}

// `x` a misread of `plate`: a different text within the plate's reach.
bool near(std::string_view plate, std::string_view x) {
  const std::size_t p = code_points(plate);
  return plate != x && p >= kLeast && code_points(x) >= kLeast && p <= 16 && within(plate, x, near_reach(p));
}

TextKeys::TextKeys(std::string_view s) {
  std::uint64_t* buf = local_;
  if (s.size() > kLocal) {
    heap_.resize(4 * (s.size() + 1));
    buf = heap_.data();
  }
  const std::size_t room = std::max(s.size(), kLocal) + 1;
  std::uint64_t *gap = buf, *pre = buf + room, *pow = buf + 2 * room, *at = buf + 3 * room;
  std::uint64_t h = 0, p = 1;
  std::size_t n = 0;
  pre[0] = h;
  pow[0] = p;
  for (std::size_t i = 0; i < s.size(); ++n) {
    at[n] = i;
    const auto c = static_cast<unsigned char>(s[i]);
    const std::uint64_t cp = c < 0x80 ? (++i, c) : next_cp(s, i);
    gap[n] = cp;
    pre[n + 1] = h = h * kBase + cp + 1;
    pow[n + 1] = p *= kBase;
  }
  at[n] = s.size();
  // The code points made gaps, in place.
  for (std::size_t j = 0; j + 1 < n; ++j) gap[j] = (gap[j] - gap[j + 1]) * pow[n - j - 2];
  if (n > 0) gap[n - 1] = 0;
  n_ = n;
  gap_ = gap, pre_ = pre, pow_ = pow, at_ = at;
}

std::uint64_t* TextKeys::drops(int d, unsigned tag, std::uint64_t* out) const {
  const std::size_t n = n_;
  const std::uint64_t *pre = pre_, *pow = pow_, *gap = gap_;  // (`out` may alias the members)
  *out++ = whole(tag);
  if (n == 0) return out;
  const std::uint64_t one = salt(n - 1, tag), two = salt(n - 2, tag);
  std::uint64_t h = pre[n] - pre[1] * pow[n - 1];  // without code point 0
  for (std::size_t i = 0; i < n; h += gap[i], ++i) {
    if (i > 0 && gap[i - 1] == 0) continue;  // the same drops as the code point before
    *out++ = finish(h, one);
    if (d < 2 || i + 1 == n) continue;
    std::uint64_t h2 = pre[n] + (pre[i] - pre[i + 2]) * pow[n - i - 2];  // without i and i + 1
    for (std::size_t j = i + 1; j < n; h2 += gap[j], ++j) *out++ = finish(h2, two);
  }
  return out;
}

std::uint64_t* TextKeys::parts(std::uint64_t* out) const {
  const std::size_t n = n_;
  const std::uint64_t* pre = pre_;
  for (std::size_t len = std::max(kLeast, (n + 1) / 2); len < n; ++len) {
    const std::uint64_t p = pow_[len], s = salt(len, kPart);
    for (std::size_t i = 0; i + len <= n; ++i) *out++ = finish(pre[i + len] - pre[i] * p, s);
  }
  return out;
}

void drops(const TextKeys& keys, int d, unsigned tag, std::vector<std::uint64_t>& out) {
  const std::size_t n = keys.size(), at = out.size();
  out.resize(at + 1 + n + (d >= 2 ? n * (n - 1) / 2 : 0));  // at most
  out.resize(static_cast<std::size_t>(keys.drops(d, tag, out.data() + at) - out.data()));
}

void parts(const TextKeys& keys, std::vector<std::uint64_t>& out) {
  const std::size_t n = keys.size(), at = out.size();
  std::size_t count = 0;
  for (std::size_t len = std::max(kLeast, (n + 1) / 2); len < n; ++len) count += n - len + 1;
  out.resize(at + count);
  keys.parts(out.data() + at);
}

void plate_keys(std::string_view text, std::vector<std::uint64_t>& out) {
  const TextKeys keys(text);
  const int d = near_reach(keys.size());
  drops(keys, d, d == 1 ? kNear1 : kNear2, out);
  parts(keys, out);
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

void CarKeys::add(const std::uint64_t* keys, std::size_t n, std::int32_t car) {
  const auto c = static_cast<std::size_t>(car);
  if (first_.size() <= c) {
    if (first_.capacity() <= c) first_.reserve(c + c / 8 + 16);  // a slot a car seen: grown gently
    first_.resize(c + 1, -1);
  }
  while (2 * (size_ + n) > buckets_.size()) grow();
  Bucket* const buckets = buckets_.data();
  const unsigned shift = shift_;
  std::int32_t last = first_[c], free = free_;
  for (const std::uint64_t* end = keys + n; keys != end; ++keys) {
    std::int32_t x = free;
    if (x >= 0) {
      free = nodes_[static_cast<std::size_t>(x)].of_car;
    } else {
      x = static_cast<std::int32_t>(nodes_.size());
      nodes_.emplace_back();
    }
    Node* const nodes = nodes_.data();
    Bucket& b = buckets[*keys >> shift];
    nodes[x] = {*keys, car, b.tail, -1, last};
    (b.tail >= 0 ? nodes[b.tail].next : b.head) = x;
    b.tail = last = x;
  }
  free_ = free;
  first_[c] = last;
  size_ += n;
}

void KeyFilter::clear(std::size_t keys) {
  std::size_t words = 16;
  while (words * 64 < keys * kBits) words *= 2;
  bits_.assign(words, 0);
  mask_ = words * 64 - 1;
  size_ = 0;
}

}  // namespace orv::usecases::plates
