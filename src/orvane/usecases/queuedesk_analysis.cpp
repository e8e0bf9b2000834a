// Customer service's analyses of a frame: area occupancy, service interactions, customer
// journeys, staff utilisation, business metrics, alerts, insights, summary and predictions.
#include "orvane/core/host.hpp"
#include "orvane/usecases/queuedesk.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/usecases/queuedesk_detail.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {

using namespace queuedesk_detail;

// ============================================================== area occupancy

std::int64_t CustomerServiceUseCase::_count_people_in_area(const Value& detections, const Value& polygon) const {
  pipeline::require_list(detections, "detections");
  Map ids;
  for (const Value& det : detections.as_list()) {
    check_interrupts();
    Value centre = centre_of(box_of(det));
    if (centre.is_null() || !in_polygon(centre, polygon)) continue;
    if (const Value* t = det.find("track_id"); t && !t->is_null()) add_id(ids, *t);
  }
  return static_cast<std::int64_t>(ids.size());
}

Value CustomerServiceUseCase::_analyze_area_occupancy(const Value& staff_detections,
                                                      const Value& customer_detections, const Value& config) const {
  pipeline::require_list(staff_detections, "staff_detections");
  pipeline::require_list(customer_detections, "customer_detections");
  Map customer_areas, staff_areas, service_areas;
  const Value customer_polygons = attr(config, "customer_areas");
  const Value staff_polygons = attr(config, "staff_areas");
  const Value service_polygons = attr(config, "service_areas");
  for (const auto& [area, polygon] : items_of(customer_polygons)) {
    std::int64_t n = _count_people_in_area(customer_detections, polygon);
    customer_areas.set(area, Value::map({{"count", n},
                                         {"utilization", std::min(static_cast<double>(n) / 10.0, 1.0)},
                                         {"occupancy_level", n > 7 ? "high" : n > 3 ? "medium" : "low"}}));
  }
  for (const auto& [area, polygon] : items_of(staff_polygons)) {
    std::int64_t n = _count_people_in_area(staff_detections, polygon);
    staff_areas.set(area, Value::map({{"count", n},
                                      {"availability", n > 0},
                                      {"staffing_level", n >= 2 ? "adequate" : n == 1 ? "minimal" : "unstaffed"}}));
  }
  for (const auto& [area, polygon] : items_of(service_polygons)) {
    std::int64_t s = _count_people_in_area(staff_detections, polygon);
    std::int64_t c = _count_people_in_area(customer_detections, polygon);
    double ratio = static_cast<double>(c) / static_cast<double>(std::max<std::int64_t>(s, 1));
    service_areas.set(area, Value::map({{"staff_count", s},
                                        {"customer_count", c},
                                        {"total_count", s + c},
                                        {"service_ratio", ratio},
                                        {"service_quality", s > 0 && ratio <= 3 ? "good" : "needs_attention"}}));
  }
  return Value::map({{"customer_areas", Value(std::move(customer_areas))},
                     {"staff_areas", Value(std::move(staff_areas))},
                     {"service_areas", Value(std::move(service_areas))},
                     {"total_people", static_cast<std::int64_t>(staff_detections.size() + customer_detections.size())}});
}

// ============================================================== service interactions

namespace queuedesk_detail {

namespace {
std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
  return static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(cy);
}
}  // namespace

bool ReachGrid::cell_of(const Value& point, std::int64_t& cx, std::int64_t& cy) const {
  const List& xy = point.as_list();
  const double fx = std::floor(xy[0].as_real() / cell_), fy = std::floor(xy[1].as_real() / cell_);
  if (!(std::fabs(fx) < 1e15) || !(std::fabs(fy) < 1e15)) return false;
  cx = static_cast<std::int64_t>(fx);
  cy = static_cast<std::int64_t>(fy);
  return true;
}

ReachGrid::ReachGrid(const std::vector<Value>& centres, double reach) {
  for (std::size_t i = 0; i < centres.size(); ++i)
    if (!centres[i].is_null()) placed_.push_back(i);
  scan_ = !(reach > 0.0) || !std::isfinite(reach);
  cell_ = reach;
  std::int64_t cx = 0, cy = 0;
  for (std::size_t i : placed_) {
    if (scan_) break;
    if (!cell_of(centres[i], cx, cy)) scan_ = true;
    else cells_[cell_key(cx, cy)].push_back(i);
  }
  if (scan_) cells_.clear();
}

