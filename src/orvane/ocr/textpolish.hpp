// Clean-up, confidence filtering and plate-format validation of recognised texts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/core/call_lock.hpp"
#include "orvane/core/log.hpp"
#include "orvane/core/value.hpp"

namespace orv::ocr {

// One entry per recognised text: the processed text (null when rejected), the confidence
// as given, and whether the entry is valid.
struct PostprocessResult {
  Value text;
  Value confidence;
  bool valid = false;
};

// A task processor: one text in, the processed text (a string) or null out.
using TextProcessor = std::function<Value(const std::string&)>;

class TextPostprocessor : public Guarded {
 public:
  enum class Builtin { None, Generic, India, Us, Eu, Qatar };
  struct TaskRow {
    std::string name;
    Builtin builtin = Builtin::None;
    TextProcessor fn;  // used when builtin is None
    Value origin;      // the caller's own processor object, when it has one
  };
  using Substitutions = std::vector<std::pair<std::string, std::string>>;

  TextPostprocessor();
  TextPostprocessor(const TextPostprocessor&) = delete;
  TextPostprocessor& operator=(const TextPostprocessor&) = delete;

  std::vector<PostprocessResult> postprocess(const List& texts, const List& confidences,
                                             const std::optional<std::string>& task = std::nullopt,
                                             const Value& confidence_threshold = 0.25,
                                             bool cleanup = true,
                                             const std::optional<std::string>& region = std::nullopt);
  std::string _clean_text(const std::string& text) const;
  void add_task_processor(const std::string& task_name, TextProcessor fn, Value origin = Value());
  static double _string_similarity(const std::string& s1, const std::string& s2);

  // The plate processors: the accepted text, or nullopt when rejected.
  std::optional<std::string> _process_license_plate(const std::string& text) const;
  std::optional<std::string> _process_license_plate_qatar(const std::string& text) const;
  std::optional<std::string> _process_license_plate_us(const std::string& text) const;
  std::optional<std::string> _process_license_plate_india(const std::string& text) const;
  std::optional<std::string> _process_license_plate_eu(const std::string& text) const;

  // What a plate text must look like to pass the plate processing of `region` (as
  // postprocess picks it), for messages about rejected texts.
  std::string plate_format(const std::optional<std::string>& region) const;

  const Logger& logger() const noexcept { return logger_; }
  const std::vector<TaskRow>& task_processors() const noexcept { return tasks_; }
  const Substitutions& char_substitutions() const noexcept { return subs_; }
  void set_char_substitutions(Substitutions subs);
  const std::optional<std::string>& region() const noexcept { return region_; }
  void set_region(std::optional<std::string> r) { region_ = std::move(r); }

  // Characters each character may stand for when a format wants the other kind there,
  // in preference order (from the one-character rows of the substitutions, both ways).
  const std::unordered_map<char32_t, std::u32string>& repairs() const noexcept { return repairs_; }

 private:
  Value run_row(const TaskRow& row, const std::string& text) const;
  const TaskRow* find_row(const std::string& name) const;

  Logger logger_;
  std::vector<TaskRow> tasks_;
  Substitutions subs_;
  std::optional<std::string> region_;
  std::unordered_map<char32_t, std::u32string> repairs_;
};

}  // namespace orv::ocr
