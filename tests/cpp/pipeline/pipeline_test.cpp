#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/identity.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/summary.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/pipeline/trend.hpp"

using namespace orv;

namespace {
Value video(Value start, Value fps = Value()) {
  Map s;
  s.set("start_frame", std::move(start));
  if (!fps.is_null()) s.set("original_fps", std::move(fps));
  return Value::map({{"input_settings", Value(std::move(s))}});
}
Value stream(Value time) {
  return Value::map({{"input_settings", Value::map({{"start_frame", "na"},
                                                    {"stream_info", Value::map({{"stream_time", time}})}})}});
}
struct ClockGuard {
  explicit ClockGuard(double t) { clock::set_fixed(t); }
  ~ClockGuard() { clock::reset(); }
};
}  // namespace

TEST(FrameNumbers, ReadOnceOrNone) {
  EXPECT_EQ(pipeline::read_frame_number(Value(42)), 42);
  EXPECT_EQ(pipeline::read_frame_number(Value(12.0)), 12);
  EXPECT_EQ(pipeline::read_frame_number(Value(" -007 ")), -7);
  EXPECT_EQ(pipeline::read_frame_number(Value("+4")), 4);
  for (const Value& v : {Value("na"), Value(), Value(true), Value(1.5), Value("1.5"), Value(""), Value("12a"),
                         Value("99999999999999999999"), Value(List{})})
    EXPECT_FALSE(pipeline::read_frame_number(v).has_value()) << fmt::repr(v);
}

TEST(FrameBatches, FrameOrderNullFramesAndBadFrames) {
  const Value one = Value::list({Value::map({{"category", "person"}})});
  auto keys = [](const Value& batch) {
    std::vector<std::string> out;
    for (const auto& [k, v] : batch.as_map()) out.push_back(fmt::str(k));
    return out;
  };
  // Keys in text order are taken in frame order.
  Map text;
  for (const char* k : {"0", "1", "10", "11", "2", "9"}) text.set(k, one);
  EXPECT_EQ(keys(pipeline::ordered_batch(Value(text))), (std::vector<std::string>{"0", "1", "2", "9", "10", "11"}));
  // Two keys of one frame are refused, also among keys that read as no frame number.
  for (const auto& [batch, message] :
       {std::pair{Value::map({{"0", one}, {"2", one}, {"02", one}}), "frame keys '2' and '02' of the batch name one frame, 2"},
        std::pair{Value::map({{"cam-a", one}, {Value(7), one}, {"0", one}, {" 7", one}}),
                  "frame keys 7 and ' 7' of the batch name one frame, 7"}}) {
    try {
      pipeline::ordered_batch(batch);
      FAIL() << message;
    } catch (const HostError& e) {
      EXPECT_EQ(e.kind(), "ValueError");
      EXPECT_STREQ(e.what(), message);
    }
  }
  // A key that is no frame number keeps the map's order; a null frame is an empty one.
  const Value named = Value::map({{"b", one}, {"a", Value()}});
  const Value read = pipeline::ordered_batch(named);
  EXPECT_EQ(keys(read), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(read.as_map().at("a"), Value(List{}));
  // A batch already in order and a list are handed back as they are; one detection or a
  // classification passed as a map is no batch.
  const Value ordered = Value::map({{"3", one}, {"5", one}});
  const Value same = pipeline::ordered_batch(ordered);
  EXPECT_EQ(&same.as_map(), &ordered.as_map());
  EXPECT_EQ(pipeline::ordered_batch(one), one);
  for (const bool keep_other : {false, true})
    for (const Value& bare : {Value::map({{"category", "cat"}, {"confidence", 0.9}}),
                              Value::map({{"category", "person"}, {"confidence", 0.9}, {"bbox", Value::list({1, 2, 3, 4})}})}) {
      try {
        pipeline::ordered_batch(bare, keep_other);
        FAIL() << fmt::repr(bare);
      } catch (const HostError& e) {
        EXPECT_EQ(e.kind(), "TypeError");
        EXPECT_EQ(std::string(e.what()).rfind("Argument 'data' has incorrect type", 0), 0u) << e.what();
      }
    }
  EXPECT_FALSE(pipeline::is_frame_batch(Value(Map{})));
  try {
    pipeline::ordered_batch(Value::map({{"0", one}, {"7", Value(5)}}));
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "TypeError");
    EXPECT_NE(std::string(e.what()).find("frame '7' of the batch is not a list of detections: got int"),
              std::string::npos)
        << e.what();
  }
}

