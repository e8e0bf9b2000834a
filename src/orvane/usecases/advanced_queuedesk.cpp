// Advanced customer-service analytics use case.
#include "orvane/usecases/advanced_queuedesk.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/tracker/config.hpp"
#include "orvane/usecases/queuedesk_detail.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(AdvancedCustomerServiceUseCase, "AdvancedCustomerServiceUseCase",
                   "orvane_analytics.post_processing.usecases.advanced_queuedesk");

namespace {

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
    const Value* t = dets[i].find("track_id");
    if (!t || t->is_null()) {
      ++untracked;
    } else {
      if (!t->hashable()) type_error(std::string("unhashable type: '") + t->type_name() + "'");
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

// Indices of the detections whose centre lies in the polygon.
std::vector<std::size_t> inside(const std::vector<Value>& centres, const Value& polygon) {
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < centres.size(); ++i)
    if (!centres[i].is_null() && point_in_area(centres[i], polygon)) idx.push_back(i);
  return idx;
}

std::vector<Value> centres_of(const List& dets) {
  std::vector<Value> out;
  out.reserve(dets.size());
  for (const Value& d : dets) out.push_back(detection_centre(d));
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

// Seconds on the stream's clock of every detection of a call, and the call's time: the latest
// time the detections carry, else the stream clock of the call, else the wall clock. A detection
// without a time of its own is seen at the call's time.
struct CallClock {
  std::vector<double> staff, customers;
  double now = 0.0;
};

CallClock call_clock(const List& staff, const List& customers, const Value& stream_info, double fps) {
  CallClock c;
  std::vector<std::optional<double>> s, k;
  std::optional<double> latest;
  auto read = [&](const List& dets, std::vector<std::optional<double>>& out) {
    out.reserve(dets.size());
    for (const Value& d : dets) {
      out.push_back(own_time(d, fps));
      if (out.back() && (!latest || *latest < *out.back())) latest = out.back();
    }
  };
  read(staff, s);
  read(customers, k);
  c.now = latest ? *latest : pipeline::merge_clock(stream_info);
  for (const auto& t : s) c.staff.push_back(t ? *t : c.now);
  for (const auto& t : k) c.customers.push_back(t ? *t : c.now);
  return c;
}

// Centre coordinates for ordering; a box that cannot be read sorts first.
std::pair<double, double> centre_key(const Value& centre) {
  if (centre.is_null()) return {-1e300, -1e300};
  const List& xy = centre.as_list();
  return {xy[0].as_real(), xy[1].as_real()};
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
    utils::check_detections(data);
    const Value batch = pipeline::ordered_batch(data);  // a batch's frames in frame order
    const double wall = clock::now();
    const std::string_view format = utils::match_results_structure(data);
    const Value threshold = rec->get("confidence_threshold");
    c->input_format = Value(format);
    c->confidence_threshold = threshold;
    c->enable_tracking = rec->get("enable_tracking");
    logger.info("Processing advanced customer service with format: " + std::string(format));

    Value processed = batch;
    if (!threshold.is_null()) processed = utils::filter_by_confidence(processed, threshold);
    const Value mapping = rec->get("index_to_category");
    if (mapping.truthy()) processed = utils::apply_category_mapping(processed, mapping);
    const Value detections = _extract_detections(processed);
    auto [staff_v, customers_v] =
        _categorize_detections(detections, rec->get("staff_categories"), rec->get("customer_categories"));
    const List& staff = staff_v.as_list();
    const List& customers = customers_v.as_list();
    const std::vector<Value> staff_c = centres_of(staff), customer_c = centres_of(customers);
    const Map& customer_areas = map_or_empty(rec->get("customer_areas"));
    const Map& staff_areas = map_or_empty(rec->get("staff_areas"));
    const Map& service_areas = map_or_empty(rec->get("service_areas"));
    const Value prox = rec->get("service_proximity_threshold");
    if (!prox.is_numeric()) type_error(std::string("service_proximity_threshold must be a number, got ") + prox.type_name());
    const double reach = prox.as_real();

    // Durations are measured on the stream's clock; a journey outlives a gap in its sightings as
    // long as the tracker keeps a lost track.
    const double fps = pipeline::stream_frame_rate(stream_info);
    const CallClock times = call_clock(staff, customers, stream_info, fps);
    const double now = times.now;
    const double keep = static_cast<double>(tracker::TrackerConfig{}.track_buffer) / fps;

    // Who is within service distance of whom.
    auto near = [&](const Value& a, const Value& b) {
      return !a.is_null() && !b.is_null() && utils::calculate_distance(a, b) <= reach;
    };
    std::vector<bool> customer_served(customers.size(), false), staff_serving(staff.size(), false);
    if (!staff.empty() && !customers.empty()) {
      const queuedesk_detail::ReachGrid grid(customer_c, reach);
      std::vector<std::size_t> candidates;
      for (std::size_t s = 0; s < staff.size(); ++s) {
        if (staff_c[s].is_null()) continue;
        grid.candidates(staff_c[s], candidates);
        for (std::size_t k : candidates)
          if (near(staff_c[s], customer_c[k])) staff_serving[s] = customer_served[k] = true;
      }
    }

    // The customer-service analyses, fed with this call's people counts.
    const Value interactions = _analyze_service_interactions(staff_v, customers_v, config);
    const std::int64_t total_customers = people_count(customers, all_of(customers));
    const std::int64_t total_staff = people_count(staff, all_of(staff));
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
      std::vector<bool> seen_c(customers.size(), false), seen_sv(customers.size(), false), seen_st(staff.size(), false);
      for (const auto& [area, polygon] : customer_areas) {
        auto idx = inside(customer_c, polygon);
        customers_by_area.set(area, people_count(customers, idx));
        for (std::size_t i : idx) if (!seen_c[i]) seen_c[i] = true, any_c.push_back(i);
      }
      for (const auto& [area, polygon] : staff_areas) {
        auto idx = inside(staff_c, polygon);
        staff_by_area.set(area, people_count(staff, idx));
        for (std::size_t i : idx) if (!seen_st[i]) seen_st[i] = true, any_st.push_back(i);
      }
      for (const auto& [area, polygon] : service_areas) {
        auto ci = inside(customer_c, polygon);
        auto si = inside(staff_c, polygon);
        service_by_area.set(area, Value::map({{"customers", people_count(customers, ci)},
                                              {"staff", people_count(staff, si)}}));
        for (std::size_t i : ci) if (!seen_sv[i]) seen_sv[i] = true, any_sv.push_back(i);
      }
      in_customer_areas = people_count(customers, any_c);
      in_service_areas = people_count(customers, any_sv);
      in_staff_areas = people_count(staff, any_st);
    }

    // State carried between calls is worked on in copies and kept once the call has succeeded.
    Map journeys = customer_journey;
    Map peaks = peak_occupancy;
    Map alert_times = last_alert_times;
    std::int64_t completed_total = completed_journeys;

    // Customer journeys: one per tracked customer, its sightings in time order.
    const bool journeys_on = rec->get("enable_journey_analysis").truthy();
    const bool queue_on = rec->get("enable_queue_analytics").truthy();
    Map flow;
    Map state_counts;
    for (const Value& s : journey_states().as_list()) state_counts.set(s, 0);
    std::int64_t completed_now = 0;
    if (journeys_on) {
      Map tracks;  // track id -> list of customer indices
      for (std::size_t k = 0; k < customers.size(); ++k) {
        if (!has_track(customers[k])) continue;
        const Value& id = *customers[k].find("track_id");
        if (!id.hashable()) type_error(std::string("unhashable type: '") + id.type_name() + "'");
        Value& l = tracks[id];
        if (l.is_null()) l = Value(List{});
        l.mut_list().push_back(Value(static_cast<std::int64_t>(k)));
      }
      Map areas = customer_areas;
      for (const auto& [area, polygon] : service_areas) areas.set(area, polygon);
      for (const auto& [id, list] : tracks) {
        std::vector<std::size_t> obs;
        for (const Value& i : list.as_list()) obs.push_back(static_cast<std::size_t>(i.as_int()));
        // Sightings at one time are taken by position, not by their place in the list.
        std::sort(obs.begin(), obs.end(), [&](std::size_t a, std::size_t b) {
          if (times.customers[a] != times.customers[b]) return times.customers[a] < times.customers[b];
          return centre_key(customer_c[a]) < centre_key(customer_c[b]);
        });
        Value& j = journeys[id];
        if (j.is_null())
          j = Value::map({{"state", "entering"},
                          {"first_seen", times.customers[obs.front()]},
                          {"last_seen", times.customers[obs.front()]},
                          {"observations", 0},
                          {"areas", Value(List{})},
                          {"service_start", Value()}});
        Map& jm = j.mut_map();
        List& path = jm["areas"].mut_list();
        for (std::size_t k : obs) {
          const Value& centre = customer_c[k];
          if (centre.is_null()) continue;
          for (const auto& [area, polygon] : areas)
            if (point_in_area(centre, polygon)) {
              if (path.empty() || path.back() != area) {
                if (!path.empty()) {
                  Value& n = flow[Value(fmt::str(path.back()) + " -> " + fmt::str(area))];
                  n = Value((n.is_null() ? 0 : n.as_int()) + 1);
                }
                path.push_back(area);
              }
              break;
            }
        }
        const std::size_t lastk = obs.back();
        const double seen = times.customers[lastk];
        jm.set("last_seen", seen);
        const std::int64_t count = jm["observations"].as_int() + static_cast<std::int64_t>(obs.size());
        jm.set("observations", count);
        bool in_service = false;
        for (const auto& [area, polygon] : service_areas)
          if (!customer_c[lastk].is_null() && point_in_area(customer_c[lastk], polygon)) in_service = true;
        const char* state = (customer_served[lastk] || in_service) ? "being_served" : count > 1 ? "waiting" : "entering";
        if (std::string_view(state) == "being_served") {
          if (jm["service_start"].is_null()) jm.set("service_start", seen);
        } else {
          jm.set("service_start", Value());
        }
        jm.set("state", state);
      }
      // A journey ends when its customer has been out of sight longer than a lost track is kept.
      std::vector<Value> ended;
      for (const auto& [id, j] : journeys) {
        if (pipeline::clock_gap(now, j.find("last_seen")->as_real()) > keep) {
          ended.push_back(id);
        } else {
          const Value& s = *j.find("state");
          state_counts[s] = Value(state_counts[s].as_int() + 1);
        }
      }
      for (const Value& id : ended) journeys.erase(id);
      completed_now = static_cast<std::int64_t>(ended.size());
      completed_total += completed_now;
      state_counts.set("completed", completed_now);
    }
    std::vector<double> waits, services;
    for (const auto& [id, j] : journeys) {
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
        queue_by_area.set(area, people_count(customers, waiting));
      }

    // Staff availability.
    Map availability;
    for (std::size_t s = 0; s < staff.size(); ++s) {
      Value id = has_track(staff[s]) ? *staff[s].find("track_id") : queuedesk_detail::staff_position_id(staff_c[s]);
      if (!id.hashable()) type_error(std::string("unhashable type: '") + id.type_name() + "'");
      Value& v = availability[id];  // one staff member over several frames: serving wins
      if (staff_serving[s] || v.is_null()) v = Value(staff_serving[s] ? "serving" : "available");
    }

    // Peak occupancy, by area.
    auto note_peak = [&](const Value& area, std::int64_t n) {
      if (n <= 0) return;
      Value& p = peaks[area];
      if (p.is_null() || p.find("peak_count")->as_int() < n)
        p = Value::map({{"peak_count", n}, {"timestamp", wall}});
    };
    for (const auto& [area, n] : customers_by_area) note_peak(area, n.as_int());
    for (const auto& [area, occ] : service_by_area) note_peak(area, occ.find("customers")->as_int());

    List bottlenecks;
    for (const auto& [area, occ] : service_by_area) {
      const std::int64_t cu = occ.find("customers")->as_int(), st = occ.find("staff")->as_int();
      if (cu > 0 && (st == 0 || cu > 3 * st)) bottlenecks.push_back(area);
    }

    std::int64_t pairs = 0;
    for (const Value& r : interactions.as_list()) pairs += r.find("customer_count")->as_int();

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

    Map categories;
    for (const Value& d : detections.as_list()) {
      const Value* k = d.find("category");
      if (k && k->hashable()) categories.set(*k, Value());
    }
    const Value predictions = _extract_predictions(processed);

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
    m.set("total_objects_processed", static_cast<std::int64_t>(detections.size()));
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
