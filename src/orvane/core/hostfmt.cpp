// Host number and text forms: reals, repr and str, format specs and case rules. Dates, JSON and
// files are in hostfmt_dates.cpp, hostfmt_json.cpp and hostfmt_files.cpp.
#include "orvane/core/hostfmt.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt_detail.hpp"

namespace orv::fmt {

// ---------------------------------------------------------------- reals

void real_repr_to(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp10);
  const int decpt = exp10 + 1;
  const int n = static_cast<int>(digits.size());
  if (decpt <= -4 || decpt > 16) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    int e = decpt - 1;
    out.push_back('e');
    out.push_back(e < 0 ? '-' : '+');
    e = std::abs(e);
    if (e < 10) out.push_back('0');
    out += std::to_string(e);
  } else if (decpt <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-decpt), '0');
    out += digits;
  } else if (decpt >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(decpt - n), '0');
    out += ".0";
  } else {
    out.append(digits, 0, decpt);
    out.push_back('.');
    out.append(digits, decpt);
  }
}

std::string real_repr(double d) {
  std::string s;
  real_repr_to(s, d);
  return s;
}

double round_half_even(double x, int ndigits) {
  if (!std::isfinite(x) || x == 0.0) return x;
  if (ndigits > 22) return x;
  if (ndigits < 0) {
    if (ndigits < -308) return std::copysign(0.0, x);
    const double p = std::pow(10.0, -ndigits);
    return std::nearbyint(x / p) * p;
  }
  // The exact binary value rounded half to even, read back.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, ndigits);
  double out = x;
  std::from_chars(buf, res.ptr, out);
  return out;
}

std::int64_t round_to_int(double x) {
  if (!std::isfinite(x)) value_error(std::isnan(x) ? "cannot convert float NaN to integer"
                                                   : "cannot convert float infinity to integer");
  return static_cast<std::int64_t>(std::nearbyint(x));
}

std::string num(double d) { return real_repr(d); }
std::string num(std::int64_t i) { return std::to_string(i); }

// ---------------------------------------------------------------- repr

using detail::append_utf8;
using detail::hex4;
using detail::next_cp;

