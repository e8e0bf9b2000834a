// The host's printed forms: repr/str of values, number formatting and rounding, string case
// rules, time formatting and parsing, JSON and YAML text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <cerrno>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/value.hpp"

namespace orv::fmt {

// repr() and str() of a value as the host prints them ({'a': 1, 'b': [1.5, None]}, 'x', ...).
std::string repr(const Value& v);
std::string str(const Value& v);
void repr_to(std::string& out, const Value& v);
// repr() of a value that may be long (a frame's detections), ended by a host interrupt.
std::string repr_interruptible(const Value& v);

// Shortest round-trip text of a real, as the host's repr: 0.1, 12.0, 1e-05, 1e+16, nan, inf.
std::string real_repr(double d);
void real_repr_to(std::string& out, double d);
// repr of a string with the host's quoting ('it''s' -> "it's"). Bytes that are not UTF-8 (a file
// name's) show as the host shows their surrogate escapes: '\udcff'.
std::string str_repr(std::string_view s);
// A file name as message text: UTF-8 as it is, other bytes as the escape "\udcff".
std::string path_str(std::string_view path);

// round(x, ndigits): round half to even on the exact binary value.
double round_half_even(double x, int ndigits = 0);
// round(x) with no digits gives an int in the host.
std::int64_t round_to_int(double x);

// format(value, format_spec) for the host's format mini-language: [[fill]align][sign][#][0][width]
// [,|_][.precision][type] with types d, f, F, e, E, g, G, %, s and none.
std::string format(const Value& v, std::string_view format_spec);
std::string format(double v, std::string_view format_spec);
std::string format(std::int64_t v, std::string_view format_spec);

// Plain text of a number as f-strings write it: ints in decimal, reals as real_repr.
std::string num(double d);
std::string num(std::int64_t i);

// str.title() and str.capitalize() (ASCII letters change case; other bytes stay).
std::string title(std::string_view s);
std::string capitalize(std::string_view s);
std::string upper(std::string_view s);
std::string lower(std::string_view s);

// Broken-down UTC time with microseconds.
struct DateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
};
DateTime utc_from_epoch(double seconds);
double epoch_from_utc(const DateTime& t);
// strftime for %Y %m %d %H %M %S %f %y %b %B %a %A %j %p %I %Z %z %%.
std::string strftime(const DateTime& t, std::string_view format);
std::string strftime(double epoch_seconds, std::string_view format);
// strptime for the same directives; ValueError with the host's message on mismatch.
DateTime strptime(std::string_view text, std::string_view format);

// JSON writing.
struct JsonStyle {
  bool sort_keys = false;
  int indent = -1;          // < 0: one line
  bool ensure_ascii = true;
  bool allow_nan = true;
};
// json.dumps; TypeError for values JSON cannot hold, as the host says it.
std::string to_json(const Value& v, const JsonStyle& style = {});
// The sorted compact form (", " and ": ").
inline std::string to_json_sorted(const Value& v) { return to_json(v, JsonStyle{true, -1, true, true}); }
// The report-file form: indent 2, insertion order, ASCII escapes.
inline std::string to_json_indent2(const Value& v) { return to_json(v, JsonStyle{false, 2, true, true}); }
// json.loads; ValueError with the host's message ("Expecting value: line 1 column 1 (char 0)").
// Nesting deeper than kMaxJsonDepth raises RecursionError, as the host's reader does.
Value from_json(std::string_view text);

// YAML (safe load / dump with sorted keys, block style). Reading: nesting past the parser's
// bound raises RecursionError; an alias inside its own anchored node, or aliases that stand for
// more than kMaxYamlAliasValues values in all, raise ValueError.
Value from_yaml(std::string_view text);
std::string to_yaml(const Value& v);
// A plain (unquoted) YAML scalar as the host's loader resolves it: null, bool, int, real or text.
Value yaml_plain_scalar(std::string_view s);

