#include "orvane/utils/overlap_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

using orv::utils::Box;
using orv::utils::OverlapIndex;

namespace {

Box at(double x, double y) { return Box{x, y, x + 10, y + 10}; }

bool found(OverlapIndex& index, const Box& box, double now, std::uint32_t pos) {
  std::vector<std::uint32_t> out;
  EXPECT_TRUE(index.candidates(box, now, out));
  return std::find(out.begin(), out.end(), pos) != out.end();
}

}  // namespace

TEST(OverlapIndex, ForgottenItemsAreFoundByNoQueryAndTheirPlacesServeNewOnes) {
  OverlapIndex index;
  index.set_window(1.0);
  for (std::uint32_t pos = 0; pos < 4; ++pos) index.place(pos, at(100.0 * pos, 0), 0.0);
  index.truncate(2);
  EXPECT_EQ(index.size(), 2u);
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(index.candidates(at(300, 0), 0.0, out));
  EXPECT_TRUE(out.empty());
  // Position 3 again, elsewhere: found there only, not through what its old item left.
  index.place(3, at(0, 500), 0.0);
  EXPECT_TRUE(found(index, at(0, 500), 0.0, 3));
  EXPECT_FALSE(found(index, at(300, 0), 0.0, 3));
  EXPECT_FALSE(found(index, at(200, 0), 0.0, 2));
}

TEST(OverlapIndex, ItemsPlacedAgainAndAgainAreFoundWhereTheyAreLast) {
  // Far more places than items: the stale entries are swept along the way.
  OverlapIndex index;
  index.set_window(1.0);
  constexpr std::uint32_t kItems = 500;
  for (int round = 0; round < 60; ++round) {
    const double now = round * 0.5;
    for (std::uint32_t pos = 0; pos < kItems; ++pos) index.place(pos, at(20.0 * (pos % 50) + round, 20.0 * (pos / 50)), now);
    if (round % 10 == 9) index.truncate(kItems - 50);
    for (std::uint32_t pos = 0; pos < kItems; pos += 37) {
      const Box last = at(20.0 * (pos % 50) + round, 20.0 * (pos / 50));
      std::vector<std::uint32_t> out;
      ASSERT_TRUE(index.candidates(last, now, out));
      const bool kept = round % 10 != 9 || pos < kItems - 50;
      EXPECT_EQ(std::find(out.begin(), out.end(), pos) != out.end(), kept) << round << " " << pos;
      for (std::uint32_t p : out) EXPECT_LT(p, index.size());
    }
  }
}

TEST(OverlapIndex, BoxesOfAnySizeAreFoundByTheQueriesTheyMeet) {
  // Cells of side 10: a box of side 2^38 spans more cells a side than their product holds in 64
  // bits; 1e200 lies past the range of the cells.
  for (const double side : {1e6, 274877906944.0, 3e11, 1099511627776.0, 1e200}) {
    SCOPED_TRACE(side);
    OverlapIndex index;
    index.set_window(1.0);
    for (std::uint32_t pos = 0; pos < 3; ++pos) index.place(pos, at(100.0 * pos, 0), 0.0);
    const Box huge{-3e5 - side, -3e5 - side, -3e5, -3e5};
    index.place(3, huge, 0.0);
    index.place(4, Box{-side, -side, side, side}, 0.0);  // over every box
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(index.candidates(huge, 0.0, out));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{3, 4}));
    out.clear();
    ASSERT_TRUE(index.candidates(Box{-side, -side, side, side}, 0.0, out));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    out.clear();
    ASSERT_TRUE(index.candidates(at(100, 0), 0.0, out));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 4}));
  }
}

TEST(OverlapIndex, CellsFollowTheBoxesWhenAHugeOneCameFirst) {
  // The first box gives the cells their side: once most are small, a small query names few.
  OverlapIndex index;
  index.set_window(0.0);
  index.place(0, Box{0, 0, 1e5, 1e5}, 0.0);
  for (std::uint32_t pos = 1; pos <= 2000; ++pos) index.place(pos, at(20.0 * (pos % 50), 20.0 * (pos / 50)), 0.0);
  std::vector<std::uint32_t> out;
  ASSERT_TRUE(index.candidates(at(20.0 * 7, 20.0 * 3), 0.0, out));
  EXPECT_LE(out.size(), 10u);
  EXPECT_TRUE(std::find(out.begin(), out.end(), 0u) != out.end());
  EXPECT_TRUE(std::find(out.begin(), out.end(), 157u) != out.end());
}

