#include "orvane/usecases/fleetview.hpp"

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/release.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/utils/detections.hpp"

namespace orv::usecases {

namespace {

constexpr const char* kModule = "orvane_analytics.post_processing.usecases.fleetview";

// The 80 classes of the common object-detection benchmark, in index order.
constexpr const char* kClasses[] = {
    "person",        "bicycle",      "car",           "motorcycle",    "airplane",     "bus",
    "train",         "truck",        "boat",          "traffic light", "fire hydrant", "stop sign",
    "parking meter", "bench",        "bird",          "cat",           "dog",          "horse",
    "sheep",         "cow",          "elephant",      "bear",          "zebra",        "giraffe",
    "backpack",      "umbrella",     "handbag",       "tie",           "suitcase",     "frisbee",
    "skis",          "snowboard",    "sports ball",   "kite",          "baseball bat", "baseball glove",
    "skateboard",    "surfboard",    "tennis racket", "bottle",        "wine glass",   "cup",
    "fork",          "knife",        "spoon",         "bowl",          "banana",       "apple",
    "sandwich",      "orange",       "broccoli",      "carrot",        "hot dog",      "pizza",
    "donut",         "cake",         "chair",         "couch",         "potted plant", "bed",
    "dining table",  "toilet",       "tv",            "laptop",        "mouse",        "remote",
    "keyboard",      "cell phone",   "microwave",     "oven",          "toaster",      "sink",
    "refrigerator",  "book",         "clock",         "vase",          "scissors",     "teddy bear",
    "hair drier",    "toothbrush",
};

family::Description fleetview() {
  family::Description d;
  d.class_name = "VehicleMonitoringUseCase";
  d.module = kModule;
  d.key = d.case_type = "fleetview";
  d.category = d.registry_category = "traffic";
  d.case_version = "1.0";
  d.config_name = "VehicleMonitoringConfig";
  Map table;
  for (std::size_t i = 0; i < std::size(kClasses); ++i) {
    table.set(Value(static_cast<std::int64_t>(i)), Value(kClasses[i]));
    d.usecase_categories.push_back(Value(kClasses[i]));
  }
  d.index_to_category = Value(std::move(table));
  d.target_categories = d.instance_targets = List{Value("car"),        Value("bicycle"), Value("bus"),  Value("truck"),
                                                  Value("motorcycle"), Value("train"),   Value("boat")};
  d.category_display =
      Value::map({{"bicycle", "Bicycle"}, {"car", "Car"}, {"motorcycle", "Motorcycle"}, {"bus", "Bus"},
                  {"truck", "Truck"}, {"train", "Train"}, {"boat", "Boat"}});
  d.default_confidence = Value(0.3);
  d.threshold_tracker = false;
  d.texts.confidence_skipped = "Did not apply confidence filtering since no threshold provided";
  d.texts.filter_applied = "Applied category filtering";
  d.texts.tracker_init = "Initialized AdvancedTracker for Vehicle Monitoring";
  d.texts.incident_header = "VEHICLE INCIDENTS DETECTED @ ";
  d.trend = family::TrendOutcomes::Two;
  d.default_detection_category = "vehicle";
  return d;
}

const bool record_defined = (family::define_member_record(VehicleMonitoringUseCase::description_of()), true);

// Value of the first of `keys` that the map holds (even when null); nullptr when none.
const Value* first_present(const Map& m, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (const Value* v = m.find(k)) return v;
  return nullptr;
}
const Value* first_present(const Map&&, std::initializer_list<const char*>) = delete;

const Map& record_arg(const Value& v, const char* name) {
  if (!v.is_map()) pipeline::bad_argument(name, "dict", v);
  return v.as_map();
}
const Map& record_arg(const Value&&, const char*) = delete;

Value corners(const List& items) {
  return Value::map({{"x1", items[0]}, {"y1", items[1]}, {"x2", items[2]}, {"y2", items[3]}});
}

double coordinate(const Value& v) {
  if (!v.is_numeric())
    type_error(std::string("unsupported operand type(s) for /: '") + v.type_name() + "' and 'int'");
  return v.as_real();
}

}  // namespace

const family::Description& VehicleMonitoringUseCase::description_of() {
  static const family::Description d = fleetview();
  return d;
}

VehicleMonitoringUseCase::VehicleMonitoringUseCase() : FamilyUseCase(description_of()) {}

// ---------------------------------------------------------------- detector output

Value VehicleMonitoringUseCase::resolve_category(const Value& d, const Value& index_to_category) {
  const Map& m = record_arg(d, "d");
  const Value* cls = first_present(m, {"category", "category_id", "class", "cls"});
  const Value raw = cls ? *cls : Value();
  if (raw.is_int() || raw.is_bool()) {
    if (index_to_category.is_map())
      if (const Value* label = index_to_category.find(raw)) return Value::tuple({*label, raw});
    return Value::tuple({Value(fmt::str(raw)), raw});
  }
  if (raw.is_str()) return Value::tuple({raw, Value()});
  const Value name = m.get("name");
  if (name.truthy()) return Value::tuple({Value(fmt::str(name)), Value()});
  return Value::tuple({Value("unknown"), Value()});
}

Value VehicleMonitoringUseCase::to_bbox_dict(const Value& d) {
  const Map& m = record_arg(d, "d");
  auto list4 = [](const Value* v) { return v && v->is_list() && v->as_list().size() >= 4; };
  if (const Value* b = m.find("bounding_box"); b && b->is_map()) return *b;
  const Value* bbox = m.find("bbox");
  if (bbox && bbox->is_map()) return *bbox;
  if (list4(bbox)) return corners(bbox->as_list());
  if (const Value* xyxy = m.find("xyxy"); list4(xyxy)) return corners(xyxy->as_list());
  if (const Value* xywh = m.find("xywh"); list4(xywh)) {
    const List& v = xywh->as_list();
    const double cx = coordinate(v[0]), cy = coordinate(v[1]), w = coordinate(v[2]), h = coordinate(v[3]);
    return Value::map({{"x1", cx - w / 2}, {"y1", cy - h / 2}, {"x2", cx + w / 2}, {"y2", cy + h / 2}});
  }
  return Value(Map{});
}

Value VehicleMonitoringUseCase::normalize_det(const Value& det, const Value& index_to_category, bool* fits) {
  const Map& m = record_arg(det, "det");
  const Value cls = resolve_category(det, index_to_category);
  const Value* conf = first_present(m, {"confidence", "conf", "score"});
  Map out;
  out.set("category", cls.as_list()[0]);
  out.set("confidence", conf ? *conf : Value(0.0));
  out.set("bounding_box", to_bbox_dict(det));
  if (fits) {
    // The checked fields are the entries just made, in order.
    const Map& made = out;
    *fits = *fits && utils::category_fits(made.at_index(0).second) && utils::confidence_fits(made.at_index(1).second);
  }
  if (!cls.as_list()[1].is_null()) out.set("category_id", cls.as_list()[1]);
  for (const char* k : {"track_id", "frame_id", "masks", "segmentation"})
    if (const Value* v = m.find(k)) out.set(k, *v);
  return Value(std::move(out));
}

Value VehicleMonitoringUseCase::normalize_yolo_results(const Value& data, const Value& index_to_category) {
  pipeline::require_map_or_null(index_to_category, "index_to_category");
  auto normalise_list = [&](const List& items) {
    List out;
    ReleaseOnInterrupt hand_over(out);  // what an interrupt cuts off is freed apart
    out.reserve(items.size());
    // Detections made here whose fields all fit are noted so: the field check takes them as they are.
    bool fit = true;
    for (const auto& item : items) {
      check_interrupts();
      if (item.is_map()) {
        out.push_back(normalize_det(item, index_to_category, &fit));
      } else {
        fit = false;
        out.push_back(item);
      }
    }
    Value made(std::move(out));
    if (fit) made.note_detections_fit();
    return made;
  };
  if (data.is_list()) return normalise_list(data.as_list());
  if (!data.is_map()) return data;
  Map out;
  for (const auto& [key, value] : data.as_map()) {
    if (value.is_list())
      out.set(key, normalise_list(value.as_list()));
    else if (value.is_map())
      out.set(key, normalize_det(value, index_to_category));
    else
      out.set(key, value);
  }
  return Value(std::move(out));
}

Value VehicleMonitoringUseCase::normalise_input(const Value& data, const Value& config) {
  return normalize_yolo_results(data, family::field_of(config, "index_to_category"));
}

ORV_USE_CASE_CLASS(VehicleMonitoringUseCase, "VehicleMonitoringUseCase", kModule);

}  // namespace orv::usecases
