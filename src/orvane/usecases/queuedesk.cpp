// Customer-service analytics use case: the split of people by area, the class and its
// configuration, and the pipeline of a call. The analyses are in queuedesk_analysis.cpp.
#include "orvane/core/host.hpp"
#include "orvane/usecases/queuedesk.hpp"

#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/frames.hpp"
#include "orvane/pipeline/tracker_ids.hpp"
#include "orvane/usecases/queuedesk_detail.hpp"
#include "orvane/utils/detections.hpp"
#include "orvane/utils/filters.hpp"
#include "orvane/utils/labelkit.hpp"

namespace orv::usecases {

ORV_USE_CASE_CLASS(CustomerServiceUseCase, "CustomerServiceUseCase",
                   "orvane_analytics.post_processing.usecases.queuedesk");

using namespace queuedesk_detail;

Value detection_centre(const Value& detection) { return centre_of(box_of(detection)); }

bool point_in_area(const Value& point, const Value& polygon) { return in_polygon(point, polygon); }

// ============================================================== split

std::size_t assign_person_by_area(Value& detections, const Value& customer_areas, const Value& staff_areas) {
  pipeline::require_list(detections, "detections");
  std::vector<std::pair<std::size_t, const char*>> labels;
  const List& l = detections.as_list();
  for (std::size_t i = 0; i < l.size(); ++i) {
    check_interrupts();
    const Map& d = as_dict(l[i]);
    const Value* cat = d.find("category");
    if (!cat || !is_text(*cat, "person")) continue;
    const Value* b = d.find("bbox");
    if (!b) b = d.find("bounding_box");
    if (!b || !b->truthy() || !(b->is_list() || b->is_map()) || b->size() != 4) continue;
    Value centre = centre_of(*b);
    if (centre.is_null()) continue;
    const char* label = nullptr;
    for (const auto& [name, polygon] : items_of(staff_areas))
      if (in_polygon(centre, polygon)) {
        label = "staff";
        break;
      }
    if (!label)
      for (const auto& [name, polygon] : items_of(customer_areas))
        if (in_polygon(centre, polygon)) {
          label = "customer";
          break;
        }
    if (label) labels.emplace_back(i, label);
  }
  if (!labels.empty()) {
    List& out = detections.mut_list();
    for (const auto& [i, label] : labels) out[i].mut_map().set("category", label);
  }
  return labels.size();
}

namespace {

// The identities of `current` that `seen` does not hold, in their order.
std::vector<const Value*> unseen(const Map& seen, const Map& current) {
  std::vector<const Value*> out;
  for (const auto& [id, _] : current) {
    check_interrupts();
    if (!seen.contains(id)) out.push_back(&id);
  }
  return out;
}

// Of the ids new to the stream, those seen at a box that can be read among `detections`: one
// seen only where a box cannot be read founds no identity.
std::vector<const Value*> founded(std::vector<const Value*> fresh, const Value& detections) {
  if (fresh.empty()) return fresh;
  Map at_a_box;  // entry k: fresh[k]
  for (const Value* id : fresh) at_a_box.append_new(*id, Value(false));
  for (const Value& d : detections.as_list()) {
    check_interrupts();
    const Value* t = d.find("track_id");
    Value* seen = t && !t->is_null() ? at_a_box.find(*t) : nullptr;
    if (seen && !seen->truthy() && !detection_centre(d).is_null()) *seen = Value(true);
  }
  // Read back by position: a key that equals nothing (NaN) is never found by key.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < fresh.size(); ++k)
    if (at_a_box.at_index(k).second.truthy()) fresh[kept++] = fresh[k];
  fresh.resize(kept);
  return fresh;
}

}  // namespace

// ============================================================== class

CustomerServiceUseCase::CustomerServiceUseCase()
    : CustomerServiceUseCase("queuedesk", "orvane_analytics.post_processing.usecases.queuedesk") {}

CustomerServiceUseCase::CustomerServiceUseCase(const char* key, const char* logger_module)
    : BaseProcessor(key, logger_module) {
  category = "sales";
}

Value CustomerServiceUseCase::create_default_config(const Map& overrides) const {
  Map m;
  m.set("category", category);
  m.set("usecase", name);
  m.set("confidence_threshold", 0.5);
  m.set("enable_tracking", true);
  m.set("enable_analytics", true);
  m.set("staff_categories", Value::list({"staff", "employee"}));
  m.set("customer_categories", Value::list({"customer", "person"}));
  m.set("service_proximity_threshold", 100.0);
  m.set("max_service_time", 1800.0);
  m.set("buffer_time", 2.0);
  for (const auto& [k, v] : overrides) m.set(k, v);
  return Value(ConfigRecord::make(kConfigType, m));
}

Value CustomerServiceUseCase::get_config_schema() const {
  Map props;
  props.set("confidence_threshold", Value::map({{"type", "number"},
                                                {"minimum", 0.0},
                                                {"maximum", 1.0},
                                                {"default", 0.5},
                                                {"description", "Minimum confidence threshold for detections"}}));
  props.set("customer_areas", area_schema("Customer area definitions as polygons"));
  props.set("staff_areas", area_schema("Staff area definitions as polygons"));
  props.set("service_areas", area_schema("Service area definitions as polygons"));
  props.set("staff_categories", Value::map({{"type", "array"},
                                            {"items", Value::map({{"type", "string"}})},
                                            {"default", Value::list({"staff", "employee"})},
                                            {"description", "Category names that represent staff"}}));
  props.set("customer_categories", Value::map({{"type", "array"},
                                               {"items", Value::map({{"type", "string"}})},
                                               {"default", Value::list({"customer", "person"})},
                                               {"description", "Category names that represent customers"}}));
  props.set("service_proximity_threshold", Value::map({{"type", "number"},
                                                       {"minimum", 0.0},
                                                       {"default", 100.0},
                                                       {"description", "Distance threshold for service interactions"}}));
  props.set("max_service_time", Value::map({{"type", "number"},
                                            {"minimum", 0.0},
                                            {"default", 1800.0},
                                            {"description", "Maximum expected service time in seconds"}}));
  props.set("buffer_time", Value::map({{"type", "number"},
                                       {"minimum", 0.0},
                                       {"default", 2.0},
                                       {"description", "Buffer time for service calculations"}}));
  props.set("enable_tracking", Value::map({{"type", "boolean"},
                                           {"default", true},
                                           {"description", "Enable advanced tracking for analytics"}}));
  return Value::map({{"type", "object"},
                     {"properties", Value(std::move(props))},
                     {"required", Value::list({"confidence_threshold"})},
                     {"additionalProperties", false}});
}

// ============================================================== pipeline

ResultPtr CustomerServiceUseCase::process(const Value& data, const Value& config, const Value& context,
                                          const Value& /*stream_info*/) {
  const ConfigRecord* rec = record_of(config);
  if (!rec || !rec->is_a(kConfigType))
    return create_error_result("Invalid configuration type for customer service", "ProcessingError", name, category,
                               context);
  Value ctx = context;
  try {
    if (ctx.is_null()) ctx = Value(std::make_shared<ProcessingContext>());
    ProcessingContext* c = context_of(ctx);
    if (!c) attribute_error("'" + tname(ctx) + "' object has no attribute 'input_format'");
    require_usable(*rec);
    // Items that are not detections are skipped, with a warning.
    std::size_t skipped = 0;
    const Value input = utils::without_stray_items(data, skipped);
    pipeline::require_model_output(input);
    if (skipped > 0) warn_skipped(logger, skipped);
    // A batch's frames in frame order; a frame that is no list is read by _extract_detections.
    const Value batch = pipeline::ordered_batch(input, true);
    std::string_view format = utils::match_results_structure(input);
    const Value threshold = rec->get("confidence_threshold");
    c->input_format = Value(format);
    c->confidence_threshold = threshold;
    c->enable_tracking = rec->get("enable_tracking");
    logger.info("Processing customer service with format: " + std::string(format));

    Value processed = batch;
    ReleaseOnInterrupt hand_over_processed(processed);  // what an interrupt cuts off is freed apart
    if (!threshold.is_null()) {
      processed = utils::filter_by_confidence(processed, threshold);
      ORV_DEBUG(logger, "Applied confidence filtering with threshold " + fmt::str(threshold));
    }
    const Value mapping = attr(config, "index_to_category");
    if (mapping.truthy()) {
      processed = utils::apply_category_mapping(processed, mapping);
      logger.debug("Applied category mapping");
    }

    // A stream without identities from the caller is tracked by the library's tracker, frame by frame.
    const bool track = rec->get("enable_tracking").truthy();
    if (processed.is_list()) {
      _identities.frame(processed, threshold, track);
    } else if (pipeline::is_frame_batch(processed)) {
      for (auto& [key, frame] : processed.mut_map()) track_frame(_identities, frame, threshold, track);
    }

    // Relabelling works on the call's own copy of the maps; the predictions read it afterwards.
    Value detections = _extract_detections(processed);
    ReleaseOnInterrupt hand_over_detections(detections);
    const Value* ca = rec->find("customer_areas");
    const Value* sa = rec->find("staff_areas");
    if (assign_person_by_area(detections, ca ? *ca : Value(Map{}), sa ? *sa : Value(Map{})) > 0) {
      std::size_t i = 0;
      const List& dl = detections.as_list();
      each_detection(processed, [&](Value& det) {
        if (i < dl.size()) det = dl[i];
        ++i;
      });
    }
    auto [staff, customers] = _categorize_detections(detections, rec->get("staff_categories"),
                                                     rec->get("customer_categories"));
    ReleaseOnInterrupt hand_over_people(staff, customers);
    ORV_DEBUG(logger, "Extracted " + std::to_string(staff.size()) + " staff and " +
                          std::to_string(customers.size()) + " customer detections");

    // This call's identities, and the counts since the start once they are added: every count of
    // the result states the same numbers.
    Map current_customers, current_staff;
    ReleaseOnInterrupt hand_over_current(current_customers, current_staff);
    for (const Value& d : customers.as_list())
      if (const Value* t = d.find("track_id"); t && !t->is_null()) add_id(current_customers, *t);
    for (const Value& d : staff.as_list())
      if (const Value* t = d.find("track_id"); t && !t->is_null()) add_id(current_staff, *t);
    const std::vector<const Value*> new_customers = founded(unseen(_global_customer_ids, current_customers), customers);
    const std::vector<const Value*> new_staff = founded(unseen(_global_staff_ids, current_staff), staff);
    const auto customer_count = static_cast<std::int64_t>(_global_customer_ids.size() + new_customers.size());
    const auto staff_count = static_cast<std::int64_t>(_global_staff_ids.size() + new_staff.size());

    Value area_analysis = _analyze_area_occupancy(staff, customers, config);
    Value interactions = _analyze_service_interactions(staff, customers, config);
    Value customer_analytics = _analyze_customer_journeys(customers, config);
    customer_analytics.mut_map().set("total_customers", customer_count);
    Value staff_analytics = _analyze_staff_utilization(staff, interactions, config);
    ReleaseOnInterrupt hand_over_analyses(area_analysis, interactions, customer_analytics, staff_analytics);
    staff_analytics.mut_map().set("total_staff", staff_count);
    Value metrics = _calculate_business_metrics(area_analysis, interactions, customer_analytics, staff_analytics,
                                                config);
    Value insights = _generate_insights(area_analysis, interactions, customer_analytics, staff_analytics, metrics);
    Value alerts = _check_alerts(area_analysis, interactions, metrics, config);

    for (const Value* id : new_customers) _global_customer_ids.append_new(*id, Value());
    for (const Value* id : new_staff) _global_staff_ids.append_new(*id, Value());

    const auto interaction_count = static_cast<std::int64_t>(interactions.size());
    std::string summary = _generate_summary(Value(staff_count), Value(customer_count), Value(interaction_count), alerts);
    Value predictions = _extract_predictions(processed);
    c->mark_completed();

    Map out;
    out.set("area_analysis", area_analysis);
    out.set("service_interactions", interactions);
    out.set("customer_analytics", customer_analytics);
    out.set("staff_analytics", staff_analytics);
    out.set("business_metrics", metrics);
    out.set("alerts", alerts);
    out.set("staff_count", staff_count);
    out.set("customer_count", customer_count);
    out.set("interaction_count", interaction_count);
    ResultPtr result = create_result(Value(std::move(out)), name, category, ctx);
    result->summary = Value(summary);
    result->insights = insights.as_list();
    result->predictions = predictions;
    result->metrics = metrics;

    std::string text = summary + "\nDetected " + std::to_string(current_customers.size()) + " customers and " +
                       std::to_string(current_staff.size()) + " staff members";
    const List& il = insights.as_list();
    for (std::size_t i = 1; i < il.size(); ++i) text += "\n" + fmt::str(il[i]);
    result->human_text = Value(text);

    _add_config_warnings(*result, *rec);
    logger.info("Customer service analysis completed successfully in " +
                fmt::format(result->processing_time, ".2f") + "s");
    return result;
  } catch (const std::exception& e) {
    std::string message = e.what();
    logger.error("Customer service analysis failed: " + message, true);
    if (ProcessingContext* c = context_of(ctx)) c->mark_completed();
    return create_error_result(message, error_kind(e), name, category, ctx);
  }
}

void CustomerServiceUseCase::_add_config_warnings(ProcessingResult& result, const ConfigRecord& config) const {
  if (!config.get("customer_areas").truthy() && !config.get("staff_areas").truthy())
    result.add_warning("No customer or staff areas defined - using global analysis only");
  const Value prox = config.get("service_proximity_threshold");
  if (number(prox) > 200)
    result.add_warning("High service proximity threshold (" + fmt::str(prox) + ") may miss interactions");
}

Value CustomerServiceUseCase::_extract_detections(const Value& data) const {
  List out;
  try {
    if (data.is_list()) {
      List kept;
      for (const Value& e : data.as_list()) {
        check_interrupts();
        if (e.is_map()) kept.push_back(e);
      }
      out = std::move(kept);
    } else if (data.is_map()) {
      for (const auto& [key, v] : data.as_map()) {
        if (v.is_list()) {
          for (const Value& e : v.as_list()) {
            check_interrupts();
            if (e.is_map()) out.push_back(e);
          }
        } else if (is_detection_frame(v)) {
          out.push_back(v);
        }
      }
    }
  } catch (const std::exception& e) {
    logger.warning(std::string("Failed to extract detections: ") + e.what());
  }
  return Value(std::move(out));
}

std::pair<Value, Value> CustomerServiceUseCase::_categorize_detections(const Value& detections,
                                                                       const Value& staff_categories,
                                                                       const Value& customer_categories) const {
  pipeline::require_list(detections, "detections");
  List staff, customers;
  for (const Value& det : detections.as_list()) {
    check_interrupts();
    const Map& d = as_dict(det);
    const Value* p = d.find("category");
    if (!p) p = d.find("class");
    const Value cat = p ? *p : Value("");
    if (contains(staff_categories, cat)) {
      staff.push_back(det);
    } else {
      (void)contains(customer_categories, cat);
      customers.push_back(det);
    }
  }
  return {Value(std::move(staff)), Value(std::move(customers))};
}

}  // namespace orv::usecases
