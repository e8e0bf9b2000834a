#include "orvane/framework/records.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv {

namespace {

struct TypeRegistry {
  std::deque<RecordType> types;  // stable addresses
};
TypeRegistry& types() {
  static TypeRegistry r;
  return r;
}

RecordType* lookup(std::string_view name) {
  for (auto& t : types().types)
    if (t.name == name) return &t;
  return nullptr;
}

Value dictify(const Value& v) {
  if (const ConfigRecord* r = record_of(v)) return r->to_dict();
  switch (v.kind()) {
    case Kind::List:
    case Kind::Tuple: {
      List out;
      out.reserve(v.size());
      for (const auto& x : v.as_list()) out.push_back(dictify(x));
      return v.is_tuple() ? Value::tuple(std::move(out)) : Value(std::move(out));
    }
    case Kind::Map: {
      Map out;
      out.reserve(v.size());
      for (const auto& [k, x] : v.as_map()) out.set(k, dictify(x));
      return Value(std::move(out));
    }
    default: return v;
  }
}

}  // namespace

const RecordType& define_record(RecordType t) {
  if (RecordType* existing = lookup(t.name)) {
    *existing = std::move(t);
    return *existing;
  }
  types().types.push_back(std::move(t));
  return types().types.back();
}

const RecordType* find_record_type(std::string_view name) { return lookup(name); }

const RecordType* base_of(const RecordType& t) { return t.base.empty() ? nullptr : lookup(t.base); }

std::vector<const RecordType*> record_types() {
  std::vector<const RecordType*> out;
  std::vector<const RecordType*> pending;
  for (const auto& t : types().types) pending.push_back(&t);
  // Bases first; keep registration order otherwise.
  while (!pending.empty()) {
    bool progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      const RecordType* b = base_of(**it);
      if (!b || std::find(out.begin(), out.end(), b) != out.end()) {
        out.push_back(*it);
        it = pending.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (!progress) runtime_error("record types with unknown bases");
  }
  return out;
}

std::vector<const FieldDef*> all_fields(const RecordType& t) {
  std::vector<const RecordType*> chain;
  for (const RecordType* p = &t; p; p = base_of(*p)) chain.push_back(p);
  std::vector<const FieldDef*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& f : (*it)->fields) {
      auto same = std::find_if(out.begin(), out.end(), [&](const FieldDef* g) { return g->name == f.name; });
      if (same != out.end())
        *same = &f;  // a derived type may give a field another default
      else
        out.push_back(&f);
    }
  return out;
}

std::string field_type(const FieldDef& f) {
  if (!f.record_type.empty()) return "Union[" + f.record_type + ", " + f.record_type + "Map, None]";
  // Settings whose type their default does not show (null defaults, maps, lists of labels).
  static const std::pair<std::string_view, std::string_view> named[] = {
      {"confidence_threshold", "Optional[float]"},
      {"index_to_category", "Optional[LabelMap]"},
      {"zones", "ZoneMap"},
      {"lines", "ZoneMap"},
      {"customer_areas", "ZoneMap"},
      {"staff_areas", "ZoneMap"},
      {"service_areas", "ZoneMap"},
      {"count_thresholds", "Optional[ThresholdMap]"},
      {"occupancy_thresholds", "Optional[ThresholdMap]"},
      {"zone_thresholds", "Optional[ThresholdMap]"},
      {"service_time_threshold", "Optional[float]"},
      {"dwell_time_threshold", "Optional[float]"},
      {"meters_per_pixel", "Optional[float]"},
      {"scene_width_meters", "Optional[float]"},
      {"scene_height_meters", "Optional[float]"},
      {"fps", "Optional[float]"},
      {"time_window_minutes", "float"},
      {"target_classes", "Optional[Sequence[str]]"},
      {"target_categories", "Optional[Sequence[str]]"},
  };
  for (const auto& [name, type] : named)
    if (f.name == name) return std::string(type);
  const Value d = f.make_default();
  switch (d.kind()) {
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Real: return "float";
    case Kind::Str: return "str";
    case Kind::List:
    case Kind::Tuple: {
      bool labels = true;
      for (const auto& x : d.as_list()) labels = labels && x.is_str();
      return labels ? "Sequence[str]" : "Sequence[Any]";
    }
    case Kind::Map: return "Mapping[str, Any]";
    default: return "Any";
  }
}

