#include <gtest/gtest.h>

#include "orvane/usecases/plate_counter.hpp"
#include "plate_roads.hpp"

namespace orv::usecases {
namespace {

std::vector<PlateRead> reads(const plate_roads::Frame& frame) {
  std::vector<PlateRead> out;
  for (const auto& r : frame) out.push_back({Value(r.track), r.text});
  return out;
}

std::vector<std::string> listed(const PlateCounter& counter) {
  std::vector<std::string> out;
  for (const auto& [text, cars] : counter.listed()) out.push_back(text);
  return out;
}

// Every family of seeded roads, counted by the rule alone: each within its goal, no total falling.
TEST(PlateCounter, SeededRoadsWithinTheirGoals) {
  for (const plate_roads::Family& family : plate_roads::families()) {
    const plate_roads::Score s = plate_roads::score(
        family, [] { return PlateCounter{}; },
        [](PlateCounter& counter, const plate_roads::Frame& f) {
          counter.read(reads(f));
          return static_cast<long long>(counter.total());
        });
    EXPECT_LE(s.share(), family.goal + 1e-12) << family.name << ": " << s.wrong << " of " << s.cars;
    EXPECT_FALSE(s.fell) << family.name;
  }
}

TEST(PlateCounter, CountsOnTheFrameAndListsEachPlateOnce) {
  PlateCounter counter;
  counter.read({{Value(1), "12345"}, {Value(2), "678"}});
  EXPECT_EQ(counter.total(), 2);
  EXPECT_EQ(listed(counter), (std::vector<std::string>{"12345", "678"}));
  counter.read({{Value(1), "12345"}, {Value(2), "678"}});
  EXPECT_EQ(counter.total(), 2);
  EXPECT_EQ(*counter.plate_of(Value(2)), "678");
  EXPECT_EQ(counter.plate_of(Value(3)), nullptr);
  // Two tracks on one frame are two cars, also when read alike.
  counter.read({{Value(3), "555"}, {Value(4), "555"}});
  EXPECT_EQ(counter.total(), 4);
  EXPECT_EQ(listed(counter), (std::vector<std::string>{"12345", "555", "678"}));
}

}  // namespace
}  // namespace orv::usecases
