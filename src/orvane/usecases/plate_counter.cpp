// Cars counted by their plates: see plate_counter.hpp and docs/identities.md ("Plates").
#include "orvane/usecases/plate_counter.hpp"

#include <algorithm>
#include <string_view>

#include "orvane/tracker/config.hpp"

namespace orv::usecases {

const std::int64_t PlateCounter::kReach = tracker::TrackerConfig{}.track_buffer;

namespace {

// A plate credited this many reads is read steadily.
constexpr int kSteady = 3;
// A text near a plate read steadily at most this many frames before, on a new track, is that car
// (a misread, or the car found again).
constexpr std::int64_t kMoments = 10;
// A text near a plate read only once or twice at most this many frames before, on a new track,
// waits for its track's next read.
constexpr std::int64_t kJustAfter = 2;
// Frames unread after which a track has ended for what waits on it.
constexpr std::int64_t kEnded = 5;
// Reads in a row of a different text that make the next car on a track: a text far from the
// plate, one near it, and one the car has been misread as before.
constexpr int kNextFar = 3, kNextNear = 4, kNextSeen = 8;
// Texts a car keeps, and misreads it remembers: reads of further texts count as its reads only.
constexpr std::size_t kTexts = 32;

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Characters a misread may change in a plate: one for short plates, two from six on.
int near_reach(std::string_view plate) { return code_points(plate) >= 6 ? 2 : 1; }

// A text short enough to be a near, partial or fuller read of another; a longer one is only ever
// equal (its keys and checks would grow with its length squared).
bool evidential(std::string_view s) {
  constexpr std::size_t n = PlateCounter::kEvidence;
  return s.size() <= n || (s.size() <= 4 * n && code_points(s) <= n);
}

// The code point of `s` at byte `i`; `i` moves past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
  for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

// The code points of `s`, decoded.
std::u32string decoded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

// Edit distance of two sequences at most `d`, in a band of the table.
template <class C>
bool within_seq(const C* x, long n, const C* y, long m, int d) {
  if (std::abs(n - m) > d) return false;
  constexpr int kFar = 1 << 20;
  constexpr long kStack = 64;
  int a[kStack + 1], b[kStack + 1];
  std::vector<int> heap;
  int *row = a, *next = b;
  if (m > kStack) {
    heap.resize(2 * static_cast<std::size_t>(m + 1));
    row = heap.data();
    next = heap.data() + m + 1;
  }
  for (long j = 0; j <= m; ++j) row[j] = j <= d ? static_cast<int>(j) : kFar;
  for (long i = 1; i <= n; ++i) {
    const long lo = std::max(1L, i - d), hi = std::min(m, i + d);
    next[0] = i <= d ? static_cast<int>(i) : kFar;
    if (lo > 1) next[lo - 1] = kFar;
    int least = next[0];
    for (long j = lo; j <= hi; ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (x[i - 1] != y[j - 1])});
      least = std::min(least, next[j]);
    }
    if (hi < m) next[hi + 1] = kFar;
    if (least > d) return false;
    std::swap(row, next);
  }
  return row[m] <= d;
}

// Edit distance (changes, additions, drops of code points) of `a` and `b` at most `d`.
bool within(std::string_view a, std::string_view b, int d) {
  if (ascii(a) && ascii(b))
    return within_seq(a.data(), static_cast<long>(a.size()), b.data(), static_cast<long>(b.size()), d);
  const std::u32string x = decoded(a), y = decoded(b);
  return within_seq(x.data(), static_cast<long>(x.size()), y.data(), static_cast<long>(y.size()), d);
}

// `x` a misread of `plate`: a different text within the plate's reach.
bool near(std::string_view plate, std::string_view x) {
  return plate != x && evidential(plate) && evidential(x) && within(plate, x, near_reach(plate));
}

// `part` held in `whole`, and shorter.
bool held_in(std::string_view part, std::string_view whole) {
  return part.size() < whole.size() && evidential(part) && evidential(whole) &&
         whole.find(part) != std::string_view::npos;
}

// One text held in the other, the two different.
bool holds(std::string_view a, std::string_view b) { return held_in(a, b) || held_in(b, a); }