// ---------------------------------------------------------------- ConfigRecord

ConfigRecord::ConfigRecord(const RecordType& t) : type_(&t) {
  const auto fields = all_fields(t);
  fields_.reserve(fields.size());
  for (const FieldDef* f : fields) fields_.set(f->name, f->make_default());
}

std::shared_ptr<ConfigRecord> ConfigRecord::make(std::string_view type, const Map& settings) {
  const RecordType* t = find_record_type(type);
  if (!t) value_error("Unknown configuration record: " + std::string(type));
  auto rec = std::make_shared<ConfigRecord>(*t);
  const auto fields = all_fields(*t);
  for (const auto& [k, v] : settings) {
    if (!k.is_str()) type_error(std::string(type) + ".__init__() keywords must be strings");
    auto f = std::find_if(fields.begin(), fields.end(), [&](const FieldDef* d) { return d->name == k.as_str(); });
    if (f == fields.end())
      type_error(std::string(type) + ".__init__() got an unexpected keyword argument '" + k.as_str() + "'");
    if (!(*f)->record_type.empty() && v.is_map())
      rec->fields_.set(k.as_str(), Value(make((*f)->record_type, v.as_map())));
    else
      rec->fields_.set(k.as_str(), v);
  }
  return rec;
}

std::string ConfigRecord::type_name() const {
  if (!host_type_name.empty()) return host_type_name;
  return type_->name;
}

std::string ConfigRecord::repr() const {
  std::string out = type_name() + "(";
  bool first = true;
  for (const auto& [k, v] : fields_) {
    if (!first) out += ", ";
    first = false;
    out += k.as_str() + "=" + fmt::repr(v);
  }
  return out + ")";
}

bool ConfigRecord::is_a(std::string_view name) const {
  for (const RecordType* p = type_; p; p = base_of(*p))
    if (p->name == name) return true;
  return false;
}

const Value& ConfigRecord::get(std::string_view name) const {
  if (const Value* v = fields_.find(name)) return *v;
  attribute_error("'" + type_name() + "' object has no attribute '" + std::string(name) + "'");
}

void ConfigRecord::set(std::string_view name, Value v) { fields_.set(name, std::move(v)); }

std::string ConfigRecord::usecase() const {
  const Value* v = fields_.find("usecase");
  return v ? fmt::str(*v) : std::string();
}

std::string ConfigRecord::category() const {
  const Value* v = fields_.find("category");
  return v ? fmt::str(*v) : std::string();
}

Value ConfigRecord::to_dict() const {
  Map out;
  out.reserve(fields_.size());
  for (const auto& [k, v] : fields_) out.set(k, dictify(v));
  return Value(std::move(out));
}

List ConfigRecord::validate() const {
  std::vector<const RecordType*> chain;
  for (const RecordType* p = type_; p; p = base_of(*p)) chain.push_back(p);
  List messages;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->validate) (*it)->validate(*this, messages);
  return messages;
}

Value attr(const Value& record_or_map, std::string_view name) {
  if (const ConfigRecord* r = record_of(record_or_map)) {
    const Value* v = r->find(name);
    return v ? *v : Value();
  }
  return record_or_map.get(name);
}

// ---------------------------------------------------------------- the core records

