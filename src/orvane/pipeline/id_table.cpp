#include "orvane/pipeline/id_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::pipeline {

namespace {
std::size_t spread(std::int64_t key) noexcept {
  auto h = static_cast<std::uint64_t>(key);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return static_cast<std::size_t>(h ^ (h >> 33));
}
}  // namespace

namespace {
constexpr std::size_t kMaxPrefixes = 16;
constexpr std::size_t kMaxPrefix = 32;

// A text as a prefix and a number written plainly after it (at most 18 digits, no sign, no
// leading zero but in "0"): one text, one split.
std::optional<std::pair<std::string_view, std::int64_t>> split_number(std::string_view s) noexcept {
  std::size_t i = s.size();
  while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
  const std::size_t digits = s.size() - i;
  if (digits == 0 || digits > 18 || (digits > 1 && s[i] == '0') || i > kMaxPrefix) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t k = i; k < s.size(); ++k) n = n * 10 + (s[k] - '0');
  return std::pair{s.substr(0, i), n};
}

std::optional<std::size_t> prefix_of(const std::vector<std::string>& prefixes, std::string_view p) noexcept {
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    if (prefixes[i] == p) return i;
  return std::nullopt;
}
}  // namespace

Value LibraryId::make(std::int64_t n) { return Value(std::shared_ptr<Object>(std::make_shared<LibraryId>(n))); }

Value LibraryId::split(std::int64_t n, std::string name) {
  return Value(std::shared_ptr<Object>(std::make_shared<LibraryId>(n, std::move(name))));
}

std::string LibraryId::repr() const {
  std::string out(1, '\'');
  out.append(maker_ == Maker::Split ? name_ : "auto-" + std::to_string(n_)).push_back('\'');
  return out;
}

bool LibraryId::equals(const Object& other) const noexcept {
  if (typeid(other) != typeid(LibraryId)) return false;
  const auto& o = static_cast<const LibraryId&>(other);
  return o.n_ == n_ && o.maker_ == maker_;
}

std::size_t LibraryId::hash() const noexcept {
  return spread(n_ ^ (maker_ == Maker::Split ? 0x73706c6974 : 0x6c6962));
}

namespace {
constexpr std::string_view kCallers = "caller:";

// Whether a text has a name's form: "~" and digits at its end.
bool named_like_a_split(std::string_view t) {
  std::size_t i = t.size();
  while (i > 0 && t[i - 1] >= '0' && t[i - 1] <= '9') --i;
  return i < t.size() && i > 0 && t[i - 1] == '~';
}
}  // namespace

namespace {
// A text as the "caller:"s before it and the rest.
std::pair<std::size_t, std::string_view> callers_and_rest(std::string_view t) {
  std::size_t callers = 0;
  for (; t.starts_with(kCallers); ++callers) t.remove_prefix(kCallers.size());
  return {callers, t};
}
}  // namespace

Value SplitNames::founded(const Value& raw_id) {
  if (!raw_id.is_str() || !named_like_a_split(raw_id.str_unchecked())) return raw_id;
  const std::string& text = raw_id.str_unchecked();
  const auto [callers, rest] = callers_and_rest(text);
  const std::string key(rest);
  const auto given = given_.find(key);
  const bool reads_as_given = given != given_.end() && given->second <= callers;
  auto [taken, fresh] = taken_.try_emplace(key, callers);
  if (!fresh) taken->second = std::max(taken->second, callers);
  return reads_as_given ? Value(std::string(kCallers) + text) : raw_id;
}

Value SplitNames::split(const Value& raw_id) {
  const std::string text = raw_id.is_str() ? raw_id.str_unchecked() : fmt::str(raw_id);
  const auto [callers, rest] = callers_and_rest(text);
  std::string name, key;
  for (;;) {
    name = text + "~" + std::to_string(++count_);
    key = std::string(rest) + "~" + std::to_string(count_);
    const auto taken = taken_.find(key);
    if (taken == taken_.end() || taken->second < callers) break;
  }
  auto [given, fresh] = given_.try_emplace(std::move(key), callers);
  if (!fresh) given->second = std::min(given->second, callers);
  return LibraryId::split(count_, std::move(name));
}

void RivalCheck::start(std::size_t claims) {
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, 2 * claims));
  if (slots_.size() < size || ++stamp_ == 0) {
    slots_.assign(std::max(size, slots_.size()), Slot{0, 0, nullptr, 0});
    stamp_ = 1;
  }
  mask_ = slots_.size() - 1;
}