// Keys of a text and of its parts and drops (the text with code points dropped), from hashes of
// its prefixes: equal texts give equal keys, found without building the texts.
class TextKeys {
 public:
  explicit TextKeys(std::string_view s) {
    glyphs_.reserve(s.size());
    pre_.reserve(s.size() + 1);
    pow_.reserve(s.size() + 1);
    pre_.push_back(0);
    pow_.push_back(1);
    for (std::size_t i = 0; i < s.size();) {
      const std::uint64_t cp = next_code_point(s, i);
      glyphs_.push_back(cp);
      pre_.push_back(pre_.back() * kBase + cp + 1);
      pow_.push_back(pow_.back() * kBase);
    }
  }
  std::size_t size() const { return glyphs_.size(); }
  std::uint64_t whole() const { return part(0, size()); }
  std::uint64_t part(std::size_t a, std::size_t b) const { return finish(span(a, b), b - a); }
  // Without code point i, and without j too when j < size().
  std::uint64_t drop(std::size_t i, std::size_t j) const {
    const std::size_t n = size();
    if (j >= n) return finish(span(0, i) * pow_[n - i - 1] + span(i + 1, n), n - 1);
    return finish((span(0, i) * pow_[j - i - 1] + span(i + 1, j)) * pow_[n - j - 1] + span(j + 1, n), n - 2);
  }
  bool same(std::size_t i, std::size_t j) const { return glyphs_[i] == glyphs_[j]; }

 private:
  static constexpr std::uint64_t kBase = 0x100000001B3ull;
  std::uint64_t span(std::size_t a, std::size_t b) const { return pre_[b] - pre_[a] * pow_[b - a]; }
  static std::uint64_t finish(std::uint64_t h, std::size_t length) {
    h ^= length * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  }
  std::vector<std::uint64_t> glyphs_, pre_, pow_;
};

// Keys of a text with up to `d` code points dropped, itself included (repeats possible).
void drops(const TextKeys& keys, int d, std::vector<std::uint64_t>& out) {
  const std::size_t n = keys.size();
  out.push_back(keys.whole());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && keys.same(i, i - 1)) continue;  // the same drops as the code point before
    out.push_back(keys.drop(i, n));
    if (d >= 2)
      for (std::size_t j = i + 1; j < n; ++j) out.push_back(keys.drop(i, j));
  }
}

// Keys of the parts of a text (runs of its code points) of `least` code points or more, shorter
// than the text (repeats possible).
void parts(const TextKeys& keys, std::size_t least, std::vector<std::uint64_t>& out) {
  const std::size_t n = keys.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + least; j <= n; ++j)
      if (j - i < n) out.push_back(keys.part(i, j));
}

template <class T>
void erase_one(std::vector<T>& v, const T& x) {
  if (const auto it = std::find(v.begin(), v.end(), x); it != v.end()) v.erase(it);
}

}  // namespace

void PlateCounter::Keys::add(std::uint64_t key, std::int32_t car) {
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    shift_ = 32 - static_cast<unsigned>(__builtin_ctzll(slots_.size()));
    for (const Slot& s : old)
      if (s.car >= 0) place(s);
  }
  place({high(key), car});
  ++size_;
}

void PlateCounter::Keys::place(const Slot& s) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(s.key);
  while (slots_[i].car >= 0) i = (i + 1) & mask;
  slots_[i] = s;
}

void PlateCounter::Keys::remove(std::uint64_t whole, std::int32_t car) {
  if (slots_.empty()) return;
  const std::uint32_t key = high(whole);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(key); slots_[i].car >= 0;) {
    if (slots_[i].key != key || slots_[i].car != car) {
      i = (i + 1) & mask;
      continue;
    }
    // Entries after the gap move back into it when that keeps them at or after their own slot,
    // so that every entry stays reachable from its slot without an empty one between.
    std::size_t gap = i;
    for (std::size_t j = (i + 1) & mask; slots_[j].car >= 0; j = (j + 1) & mask)
      if (((j - home(slots_[j].key)) & mask) >= ((j - gap) & mask)) {
        slots_[gap] = slots_[j];
        gap = j;
      }
    slots_[gap] = Slot{};
    --size_;
  }
}

