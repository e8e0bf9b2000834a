// Configuration records: each record type is described once here (ordered fields with fresh
// defaults, own validation); the Python layer makes one real class per description.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv {

class ConfigRecord;

struct FieldDef {
  std::string name;
  Value default_value;               // copied for every record (containers are copy-on-write)
  std::function<Value()> factory;    // when set, makes the default instead (nested records)
  std::string record_type;           // when set, a map given for this field becomes that record
  Value make_default() const { return factory ? factory() : default_value; }
};

struct RecordType {
  std::string name;                  // "PeopleCountingConfig"
  std::string base;                  // "BaseConfig"; empty for the root
  std::string module;                // host module path of the class
  std::string doc;
  std::vector<FieldDef> fields;      // own fields, after the base's
  // Own checks, appended after the base's messages.
  std::function<void(const ConfigRecord&, List& messages)> validate;
};

// Register a record type (done once per type, at start-up). Returns the stored description.
const RecordType& define_record(RecordType t);
// Lookup by name; null when unknown.
const RecordType* find_record_type(std::string_view name);
// Every type, bases before derived types, in registration order otherwise.
std::vector<const RecordType*> record_types();
// The base's type, or null for the root.
const RecordType* base_of(const RecordType& t);
// All fields, base first.
std::vector<const FieldDef*> all_fields(const RecordType& t);
// The type a host writes for the field, as a Python type text over the names of the host's
// typed forms (ZoneMap, ThresholdMap, LabelMap, ZoneConfigMap, ...) and the record classes.
std::string field_type(const FieldDef& f);

class ConfigRecord final : public Object {
 public:
  // A record of the type with every field at its default.
  explicit ConfigRecord(const RecordType& t);
  // A record with the given field values as they stand (read back from the host).
  ConfigRecord(const RecordType& t, Map fields) : type_(&t), fields_(std::move(fields)) {}
  // Keyword construction: unknown names fail with the host's TypeError; a map given for a
  // record-typed field becomes that record.
  static std::shared_ptr<ConfigRecord> make(std::string_view type, const Map& settings);

  std::string type_name() const override;
  std::string repr() const override;  // Name(field=repr, ...)

  const RecordType& type() const noexcept { return *type_; }
  // Same type or derived from the named one.
  bool is_a(std::string_view type_name) const;

  const Map& fields() const noexcept { return fields_; }
  const Value* find(std::string_view name) const noexcept { return fields_.find(name); }
  // Field value; AttributeError when the record has no such field.
  const Value& get(std::string_view name) const;
  void set(std::string_view name, Value v);

  std::string usecase() const;
  std::string category() const;

  // Map of all fields, nested records as maps too.
  Value to_dict() const;
  // Messages of the type chain's checks, base first; empty when valid.
  List validate() const;

  // The host object this record was read from (kept so it goes back as itself), or null.
  std::shared_ptr<Object> host;
  // The record type's own name when the host object is of a type derived from it.
  std::string host_type_name;

 private:
  const RecordType* type_;
  Map fields_;
};
using RecordPtr = std::shared_ptr<ConfigRecord>;

// The record held by a value, or null.
inline const ConfigRecord* record_of(const Value& v) {
  if (!v.is_object()) return nullptr;
  const Object& o = *v.as_object();
  // The class is final: its exact type is the whole test.
  return typeid(o) == typeid(ConfigRecord) ? static_cast<const ConfigRecord*>(&o) : nullptr;
}
const ConfigRecord* record_of(const Value&&) = delete;
// Attribute of a record, or member of a map; null when absent.
Value attr(const Value& record_or_map, std::string_view name);

// How closely zones are checked. Full, by validate(): each polygon a list of at least three
// [x, y] points of finite numbers. Call, by a call before it runs: only what the steps would take
// without a word (fewer than three points, a NaN or infinite coordinate); the steps refuse the rest.
enum class ZoneCheck : bool { Full, Call };
// Messages for a map of named polygons in the field `field` ("zones must be a dictionary", "zone
// 'hall' has an invalid point", `noun` naming each polygon); null holds no zones. `need_area`:
// points all on one line are refused too ("must enclose an area").
void check_zones(const Value& zones, std::string_view field, std::string_view noun, ZoneCheck how, bool need_area,
                 List& msgs);
// ValueError "Invalid configuration: ..." for the settings of a record that no call can run with,
// worded as validate() words them: a confidence_threshold that is NaN or infinite (null keeps the
// filter off), a zone_config that is neither a ZoneConfig, a map nor null, zones that are not a
// map, and zones or customer-service areas that hold nobody as meant (ZoneCheck::Call; an area
// also when its points lie on one line).
void require_usable(const ConfigRecord& r);

// The configuration manager: use-case key -> record type.
namespace config_manager {
// Register the record type that serves a use-case key (done at start-up by each use case).
void register_usecase(std::string key, std::string record_type);
// A record for the key with usecase and category set and the settings applied.
// ValueError "Unsupported use case: {key}" for an unknown key.
RecordPtr create_config(const std::string& usecase, const Value& category, const Map& settings);
// JSON or YAML file holding a map with "usecase", optional "category" and settings.
RecordPtr load_from_file(const std::string& path);
// Writes the record's map; format "json" (indent 2) or "yaml". Returns true.
bool save_to_file(const ConfigRecord& config, const std::string& path, const std::string& format);
// The default settings map of the key's record.
Value get_config_template(const std::string& usecase);
// Keys in registration order.
List list_supported_usecases();
}  // namespace config_manager

}  // namespace orv
