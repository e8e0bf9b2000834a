// The use-case base with its record builders, use-case classes and the process-wide registry.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/framework/result.hpp"

namespace orv {

class BaseProcessor;
// Holds an instance's call lock for one call or method; an instance whose last call a fork cut off
// starts its stream afresh first (reset_stream). A change entering while the
// instance's own code is under way in the same thread raises RuntimeError naming `what` (the
// method as called: "process()", "reset_tracking_state()", "_track_merge_time_window = value").
// A wait that would never end (another thread holds the lock and waits, itself or through others,
// for a lock this thread holds) raises RuntimeError too, holding nothing of this call's. The locks
// of the helpers the host gave the instance are taken with its own (GivenLocks). A read made while
// another thread's call on the instance runs host code of its own goes in beside it as a guest.
class CallGuard : HeldLock {
 public:
  explicit CallGuard(const BaseProcessor& p, Access access = Access::change, const char* what = "process()");
  ~CallGuard() { give_back(); }
};

// Marks a host override that is the outermost code of a call (a host subclass's process): the
// instance's own code is not under way while it runs, so the override may change the state (reset
// it before it calls the base's process). Has no effect in a thread holding no lock on p.
class HostOverrideScope {
 public:
  explicit HostOverrideScope(const BaseProcessor& p);
  ~HostOverrideScope() {
    if (lock_) lock_->busy_ = was_busy_;
  }
  HostOverrideScope(const HostOverrideScope&) = delete;
  HostOverrideScope& operator=(const HostOverrideScope&) = delete;

 private:
  CallLock* lock_ = nullptr;
  bool was_busy_ = false;
};

class BaseProcessor : public Object {
 public:
  // name: the use-case key; logger_name: the module path of the use case.
  explicit BaseProcessor(std::string name,
                         std::string logger_name = "orvane_analytics.post_processing.core.base");
  ~BaseProcessor() override = default;

  // The host class name ("LeakDetectionUseCase").
  std::string type_name() const override { return class_name(); }
  virtual std::string class_name() const { return "BaseProcessor"; }

  // The four-argument call form. The base has no pipeline: NotImplementedError.
  virtual ResultPtr process(const Value& data, const Value& config, const Value& context,
                            const Value& stream_info);
  // True for the use cases called with media bytes (colour detection, flare analysis,
  // licence-plate monitoring and their subclasses).
  virtual bool takes_media() const { return false; }
  // The five-argument call form of the media use cases.
  virtual ResultPtr process_media(const Value& data, const Value& config, const Value& input_bytes,
                                  const Value& context, const Value& stream_info);

  // A JSON-schema-like description of the settings.
  virtual Value get_config_schema() const;

  // Puts the stream state (tracks, identities, counts, frame numbers, alert and incident state)
  // back as a new instance has it, in place; the settings stay as they are. A helper the instance
  // has handed out is let go, not changed: the instance makes its own anew. The base has none.
  // A use case keeps its stream state in one struct held as a base (PeopleCountingStream), which
  // this replaces with a new one, so that no field of it can be left out.
  virtual void reset_stream() {}

  // `helper`, made by this instance for its own use, takes the instance's lock (Guarded): answers
  // helper.
  template <class H>
  const std::shared_ptr<H>& own(const std::shared_ptr<H>& helper) const {
    if (helper) helper->call_lock_.share(call_lock_);
    return helper;
  }
  // Whether `helper` takes this instance's lock.
  bool lends_lock_to(const Guarded& helper) const { return helper.call_lock_ == call_lock_; }

 protected:
  // The member `Member` of the derived class may hold a helper the host gave (GivenHelper).
  template <auto Member>
  void takes_given(const char* name) {
    given_ = given_member<BaseProcessor, Member>(name);
  }

 public:
  // Builders.
  ResultPtr create_result(Value data, const std::string& usecase, const std::string& category,
                          const Value& context) const;
  ResultPtr create_error_result(const std::string& message, const std::string& error_type,
                                const std::string& usecase, const std::string& category,
                                const Value& context) const;
  static Value create_incident(Value incident_id, Value incident_type, Value severity_level,
                               Value human_text, Value camera_info, Value alerts, Value alert_settings,
                               Value start_time, Value end_time, Value level_settings);
  static Value create_tracking_stats(Value total_counts, Value current_counts, Value detections,
                                     Value human_text, Value camera_info, Value alerts,
                                     Value alert_settings, Value reset_settings, Value start_time,
                                     Value reset_time);
  static Value create_business_analytics(Value analysis_name, Value statistics, Value human_text,
                                         Value camera_info, Value alerts, Value alert_settings,
                                         Value reset_settings);
  // {"category", "bounding_box"} plus "segmentation" / "plate_text" when given (not null).
  static Value create_detection_object(Value category, Value bounding_box, Value segmentation = Value(),
                                       Value plate_text = Value());
  static Value create_count_object(Value category, Value count);
  // {str(frame_id): {"incidents", "tracking_stats", "business_analytics", "alerts", "human_text"}}
  static Value create_agg_summary(const Value& frame_id, Value incidents, Value tracking_stats,
                                  Value business_analytics, Value alerts, Value human_text);
  // The same entry per frame id; frames in first-seen order across the five maps.
  static Value create_frame_wise_agg_summary(const Value& frame_incidents,
                                             const Value& frame_tracking_stats,
                                             const Value& frame_business_analytics,
                                             const Value& frame_alerts, const Value& frame_human_text);
  static std::string generate_analytics_human_text(const Value& analysis_name, const Value& statistics,
                                                   const Value& current_timestamp,
                                                   const Value& start_timestamp);
  // The stream's "camera_info" map, or an empty map.
  static Value get_camera_info_from_stream(const Value& stream_info);
  // True for a frame-keyed batch: a non-empty map whose values are all lists.
  static bool detect_frame_structure(const Value& data);

