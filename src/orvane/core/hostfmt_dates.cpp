// Host date forms: UTC calendar from epoch seconds and back, strftime and strptime.
#include <cmath>
#include <cstdio>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::fmt {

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

}  // namespace orv::fmt
