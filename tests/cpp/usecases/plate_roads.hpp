// Seeded plate-reading streams shaped like roads, with their truth: frames of (track, text) reads
// and the number of cars on them. A rule is scored by the cars it counts wrongly at the end of a
// stream (after 70 frames without reads; right after the frame for a still image) and by whether
// its total ever fell. Shared by the plate counter's test and its bench.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plate_roads {

struct Read {
  std::int64_t track;
  std::string text;
};
using Frame = std::vector<Read>;

struct Road {
  std::vector<Frame> frames;
  int cars = 0;
  bool still = false;  // scored right after its one frame
};

enum class Kind { Digits4, Digits6, Mixed7 };

using Rng = std::mt19937_64;

inline int pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
inline bool chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

inline std::string plate_of(Rng& rng, Kind kind) {
  static const char kDigits[] = "0123456789";
  static const char kAlnum[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
  std::string s;
  if (kind == Kind::Mixed7) {
    for (int i = 0; i < 7; ++i) s.push_back(kAlnum[pick(rng, 0, 32)]);
  } else {
    for (int i = 0, n = kind == Kind::Digits4 ? 4 : 6; i < n; ++i) s.push_back(kDigits[pick(rng, 0, 9)]);
  }
  return s;
}

// `n` different plates of one kind.
inline std::vector<std::string> plates_of(Rng& rng, Kind kind, int n) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (static_cast<int>(out.size()) < n)
    if (std::string p = plate_of(rng, kind); seen.insert(p).second) out.push_back(std::move(p));
  return out;
}

// `n` consecutive plates: three letters, then a number counting up (one character apart, two at
// a carry).
inline std::vector<std::string> consecutive_plates(Rng& rng, int n) {
  std::string head = plate_of(rng, Kind::Mixed7).substr(0, 4);
  const int first = pick(rng, 100, 900);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(head + std::to_string(first + i));
  return out;
}

