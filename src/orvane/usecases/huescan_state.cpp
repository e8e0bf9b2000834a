#include "orvane/usecases/huescan_state.hpp"

#include <algorithm>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"

namespace orv::usecases {

namespace {

constexpr std::size_t kMaxColours = 256;  // past this many colours, entries are kept as given

void need_hashable(const Value& v) {
  if (!v.hashable()) type_error(std::string("unhashable type: '") + v.type_name() + "'");
}

// Position of `v` in `values` (identical values only), added when absent and `limit` allows.
std::int64_t position_in(List& values, const Value& v, std::size_t limit) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (identical(values[i], v)) return static_cast<std::int64_t>(i);
  if (values.size() >= limit) return -1;
  values.push_back(v);
  return static_cast<std::int64_t>(values.size() - 1);
}

}  // namespace

// ---------------------------------------------------------------- colour choices

bool ColourChoices::contains(const Value& id) const noexcept { return ids_.contains(id); }

Value ColourChoices::find(const Value& id) const {
  const std::uint32_t* pos = ids_.find(id);
  if (!pos) return Value();
  const Entry& e = entries_[*pos];
  if (e.colour == kAsGiven) return as_given_.at(Value(static_cast<std::int64_t>(*pos)));
  return Value::list({colours_[e.colour], e.confidence});
}

void ColourChoices::put(const Value& id, Entry e, const Value* given) {
  need_hashable(id);
  const std::uint32_t* known = ids_.find(id);
  const std::uint32_t pos = known ? *known : static_cast<std::uint32_t>(entries_.size());
  const Value slot(static_cast<std::int64_t>(pos));
  if (known) {
    if (entries_[pos].colour == kAsGiven) as_given_.erase(slot);
    entries_[pos] = std::move(e);
  } else {
    ids_.add(id, pos);
    entries_.push_back(std::move(e));
  }
  if (given) as_given_.set(slot, *given);
}

void ColourChoices::set(const Value& id, const Value& colour, const Value& confidence) {
  const std::int64_t c = position_in(colours_, colour, kMaxColours);
  if (c < 0) {
    const Value given = Value::list({colour, confidence});
    put(id, {kAsGiven, Value()}, &given);
  } else {
    put(id, {static_cast<std::uint32_t>(c), confidence}, nullptr);
  }
}

Value ColourChoices::value() const {
  Map out;
  out.reserve(ids_.size());
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    check_interrupts();
    const Entry& e = entries_[ids_.number_at(i)];
    out.set(ids_.key_at(i), e.colour == kAsGiven
                                ? as_given_.at(Value(static_cast<std::int64_t>(ids_.number_at(i))))
                                : Value::list({colours_[e.colour], e.confidence}));
  }
  return Value(std::move(out));
}

void ColourChoices::assign(const Map& entries) {
  ColourChoices fresh;
  for (const auto& [id, entry] : entries) {
    if (entry.is_list() && entry.size() == 2)
      fresh.set(id, entry.as_list()[0], entry.as_list()[1]);
    else
      fresh.put(id, {kAsGiven, Value()}, &entry);
  }
  *this = std::move(fresh);
}

void ColourChoices::clear() { *this = ColourChoices(); }

// ---------------------------------------------------------------- buckets

std::uint32_t ColourBuckets::bucket_of(const Value& key) {
  need_hashable(key);
  for (std::size_t i = 0; i < buckets_.size(); ++i)
    if (buckets_[i].key == key) return static_cast<std::uint32_t>(i);
  Bucket b;
  b.key = key;
  Value category = key;
  if (key.is_str()) {
    const std::string& k = key.str_unchecked();
    const auto colon = k.find(':');
    if (colon != std::string::npos) {
      category = Value(k.substr(0, colon));
      if (colon + 1 < k.size()) {
        b.colour = position_in(colours_, Value(k.substr(colon + 1)), static_cast<std::size_t>(-1));
        if (colour_ids_.size() < colours_.size()) colour_ids_.push_back(0);
      }
    }
  }
  std::size_t c = 0;
  while (c < categories_.size() && !(categories_[c] == category)) ++c;
  if (c == categories_.size()) {
    categories_.push_back(category);
    category_ids_.push_back(0);
  }
  b.category = c;
  buckets_.push_back(std::move(b));
  return static_cast<std::uint32_t>(buckets_.size() - 1);
}