TEST(FrameBatches, EachFrameOnItsOwnClock) {
  ClockGuard wall(5000.0);
  EXPECT_DOUBLE_EQ(pipeline::batch_frame_clock(video(Value(0), Value(10)), Value("25")), 2.5);
  EXPECT_DOUBLE_EQ(pipeline::batch_frame_clock(Value(), Value(60)), 2.0);        // 30 frames a second
  EXPECT_DOUBLE_EQ(pipeline::batch_frame_clock(Value(), Value("frame")), 5000.0);  // no frame number: wall clock
  // A live stream's time is every frame's.
  const Value live = stream(Value("2024-05-01-13:45:10.25"));
  ASSERT_NE(pipeline::merge_clock(live), 5000.0);
  EXPECT_DOUBLE_EQ(pipeline::batch_frame_clock(live, Value("25")), pipeline::merge_clock(live));
}

TEST(FrameBatches, KeysReadAsFrameNumbers) {
  for (const Value& k : {Value(7), Value("7"), Value("007"), Value(" 7"), Value(7.0)})
    EXPECT_EQ(pipeline::frame_key_text(k), "7") << fmt::repr(k);
  EXPECT_EQ(pipeline::frame_key_text(Value("cam-a")), "cam-a");
  // Frames of other kinds are left for the use case to read when asked, beside a frame; without
  // one the map is no batch.
  const Value one = Value::list({Value::map({{"category", "person"}})});
  const Value odd = Value::map({{"1", Value("text")}, {"0", Value::map({{"fps", 30}})}, {"2", one}});
  const Value kept = pipeline::ordered_batch(odd, true);
  EXPECT_EQ(kept.as_map().at_index(0).first, Value("0"));
  EXPECT_EQ(kept.as_map().at("1"), Value("text"));
  EXPECT_NO_THROW(pipeline::ordered_batch(Value::map({{"x", Value(1)}, {"0", Value::map({{"category", "person"}})}}), true));
  EXPECT_THROW(pipeline::ordered_batch(Value::map({{"1", Value("text")}, {"0", Value::map({{"fps", 30}})}}), true),
               HostError);
}

TEST(FrameBatches, ClipBatchesAreKeyedByClipIndex) {
  const Value one = Value::list({Value::map({{"category", "person"}})});
  auto keys = [](const Value& batch) {
    std::vector<std::string> out;
    for (const auto& [k, v] : batch.as_map()) out.push_back(k.as_str());
    return out;
  };
  Map forms;
  for (const Value& k : {Value(2), Value("01"), Value(" 0"), Value(10.0)}) forms.set(k, one);
  forms.set("3", Value());
  const Value clip = pipeline::clip_batch(Value(forms));
  EXPECT_EQ(keys(clip), (std::vector<std::string>{"0", "1", "2", "3", "10"}));
  EXPECT_EQ(clip.as_map().at("3"), Value(List{}));
  const Value canonical = Value::map({{"0", one}, {"1", one}});
  const Value same = pipeline::clip_batch(canonical);
  EXPECT_EQ(&same.as_map(), &canonical.as_map());  // shared, not copied
  auto kind_of = [&](const Value& batch) -> std::string {
    try {
      pipeline::clip_batch(batch);
    } catch (const HostError& e) {
      return e.kind() + ": " + e.what();
    }
    return "";
  };
  EXPECT_EQ(kind_of(Value::map({{"0", one}, {"first", one}})).rfind("TypeError: frame key 'first' of the batch", 0),
            0u);
  EXPECT_EQ(kind_of(Value::map({{"-1", one}})).rfind("ValueError: frame key '-1' of the batch is negative", 0), 0u);
  EXPECT_EQ(kind_of(Value::map({{"1", one}, {"01", one}})),
            "ValueError: frame keys '1' and '01' of the batch name one frame, 1");
  EXPECT_EQ(kind_of(Value::map({{"0", Value(5)}})).rfind("TypeError: frame '0' of the batch is not a list", 0), 0u);
}