template <class F>
void PlateCounter::Keys::find(std::uint64_t whole, F f) const {
  if (slots_.empty()) return;
  const std::uint32_t key = high(whole);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(key); slots_[i].car >= 0; i = (i + 1) & mask)
    if (slots_[i].key == key && !f(slots_[i].car)) return;
}

std::int32_t PlateCounter::track_of(const Value& id) {
  Value& index = track_index_[id];
  if (index.is_null()) {
    index = Value(static_cast<std::int64_t>(tracks_.size()));
    tracks_.emplace_back().id = id;
  }
  return static_cast<std::int32_t>(index.as_int());
}

const std::string* PlateCounter::plate_of(const Value& track) const {
  const Value* index = track_index_.find(track);
  if (!index) return nullptr;
  const Track& t = tracks_[static_cast<std::size_t>(index->as_int())];
  return t.seen < 0 ? nullptr : &cars_[static_cast<std::size_t>(t.seen)].plate;
}

Map PlateCounter::tracked() const {
  Map out;
  for (const Track& t : tracks_)
    if (t.seen >= 0) out.set(t.id, cars_[static_cast<std::size_t>(t.seen)].plate);
  return out;
}

void PlateCounter::read(const std::vector<PlateRead>& frame) {
  ++now_;
  // The reads evidence ties closest first: a track's own car read, then a text a counted car was
  // listed as, then the rest; so that a car read on a frame is not first taken for a near text's.
  std::vector<std::pair<int, std::int32_t>> order;
  order.reserve(frame.size());
  for (const PlateRead& r : frame) {
    const std::int32_t t = track_of(r.track);
    const Track& track = tracks_[static_cast<std::size_t>(t)];
    const bool own = track.car >= 0 && now_ - track.last <= kReach &&
                     own_read(cars_[static_cast<std::size_t>(track.car)], r.text);
    order.emplace_back(own ? 0 : by_text_.count(r.text) ? 1 : 2, t);
  }
  std::vector<std::size_t> at(frame.size());
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
  std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) { return order[a].first < order[b].first; });
  for (const std::size_t i : at) read_one(order[i].second, frame[i].text);
  settle();
}

bool PlateCounter::own_read(const Car& car, const std::string& text) const {
  if (text == car.plate || holds(car.plate, text)) return true;
  // A text holding a part of the plate that the plate holds (a read with a character more on the
  // other side), or one near a plate read only a few times (a car misread on its first reads).
  for (const CarText& t : car.texts)
    if (held_in(t.text, car.plate) && holds(t.text, text)) return true;
  if (car.plate_credit() >= kSteady || !near(car.plate, text)) return false;
  const auto other = by_text_.find(text);  // another car's plate is not this car's misread
  return other == by_text_.end() || &cars_[static_cast<std::size_t>(other->second)] == &car;
}

