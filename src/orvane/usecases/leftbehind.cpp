#include "orvane/usecases/leftbehind.hpp"

#include <algorithm>
#include <cmath>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::usecases {

namespace {

constexpr const char* kModule = "orvane_analytics.post_processing.usecases.leftbehind";
const Value kAbandoned("abandoned_object");

List bag_labels() { return List{Value("backpack"), Value("handbag"), Value("suitcase")}; }

family::Description leftbehind() {
  family::Description d;
  d.class_name = "AbandonedObjectDetectionUseCase";
  d.module = kModule;
  d.key = d.case_type = "leftbehind";
  d.category = d.registry_category = "security";
  d.case_version = "1.0";
  d.config_name = "AbandonedObjectConfig";
  d.index_to_category = Value(Map{{Value(24), Value("backpack")}, {Value(26), Value("handbag")},
                                  {Value(28), Value("suitcase")}});
  d.usecase_categories = d.target_categories = d.instance_targets = bag_labels();
  Map display;
  for (const auto& label : bag_labels()) display.set(label, label);
  d.category_display = Value(std::move(display));
  d.default_confidence = Value(0.4);
  d.threshold_tracker = false;
  d.texts.confidence_applied.clear();
  d.texts.confidence_skipped.clear();
  d.texts.mapping_applied.clear();
  d.texts.filter_applied.clear();
  d.texts.tracker_init.clear();
  d.texts.incident_header = "ABANDONED OBJECT DETECTED @ ";
  d.filter_always = true;
  d.extra_tracked_categories = List{kAbandoned};
  d.alert_category_keys = List{kAbandoned};
  d.trend = family::TrendOutcomes::Two;
  d.default_detection_category = "abandoned_object";
  d.segmentation_arg = family::SegmentationArg::Never;
  d.alert_lines_first_only = true;
  d.stamped_no_alerts = true;
  d.zero_current_plain = "00:00:00";
  d.analytics_always_list = true;
  return d;
}

void define_config() {
  auto fd = [](std::string name, Value v) { return FieldDef{std::move(name), std::move(v), nullptr, ""}; };
  const family::Description& d = AbandonedObjectDetectionUseCase::description_of();
  std::vector<FieldDef> fields{
      fd("enable_smoothing", false),
      fd("centroid_threshold", 10.0),
      fd("smoothing_algorithm", "observability"),
      fd("smoothing_window_size", 20),
      fd("smoothing_cooldown_frames", 5),
      fd("smoothing_confidence_range_factor", 0.5),
      fd("confidence_threshold", d.default_confidence),
      fd("usecase_categories", Value(d.usecase_categories)),
      fd("target_categories", Value(d.target_categories)),
      FieldDef{"alert_config", Value(), nullptr, "AlertConfig"},
      fd("index_to_category", d.index_to_category),
      fd("stationary_threshold_frames", 30),
      fd("person_category", "person"),
      fd("person_index", 0),
  };
  define_record({d.config_name, "BaseConfig", d.module, "", std::move(fields), nullptr});
  config_manager::register_usecase(d.key, d.config_name);
}

const bool record_defined = (define_config(), true);

// (x, y) of a centre pair; TypeError for anything else.
std::pair<double, double> pair_of(const Value& v, const char* name) {
  if (!v.is_sequence() || v.as_list().size() != 2) pipeline::bad_argument(name, "tuple", v);
  return {v.as_list()[0].as_real(), v.as_list()[1].as_real()};
}

// A readable box with its corners in order; nullopt for a box that cannot be read.
std::optional<utils::Box> ordered_box(const Value& v) {
  auto b = utils::read_box(v);
  if (!b) return std::nullopt;
  if (b->x1 > b->x2) std::swap(b->x1, b->x2);
  if (b->y1 > b->y2) std::swap(b->y1, b->y2);
  return b;
}

// The readable person boxes of a frame, read once for all the bags of the frame.
std::vector<utils::Box> person_boxes(const List& people) {
  std::vector<utils::Box> out;
  for (const auto& p : people) {
    check_interrupts();
    if (p.truthy())
      if (auto b = ordered_box(p)) out.push_back(*b);
  }
  return out;
}

bool overlapped(const std::optional<utils::Box>& bag, const std::vector<utils::Box>& people) {
  if (!bag) return false;
  return std::any_of(people.begin(), people.end(), [&](const utils::Box& p) { return utils::iou(*bag, p) > 0.5; });
}

}  // namespace

const family::Description& AbandonedObjectDetectionUseCase::description_of() {
  static const family::Description d = leftbehind();
  return d;
}

