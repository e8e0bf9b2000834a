// The engine skips copies and summary entries that only an overridden hook would read. A member
// run with a step hook of its own must give exactly what the member gives without one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/frontend/post_processor.hpp"
#include "orvane/usecases/family_members.hpp"

using namespace orv;

namespace {

struct Capture : LogSink {
  std::vector<std::string> lines;
  LogSink* previous = nullptr;
  Capture() { previous = set_log_sink(this); }
  ~Capture() override { set_log_sink(previous); }
  bool enabled(const std::string&, LogLevel) override { return true; }
  void write(const std::string&, LogLevel, std::string_view m, bool) override { lines.emplace_back(m); }
  void print(std::string_view m) override { lines.emplace_back("print: " + std::string(m)); }
};

// The engine with a step hook of its own (it counts the steps it sees).
struct Traced : family::FamilyUseCase {
  explicit Traced(const family::Description& d) : FamilyUseCase(d) {}
  int steps = 0;

 protected:
  void after_step(Step, const Value&, const Value&, const Value&) override { ++steps; }
};

// Labels of a member: its targets, else the labels of its index map, else two made up.
List labels_of(const family::Description& d) {
  List out = d.instance_targets;
  if (out.empty() && d.index_to_category.is_map())
    for (const auto& [k, v] : d.index_to_category.as_map()) out.push_back(v);
  if (out.empty()) out = {Value("a"), Value("b")};
  return out;
}

Value box(double x, double y) {
  return Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 40}, {"ymax", y + 60}});
}

// Frame f: detections that drift, of every label, by name and by class index, some with masks
// of each spelling, one without a box and one without a confidence.
Value frame(const List& labels, int f) {
  List dets;
  for (int i = 0; i < 7; ++i) {
    Map d;
    d.set("category", i == 5 ? Value(0) : i == 6 ? Value(1) : labels[static_cast<std::size_t>(i) % labels.size()]);
    if (i != 4) d.set("confidence", 0.5 + 0.07 * i);
    d.set("bounding_box", box(100.0 * i + 2 * f, 50.0 + f));
    if (i == 1) d.set("masks", Value::list({Value::list({1, 2}), Value::list({3, 4})}));
    if (i == 2) d.set("mask", Value::list({5, 6}));
    if (i == 3) d.set("segmentation", Value::list({7, 8}));
    dets.push_back(Value(std::move(d)));
  }
  if (f % 3 == 2) dets.push_back(Value::map({{"category", labels[0]}, {"confidence", 0.9}}));
  if (f == 4) dets.clear();
  return Value(std::move(dets));
}

// Frame f of a flickering scene: objects drop out and come back (the tracker then gives new ids
// that the identity merge joins to the old tracks), change label; one object's box is sometimes a
// tuple. Object 2 leaves for three frames out of ten, and a neighbour with another label comes in
// as it leaves: the neighbour's id joins object 2's track, which then has two ids in one frame.
Value flicker_frame(const List& labels, std::mt19937& rnd, int f) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  List dets;
  for (int i = 0; i < 10; ++i) {
    const double x = 70.0 * (i % 5) + 3 * std::sin(f + i), y = 90.0 * (i / 5) + 2 * std::cos(f * 0.5 + i);
    if (i == 2 && f % 10 >= 5)
      dets.push_back(Value::map({{"category", labels[1]}, {"confidence", 0.95}, {"bounding_box", box(x + 30, y)}}));
    if (i == 2 ? f % 10 >= 5 && f % 10 <= 7 : u(rnd) < 0.25) continue;
    const std::size_t label = (static_cast<std::size_t>(i) + (u(rnd) < 0.2 ? 1 : 0)) % labels.size();
    Value b = box(x, y);
    if (i == 9 && f % 4 == 1) b = Value::tuple({x, y, x + 40, y + 60});
    dets.push_back(Value::map({{"category", labels[label]}, {"confidence", 0.6 + 0.03 * i}, {"bounding_box", b}}));
  }
  return Value(std::move(dets));
}

// Every registered family member's description and category, the fixed clock set for the run.
template <class F>
int for_each_member(F&& f) {
  static frontend::PostProcessor front_end;  // registers every row
  clock::set_fixed(5000.0);
  int members = 0;
  const Value rows = registry().list_use_cases();
  for (const auto& [category, keys] : rows.as_map()) {
    for (const Value& key : keys.as_list()) {
      ProcessorPtr p = registry().get_use_case(category.as_str(), key.as_str())->instantiate();
      const auto* member = dynamic_cast<const family::FamilyUseCase*>(p.get());
      if (!member) continue;
      const family::Description& d = member->description();
      SCOPED_TRACE(d.key);
      ++members;
      f(d, category);
    }
  }
  clock::reset();
  return members;
}

}  // namespace

