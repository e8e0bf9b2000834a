#include "orvane/framework/processor.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv {

namespace {
[[noreturn]] void refuse_inside_call(const std::string& owner, const char* what) {
  runtime_error(owner + "." + what +
                " cannot run inside a call on the same instance (from a log handler or other host code of "
                "that call); call it once that call has returned");
}
}  // namespace

namespace {
// Waits for `lock` (a read given `visit`), which another thread holds; a wait that would never end
// is refused naming `self`.`what`.
// Answers true when the read went in as a guest.
[[gnu::noinline]] bool wait_for_lock(CallLock& lock, LockThread* me, LockVisit* visit, ObjectName self,
                                     const char* what) {
  const void* who = self.as ? self.address : self.object;
  if (CallLock* back = lock.lock_waiting(me, visit, who, self.as)) refuse_endless_wait(self, what, self, *back);
  return visit && visit->lock;
}
}  // namespace

CallGuard::CallGuard(const BaseProcessor& p, Access access, const char* what) : HeldLock(*p.call_lock_) {
  LockThread* me = lock_detail::this_thread();
  const Object* who = &p;
  if (!lock_.try_lock(me, who, nullptr) &&
      wait_for_lock(lock_, me, access == Access::read ? &visit_ : nullptr, {who, nullptr, who}, what)) {
    rare_ = kVisits;  // a guest: the holder's call, in host code of its own, holds the rest
    return;
  }
  if (p.given_.of) {
    given_.take(lock_, static_cast<const BaseProcessor*>(&p), p.given_, {who, nullptr, who}, what);
    lock_.held_by(who, nullptr);  // taken again, when the call waited for a helper
  }
  if (access == Access::change) {
    if (lock_.busy_) {
      given_.release();
      lock_.unlock();
      refuse_inside_call(p.class_name(), what);
    }
    if (lock_.is_open()) {  // a change by host code the call runs (that it allows): no guest meanwhile
      lock_.shut();
      rare_ = kShut;
    }
  }
  if (lock_.take_cut_off()) {
    try {
      const_cast<BaseProcessor&>(p).reset_stream();
    } catch (...) {
      // Its next call tries again.
      lock_.keep_cut_off();
      given_.release();
      if (rare_ == kShut) lock_.open();
      lock_.unlock();
      throw;
    }
  }
  was_busy_ = lock_.busy_;
  lock_.busy_ = true;
}

StateGuard::StateGuard(const Guarded& g, const char* owner, Access access, const char* what) : HeldLock(*g.call_lock_) {
  LockThread* me = lock_detail::this_thread();
  if (!lock_.try_lock(me, &g, owner) &&
      wait_for_lock(lock_, me, access == Access::read ? &visit_ : nullptr, {nullptr, owner, &g}, what)) {
    rare_ = kVisits;  // a guest: the holder's call, in host code of its own, holds the rest
    return;
  }
  if (g.given_.of) {
    given_.take(lock_, &g, g.given_, {nullptr, owner, &g}, what);
    lock_.held_by(&g, owner);  // taken again, when the call waited for a helper
  }
  if (access == Access::change) {
    if (lock_.busy_) {
      given_.release();
      lock_.unlock();
      refuse_inside_call(owner, what);
    }
    if (lock_.is_open()) {  // a change by host code the call runs (that it allows): no guest meanwhile
      lock_.shut();
      rare_ = kShut;
    }
  }
  // A fork that cut off a call on the object leaves it as that call left it.
  was_busy_ = lock_.busy_;
  lock_.busy_ = true;
}

void HeldLock::end_rare() {
  if (rare_ == kVisits) return lock_.leave(visit_);
  given_.release();
  lock_.open();
  lock_.busy_ = was_busy_;
  lock_.unlock();
}

HostOverrideScope::HostOverrideScope(const BaseProcessor& p) {
  if (!p.call_lock_->held_here()) return;
  lock_ = &*p.call_lock_;
  was_busy_ = lock_->busy_;
  lock_->busy_ = false;
}

BaseProcessor::BaseProcessor(std::string name_, std::string logger_name)
    : name(std::move(name_)), logger(std::move(logger_name)) {}

ResultPtr BaseProcessor::process(const Value&, const Value&, const Value&, const Value&) {
  raise("NotImplementedError", class_name() + ".process() is not implemented");
}

ResultPtr BaseProcessor::process_media(const Value& data, const Value& config, const Value&,
                                       const Value& context, const Value& stream_info) {
  return process(data, config, context, stream_info);
}

Value BaseProcessor::get_config_schema() const {
  return Value::map({{"type", "object"}, {"properties", Map{}}, {"additionalProperties", true}});
}

ResultPtr BaseProcessor::create_result(Value data, const std::string& usecase, const std::string& category,
                                       const Value& context) const {
  auto r = std::make_shared<ProcessingResult>();
  r->data = std::move(data);
  r->status = ProcessingStatus::Success;
  r->usecase = usecase;
  r->category = category;
  r->context = context;
  return r;
}