namespace {

// Whether a well-formed UTF-8 sequence starts at i (no surrogates, no overlong forms).
bool utf8_sequence_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return true;
  const int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return false;
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (c1 < lo || c1 > hi) return false;
  for (int k = 2; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
  return true;
}

void str_repr_to(std::string& out, std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char q = (has_single && !has_double) ? '"' : '\'';
  out.push_back(q);
  static const char* h = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    if (!utf8_sequence_at(s, i)) {
      // A byte that is not UTF-8 (a file name's): shown as the host's surrogateescape form.
      out += "\\udc";
      out.push_back(h[static_cast<unsigned char>(s[i]) >> 4]);
      out.push_back(h[static_cast<unsigned char>(s[i]) & 0xF]);
      ++i;
      continue;
    }
    const std::uint32_t cp = next_cp(s, i);
    if (cp == static_cast<std::uint32_t>(q) || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      out += "\\x";
      out.push_back(h[cp >> 4]);
      out.push_back(h[cp & 0xF]);
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out.push_back(q);
}

void bytes_repr_to(std::string& out, std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char q = (has_single && !has_double) ? '"' : '\'';
  static const char* h = "0123456789abcdef";
  out += "b";
  out.push_back(q);
  for (unsigned char c : s) {
    if (c == static_cast<unsigned char>(q) || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out.push_back(h[c >> 4]);
      out.push_back(h[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back(q);
}

}  // namespace

std::string path_str(std::string_view path) {
  static const char* h = "0123456789abcdef";
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size();) {
    if (utf8_sequence_at(path, i)) {
      const std::size_t start = i;
      (void)next_cp(path, i);
      out.append(path.substr(start, i - start));
      continue;
    }
    const auto c = static_cast<unsigned char>(path[i++]);
    out += "\\udc";
    out.push_back(h[c >> 4]);
    out.push_back(h[c & 0xF]);
  }
  return out;
}

std::string str_repr(std::string_view s) {
  std::string out;
  str_repr_to(out, s);
  return out;
}

namespace {
thread_local bool repr_checks = false;  // repr_to looks for host interrupts in its loops
}

void repr_to(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "None"; break;
    case Kind::Bool: out += v.bool_unchecked() ? "True" : "False"; break;
    case Kind::Int: out += std::to_string(v.int_unchecked()); break;
    case Kind::Real: real_repr_to(out, v.real_unchecked()); break;
    case Kind::Str: str_repr_to(out, v.as_str()); break;
    case Kind::Bytes: bytes_repr_to(out, v.as_bytes()); break;
    case Kind::List:
    case Kind::Tuple: {
      const bool tup = v.is_tuple();
      out.push_back(tup ? '(' : '[');
      const List& l = v.as_list();
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (repr_checks) check_interrupts();
        if (i) out += ", ";
        repr_to(out, l[i]);
      }
      if (tup && l.size() == 1) out.push_back(',');
      out.push_back(tup ? ')' : ']');
      break;
    }
    case Kind::Set: {
      const List& l = v.as_list();
      if (l.empty()) {
        out += "set()";
        break;
      }
      out.push_back('{');
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (repr_checks) check_interrupts();
        if (i) out += ", ";
        repr_to(out, l[i]);
      }
      out.push_back('}');
      break;
    }
    case Kind::Map: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, val] : v.as_map()) {
        if (repr_checks) check_interrupts();
        if (!first) out += ", ";
        first = false;
        repr_to(out, k);
        out += ": ";
        repr_to(out, val);
      }
      out.push_back('}');
      break;
    }
    case Kind::Object:
      if (const std::optional<std::string> t = v.as_object()->host_text())
        str_repr_to(out, *t);
      else
        out += v.as_object()->repr();
      break;
  }
}

std::string repr(const Value& v) {
  std::string out;
  repr_to(out, v);
  return out;
}

std::string repr_interruptible(const Value& v) {
  struct Checks {
    bool was = repr_checks;
    Checks() { repr_checks = true; }
    ~Checks() { repr_checks = was; }
  } on;
  return repr(v);
}

std::string str(const Value& v) {
  if (v.is_str()) return v.as_str();
  if (v.is_object())
    if (std::optional<std::string> t = v.as_object()->host_text()) return std::move(*t);
  return repr(v);
}

// ---------------------------------------------------------------- format specs

namespace {

struct FormatSpec {
  char fill = ' ';
  char align = 0;
  char sign = '-';
  bool alt = false;
  bool zero = false;
  int width = -1;
  char group = 0;
  int precision = -1;
  char type = 0;
};

FormatSpec parse_spec(std::string_view s) {
  FormatSpec sp;
  std::size_t i = 0;
  auto is_align = [](char c) { return c == '<' || c == '>' || c == '^' || c == '='; };
  if (s.size() >= 2 && is_align(s[1])) {
    sp.fill = s[0];
    sp.align = s[1];
    i = 2;
  } else if (!s.empty() && is_align(s[0])) {
    sp.align = s[0];
    i = 1;
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) sp.sign = s[i++];
  if (i < s.size() && s[i] == '#') {
    sp.alt = true;
    ++i;
  }
  if (i < s.size() && s[i] == '0') {
    sp.zero = true;
    ++i;
  }
  int w = 0;
  bool has_w = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    w = w * 10 + (s[i++] - '0');
    has_w = true;
  }
  if (has_w) sp.width = w;
  if (i < s.size() && (s[i] == ',' || s[i] == '_')) sp.group = s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    int p = 0;
    bool has_p = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      p = p * 10 + (s[i++] - '0');
      has_p = true;
    }
    if (!has_p) value_error("Format specifier missing precision");
    sp.precision = p;
  }
  if (i < s.size()) sp.type = s[i++];
  if (i != s.size()) value_error("Invalid format specifier");
  if (sp.zero && !sp.align) {
    sp.fill = '0';
    sp.align = '=';
  }
  return sp;
}