TEST(FrameBatches, ClipFramesOnTheVideosClock) {
  ClockGuard wall(5000.0);
  // Frame 3 of a clip starting at stream frame 100, 10 frames a second.
  EXPECT_DOUBLE_EQ(pipeline::clip_frame_clock(video(Value(100), Value(10)), 3), 10.3);
  EXPECT_DOUBLE_EQ(pipeline::clip_frame_clock(video(Value("100"), Value(10)), 0), 10.0);
  EXPECT_DOUBLE_EQ(pipeline::clip_frame_clock(Value(), 30), 5001.0);  // no clock of its own: wall clock
  const Value live = stream(Value("2024-05-01-13:45:10.25"));
  EXPECT_DOUBLE_EQ(pipeline::clip_frame_clock(live, 15), pipeline::merge_clock(live) + 0.5);
  EXPECT_EQ(pipeline::clip_start_frame(video(Value("na"))), std::nullopt);
}

TEST(Trend, Rule) {
  auto codes = [](std::initializer_list<int> l) {
    List out;
    for (int i : l) out.emplace_back(i);
    return out;
  };
  EXPECT_EQ(pipeline::get_trend({}, 900, 0.8), Value(true));
  EXPECT_EQ(pipeline::get_trend(codes({3}), 900, 0.8), Value(true));
  EXPECT_EQ(pipeline::get_trend(codes({0, 0, 0}), 900, 0.8), Value(true));
  EXPECT_EQ(pipeline::get_trend(codes({3, 2, 1, 0}), 900, 0.8), Value(false));
  EXPECT_TRUE(pipeline::get_trend(codes({5, 6, 5, 4, 3, 2}), 900, 0.8).is_null());  // share 0.2
  EXPECT_EQ(pipeline::get_trend(codes({0, 1, 2, 3, 4, 0}), 900, 0.8), Value(true));  // share 0.8
  // Only the last `lookback` entries count.
  List h = codes({9});
  for (int i = 0; i < 900; ++i) h.emplace_back(0);
  EXPECT_EQ(pipeline::get_trend(h, 900, 0.8), Value(true));
  pipeline::trim_history(h);
  EXPECT_EQ(h.size(), 900u);
}

TEST(Trend, SeverityHistoryKeepsTheNewestEntries) {
  pipeline::SeverityHistory h = List{Value(7)};
  List expected{Value(7)};
  for (int i = 0; i < 2500; ++i) {
    pipeline::trim_history(h, 900);
    if (expected.size() > 900) expected.erase(expected.begin());
    h.push_back(Value(i % 4));
    expected.push_back(Value(i % 4));
    ASSERT_EQ(h.size(), expected.size()) << i;
    ASSERT_EQ(h.front(), expected.front()) << i;
  }
  EXPECT_TRUE(h == expected);
  EXPECT_EQ(pipeline::get_trend(h, 900, 0.8), pipeline::get_trend(expected, 900, 0.8));
  EXPECT_EQ(Value(h), Value(expected));
  h = List{Value(1), Value(2)};
  EXPECT_EQ(fmt::repr(Value(h)), "[1, 2]");
}

TEST(Clock, VideoClockWithCarry) {
  struct Case {
    double t;
    const char* text;
  } cases[] = {{0, "00:00:0.0"},      {65.5, "00:01:5.5"},   {125.25, "00:02:5.2"}, {3725, "01:02:5.0"},
               {90000, "25:00:0.0"},  {7.25, "00:00:7.2"},   {59.949, "00:01:0.0"}, {3599.96, "01:00:0.0"},
               {-5, "00:00:0.0"},     {360000, "100:00:0.0"}};
  for (const auto& c : cases) EXPECT_EQ(pipeline::format_timestamp_for_video(c.t), c.text) << c.t;
}