void ReachGrid::candidates(const Value& point, std::vector<std::size_t>& out) const {
  out.clear();
  std::int64_t cx = 0, cy = 0;
  if (scan_ || !cell_of(point, cx, cy)) {
    out = placed_;
    return;
  }
  // Two cells each way: a pair within reach is never missed through rounding at a cell border.
  for (std::int64_t dx = -2; dx <= 2; ++dx)
    for (std::int64_t dy = -2; dy <= 2; ++dy)
      if (auto it = cells_.find(cell_key(cx + dx, cy + dy)); it != cells_.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace queuedesk_detail

Value queuedesk_detail::interaction_record(const CustomerServiceUseCase& uc, const Value& staff, const Value& centre,
                                           const List& customers, std::size_t customer_begin,
                                           const std::vector<Value>& centres, const ReachGrid& grid, double reach,
                                           InteractionScratch& scratch, std::vector<bool>* served) {
  auto& near = scratch.near;
  near.clear();
  grid.candidates(centre, scratch.candidates);
  for (std::size_t k : scratch.candidates) {
    double d = utils::calculate_distance(centre, centres[k]);
    if (d <= reach) near.push_back({k, d});
  }
  if (near.empty()) return Value();
  std::stable_sort(near.begin(), near.end(),
                   [](const InteractionScratch::Near& a, const InteractionScratch::Near& b) { return a.distance < b.distance; });
  List group;
  group.reserve(near.size());
  double sum = 0.0;
  for (const auto& n : near) {
    group.push_back(Value::map({{"detection", customers[customer_begin + n.customer]},
                                {"distance", n.distance},
                                {"center", centres[n.customer]}}));
    sum += n.distance;
    if (served) (*served)[customer_begin + n.customer] = true;
  }
  Value staff_id;
  if (const Value* t = staff.find("track_id")) {
    staff_id = *t;
  } else {
    staff_id = staff_position_id(centre);
  }
  Value group_v(std::move(group));
  Value quality = uc._calculate_service_quality(group_v);
  return Value::map({{"staff_id", staff_id},
                     {"staff_center", centre},
                     {"customers", group_v},
                     {"customer_count", static_cast<std::int64_t>(near.size())},
                     {"min_distance", near.front().distance},
                     {"avg_distance", sum / static_cast<double>(near.size())},
                     {"service_quality", quality},
                     {"timestamp", clock::now()}});
}

Value CustomerServiceUseCase::_analyze_service_interactions(const Value& staff_detections,
                                                            const Value& customer_detections,
                                                            const Value& config) const {
  pipeline::require_list(staff_detections, "staff_detections");
  pipeline::require_list(customer_detections, "customer_detections");
  const Value threshold = attr(config, "service_proximity_threshold");
  // Customer centres are measured once; a customer whose box cannot be read is near no one.
  const List& customer_list = customer_detections.as_list();
  std::vector<Value> centres;
  bool any_customer = false;
  if (!staff_detections.as_list().empty())
    for (const Value& c : customer_list) {
      centres.push_back(centre_of(box_of(c)));
      any_customer = any_customer || !centres.back().is_null();
    }
  std::optional<ReachGrid> grid;
  double reach = 0.0;
  List out;
  InteractionScratch scratch;
  for (const Value& staff : staff_detections.as_list()) {
    check_interrupts();
    Value sc = centre_of(box_of(staff));
    if (sc.is_null() || !any_customer) continue;
    if (!grid) {
      reach = number(threshold);
      grid.emplace(centres, reach);
    }
    Value r = interaction_record(*this, staff, sc, customer_list, 0, centres, *grid, reach, scratch, nullptr);
    if (!r.is_null()) out.push_back(std::move(r));
  }
  return Value(std::move(out));
}

Value CustomerServiceUseCase::_calculate_service_quality(const Value& nearby_customers) const {
  pipeline::require_list(nearby_customers, "nearby_customers");
  const List& l = nearby_customers.as_list();
  if (l.empty()) return Value::map({{"score", 0.0}, {"level", "none"}, {"notes", "No customers nearby"}});
  const Value min_distance = get_or(l.front(), "distance", Value());
  double sum = 0.0;
  for (const Value& e : l) sum += number(get_or(e, "distance", Value()));
  return service_quality(static_cast<std::int64_t>(l.size()), min_distance, sum);
}

Value queuedesk_detail::service_quality(std::int64_t n, const Value& min_distance, double sum) {
  double ds = (100.0 - number(min_distance)) / 100.0;
  double ls = (5.0 - static_cast<double>(n)) / 5.0;
  Value distance_score = ds > 0 ? Value(ds) : Value(0);
  Value load_score = ls > 0 ? Value(ls) : Value(0);
  double score = (ds > 0 ? ds : 0.0) * 0.6 + (ls > 0 ? ls : 0.0) * 0.4;
  const char* level;
  const char* notes;
  if (score >= 0.8) {
    level = "excellent", notes = "Good proximity, manageable customer load";
  } else if (score >= 0.6) {
    level = "good", notes = "Reasonable service conditions";
  } else if (score >= 0.4) {
    level = "fair", notes = "Service conditions could be improved";
  } else {
    level = "poor", notes = "High customer load or poor positioning";
  }
  return Value::map({{"score", score},
                     {"level", level},
                     {"notes", notes},
                     {"distance_score", distance_score},
                     {"load_score", load_score},
                     {"customer_count", n},
                     {"min_distance", min_distance},
                     {"avg_distance", sum / static_cast<double>(n)}});
}

// ============================================================== customer journeys

Value CustomerServiceUseCase::_analyze_customer_journeys(const Value& customer_detections,
                                                         const Value& config) const {
  pipeline::require_list(customer_detections, "customer_detections");
  Map groups, patterns;
  ReleaseOnInterrupt hand_over(groups, patterns);  // what an interrupt cuts off is freed apart
  std::int64_t tracked = 0;
  for (const Value& det : customer_detections.as_list()) {
    check_interrupts();
    const Value* t = as_dict(det).find("track_id");
    if (!t || !t->truthy()) continue;
    ++tracked;
    pipeline::require_id(*t);
    Value& g = groups[*t];
    if (g.is_null()) g = Value(List{});
    g.mut_list().push_back(det);
  }
  for (const auto& [id, group] : groups) {
    check_interrupts();
    patterns.append_new(id, _analyze_single_customer_journey(group, config));  // ids once each
  }
  return Value::map({{"total_customers", static_cast<std::int64_t>(_global_customer_ids.size())},
                     {"tracked_customers", tracked},
                     {"area_transitions", Value(List{})},
                     {"dwell_times", Value(Map{})},
                     {"journey_patterns", Value(std::move(patterns))}});
}

Value CustomerServiceUseCase::_analyze_single_customer_journey(const Value& detections, const Value& config) const {
  pipeline::require_list(detections, "detections");
  std::vector<const Value*> order;
  for (const Value& d : detections.as_list()) order.push_back(&d);
  if (order.size() > 1) {
    std::vector<Value> keys;
    std::vector<std::size_t> idx(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      keys.push_back(get_or(*order[i], "timestamp", Value(0)));
      idx[i] = i;
    }
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t a, std::size_t b) { return timestamp_less(keys[a], keys[b]); });
    std::vector<const Value*> sorted;
    for (std::size_t i : idx) sorted.push_back(order[i]);
    order = std::move(sorted);
  }
  const Value customer_polygons = attr(config, "customer_areas");
  const Value service_polygons = attr(config, "service_areas");
  Map areas = items_of(customer_polygons);
  for (const auto& [area, polygon] : items_of(service_polygons)) areas.set(area, polygon);
  Map counts;
  for (const Value* det : order) {
    check_interrupts();
    Value centre = centre_of(box_of(*det));
    if (centre.is_null()) continue;
    for (const auto& [area, polygon] : areas)
      if (in_polygon(centre, polygon)) {
        Value& n = counts[area];
        n = Value((n.is_null() ? 0.0 : n.as_real()) + 1.0);
      }
  }
  const std::size_t visited = counts.size();
  return Value::map({{"total_detections", static_cast<std::int64_t>(detections.size())},
                     {"areas_visited", Value(counts.keys())},
                     {"time_in_areas", Value(std::move(counts))},
                     {"movement_pattern", visited > 2 ? "mobile" : visited == 2 ? "limited_movement" : "stationary"}});
}