// Limits of the readers.
inline constexpr int kMaxJsonDepth = 1000;                     // the host's default recursion limit
inline constexpr std::uint64_t kMaxYamlAliasValues = 1000000;  // values that aliases may stand for
inline constexpr std::size_t kMaxIntDigits = 4300;             // decimal digits of an int, as the host's int()
// ValueError with the host's message when a decimal integer text has more than kMaxIntDigits digits.
void check_int_digits(std::size_t digits);

// File helpers raising the host's OSError class for the errno ("[Errno 2] No such file or
// directory: 'path'" as FileNotFoundError), and ValueError "embedded null byte" for a path that
// holds a NUL.
const char* os_error_class(int e);
// An OSError as the host makes one, OSError(errno, text, filename): what() is its str(),
// "[Errno N] text: 'filename'"; filename holds the path's system bytes.
class FileError : public HostError {
 public:
  FileError(int e, std::string text, std::string filename);
  int error_number() const noexcept { return errno_; }
  const std::string& text() const noexcept { return text_; }
  const std::string& filename() const noexcept { return filename_; }

 private:
  int errno_;
  std::string text_;
  std::string filename_;
};
// The system's text for e ("No such file or directory"), or with `why` after it in parentheses.
[[noreturn]] void os_error_at(int e, const std::string& path, std::string_view why = {});
void check_path(std::string_view path);
// Runs a system call that may block (a FIFO without a peer, a stalled network mount) with the
// host's other threads free to run; `call` touches no host object and does not throw. A call that
// a signal cut short (-1 with EINTR) lets the host act on the signal, whose handler may raise,
// and is made again. errno is the call's.
template <class F>
auto unlocked_call(F&& call) {
  for (;;) {
    decltype(call()) r{};
    int e = 0;
    host_blocking([&] {
      r = call();
      e = errno;
    });
    errno = e;
    if (!(r == -1 && e == EINTR)) return r;
    check_interrupts_now();
  }
}

// Writes all of data to fd with the host's other threads free: errno of the first failure, or 0.
// A write that a signal cut short is made again at once (for files that wait on no peer).
int write_all_unlocked(int fd, std::string_view data);

// The whole text of a file; a folder is IsADirectoryError. A file (or device) holding more than
// max_bytes gives ValueError "<what> is larger than the limit of N bytes: 'path'".
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{16} << 20;
std::string read_file(const std::string& path, std::size_t max_bytes = kMaxConfigFileBytes,
                      const char* what = "File");
// Replaces the file whole: the data goes to a new file in the same folder (of no name until it
// is written, where the filesystem allows, and never more open than the file it becomes) that is
// then renamed over the target, so a failed write leaves the old file as it was and no temporary
// file behind; temporary files that killed saves of the same target left are removed. A path of
// PATH_MAX bytes or more is ENAMETOOLONG and one ending in '/' EISDIR, as open() with O_CREAT. Links are
// followed as open() follows them (a dangling link's target is made; a loop is ELOOP; a link in a
// sticky world-writable folder, such as /tmp, that neither the folder's owner nor this process's
// user owns is PermissionError, whatever the system's protected-links setting, at the last part
// of the path as at its folders). A folder that takes no new file is PermissionError naming the
// folder: a regular file is never written over in place. The new file keeps the old one's
// permissions when the old one is this process's user's, never its set-id bits, and the old
// one's group where this process may give it that group, else it has no group bits. A device or pipe
// is written to as it is. Each step decides on what it opened, so a name swapped under the save
// cannot redirect it.
void write_file(const std::string& path, std::string_view data);
// What tests see of write_file's temporary files: with `unnamed` false each is made with its name
// from the start; `temporary`, when set, is called with a temporary file's descriptor once the
// file is made and again when an unnamed one gets its name.
struct WriteFileProbe {
  bool unnamed = true;
  void (*temporary)(int fd) = nullptr;
};
inline WriteFileProbe write_file_probe;

// MD5 hex digest of bytes.
std::string md5_hex(std::string_view data);

}  // namespace orv::fmt