// The clock's seconds are rounded as the host rounds, then written with one decimal: the same text
// as the exact rounding gives, for every frame of videos at common rates and for times on and
// next to the rounding ties.
TEST(Clock, VideoClockSecondsMatchTheExactRounding) {
  auto exact = [](double t, int digits) {
    std::int64_t hours = static_cast<std::int64_t>(std::floor(t / 3600.0));
    std::int64_t minutes = static_cast<std::int64_t>(std::floor(std::fmod(t, 3600.0) / 60.0));
    const double s = fmt::round_half_even(std::fmod(t, 60.0), digits);
    char buf[32];
    std::string sec(buf, std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 1).ptr);
    if (sec == "60.0") {
      sec = "0.0";
      ++minutes;
    }
    if (minutes >= 60) {
      minutes -= 60;
      ++hours;
    }
    return fmt::format(hours, "02d") + ":" + fmt::format(minutes, "02d") + ":" + sec;
  };
  std::vector<double> times = {0.0, -0.0, 0.05, 0.15, 0.25, 0.35, 59.95, 59.995, 3599.95};
  for (const double fps : {30.0, 25.0, 29.97, 24.0, 60.0, 7.0})
    for (int f = 0; f < 4000; ++f) times.push_back(f / fps);
  for (int k = 0; k < 12000; ++k)
    for (const double t : {k / 200.0, k / 2000.0})
      times.insert(times.end(), {t, std::nextafter(t, 0.0), std::nextafter(t, 1e9)});
  int wrong = 0;
  for (const int digits : {0, 1, 2, 3, 7})
    for (const double t : times)
      if (pipeline::format_timestamp_for_video(t, digits) != exact(t, digits) && ++wrong <= 5)
        ADD_FAILURE() << t << " digits " << digits << ": " << pipeline::format_timestamp_for_video(t, digits) << " vs "
                      << exact(t, digits);
  EXPECT_EQ(wrong, 0);
}

TEST(Clock, CurrentStampModes) {
  EXPECT_EQ(pipeline::current_timestamp(Value()), "00:00:00.00");
  EXPECT_EQ(pipeline::current_timestamp(Value(Map{})), "00:00:00.00");
  EXPECT_EQ(pipeline::current_timestamp(video(450, 30)), "00:00:15.0");
  EXPECT_EQ(pipeline::current_timestamp(video(450, 30), true), "00:00:15.0");
  EXPECT_EQ(pipeline::current_timestamp(video(450, 30), false, Value("900")), "00:00:30.0");
  EXPECT_EQ(pipeline::current_timestamp(video(450, 30), false, Value("")), "00:00:15.0");
  EXPECT_EQ(pipeline::current_timestamp(video(450)), "00:00:15.0");
  EXPECT_EQ(pipeline::current_timestamp(video(0)), "00:00:0.0");
  EXPECT_EQ(pipeline::current_timestamp(video(450, 0)), "00:00:15.0");           // rate 0 falls back to 30
  EXPECT_EQ(pipeline::current_timestamp(video(450), false, Value("x7")), "00:00:15.0");  // not a frame number
  EXPECT_EQ(pipeline::current_timestamp(video(Value())), "00:00:0.0");           // no frame number at all
  EXPECT_THROW(pipeline::current_timestamp(Value(List{})), HostError);
  EXPECT_THROW(pipeline::current_timestamp(Value::map({{"input_settings", List{}}})), HostError);

  ClockGuard g(1714571110.25);  // 2024-05-01 13:45:10.25
  EXPECT_EQ(pipeline::current_timestamp(stream("2024-05-01-13:45:10.250000 UTC")), "2024:05:01 13:45:10");
  EXPECT_EQ(pipeline::current_timestamp(stream("2024-5-1-3:4:5.5")), "2024:05:01 03:04:05");
  for (const char* bad : {"2024-05-01-13:45:10", "2024-02-30-10:00:00.1", ""})
    EXPECT_EQ(pipeline::current_timestamp(stream(bad)), "2024:05:01 13:45:10") << bad;
  EXPECT_EQ(pipeline::current_timestamp(stream("2020-01-01-00:00:00.1"), true), "2024-05-01-13:45:10.250000 UTC");
}

TEST(Clock, RateThatGivesNoClockIsAMissingRate) {
  const std::string missing = pipeline::current_timestamp(video(1000));
  EXPECT_EQ(missing, "00:00:33.3");
  for (const Value& fps : {Value(1e-300), Value(-1e-300), Value(std::nan("")), Value(0), Value(1e-16)})
    EXPECT_EQ(pipeline::current_timestamp(video(1000, fps)), missing) << fmt::repr(fps);
  EXPECT_EQ(pipeline::current_timestamp(video(1000, Value(1e-12))), "277777777777:46:40.0");  // still a clock
  EXPECT_EQ(pipeline::stream_frame_rate(video(1000, Value(1e-300))), 30.0);
  EXPECT_EQ(pipeline::stream_frame_rate(video(1000, Value(1e-12))), 1e-12);
  EXPECT_FALSE(pipeline::frame_seconds(INT64_MAX, 0.5));
  EXPECT_EQ(pipeline::frame_seconds(-90, 30.0), -3.0);
  // Clock texts of any finite time: hours past the range of an integer in the host's exact digits.
  EXPECT_EQ(pipeline::format_timestamp_for_video(3.6e22), "10000000000000000000:00:0.0");
  EXPECT_EQ(pipeline::format_timestamp_for_video(1e300),
            "277777777777777806884082901076800291721903689358500200564019605583302474768996562461780584271087255969"
            "730000093994605166542751801203372050191334645409666186769381893835454685116777456465499800932482791381"
            "111281052618846045072320876637206449709892873292296780681268770480646224470678700576655540224:36:0.0");
  EXPECT_EQ(pipeline::whole_number_text(7.0), "07");
  EXPECT_EQ(pipeline::whole_number_text(-9.3e18), "-9300000000000000000");
}