// ============================================================== staff utilisation

Value CustomerServiceUseCase::_analyze_staff_utilization(const Value& staff_detections,
                                                         const Value& service_interactions,
                                                         const Value& config) const {
  pipeline::require_list(staff_detections, "staff_detections");
  pipeline::require_list(service_interactions, "service_interactions");
  const auto total_staff = static_cast<std::int64_t>(_global_staff_ids.size());
  const List& staff = staff_detections.as_list();
  if (staff.empty())
    return Value::map({{"total_staff", total_staff},
                       {"active_staff", 0},
                       {"staff_efficiency", Value(Map{})},
                       {"coverage_areas", Value(List{})},
                       {"utilization_rate", 0.0}});
  Map served;
  for (const Value& inter : service_interactions.as_list()) {
    check_interrupts();
    Value id = get_or(inter, "staff_id", Value());
    if (!id.truthy()) continue;
    pipeline::require_id(id);
    Value& sum = served[id];
    sum = add(sum.is_null() ? Value(0) : sum, get_or(inter, "customer_count", Value(0)));
  }
  Map efficiency;
  for (const auto& [id, sum] : served)
    efficiency.set(id, Value::map({{"customers_served", sum}, {"efficiency_score", std::min(number(sum) / 5.0, 1.0)}}));
  List positions;
  for (const Value& det : staff) {
    check_interrupts();
    Value centre = centre_of(box_of(det));
    if (!centre.is_null()) positions.push_back(std::move(centre));
  }
  List coverage;
  const Value service_polygons = attr(config, "service_areas");
  for (const auto& [area, polygon] : items_of(service_polygons))
    for (const Value& p : positions) {
      check_interrupts();
      if (in_polygon(p, polygon)) {
        coverage.push_back(area);
        break;
      }
    }
  return Value::map({{"total_staff", total_staff},
                     {"active_staff", static_cast<std::int64_t>(served.size())},
                     {"staff_efficiency", Value(std::move(efficiency))},
                     {"coverage_areas", Value(std::move(coverage))},
                     {"utilization_rate", static_cast<double>(served.size()) / static_cast<double>(staff.size())}});
}