namespace {

FieldDef fd(std::string name, Value dflt) { return FieldDef{std::move(name), std::move(dflt), nullptr, ""}; }
FieldDef rec_field(std::string name, std::string type) {
  return FieldDef{std::move(name), Value(), nullptr, std::move(type)};
}

bool is_num(const Value& v) { return v.is_number(); }

void check_unit(const ConfigRecord& r, const char* field, List& msgs) {
  const Value* v = r.find(field);
  if (!v || v->is_null()) return;
  if (!is_num(*v) || !(v->as_real() >= 0.0 && v->as_real() <= 1.0))  // NaN is out of range
    msgs.push_back(Value(std::string(field) + " must be between 0.0 and 1.0"));
}

void check_positive(const ConfigRecord& r, const char* field, List& msgs) {
  const Value* v = r.find(field);
  if (!v || v->is_null()) return;
  if (!is_num(*v) || !(v->as_real() > 0.0)) msgs.push_back(Value(std::string(field) + " must be positive"));
}

void check_nested(const ConfigRecord& r, const char* field, List& msgs) {
  const Value* v = r.find(field);
  if (!v) return;
  if (const ConfigRecord* inner = record_of(*v))
    for (auto& m : inner->validate()) msgs.push_back(std::move(m));
}

// A coordinate a zone can be read with: a finite number (a NaN or infinite vertex makes every
// inside test an accident of comparisons).
bool is_coordinate(const Value& v) { return v.is_numeric() && (!v.is_real() || std::isfinite(v.real_unchecked())); }

// Whether points read as (x, y) do not all lie on one line.
bool encloses_area(const List& points) {
  auto x = [](const Value& p) { return p.as_list()[0].as_real(); };
  auto y = [](const Value& p) { return p.as_list()[1].as_real(); };
  const Value& first = points.front();
  double dx = 0, dy = 0;  // from the first point to the first other one
  for (const Value& p : points) {
    const double px = x(p) - x(first), py = y(p) - y(first);
    if (dx == 0 && dy == 0) {
      dx = px;
      dy = py;
    } else if (dx * py != dy * px) {
      return true;
    }
  }
  return false;
}

// Why a zone polygon holds nobody as meant, or empty. Full: a list of at least three [x, y]
// points of finite numbers. Call: fewer than three points and a NaN or infinite coordinate; the
// step that reads the polygon refuses what else it cannot read. `need_area`: the points must not
// all lie on one line.
std::string polygon_problem(const Value& poly, ZoneCheck how, bool need_area) {
  if (!poly.is_sequence()) return how == ZoneCheck::Full ? "must have at least 3 points" : "";
  if (poly.size() < 3) return "must have at least 3 points";
  bool pairs = true;  // every point a pair of finite numbers, read as (x, y)
  for (const Value& p : poly.as_list()) {
    const bool seq = p.is_sequence();
    const bool pair = seq && p.size() >= 2 && is_coordinate(p.as_list()[0]) && is_coordinate(p.as_list()[1]);
    if (how == ZoneCheck::Full && !(pair && p.size() == 2)) return "has an invalid point";
    if (seq)
      for (const Value& c : p.as_list())
        if (c.is_real() && !std::isfinite(c.real_unchecked())) return "has an invalid point";
    pairs = pairs && pair;
  }
  if (need_area && pairs && !encloses_area(poly.as_list())) return "must enclose an area";
  return "";
}

}  // namespace

void check_zones(const Value& zones, std::string_view field, std::string_view noun, ZoneCheck how, bool need_area,
                 List& msgs) {
  if (zones.is_null()) return;
  if (!zones.is_map()) {
    msgs.push_back(Value(std::string(field) + " must be a dictionary"));
    return;
  }
  for (const auto& [name, poly] : zones.as_map())
    if (std::string problem = polygon_problem(poly, how, need_area); !problem.empty())
      msgs.push_back(Value(std::string(noun) + " '" + fmt::str(name) + "' " + problem));
}

