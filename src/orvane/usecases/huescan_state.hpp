// Colour tracking state a colour-detection stream keeps for its whole life, held compactly: the
// colour chosen for each identity, and the identities of each bucket ("category:colour", or the
// category alone) with running counts per colour and per category, so that the totals of a frame
// cost nothing that grows with the stream's age.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "orvane/core/value.hpp"
#include "orvane/pipeline/id_table.hpp"

namespace orv::usecases {

// Identity -> [colour, confidence].
class ColourChoices {
 public:
  // The entry of `id` as the host shows it ([colour, confidence], or what the host stored), or
  // null when there is none.
  Value find(const Value& id) const;
  bool contains(const Value& id) const noexcept;
  void set(const Value& id, const Value& colour, const Value& confidence);
  std::size_t size() const noexcept { return ids_.size(); }
  // {id: [colour, confidence]}, in the order the ids came.
  Value value() const;
  // Replaces every entry by those of `entries` (the host's dict).
  void assign(const Map& entries);
  void clear();

 private:
  static constexpr std::uint32_t kAsGiven = 0xffffffffu;  // the entry is in as_given_
  struct Entry {
    std::uint32_t colour;  // position in colours_, or kAsGiven
    Value confidence;
  };
  void put(const Value& id, Entry e, const Value* given);
  pipeline::IdTable ids_;        // id -> position in entries_
  std::vector<Entry> entries_;
  List colours_;                 // the colours met, each once
  Map as_given_;                 // entries that are not [colour, confidence] lists, by position
};

// Bucket key -> the identities in it, with the distinct identities of each colour and category.
class ColourBuckets {
 public:
  // Adds `id` to the bucket `key` (made when absent).
  void add(const Value& key, const Value& id);
  // Takes `id` out of every bucket; the buckets stay.
  void erase(const Value& id);
  void clear();
  bool empty() const noexcept { return keys_.empty(); }
  // {key: set of ids}.
  Value value() const;
  // {colour: distinct ids} over the buckets "category:colour"; {category: distinct ids} over all
  // buckets (the text before the first colon of a text key, else the key itself).
  Value colour_counts() const;
  Value category_counts() const;
  // Identities in at least one bucket.
  std::int64_t distinct_ids() const noexcept { return members_; }

 private:
  struct Bucket {
    Value key;
    std::int64_t colour = -1;  // position in colours_, or -1 for none
    std::size_t category = 0;  // position in categories_
    std::size_t size = 0;
  };
  // The buckets `id` (a number of ids_) is in.
  std::vector<std::uint32_t> buckets_of(std::uint32_t id) const;
  void set_buckets(std::uint32_t id, const std::vector<std::uint32_t>& buckets);
  std::uint32_t bucket_of(const Value& key);

  std::vector<Bucket> buckets_;
  List keys_;
  List colours_, categories_;
  std::vector<std::int64_t> colour_ids_, category_ids_;  // distinct ids by colour and category
  pipeline::IdTable ids_;                                // id -> number
  std::vector<std::uint32_t> first_;                     // per id: 1 + its first bucket, 0: none
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> more_;  // ids in several buckets
  std::int64_t members_ = 0;
};

}  // namespace orv::usecases