// ============================================================== business metrics

Value CustomerServiceUseCase::_calculate_business_metrics(const Value& area_analysis,
                                                          const Value& service_interactions,
                                                          const Value& customer_analytics,
                                                          const Value& staff_analytics, const Value& config) const {
  pipeline::require_list(service_interactions, "service_interactions");
  const Value total_customers = get_or(customer_analytics, "total_customers", Value(0));
  const Value total_staff = get_or(staff_analytics, "total_staff", Value(0));
  const double customers = number(total_customers);
  Map m;
  m.set("customer_to_staff_ratio", customers / max1(number(total_staff)));
  m.set("service_coverage", static_cast<double>(len_of(get_or(staff_analytics, "coverage_areas", Value(List{})))) /
                                max1(static_cast<double>(len_of(attr(config, "service_areas")))));
  const List& inter = service_interactions.as_list();
  m.set("interaction_rate", static_cast<double>(inter.size()) / max1(customers));
  m.set("staff_utilization", get_or(staff_analytics, "utilization_rate", Value(0.0)));
  m.set("area_utilization", _calculate_area_utilization(area_analysis, config));
  m.set("service_quality_score", 0.0);
  m.set("attention_score", _calculate_attention_score(service_interactions, total_customers));
  m.set("peak_areas", _identify_peak_areas(area_analysis));
  m.set("optimization_opportunities", _identify_optimization_opportunities(area_analysis, staff_analytics));
  m.set("overall_performance", 0.0);
  if (!inter.empty()) {
    double sum = 0.0;
    for (const Value& r : inter) sum += number(get_or(get_or(r, "service_quality", Value(Map{})), "score", Value(0.0)));
    m.set("service_quality_score", sum / static_cast<double>(inter.size()));
  }
  Value record(std::move(m));
  record.mut_map().set("overall_performance", _calculate_overall_performance_score(record));
  return record;
}