  std::string name;
  std::string category = "general";
  Logger logger;

 private:
  friend class CallGuard;
  friend class HostOverrideScope;
  mutable ObjectLock call_lock_;
  GivenHelper given_;
};

// Holds a helper for the instance's own code: one that takes the instance's lock is held by the
// call already; another (one the host gave the instance) is held as its own methods hold it, the
// call holding its lock from its start when the instance names it (takes_given).
class HelperInUse {
 public:
  HelperInUse(const BaseProcessor& user, const Guarded& helper, const char* owner, const char* what) {
    if (!user.lends_lock_to(helper)) held_.emplace(helper, owner, Access::change, what);
  }

 private:
  std::optional<StateGuard> held_;
};
using ProcessorPtr = std::shared_ptr<BaseProcessor>;

// Each of `fields` made again as its type makes it (a step of reset_stream).
template <class... T>
void make_fresh(T&... fields) {
  ((fields = T()), ...);
}

// The error result of a failed call: status ERROR, the error fields, a summary and one
// "processing_error" event. BaseProcessor::create_error_result and the front end build it here.
ResultPtr make_error_result(const std::string& message, const std::string& error_type,
                            const std::string& usecase, const std::string& category, const Value& context);

// A use-case type as the registry holds it: builds instances with no arguments.
class UseCaseClass : public Object {
 public:
  std::string type_name() const override { return "type"; }
  std::string repr() const override { return "<class '" + qualified_name() + "'>"; }
  virtual std::string class_name() const = 0;
  virtual std::string qualified_name() const { return class_name(); }
  virtual ProcessorPtr instantiate() const = 0;
  virtual bool same_as(const UseCaseClass& other) const { return this == &other; }
};
using ClassPtr = std::shared_ptr<UseCaseClass>;

// The class object of a C++ use case (one per C++ type).
class NativeClass final : public UseCaseClass {
 public:
  NativeClass(std::type_index type, std::string name, std::string module,
              std::function<ProcessorPtr()> make)
      : type_(type), name_(std::move(name)), module_(std::move(module)), make_(std::move(make)) {}
  std::string class_name() const override { return name_; }
  std::string qualified_name() const override { return module_ + "." + name_; }
  ProcessorPtr instantiate() const override { return make_(); }
  std::type_index type() const noexcept { return type_; }

 private:
  std::type_index type_;
  std::string name_, module_;
  std::function<ProcessorPtr()> make_;
};

// The class object of T, made once.
template <class T>
ClassPtr native_class(const std::string& name, const std::string& module) {
  static ClassPtr c = std::make_shared<NativeClass>(std::type_index(typeid(T)), name, module,
                                                    [] { return std::make_shared<T>(); });
  return c;
}

// Catalogue of the C++ use-case classes by class name; each use case adds its own at start-up
// (ORV_USE_CASE_CLASS in its .cpp), and the front end's registration table resolves names here.
void add_use_case_class(ClassPtr cls);
ClassPtr find_use_case_class(std::string_view class_name);

#define ORV_CONCAT_INNER(a, b) a##b
#define ORV_CONCAT(a, b) ORV_CONCAT_INNER(a, b)
#define ORV_USE_CASE_CLASS(T, name, module)                                   \
  static const bool ORV_CONCAT(orv_use_case_class_, __LINE__) =               \
      (::orv::add_use_case_class(::orv::native_class<T>(name, module)), true)

class Registry {
 public:
  // An identical row again changes nothing; another class for the same row replaces it.
  void register_use_case(const std::string& category, const std::string& key, ClassPtr cls);
  // The class, or null.
  ClassPtr get_use_case(const std::string& category, const std::string& key) const;
  // {category: [keys...]} in registration order.
  Value list_use_cases() const;
  void clear();

 private:
  struct Row {
    std::string category, key;
    ClassPtr cls;
  };
  std::vector<Row> rows_;
};
// The process-wide registry.
Registry& registry();

}  // namespace orv