void PlateCounter::credit(std::int32_t c, const std::string& text, int reads) {
  Car& car = cars_[static_cast<std::size_t>(c)];
  if (car.texts.empty() && !car.plate.empty()) {
    // A car older than every reach read again: its plate stands as read steadily.
    car.texts.push_back({car.plate, kSteady, kSteady, 0, -1});
    car.plate_at = 0;
  }
  auto at = static_cast<int>(std::find_if(car.texts.begin(), car.texts.end(),
                                          [&](const CarText& t) { return t.text == text; }) -
                             car.texts.begin());
  const int plate_before = car.plate_at;
  bool moved = false;
  if (at == static_cast<int>(car.texts.size())) {
    if (car.texts.size() >= kTexts) {
      car.reads += reads;
      return;
    }
    if (car.recent) file(c, text, true);
    car.texts.push_back({text, 0, 0, 0, -1});
    for (std::size_t i = 0; i + 1 < car.texts.size(); ++i) {
      CarText& other = car.texts[i];
      CarText& added = car.texts.back();
      if (held_in(other.text, text)) {
        // `other` is now held in the new text too: its reads follow its one holder, or go to none.
        const int n = ++other.holders;
        if (n == 1) {
          other.holder = at;
          other.credit -= other.reads;
          added.credit += other.reads;
        } else if (n == 2) {
          car.texts[static_cast<std::size_t>(other.holder)].credit -= other.reads;
        }
        moved = moved || other.reads > 0;
      } else if (held_in(text, other.text)) {
        if (++added.holders == 1) added.holder = static_cast<int>(i);
      }
    }
  }
  CarText& t = car.texts[static_cast<std::size_t>(at)];
  t.reads += reads;
  car.reads += reads;
  const int to = t.holders == 0 ? at : t.holders == 1 ? t.holder : -1;
  if (to >= 0) car.texts[static_cast<std::size_t>(to)].credit += reads;
  if (moved || to >= 0) {
    int best = car.plate_at;
    for (std::size_t i = 0; i < car.texts.size(); ++i)
      if (best < 0 || car.texts[i].credit > car.texts[static_cast<std::size_t>(best)].credit) best = static_cast<int>(i);
    car.plate_at = best;
  }
  if (car.plate_at != plate_before && car.texts[static_cast<std::size_t>(car.plate_at)].text != car.plate)
    plate_changed(c);
}

void PlateCounter::plate_changed(std::int32_t c) {
  Car& car = cars_[static_cast<std::size_t>(c)];
  car.plate = car.texts[static_cast<std::size_t>(car.plate_at)].text;
  if (car.state != State::Counted || car.listed_as.empty()) return;  // not counted yet
  // The listing follows the plate, unless another car is listed as it.
  const auto it = by_text_.find(car.plate);
  if (it != by_text_.end() && it->second != c) return;
  if (--listed_[car.listed_as] == 0) listed_.erase(car.listed_as);
  ++listed_[car.plate];
  car.listed_as = car.plate;
  by_text_.emplace(car.plate, c);
}

std::int32_t PlateCounter::new_car(std::int32_t t, State state) {
  const auto c = static_cast<std::int32_t>(cars_.size());
  Car& car = cars_.emplace_back();
  car.state = state;
  car.first = now_;
  take(t, c);
  return c;
}

void PlateCounter::count(std::int32_t c) {
  Car& car = cars_[static_cast<std::size_t>(c)];
  car.state = State::Counted;
  ++counted_;
  car.listed_as = car.plate;
  ++listed_[car.plate];
  by_text_.emplace(car.plate, c);
  remember(c);
}

void PlateCounter::take(std::int32_t t, std::int32_t c) {
  Car& car = cars_[static_cast<std::size_t>(c)];
  if (car.track >= 0 && car.track != t) {
    // The car has left its former track: that track sees no car until it is read again.
    Track& former = tracks_[static_cast<std::size_t>(car.track)];
    if (former.car == c) {
      clear_run(former, false);
      former.car = -1;
    }
  }
  Track& track = tracks_[static_cast<std::size_t>(t)];
  track.car = track.seen = c;
  car.track = t;
  car.claimed_on = now_;
}

void PlateCounter::remember(std::int32_t c) {
  Car& car = cars_[static_cast<std::size_t>(c)];
  if (car.recent || car.state != State::Counted) return;
  car.recent = true;
  recent_.push_back(c);
  index(c, true);
}

void PlateCounter::index(std::int32_t c, bool add) {
  const Car& car = cars_[static_cast<std::size_t>(c)];
  if (car.texts.empty()) return file(c, car.plate, add);
  for (const CarText& t : car.texts) file(c, t.text, add);
}

void PlateCounter::file(std::int32_t c, const std::string& text, bool add) {
  if (!evidential(text)) return;  // found by equality only
  const TextKeys text_keys(text);
  std::vector<std::uint64_t>& keys = keys_;
  auto into = [&](Keys& table) {
    for (const std::uint64_t k : keys) add ? table.add(k, c) : table.remove(k, c);
    keys.clear();
  };
  keys.clear();
  drops(text_keys, near_reach(text), keys);
  into(near_keys_);
  keys.push_back(text_keys.whole());
  into(exact_keys_);
  parts(text_keys, 3, keys);  // shorter parts would be held in nearly every plate
  into(part_keys_);
}