TEST(Clock, StartStampSetsStartClockOnce) {
  ClockGuard g(1714571110.25);
  Value start;
  EXPECT_EQ(pipeline::start_timestamp(Value(), false, start), "00:00:00");
  EXPECT_EQ(pipeline::start_timestamp(video(5), false, start), "00:00:00");
  EXPECT_TRUE(start.is_null());
  EXPECT_EQ(pipeline::start_timestamp(stream("x"), true, start), "2024-05-01-13:45:10.250000 UTC");
  EXPECT_TRUE(start.is_null());
  EXPECT_EQ(pipeline::tracking_start_text(start), "N/A");
  EXPECT_EQ(pipeline::start_timestamp(stream("2024-05-01-13:45:10.250000 UTC"), false, start), "2024:05:01 13:00:00");
  EXPECT_EQ(pipeline::tracking_start_text(start), "2024-05-01 13:45:10 UTC");
  EXPECT_EQ(pipeline::start_timestamp(stream("2030-01-01-01:00:00.0"), false, start), "2024:05:01 13:00:00");
}

TEST(Clock, StreamClockOfMergeWindows) {
  ClockGuard g(1714571110.25);
  const double stamp = 1714571110.25;  // 2024-05-01 13:45:10.25 UTC
  struct Case {
    Value info;
    std::optional<double> seconds;
  } cases[] = {
      {video(300, Value(10)), 30.0},
      {video("300", Value(10.0)), 30.0},
      {video(300), 10.0},                  // no frame rate: 30
      {video(300, Value(0)), 10.0},        // a rate of 0: 30
      {video(300, Value("fast")), 10.0},   // not a number: 30
      {video(300, Value(1e-300)), 10.0},   // a rate that puts the frame past any clock: 30
      {video(300, Value(std::nan(""))), 10.0},
      {stream("2024-05-01-13:45:10.250000 UTC"), stamp},
      {stream("2024-05-01-13:45:10.25"), stamp},
      {stream("yesterday"), std::nullopt},
      {stream(Value()), std::nullopt},
      {video("na"), std::nullopt},
      {video(1.5), std::nullopt},
      {Value(), std::nullopt},
      {Value(Map{}), std::nullopt},
      {Value::map({{"input_settings", Value(7)}}), std::nullopt},
      {Value::map({{"input_settings", Value::map({{"stream_info", Value(7)}})}}), std::nullopt},
      {Value::list({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pipeline::stream_clock(c.info), c.seconds) << fmt::repr(c.info);
    EXPECT_EQ(pipeline::merge_clock(c.info), c.seconds.value_or(stamp)) << fmt::repr(c.info);
  }
  // A frame number goes before a stream time.
  Value both = video(60, Value(30));
  both.mut_map()["input_settings"].mut_map().set("stream_info", Value::map({{"stream_time", "2024-05-01-13:45:10.25"}}));
  EXPECT_EQ(pipeline::stream_clock(both), 2.0);
  EXPECT_EQ(pipeline::clock_gap(5.0, 12.5), 7.5);
  EXPECT_EQ(pipeline::clock_gap(12.5, 5.0), 7.5);
}

TEST(Incidents, SettingsLevelsAndEndState) {
  EXPECT_EQ(pipeline::pair_settings(Value::list({"sms", "Default"}), Value::list({"JSON"})), Value::map({{"sms", "JSON"}}));
  Value both = pipeline::pair_settings(Value::list({"Default", "Default"}), Value::list({"A", "B"}));
  EXPECT_EQ(fmt::repr(both), "{'Default': 'B'}");
  EXPECT_THROW(pipeline::pair_settings(Value(), Value::list({"x"})), HostError);
  EXPECT_EQ(pipeline::alert_settings_list(Value(), "X"), Value(List{}));
  Value cfg = Value::map({{"alert_type", Value::list({"email"})}, {"alert_value", Value::list({"on"})},
                          {"count_thresholds", Value::map({{"all", 5}})}});
  EXPECT_EQ(fmt::repr(pipeline::alert_settings_list(cfg, "dripfind")),
            "[{'alert_type': ['email'], 'incident_category': 'dripfind', 'threshold_level': {'all': 5}, "
            "'ascending': True, 'settings': {'email': 'on'}}]");
  EXPECT_EQ(pipeline::level_for_count(15), "low");
  EXPECT_EQ(pipeline::level_for_count(16), "medium");
  EXPECT_EQ(pipeline::level_for_count(26), "significant");
  EXPECT_EQ(pipeline::level_for_count(31), "critical");
  EXPECT_EQ(pipeline::incident_text("Headtally", "00:00:00.00", "significant"),
            "INCIDENTS DETECTED @ 00:00:00.00:\n\tSeverity Level: ('Headtally', 'significant')");

  // One detection per frame, no thresholds: opens, closes after 15 low codes, resets, reopens.
  std::string state = "N/A";
  List history;
  std::vector<std::string> seen;
  for (int frame = 1; frame <= 19; ++frame) {
    pipeline::update_end_state(state, history, "00:00:00", std::string("T").append(std::to_string(frame)));
    history.emplace_back(0);
    seen.push_back(state);
  }
  EXPECT_EQ(seen[0], "Incident still active");
  EXPECT_EQ(seen[14], "Incident still active");
  EXPECT_EQ(seen[15], "T16");
  EXPECT_EQ(seen[16], "N/A");
  EXPECT_EQ(seen[17], "Incident still active");
  EXPECT_EQ(seen[18], "T19");
}

TEST(Summary, Record) {
  Value empty(List{});
  Value s = pipeline::generate_summary("A", "1.0", Value(Map{}), empty, empty, empty, empty);
  EXPECT_EQ(fmt::repr(s), "[{'Application Name': 'A', 'Application Version': '1.0', 'Summary': 'No Summary Data'}]");
  s = pipeline::generate_summary("A", "1.0", Value(Map{}), Value(List{Value(Map{}), Value::map({{"human_text", "Z"}})}),
                           Value::list({Value::map({{"human_text", "T"}})}), empty, empty);
  EXPECT_EQ(fmt::repr(s), "[{'Application Name': 'A', 'Application Version': '1.0', 'Incidents:': "
                          "'\\n\\tNo incidents detected\\n', 'Tracking Statistics:': '\\tT\\n'}]");
  s = pipeline::generate_summary("A", "1.0", Value(Map{}), empty, empty, Value(List{Value(Map{})}), empty);
  EXPECT_EQ(s.as_list()[0].get("Business Analytics:"), Value("\tNo business analytics detected\n"));
  EXPECT_THROW(pipeline::generate_summary("A", "1", Value(), empty, empty, empty, empty), HostError);
  EXPECT_THROW(pipeline::generate_summary("A", "1", Value(Map{}), Value(List{Value(1)}), empty, empty, empty), HostError);
}

// Raw ids of one frame naming one identity: the one it was last seen with keeps it, else the
// smallest; each other one leaves once, by identity number and then raw id.
TEST(RivalClaims, WhichRawIdsLeave) {
  pipeline::RivalCheck check;
  struct Case {
    std::vector<std::pair<std::uint32_t, std::int64_t>> claims;  // (identity number, raw id)
    std::int64_t last;                                          // raw id last seen with each, 0: none
    std::vector<std::size_t> leave;
  };
  const std::vector<Case> cases = {
      {{{0, 5}}, 0, {}},
      {{{0, 5}, {0, 5}}, 5, {}},                        // one raw id twice
      {{{0, 5}, {0, 3}}, 0, {0}},                       // no latest frame: the smallest keeps it
      {{{0, 5}, {0, 3}}, 5, {1}},                       // the one last seen with it keeps it
      {{{0, 5}, {0, 3}}, 9, {0}},                       // last seen with one not in the frame
      {{{0, 4}, {0, 7}, {0, 4}}, 7, {0}},               // a raw id of two detections leaves once
      {{{1, 8}, {0, 2}, {1, 6}, {0, 9}}, 0, {3, 0}},    // two identities, by number
      {{{0, 1}, {1, 2}}, 0, {}},                        // two identities, one raw id each
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    std::vector<Value> raws;
    for (const auto& [n, r] : c.claims) raws.emplace_back(r);
    std::vector<pipeline::Claim> claims;
    for (std::size_t i = 0; i < raws.size(); ++i) claims.push_back({c.claims[i].first, &raws[i]});
    const Value last(c.last);
    const auto leave = pipeline::rival_claims(claims, [&](std::uint32_t) { return c.last ? &last : nullptr; });
    EXPECT_EQ(leave, c.leave) << "case " << k;
    // The one-pass check finds a frame with something to split, by value and by integer, on a
    // table kept from case to case.
    bool by_value = false, by_int = false;
    check.start(claims.size());
    for (const pipeline::Claim& claim : claims) by_value = check.rival(claim.number, *claim.raw) || by_value;
    check.start(claims.size());
    for (const auto& [n, r] : c.claims) by_int = check.rival(n, r) || by_int;
    EXPECT_EQ(by_value, !c.leave.empty()) << "case " << k;
    EXPECT_EQ(by_int, !c.leave.empty()) << "case " << k;
  }
}

// The names of identities that raw ids leaving another one found, apart from the caller's texts.
TEST(SplitNames, NoCallerTextMeetsASplit) {
  struct Step {
    const char* founds;  // a caller's text founding an identity, or null
    std::int64_t splits;  // else a raw id leaving its identity
    const char* shown;
  };
  const std::vector<std::vector<Step>> streams = {
      {{nullptr, 1, "1~1"}, {"1~1", 0, "caller:1~1"}, {"caller:1~1", 0, "caller:caller:1~1"}, {"1~2", 0, "1~2"}},
      {{"1~1", 0, "1~1"}, {"caller:caller:1~2", 0, "caller:caller:1~2"}, {nullptr, 1, "1~3"}, {nullptr, 4, "4~4"}},
      {{"a~b", 0, "a~b"}, {"7", 0, "7"}, {"~", 0, "~"}, {nullptr, 7, "7~1"}, {"x7~1", 0, "x7~1"}},
      {{"caller:caller:1~1", 0, "caller:caller:1~1"}, {nullptr, 1, "1~2"}, {"caller:1~2", 0, "caller:caller:1~2"},
       {"1~2", 0, "caller:1~2"}},
  };
  for (std::size_t k = 0; k < streams.size(); ++k) {
    pipeline::SplitNames names;
    for (const Step& step : streams[k]) {
      const Value id = step.founds ? names.founded(Value(step.founds)) : names.split(Value(step.splits));
      EXPECT_EQ(fmt::str(id), step.shown) << "stream " << k;
      // A split's identity is the library's: never equal to the text it is shown as.
      EXPECT_EQ(step.founds == nullptr, !(id == Value(step.shown))) << "stream " << k;
    }
  }
}

TEST(SplitNames, ARawIdWrittenWithCallersIsNamedByTheSameRule) {
  // Raw ids that are texts with "caller:"s before them, and one behind 8,000 of them.
  pipeline::SplitNames names;
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 8000; ++i) s += "caller:";
    return s;
  }();
  struct Step {
    std::string founds;  // a caller's text founding an identity, or empty
    const char* splits;  // else a raw text leaving its identity
    std::string shown;
  };
  const std::vector<Step> steps{
      {"", "caller:1", "caller:1~1"},
      {"1~1", nullptr, "1~1"},                              // fewer "caller:"s than the name given
      {"caller:1~1", nullptr, "caller:caller:1~1"},
      {many + "1~2", nullptr, many + "1~2"},
      {"", "1", "1~3"},                                     // "1~2" passed over
      {"", "caller:1", "caller:1~4"},
      {"caller:caller:1~4", nullptr, "caller:caller:caller:1~4"},
      {"1~4", nullptr, "1~4"},
  };
  for (const Step& step : steps) {
    const Value id = step.splits ? names.split(Value(step.splits)) : names.founded(Value(step.founds));
    EXPECT_EQ(fmt::str(id), step.shown);
  }
}