TEST(OverlapIndex, BoxesOfAFarOtherSizeAreLeftOutOnlyBelowTheFloorOfTheirOverlap) {
  // Cells of side 1: the 20 and 1e5 boxes are over too many cells, and so is the 10 query (its
  // boxes looked at one by one); the 5 query visits cells and looks at those two. The overlap of
  // nested boxes is the ratio of their areas, the floor exactly that ratio included.
  OverlapIndex index;
  index.set_window(0.0);
  index.place(0, Box{0, 0, 1, 1}, 0.0);
  index.place(1, Box{0, 0, 20, 20}, 0.0);
  index.place(2, Box{0, 0, 1e5, 1e5}, 0.0);
  struct Case {
    Box query;
    double min_iou;
    std::vector<std::uint32_t> found;
  };
  const Case cases[] = {
      {{5, 5, 15, 15}, 0.0, {1, 2}},    {{5, 5, 15, 15}, 0.25, {1}},  {{5, 5, 15, 15}, 0.26, {}},
      {{5, 5, 10, 10}, 0.0, {1, 2}},    {{5, 5, 10, 10}, 0.0625, {1}}, {{5, 5, 10, 10}, 0.07, {}},
      {{0, 0, 1e5, 1e5}, 0.5, {2}},     {{0, 0, 1e5, 1e5}, 0.0, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> out;
    ASSERT_TRUE(index.candidates(c.query, 0.0, out, c.min_iou));
    EXPECT_EQ(out, c.found) << c.query.x2 << " " << c.min_iou;
  }
}

TEST(OverlapIndex, QueriesWithAFloorFindEveryItemThatReachesIt) {
  // Small boxes in cells among huge, thin and boxless odd items, queried by boxes of every kind
  // with and without a floor: every item whose IoU reaches the floor is found, once, in order.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto random_box = [&](int kind) {
    const double x = 1000 * u(rng), y = 1000 * u(rng);
    switch (kind) {
      case 0: return Box{x, y, x + 5 + 20 * u(rng), y + 5 + 20 * u(rng)};
      case 1: return Box{x - 1e5, y - 1e5, x + 1e5 * (1 + u(rng)), y + 1e5 * (1 + u(rng))};
      default: return Box{x, y, x + 2000 * u(rng), y + 1 + u(rng)};
    }
  };
  auto iou = [](const Box& a, const Box& b) {
    const double iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1), ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    if (!(iw > 0 && ih > 0)) return 0.0;
    const double inter = iw * ih;
    return inter / ((a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter);
  };
  for (int round = 0; round < 20; ++round) {
    OverlapIndex index;
    index.set_window(0.0);
    std::vector<std::optional<Box>> boxes;
    for (std::uint32_t pos = 0; pos < 400; ++pos) {
      const int kind = pos % 40 == 3 ? 1 : pos % 40 == 7 ? 2 : 0;
      boxes.push_back(round % 4 == 0 && pos == 11 ? std::nullopt : std::optional<Box>(random_box(kind)));
      index.place(pos, boxes.back(), 0.0);
    }
    for (int q = 0; q < 60; ++q) {
      const Box query = random_box(q % 3);
      for (const double floor : {0.0, 1e-6, 0.01, 0.3}) {
        std::vector<std::uint32_t> out;
        ASSERT_TRUE(index.candidates(query, 0.0, out, floor));
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end()) && std::adjacent_find(out.begin(), out.end()) == out.end());
        for (std::uint32_t pos = 0; pos < boxes.size(); ++pos) {
          const double overlap = boxes[pos] ? iou(*boxes[pos], query) : 1.0;
          if (overlap > 0.0 && overlap >= floor) {
            EXPECT_TRUE(std::binary_search(out.begin(), out.end(), pos)) << round << " " << q << " " << floor << " " << pos;
          }
        }
      }
    }
  }
}
