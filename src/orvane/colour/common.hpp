// Helpers shared by the two video colour classifiers: argument checks, number forms, report
// files, the output folder and the temporary video file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvane/core/value.hpp"

namespace orv::colour {

// TypeError "Argument 'name' has incorrect type (expected X, got Y)".
[[noreturn]] void bad_argument(const char* name, const char* expected, const Value& got);

// int(v) as the host converts: ints stay, reals truncate toward zero, whole-number texts parse.
std::int64_t host_int(const Value& v);
// a + b for two coordinates (numbers add, texts join).
Value host_add(const Value& a, const Value& b);
// v < x for a number x; TypeError when v cannot be compared with a real.
bool less_than_real(const Value& v, double x);
// round(v, nd): reals round half to even on their exact value; ints (and bools) stay ints.
Value round_value(const Value& v, int nd);
// Text form of a category: text as it is, anything else as the host's str().
std::string category_text(const Value& category);

// Local date and time now, ISO 8601 without a zone; the fraction only when it is not zero.
std::string local_iso_now();
// os.path.join(dir, name) for one plain name.
std::string join_path(const std::string& dir, const std::string& name);
// os.makedirs(dir, exist_ok=True), raising the host's OSError kinds.
void make_dirs(const std::string& dir);
// Report file text written to `path` (created or emptied).
void write_report(const std::string& path, const Value& doc);
// Values without a JSON form (bytes, sets, objects) replaced by their text form.
Value json_safe(const Value& v);

// A temporary ".mp4" file holding the given bytes; removed by remove() or the destructor.
class TempVideo {
 public:
  explicit TempVideo(const std::string& bytes);
  ~TempVideo();
  TempVideo(const TempVideo&) = delete;
  TempVideo& operator=(const TempVideo&) = delete;
  const std::string& path() const { return path_; }
  // Remove the file when it still exists; OSError when that fails.
  void remove();

 private:
  std::string path_;
};

// Runs `body` with a temporary video file and removes the file afterwards, also when `body`
// fails; a failure to remove the file replaces the result or the failure on its way.
template <class F>
auto with_temp_video(const std::string& bytes, F&& body) {
  TempVideo tmp(bytes);
  try {
    auto result = body(tmp.path());
    tmp.remove();
    return result;
  } catch (...) {
    tmp.remove();
    throw;
  }
}

}  // namespace orv::colour

namespace orv::colour {
// The frame rate a video pass uses: a rate of 0 falls back to 30.
inline double usable_fps(double fps) { return fps == 0.0 ? 30.0 : fps; }
}  // namespace orv::colour
