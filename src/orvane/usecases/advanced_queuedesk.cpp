// Advanced customer-service analytics use case.
#include "orvane/usecases/advanced_queuedesk.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/tracker/config.hpp"
#include "orvane/usecases/advanced_queuedesk_detail.hpp"
#include "orvane/usecases/queuedesk_detail.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(AdvancedCustomerServiceUseCase, "AdvancedCustomerServiceUseCase",
                   "orvane_analytics.post_processing.usecases.advanced_queuedesk");

namespace {

using advanced_detail::FrameSpan;

constexpr const char* kConfigType = "CustomerServiceConfig";

bool has_track(const Value& det) {
  const Value* t = det.find("track_id");
  return t && !t->is_null();
}

// People among `dets`: distinct track identities, plus every detection without one.
std::int64_t people_count(const List& dets, const std::vector<std::size_t>& idx) {
  Map ids;
  std::int64_t untracked = 0;
  for (std::size_t i : idx) {
    check_interrupts();
    const Value* t = dets[i].find("track_id");
    if (!t || t->is_null()) {
      ++untracked;
    } else {
      pipeline::require_id(*t);
      ids.set(*t, Value());
    }
  }
  return static_cast<std::int64_t>(ids.size()) + untracked;
}

std::vector<std::size_t> all_of(const List& dets) {
  std::vector<std::size_t> idx(dets.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  return idx;
}

// Positions in [begin, end) of the detections whose centre lies in the polygon.
std::vector<std::size_t> inside(const std::vector<Value>& centres, const Value& polygon, std::size_t begin,
                                std::size_t end) {
  std::vector<std::size_t> idx;
  for (std::size_t i = begin; i < end; ++i) {
    check_interrupts();
    if (!centres[i].is_null() && point_in_area(centres[i], polygon)) idx.push_back(i);
  }
  return idx;
}
std::vector<std::size_t> inside(const std::vector<Value>& centres, const Value& polygon) {
  return inside(centres, polygon, 0, centres.size());
}

std::vector<Value> centres_of(const List& dets) {
  std::vector<Value> out;
  out.reserve(dets.size());
  for (const Value& d : dets) {
    check_interrupts();
    out.push_back(detection_centre(d));
  }
  return out;
}

// A detection's own time on the stream's clock: its "timestamp", else its frame number
// ("frame_id", else "frame") over the stream's frame rate.
std::optional<double> own_time(const Value& det, double fps) {
  if (const Value* t = det.find("timestamp"); t && t->is_number()) return t->as_real();
  const Value* f = det.find("frame_id");
  if (!f || f->is_null()) f = det.find("frame");
  if (f)
    if (auto n = pipeline::read_frame_number(*f)) return static_cast<double>(*n) / fps;
  return std::nullopt;
}

// Seconds on the stream's clock of the detections of a frame, and the frame's time: the latest
// time its detections carry, else the frame's clock. A detection without a time of its own is
// seen at the frame's clock.
void frame_times(const List& staff, const List& customers, FrameSpan& f, double fps, std::vector<double>& staff_t,
                 std::vector<double>& customer_t) {
  std::optional<double> latest;
  auto read = [&](const List& dets, std::size_t begin, std::size_t end, std::vector<double>& out) {
    for (std::size_t i = begin; i < end; ++i) {
      check_interrupts();
      const std::optional<double> t = own_time(dets[i], fps);
      if (t && (!latest || *latest < *t)) latest = t;
      out[i] = t ? *t : f.clock;
    }
  };
  read(staff, f.staff_begin, f.staff_end, staff_t);
  read(customers, f.customer_begin, f.customer_end, customer_t);
  f.now = latest ? *latest : f.clock;
}

double mean(const std::vector<double>& xs) {
  if (xs.empty()) return 0.0;
  double s = 0.0;
  for (double x : xs) s += x;
  return s / static_cast<double>(xs.size());
}

const Map& map_or_empty(const Value& v) {
  static const Map empty;
  if (v.is_null()) return empty;
  if (!v.is_map()) type_error(std::string("expected a map of areas, got ") + v.type_name());
  return v.as_map();
}
const Map& map_or_empty(const Value&&) = delete;

// One staff member's service as the result reads it: the staff id, the number of customers within
// reach and the quality of the service; null when none is within reach. The customers found are
// marked in `served` (`centres` start at the frame's first customer, `customer_begin`).
struct Reach {
  std::vector<std::size_t> candidates;
  std::vector<double> distances;
};
Value service_of(const Value& staff, const Value& centre, std::size_t customer_begin,
                 const std::vector<Value>& centres, const queuedesk_detail::ReachGrid& grid, double reach,
                 Reach& scratch, std::vector<bool>& served) {
  std::vector<double>& near = scratch.distances;
  near.clear();
  grid.candidates(centre, scratch.candidates);
  for (std::size_t k : scratch.candidates) {
    const double d = utils::calculate_distance(centre, centres[k]);
    if (!(d <= reach)) continue;
    near.push_back(d);
    served[customer_begin + k] = true;
  }
  if (near.empty()) return Value();
  // Summed nearest first, as the quality of a list of the customers sums them.
  std::sort(near.begin(), near.end());
  double sum = 0.0;
  for (double d : near) sum += d;
  const Value* t = staff.find("track_id");
  const auto n = static_cast<std::int64_t>(near.size());
  return Value::map({{"staff_id", t ? *t : queuedesk_detail::staff_position_id(centre)},
                     {"customer_count", n},
                     {"service_quality", queuedesk_detail::service_quality(n, Value(near.front()), sum)}});
}

}  // namespace

AdvancedCustomerServiceUseCase::AdvancedCustomerServiceUseCase()
    : CustomerServiceUseCase("advanced_queuedesk", "orvane_analytics.post_processing.usecases.advanced_queuedesk") {}

const Value& AdvancedCustomerServiceUseCase::journey_states() {
  static const Value states = Value::list({"entering", "waiting", "being_served", "completed"});
  return states;
}

Value AdvancedCustomerServiceUseCase::get_config_schema() const {
  Value schema = CustomerServiceUseCase::get_config_schema();
  Map& props = schema.mut_map()["properties"].mut_map();
  props.set("enable_journey_analysis", Value::map({{"type", "boolean"},
                                                   {"default", true},
                                                   {"description", "Follow customer journeys across frames"}}));
  props.set("enable_queue_analytics", Value::map({{"type", "boolean"},
                                                  {"default", true},
                                                  {"description", "Compute queue lengths and waiting times"}}));
  return schema;
}

ResultPtr AdvancedCustomerServiceUseCase::process(const Value& data, const Value& config, const Value& context,
                                                  const Value& stream_info) {
  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(kConfigType))
    return create_error_result("Invalid configuration type for customer service", "ProcessingError", name, category,
                               context);
  const Value cat_v = rec->get("category");
  const std::string cat = cat_v.is_str() && !cat_v.as_str().empty() ? cat_v.as_str() : category;
  if (!data.is_list() && !data.is_map())
    return create_error_result(std::string("Invalid data format: expected a list or a dict, got ") + data.type_name(),
                               data.is_null() ? "ValueError" : "TypeError", name, cat, context);
  Value ctx = context.is_null() ? Value(std::make_shared<ProcessingContext>()) : context;
  try {
    ProcessingContext* c = context_of(ctx);
    if (!c) type_error(std::string("context must be a ProcessingContext, got ") + ctx.type_name());
    require_usable(*rec);
    // Items that are not detections are skipped, with a warning.
    std::size_t skipped = 0;
    const Value input = utils::without_stray_items(data, skipped);
    if (skipped > 0) queuedesk_detail::warn_skipped(logger, skipped);
    utils::check_detections(input);
    // A batch's frames in frame order; a frame that is no list is read as customer service reads it.
    const Value batch = pipeline::ordered_batch(input, true);
    const double wall = clock::now();
    const std::string_view format = utils::match_results_structure(input);
    const Value threshold = rec->get("confidence_threshold");
    c->input_format = Value(format);
    c->confidence_threshold = threshold;
    c->enable_tracking = rec->get("enable_tracking");
    logger.info("Processing advanced customer service with format: " + std::string(format));

    Value processed = batch;
    ReleaseOnInterrupt hand_over_processed(processed);  // what an interrupt cuts off is freed apart
    if (!threshold.is_null()) processed = utils::filter_by_confidence(processed, threshold);
    const Value mapping = rec->get("index_to_category");
    if (mapping.truthy()) processed = utils::apply_category_mapping(processed, mapping);
    const Map& customer_areas = map_or_empty(rec->get("customer_areas"));
    const Map& staff_areas = map_or_empty(rec->get("staff_areas"));
    const Map& service_areas = map_or_empty(rec->get("service_areas"));
    const Value prox = rec->get("service_proximity_threshold");
    if (!prox.is_numeric()) type_error(std::string("service_proximity_threshold must be a number, got ") + prox.type_name());
    const double reach = prox.as_real();

    // The call's frames: a list is one frame on the call's clock; a frame-keyed batch is a
    // stretch of video, its frames in order, each on its own clock, tracked and followed frame by
    // frame.
    const bool is_batch = pipeline::is_frame_batch(processed);
    const bool track = rec->get("enable_tracking").truthy();
    if (processed.is_list()) {
      _identities.frame(processed, threshold, track);
    } else if (is_batch) {
      for (auto& [key, frame] : processed.mut_map())
        queuedesk_detail::track_frame(_identities, frame, threshold, track);
    }
    const Value staff_categories = rec->get("staff_categories");
    const Value customer_categories = rec->get("customer_categories");
    List staff, customers;
    ReleaseOnInterrupt hand_over_people(staff, customers);
    std::vector<FrameSpan> spans;
    std::size_t detection_total = 0;
    Map categories;
    auto add_frame = [&](const Value& detections, double frame_clock) {
      auto [s, k] = _categorize_detections(detections, staff_categories, customer_categories);
      FrameSpan f;
      f.clock = frame_clock;
      f.staff_begin = staff.size();
      f.customer_begin = customers.size();
      for (Value& d : s.mut_list()) staff.push_back(std::move(d));
      for (Value& d : k.mut_list()) customers.push_back(std::move(d));
      f.staff_end = staff.size();
      f.customer_end = customers.size();
      spans.push_back(f);
      detection_total += detections.size();
      for (const Value& d : detections.as_list()) {
        check_interrupts();
        const Value* cat = d.find("category");
        if (cat && cat->hashable()) categories.set(*cat, Value());
      }
    };
    if (is_batch) {
      for (const auto& [key, frame] : processed.as_map()) {
        check_interrupts();
        add_frame(_extract_detections(queuedesk_detail::frame_as_list(frame)),
                  pipeline::batch_frame_clock(stream_info, key));
      }
    } else {
      add_frame(_extract_detections(processed), pipeline::merge_clock(stream_info));
    }
    Value staff_v(std::move(staff)), customers_v(std::move(customers));
    ReleaseOnInterrupt hand_over_people_v(staff_v, customers_v);
    const List& staff_l = staff_v.as_list();
    const List& customer_l = customers_v.as_list();
    std::vector<Value> staff_c = centres_of(staff_l), customer_c = centres_of(customer_l);
    ReleaseOnInterrupt hand_over_centres(staff_c, customer_c);

    // Durations are measured on the stream's clock; a journey outlives a gap in its sightings as
    // long as the tracker keeps a lost track.
    const double fps = pipeline::stream_frame_rate(stream_info);
    std::vector<double> staff_t(staff_l.size()), customer_t(customer_l.size());
    for (FrameSpan& f : spans) frame_times(staff_l, customer_l, f, fps, staff_t, customer_t);
    const double keep = static_cast<double>(tracker::TrackerConfig{}.track_buffer) / fps;

    // Who is within service distance of whom, frame by frame: each frame's interactions, and who
  // serves and who is served, from one pass over the pairs within reach.
  std::vector<bool> customer_served(customer_l.size(), false), staff_serving(staff_l.size(), false);
  List interaction_list;
  ReleaseOnInterrupt hand_over_interactions(interaction_list);
  Reach scratch;
  for (const FrameSpan& f : spans) {
    check_interrupts();
    if (f.staff_begin == f.staff_end || f.customer_begin == f.customer_end) continue;
    const std::vector<Value> frame_customers(customer_c.begin() + static_cast<std::ptrdiff_t>(f.customer_begin),
                                             customer_c.begin() + static_cast<std::ptrdiff_t>(f.customer_end));
    const queuedesk_detail::ReachGrid grid(frame_customers, reach);
    for (std::size_t s = f.staff_begin; s < f.staff_end; ++s) {
      check_interrupts();
      if (staff_c[s].is_null()) continue;
      Value r = service_of(staff_l[s], staff_c[s], f.customer_begin, frame_customers, grid, reach, scratch,
                           customer_served);
      if (r.is_null()) continue;
      staff_serving[s] = true;
      interaction_list.push_back(std::move(r));
    }
  }

  // The customer-service analyses, fed with this call's people counts.
  const Value interactions(std::move(interaction_list));
    const std::int64_t total_customers = people_count(customer_l, all_of(customer_l));
    const std::int64_t total_staff = people_count(staff_l, all_of(staff_l));
    Value staff_analytics = _analyze_staff_utilization(staff_v, interactions, config);
    staff_analytics.mut_map().set("total_staff", total_staff);
    const Value customer_analytics = Value::map({{"total_customers", total_customers}});
    const Value area_analysis = _analyze_area_occupancy(staff_v, customers_v, config);
    const Value business =
        _calculate_business_metrics(area_analysis, interactions, customer_analytics, staff_analytics, config);

    // Occupancy by area.
    Map customers_by_area, staff_by_area, service_by_area;
    std::int64_t in_customer_areas = 0, in_service_areas = 0, in_staff_areas = 0;
    {
      std::vector<std::size_t> any_c, any_sv, any_st;
      std::vector<bool> seen_c(customer_l.size(), false), seen_sv(customer_l.size(), false),
          seen_st(staff_l.size(), false);
      for (const auto& [area, polygon] : customer_areas) {
        auto idx = inside(customer_c, polygon);
        customers_by_area.set(area, people_count(customer_l, idx));
        for (std::size_t i : idx) if (!seen_c[i]) seen_c[i] = true, any_c.push_back(i);
      }
      for (const auto& [area, polygon] : staff_areas) {
        auto idx = inside(staff_c, polygon);
        staff_by_area.set(area, people_count(staff_l, idx));
        for (std::size_t i : idx) if (!seen_st[i]) seen_st[i] = true, any_st.push_back(i);
      }
      for (const auto& [area, polygon] : service_areas) {
        auto ci = inside(customer_c, polygon);
        auto si = inside(staff_c, polygon);
        service_by_area.set(area, Value::map({{"customers", people_count(customer_l, ci)},
                                              {"staff", people_count(staff_l, si)}}));
        for (std::size_t i : ci) if (!seen_sv[i]) seen_sv[i] = true, any_sv.push_back(i);
      }
      in_customer_areas = people_count(customer_l, any_c);
      in_service_areas = people_count(customer_l, any_sv);
      in_staff_areas = people_count(staff_l, any_st);
    }

    // State carried between calls is worked on in copies and kept once the call has succeeded.
    Map journeys = customer_journey;
    Map peaks = peak_occupancy;
    Map alert_times = last_alert_times;
    ReleaseOnInterrupt hand_over_state(journeys, peaks, alert_times);
    std::int64_t completed_total = completed_journeys;

    // Peak occupancy, by area: the most customers seen at one time.
    auto note_peak = [&](const Value& area, std::int64_t n) {
      if (n <= 0) return;
      Value& p = peaks[area];
      if (p.is_null() || p.find("peak_count")->as_int() < n)
        p = Value::map({{"peak_count", n}, {"timestamp", wall}});
    };
    if (spans.size() == 1) {
      for (const auto& [area, n] : customers_by_area) note_peak(area, n.as_int());
      for (const auto& [area, occ] : service_by_area) note_peak(area, occ.find("customers")->as_int());
    } else {
      for (const FrameSpan& f : spans) {
        for (const auto& [area, polygon] : customer_areas)
          note_peak(area, people_count(customer_l, inside(customer_c, polygon, f.customer_begin, f.customer_end)));
        for (const auto& [area, polygon] : service_areas)
          note_peak(area, people_count(customer_l, inside(customer_c, polygon, f.customer_begin, f.customer_end)));
      }
    }

    // Customer journeys: one per tracked customer, followed frame by frame.
    const bool journeys_on = rec->get("enable_journey_analysis").truthy();
    const bool queue_on = rec->get("enable_queue_analytics").truthy();
    Map flow;
    Map state_counts;
    for (const Value& s : journey_states().as_list()) state_counts.set(s, 0);
    std::int64_t completed_now = 0;
    if (journeys_on) {
      Map areas = customer_areas;
      for (const auto& [area, polygon] : service_areas) areas.set(area, polygon);
      const advanced_detail::Customers seen{customer_l, customer_c, customer_t, customer_served};
      for (const FrameSpan& f : spans)
        completed_now += advanced_detail::advance_journeys(journeys, flow, seen, f, areas, service_areas, keep);
      for (const auto& [id, j] : journeys) {
        check_interrupts();
        const Value& s = *j.find("state");
        state_counts[s] = Value(state_counts[s].as_int() + 1);
      }
      completed_total += completed_now;
      state_counts.set("completed", completed_now);
    }
    std::vector<double> waits, services;
    for (const auto& [id, j] : journeys) {
      check_interrupts();
      const std::string& s = j.find("state")->as_str();
      const double last = j.find("last_seen")->as_real();
      if (s == "waiting" || s == "entering") waits.push_back(last - j.find("first_seen")->as_real());
      if (s == "being_served") services.push_back(last - j.find("service_start")->as_real());
    }

    Map queue_by_area;
    if (queue_on)
      for (const auto& [area, polygon] : customer_areas) {
        std::vector<std::size_t> waiting;
        for (std::size_t i : inside(customer_c, polygon))
          if (!customer_served[i]) waiting.push_back(i);
        queue_by_area.set(area, people_count(customer_l, waiting));
      }

    // Staff availability.
    Map availability;
    for (std::size_t s = 0; s < staff_l.size(); ++s) {
      check_interrupts();
      Value id = has_track(staff_l[s]) ? *staff_l[s].find("track_id") : queuedesk_detail::staff_position_id(staff_c[s]);
      pipeline::require_id(id);
      Value& v = availability[id];  // one staff member over several frames: serving wins
      if (staff_serving[s] || v.is_null()) v = Value(staff_serving[s] ? "serving" : "available");
    }

    List bottlenecks;
    for (const auto& [area, occ] : service_by_area) {
      check_interrupts();
      const std::int64_t cu = occ.find("customers")->as_int(), st = occ.find("staff")->as_int();
      if (cu > 0 && (st == 0 || cu > 3 * st)) bottlenecks.push_back(area);
    }

    std::int64_t pairs = 0;
    for (const Value& r : interactions.as_list()) {
      check_interrupts();
      pairs += r.find("customer_count")->as_int();
    }

    // Alerts.
    List alerts;
    const Value alert_config = rec->get("alert_config");
    if (alert_config.truthy()) {
      const Value cooldown_v = attr(alert_config, "alert_cooldown");
      const double cooldown = cooldown_v.is_numeric() ? cooldown_v.as_real() : 0.0;
      auto raise_alert = [&](const std::string& type, const std::string& subject, std::string message, Value extra) {
        const Value key(type + ":" + subject);
        if (const Value* last = alert_times.find(key); last && wall - last->as_real() < cooldown) return;
        alert_times.set(key, wall);
        Map a;
        a.set("type", type);
        a.set("severity", "warning");
        a.set("message", std::move(message));
        a.set("timestamp", wall);
        for (const auto& [k, v] : extra.as_map()) a.set(k, v);
        alerts.push_back(Value(std::move(a)));
      };
      const Value occ = attr(alert_config, "occupancy_thresholds");
      if (occ.is_map())
        for (const auto& [key, limit] : occ.as_map()) {
          if (!limit.is_numeric() || !key.is_str()) continue;
          const std::string& k = key.as_str();
          std::int64_t n = -1;
          if (k == "customer_area" || k == "customer_areas")
            n = in_customer_areas;
          else if (k == "service_area" || k == "service_areas")
            n = in_service_areas;
          else if (k == "staff_area" || k == "staff_areas")
            n = in_staff_areas;
          else if (const Value* v = customers_by_area.find(key))
            n = v->as_int();
          else if (const Value* v = service_by_area.find(key))
            n = v->find("customers")->as_int();
          if (n >= 0 && static_cast<double>(n) > limit.as_real())
            raise_alert("occupancy_threshold", k,
                        "Occupancy in " + k + " (" + std::to_string(n) + ") exceeds threshold (" + fmt::str(limit) + ")",
                        Value::map({{"area", key}, {"count", n}, {"threshold", limit}}));
        }
      const Value service_limit = attr(alert_config, "service_time_threshold");
      const Value dwell_limit = attr(alert_config, "dwell_time_threshold");
      for (const auto& [id, j] : journeys) {
        check_interrupts();
        const std::string& s = j.find("state")->as_str();
        const double last = j.find("last_seen")->as_real();
        if (s == "being_served" && service_limit.is_numeric()) {
          const double t = last - j.find("service_start")->as_real();
          if (t > service_limit.as_real())
            raise_alert("service_time", fmt::str(id),
                        "Customer " + fmt::str(id) + " in service for " + fmt::format(Value(t), ".1f") + "s",
                        Value::map({{"track_id", id}, {"duration", t}, {"threshold", service_limit}}));
        } else if (s != "being_served" && dwell_limit.is_numeric()) {
          const double t = last - j.find("first_seen")->as_real();
          if (t > dwell_limit.as_real())
            raise_alert("dwell_time", fmt::str(id),
                        "Customer " + fmt::str(id) + " waiting for " + fmt::format(Value(t), ".1f") + "s",
                        Value::map({{"track_id", id}, {"duration", t}, {"threshold", dwell_limit}}));
        }
      }
    }

    const Value alerts_v(std::move(alerts));
    Value insights = _generate_insights(area_analysis, interactions, customer_analytics, staff_analytics, business);
    if (journeys_on && (!journeys.empty() || completed_now > 0))
      insights.mut_list().push_back(Value("Customer journeys: " + std::to_string(journeys.size()) + " active, " +
                                          std::to_string(completed_total) + " completed"));
    const auto active_services = static_cast<std::int64_t>(interactions.size());
    const std::string summary =
        total_customers == 0 && total_staff == 0
            ? std::string("No activity detected")
            : _generate_summary(Value(total_staff), Value(total_customers), Value(active_services), alerts_v);

    Map out;
    out.set("customer_queue_analytics", Value::map({{"total_customers", total_customers},
                                                    {"customers_by_area", Value(customers_by_area)},
                                                    {"average_wait_time", mean(waits)},
                                                    {"queue_length_by_area", Value(std::move(queue_by_area))}}));
    out.set("staff_management", Value::map({{"total_staff_present", total_staff},
                                            {"staff_by_area", Value(staff_by_area)},
                                            {"staff_availability", Value(availability)},
                                            {"staff_efficiency", staff_analytics.get("staff_efficiency", Value(Map{}))},
                                            {"active_services", active_services}}));
    out.set("service_area_analytics", Value::map({{"total_service_interactions", pairs},
                                                  {"service_areas_occupancy", Value(service_by_area)},
                                                  {"average_service_time", mean(services)},
                                                  {"service_efficiency", business.get("attention_score", Value(0.0))}}));
    out.set("customer_journey_analytics",
            Value::map({{"active_journeys", static_cast<std::int64_t>(journeys.size())},
                        {"completed_journeys", completed_total},
                        {"journey_states", Value(std::move(state_counts))}}));
    out.set("business_intelligence",
            Value::map({{"customer_to_staff_ratio", business.get("customer_to_staff_ratio", Value(0.0))},
                        {"service_capacity_utilization", business.get("staff_utilization", Value(0.0))},
                        {"peak_occupancy_times", Value(peaks)},
                        {"customer_flow_patterns", Value(std::move(flow))},
                        {"service_bottlenecks", Value(std::move(bottlenecks))}}));
    out.set("alerts", alerts_v);

    Value predictions = _extract_predictions(processed);
    ReleaseOnInterrupt hand_over_predictions(predictions);

    // Instance state for the next call.
    customer_occupancy = std::move(customers_by_area);
    staff_occupancy = std::move(staff_by_area);
    service_occupancy = std::move(service_by_area);
    staff_availability = std::move(availability);
    customer_journey = std::move(journeys);
    peak_occupancy = std::move(peaks);
    last_alert_times = std::move(alert_times);
    completed_journeys = completed_total;
    c->mark_completed();

    ResultPtr result = create_result(Value(std::move(out)), name, cat, ctx);
    result->summary = Value(summary);
    result->insights = insights.as_list();
    result->predictions = predictions;
    Value metrics = business;
    Map& m = metrics.mut_map();
    const double elapsed = c->processing_time.is_numeric() ? c->processing_time.as_real() : 0.0;
    m.set("processing_time", elapsed);
    m.set("total_objects_processed", static_cast<std::int64_t>(detection_total));
    m.set("unique_categories", static_cast<std::int64_t>(categories.size()));
    m.set("customer_count", total_customers);
    m.set("staff_count", total_staff);
    m.set("service_interactions", pairs);
    result->metrics = metrics;
    result->processing_time = elapsed;
    std::string text = summary;
    for (const Value& i : result->insights) text += "\n" + fmt::str(i);
    result->human_text = Value(text);
    _add_config_warnings(*result, *rec);
    return result;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    logger.error("Advanced customer service analysis failed: " + message, true);
    if (ProcessingContext* c = context_of(ctx)) c->mark_completed();
    return create_error_result(message, error_kind(e), name, cat, ctx);
  }
}

}  // namespace orv::usecases