// One character of `plate` read as another.
inline std::string confusion(Rng& rng, const std::string& plate) {
  static const char kAlnum[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
  std::string s = plate;
  const auto at = static_cast<std::size_t>(pick(rng, 0, static_cast<int>(s.size()) - 1));
  while (s[at] == plate[at]) s[at] = kAlnum[pick(rng, 0, 32)];
  return s;
}

// Frames `at` and on, made as needed.
inline Frame& frame_at(Road& road, std::size_t at) {
  if (road.frames.size() <= at) road.frames.resize(at + 1);
  return road.frames[at];
}

// One frame, 1-4 plates of mixed kinds on tracks of their own.
inline Road still_image(Rng& rng) {
  Road road;
  road.still = true;
  const int n = pick(rng, 1, 4);
  std::set<std::string> seen;
  Frame f;
  while (static_cast<int>(f.size()) < n)
    if (std::string p = plate_of(rng, static_cast<Kind>(pick(rng, 0, 2))); seen.insert(p).second)
      f.push_back({static_cast<std::int64_t>(f.size()) + 1, p});
  road.frames.push_back(std::move(f));
  road.cars = n;
  return road;
}

// 300 cars, each on a track of its own, read 1 to `most` times on consecutive frames, a car every
// `every` frames.
inline Road drive_by(Rng& rng, Kind kind, int most, int every) {
  Road road;
  const std::vector<std::string> plates = plates_of(rng, kind, 300);
  for (int car = 0; car < 300; ++car)
    for (int i = 0, n = pick(rng, 1, most); i < n; ++i)
      frame_at(road, static_cast<std::size_t>(car * every + i)).push_back({car + 1, plates[static_cast<std::size_t>(car)]});
  road.cars = 300;
  return road;
}

// 150 cars of 7 characters, each in view 20-60 frames, 2-4 in view at once, read on 80 % of their
// frames: as one of the car's three own confusions with probability `misread`, without the last
// character 5 % of the time, else right. A car's track breaks (a new track number) with
// probability `breaks` a frame.
inline Road slow_traffic(Rng& rng, double misread, double breaks) {
  struct Car {
    std::string plate;
    std::vector<std::string> confusions;
    int left;
    std::int64_t track;
  };
  Road road;
  const std::vector<std::string> plates = plates_of(rng, Kind::Mixed7, 150);
  std::vector<Car> in_view;
  std::size_t next = 0;
  std::int64_t tracks = 0;
  for (std::size_t f = 0; next < plates.size() || !in_view.empty(); ++f) {
    while (next < plates.size() && (in_view.size() < 2 || (in_view.size() < 4 && chance(rng, 0.08)))) {
      Car car{plates[next++], {}, pick(rng, 20, 60), ++tracks};
      while (car.confusions.size() < 3)
        if (std::string c = confusion(rng, car.plate);
            std::find(car.confusions.begin(), car.confusions.end(), c) == car.confusions.end())
          car.confusions.push_back(c);
      in_view.push_back(std::move(car));
      if (!chance(rng, 0.3)) break;  // mostly one car enters a frame
    }
    Frame& frame = frame_at(road, f);
    for (Car& car : in_view) {
      if (chance(rng, breaks)) car.track = ++tracks;
      if (!chance(rng, 0.8)) continue;
      std::string text = car.plate;
      if (chance(rng, misread)) text = car.confusions[static_cast<std::size_t>(pick(rng, 0, 2))];
      else if (chance(rng, 0.05)) text.pop_back();
      frame.push_back({car.track, text});
    }
    for (Car& car : in_view) --car.left;
    in_view.erase(std::remove_if(in_view.begin(), in_view.end(), [](const Car& c) { return c.left <= 0; }),
                  in_view.end());
  }
  road.cars = 150;
  return road;
}

// 3-6 cars side by side with consecutive plates for 40 frames, each read every frame, as a
// neighbour's plate with probability 0.2.
inline Road fleet(Rng& rng) {
  Road road;
  const int n = pick(rng, 3, 6);
  const std::vector<std::string> plates = consecutive_plates(rng, n);
  for (int f = 0; f < 40; ++f) {
    Frame frame;
    for (int car = 0; car < n; ++car) {
      int read = car;
      if (chance(rng, 0.2)) read = car == 0 ? 1 : car == n - 1 ? n - 2 : car + (chance(rng, 0.5) ? 1 : -1);
      frame.push_back({car + 1, plates[static_cast<std::size_t>(read)]});
    }
    road.frames.push_back(std::move(frame));
  }
  road.cars = n;
  return road;
}

enum class Gate { Near5, Near9Gaps, Random3 };

// 20 cars one after another on one track: consecutive plates read 5 times each back to back, or
// 9 times with 5 empty frames between; or random plates read 3 times each.
inline Road gate_queue(Rng& rng, Gate gate) {
  Road road;
  const std::vector<std::string> plates =
      gate == Gate::Random3 ? plates_of(rng, Kind::Mixed7, 20) : consecutive_plates(rng, 20);
  const int reads = gate == Gate::Near5 ? 5 : gate == Gate::Near9Gaps ? 9 : 3;
  for (const std::string& p : plates) {
    for (int i = 0; i < reads; ++i) road.frames.push_back({{1, p}});
    if (gate == Gate::Near9Gaps) road.frames.resize(road.frames.size() + 5);
  }
  road.cars = 20;
  return road;
}

// Three cars side by side, plates one digit apart, 40 frames; each frame the tracker swaps two
// cars' tracks with probability 0.05.
inline Road swapped_tracks(Rng& rng) {
  Road road;
  const std::vector<std::string> plates = consecutive_plates(rng, 3);
  std::int64_t track_of[3] = {1, 2, 3};
  for (int f = 0; f < 40; ++f) {
    if (chance(rng, 0.05)) {
      const int a = pick(rng, 0, 2), b = (a + pick(rng, 1, 2)) % 3;
      std::swap(track_of[a], track_of[b]);
    }
    Frame frame;
    for (int car = 0; car < 3; ++car) frame.push_back({track_of[car], plates[static_cast<std::size_t>(car)]});
    road.frames.push_back(std::move(frame));
  }
  road.cars = 3;
  return road;
}

// A family: a name, its goal (the share of cars counted wrongly at most) and its roads by seed.
struct Family {
  std::string name;
  double goal;
  int streams;
  std::function<Road(Rng&)> make;
};

inline std::vector<Family> families() {
  std::vector<Family> out;
  out.push_back({"still images", 0.0, 400, still_image});
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::Digits4, "4 digits"}, {Kind::Digits6, "6 digits"}, {Kind::Mixed7, "7 characters"}};
  for (const auto& [kind, name] : kinds)
    for (const int most : {2, 3})
      for (const int every : {1, 5, 10})
        out.push_back({"drive-by " + std::string(name) + ", read 1-" + std::to_string(most) + ", a car every " +
                           std::to_string(every) + " frames",
                       0.005, 10, [kind = kind, most, every](Rng& r) { return drive_by(r, kind, most, every); }});
  out.push_back({"slow traffic, misreads 0.1", 0.005, 10, [](Rng& r) { return slow_traffic(r, 0.1, 0.03); }});
  out.push_back({"slow traffic, misreads 0.3", 0.02, 10, [](Rng& r) { return slow_traffic(r, 0.3, 0.03); }});
  out.push_back({"slow traffic, misreads 0.3, no broken tracks", 0.002, 10,
                 [](Rng& r) { return slow_traffic(r, 0.3, 0.0); }});
  out.push_back({"fleet side by side", 0.01, 100, fleet});
  out.push_back({"gate queue, near plates read 5 times", 0.01, 20, [](Rng& r) { return gate_queue(r, Gate::Near5); }});
  out.push_back({"gate queue, near plates read 9 times, gaps", 0.0, 20,
                 [](Rng& r) { return gate_queue(r, Gate::Near9Gaps); }});
  out.push_back({"gate queue, random plates read 3 times", 0.0, 20,
                 [](Rng& r) { return gate_queue(r, Gate::Random3); }});
  out.push_back({"swapped tracks", 0.01, 100, swapped_tracks});
  return out;
}

struct Score {
  long long cars = 0, wrong = 0, over = 0, frames = 0;  // over: counted more than there were
  bool fell = false;  // a total fell on some frame
  double share() const { return cars ? static_cast<double>(wrong) / static_cast<double>(cars) : 0.0; }
};

// Scores a rule on `streams` roads of a family, seeds `seed` on. `make_rule()` gives a fresh
// rule; `feed(rule, frame)` reads a frame into it and returns its total since the start.
template <class MakeRule, class Feed>
Score score(const Family& family, MakeRule make_rule, Feed feed, std::uint64_t seed = 1) {
  Score s;
  for (int i = 0; i < family.streams; ++i) {
    Rng rng(seed + static_cast<std::uint64_t>(i) * 7919);
    const Road road = family.make(rng);
    auto rule = make_rule();
    long long total = 0;
    auto step = [&](const Frame& f) {
      const long long now = feed(rule, f);
      if (now < total) s.fell = true;
      total = now;
      ++s.frames;
    };
    for (const Frame& f : road.frames) step(f);
    if (!road.still)
      for (int k = 0; k < 70; ++k) step(Frame{});
    s.cars += road.cars;
    s.wrong += std::llabs(total - road.cars);
    s.over += std::max(0LL, total - road.cars);
  }
  return s;
}

}  // namespace plate_roads
