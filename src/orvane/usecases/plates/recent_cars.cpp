// The plate counter's index of recent cars and filter of old ones: what a read may be near.
#include "orvane/usecases/plates/counter.hpp"

#include <algorithm>
#include <limits>

namespace orv::usecases {

using namespace plates;

void PlateCounter::evidence(std::int32_t t, const std::string& text, std::int32_t except,
                            std::vector<std::int32_t>& cars, bool& old, std::int64_t read_on) const {
  evidence_of<false>(t, text, except, cars, old, read_on);
}

bool PlateCounter::near_firm_car(std::int32_t t, const std::string& text, std::int32_t except) const {
  firm_near_.clear();
  bool old = false;
  evidence_of<true>(t, text, except, firm_near_, old, -1);
  return !firm_near_.empty();
}

template <bool kFirmOnly>
void PlateCounter::evidence_of(std::int32_t t, const std::string& text, std::int32_t except,
                               std::vector<std::int32_t>& cars, bool& old, std::int64_t read_on) const {
  // A text too long to be near or partial to a plate ties to equal texts only (and has keys for
  // none: its drops and parts would grow with its length squared).
  if (!evidential(text)) return;
  if (read_on < 0) read_on = now_;
  const TextKeys keys(text, seed_);
  const std::size_t n = keys.size();
  // Cars read on another track on the frame it was read on read another text: another car.
  auto usable = [&](std::int32_t c) {
    const Car& car = car_at(c);
    return c != except && !(car.last == read_on && car.track != t) && (!kFirmOnly || car.firm);
  };
  // Among the first `among` cars already.
  auto taken = [&](std::int32_t c, std::size_t among) {
    const auto end = cars.begin() + static_cast<std::ptrdiff_t>(among);
    return std::find(cars.begin(), end, c) != end;
  };
  auto take = [&](std::int32_t c) {
    if (cars.capacity() == 0) cars.reserve(16);  // room for a busy road's near cars at once
    cars.push_back(c);
  };
  auto tied = [&](std::string_view plate) {
    const std::size_t p = code_points(plate);
    return within(plate, text, near_reach(p)) || partial(text, n, plate, p) || partial(plate, p, text, n);
  };
  // The text's own keys as a plate, at hand for filing it once it is counted.
  keyed_text_ = text;
  keyed_.of(keys, true);
  // The probes, in order: its drops of one code point (up to six code points), of two (from four
  // on), then the text whole as a part; the drops its keys as a plate lack made here. The index
  // is probed with their keyed keys, the filter with their plain ones.
  const int reach = near_reach(n);
  if (probe_.size() < drop_room(n, 2)) probe_.resize(drop_room(n, 2)), probe_keyed_.resize(drop_room(n, 2));
  std::uint64_t* const more = probe_.data();
  std::uint64_t* more_end = more;
  if (reach == 2 && n <= 6) more_end = keys.drops(1, kNear1, more, probe_keyed_.data());
  if (reach == 1 && n >= 4) more_end = keys.drops(2, kNear2, more, probe_keyed_.data());
  const std::uint64_t whole[] = {keys.whole(kPart), keys.keyed_whole(kPart)};
  // Plain keys from `first` on, their keyed ones `keyed` places on.
  struct Keys {
    const std::uint64_t *first, *last;
    std::ptrdiff_t keyed;
  };
  const Keys mine{keyed_.plain.data(), keyed_.plain.data() + keyed_.drops, keyed_.keyed.data() - keyed_.plain.data()},
      others{more, more_end, probe_keyed_.data() - more}, part{whole, whole + 1, 1};
  const Keys probes[] = {reach == 1 ? mine : others, reach == 1 ? others : mine, part};
  // A car found by several keys is looked at once (unusable ones too). The cars checked carry this
  // lookup's round, and the last of each low six bits is at hand: most are found by many keys in
  // a row.
  if (checked_.size() < cars_.size()) checked_.resize(cars_.size() + cars_.size() / 2);
  if (++check_round_ == 0) {
    std::fill(checked_.begin(), checked_.end(), 0);
    check_round_ = 1;
  }
  std::uint32_t* const checked = checked_.data();
  const std::uint32_t round = check_round_;
  std::int32_t last_checked[64];
  std::fill(std::begin(last_checked), std::end(last_checked), -1);
  const std::size_t given = cars.size();  // (a car taken here is checked: one not yet, only among these)
  auto check = [&](std::int32_t c) __attribute__((always_inline)) {
    std::int32_t& last = last_checked[c & 63];
    if (last == c || (last >= 0 && checked[c] == round)) return true;
    checked[c] = round;
    last = c;
    if (!usable(c) || taken(c, given)) return true;
    const Car& car = car_at(c);
    if (tied(car.plate) || std::any_of(car.former.begin(), car.former.end(), tied)) take(c);
    return true;
  };
  // Entries the frame holds: those of its hidden cars only where one may tie.
  const plates::FrameKeys* held = nullptr;
  if (holding_) {
    const bool all = read_on != now_ || (static_cast<std::size_t>(t) < read_hidden_.size() &&
                                         read_hidden_[static_cast<std::size_t>(t)] == static_cast<std::uint32_t>(now_));
    held = all ? &held_all() : held_shown_.empty() ? nullptr : &held_shown_;
  }
  for (const Keys& p : probes) {
    if (held) {
      recent_keys_.find_each(p.first + p.keyed, p.last + p.keyed, check,
                             [&](std::uint64_t k) { held->find(k, check); });
    } else {
      recent_keys_.find_each(p.first + p.keyed, p.last + p.keyed, check, [](std::uint64_t) {});
    }
  }
  if constexpr (kFirmOnly) {
    if (!cars.empty()) return;  // (one is all near_firm_car() asks)
  }
  // Fuller reads: a listed plate held in the text.
  auto look_up = [&](std::string_view part) {
    const auto it = by_text_.find(part);
    if (it == by_text_.end()) return;
    if (!car_at(it->second).recent) {
      old = true;
    } else if (usable(it->second) && !taken(it->second, cars.size())) {
      take(it->second);
    }
  };
  // Parts of half the text or more, as partial() takes them.
  const std::size_t least = std::max(kLeast, (n + 1) / 2);
  if (keys.at(n) == n) {
    // Plain ASCII: a part's bytes are its code points, so only the lengths some listed text has.
    for (std::size_t len = least; len < n; ++len) {
      if (len < 63) {
        const std::uint64_t ahead = text_sizes_ >> len;  // (the last bit: 63 bytes and more)
        if (!ahead) break;
        len += static_cast<std::size_t>(__builtin_ctzll(ahead));
        if (len >= n) break;
      } else if (!(text_sizes_ & size_bit(len))) {
        break;
      }
      for (std::size_t i = 0; i + len <= n; ++i) look_up(std::string_view(text.data() + i, len));
    }
  } else {
    for (std::size_t len = least; len < n; ++len)
      for (std::size_t i = 0; i + len <= n; ++i) {
        const std::string_view part(text.data() + keys.at(i), keys.at(i + len) - keys.at(i));
        if (text_sizes_ & size_bit(part.size())) look_up(part);
      }
  }
  // Old cars matter only to a read no recent car is evidence for.
  if (kFirmOnly || !cars.empty() || old || old_keys_.size() == 0) return;
  old = std::any_of(std::begin(probes), std::end(probes), [&](const Keys& p) {
    return std::any_of(p.first, p.last, [&](std::uint64_t k) { return old_keys_.has(k); });
  });
}

const plates::FrameKeys& PlateCounter::held_all() const {
  if (!held_all_made_) {
    const std::uint64_t* keys = held_.data();
    for (const auto& [c, n] : held_cars_) {
      held_all_.add(keys, n, c);
      keys += 2 * n;
    }
    held_all_made_ = true;
  }
  return held_all_;
}

void PlateCounter::remember(std::int32_t c) {
  Car& car = car_at(c);
  if (holding_ && static_cast<std::size_t>(c) >= fresh_) {
    // Counted on this frame: hidden when counted by a read of it, and then tied to by the reads
    // of the tracks reading it.
    const std::size_t i = static_cast<std::size_t>(c) - fresh_;
    if (hidden_.size() <= i) hidden_.resize(i + 1, 0);
    if (!car.recent) hidden_[i] = car.last == now_;
    if (hidden_[i]) read_hidden_[static_cast<std::size_t>(reading_)] = static_cast<std::uint32_t>(now_);
  }
  if (car.recent) return;
  car.recent = true;
  car.filed = true;
  recent_.push_back(c);
  recent_due_ = std::min(recent_due_, older_on(car.last));
  file(c, car.plate);
  for (const std::string& text : car.former) file(c, text);
}

void PlateCounter::file(std::int32_t c, const std::string& text) {
  if (!evidential(text) || code_points(text) < kLeast) return;  // found by equality only
  if (text != keyed_text_) {
    keys_.of(TextKeys(text, seed_), true);
    return add_keys(c, keys_.keyed.data(), keys_.plain.data(), keys_.size);
  }
  add_keys(c, keyed_.keyed.data(), keyed_.plain.data(), keyed_.size);
}

void PlateCounter::add_keys(std::int32_t c, const std::uint64_t* keys, const std::uint64_t* plain, std::size_t n) {
  if (!holding_) return recent_keys_.add(keys, plain, n, c);
  held_cars_.emplace_back(c, static_cast<std::uint32_t>(n));
  held_.insert(held_.end(), keys, keys + n);
  held_.insert(held_.end(), plain, plain + n);
  if (!hidden(c)) held_shown_.add(keys, n, c);
  if (held_all_made_) held_all_.add(keys, n, c);
}

void PlateCounter::place_held() {
  recent_keys_.reserve(held_.size() / 2);
  const std::uint64_t* keys = held_.data();
  for (const auto& [c, n] : held_cars_) {
    recent_keys_.add(keys, keys + n, n, c);
    keys += 2 * n;
  }
  held_cars_.clear();
  held_.clear();
  held_shown_.clear();
  held_all_.clear();
  held_all_made_ = false;
  holding_ = false;
}

void PlateCounter::file_old(std::int32_t c) {
  const Car& car = car_at(c);
  auto add = [&](const std::string& text) {
    if (!evidential(text) || code_points(text) < kLeast) return;
    old_keys_.count(TextKeys(text).each_plate_key(old_keys_.setter()));
  };
  add(car.plate);
  for (const std::string& text : car.former) add(text);
}

void PlateCounter::retire() {
  // Looked for once the first may be (a car's last read only moves on).
  if (now_ < recent_due_) return;
  std::int64_t oldest = std::numeric_limits<std::int64_t>::max();  // the earliest last read of those kept
  for (std::size_t i = recent_.size(); i-- > 0;) {
    const std::int32_t c = recent_[i];
    Car& car = car_at(c);
    if (now_ - car.last <= settings_.reach) {
      oldest = std::min(oldest, car.last);
      continue;
    }
    car.recent = false;
    recent_[i] = recent_.back();
    recent_.pop_back();
    const bool full = old_keys_.full();
    if (!full && car.filed) {
      // Its keys in the index are those of its texts (unless relisted in a way the index did not
      // follow: then made again).
      std::size_t n = 0;
      recent_keys_.remove(c, [set = old_keys_.setter(), &n](std::uint64_t k) {
        set(k);
        ++n;
      });
      old_keys_.count(n);
      continue;
    }
    recent_keys_.remove(c);
    if (!full) {
      file_old(c);
    } else {
      // Made anew, twice the size, from every old car.
      old_keys_.clear(2 * old_keys_.room());
      for (std::size_t k = 0; k < cars_.size(); ++k)
        if (!cars_[k].recent) file_old(static_cast<std::int32_t>(k));
    }
  }
  recent_due_ = oldest == std::numeric_limits<std::int64_t>::max() ? oldest : older_on(oldest);
}

}  // namespace orv::usecases