Value CustomerServiceUseCase::_calculate_area_utilization(const Value& area_analysis, const Value& /*config*/) const {
  Map out;
  const Value customer_areas = get_or(area_analysis, "customer_areas", empty_map_value());
  const Map& ca = as_dict(customer_areas);
  if (!ca.empty()) {
    Value sum(0);
    for (const auto& [area, entry] : ca) sum = add(sum, get_or(entry, "utilization", Value(0)));
    out.set("customer_areas", number(sum) / static_cast<double>(ca.size()));
  }
  const Value service_areas = get_or(area_analysis, "service_areas", empty_map_value());
  const Map& sa = as_dict(service_areas);
  if (!sa.empty()) {
    Value total(0);
    for (const auto& [area, entry] : sa) total = add(total, get_or(entry, "total_count", Value(0)));
    out.set("service_areas", std::min(number(total) / (10.0 * static_cast<double>(sa.size())), 1.0));
  }
  return Value(std::move(out));
}

double CustomerServiceUseCase::_calculate_attention_score(const Value& service_interactions,
                                                          const Value& total_customers) const {
  pipeline::require_list(service_interactions, "service_interactions");
  if (total_customers.is_numeric() && total_customers.as_real() == 0) return 1.0;
  Value sum(0);
  for (const Value& r : service_interactions.as_list()) sum = add(sum, get_or(r, "customer_count", Value(0)));
  return std::min(number(sum) / number(total_customers), 1.0);
}

Value CustomerServiceUseCase::_identify_peak_areas(const Value& area_analysis) const {
  List out;
  const Value customer_areas = get_or(area_analysis, "customer_areas", empty_map_value());
  for (const auto& [area, entry] : as_dict(customer_areas))
    if (is_text(get_or(entry, "occupancy_level", Value()), "high")) out.push_back(Value("customer_area:" + fmt::str(area)));
  const Value service_areas = get_or(area_analysis, "service_areas", empty_map_value());
  for (const auto& [area, entry] : as_dict(service_areas))
    if (number(get_or(entry, "total_count", Value(0))) > 5) out.push_back(Value("service_area:" + fmt::str(area)));
  return Value(std::move(out));
}

Value CustomerServiceUseCase::_identify_optimization_opportunities(const Value& area_analysis,
                                                                   const Value& staff_analytics) const {
  List out;
  const Value service_areas = get_or(area_analysis, "service_areas", empty_map_value());
  const Map& service = as_dict(service_areas);
  for (const auto& [area, entry] : service)
    if (is_text(get_or(entry, "service_quality", Value()), "needs_attention"))
      out.push_back(Value("Increase staffing in service area: " + fmt::str(area)));
  if (number(get_or(staff_analytics, "utilization_rate", Value(0))) < 0.5)
    out.push_back(Value("Staff utilization is low - consider reassignment"));
  std::string dense;
  const Value customer_areas = get_or(area_analysis, "customer_areas", empty_map_value());
  for (const auto& [area, entry] : as_dict(customer_areas))
    if (is_text(get_or(entry, "occupancy_level", Value()), "high")) dense += (dense.empty() ? "" : ", ") + fmt::str(area);
  if (!dense.empty()) out.push_back(Value("High customer density in: " + dense));
  const Value covered = get_or(staff_analytics, "coverage_areas", Value(List{}));
  std::string uncovered;
  for (const auto& [area, entry] : service)
    if (!contains(covered, area)) uncovered += (uncovered.empty() ? "" : ", ") + fmt::str(area);
  if (!uncovered.empty()) out.push_back(Value("Service areas need coverage: " + uncovered));
  return Value(std::move(out));
}

double CustomerServiceUseCase::_calculate_overall_performance_score(const Value& metrics) const {
  static const std::pair<const char*, double> weights[] = {{"service_quality_score", 0.3},
                                                           {"attention_score", 0.25},
                                                           {"staff_utilization", 0.2},
                                                           {"service_coverage", 0.15},
                                                           {"interaction_rate", 0.1}};
  const Map& m = as_dict(metrics);
  double weighted = 0.0, total = 0.0;
  for (const auto& [key, w] : weights)
    if (const Value* v = m.find(key)) {
      weighted += number(*v) * w;
      total += w;
    }
  return total > 0 ? weighted / total : 0.0;
}

