#include "orvane/core/hostfmt.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orvane/core/errors.hpp"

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
  // glibc prints the exact binary value rounded half to even.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", ndigits, x);
  return std::strtod(buf, nullptr);
}

std::int64_t round_to_int(double x) {
  if (!std::isfinite(x)) value_error(std::isnan(x) ? "cannot convert float NaN to integer"
                                                   : "cannot convert float infinity to integer");
  return static_cast<std::int64_t>(std::nearbyint(x));
}

std::string num(double d) { return real_repr(d); }
std::string num(std::int64_t i) { return std::to_string(i); }

// ---------------------------------------------------------------- repr

namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decode one UTF-8 code point at s[i]; advances i. Invalid bytes decode as themselves.
std::uint32_t next_cp(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

void hex4(std::string& out, unsigned v) {
  static const char* h = "0123456789abcdef";
  out += "\\u";
  for (int sh = 12; sh >= 0; sh -= 4) out.push_back(h[(v >> sh) & 0xF]);
}

void str_repr_to(std::string& out, std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char q = (has_single && !has_double) ? '"' : '\'';
  out.push_back(q);
  static const char* h = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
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

std::string str_repr(std::string_view s) {
  std::string out;
  str_repr_to(out, s);
  return out;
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
        if (!first) out += ", ";
        first = false;
        repr_to(out, k);
        out += ": ";
        repr_to(out, val);
      }
      out.push_back('}');
      break;
    }
    case Kind::Object: out += v.as_object()->repr(); break;
  }
}

std::string repr(const Value& v) {
  std::string out;
  repr_to(out, v);
  return out;
}

std::string str(const Value& v) {
  if (v.is_str()) return v.as_str();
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
    std::snprintf(buf, sizeof buf, "%.*f", p, type == '%' ? a * 100.0 : a);
    body = buf;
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

// ---------------------------------------------------------------- time

namespace {

// Days since 1970-01-01 from a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

void put2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

DateTime utc_from_epoch(double seconds) {
  double whole = std::floor(seconds);
  std::int64_t us = static_cast<std::int64_t>(std::nearbyint((seconds - whole) * 1e6));
  std::int64_t secs = static_cast<std::int64_t>(whole);
  if (us >= 1000000) {
    secs += 1;
    us -= 1000000;
  }
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t rem = secs - days * 86400;
  DateTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  t.microsecond = static_cast<int>(us);
  return t;
}

double epoch_from_utc(const DateTime& t) {
  const std::int64_t days = days_from_civil(t.year, static_cast<unsigned>(t.month),
                                            static_cast<unsigned>(t.day));
  return static_cast<double>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second) +
         t.microsecond / 1e6;
}

std::string strftime(const DateTime& t, std::string_view f) {
  std::string out;
  out.reserve(f.size() + 16);
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 == f.size()) {
      out.push_back(f[i]);
      continue;
    }
    const char c = f[++i];
    const int wday = static_cast<int>(
        ((days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) % 7) + 10) % 7);
    switch (c) {
      case 'Y': {
        char b[16];
        std::snprintf(b, sizeof b, "%04d", t.year);
        out += b;
        break;
      }
      case 'y': put2(out, t.year % 100); break;
      case 'm': put2(out, t.month); break;
      case 'd': put2(out, t.day); break;
      case 'H': put2(out, t.hour); break;
      case 'I': put2(out, t.hour % 12 == 0 ? 12 : t.hour % 12); break;
      case 'p': out += t.hour < 12 ? "AM" : "PM"; break;
      case 'M': put2(out, t.minute); break;
      case 'S': put2(out, t.second); break;
      case 'f': {
        char b[16];
        std::snprintf(b, sizeof b, "%06d", t.microsecond);
        out += b;
        break;
      }
      case 'b': out.append(kMonths[t.month - 1], 3); break;
      case 'B': out += kMonths[t.month - 1]; break;
      case 'a': out.append(kDays[wday], 3); break;
      case 'A': out += kDays[wday]; break;
      case 'j': {
        const auto doy = days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) -
                         days_from_civil(t.year, 1, 1) + 1;
        char b[8];
        std::snprintf(b, sizeof b, "%03d", static_cast<int>(doy));
        out += b;
        break;
      }
      case 'Z': out += "UTC"; break;
      case 'z': out += "+0000"; break;
      case '%': out.push_back('%'); break;
      default:
        out.push_back('%');
        out.push_back(c);
    }
  }
  return out;
}

