#include "orvane/colour/common.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::colour {

namespace fs = std::filesystem;

void bad_argument(const char* name, const char* expected, const Value& got) {
  type_error(std::string("Argument '") + name + "' has incorrect type (expected " + expected + ", got " +
             got.type_name() + ")");
}

namespace {

std::int64_t int_of_real(double d) {
  if (std::isnan(d)) value_error("cannot convert float NaN to integer");
  if (std::isinf(d)) raise("OverflowError", "cannot convert float infinity to integer");
  const double t = std::trunc(d);
  if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18)
    raise("OverflowError", "int too large to convert");
  return static_cast<std::int64_t>(t);
}

std::int64_t int_of_text(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string digits;
  bool neg = false;
  std::size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool ok = i < e;
  for (; i < e && ok; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') digits.push_back(c);
    else if (c == '_' && !digits.empty() && i + 1 < e && s[i + 1] >= '0' && s[i + 1] <= '9') continue;
    else ok = false;
  }
  if (!ok || digits.empty()) value_error("invalid literal for int() with base 10: " + fmt::str_repr(s));
  errno = 0;
  const long long v = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE) raise("OverflowError", "int too large to convert");
  return neg ? -v : v;
}

}  // namespace

std::int64_t host_int(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
    case Kind::Bool: return v.as_int();
    case Kind::Real: return int_of_real(v.real_unchecked());
    case Kind::Str: return int_of_text(v.as_str());
    default:
      type_error(std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
                 v.type_name() + "'");
  }
}

Value host_add(const Value& a, const Value& b) {
  if (a.is_numeric() && b.is_numeric()) {
    if (a.is_real() || b.is_real()) return Value(a.as_real() + b.as_real());
    return Value(a.as_int() + b.as_int());
  }
  if (a.is_str() && b.is_str()) return Value(a.as_str() + b.as_str());
  type_error(std::string("unsupported operand type(s) for +: '") + a.type_name() + "' and '" + b.type_name() +
             "'");
}

bool less_than_real(const Value& v, double x) {
  if (!v.is_numeric())
    type_error(std::string("'<' not supported between instances of '") + v.type_name() + "' and 'float'");
  if (v.is_real()) return v.real_unchecked() < x;
  return static_cast<double>(v.as_int()) < x;
}

Value round_value(const Value& v, int nd) {
  if (v.is_real()) return Value(fmt::round_half_even(v.real_unchecked(), nd));
  if (v.is_int() || v.is_bool()) return Value(v.as_int());
  type_error(std::string("type ") + v.type_name() + " doesn't define __round__ method");
}

std::string category_text(const Value& category) {
  return category.is_str() ? category.as_str() : fmt::str(category);
}

std::string local_iso_now() {
  const double t = clock::now();
  double whole = std::floor(t);
  long us = std::lround((t - whole) * 1e6);
  if (us >= 1000000) {
    whole += 1.0;
    us -= 1000000;
  }
  const std::time_t secs = static_cast<std::time_t>(whole);
  std::tm lt{};
  localtime_r(&secs, &lt);
  char buf[64];
  if (us)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, us);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  return buf;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void make_dirs(const std::string& dir) {
  fmt::check_path(dir);
  if (dir.empty()) fmt::os_error_at(ENOENT, dir);
  // The folder may lie on a mount that stalls: the host's other threads go on meanwhile.
  int err = 0;
  host_blocking([&] {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    std::error_code made;
    fs::create_directories(dir, made);
    if (fs::is_directory(dir, ec)) return;
    err = made ? made.value() : EEXIST;
  });
  if (err) fmt::os_error_at(err, dir);
}

void write_report(const std::string& path, const Value& doc) {
  const std::string text = fmt::to_json_indent2(doc);
  fmt::write_file(path, text);
}

Value json_safe(const Value& v) {
  switch (v.kind()) {
    case Kind::Bytes:
    case Kind::Set:
    case Kind::Object: return Value(fmt::str(v));
    case Kind::List:
    case Kind::Tuple: {
      List out;
      out.reserve(v.as_list().size());
      for (const auto& x : v.as_list()) out.push_back(json_safe(x));
      return v.is_list() ? Value(std::move(out)) : Value::tuple(std::move(out));
    }
    case Kind::Map: {
      Map out;
      for (const auto& [k, x] : v.as_map()) {
        const bool plain_key = k.is_str() || k.is_numeric() || k.is_null();
        out.set(plain_key ? k : Value(fmt::str(k)), json_safe(x));
      }
      return Value(std::move(out));
    }
    default: return v;
  }
}

TempVideo::TempVideo(const std::string& bytes) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string tmpl = (dir / "tmpXXXXXXXX.mp4").string();
  // Made and written with the host's other threads free; a failure removes the file.
  int err = 0;
  host_blocking([&] {
    const int fd = mkstemps(tmpl.data(), 4);
    if (fd < 0) {
      err = errno;
      return;
    }
    err = fmt::write_all_unlocked(fd, bytes);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err) ::unlink(tmpl.c_str());
  });
  if (err) fmt::os_error_at(err, tmpl);
  path_ = tmpl;
}

TempVideo::~TempVideo() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void TempVideo::remove() {
  if (path_.empty()) return;
  const std::string p = path_;
  path_.clear();
  if (fmt::unlocked_call([&] { return ::unlink(p.c_str()); }) != 0 && errno != ENOENT) fmt::os_error_at(errno, p);
}

}  // namespace orv::colour