// Identities of the tracker's ids go through an index of the aliases and marks of the tracks in
// the total sets; they have to give exactly the tracks, aliases and sets the maps give, also after
// the maps were changed from outside.
TEST(FamilyHookPaths, IdentitiesOfAFlickeringSceneMatchTheHookPath) {
  for_each_member([](const family::Description& d, const Value& category) {
    List labels = labels_of(d);
    if (labels.size() < 2) labels.push_back(Value("other"));
    const Value config(config_manager::create_config(d.key, category, Map{}));
    family::FamilyUseCase plain(d);
    Traced traced(d);
    Capture quiet;
    std::mt19937 rnd(7);
    for (int f = 0; f < 40; ++f) {
      const Value data = flicker_frame(labels, rnd, f);
      const Value info = Value::map({{"input_settings", Value::map({{"start_frame", f}, {"end_frame", f}})}});
      if (f == 15 || f == 25) {
        // Aliases made from outside the frame's steps, the second with an id the index does not take.
        const Value raw = f == 15 ? Value(999) : Value(std::int64_t{1} << 40);
        for (family::FamilyUseCase* uc : {&plain, static_cast<family::FamilyUseCase*>(&traced)})
          uc->merge_or_register_track(raw, box(500, 500), nullptr, 0.5);
      }
      if (f == 20)  // totals emptied from outside: the tracks seen next fill them again
        for (family::FamilyUseCase* uc : {&plain, static_cast<family::FamilyUseCase*>(&traced)})
          for (auto& c : *uc->per_category_total_track_ids) c.ids.clear();
      ResultPtr a = plain.process(data, config, Value(), info);
      ResultPtr b = traced.process(data, config, Value(), info);
      EXPECT_TRUE(identical(a->data, b->data)) << f;
      EXPECT_TRUE(identical(plain.canonical_tracks_value(), traced.canonical_tracks_value())) << f;
      EXPECT_TRUE(identical(plain.aliases_value(), traced.aliases_value())) << f;
      EXPECT_TRUE(plain.canonical_index == traced.canonical_index) << f;
      EXPECT_TRUE(identical(plain.total_sets_value(), traced.total_sets_value())) << f;
      EXPECT_TRUE(identical(Value(plain.current_frame_track_ids), Value(traced.current_frame_track_ids))) << f;
    }
  });
}

TEST(FamilyHookPaths, EveryMemberGivesTheSameWithAStepHook) {
  const int members = for_each_member([](const family::Description& d, const Value& category) {
    const List labels = labels_of(d);
    for (const bool alerts : {false, true}) {
      Map settings;
      if (alerts)
        settings.set("alert_config", Value::map({{"count_thresholds", Value::map({{"all", 2}, {labels[0], 0}})}}));
      const Value config(config_manager::create_config(d.key, category, settings));
      family::FamilyUseCase plain(d);
      Traced traced(d);
      Capture plain_log, traced_log;
      for (int f = 0; f < 6; ++f) {
        const Value data = frame(labels, f);
        const Value info = f == 3 ? Value() : Value::map({{"input_settings", Value::map({{"start_frame", f}, {"end_frame", f}, {"original_fps", 30}})}});
        set_log_sink(&plain_log);
        ResultPtr a = plain.process(data, config, Value(), info);
        set_log_sink(&traced_log);
        ResultPtr b = traced.process(data, config, Value(), info);
        set_log_sink(plain_log.previous);
        ASSERT_EQ(a->is_success(), b->is_success()) << f;
        EXPECT_TRUE(identical(a->data, b->data)) << f << "\n" << fmt::repr(a->data) << "\n" << fmt::repr(b->data);
        EXPECT_TRUE(identical(a->predictions, b->predictions)) << f;
        EXPECT_TRUE(identical(a->summary, b->summary)) << f;
        EXPECT_EQ(fmt::repr(a->error_message), fmt::repr(b->error_message)) << f;
      }
      EXPECT_GT(traced.steps, 0);
      EXPECT_EQ(plain_log.lines, traced_log.lines);
      EXPECT_TRUE(identical(plain.get_total_counts(), traced.get_total_counts()));
      EXPECT_TRUE(identical(plain.canonical_tracks_value(), traced.canonical_tracks_value()));
      EXPECT_TRUE(identical(plain.aliases_value(), traced.aliases_value()));
      EXPECT_TRUE(identical(Value(plain.current_frame_track_ids), Value(traced.current_frame_track_ids)));
      EXPECT_TRUE(identical(Value(plain.ascending_alert_list), Value(traced.ascending_alert_list)));
      EXPECT_EQ(plain.current_incident_end_timestamp, traced.current_incident_end_timestamp);
    }
  });
  EXPECT_GT(members, 40);
}