std::string strftime(double epoch_seconds, std::string_view format) {
  return strftime(utc_from_epoch(epoch_seconds), format);
}

DateTime strptime(std::string_view text, std::string_view f) {
  DateTime t;
  std::size_t p = 0;
  auto fail = [&]() -> void {
    value_error("time data " + str_repr(text) + " does not match format " + str_repr(f));
  };
  auto read_num = [&](int min_digits, int max_digits, int& out) {
    int n = 0, v = 0;
    while (p < text.size() && n < max_digits && std::isdigit(static_cast<unsigned char>(text[p]))) {
      v = v * 10 + (text[p++] - '0');
      ++n;
    }
    if (n < min_digits) fail();
    out = v;
    return n;
  };
  bool pm = false, has_p = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 == f.size()) {
      if (std::isspace(static_cast<unsigned char>(f[i]))) {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        continue;
      }
      if (p >= text.size() || text[p] != f[i]) fail();
      ++p;
      continue;
    }
    const char c = f[++i];
    switch (c) {
      case 'Y': read_num(4, 4, t.year); break;
      case 'y': {
        int y;
        read_num(2, 2, y);
        t.year = y < 69 ? 2000 + y : 1900 + y;
        break;
      }
      case 'm': read_num(1, 2, t.month); break;
      case 'd': read_num(1, 2, t.day); break;
      case 'H': read_num(1, 2, t.hour); break;
      case 'I': read_num(1, 2, t.hour); break;
      case 'M': read_num(1, 2, t.minute); break;
      case 'S': read_num(1, 2, t.second); break;
      case 'f': {
        int v;
        int n = read_num(1, 6, v);
        while (n++ < 6) v *= 10;
        t.microsecond = v;
        break;
      }
      case 'p': {
        if (p + 2 > text.size()) fail();
        std::string ap = upper(text.substr(p, 2));
        if (ap != "AM" && ap != "PM") fail();
        pm = ap == "PM";
        has_p = true;
        p += 2;
        break;
      }
      case 'b':
      case 'B': {
        bool ok = false;
        for (int m = 0; m < 12 && !ok; ++m) {
          std::string full = kMonths[m];
          for (std::size_t len : {full.size(), std::size_t{3}}) {
            if (p + len <= text.size() && lower(text.substr(p, len)) == lower(full.substr(0, len))) {
              t.month = m + 1;
              p += len;
              ok = true;
              break;
            }
          }
        }
        if (!ok) fail();
        break;
      }
      case 'Z': {
        for (const char* z : {"UTC", "GMT"}) {
          if (text.substr(p, 3) == z) {
            p += 3;
            goto z_ok;
          }
        }
        fail();
      z_ok:
        break;
      }
      case '%':
        if (p >= text.size() || text[p] != '%') fail();
        ++p;
        break;
      default: fail();
    }
  }
  if (p != text.size()) value_error("unconverted data remains: " + std::string(text.substr(p)));
  if (has_p) t.hour = (t.hour % 12) + (pm ? 12 : 0);
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > mdays[t.month - 1] || t.hour > 23 ||
      t.minute > 59 || t.second > 61)
    fail();
  if (t.month == 2 && t.day == 29 && !((t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0))
    value_error("day is out of range for month");
  return t;
}

// ---------------------------------------------------------------- JSON writing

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

// ---------------------------------------------------------------- files

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int e = errno ? errno : ENOENT;
    os_error("[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": " + str_repr(path));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

[[noreturn]] void errno_error(int e, const std::string& path) {
  os_error("[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": " + str_repr(path));
}

// Writes all of data to fd; errno of the first failure, or 0.
int write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Truncate and write: for what is not a regular file, and for a folder in which no new file
// may be created.
void write_in_place(const std::string& target, const std::string& path, std::string_view data) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) errno_error(errno, path);
  int e = write_all(fd, data);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e) errno_error(e, path);
}

}  // namespace

void write_file(const std::string& path, std::string_view data) {
  // A link is followed: the file it names is the one replaced.
  std::string target = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A device, a pipe or a folder is written to as it is (a folder then fails with EISDIR).
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(target, path, data);

  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), counter++);
    tmp = dir + "." + base + suffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int e = errno;
    if (exists && (e == EACCES || e == EPERM)) return write_in_place(target, path, data);
    errno_error(e, path);
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  int e = write_all(fd, data);
  if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) e = errno;
  if (e) {
    ::unlink(tmp.c_str());
    errno_error(e, path);
  }
}

}  // namespace orv::fmt