namespace {

// Zone settings: a ZoneConfig, a map of its settings, or null.
void check_zone_config(const ConfigRecord& r, ZoneCheck how, List& msgs) {
  const Value* v = r.find("zone_config");
  if (!v || v->is_null()) return;
  const ConfigRecord* inner = record_of(*v);
  if (inner && inner->is_a("ZoneConfig") && how == ZoneCheck::Full) {
    for (auto& m : inner->validate()) msgs.push_back(std::move(m));
  } else if ((inner && inner->is_a("ZoneConfig")) || v->is_map()) {
    check_zones(attr(*v, "zones"), "zones", "zone", how, false, msgs);
  } else {
    msgs.push_back(Value("zone_config must be a ZoneConfig, a dict or None"));
  }
}

constexpr const char* kAreaFields[] = {"customer_areas", "staff_areas", "service_areas"};

void define_core_records() {
  const std::string mod = "orvane_analytics.post_processing.core.config";
  define_record({"BaseConfig", "", mod, "Base of every configuration record.",
                 {fd("category", "general"), fd("usecase", "")},
                 [](const ConfigRecord& r, List& msgs) {
                   const Value& u = r.get("usecase");
                   if (!u.is_str() || u.as_str().empty()) msgs.push_back(Value("usecase must be a non-empty string"));
                   const Value& c = r.get("category");
                   if (!c.is_str() || c.as_str().empty()) msgs.push_back(Value("category must be a non-empty string"));
                   check_unit(r, "confidence_threshold", msgs);
                 }});
  define_record({"AlertConfig", "", mod, "Alert thresholds and channels.",
                 {fd("count_thresholds", Map{}), fd("occupancy_thresholds", Map{}),
                  fd("alert_type", List{"Default"}), fd("alert_value", List{"JSON"}),
                  fd("service_time_threshold", Value()), fd("dwell_time_threshold", Value()),
                  fd("alert_cooldown", 60.0)},
                 [](const ConfigRecord& r, List& msgs) {
                   for (const char* f : {"count_thresholds", "occupancy_thresholds"}) {
                     const Value& m = r.get(f);
                     if (m.is_null()) continue;
                     if (!m.is_map()) {
                       msgs.push_back(Value(std::string(f) + " must be a dictionary"));
                       continue;
                     }
                     for (const auto& [k, v] : m.as_map())
                       if (!v.is_number() || !(v.as_real() >= 0))
                         msgs.push_back(Value(std::string(f) + " for '" + fmt::str(k) + "' must be a non-negative number"));
                   }
                   const Value& t = r.get("alert_type");
                   const Value& v = r.get("alert_value");
                   if (t.is_sequence() && v.is_sequence() && t.size() != v.size())
                     msgs.push_back(Value("alert_type and alert_value must have the same length"));
                   check_positive(r, "service_time_threshold", msgs);
                   check_positive(r, "dwell_time_threshold", msgs);
                 }});
  define_record({"ZoneConfig", "", mod, "Named zones as polygons.", {fd("zones", Map{})},
                 [](const ConfigRecord& r, List& msgs) {
                   check_zones(r.get("zones"), "zones", "zone", ZoneCheck::Full, false, msgs);
                 }});
  define_record({"TrackingConfig", "", mod, "Tracking settings.",
                 {fd("tracking_method", "kalman"), fd("max_age", 30), fd("min_hits", 3),
                  fd("iou_threshold", 0.3), fd("target_classes", Value()),
                  fd("use_appearance_features", false), fd("appearance_threshold", 0.7)},
                 [](const ConfigRecord& r, List& msgs) {
                   const Value& m = r.get("tracking_method");
                   static const char* methods[] = {"kalman", "bytetrack", "sort", "deepsort", "iou"};
                   bool known = false;
                   for (const char* name : methods) known = known || (m.is_str() && m.as_str() == name);
                   if (!known)
                     msgs.push_back(Value("tracking_method must be one of kalman, bytetrack, sort, deepsort, iou"));
                   check_positive(r, "max_age", msgs);
                   const Value& h = r.get("min_hits");
                   if (!h.is_int() || h.as_int() < 1) msgs.push_back(Value("min_hits must be a positive integer"));
                   check_unit(r, "iou_threshold", msgs);
                   check_unit(r, "appearance_threshold", msgs);
                 }});
  auto zone_fields = [] {
    return std::vector<FieldDef>{fd("confidence_threshold", 0.5),
                                 rec_field("zone_config", "ZoneConfig"),
                                 fd("person_categories", List{"person", "people"}),
                                 fd("enable_tracking", false),
                                 fd("enable_analytics", true),
                                 fd("enable_unique_counting", true),
                                 fd("time_window_minutes", 60),
                                 rec_field("alert_config", "AlertConfig"),
                                 fd("index_to_category", Value()),
                                 fd("enable_smoothing", false),
                                 fd("smoothing_algorithm", "observability"),
                                 fd("smoothing_window_size", 20),
                                 fd("smoothing_cooldown_frames", 5),
                                 fd("smoothing_confidence_range_factor", 0.5)};
  };
  auto zone_validate = [](const ConfigRecord& r, List& msgs) {
    check_zone_config(r, ZoneCheck::Full, msgs);
    check_nested(r, "alert_config", msgs);
    const Value& t = r.get("time_window_minutes");
    if (!t.is_number() || !(t.as_real() > 0)) msgs.push_back(Value("time_window_minutes must be positive"));
  };
  define_record({"PeopleCountingConfig", "BaseConfig", mod, "People counting settings.", zone_fields(), zone_validate});
  define_record({"IntrusionConfig", "BaseConfig", mod, "Intrusion detection settings.", zone_fields(), zone_validate});
  auto prox = zone_fields();
  prox.push_back(fd("proximity_iou_threshold", 0.1));
  prox.push_back(fd("proximity_threshold_meters", 1.0));
  prox.push_back(fd("proximity_threshold_pixels", 400.0));
  prox.push_back(fd("meters_per_pixel", Value()));
  prox.push_back(fd("scene_width_meters", Value()));
  prox.push_back(fd("scene_height_meters", Value()));
  define_record({"ProximityConfig", "BaseConfig", mod, "Proximity detection settings.", prox,
                 [zone_validate](const ConfigRecord& r, List& msgs) {
                   zone_validate(r, msgs);
                   check_positive(r, "proximity_threshold_meters", msgs);
                   check_positive(r, "proximity_threshold_pixels", msgs);
                   check_positive(r, "meters_per_pixel", msgs);
                 }});
  define_record({"CustomerServiceConfig", "BaseConfig", mod, "Customer service analytics settings.",
                 {fd("confidence_threshold", 0.5), fd("enable_tracking", true), fd("enable_analytics", true),
                  fd("index_to_category", Value()), fd("customer_areas", Map{}), fd("staff_areas", Map{}),
                  fd("service_areas", Map{}), fd("staff_categories", List{"staff"}),
                  fd("customer_categories", List{"customer", "person"}), fd("service_proximity_threshold", 100.0),
                  fd("max_service_time", 1800.0), fd("buffer_time", 2.0),
                  FieldDef{"tracking_config", Value(),
                           [] { return Value(std::make_shared<ConfigRecord>(*find_record_type("TrackingConfig"))); },
                           "TrackingConfig"},
                  rec_field("alert_config", "AlertConfig"), fd("enable_journey_analysis", true),
                  fd("enable_queue_analytics", true)},
                 [](const ConfigRecord& r, List& msgs) {
                   for (const char* f : kAreaFields) check_zones(r.get(f), f, f, ZoneCheck::Full, true, msgs);
                   for (const char* f : {"staff_categories", "customer_categories"}) {
                     const Value& c = r.get(f);
                     if (!c.is_list() || c.as_list().empty()) msgs.push_back(Value(std::string(f) + " must be a non-empty list"));
                   }
                   check_positive(r, "service_proximity_threshold", msgs);
                   check_positive(r, "max_service_time", msgs);
                   check_nested(r, "tracking_config", msgs);
                   check_nested(r, "alert_config", msgs);
                 }});
  config_manager::register_usecase("headtally", "PeopleCountingConfig");
  config_manager::register_usecase("zonebreach", "IntrusionConfig");
  config_manager::register_usecase("nearwatch", "ProximityConfig");
  config_manager::register_usecase("queuedesk", "CustomerServiceConfig");
  config_manager::register_usecase("advanced_queuedesk", "CustomerServiceConfig");
}

const bool core_records_defined = (define_core_records(), true);

}  // namespace