// ============================================================== alerts, insights, summary

Value CustomerServiceUseCase::_check_alerts(const Value& area_analysis, const Value& /*service_interactions*/,
                                            const Value& business_metrics, const Value& config) const {
  List out;
  if (!attr(config, "alert_config").truthy()) return Value(std::move(out));
  const Value ratio = get_or(business_metrics, "customer_to_staff_ratio", Value(0));
  if (number(ratio) > 5)
    out.push_back(Value::map({{"type", "high_customer_ratio"},
                              {"severity", "warning"},
                              {"message", "High customer-to-staff ratio (" + fmt::format(ratio, ".1f") + ":1)"},
                              {"ratio", ratio},
                              {"recommendation", "Consider additional staff deployment"}}));
  const Value coverage = get_or(business_metrics, "service_coverage", Value(0));
  if (number(coverage) < 0.7)
    out.push_back(Value::map({{"type", "low_service_coverage"},
                              {"severity", "warning"},
                              {"message", "Low service area coverage (" + fmt::format(coverage, ".1%") + ")"},
                              {"coverage", coverage},
                              {"recommendation", "Deploy staff to uncovered service areas"}}));
  const Value service_areas = get_or(area_analysis, "service_areas", empty_map_value());
  for (const auto& [area, entry] : items_of(service_areas))
    if (is_text(get_or(entry, "service_quality", Value()), "needs_attention"))
      out.push_back(Value::map({{"type", "service_quality"},
                                {"severity", "warning"},
                                {"message", "Service area '" + fmt::str(area) + "' needs attention"},
                                {"area", area},
                                {"customer_count", get_or(entry, "customer_count", Value(0))},
                                {"staff_count", get_or(entry, "staff_count", Value(0))},
                                {"recommendation", "Increase staff presence in this area"}}));
  const Value performance = get_or(business_metrics, "overall_performance", Value(0));
  const double p = number(performance);
  if (p < 0.6)
    out.push_back(Value::map({{"type", "low_performance"},
                              {"severity", p < 0.4 ? "critical" : "warning"},
                              {"message", "Overall service performance is low (" + fmt::format(performance, ".1%") + ")"},
                              {"performance", performance},
                              {"recommendation", "Review staffing levels and service processes"}}));
  return Value(std::move(out));
}