std::string group_digits(const std::string& digits, char sep) {
  if (!sep) return digits;
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i && (n - i) % 3 == 0) out.push_back(sep);
    out.push_back(digits[i]);
  }
  return out;
}

// Lay out sign and body with fill, width and alignment.
std::string pad(const FormatSpec& sp, std::string sign, std::string body, char default_align) {
  const char align = sp.align ? sp.align : default_align;
  const int len = static_cast<int>(sign.size() + body.size());
  if (sp.width <= len) return sign + body;
  const std::size_t fillc = static_cast<std::size_t>(sp.width - len);
  switch (align) {
    case '<': return sign + body + std::string(fillc, sp.fill);
    case '^': {
      const std::size_t left = fillc / 2;
      return std::string(left, sp.fill) + sign + body + std::string(fillc - left, sp.fill);
    }
    case '=': return sign + std::string(fillc, sp.fill) + body;
    default: return std::string(fillc, sp.fill) + sign + body;
  }
}

std::string sign_of(bool neg, char mode) {
  if (neg) return "-";
  if (mode == '+') return "+";
  if (mode == ' ') return " ";
  return "";
}

std::string format_real(double v, const FormatSpec& sp) {
  const bool neg = std::signbit(v) && !std::isnan(v);
  const double a = std::fabs(v);
  std::string body;
  char type = sp.type;
  if (std::isnan(a) || std::isinf(a)) {
    body = std::isnan(a) ? "nan" : "inf";
    if (type == 'F' || type == 'E' || type == 'G') body = upper(body);
    if (type == '%') body += "%";
    return pad(sp, sign_of(neg, sp.sign), body, '>');
  }
  char buf[512];
  if (type == 0 && sp.precision < 0) {
    body = real_repr(a);
  } else if (type == 'f' || type == 'F' || type == '%') {
    const int p = sp.precision < 0 ? 6 : sp.precision;
    const double shown = type == '%' ? a * 100.0 : a;
    // Reals past 1e100 with many places would not fit the buffer: printf has no such bound.
    if (shown < 1e100 && p <= 100) {
      const auto res = std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed, p);
      body.assign(buf, res.ptr);
    } else {
      body.resize(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", p, shown)));
      std::snprintf(body.data(), body.size() + 1, "%.*f", p, shown);
    }
    if (sp.alt && p == 0) body += ".";
  } else if (type == 'e' || type == 'E') {
    const int p = sp.precision < 0 ? 6 : sp.precision;
    std::snprintf(buf, sizeof buf, type == 'e' ? "%.*e" : "%.*E", p, a);
    body = buf;
  } else if (type == 'g' || type == 'G' || type == 0) {
    int p = sp.precision < 0 ? 6 : sp.precision;
    if (p == 0) p = 1;
    std::snprintf(buf, sizeof buf, sp.alt ? "%#.*g" : "%.*g", p, a);
    body = buf;
    if (type == 'G') body = upper(body);
    if (type == 0 && body.find_first_of(".en") == std::string::npos) body += ".0";
  } else if (type == 'd') {
    value_error("Unknown format code 'd' for object of type 'float'");
  } else {
    value_error(std::string("Unknown format code '") + type + "' for object of type 'float'");
  }
  if (sp.group) {
    const auto dot = body.find_first_of(".e%");
    const std::string ip = body.substr(0, dot);
    body = group_digits(ip, sp.group) + (dot == std::string::npos ? "" : body.substr(dot));
  }
  if (type == '%') body += "%";
  return pad(sp, sign_of(neg, sp.sign), body, '>');
}

