// YAML reading and writing with the host's scalar rules (YAML 1.1 as its safe loader has them).
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::fmt {

namespace {

Value plain_scalar(const std::string& s) {
  static const std::regex null_re("^(~|null|Null|NULL|)$");
  static const std::regex true_re("^(yes|Yes|YES|true|True|TRUE|on|On|ON)$");
  static const std::regex false_re("^(no|No|NO|false|False|FALSE|off|Off|OFF)$");
  static const std::regex int_re("^[-+]?(0|[1-9][0-9_]*)$");
  static const std::regex hex_re("^[-+]?0x[0-9a-fA-F_]+$");
  static const std::regex float_re(
      "^[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+][0-9]+)?$|^[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+$");
  static const std::regex inf_re("^[-+]?\\.(inf|Inf|INF)$");
  static const std::regex nan_re("^\\.(nan|NaN|NAN)$");
  if (std::regex_match(s, null_re)) return Value();
  if (std::regex_match(s, true_re)) return Value(true);
  if (std::regex_match(s, false_re)) return Value(false);
  auto strip = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '_'), t.end());
    return t;
  };
  try {
    if (std::regex_match(s, int_re)) return Value(static_cast<std::int64_t>(std::stoll(strip(s))));
    if (std::regex_match(s, hex_re)) return Value(static_cast<std::int64_t>(std::stoll(strip(s), nullptr, 16)));
  } catch (const std::out_of_range&) {
    return Value(std::strtod(strip(s).c_str(), nullptr));
  }
  if (s != "." && std::regex_match(s, float_re)) return Value(std::strtod(strip(s).c_str(), nullptr));
  if (std::regex_match(s, inf_re)) return Value(s[0] == '-' ? -HUGE_VAL : HUGE_VAL);
  if (std::regex_match(s, nan_re)) return Value(std::nan(""));
  return Value(s);
}

Value from_node(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null: return Value();
    case YAML::NodeType::Scalar:
      return n.Tag() == "!" ? Value(n.Scalar()) : plain_scalar(n.Scalar());
    case YAML::NodeType::Sequence: {
      List l;
      l.reserve(n.size());
      for (const auto& c : n) l.push_back(from_node(c));
      return Value(std::move(l));
    }
    case YAML::NodeType::Map: {
      Map m;
      for (const auto& kv : n) {
        Value k = from_node(kv.first);
        if (!k.hashable()) k = Value(fmt::repr(k));
        m.set(std::move(k), from_node(kv.second));
      }
      return Value(std::move(m));
    }
    default: return Value();
  }
}

void emit(YAML::Emitter& e, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: e << YAML::Null; break;
    case Kind::Bool: e << (v.bool_unchecked() ? "true" : "false"); break;
    case Kind::Int: e << std::to_string(v.int_unchecked()); break;
    case Kind::Real: {
      const double d = v.real_unchecked();
      if (std::isnan(d))
        e << ".nan";
      else if (std::isinf(d))
        e << (d > 0 ? ".inf" : "-.inf");
      else
        e << real_repr(d);
      break;
    }
    case Kind::Str: {
      const std::string& s = v.as_str();
      if (!plain_scalar(s).is_str() || s.empty())
        e << YAML::SingleQuoted << s;
      else
        e << s;
      break;
    }
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set:
      e << YAML::BeginSeq;
      for (const auto& c : v.as_list()) emit(e, c);
      e << YAML::EndSeq;
      break;
    case Kind::Map: {
      std::vector<const Map::Entry*> items;
      for (const auto& kv : v.as_map()) items.push_back(&kv);
      std::stable_sort(items.begin(), items.end(), [](const Map::Entry* a, const Map::Entry* b) {
        const Value &x = a->first, &y = b->first;
        if (x.is_numeric() && y.is_numeric()) return x.as_real() < y.as_real();
        if (x.is_str() && y.is_str()) return x.as_str() < y.as_str();
        return static_cast<int>(x.kind()) < static_cast<int>(y.kind());
      });
      e << YAML::BeginMap;
      for (const auto* kv : items) {
        e << YAML::Key;
        emit(e, kv->first);
        e << YAML::Value;
        emit(e, kv->second);
      }
      e << YAML::EndMap;
      break;
    }
    default: type_error(std::string("cannot represent an object: ") + v.type_name());
  }
}

}  // namespace

Value from_yaml(std::string_view text) {
  try {
    return from_node(YAML::Load(std::string(text)));
  } catch (const YAML::Exception& ex) {
    value_error(std::string("invalid YAML: ") + ex.what());
  }
}

std::string to_yaml(const Value& v) {
  YAML::Emitter e;
  e.SetIndent(2);
  emit(e, v);
  std::string out = e.c_str();
  out.push_back('\n');
  return out;
}

}  // namespace orv::fmt
