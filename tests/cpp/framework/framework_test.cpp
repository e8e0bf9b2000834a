#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "../tempdir.hpp"
#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/processor.hpp"
#include "orvane/framework/records.hpp"

using namespace orv;

namespace {
struct ClockFix {
  ClockFix() { clock::set_fixed(1741356309.0); }
  ~ClockFix() { clock::reset(); }
};

class Echo : public BaseProcessor {
 public:
  Echo() : BaseProcessor("echo") {}
  std::string class_name() const override { return "Echo"; }
  ResultPtr process(const Value& data, const Value&, const Value& ctx, const Value&) override {
    return create_result(data, name, category, ctx);
  }
};
}  // namespace

TEST(Records, DefaultsAreFreshAndOrdered) {
  auto a = ConfigRecord::make("PeopleCountingConfig", Map{});
  auto b = ConfigRecord::make("PeopleCountingConfig", Map{});
  a->set("person_categories", Value(List{"x"}));
  EXPECT_EQ(b->get("person_categories"), Value(List{"person", "people"}));
  EXPECT_EQ(a->fields().at_index(0).first, Value("category"));
  EXPECT_EQ(a->fields().at_index(1).first, Value("usecase"));
  EXPECT_TRUE(a->is_a("BaseConfig"));
  EXPECT_FALSE(a->is_a("ProximityConfig"));
  auto cs = ConfigRecord::make("CustomerServiceConfig", Map{});
  auto cs2 = ConfigRecord::make("CustomerServiceConfig", Map{});
  EXPECT_NE(cs->get("tracking_config").as_object(), cs2->get("tracking_config").as_object());
}

TEST(Records, UnknownKeywordIsTypeError) {
  try {
    ConfigRecord::make("ZoneConfig", Map{{Value("zonez"), Value(Map{})}});
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "TypeError");
    EXPECT_STREQ(e.what(), "ZoneConfig.__init__() got an unexpected keyword argument 'zonez'");
  }
}

