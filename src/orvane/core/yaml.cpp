// YAML reading and writing with the host's scalar rules (YAML 1.1 as its safe loader has them).
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <sstream>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::fmt {

namespace {

// Kinds a plain scalar resolves to. Each test is a single left-to-right scan.
enum class Plain { Null, True, False, Int, Hex, Real, Inf, NaN, Str };

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// End of a run of [0-9_]* from i.
std::size_t digits_or_underscores(std::string_view s, std::size_t i) {
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  return i;
}

// True when s[i..] is [0-9]+ to the end.
bool digits_to_end(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// Unsigned real: ([0-9][0-9_]*)? '.' [0-9_]* ([eE][-+][0-9]+)?  or  [0-9][0-9_]* [eE][-+]?[0-9]+
bool real_body(std::string_view b) {
  std::size_t i = 0;
  const bool lead = !b.empty() && is_digit(b[0]);
  if (lead) i = digits_or_underscores(b, 1);
  if (i < b.size() && b[i] == '.') {
    i = digits_or_underscores(b, i + 1);
    if (i == b.size()) return true;
    return (b[i] == 'e' || b[i] == 'E') && i + 1 < b.size() && (b[i + 1] == '-' || b[i + 1] == '+') &&
           digits_to_end(b, i + 2);
  }
  if (!lead || i >= b.size() || (b[i] != 'e' && b[i] != 'E')) return false;
  ++i;
  if (i < b.size() && (b[i] == '-' || b[i] == '+')) ++i;
  return digits_to_end(b, i);
}

Plain classify(std::string_view s) {
  if (one_of(s, {"~", "null", "Null", "NULL", ""})) return Plain::Null;
  if (one_of(s, {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) return Plain::True;
  if (one_of(s, {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) return Plain::False;
  const std::string_view b = s.substr(s[0] == '-' || s[0] == '+' ? 1 : 0);
  if (b == "0" || (!b.empty() && b[0] >= '1' && b[0] <= '9' && digits_or_underscores(b, 1) == b.size()))
    return Plain::Int;
  if (b.size() > 2 && b[0] == '0' && b[1] == 'x' &&
      std::all_of(b.begin() + 2, b.end(), [](char c) { return is_hex(c) || c == '_'; }))
    return Plain::Hex;
  if (s != "." && real_body(b)) return Plain::Real;
  if (one_of(b, {".inf", ".Inf", ".INF"})) return Plain::Inf;
  if (one_of(s, {".nan", ".NaN", ".NAN"})) return Plain::NaN;
  return Plain::Str;
}

std::string without_underscores(std::string_view s) {
  std::string t;
  t.reserve(s.size());
  for (char c : s)
    if (c != '_') t.push_back(c);
  return t;
}

}  // namespace

Value yaml_plain_scalar(std::string_view s) {
  const Plain kind = classify(s);
  try {
    switch (kind) {
      case Plain::Null: return Value();
      case Plain::True: return Value(true);
      case Plain::False: return Value(false);
      case Plain::Int: {
        const std::string t = without_underscores(s);
        check_int_digits(t.size() - (t[0] == '-' || t[0] == '+'));
        return Value(static_cast<std::int64_t>(std::stoll(t)));
      }
      case Plain::Hex: return Value(static_cast<std::int64_t>(std::stoll(without_underscores(s), nullptr, 16)));
      case Plain::Real: return Value(std::strtod(without_underscores(s).c_str(), nullptr));
      case Plain::Inf: return Value(s[0] == '-' ? -HUGE_VAL : HUGE_VAL);
      case Plain::NaN: return Value(std::nan(""));
      case Plain::Str: break;
    }
  } catch (const std::out_of_range&) {
    // Past 64 bits an integer is kept as the nearest real.
    return Value(std::strtod(without_underscores(s).c_str(), nullptr));
  }
  return Value(std::string(s));
}

namespace {

[[noreturn]] void yaml_error(const YAML::Mark& at, const std::string& what) {
  value_error("invalid YAML: error at line " + std::to_string(at.line + 1) + ", column " +
              std::to_string(at.column + 1) + ": " + what);
}

// Builds values straight from the parser's events, without recursion. An alias shares the
// anchored value (containers are copy-on-write) and counts the values it stands for, so a
// document of nested aliases cannot expand without bound.
class ValueBuilder : public YAML::EventHandler {
 public:
  Value take_root() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { add(Value(), 1, anchor); }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (anchor >= anchors_.size() || !anchors_[anchor].done)
      yaml_error(mark, "an alias refers to a node that holds it (recursive structures are not supported)");
    const Anchored& a = anchors_[anchor];
    alias_values_ += a.size;
    if (alias_values_ > kMaxYamlAliasValues)
      yaml_error(mark, "aliases expand to more than " + std::to_string(kMaxYamlAliasValues) + " values");
    add(a.value, a.size, YAML::NullAnchor);
  }

  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    add(tag == "!" ? Value(value) : yaml_plain_scalar(value), 1, anchor);
  }

  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(anchor, false);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(anchor, true);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    bool is_map = false;
    YAML::anchor_t anchor = YAML::NullAnchor;
    std::uint64_t size = 1;  // values in this node, itself included
    List items;
    Map map;
    std::optional<Value> key;
  };
  struct Anchored {
    Value value;
    std::uint64_t size = 0;
    bool done = false;
  };

  void open(YAML::anchor_t anchor, bool is_map) {
    if (anchor != YAML::NullAnchor) anchored(anchor).done = false;
    Frame f;
    f.is_map = is_map;
    f.anchor = anchor;
    stack_.push_back(std::move(f));
  }

  void close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    add(f.is_map ? Value(std::move(f.map)) : Value(std::move(f.items)), f.size, f.anchor);
  }

  Anchored& anchored(YAML::anchor_t anchor) {
    if (anchor >= anchors_.size()) anchors_.resize(anchor + 1);
    return anchors_[anchor];
  }

  void add(Value v, std::uint64_t size, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) anchored(anchor) = Anchored{v, size, true};
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Frame& f = stack_.back();
    f.size += size;
    if (!f.is_map) {
      f.items.push_back(std::move(v));
    } else if (!f.key) {
      if (!v.hashable()) v = Value(fmt::repr(v));
      f.key = std::move(v);
    } else {
      f.map.set(std::move(*f.key), std::move(v));
      f.key.reset();
    }
  }

  std::vector<Frame> stack_;
  std::vector<Anchored> anchors_;
  std::uint64_t alias_values_ = 0;
  Value root_;
};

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
      if (classify(s) != Plain::Str || s.empty())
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
  std::istringstream in{std::string(text)};
  ValueBuilder builder;
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const YAML::DeepRecursion&) {
    raise("RecursionError", "maximum recursion depth exceeded while decoding a YAML document");
  } catch (const YAML::Exception& ex) {
    value_error(std::string("invalid YAML: ") + ex.what());
  }
  return builder.take_root();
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