AbandonedObjectDetectionUseCase::AbandonedObjectDetectionUseCase() : FamilyUseCase(description_of()) {}

void AbandonedObjectDetectionUseCase::reset_stream() {
  FamilyUseCase::reset_stream();
  static_cast<AbandonedObjectStream&>(*this) = AbandonedObjectStream();
}

// ---------------------------------------------------------------- stationary-object test

std::optional<std::pair<double, double>> AbandonedObjectDetectionUseCase::calculate_centroid(const Value& bbox) {
  // A box that cannot be read has no centre (never the point (0, 0)).
  auto b = utils::read_box(bbox);
  if (!b) return std::nullopt;
  return std::make_pair(b->cx(), b->cy());
}

bool AbandonedObjectDetectionUseCase::is_centroid_stationary(const Value& centroid, const Value& prev_centroid,
                                                             double threshold) {
  const auto [x, y] = pair_of(centroid, "centroid");
  const auto [px, py] = pair_of(prev_centroid, "prev_centroid");
  const double distance = std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
  // No tolerance: only a centre that stayed exactly in place counts as still.
  if (threshold == 0.0) return distance == 0.0;
  return distance < threshold;
}

bool AbandonedObjectDetectionUseCase::overlaps_with_person(const Value& bbox) const {
  return overlapped(ordered_box(bbox), person_boxes(person_bboxes));
}

List AbandonedObjectDetectionUseCase::check_stationary_objects(const Value& data, const Value& config) {
  pipeline::require_list(data, "data");
  const double now = clock::now();
  const double limit = family::field_of(config, "centroid_threshold").as_real() * 1.5;
  const Value needed = family::field_of(config, "stationary_threshold_frames");
  auto long_enough = [&needed](std::int64_t count) {
    return needed.is_int() ? count >= needed.as_int() : static_cast<double>(count) >= needed.as_real();
  };

  const std::vector<utils::Box> people = person_boxes(person_bboxes);
  List reported;
  for (const auto& det : data.as_list()) {
    check_interrupts();
    if (!det.is_map()) type_error(std::string("detection must be a dict, got ") + det.type_name());
    const Map& m = det.as_map();
    const Value category = m.get("category");
    if (std::find(target_categories.begin(), target_categories.end(), category) == target_categories.end())
      continue;
    const Value track_id = m.get("track_id");
    const Value box = m.get("bounding_box");
    if (!track_id.truthy() || !box.truthy()) continue;
    const auto read = ordered_box(box);
    if (!read) continue;  // a box that cannot be read has no centre (never the point (0, 0))
    const Value centroid = Value::tuple({Value(read->cx()), Value(read->cy())});

    bool report = false;
    Value& slot = stationary_tracks[track_id];
    if (slot.is_null()) {
      slot = Value::map({{"centroid", centroid}, {"frame_count", 1}, {"start_time", now}, {"bbox", box}});
      report = long_enough(1) && !overlapped(read, people);
    } else {
      Map& rec = slot.mut_map();
      const Value previous = rec.get("centroid");
      const std::int64_t count = rec.get("frame_count").as_int() + 1;
      rec.set("bbox", box);
      if (is_centroid_stationary(centroid, previous, limit)) {
        rec.set("frame_count", count);
        report = long_enough(count) && !overlapped(read, people);
      } else {
        rec.set("frame_count", std::max<std::int64_t>(1, count - 5));
        rec.set("start_time", now);
      }
      rec.set("centroid", centroid);
    }
    if (report) {
      Value copy = det;
      copy.mut_map().set("category", kAbandoned);
      reported.push_back(std::move(copy));
    }
  }
  return reported;
}

// ---------------------------------------------------------------- pipeline hooks

List AbandonedObjectDetectionUseCase::filter_categories(const Value& config) const {
  List kept = target_categories;
  kept.push_back(family::field_of(config, "person_category"));
  return kept;
}

void AbandonedObjectDetectionUseCase::after_category_filter(const List& detections, const Value& config,
                                                            const Value& /*stream_info*/) {
  const Value person = family::field_of(config, "person_category");
  List boxes;
  for (const auto& d : detections) {
    check_interrupts();
    if (d.as_map().get("category") == person) boxes.push_back(d.as_map().get("bounding_box"));
  }
  person_bboxes = std::move(boxes);
}

void AbandonedObjectDetectionUseCase::select_tracked(List& detections, const Value& config) {
  detections = check_stationary_objects(Value(detections), config);
}

ORV_USE_CASE_CLASS(AbandonedObjectDetectionUseCase, "AbandonedObjectDetectionUseCase", kModule);

}  // namespace orv::usecases