namespace {

std::string utc_stamp() { return fmt::strftime(clock::now(), "%Y-%m-%d-%H:%M:%S UTC"); }

}  // namespace

ResultPtr BaseProcessor::create_error_result(const std::string& message, const std::string& error_type,
                                             const std::string& usecase, const std::string& category,
                                             const Value& context) const {
  return make_error_result(message, error_type, usecase, category, context);
}

ResultPtr make_error_result(const std::string& message, const std::string& error_type, const std::string& usecase,
                            const std::string& category, const Value& context) {
  Map event;
  event.set("type", "processing_error");
  event.set("stream_time", utc_stamp());
  event.set("level", "critical");
  event.set("intensity", 5);
  event.set("config", Value::map({{"min_value", 0},
                                  {"max_value", 10},
                                  {"level_settings", Value::map({{"info", 2}, {"warning", 5}, {"critical", 7}})}}));
  event.set("application_name", usecase.empty() ? std::string("Post Processing") : fmt::title(usecase) + " Processing");
  event.set("application_version", "1.0");
  event.set("location_info", Value());
  event.set("human_text", "Event: Processing Error\nLevel: Critical\nTime: " + utc_stamp() + "\nError: " + message);

  Map data;
  data.set("events", List{Value(std::move(event))});
  data.set("tracking_stats", List{});
  data.set("error_details", Value::map({{"message", message}, {"type", error_type}}));

  auto r = std::make_shared<ProcessingResult>();
  r->data = Value(std::move(data));
  r->status = ProcessingStatus::Error;
  r->usecase = usecase;
  r->category = category;
  r->context = context;
  r->error_message = Value(message);
  r->error_type = Value(error_type);
  r->summary = Value("Processing failed: " + message);
  if (context.truthy()) {
    const ProcessingContext* c = context_of(context);
    const Value pt = c ? c->processing_time : Value();
    r->processing_time = pt.truthy() && pt.is_numeric() ? pt.as_real() : 0.0;
  }
  return r;
}

namespace {
// A record of fixed keys, every value null. A builder copies it and moves its values in, in
// order: the keys are copied instead of made from their texts.
Map record_shape(std::initializer_list<const char*> keys) {
  Map m;
  m.reserve(keys.size());
  for (const char* k : keys) m.append_new(k, Value());
  return m;
}
// Moves the values into a copy of the shape, in its order.
template <class... V>
Value filled(const Map& shape, V&&... values) {
  Map m = shape;
  auto it = m.begin();
  ((it++->second = std::forward<V>(values)), ...);
  return Value(std::move(m));
}
}  // namespace

Value BaseProcessor::create_incident(Value incident_id, Value incident_type, Value severity_level,
                                     Value human_text, Value camera_info, Value alerts, Value alert_settings,
                                     Value start_time, Value end_time, Value level_settings) {
  static const Map shape = record_shape({"incident_id", "incident_type", "severity_level", "human_text",
                                         "camera_info", "alerts", "alert_settings", "start_time", "end_time",
                                         "level_settings"});
  return filled(shape, std::move(incident_id), std::move(incident_type), std::move(severity_level),
                std::move(human_text), std::move(camera_info), std::move(alerts), std::move(alert_settings),
                std::move(start_time), std::move(end_time), std::move(level_settings));
}

Value BaseProcessor::create_tracking_stats(Value total_counts, Value current_counts, Value detections,
                                           Value human_text, Value camera_info, Value alerts,
                                           Value alert_settings, Value reset_settings, Value start_time,
                                           Value reset_time) {
  static const Map shape = record_shape({"total_counts", "current_counts", "detections", "human_text",
                                         "camera_info", "alerts", "alert_settings", "reset_settings",
                                         "start_time", "reset_time"});
  return filled(shape, std::move(total_counts), std::move(current_counts), std::move(detections),
                std::move(human_text), std::move(camera_info), std::move(alerts), std::move(alert_settings),
                reset_settings.is_null() ? Value(List{}) : std::move(reset_settings), std::move(start_time),
                std::move(reset_time));
}

Value BaseProcessor::create_business_analytics(Value analysis_name, Value statistics, Value human_text,
                                               Value camera_info, Value alerts, Value alert_settings,
                                               Value reset_settings) {
  static const Map shape = record_shape({"analysis_name", "statistics", "human_text", "camera_info", "alerts",
                                         "alert_settings", "reset_settings"});
  return filled(shape, std::move(analysis_name), std::move(statistics), std::move(human_text),
                std::move(camera_info), alerts.is_null() ? Value(List{}) : std::move(alerts),
                alert_settings.is_null() ? Value(List{}) : std::move(alert_settings),
                reset_settings.is_null() ? Value(List{}) : std::move(reset_settings));
}