template <class Test>
bool PlateCounter::has_text(std::int32_t c, Test test) const {
  const Car& car = cars_[static_cast<std::size_t>(c)];
  if (car.texts.empty()) return test(car.plate);
  return std::any_of(car.texts.begin(), car.texts.end(), [&](const CarText& t) { return test(t.text); });
}

void PlateCounter::clear_run(Track& track, bool to_car) {
  if (to_car && track.run_reads > 0 && track.car >= 0) {
    // The run's reads were misreads of the car; a near text read steadily in the run and more
    // often than the plate in all is the car's plate (it was misread on its first reads).
    const std::int32_t c = track.car;
    Car& car = cars_[static_cast<std::size_t>(c)];
    auto& misreads = car.misreads;
    auto it = std::find_if(misreads.begin(), misreads.end(), [&](const auto& m) { return m.first == track.run; });
    if (it == misreads.end() && misreads.size() < kTexts) it = misreads.insert(misreads.end(), {track.run, 0});
    int n = track.run_reads;  // the misreads of it, remembered or not
    if (it != misreads.end()) n = it->second += track.run_reads;
    const auto own = std::find_if(car.texts.begin(), car.texts.end(), [&](const CarText& x) { return x.text == track.run; });
    const int all = n + (own == car.texts.end() ? 0 : own->credit);
    const auto other = by_text_.find(track.run);
    if (track.run_reads >= kSteady && all > car.plate_credit() && near(car.plate, track.run) &&
        (other == by_text_.end() || other->second == c)) {
      if (it != misreads.end()) misreads.erase(it);
      credit(c, track.run, n);
    }
  }
  track.run.clear();
  track.run_reads = 0;
}

