// Host JSON forms: writing with the host's separators, key order and escapes; reading with
// bounded nesting and the host's number rules.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/hostfmt_detail.hpp"

namespace orv::fmt {

using detail::append_utf8;
using detail::hex4;
using detail::next_cp;

namespace {

void json_str(std::string& out, std::string_view s, bool ascii) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const std::uint32_t cp = next_cp(s, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (cp < 0x20 || (ascii && cp > 0x7E)) {
          if (!ascii && cp >= 0x20) {
            out.append(s.substr(start, i - start));
          } else if (cp >= 0x10000) {
            const std::uint32_t v = cp - 0x10000;
            hex4(out, 0xD800 | (v >> 10));
            hex4(out, 0xDC00 | (v & 0x3FF));
          } else {
            hex4(out, cp);
          }
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  out.push_back('"');
}

void json_real(std::string& out, double d, bool allow_nan) {
  if (std::isfinite(d)) {
    real_repr_to(out, d);
    return;
  }
  if (!allow_nan) value_error("Out of range float values are not JSON compliant");
  out += std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
}

// Text of a map key, as the host's writer turns keys into strings.
std::string json_key(const Value& k, bool allow_nan) {
  switch (k.kind()) {
    case Kind::Str: return k.as_str();
    case Kind::Object:
      if (std::optional<std::string> t = k.as_object()->host_text()) return std::move(*t);
      type_error(std::string("keys must be str, int, float, bool or None, not ") + k.type_name());
    case Kind::Int: return std::to_string(k.int_unchecked());
    case Kind::Bool: return k.bool_unchecked() ? "true" : "false";
    case Kind::Null: return "null";
    case Kind::Real: {
      std::string s;
      json_real(s, k.real_unchecked(), allow_nan);
      return s;
    }
    default:
      type_error(std::string("keys must be str, int, float, bool or None, not ") + k.type_name());
  }
}

bool key_less(const Value& a, const Value& b) {
  if (a.is_numeric() && b.is_numeric()) {
    if (!a.is_real() && !b.is_real()) return a.as_int() < b.as_int();
    return a.as_real() < b.as_real();
  }
  if (a.is_str() && b.is_str()) return a.as_str() < b.as_str();
  if (a.is_null() && b.is_null()) return false;
  type_error(std::string("'<' not supported between instances of '") + b.type_name() + "' and '" +
             a.type_name() + "'");
}

}  // namespace

namespace {

void json_write(std::string& out, const Value& v, const JsonStyle& st, int depth) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += v.bool_unchecked() ? "true" : "false"; return;
    case Kind::Int: out += std::to_string(v.int_unchecked()); return;
    case Kind::Real: json_real(out, v.real_unchecked(), st.allow_nan); return;
    case Kind::Str: json_str(out, v.as_str(), st.ensure_ascii); return;
    case Kind::List:
    case Kind::Tuple: {
      const List& l = v.as_list();
      if (l.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (st.indent >= 0) {
          out += i ? ",\n" : "\n";
          out.append(static_cast<std::size_t>(st.indent * (depth + 1)), ' ');
        } else if (i) {
          out += ", ";
        }
        json_write(out, l[i], st, depth + 1);
      }
      if (st.indent >= 0) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(st.indent * depth), ' ');
      }
      out.push_back(']');
      return;
    }
    case Kind::Map: {
      const Map& m = v.as_map();
      if (m.empty()) {
        out += "{}";
        return;
      }
      std::vector<const Map::Entry*> items;
      items.reserve(m.size());
      for (const auto& e : m) items.push_back(&e);
      if (st.sort_keys)
        std::stable_sort(items.begin(), items.end(),
                         [](const Map::Entry* a, const Map::Entry* b) { return key_less(a->first, b->first); });
      out.push_back('{');
      bool first = true;
      for (const Map::Entry* e : items) {
        if (st.indent >= 0) {
          out += first ? "\n" : ",\n";
          out.append(static_cast<std::size_t>(st.indent * (depth + 1)), ' ');
        } else if (!first) {
          out += ", ";
        }
        first = false;
        json_str(out, json_key(e->first, st.allow_nan), st.ensure_ascii);
        out += ": ";
        json_write(out, e->second, st, depth + 1);
      }
      if (st.indent >= 0) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(st.indent * depth), ' ');
      }
      out.push_back('}');
      return;
    }
    default:
      if (v.is_object())
        if (const std::optional<std::string> t = v.as_object()->host_text()) {
          json_str(out, *t, st.ensure_ascii);
          return;
        }
      type_error(std::string("Object of type ") + v.type_name() + " is not JSON serializable");
  }
}

}  // namespace

// ---------------------------------------------------------------- JSON reading

void check_int_digits(std::size_t digits) {
  if (digits > kMaxIntDigits)
    value_error("Exceeds the limit (" + std::to_string(kMaxIntDigits) +
                " digits) for integer string conversion: value has " + std::to_string(digits) + " digits");
}

namespace {

struct JsonReader {
  std::string_view s;
  std::size_t p = 0;
  int depth = 0;

