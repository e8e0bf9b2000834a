// The plate count on seeded roads: for each family of tests/cpp/usecases/plate_roads.hpp, the
// share of cars the use case counts wrongly (and whether a total fell), the same for the rule of a
// track keeping its longest text and counting distinct kept texts (for reference), and the time
// of one frame of the use case's plate bookkeeping (the frame's reads onto the tracks and the
// count), over one road of the family.
//   build/bench/plate_roads_bench
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "../tests/cpp/usecases/plate_roads.hpp"
#include "orvane/core/log.hpp"
#include "orvane/usecases/tagreader.hpp"

namespace {

using orv::Value;
using orv::usecases::LicensePlateMonitorUseCase;

Value frame_value(const plate_roads::Frame& f) {
  orv::List reads;
  for (const auto& r : f) reads.push_back(Value::map({{"track_id", Value(r.track)}, {"plate_text", Value(r.text)}}));
  return Value(std::move(reads));
}

long long use_case_total(LicensePlateMonitorUseCase& uc) {
  const Value counts = uc.get_total_plate_counts();
  return counts.as_map().at("License_Plate").as_int();
}

// A track keeps its longest text (the first of equal length); the count is the distinct kept texts.
struct LongestText {
  std::map<std::int64_t, std::string> kept;
  long long read(const plate_roads::Frame& f) {
    for (const auto& r : f)
      if (r.text.size() > kept[r.track].size()) kept[r.track] = r.text;
    std::set<std::string> distinct;
    for (const auto& [t, text] : kept) distinct.insert(text);
    return static_cast<long long>(distinct.size());
  }
};

}  // namespace

int main() {
  std::printf("%-62s %9s %9s %9s %6s %9s %12s\n", "family", "goal", "use case", "too many", "fell", "longest",
              "ns a frame");
  for (const plate_roads::Family& family : plate_roads::families()) {
    const plate_roads::Score ours = plate_roads::score(
        family, [] { return std::make_unique<LicensePlateMonitorUseCase>(); },
        [](std::unique_ptr<LicensePlateMonitorUseCase>& uc, const plate_roads::Frame& f) {
          uc->update_plate_texts(frame_value(f));
          return use_case_total(*uc);
        });
    const plate_roads::Score longest = plate_roads::score(
        family, [] { return LongestText{}; }, [](LongestText& rule, const plate_roads::Frame& f) { return rule.read(f); });
    // One road's frames, made first, then timed.
    plate_roads::Rng rng(1);
    const plate_roads::Road road = family.make(rng);
    std::vector<Value> frames;
    for (const auto& f : road.frames) frames.push_back(frame_value(f));
    LicensePlateMonitorUseCase uc;
    const auto t0 = std::chrono::steady_clock::now();
    for (const Value& f : frames) {
      uc.update_plate_texts(f);
      (void)use_case_total(uc);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-62s %8.1f%% %8.2f%% %9lld %6s %8.2f%% %12.0f\n", family.name.c_str(), 100 * family.goal,
                100 * ours.share(), ours.over, ours.fell ? "yes" : "no", 100 * longest.share(),
                ns / static_cast<double>(frames.size()));
  }
  return 0;
}