void PlateCounter::start(std::int32_t t, const std::string& text, int reads, std::int32_t except) {
  // `except`: the car the track saw, which this text is not (the next car on the track, or a
  // second track reading one car on one frame). From a run, a car read elsewhere on this frame
  // makes the run a misread.
  const bool from_run = except >= 0 && cars_[static_cast<std::size_t>(except)].track == t &&
                        cars_[static_cast<std::size_t>(except)].read_on != now_;
  auto elsewhere = [&](const Car& car) { return car.claimed_on == now_ && car.track != t; };
  auto join = [&](std::int32_t c) {
    take(t, c);
    Car& car = cars_[static_cast<std::size_t>(c)];
    credit(c, text, reads);
    car.read_on = car.last = now_;
    remember(c);
  };
  // The same text as a counted car was ever listed as.
  if (const auto it = by_text_.find(text); it != by_text_.end() && it->second != except) {
    const Car& car = cars_[static_cast<std::size_t>(it->second)];
    if (!elsewhere(car)) return join(it->second);
    if (from_run) {
      Track& track = tracks_[static_cast<std::size_t>(t)];
      track.run = text;
      track.run_reads = reads;
      return clear_run(track, true);
    }
  }
  auto usable = [&](std::int32_t c) {
    const Car& car = cars_[static_cast<std::size_t>(c)];
    return c != except && car.state == State::Counted && now_ - car.last <= kReach && !elsewhere(car);
  };
  // A partial or fuller read of a plate read within the reach: that car, unless it could be several.
  std::vector<std::uint64_t> keys;
  std::vector<std::int32_t> held;
  auto hold = [&](std::int32_t c, bool holding) {
    if (!usable(c) || std::find(held.begin(), held.end(), c) != held.end()) return;
    // The keys may meet by chance: the texts are compared.
    if (has_text(c, [&](const std::string& x) { return holding ? x.size() > text.size() && holds(x, text)
                                                                 : x.size() < text.size() && holds(x, text); }))
      held.push_back(c);
  };
  const bool short_text = evidential(text);  // a longer one ties to equal texts only
  const TextKeys text_keys(short_text ? std::string_view(text) : std::string_view());
  if (short_text) {
    // Two cars settle it: the read counts for neither.
    auto held_in_one = [&](std::int32_t c, bool holding) {
      hold(c, holding);
      return held.size() < 2;
    };
    part_keys_.find(text_keys.whole(), [&](std::int32_t c) { return held_in_one(c, true); });  // texts holding it
    parts(text_keys, 1, keys);
    for (const std::uint64_t k : keys)
      if (held.size() < 2) exact_keys_.find(k, [&](std::int32_t c) { return held_in_one(c, false); });  // texts it holds
  }
  if (held.size() == 1) return join(held.front());
  if (held.size() > 1) {
    const std::int32_t c = new_car(t, State::Void);  // several plates read as one: counts for none
    credit(c, text, reads);
    cars_[static_cast<std::size_t>(c)].read_on = cars_[static_cast<std::size_t>(c)].last = now_;
    return;
  }
  // A text near a plate read moments before on a track not read as it on this frame: read
  // steadily, that car misread (or found again); read once or twice, it waits.
  std::int32_t steady = -1, few = -1;
  if (!from_run && short_text) {
    keys.clear();
    drops(text_keys, 2, keys);
    std::vector<std::int32_t> found;
    for (const std::uint64_t k : keys)
      near_keys_.find(k, [&](std::int32_t c) {
        if (usable(c)) found.push_back(c);
        return true;
      });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    {
      for (const std::int32_t c : found) {
        const Car& car = cars_[static_cast<std::size_t>(c)];
        if (!has_text(c, [&](const std::string& x) { return x == text || near(x, text); })) continue;
        if (car.reads >= kSteady) {
          if (now_ - car.last <= kMoments && (steady < 0 || car.last > cars_[static_cast<std::size_t>(steady)].last))
            steady = c;
        } else if (now_ - car.last <= kJustAfter && (few < 0 || car.last > cars_[static_cast<std::size_t>(few)].last)) {
          few = c;
        }
      }
    }
  }
  if (steady >= 0) {
    const Car& car = cars_[static_cast<std::size_t>(steady)];
    if (own_read(car, text) || has_text(steady, [&](const std::string& x) { return x == text; })) return join(steady);
    take(t, steady);
    Track& track = tracks_[static_cast<std::size_t>(t)];
    track.run = text;
    track.run_reads = reads;
    track.near_start = true;
    if (!track.running) {
      track.running = true;
      running_.push_back(t);
    }
    return;
  }
  const std::int32_t c = new_car(t, few >= 0 ? State::Waiting : State::Counted);
  Car& car = cars_[static_cast<std::size_t>(c)];
  credit(c, text, reads);
  car.read_on = car.last = now_;
  if (few >= 0) {
    car.partner = few;
    waiting_.push_back(c);
  } else {
    count(c);
  }
}