std::vector<std::uint32_t> ColourBuckets::buckets_of(std::uint32_t id) const {
  std::vector<std::uint32_t> out;
  if (first_[id] == 0) return out;
  out.push_back(first_[id] - 1);
  if (const auto it = more_.find(id); it != more_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

void ColourBuckets::set_buckets(std::uint32_t id, const std::vector<std::uint32_t>& buckets) {
  first_[id] = buckets.empty() ? 0 : buckets.front() + 1;
  if (buckets.size() > 1)
    more_[id].assign(buckets.begin() + 1, buckets.end());
  else
    more_.erase(id);
}

void ColourBuckets::add(const Value& key, const Value& id) {
  const std::uint32_t b = bucket_of(key);
  need_hashable(id);
  const std::uint32_t* known = ids_.find(id);
  const auto n = known ? *known : static_cast<std::uint32_t>(first_.size());
  if (!known) {
    ids_.add(id, n);
    first_.push_back(0);
  }
  std::vector<std::uint32_t> in = buckets_of(n);
  if (std::find(in.begin(), in.end(), b) != in.end()) return;
  const Bucket& bucket = buckets_[b];
  auto shares = [&](auto same) { return std::any_of(in.begin(), in.end(), [&](std::uint32_t o) { return same(buckets_[o]); }); };
  if (bucket.colour >= 0 && !shares([&](const Bucket& o) { return o.colour == bucket.colour; }))
    ++colour_ids_[static_cast<std::size_t>(bucket.colour)];
  if (!shares([&](const Bucket& o) { return o.category == bucket.category; })) ++category_ids_[bucket.category];
  if (in.empty()) ++members_;
  ++buckets_[b].size;
  in.push_back(b);
  set_buckets(n, in);
}

void ColourBuckets::erase(const Value& id) {
  const std::uint32_t* known = ids_.find(id);
  if (!known) return;
  const std::vector<std::uint32_t> in = buckets_of(*known);
  if (in.empty()) return;
  std::vector<std::int64_t> colours;
  std::vector<std::size_t> categories;
  for (const std::uint32_t b : in) {
    const Bucket& bucket = buckets_[b];
    --buckets_[b].size;
    if (bucket.colour >= 0 && std::find(colours.begin(), colours.end(), bucket.colour) == colours.end())
      colours.push_back(bucket.colour);
    if (std::find(categories.begin(), categories.end(), bucket.category) == categories.end())
      categories.push_back(bucket.category);
  }
  for (const std::int64_t c : colours) --colour_ids_[static_cast<std::size_t>(c)];
  for (const std::size_t c : categories) --category_ids_[c];
  --members_;
  set_buckets(*known, {});
}

void ColourBuckets::clear() { *this = ColourBuckets(); }

Value ColourBuckets::value() const {
  std::vector<List> members(buckets_.size());
  for (std::uint32_t n = 0; n < first_.size(); ++n) {
    check_interrupts();
    if (first_[n] == 0) continue;
    const Value id = ids_.key_at(n);
    for (const std::uint32_t b : buckets_of(n)) members[b].push_back(id);
  }
  Map out;
  for (std::size_t b = 0; b < buckets_.size(); ++b) out.set(buckets_[b].key, Value::set(std::move(members[b])));
  return Value(std::move(out));
}

Value ColourBuckets::colour_counts() const {
  Map out;
  for (const Bucket& b : buckets_) {
    if (b.colour < 0) continue;
    const Value& colour = colours_[static_cast<std::size_t>(b.colour)];
    if (!out.contains(colour)) out.set(colour, colour_ids_[static_cast<std::size_t>(b.colour)]);
  }
  return Value(std::move(out));
}

Value ColourBuckets::category_counts() const {
  Map out;
  for (const Bucket& b : buckets_) {
    const Value& category = categories_[b.category];
    if (!out.contains(category)) out.set(category, category_ids_[b.category]);
  }
  return Value(std::move(out));
}

}  // namespace orv::usecases
