// The handles plate reads get for the tracker's tracks, through the use case's call: over seeded
// crowded scenes (boxes coming and going, cars beside each other, fast and parked), no handle is
// ever on two boxes of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "orvane/framework/records.hpp"
#include "orvane/tracker/box_reader.hpp"
#include "orvane/usecases/tagreader.hpp"
#include "../../../bench/quiet_log.hpp"
#include "../support.hpp"

namespace orv::usecases {
namespace {

class OneText final : public ocr::TextReader {
 public:
  Value readtext(const ocr::Image&, const Map&) override {
    return Value::list({Value::tuple({Value::list({Value::list({0, 0}), Value::list({1, 0}), Value::list({1, 1}),
                                                   Value::list({0, 1})}),
                                      Value("123456"), Value(0.9)})});
  }
  Value detect(const ocr::Image&, const Map&) override { return Value(List{}); }
  Value recognize(const ocr::Image&, const Map&) override { return Value(List{}); }
};

constexpr int kWidth = 1280, kHeight = 720;

struct Car {
  double x, y, dx, w, h;
  int from, to;  // the frames it is in view
  double shown;  // the share of those frames it is boxed on
  bool alternate;  // boxed on every other frame
};

// A scene of `cars` cars over `frames` frames: lanes of cars at their own speeds (parked to faster
// than a box width a frame), boxed on some frames only, some on the tracker's first frame and gone
// on the next, and cars beside one another (boxes side by side and overlapping).
std::vector<Value> scene(std::mt19937_64& rng, int cars, int frames) {
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Car> all;
  for (int i = 0; i < cars; ++i) {
    Car c;
    c.w = real(40, 140);
    c.h = c.w / real(2.8, 3.6);
    if (!all.empty() && whole(0, 3) == 0) {  // beside another car, at its speed
      const Car& o = all[static_cast<std::size_t>(whole(0, static_cast<int>(all.size()) - 1))];
      c.x = o.x + real(-1.2, 1.2) * o.w;
      c.y = o.y + real(-0.3, 0.3) * o.h;
      c.dx = o.dx;
      c.w = o.w * real(0.95, 1.05);
      c.h = o.h;
    } else {
      c.x = real(0, kWidth);
      c.y = real(40, kHeight - 40);
      c.dx = whole(0, 4) == 0 ? 0.0 : real(-1.5, 1.5) * c.w;
    }
    c.from = whole(0, 2) == 0 ? 0 : whole(0, frames - 1);
    c.to = std::min(frames, c.from + whole(1, frames));
    c.shown = real(0.3, 1.0);
    c.alternate = whole(0, 2) == 0;
    all.push_back(c);
  }
  std::vector<Value> out;
  for (int n = 0; n < frames; ++n) {
    List dets;
    for (const Car& c : all) {
      if (n < c.from || n >= c.to) continue;
      if (n == c.from + 1 && c.from == 0 && whole(0, 1) == 0) continue;  // gone on the next frame
      if (c.alternate ? (n - c.from) % 2 == 1 : real(0, 1) > c.shown) continue;
      const double cx = c.x + c.dx * (n - c.from);
      const double x0 = std::max(0.0, cx - c.w / 2), x1 = std::min<double>(kWidth, cx + c.w / 2);
      const double y0 = std::max(0.0, c.y - c.h / 2), y1 = std::min<double>(kHeight, c.y + c.h / 2);
      if (x1 - x0 < 8 || y1 - y0 < 4) continue;
      dets.push_back(Value::map({{"category", 0}, {"confidence", 0.9}, {"bounding_box", test_support::box(x0, y0, x1, y1)}}));
    }
    out.push_back(Value(std::move(dets)));
  }
  return out;
}

Value image() {
  std::vector<uchar> buf;
  cv::imencode(".png", cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(200, 200, 200)), buf);
  return Value::bytes(std::string(buf.begin(), buf.end()));
}

// The handles of frames of boxes (cx, cy, w, h) through the tracker, after a frame of none (the
// tracker's first frame confirms its boxes at once): each frame's handles of its boxes, then the
// ones held without a box. `stream`: the frames' numbers on the stream (none: not given).
std::vector<std::vector<std::int64_t>> handles_of(const std::vector<std::vector<std::array<double, 4>>>& frames,
                                                  const std::vector<std::int64_t>& stream = {}) {
  tracker::AdvancedTracker tracker;
  SightingHandles handles;
  tracker.update_ids(std::vector<tracker::DetectionInput>());
  std::vector<std::vector<std::int64_t>> out;
  for (const auto& boxes : frames) {
    std::vector<tracker::DetectionInput> dets;
    for (const auto& [cx, cy, w, h] : boxes) {
      tracker::DetectionInput d{{}, 0.9, true};
      tracker::make_box(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, d.box);
      dets.push_back(d);
    }
    tracker.update_ids(dets);
    const std::size_t n = out.size();
    handles.step(tracker, dets.size(), out.emplace_back(),
                 n < stream.size() ? std::optional<std::int64_t>(stream[n]) : std::nullopt);
  }
  return out;
}

// A box is moving and missing frames as the stream's numbers say, not as the steps do.
TEST(PlateHandles, FramesOnTheStreamsNumbers) {
  // A box 60 px wide moving 48 px a frame, boxed on the steps of stream frames 0, 2 and 5 (a
  // host that skipped frame 4): its motion is 48 px a stream frame, not a step's.
  auto at = [](double frame) { return std::vector<std::array<double, 4>>{{100 + 48 * frame, 200, 60, 20}}; };
  const auto moving = handles_of({at(0), {}, at(2), {}, at(5)}, {0, 1, 2, 3, 5});
  EXPECT_EQ(moving[2][0], moving[0][0]);
  EXPECT_EQ(moving[4][0], moving[0][0]);
  // Stills in a row a box width apart on every other step: one box missing a frame or two, or
  // stills far apart on the stream; numbers that do not advance count a frame a step, and numbers
  // at the ends of the range do not overflow.
  const std::vector<std::vector<std::array<double, 4>>> stills = {{{100, 200, 60, 20}}, {}, {{160, 200, 60, 20}}};
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<std::pair<std::vector<std::int64_t>, bool>> cases = {
      {{}, true},         {{7, 8, 9}, true},          {{7, 8, 10}, true},     {{7, 9, 11}, false},
      {{0, 150, 300}, false}, {{5, 5, 5}, true},      {{9, 8, 7}, true},      {{-kMax - 1, 0, kMax}, false},
  };
  for (const auto& [stream, one] : cases) {
    const auto h = handles_of(stills, stream);
    EXPECT_EQ(h[2][0] == h[0][0], one) << ::testing::PrintToString(stream);
  }
}

// Boxes of far other sizes on one frame: each still finds the places it may continue or cover.
TEST(PlateHandles, HugeBoxesAmongSmallOnes) {
  // Small boxes and huge ones, seen every other frame: each continues its own handle.
  const std::vector<std::array<double, 4>> mixed = {
      {100, 100, 60, 20}, {40000, 100, 50000, 50000}, {300, 100, 70, 22}, {-30000, 60000, 8000, 9000}, {500, 100, 60, 20}};
  const auto every_other = handles_of({mixed, {}, mixed});
  ASSERT_EQ(every_other[0].size(), mixed.size());
  EXPECT_EQ(every_other[1], every_other[0]);  // all held
  EXPECT_EQ(every_other[2], every_other[0]);
  // A small box's place covered, on the frame it is gone, by a huge box the tracker follows: not
  // held.
  const std::array<double, 4> huge = {4100, 100, 10000, 10000};
  const auto covered = handles_of({{{100, 100, 60, 20}, huge}, {huge}});
  EXPECT_EQ(covered[1].size(), 1u);
}

TEST(PlateHandles, NoHandleOnTwoBoxesOfAFrame) {
  const Value bytes = image();
  bench::QuietLog quiet;  // the call's lines and reports go nowhere
  for (int seed = 0; seed < 12; ++seed) {
    std::mt19937_64 rng(seed);
    LicensePlateMonitorUseCase uc;
    uc.ocr_extractor = std::make_shared<ocr::EasyOCRExtractor>(Value::list({"en"}));
    uc.ocr_extractor->reader = std::make_shared<OneText>();
    const Value config(ConfigRecord::make("LicensePlateMonitorConfig",
                                          Map{{Value("enable_smoothing"), Value(seed % 2 == 0)}}));
    const std::vector<Value> frames = scene(rng, 10 + 4 * seed, 40);
    for (std::size_t n = 0; n < frames.size(); ++n) {
      ASSERT_TRUE(uc.process_media(frames[n], config, bytes, Value(), Value())->is_success());
      std::set<std::int64_t> seen;
      for (std::int64_t h : uc.sightings) {
        if (h == 0) continue;
        EXPECT_TRUE(seen.insert(h).second) << "seed " << seed << ", frame " << n << ": handle " << h;
      }
    }
  }
}

}  // namespace
}  // namespace orv::usecases