Value BaseProcessor::create_detection_object(Value category, Value bounding_box, Value segmentation,
                                             Value plate_text) {
  if (segmentation.is_null() && plate_text.is_null()) {
    static const Map shape = record_shape({"category", "bounding_box"});
    return filled(shape, std::move(category), std::move(bounding_box));
  }
  Map m;
  m.reserve(4);
  m.append_new("category", std::move(category));
  m.append_new("bounding_box", std::move(bounding_box));
  if (!segmentation.is_null()) m.append_new("segmentation", std::move(segmentation));
  if (!plate_text.is_null()) m.append_new("plate_text", std::move(plate_text));
  return Value(std::move(m));
}

Value BaseProcessor::create_count_object(Value category, Value count) {
  static const Map shape = record_shape({"category", "count"});
  return filled(shape, std::move(category), std::move(count));
}

namespace {
Value frame_entry(Value incidents, Value tracking_stats, Value business_analytics, Value alerts,
                  Value human_text) {
  static const Map shape = record_shape({"incidents", "tracking_stats", "business_analytics", "alerts", "human_text"});
  return filled(shape, std::move(incidents), std::move(tracking_stats), std::move(business_analytics),
                std::move(alerts), std::move(human_text));
}
}  // namespace

Value BaseProcessor::create_agg_summary(const Value& frame_id, Value incidents, Value tracking_stats,
                                        Value business_analytics, Value alerts, Value human_text) {
  Map m;
  m.reserve(1);
  m.append_new(frame_id.is_str() ? frame_id.str_unchecked() : fmt::str(frame_id),
               frame_entry(std::move(incidents), std::move(tracking_stats), std::move(business_analytics),
                           std::move(alerts), std::move(human_text)));
  return Value(std::move(m));
}

Value BaseProcessor::create_frame_wise_agg_summary(const Value& frame_incidents, const Value& frame_tracking_stats,
                                                   const Value& frame_business_analytics,
                                                   const Value& frame_alerts, const Value& frame_human_text) {
  Map frames;
  for (const Value* src : {&frame_incidents, &frame_tracking_stats, &frame_business_analytics, &frame_alerts,
                           &frame_human_text})
    if (src->is_map())
      for (const auto& [k, v] : src->as_map())
        if (!frames.contains(k)) frames.set(k, Value());
  Map out;
  out.reserve(frames.size());
  auto pick = [](const Value& m, const Value& k, Value dflt) {
    const Value* v = m.find(k);
    return v ? *v : dflt;
  };
  for (const auto& [k, unused] : frames)
    out.set(k, frame_entry(pick(frame_incidents, k, Map{}), pick(frame_tracking_stats, k, Map{}),
                           pick(frame_business_analytics, k, Map{}), pick(frame_alerts, k, List{}),
                           pick(frame_human_text, k, Map{})));
  return Value(std::move(out));
}

std::string BaseProcessor::generate_analytics_human_text(const Value& analysis_name, const Value& statistics,
                                                         const Value& current_timestamp,
                                                         const Value& start_timestamp) {
  std::string text = fmt::str(analysis_name) + ":\n";
  text += "Start Time: " + fmt::str(start_timestamp) + "\n";
  text += "Current Time: " + fmt::str(current_timestamp);
  if (statistics.is_map())
    for (const auto& [k, v] : statistics.as_map()) text += "\n  " + fmt::str(k) + ": " + fmt::str(v);
  return text;
}

Value BaseProcessor::get_camera_info_from_stream(const Value& stream_info) {
  const Value* ci = stream_info.find("camera_info");
  return ci && ci->is_map() ? *ci : empty_map_value();
}

bool BaseProcessor::detect_frame_structure(const Value& data) {
  if (!data.is_map() || data.as_map().empty()) return false;
  for (const auto& [k, v] : data.as_map())
    if (!v.is_list()) return false;
  return true;
}

// ---------------------------------------------------------------- registry

namespace {
std::vector<ClassPtr>& catalogue() {
  static std::vector<ClassPtr> c;
  return c;
}
}  // namespace

void add_use_case_class(ClassPtr cls) {
  for (auto& c : catalogue())
    if (c->class_name() == cls->class_name()) {
      c = std::move(cls);
      return;
    }
  catalogue().push_back(std::move(cls));
}

ClassPtr find_use_case_class(std::string_view class_name) {
  for (const auto& c : catalogue())
    if (c->class_name() == class_name) return c;
  return nullptr;
}

void Registry::register_use_case(const std::string& category, const std::string& key, ClassPtr cls) {
  for (auto& row : rows_)
    if (row.category == category && row.key == key) {
      row.cls = std::move(cls);
      return;
    }
  rows_.push_back({category, key, std::move(cls)});
}

ClassPtr Registry::get_use_case(const std::string& category, const std::string& key) const {
  for (const auto& row : rows_)
    if (row.category == category && row.key == key) return row.cls;
  return nullptr;
}

Value Registry::list_use_cases() const {
  Map out;
  for (const auto& row : rows_) {
    Value& keys = out[row.category];
    if (keys.is_null()) keys = Value(List{});
    keys.mut_list().push_back(Value(row.key));
  }
  return Value(std::move(out));
}

void Registry::clear() { rows_.clear(); }

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace orv