void require_usable(const ConfigRecord& r) {
  List msgs;
  if (const Value* t = r.find("confidence_threshold"); t && t->is_real() && !std::isfinite(t->real_unchecked()))
    msgs.push_back(Value("confidence_threshold must be between 0.0 and 1.0"));
  check_zone_config(r, ZoneCheck::Call, msgs);
  for (const char* f : kAreaFields)
    if (const Value* areas = r.find(f); areas && areas->is_map()) check_zones(*areas, f, f, ZoneCheck::Call, true, msgs);
  if (msgs.empty()) return;
  std::string text = "Invalid configuration: ";
  for (std::size_t i = 0; i < msgs.size(); ++i) text += (i ? "; " : "") + msgs[i].as_str();
  value_error(text);
}

namespace {

// ---------------------------------------------------------------- configuration manager

std::vector<std::pair<std::string, std::string>>& usecase_rows() {
  static std::vector<std::pair<std::string, std::string>> rows;
  return rows;
}

const std::string* record_for(const std::string& key) {
  for (const auto& [k, t] : usecase_rows())
    if (k == key) return &t;
  return nullptr;
}

std::string lower_ext(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return fmt::lower(path.substr(dot + 1));
}

}  // namespace

namespace config_manager {

void register_usecase(std::string key, std::string record_type) {
  for (auto& [k, t] : usecase_rows())
    if (k == key) {
      t = std::move(record_type);
      return;
    }
  usecase_rows().emplace_back(std::move(key), std::move(record_type));
}

RecordPtr create_config(const std::string& usecase, const Value& category, const Map& settings) {
  const std::string* type = record_for(usecase);
  if (!type) value_error("Unsupported use case: " + usecase);
  Map all;
  all.reserve(settings.size() + 2);
  all.set("category", category);
  all.set("usecase", Value(usecase));
  for (const auto& [k, v] : settings) {
    // A settings map read back from a record holds the key too: the named use case wins.
    if (k == Value("usecase")) continue;
    if (k == Value("category")) type_error("create_config() got multiple values for argument 'category'");
    all.set(k, v);
  }
  return ConfigRecord::make(*type, all);
}

RecordPtr load_from_file(const std::string& path) {
  const std::string text = fmt::read_file(path, fmt::kMaxConfigFileBytes, "Configuration file");
  const std::string ext = lower_ext(path);
  Value data = (ext == "yaml" || ext == "yml") ? fmt::from_yaml(text) : fmt::from_json(text);
  if (!data.is_map()) value_error("Configuration file must hold a mapping: " + fmt::path_str(path));
  const Map& m = data.as_map();
  const Value* usecase = m.find("usecase");
  if (!usecase || !usecase->is_str() || usecase->as_str().empty())
    value_error("Configuration file must specify 'usecase': " + fmt::path_str(path));
  Value category = m.get("category", Value("general"));
  Map settings;
  for (const auto& [k, v] : m)
    if (!(k == Value("usecase")) && !(k == Value("category"))) settings.set(k, v);
  return create_config(usecase->as_str(), category, settings);
}

bool save_to_file(const ConfigRecord& config, const std::string& path, const std::string& format) {
  const std::string f = fmt::lower(format);
  if (f == "json")
    fmt::write_file(path, fmt::to_json_indent2(config.to_dict()));
  else if (f == "yaml" || f == "yml")
    fmt::write_file(path, fmt::to_yaml(config.to_dict()));
  else
    value_error("Unsupported format: " + format);
  return true;
}

Value get_config_template(const std::string& usecase) {
  return create_config(usecase, Value("general"), Map{})->to_dict();
}

List list_supported_usecases() {
  List out;
  for (const auto& [k, t] : usecase_rows()) out.push_back(Value(k));
  return out;
}

}  // namespace config_manager

}  // namespace orv