std::string format_int(std::int64_t v, const FormatSpec& sp) {
  if (sp.type == 0 || sp.type == 'd' || sp.type == 'n') {
    if (sp.precision >= 0) value_error("Precision not allowed in integer format specifier");
    const bool neg = v < 0;
    std::string digits = neg ? std::to_string(v).substr(1) : std::to_string(v);
    return pad(sp, sign_of(neg, sp.sign), group_digits(digits, sp.group), '>');
  }
  if (sp.type == 'x' || sp.type == 'X' || sp.type == 'o' || sp.type == 'b') {
    const bool neg = v < 0;
    std::uint64_t a = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    const int base = sp.type == 'o' ? 8 : sp.type == 'b' ? 2 : 16;
    std::string digits;
    do {
      digits.insert(digits.begin(), "0123456789abcdef"[a % base]);
      a /= base;
    } while (a);
    if (sp.type == 'X') digits = upper(digits);
    std::string prefix = sp.alt ? std::string("0") + sp.type : "";
    return pad(sp, sign_of(neg, sp.sign) + prefix, digits, '>');
  }
  if (sp.type == 's' || sp.type == 'c')
    value_error(std::string("Unknown format code '") + sp.type + "' for object of type 'int'");
  return format_real(static_cast<double>(v), sp);
}

std::string format_text(const std::string& s, const FormatSpec& sp, const char* tname) {
  if (sp.type && sp.type != 's')
    value_error(std::string("Unknown format code '") + sp.type + "' for object of type '" + tname + "'");
  if (sp.sign != '-') value_error("Sign not allowed in string format specifier");
  if (sp.align == '=') value_error("'=' alignment not allowed in string format specifier");
  std::string body = s;
  if (sp.precision >= 0) {
    // Truncate by code points.
    std::size_t i = 0;
    int n = 0;
    while (i < body.size() && n < sp.precision) {
      next_cp(body, i);
      ++n;
    }
    body.resize(i);
  }
  // Width counts code points.
  std::size_t cps = 0;
  for (std::size_t i = 0; i < body.size(); ++cps) next_cp(body, i);
  FormatSpec w = sp;
  if (w.width >= 0) w.width -= static_cast<int>(cps - body.size());
  return pad(w, "", body, '<');
}

}  // namespace

std::string format(double v, std::string_view format_spec) {
  if (format_spec.empty()) return real_repr(v);
  return format_real(v, parse_spec(format_spec));
}

std::string format(std::int64_t v, std::string_view format_spec) {
  if (format_spec.empty()) return std::to_string(v);
  return format_int(v, parse_spec(format_spec));
}

std::string format(const Value& v, std::string_view format_spec) {
  switch (v.kind()) {
    case Kind::Int: return format(v.int_unchecked(), format_spec);
    case Kind::Real: return format(v.real_unchecked(), format_spec);
    case Kind::Bool:
      if (format_spec.empty()) return v.bool_unchecked() ? "True" : "False";
      {
        FormatSpec sp = parse_spec(format_spec);
        if (sp.type == 0 || sp.type == 's')
          return format_text(v.bool_unchecked() ? "True" : "False", sp, "bool");
        return format_int(v.bool_unchecked() ? 1 : 0, sp);
      }
    case Kind::Str:
      if (format_spec.empty()) return v.as_str();
      return format_text(v.as_str(), parse_spec(format_spec), "str");
    default:
      if (format_spec.empty()) return str(v);
      type_error(std::string("unsupported format string passed to ") + v.type_name() + ".__format__");
  }
}

// ---------------------------------------------------------------- case rules

namespace {
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char to_up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char to_low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string title(std::string_view s) {
  std::string out(s);
  bool prev_cased = false;
  for (char& c : out) {
    if (is_alpha(c)) {
      c = prev_cased ? to_low(c) : to_up(c);
      prev_cased = true;
    } else {
      prev_cased = false;
    }
  }
  return out;
}

std::string capitalize(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i == 0 ? to_up(out[i]) : to_low(out[i]);
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_up(c);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_low(c);
  return out;
}

}  // namespace orv::fmt