  [[noreturn]] void fail(const std::string& msg, std::size_t at) const {
    std::size_t line = 1, col_start = 0;
    for (std::size_t i = 0; i < at && i < s.size(); ++i)
      if (s[i] == '\n') {
        ++line;
        col_start = i + 1;
      }
    value_error(msg + ": line " + std::to_string(line) + " column " + std::to_string(at - col_start + 1) +
                " (char " + std::to_string(at) + ")");
  }
  void ws() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
  }
  bool lit(std::string_view w) {
    if (s.substr(p, w.size()) == w) {
      p += w.size();
      return true;
    }
    return false;
  }
  Value value() {
    if (p >= s.size()) fail("Expecting value", p);
    const char c = s[p];
    if (c == '"') return Value(string());
    if (c == '{') return object();
    if (c == '[') return array();
    if (lit("null")) return Value();
    if (lit("true")) return Value(true);
    if (lit("false")) return Value(false);
    if (lit("NaN")) return Value(std::nan(""));
    if (lit("Infinity")) return Value(HUGE_VAL);
    if (lit("-Infinity")) return Value(-HUGE_VAL);
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    fail("Expecting value", p);
  }
  Value number() {
    const std::size_t start = p;
    if (s[p] == '-') ++p;
    if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) fail("Expecting value", start);
    if (s[p] == '0')
      ++p;
    else
      while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    bool real = false;
    if (p + 1 < s.size() && s[p] == '.' && std::isdigit(static_cast<unsigned char>(s[p + 1]))) {
      real = true;
      p += 1;
      while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
    }
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
      std::size_t q = p + 1;
      if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
      if (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) {
        real = true;
        p = q;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
      }
    }
    const std::string text(s.substr(start, p - start));
    if (!real) {
      std::int64_t i = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), i);
      if (r.ec == std::errc()) return Value(i);
      check_int_digits(text.size() - (text[0] == '-'));
    }
    return Value(std::strtod(text.c_str(), nullptr));
  }
  std::string string() {
    const std::size_t start = p++;
    std::string out;
    while (true) {
      if (p >= s.size()) fail("Unterminated string starting at", start);
      const char c = s[p];
      if (c == '"') {
        ++p;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail("Invalid control character at", p);
      if (c != '\\') {
        out.push_back(c);
        ++p;
        continue;
      }
      if (p + 1 >= s.size()) fail("Unterminated string starting at", start);
      const char e = s[p + 1];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = hex(p + 2);
          p += 6;
          if (cp >= 0xD800 && cp < 0xDC00 && s.substr(p, 2) == "\\u") {
            const std::uint32_t lo = hex(p + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              p += 6;
            }
          }
          append_utf8(out, cp);
          continue;
        }
        default: fail("Invalid \\escape", p);
      }
      p += 2;
    }
  }
  std::uint32_t hex(std::size_t at) {
    if (at + 4 > s.size()) fail("Invalid \\uXXXX escape", at - 1);
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = s[i];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        fail("Invalid \\uXXXX escape", at - 1);
    }
    return v;
  }
  void enter(const char* what) {
    if (++depth > kMaxJsonDepth)
      raise("RecursionError",
            std::string("maximum recursion depth exceeded while decoding a JSON ") + what + " from a unicode string");
  }
  Value array() {
    enter("array");
    ++p;
    List items;
    ws();
    if (p < s.size() && s[p] == ']') {
      ++p;
      --depth;
      return Value(std::move(items));
    }
    while (true) {
      ws();
      items.push_back(value());
      ws();
      if (p < s.size() && s[p] == ',') {
        ++p;
        continue;
      }
      if (p < s.size() && s[p] == ']') {
        ++p;
        --depth;
        return Value(std::move(items));
      }
      fail("Expecting ',' delimiter", p);
    }
  }
  Value object() {
    enter("object");
    ++p;
    Map m;
    ws();
    if (p < s.size() && s[p] == '}') {
      ++p;
      --depth;
      return Value(std::move(m));
    }
    while (true) {
      ws();
      if (p >= s.size() || s[p] != '"') fail("Expecting property name enclosed in double quotes", p);
      std::string key = string();
      ws();
      if (p >= s.size() || s[p] != ':') fail("Expecting ':' delimiter", p);
      ++p;
      ws();
      m.set(std::string_view(key), value());
      ws();
      if (p < s.size() && s[p] == ',') {
        ++p;
        continue;
      }
      if (p < s.size() && s[p] == '}') {
        ++p;
        --depth;
        return Value(std::move(m));
      }
      fail("Expecting ',' delimiter", p);
    }
  }
};

}  // namespace

std::string to_json(const Value& v, const JsonStyle& style) {
  std::string out;
  json_write(out, v, style, 0);
  return out;
}

Value from_json(std::string_view text) {
  JsonReader r{text};
  r.ws();
  Value v = r.value();
  r.ws();
  if (r.p != text.size()) r.fail("Extra data", r.p);
  return v;
}

}  // namespace orv::fmt