std::optional<std::int64_t> IdTable::integer_of(const Value& key) noexcept {
  switch (key.kind()) {
    case Kind::Int: return key.int_unchecked();
    case Kind::Bool: return key.bool_unchecked() ? 1 : 0;
    case Kind::Real: {
      const double d = key.real_unchecked();
      if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<std::int64_t>(d);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<std::pair<std::uint32_t, std::int64_t>> IdTable::prefixed(const Value& key) const noexcept {
  if (const LibraryId* l = LibraryId::tracker_of(key)) return std::pair{kLibrary, l->number()};
  if (!key.is_str() || prefixes_.empty()) return std::nullopt;
  const auto split = split_number(key.str_unchecked());
  if (!split) return std::nullopt;
  const auto p = prefix_of(prefixes_, split->first);
  if (!p) return std::nullopt;
  return std::pair{kPrefixed | static_cast<std::uint32_t>(*p), split->second};
}

std::optional<std::pair<std::uint32_t, std::int64_t>> IdTable::prefixed(const Value& key, bool add) {
  if (const LibraryId* l = LibraryId::tracker_of(key)) return std::pair{kLibrary, l->number()};
  if (!key.is_str()) return std::nullopt;
  const auto split = split_number(key.str_unchecked());
  if (!split) return std::nullopt;
  auto p = prefix_of(prefixes_, split->first);
  if (!p) {
    if (!add || prefixes_.size() >= kMaxPrefixes) return std::nullopt;
    prefixes_.emplace_back(split->first);
    p = prefixes_.size() - 1;
  }
  return std::pair{kPrefixed | static_cast<std::uint32_t>(*p), split->second};
}

namespace {
// The slot an id starts its search at; `tag`: 0 for integers.
std::size_t start_of(std::int64_t key, std::uint32_t tag, std::size_t mask) noexcept {
  return spread(key ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(tag) * 0x9e3779b97f4a7c15ULL)) & mask;
}
constexpr auto kAnyOfKey = [](const auto&) noexcept { return true; };
// Ids handed over for each id added once a table grew: all are within a sixteenth of the adds to
// its next growth.
constexpr std::size_t kHandOverPerAdd = 16;
// The next table (twice as large) is emptied from 15/32 full on (growth at half full), this many
// slots an add: twice what it takes. Both tables are held only that long.
constexpr std::size_t kClearedPerAdd = 128;
}  // namespace

IdTable::Slots::Slots(std::size_t n) : at(static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t)))), size(n) {
  if (!at) throw std::bad_alloc();
}

IdTable::Slots::Slots(const Slots& o) : Slots() {
  if (o.size == 0) return;
  *this = Slots(o.size);
  std::memcpy(at.get(), o.at.get(), o.ready * sizeof(std::uint32_t));
  ready = o.ready;
}

void IdTable::Slots::clear_some(std::size_t n) noexcept {
  n = std::min(n, size - ready);
  std::memset(at.get() + ready, 0, n * sizeof(std::uint32_t));
  ready += n;
}

template <class Same>
const std::uint32_t* IdTable::probe(const Slots& slots, std::int64_t key, std::uint32_t tag,
                                    const Same& same) const noexcept {
  if (slots.size == 0) return nullptr;
  const std::size_t mask = slots.size - 1;
  for (std::size_t s = start_of(key, tag, mask);; s = (s + 1) & mask) {
    const std::uint32_t p = slots.at[s];
    if (p == 0) return nullptr;
    const Entry& e = entries_[p - 1];
    if (e.key == key && tag_of(e) == tag && same(e)) return &e.number;
  }
}

template <class Same>
const std::uint32_t* IdTable::find_slot(std::int64_t key, std::uint32_t tag, const Same& same) const noexcept {
  if (const std::uint32_t* n = probe(slots_, key, tag, same)) return n;
  return moved_ < old_end_ ? probe(old_, key, tag, same) : nullptr;
}

const std::uint32_t* IdTable::find_int(std::int64_t key) const noexcept { return find_slot(key, 0, kAnyOfKey); }

const std::uint32_t* IdTable::find(const Value& key) const noexcept {
  if (const auto k = integer_of(key)) return find_slot(*k, 0, kAnyOfKey);
  if (const auto pf = prefixed(key)) return find_slot(pf->second, pf->first, kAnyOfKey);
  if (others_.empty()) return nullptr;
  return find_slot(static_cast<std::int64_t>(key.hash()), kHashed,
                   [&](const Entry& e) { return key == others_[(e.other & ~kHashed) - 1]; });
}

void IdTable::index(std::uint32_t pos) {
  const Entry& e = entries_[pos];
  const std::size_t mask = slots_.size - 1;
  std::size_t s = start_of(e.key, tag_of(e), mask);
  while (slots_.at[s] != 0) s = (s + 1) & mask;
  slots_.at[s] = pos + 1;
}

void IdTable::hand_over(std::size_t n) noexcept {
  for (; n > 0 && moved_ < old_end_; --n) index(static_cast<std::uint32_t>(moved_++));
  if (moved_ == old_end_ && old_.size != 0) {
    old_ = Slots();
    old_end_ = moved_ = 0;
  }
}

