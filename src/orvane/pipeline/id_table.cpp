#include "orvane/pipeline/id_table.hpp"

#include <algorithm>
#include <cmath>

#include "orvane/core/errors.hpp"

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

const std::uint32_t* IdTable::find_int(std::int64_t key) const noexcept {
  if (ints_ == 0) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = spread(key) & mask;; s = (s + 1) & mask) {
    const std::uint32_t p = slots_[s];
    if (p == 0) return nullptr;
    if (entries_[p - 1].key == key) return &entries_[p - 1].number;
  }
}

const std::uint32_t* IdTable::find(const Value& key) const noexcept {
  if (const auto k = integer_of(key)) return find_int(*k);
  if (other_index_.empty()) return nullptr;
  const Value* pos = other_index_.find(key);
  return pos ? &entries_[static_cast<std::size_t>(pos->int_unchecked())].number : nullptr;
}

void IdTable::grow() {
  const std::size_t size = std::max<std::size_t>(16, slots_.size() * 2);
  slots_.assign(size, 0);
  for (std::size_t p = 0; p < entries_.size(); ++p)
    if (entries_[p].other == 0 || integer_of(others_[entries_[p].other - 1]))
      index_int(static_cast<std::uint32_t>(p));
}

void IdTable::index_int(std::uint32_t pos) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = spread(entries_[pos].key) & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = pos + 1;
}

void IdTable::add(const Value& key, std::uint32_t number) {
  if (entries_.size() >= 0xffffffffu - 1) runtime_error("too many identities");
  const auto pos = static_cast<std::uint32_t>(entries_.size());
  const std::optional<std::int64_t> k = integer_of(key);
  Entry e{k ? *k : 0, number, 0};
  if (!key.is_int()) {
    others_.push_back(key);
    e.other = static_cast<std::uint32_t>(others_.size());
  }
  entries_.push_back(e);
  if (k) {
    // At most half full: a probe meets an empty slot soon.
    if (2 * (ints_ + 1) > slots_.size()) {
      ++ints_;
      grow();
    } else {
      ++ints_;
      index_int(pos);
    }
  } else {
    other_index_.append_new(key, Value(static_cast<std::int64_t>(pos)));
  }
}

bool IdTable::insert(const Value& key, std::uint32_t number) {
  if (find(key)) return false;
  add(key, number);
  return true;
}

Value IdTable::key_at(std::size_t i) const {
  const Entry& e = entries_[i];
  return e.other ? others_[e.other - 1] : Value(e.key);
}

List IdTable::keys() const {
  List out;
  out.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) out.push_back(key_at(i));
  return out;
}

void IdTable::clear() noexcept {
  entries_.clear();
  entries_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  ints_ = 0;
  others_.clear();
  other_index_.clear();
}

std::size_t IdSets::position(const Value& key) {
  for (std::size_t i = 0; i < sets_.size(); ++i)
    if (sets_[i].first == key) return i;
  sets_.emplace_back(key, IdTable());
  return sets_.size() - 1;
}

const IdTable* IdSets::find(const Value& key) const noexcept {
  for (const auto& [k, set] : sets_)
    if (k == key) return &set;
  return nullptr;
}

Value IdSets::value() const {
  Map out;
  for (const auto& [k, set] : sets_) out.set(k, Value::set(set.keys()));
  return Value(std::move(out));
}

void IdList::push_back(const Value& v) {
  if (v.is_int() && v.int_unchecked() != kOther) {
    ints_.push_back(v.int_unchecked());
    return;
  }
  others_.emplace_back(ints_.size(), v);
  ints_.push_back(kOther);
}

Value IdList::operator[](std::size_t i) const {
  if (ints_[i] != kOther) return Value(ints_[i]);
  const auto it = std::lower_bound(others_.begin(), others_.end(), i,
                                   [](const std::pair<std::size_t, Value>& o, std::size_t at) { return o.first < at; });
  return it->second;
}

void IdList::clear() noexcept {
  ints_.clear();
  others_.clear();
}

}  // namespace orv::pipeline