Value CustomerServiceUseCase::_generate_insights(const Value& area_analysis, const Value& service_interactions,
                                                 const Value& customer_analytics, const Value& staff_analytics,
                                                 const Value& business_metrics) const {
  List out;
  const Value total_customers = get_or(customer_analytics, "total_customers", Value(0));
  if (total_customers.is_numeric() && total_customers.as_real() == 0) {
    out.push_back(Value("No customers detected in service areas"));
    return Value(std::move(out));
  }
  pipeline::require_list(service_interactions, "service_interactions");
  const Value total_staff = get_or(staff_analytics, "total_staff", Value(0));
  out.push_back(Value("Detected " + fmt::str(total_customers) + " customers and " + fmt::str(total_staff) +
                      " staff members"));
  if (number(total_staff) > 0) {
    const Value rate = get_or(staff_analytics, "utilization_rate", Value(0));
    const double r = number(rate);
    const std::string pct = fmt::format(rate, ".1%");
    if (r >= 0.8)
      out.push_back(Value("✅ High staff utilization (" + pct + ") - staff are actively engaged"));
    else if (r >= 0.5)
      out.push_back(Value("📊 Moderate staff utilization (" + pct + ")"));
    else
      out.push_back(Value("⚠️ Low staff utilization (" + pct + ") - consider staff redeployment"));
  }
  const std::size_t n = service_interactions.size();
  if (n > 0) {
    out.push_back(Value("Service interactions: " + std::to_string(n) + " active engagements"));
    const double rate = number(get_or(business_metrics, "interaction_rate", Value(0)));
    if (rate >= 0.8)
      out.push_back(Value("✅ High customer engagement rate"));
    else if (rate >= 0.5)
      out.push_back(Value("📊 Moderate customer engagement"));
    else
      out.push_back(Value("⚠️ Low customer engagement - some customers may not be receiving attention"));
  }
  const Value service_areas = get_or(area_analysis, "service_areas", empty_map_value());
  const Map& service = items_of(service_areas);
  std::string busy;
  for (const auto& [area, entry] : service)
    if (number(get_or(entry, "total_count", Value(0))) > 3) {
      if (!area.is_str()) type_error("sequence item: expected str instance, " + tname(area) + " found");
      busy += (busy.empty() ? "" : ", ") + area.as_str();
    }
  if (!busy.empty()) out.push_back(Value("High activity in service areas: " + busy));
  const double quality = number(get_or(business_metrics, "service_quality_score", Value(0)));
  if (quality >= 0.8)
    out.push_back(Value("✅ Excellent service quality detected"));
  else if (quality >= 0.6)
    out.push_back(Value("📊 Good service quality overall"));
  else
    out.push_back(Value("⚠️ Service quality could be improved"));
  if (number(get_or(business_metrics, "service_coverage", Value(0))) < 0.7) {
    const std::size_t covered = len_of(get_or(staff_analytics, "coverage_areas", Value(List{})));
    const std::size_t uncovered = service.size() > covered ? service.size() - covered : 0;
    if (uncovered > 0) out.push_back(Value("🚨 " + std::to_string(uncovered) + " service area(s) lack staff presence"));
  }
  const double performance = number(get_or(business_metrics, "overall_performance", Value(0)));
  if (performance >= 0.8)
    out.push_back(Value("🌟 Outstanding overall service performance"));
  else if (performance >= 0.6)
    out.push_back(Value("✅ Good overall service performance"));
  else
    out.push_back(Value("📈 Service performance has room for improvement"));
  const Value opportunities = get_or(business_metrics, "optimization_opportunities", Value(List{}));
  if (opportunities.truthy())
    out.push_back(Value("💡 Optimization opportunities identified: " + std::to_string(len_of(opportunities)) +
                        " areas for improvement"));
  return Value(std::move(out));
}

std::string CustomerServiceUseCase::_generate_summary(const Value& staff_count, const Value& customer_count,
                                                      const Value& interaction_count, const Value& alerts) const {
  pipeline::require_int(staff_count, "staff_count");
  pipeline::require_int(customer_count, "customer_count");
  pipeline::require_int(interaction_count, "interaction_count");
  pipeline::require_list(alerts, "alerts");
  const std::int64_t staff = staff_count.as_int(), customers = customer_count.as_int(),
                     interactions = interaction_count.as_int();
  if (customers == 0 && staff == 0) return "No people detected in service areas";
  std::vector<std::string> parts;
  if (customers > 0) parts.push_back(std::to_string(customers) + " customers");
  if (staff > 0) parts.push_back(std::to_string(staff) + " staff");
  if (interactions > 0) parts.push_back(std::to_string(interactions) + " active service interactions");
  std::string summary = "Customer service analysis: ";
  for (std::size_t i = 0; i < parts.size(); ++i) summary += (i ? ", " : "") + parts[i];
  const List& al = alerts.as_list();
  if (!al.empty()) {
    std::size_t critical = 0;
    for (const Value& a : al)
      if (is_text(get_or(a, "severity", Value()), "critical")) ++critical;
    if (critical > 0)
      summary += " with " + std::to_string(critical) + " critical alert(s)";
    else
      summary += " with " + std::to_string(al.size()) + " alert(s)";
  }
  return summary;
}

Value CustomerServiceUseCase::_extract_predictions(const Value& data) const {
  List out;
  try {
    if (data.is_list()) {
      for (const Value& d : data.as_list()) {
        check_interrupts();
        if (d.is_map()) out.push_back(prediction_record(nullptr, d.as_map()));
      }
    } else if (data.is_map()) {
      for (const auto& [frame, v] : data.as_map()) {
        if (!v.is_list()) continue;
        for (const Value& d : v.as_list()) {
          check_interrupts();
          if (d.is_map()) out.push_back(prediction_record(&frame, d.as_map()));
        }
      }
    }
  } catch (const std::exception& e) {
    logger.warning(std::string("Failed to extract predictions: ") + e.what());
  }
  return Value(std::move(out));
}

}  // namespace orv::usecases