void PlateCounter::read_one(std::int32_t t, const std::string& text) {
  {
    Track& track = tracks_[static_cast<std::size_t>(t)];
    const bool fresh = track.car < 0 || now_ - track.last > kReach;
    track.last = now_;
    if (fresh) {
      clear_run(track, false);
      track.near_start = false;
      return start(t, text, 1, -1);
    }
  }
  std::int32_t c = tracks_[static_cast<std::size_t>(t)].car;
  if (cars_[static_cast<std::size_t>(c)].state == State::Waiting) {
    Car& waiting = cars_[static_cast<std::size_t>(c)];
    const Car& partner = cars_[static_cast<std::size_t>(waiting.partner)];
    erase_one(waiting_, c);
    if (partner.claimed_on == now_ && partner.track != t) {
      count(c);  // the car it may have been is read elsewhere: a car of its own
    } else {
      // Read again: it is that car, read right now.
      const std::int32_t p = waiting.partner;
      waiting.state = State::Void;
      for (const CarText& w : cars_[static_cast<std::size_t>(c)].texts) credit(p, w.text, w.reads);
      take(t, p);
      c = p;
    }
  }
  Car& car = cars_[static_cast<std::size_t>(c)];
  Track& track = tracks_[static_cast<std::size_t>(t)];
  if (car.claimed_on == now_ && car.track != t) {
    // The car is read on another track on this frame: this track sees another car.
    clear_run(track, false);
    track.near_start = false;
    return start(t, text, 1, c);
  }
  if (own_read(car, text)) {
    clear_run(track, true);
    track.near_start = false;
    take(t, c);
    credit(c, text, 1);
    car.read_on = car.last = now_;
    remember(c);
    return;
  }
  if (track.run == text) {
    ++track.run_reads;
  } else {
    clear_run(track, true);
    track.run = text;
    track.run_reads = 1;
  }
  if (!track.running) {
    track.running = true;
    running_.push_back(t);
  }
  const bool like = near(car.plate, text);
  const auto m = std::find_if(car.misreads.begin(), car.misreads.end(), [&](const auto& x) { return x.first == text; });
  const auto own = std::find_if(car.texts.begin(), car.texts.end(), [&](const CarText& x) { return x.text == text; });
  const int before = (m == car.misreads.end() ? 0 : m->second) + (own == car.texts.end() ? 0 : own->reads);
  const int k = !like ? kNextFar : before > 0 ? kNextSeen : kNextNear;
  if (track.run_reads < k) return;
  const auto other = by_text_.find(text);
  if (like && before + track.run_reads > car.plate_credit() && (other == by_text_.end() || other->second == c)) {
    // Read as it more than as its plate: the car's own plate (it was misread on its first reads).
    const int n = track.run_reads;
    clear_run(track, false);
    credit(c, text, n + (m == car.misreads.end() ? 0 : m->second));
    car.read_on = car.last = now_;
    return;
  }
  const int n = track.run_reads;
  clear_run(track, false);
  track.near_start = false;
  start(t, text, n, c);
}

void PlateCounter::settle() {
  // What waits on a track that has ended, or on a car read elsewhere meanwhile, is a car of its own.
  for (std::size_t i = waiting_.size(); i-- > 0;) {
    const std::int32_t c = waiting_[i];
    const Car& car = cars_[static_cast<std::size_t>(c)];
    const Car& partner = cars_[static_cast<std::size_t>(car.partner)];
    if (now_ - tracks_[static_cast<std::size_t>(car.track)].last >= kEnded ||
        (partner.read_on == now_ && partner.track != car.track)) {
      waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
      count(c);
    }
  }
  // A run on a track that has ended: a text far from the plate read twice in a row, or the only
  // text a track tied to a car by a near read was read as (when the car was never read as it), is
  // a car of its own; else misreads.
  for (std::size_t i = running_.size(); i-- > 0;) {
    const std::int32_t t = running_[i];
    Track& track = tracks_[static_cast<std::size_t>(t)];
    if (track.run_reads > 0 && now_ - track.last < kEnded) continue;
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    track.running = false;
    if (track.run_reads == 0 || track.car < 0) continue;
    const std::int32_t c = track.car;
    const Car& car = cars_[static_cast<std::size_t>(c)];
    const bool seen = has_text(c, [&](const std::string& x) { return x == track.run; }) ||
                      std::any_of(car.misreads.begin(), car.misreads.end(), [&](const auto& m) { return m.first == track.run; });
    const bool own = (track.near_start && !seen) ||
                     (track.run_reads >= 2 && !near(car.plate, track.run));
    if (!own) {
      clear_run(track, true);
      continue;
    }
    const std::string text = track.run;
    const int n = track.run_reads;
    clear_run(track, false);
    track.near_start = false;
    start(t, text, n, c);
  }
  // Cars older than every reach keep what equal plates need: their plate and listing.
  for (std::size_t i = recent_.size(); i-- > 0;) {
    const std::int32_t c = recent_[i];
    Car& car = cars_[static_cast<std::size_t>(c)];
    if (now_ - car.last <= kReach) continue;
    if (car.track >= 0 && tracks_[static_cast<std::size_t>(car.track)].running) continue;
    index(c, false);
    car.recent = false;
    std::vector<CarText>().swap(car.texts);
    std::vector<std::pair<std::string, int>>().swap(car.misreads);
    car.plate_at = -1;
    recent_[i] = recent_.back();
    recent_.pop_back();
  }
}

}  // namespace orv::usecases