void IdTable::grow() {
  // The last handing over and the emptying end first (they have, unless the table was copied).
  hand_over(old_end_);
  const std::size_t size = std::max<std::size_t>(16, slots_.size * 2);
  if (next_.size != size) next_ = Slots(size);
  next_.clear_some(size);
  old_end_ = entries_.size() - 1;  // all but the entry being added
  moved_ = 0;
  old_ = std::move(slots_);
  slots_ = std::move(next_);
  next_ = Slots();
}

void IdTable::add(const Value& key, std::uint32_t number) {
  if (entries_.size() >= 0xffffffffu - 1 || others_.size() >= kHashed - 2) runtime_error("too many identities");
  const auto pos = static_cast<std::uint32_t>(entries_.size());
  Entry e{0, number, 0};
  if (const std::optional<std::int64_t> k = integer_of(key)) {
    e.key = *k;
  } else if (const auto pf = prefixed(key, true)) {
    e.key = pf->second;
    e.other = pf->first;
  } else {
    e.key = static_cast<std::int64_t>(key.hash());
    e.other = kHashed;
  }
  if (!key.is_int() && !(e.other & kPrefixed)) {
    others_.push_back(key);
    e.other |= static_cast<std::uint32_t>(others_.size());
  }
  entries_.push_back(e);
  // At most half full: a probe meets an empty slot soon.
  if (2 * entries_.size() > slots_.size) grow();
  index(pos);
  hand_over(kHandOverPerAdd);
  if (32 * entries_.size() >= 15 * slots_.size) {
    if (next_.size == 0) next_ = Slots(2 * slots_.size);
    next_.clear_some(kClearedPerAdd);
  }
}

bool IdTable::insert(const Value& key, std::uint32_t number) {
  if (find(key)) return false;
  add(key, number);
  return true;
}

Value IdTable::key_at(std::size_t i) const {
  const Entry& e = entries_[i];
  if (e.other == 0) return Value(e.key);
  if (e.other == kLibrary) return LibraryId::make(e.key);
  if (e.other & kPrefixed) return Value(prefixes_[e.other & ~kPrefixed] + std::to_string(e.key));
  return others_[(e.other & ~kHashed) - 1];
}

Value IdTable::shown_at(std::size_t i) const {
  const Entry& e = entries_[i];
  if (e.other == kLibrary) return Value(*LibraryId(e.key).host_text());
  return key_at(i);
}

List IdTable::keys() const {
  List out;
  out.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) out.push_back(key_at(i));
  return out;
}

List IdTable::shown_keys() const {
  List out;
  out.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) out.push_back(shown_at(i));
  return out;
}

void IdTable::clear() noexcept {
  entries_.clear();
  slots_ = Slots();
  next_ = Slots();
  old_ = Slots();
  old_end_ = moved_ = 0;
  prefixes_.clear();
  others_.clear();
}

std::size_t IdSets::position(const Value& key) {
  if (const Value* p = index_.find(key)) return static_cast<std::size_t>(p->int_unchecked());
  index_.append_new(key, Value(static_cast<std::int64_t>(sets_.size())));
  sets_.emplace_back(key, IdTable());
  return sets_.size() - 1;
}

const IdTable* IdSets::find(const Value& key) const noexcept {
  const Value* p = index_.find(key);
  return p ? &sets_[static_cast<std::size_t>(p->int_unchecked())].second : nullptr;
}

Value IdSets::value() const {
  Map out;
  for (const auto& [k, set] : sets_) out.set(k, Value::set(set.keys()));
  return Value(std::move(out));
}

void IdList::push_back(const Value& v) {
  if (v.is_int()) {
    ints_.push_back(v.int_unchecked());
    tags_.push_back(0);
    return;
  }
  if (const LibraryId* l = LibraryId::tracker_of(v)) {
    ints_.push_back(l->number());
    tags_.push_back(kLibrary);
    return;
  }
  if (v.is_str())
    if (const auto split = split_number(v.str_unchecked())) {
      auto p = prefix_of(prefixes_, split->first);
      if (!p && prefixes_.size() < kMaxPrefixes) {
        prefixes_.emplace_back(split->first);
        p = prefixes_.size() - 1;
      }
      if (p) {
        ints_.push_back(split->second);
        tags_.push_back(static_cast<std::uint8_t>(*p + 1));
        return;
      }
    }
  ints_.push_back(static_cast<std::int64_t>(others_.size()));
  tags_.push_back(kOther);
  others_.push_back(v);
}

Value IdList::operator[](std::size_t i) const {
  const std::uint8_t tag = tags_[i];
  if (tag == 0) return Value(ints_[i]);
  if (tag == kLibrary) return LibraryId::make(ints_[i]);
  if (tag != kOther) return Value(prefixes_[tag - 1u] + std::to_string(ints_[i]));
  return others_[static_cast<std::size_t>(ints_[i])];
}

void IdList::clear() noexcept {
  ints_.clear();
  tags_.clear();
  prefixes_.clear();
  others_.clear();
}

}  // namespace orv::pipeline