TEST(Records, ValidationMessages) {
  struct Case {
    const char* type;
    Map settings;
    List expected;
  } cases[] = {
      {"PeopleCountingConfig", Map{{Value("usecase"), Value("headtally")}}, {}},
      {"PeopleCountingConfig",
       Map{{Value("usecase"), Value("")}, {Value("confidence_threshold"), Value(1.5)}},
       {"usecase must be a non-empty string", "confidence_threshold must be between 0.0 and 1.0"}},
      {"ZoneConfig", Map{{Value("zones"), Value::map({{"a", List{List{0, 0}, List{1, 1}}}})}},
       {"zone 'a' must have at least 3 points"}},
      {"AlertConfig", Map{{Value("count_thresholds"), Value::map({{"all", -1}})}},
       {"count_thresholds for 'all' must be a non-negative number"}},
      {"ZoneConfig", Map{{Value("zones"), Value(List{List{0, 0}, List{1, 0}, List{1, 1}})}}, {"zones must be a dictionary"}},
      {"PeopleCountingConfig", Map{{Value("usecase"), Value("headtally")}, {Value("zone_config"), Value("hall")}},
       {"zone_config must be a ZoneConfig, a dict or None"}},
      {"CustomerServiceConfig",
       Map{{Value("usecase"), Value("queuedesk")},
           {Value("staff_areas"), Value::map({{"desk", List{List{0, 0}, List{2, 2}, List{4, 4}}}})}},
       {"staff_areas 'desk' must enclose an area"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(ConfigRecord::make(c.type, c.settings)->validate()), Value(c.expected));
}

// A call refuses only what its steps would take without a word; validate() tells the rest.
TEST(Records, SettingsNoCallCanRunWith) {
  const double inf = std::numeric_limits<double>::infinity();
  const Value square = Value(List{List{0, 0}, List{9, 0}, List{9, 9}, List{0, 9}});
  auto zones = [](Value polygon) { return Value::map({{"zone_config", Value::map({{"zones", Value::map({{"z", polygon}})}})}}); };
  struct Case {
    const char* type;
    Value settings;
    const char* refused;  // null: the call runs
  } cases[] = {
      {"PeopleCountingConfig", Value::map({{"confidence_threshold", std::nan("")}}),
       "Invalid configuration: confidence_threshold must be between 0.0 and 1.0"},
      {"IntrusionConfig", Value::map({{"confidence_threshold", -inf}, {"zone_config", List{}}}),
       "Invalid configuration: confidence_threshold must be between 0.0 and 1.0; zone_config must be a ZoneConfig, a "
       "dict or None"},
      {"PeopleCountingConfig", Value::map({{"confidence_threshold", 1.5}, {"zone_config", Value()}}), nullptr},
      {"ProximityConfig", Value::map({{"zone_config", Value::map({{"zones", "z"}})}}),
       "Invalid configuration: zones must be a dictionary"},
      {"PeopleCountingConfig", zones(List{List{0, 0}, List{inf, 0}, List{9, 9}}),
       "Invalid configuration: zone 'z' has an invalid point"},
      // The zone step reads the first two values of a point, and a zone of no area holds nobody.
      {"PeopleCountingConfig", zones(List{List{0, 0, 7}, List{9, 0, 7}, List{9, 9, 7}}), nullptr},
      {"PeopleCountingConfig", zones(List{List{0, 0}, List{1, 1}, List{2, 2}}), nullptr},
      {"CustomerServiceConfig", Value::map({{"service_areas", Value::map({{"desk", List{List{3, 3}, List{3, 3}, List{3, 3}}}})}}),
       "Invalid configuration: service_areas 'desk' must enclose an area"},
      {"CustomerServiceConfig", Value::map({{"customer_areas", Value::map({{"hall", square}})}}), nullptr},
  };
  for (const auto& c : cases) {
    const auto rec = ConfigRecord::make(c.type, c.settings.as_map());
    if (!c.refused) {
      EXPECT_NO_THROW(require_usable(*rec)) << c.type;
      continue;
    }
    try {
      require_usable(*rec);
      ADD_FAILURE() << c.refused;
    } catch (const HostError& e) {
      EXPECT_EQ(e.kind(), "ValueError");
      EXPECT_STREQ(e.what(), c.refused);
    }
  }
}

TEST(ConfigManager, CreateNestedAndRoundTripFiles) {
  Map settings{{Value("zone_config"), Value::map({{"zones", Value::map({{"z", List{List{0, 0}, List{4, 0}, List{4, 4}}}})}})},
               {Value("confidence_threshold"), Value(0.25)}};
  auto rec = config_manager::create_config("headtally", Value("general"), settings);
  ASSERT_NE(record_of(rec->get("zone_config")), nullptr);
  EXPECT_EQ(rec->usecase(), "headtally");
  const test_support::TempDir dir;
  for (const char* ext : {"json", "yaml"}) {
    const std::string path = dir.file(std::string("cfg.") + ext);
    config_manager::save_to_file(*rec, path, ext);
    auto back = config_manager::load_from_file(path);
    EXPECT_EQ(back->to_dict(), rec->to_dict()) << ext;
    std::remove(path.c_str());
  }
  try {
    config_manager::create_config("nope", Value("general"), Map{});
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_STREQ(e.what(), "Unsupported use case: nope");
  }
  EXPECT_THROW(config_manager::load_from_file("/nonexistent/cfg.json"), HostError);
}

TEST(Builders, ErrorResultLayout) {
  ClockFix fix;
  Echo p;
  auto ctx = std::make_shared<ProcessingContext>();
  ctx->processing_time = Value(1.25);
  auto r = p.create_error_result("bad\nthing", "ValueError", "license_plate_monitor", "x", Value(ctx));
  EXPECT_FALSE(r->is_success());
  EXPECT_EQ(r->processing_time, 1.25);
  EXPECT_EQ(fmt::repr(r->data),
            "{'events': [{'type': 'processing_error', 'stream_time': '2025-03-07-14:05:09 UTC', 'level': 'critical', "
            "'intensity': 5, 'config': {'min_value': 0, 'max_value': 10, 'level_settings': {'info': 2, 'warning': 5, "
            "'critical': 7}}, 'application_name': 'License_Plate_Monitor Processing', 'application_version': '1.0', "
            "'location_info': None, 'human_text': 'Event: Processing Error\\nLevel: Critical\\nTime: 2025-03-07-14:05:09 "
            "UTC\\nError: bad\\nthing'}], 'tracking_stats': [], 'error_details': {'message': 'bad\\nthing', 'type': "
            "'ValueError'}}");
  EXPECT_EQ(r->summary, Value("Processing failed: bad\nthing"));
  auto empty = p.create_error_result("", "E", "", "", Value());
  EXPECT_EQ(empty->data.find("events")->as_list()[0].get("application_name"), Value("Post Processing"));
  EXPECT_EQ(empty->processing_time, 0.0);
}

TEST(Builders, RecordsAndSummaries) {
  EXPECT_EQ(fmt::repr(BaseProcessor::create_detection_object("person", List{1, 2, 3, 4}, Value(), "AB12")),
            "{'category': 'person', 'bounding_box': [1, 2, 3, 4], 'plate_text': 'AB12'}");
  EXPECT_EQ(fmt::repr(BaseProcessor::create_count_object("leak", 2)), "{'category': 'leak', 'count': 2}");
  Value agg = BaseProcessor::create_agg_summary(Value(12), Map{}, Map{}, Map{}, List{}, Map{});
  EXPECT_EQ(fmt::repr(agg), "{'12': {'incidents': {}, 'tracking_stats': {}, 'business_analytics': {}, 'alerts': [], 'human_text': {}}}");
  const Value none_agg = BaseProcessor::create_agg_summary(Value(), Map{}, Map{}, Map{}, List{}, Map{});
  EXPECT_TRUE(none_agg.as_map().contains("None"));
  Value fw = BaseProcessor::create_frame_wise_agg_summary(Value::map({{"1", Map{}}, {"2", Map{}}}), Value(Map{}),
                                                          Value(Map{}), Value::map({{"3", List{}}}), Value(Map{}));
  EXPECT_EQ(fw.as_map().keys(), (List{"1", "2", "3"}));
  EXPECT_TRUE(BaseProcessor::detect_frame_structure(Value::map({{"0", List{}}})));
  EXPECT_FALSE(BaseProcessor::detect_frame_structure(Value(List{})));
  EXPECT_FALSE(BaseProcessor::detect_frame_structure(Value(Map{})));
  EXPECT_EQ(BaseProcessor::get_camera_info_from_stream(Value()), Value(Map{}));
}

TEST(Registry, ReRegisteringChangesNothing) {
  Registry r;
  auto cls = native_class<Echo>("Echo", "tests");
  r.register_use_case("general", "echo", cls);
  r.register_use_case("general", "echo", cls);
  r.register_use_case("other", "x", cls);
  EXPECT_EQ(fmt::repr(r.list_use_cases()), "{'general': ['echo'], 'other': ['x']}");
  EXPECT_EQ(r.get_use_case("general", "echo"), cls);
  EXPECT_EQ(r.get_use_case("general", "x"), nullptr);
  auto inst = r.get_use_case("general", "echo")->instantiate();
  auto res = inst->process(Value(List{1}), Value(), Value(), Value());
  EXPECT_TRUE(res->is_success());
  EXPECT_EQ(res->usecase, "echo");
}

TEST(Context, MarkCompletedStampsElapsedTime) {
  ClockFix fix;
  ProcessingContext c;
  clock::advance(0.5);
  c.mark_completed();
  EXPECT_EQ(c.processing_time, Value(0.5));
}

namespace {
// A use case with a little state of its own, whose constructor fails while `fail` is set.
class Tally : public BaseProcessor {
 public:
  inline static bool fail = false;
  Tally() : BaseProcessor("tally") {}
  std::string class_name() const override { return "Tally"; }
  void reset_stream() override {
    if (fail) runtime_error("no memory for a tally");
    calls = 0;
  }
  int calls = 0;
};

// Whether another thread gets p's lock within a few seconds.
bool lock_is_free(const BaseProcessor& p) {
  auto got = std::async(std::launch::async, [&] { CallGuard hold(p, Access::read); });
  return got.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}
}  // namespace

// In the thread holding an instance's lock, a read may enter again; a change is refused while the
// instance's own code is under way, and let in while a host override that is the call's outermost
// code runs.
TEST(CallLock, ChangesAreRefusedInsideTheInstancesOwnCode) {
  Tally t;
  CallGuard call(t);
  { CallGuard read(t, Access::read); }
  try {
    CallGuard change(t, Access::change, "reset_tracking_state()");
    ADD_FAILURE() << "a change entered the call";
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "RuntimeError");
    EXPECT_EQ(std::string(e.what()),
              "Tally.reset_tracking_state() cannot run inside a call on the same instance (from a log handler or "
              "other host code of that call); call it once that call has returned");
  }
  {
    HostOverrideScope outermost(t);
    CallGuard change(t);  // a host subclass's process resetting, then calling the base's
    EXPECT_THROW((CallGuard{t, Access::change}), HostError);
  }
  EXPECT_THROW((CallGuard{t, Access::change}), HostError);
}

namespace {
struct Counter : Guarded {
  int n = 0;
};

// A use case that makes a helper for its own use.
class Owning : public Tally {
 public:
  Owning() { own(helper); }
  std::shared_ptr<Counter> helper = std::make_shared<Counter>();
};
}  // namespace

// A helper the use case made takes the use case's lock: its own code holds the helper by holding the
// call; a change of the helper from host code inside the call is refused, a read goes on; another
// thread's call on the helper waits for the use case's call; the lock outlives the use case.
TEST(CallLock, AHelperAUseCaseMadeTakesItsLock) {
  auto uc = std::make_unique<Owning>();
  std::shared_ptr<Counter> helper = uc->helper;
  Counter given;  // one the host made and gave: a lock of its own
  EXPECT_TRUE(uc->lends_lock_to(*helper));
  EXPECT_FALSE(uc->lends_lock_to(given));
  std::promise<void> inside, go;
  std::future<void> other;
  {
    CallGuard call(*uc);
    { HelperInUse in_use(*uc, *helper, "Counter", "update()"); }
    EXPECT_THROW((StateGuard{*helper, "Counter", Access::change, "update()"}), HostError);
    { StateGuard read(*helper, "Counter", Access::read, "n"); }
    other = std::async(std::launch::async, [&] {
      StateGuard hold(*helper, "Counter", Access::change, "update()");
      ++helper->n;
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(helper->n, 0);
  }
  other.get();
  EXPECT_EQ(helper->n, 1);
  uc.reset();
  StateGuard hold(*helper, "Counter", Access::change, "update()");
}

// The order the hang took: one thread's call on the helper reads the use case inside it while the
// use case's call, in another thread, uses the helper. Both end.
TEST(CallLock, AHelperCallReadingItsUseCaseEndsBesideTheUseCasesCall) {
  Owning uc;
  constexpr int kRounds = 2000;
  std::thread helper_calls([&] {
    for (int i = 0; i < kRounds; ++i) {
      StateGuard hold(*uc.helper, "Counter", Access::change, "update()");
      ++uc.helper->n;
      CallGuard read(uc, Access::read, "get_total_counts()");  // a handler inside it reads the use case
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    CallGuard call(uc);
    HelperInUse in_use(uc, *uc.helper, "Counter", "update()");
    ++uc.helper->n;
  }
  helper_calls.join();
  EXPECT_EQ(uc.helper->n, 2 * kRounds);
}

namespace {
// A use case named as the test wants it.
class Named : public Tally {
 public:
  explicit Named(std::string n) : n_(std::move(n)) {}
  std::string class_name() const override { return n_; }

 private:
  std::string n_;
};

// A use case whose helper the host may give it: it makes one of its own until then.
class Using : public Tally {
 public:
  Using() { takes_given<&Using::helper>("Counter"); }
  std::shared_ptr<Counter> helper = own(std::make_shared<Counter>());
};

// Runs f in the child of a fork, ended by a signal after `seconds`: whether it answered true in
// time (a wait that never ends fails the test, not the run).
bool ends_in_child(const std::function<bool()>& f, unsigned seconds = 30) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(seconds);
    _exit(f() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string refusal(const std::string& entry, const std::string& held, const std::string& waited) {
  return entry + " cannot wait inside a call on " + held +
         " (from a log handler or other host code of that call): the " + waited +
         " it waits for is held by another thread that waits for that call, so neither would end; call it once "
         "that call has returned (a log handler can hand the record to a thread of its own, as "
         "logging.handlers.QueueHandler does, and call it there)";
}

// A ring of `ring` threads, each inside a call on its own camera ("Cam<k>"), in host code of that
// call when `host_code` (a log record), calling the next camera's `what` once all are inside: what
// each met, empty or the refusal's kind and text.
std::vector<std::string> calls_in_a_ring(int ring, bool host_code, Access access, const char* what) {
  std::vector<std::unique_ptr<Named>> cams;
  for (int k = 0; k < ring; ++k) cams.push_back(std::make_unique<Named>("Cam" + std::to_string(k)));
  std::atomic<int> inside{0};
  std::vector<std::future<std::string>> met;
  for (int k = 0; k < ring; ++k)
    met.push_back(std::async(std::launch::async, [&, k] {
      CallGuard call(*cams[k]);
      std::optional<HostCode> log_record;
      if (host_code) log_record.emplace();
      ++inside;
      while (inside.load() < ring) std::this_thread::yield();
      try {
        CallGuard other(*cams[(k + 1) % ring], access, what);
        return std::string();
      } catch (const HostError& e) {
        return e.kind() + ": " + e.what();
      }
    }));
  std::vector<std::string> out;
  for (auto& m : met) out.push_back(m.get());
  return out;
}
// The refusals what each thread of a ring met holds, each of its wait for `call` on the next one's
// use case (none expected when `call` is null); -1, printed, for any other.
int refusals(const std::vector<std::string>& met, const char* call) {
  const int ring = static_cast<int>(met.size());
  int refused = 0;
  for (int k = 0; k < ring; ++k) {
    const std::string& m = met[static_cast<std::size_t>(k)];
    if (m.empty()) continue;
    ++refused;
    const std::string next = "Cam" + std::to_string((k + 1) % ring);
    if (!call || m != "RuntimeError: " + refusal(next + "." + call, "Cam" + std::to_string(k), next)) {
      std::fprintf(stderr, "%s\n", m.c_str());
      return -1;
    }
  }
  return refused;
}

}  // namespace

// Threads in a ring, each inside a call on its own use case reading the next one's (host code that
// may not let reads in, such as a host override): the wait that closes the ring is refused naming
// both, however long the ring, the refused thread ends its call, and every other read goes in once
// the call it waits for has ended.
TEST(CallLock, AWaitClosingACycleIsRefused) {
  for (int ring : {2, 3, 64, 65, 66, 200}) {
    SCOPED_TRACE(ring);
    EXPECT_TRUE(ends_in_child([ring] {
      return refusals(calls_in_a_ring(ring, false, Access::read, "get_total_count()"), "get_total_count()") >= 1;
    }));
  }
}

// Threads in a ring, each inside a call on its own use case and in host code of that call (a log
// record), reading the next one's: each read goes in while the call it reaches runs host code, and
// each call goes on only once the reads of it have ended; a change still waits, and the one closing
// the ring is refused.
TEST(CallLock, AReadGoesInWhileTheCallRunsHostCode) {
  for (int ring : {2, 66}) {
    for (Access access : {Access::read, Access::change}) {
      SCOPED_TRACE(std::to_string(ring) + (access == Access::read ? " reads" : " changes"));
      EXPECT_TRUE(ends_in_child([ring, access] {
        const int refused = refusals(
            calls_in_a_ring(ring, true, access, access == Access::read ? "get_total_count()" : "reset()"),
            access == Access::read ? nullptr : "reset()");
        return access == Access::read ? refused == 0 : refused >= 1;
      }));
    }
  }
}

// The holder's host code ends: it waits for a guest's read to end before its call goes on, and a
// guest is let in only while the holder is in host code.
TEST(CallLock, ACallGoesOnOnceTheReadsOfItHaveEnded) {
  EXPECT_TRUE(ends_in_child([] {
    Tally uc;
    std::atomic<bool> in_read{false}, read_done{false}, back{false}, go{false};
    std::atomic<bool> went_on_early{false};
    std::thread holder([&] {
      CallGuard call(uc);
      {
        HostCode log_record;
        while (!in_read.load()) std::this_thread::yield();
      }
      went_on_early = !read_done.load();  // the read must have ended first
      back = true;
      while (!go.load()) std::this_thread::yield();
    });
    std::thread guest([&] {
      CallGuard read(uc, Access::read, "get_total_count()");
      in_read = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      read_done = true;
    });
    guest.join();
    // Once the holder is back in its own code, a read waits for its call.
    while (!back.load()) std::this_thread::yield();
    auto late = std::async(std::launch::async, [&] { CallGuard read(uc, Access::read, "get_total_count()"); });
    const bool waited = late.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    go = true;
    holder.join();
    late.get();
    return !went_on_early.load() && waited;
  }));
}

namespace {
// Waits up to `ms` for `parties` threads to have come (each adds itself): whether they all did.
bool meet(std::atomic<int>& come, int parties, int ms = 200) {
  ++come;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (come.load() < parties) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}
}  // namespace

// A helper the host gave a use case: one thread's calls on the helper read the use case inside
// them, while another thread's calls on the use case use the helper; and two use cases given each
// other's helpers, called at once. Every call ends, none refused: a call on the use case takes the
// helper's lock as it starts, and waits for a helper held elsewhere without holding its own. The
// first rounds meet where the two orders would cross (each thread holding its first lock), the
// rest run free.
TEST(CallLock, AHelperTheHostGaveIsTakenWithItsUseCase) {
  constexpr int kMet = 3, kRounds = 2000;
  EXPECT_TRUE(ends_in_child([] {
    Using uc;
    uc.helper = std::make_shared<Counter>();
    if (uc.lends_lock_to(*uc.helper)) return false;
    std::atomic<int> come[kMet] = {};
    std::thread helper_calls([&] {
      for (int i = 0; i < kRounds; ++i) {
        StateGuard hold(*uc.helper, "Counter", Access::change, "update()");
        ++uc.helper->n;
        if (i < kMet) {
          meet(come[i], 2);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the use case's call starts meanwhile
        }
        CallGuard read(uc, Access::read, "get_total_counts()");
      }
    });
    for (int i = 0; i < kRounds; ++i) {
      if (i < kMet) meet(come[i], 2);
      CallGuard call(uc);
      HelperInUse in_use(uc, *uc.helper, "Counter", "update()");
      ++uc.helper->n;
    }
    helper_calls.join();
    return uc.helper->n == 2 * kRounds;
  }));
  EXPECT_TRUE(ends_in_child([] {
    Using a, b;
    std::swap(a.helper, b.helper);  // each holds the helper the other made, with the other's lock
    std::atomic<int> come[kMet] = {};
    auto calls = [&](Using& uc) {
      for (int i = 0; i < kRounds; ++i) {
        CallGuard call(uc);
        if (i < kMet) meet(come[i], 2);  // both inside their calls, when each holds only its own
        HelperInUse in_use(uc, *uc.helper, "Counter", "update()");
        ++uc.helper->n;
      }
    };
    std::thread other(calls, std::ref(b));
    calls(a);
    other.join();
    return a.helper->n == kRounds && b.helper->n == kRounds;
  }));
}

// Calls from many threads run one at a time, each waiting thread let in once the lock is free.
TEST(CallLock, CallsFromManyThreadsRunOneAtATime) {
  Tally t;
  int inside = 0, most = 0;
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        CallGuard hold(t);
        most = std::max(most, ++inside);
        ++t.calls;
        --inside;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.calls, 8 * 5000);
  EXPECT_EQ(most, 1);
}

// A fork while another thread is inside a call (holding the instance's lock) and holds a fork-safe
// mutex: in the child nothing waits for that thread, the instance it was calling starts its stream
// afresh keeping its settings, and an instance no call held keeps its state; when the reset fails,
// the instance stays as it was, its lock free, and the next call tries again. In the parent the
// call goes on.
TEST(CallLock, ChildOfAForkOwnsItsLocks) {
  Tally held, idle;
  held.name = "kept";
  idle.calls = 5;
  ForkSafeMutex m;
  std::promise<void> inside, go;
  std::thread caller([&] {
    CallGuard hold(held);
    std::lock_guard<std::mutex> lock(m);
    held.calls = 7;
    inside.set_value();
    go.get_future().wait();
  });
  inside.get_future().wait();
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);  // a child that hangs is ended by the signal
    int failed = 0;
    Tally::fail = true;
    try {
      CallGuard hold(held);
      failed |= 1;
    } catch (const HostError& e) {
      failed |= std::string(e.what()) == "no memory for a tally" ? 0 : 2;
    }
    failed |= held.calls == 7 && held.name == "kept" ? 0 : 4;
    failed |= lock_is_free(held) ? 0 : 8;
    Tally::fail = false;
    {
      CallGuard hold(held);
      failed |= held.calls == 0 && held.name == "kept" ? 0 : 16;
      CallGuard again(held, Access::read);  // the same thread enters again
    }
    {
      CallGuard hold(idle);
      failed |= idle.calls == 5 ? 0 : 32;
    }
    { std::lock_guard<std::mutex> lock(m); }
    _exit(failed);
  }
  go.set_value();
  caller.join();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(held.calls, 7);
  CallGuard hold(held);  // free again in the parent
}
