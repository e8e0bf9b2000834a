#include "orvane/ocr/textpolish.hpp"

#include <algorithm>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/ocr/unitext.hpp"
#include "orvane/utils/filters.hpp"

namespace orv::ocr {

namespace {

// A read's confidence short of the threshold (NaN meets none).
bool below_threshold(const Value& a, const Value& b) {
  if (a.is_numeric() && b.is_numeric()) {
    if (!a.is_real() && !b.is_real()) return a.as_int() < b.as_int();
    return !utils::meets_threshold(a.as_real(), b.as_real());
  }
  type_error(std::string("'<' not supported between instances of '") + a.type_name() + "' and '" +
             b.type_name() + "'");
}

std::string text_of(const Value& v) { return v.is_str() ? v.as_str() : fmt::str(v); }

}  // namespace

TextPostprocessor::TextPostprocessor() : logger_("TextPostprocessor") {
  tasks_ = {
      {"license_plate", Builtin::Generic, {}, {}},
      {"license_plate_india", Builtin::India, {}, {}},
      {"license_plate_us", Builtin::Us, {}, {}},
      {"license_plate_eu", Builtin::Eu, {}, {}},
      {"license_plate_qatar", Builtin::Qatar, {}, {}},
  };
  set_char_substitutions({{"O", "0"}, {"o", "0"}, {"I", "1"}, {"Z", "2"}, {"A", "4"},
                          {"L", "1"}, {"AV", "AV"}, {"S", "5"}, {"B", "8"}, {"D", "0"},
                          {"Q", "0"}, {"G", "6"}, {"T", "7"}});
}

void TextPostprocessor::set_char_substitutions(Substitutions subs) {
  subs_ = std::move(subs);
  repairs_.clear();
  // Forward rows first (what a misread character stands for), then the reverse rows
  // (a character the format wants instead of what was read), each in row order.
  std::vector<std::pair<char32_t, char32_t>> pairs;
  for (const auto& [k, v] : subs_) {
    auto ku = uni::decode(k), vu = uni::decode(v);
    if (ku.size() == 1 && vu.size() == 1 && ku != vu) pairs.emplace_back(ku[0], vu[0]);
  }
  auto add = [&](char32_t from, char32_t to) {
    auto& alts = repairs_[from];
    if (alts.find(to) == std::u32string::npos) alts.push_back(to);
  };
  for (const auto& [k, v] : pairs) add(k, v);
  for (const auto& [k, v] : pairs) add(v, k);
}

const TextPostprocessor::TaskRow* TextPostprocessor::find_row(const std::string& name) const {
  for (const auto& r : tasks_)
    if (r.name == name) return &r;
  return nullptr;
}

Value TextPostprocessor::run_row(const TaskRow& row, const std::string& text) const {
  std::optional<std::string> r;
  switch (row.builtin) {
    case Builtin::None: return row.fn(text);
    case Builtin::Generic: r = _process_license_plate(text); break;
    case Builtin::India: r = _process_license_plate_india(text); break;
    case Builtin::Us: r = _process_license_plate_us(text); break;
    case Builtin::Eu: r = _process_license_plate_eu(text); break;
    case Builtin::Qatar: r = _process_license_plate_qatar(text); break;
  }
  return r ? Value(*r) : Value();
}

std::vector<PostprocessResult> TextPostprocessor::postprocess(
    const List& texts, const List& confidences, const std::optional<std::string>& task,
    const Value& confidence_threshold, bool cleanup, const std::optional<std::string>& region) {
  std::vector<PostprocessResult> results;
  const std::size_t n = std::min(texts.size(), confidences.size());
  results.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& text = texts[i];
    const Value& confidence = confidences[i];
    if (below_threshold(confidence, confidence_threshold)) {
      ORV_DEBUG(logger_, "Text '" + text_of(text) + "' rejected: confidence " + fmt::str(confidence) +
                             " below threshold " + fmt::str(confidence_threshold));
      results.push_back({Value(), confidence, false});
      continue;
    }
    if (!text.is_str()) {
      if (cleanup) attribute_error(std::string("'").append(text.type_name()) + "' object has no attribute 'strip'");
      type_error("texts must be strings, got " + std::string(text.type_name()));
    }
    Value processed = cleanup ? Value(_clean_text(text.as_str())) : text;
    if (task && !task->empty() && !processed.as_str().empty()) {
      const std::string current = processed.as_str();
      if (*task == "license_plate" && region && !region->empty()) {
        std::string region_task =
            "license_plate_" + uni::encode(uni::lower(uni::decode(*region)));
        if (const TaskRow* row = find_row(region_task)) {
          processed = run_row(*row, current);
        } else {
          processed = run_row(*find_row("license_plate"), current);
          logger_.warning("Region '" + *region + "' not supported, using generic license plate processor");
        }
      } else if (const TaskRow* row = find_row(*task)) {
        processed = run_row(*row, current);
      } else {
        logger_.warning("Task '" + *task + "' not supported, skipping task-specific processing");
      }
    }
    if (processed.is_str() && !processed.as_str().empty()) {
      ORV_DEBUG(logger_, "Text processed successfully: '" + text.as_str() + "' -> '" + processed.as_str() + "'");
      results.push_back({processed, confidence, true});
    } else {
      ORV_DEBUG(logger_, "Text '" + text.as_str() + "' rejected during processing");
      results.push_back({Value(), confidence, false});
    }
  }
  return results;
}

std::string TextPostprocessor::_clean_text(const std::string& text) const {
  std::u32string s = uni::decode(text);
  std::size_t b = 0, e = s.size();
  while (b < e && uni::is_space(s[b])) ++b;
  while (e > b && uni::is_space(s[e - 1])) --e;
  std::u32string kept;
  kept.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (uni::is_printable(s[i])) kept.push_back(s[i]);
  std::u32string out;
  out.reserve(kept.size());
  bool pending = false;
  for (char32_t c : kept) {
    if (uni::is_space(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(U' ');
    pending = false;
    out.push_back(c);
  }
  return uni::encode(out);
}

void TextPostprocessor::add_task_processor(const std::string& task_name, TextProcessor fn, Value origin) {
  TaskRow row{task_name, Builtin::None, std::move(fn), std::move(origin)};
  auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const TaskRow& r) { return r.name == task_name; });
  if (it != tasks_.end()) {
    *it = std::move(row);
  } else {
    tasks_.push_back(std::move(row));
  }
  logger_.info("Added new task processor: " + task_name);
}

double TextPostprocessor::_string_similarity(const std::string& a, const std::string& b) {
  std::u32string s1 = uni::decode(a), s2 = uni::decode(b);
  if (s1.size() > s2.size()) std::swap(s1, s2);
  std::vector<std::size_t> distances(s1.size() + 1), next;
  for (std::size_t i = 0; i <= s1.size(); ++i) distances[i] = i;
  for (std::size_t i2 = 0; i2 < s2.size(); ++i2) {
    next.assign(1, i2 + 1);
    for (std::size_t i1 = 0; i1 < s1.size(); ++i1) {
      if (s1[i1] == s2[i2]) {
        next.push_back(distances[i1]);
      } else {
        next.push_back(1 + std::min({distances[i1], distances[i1 + 1], next.back()}));
      }
    }
    distances.swap(next);
  }
  const std::size_t max_len = std::max(s1.size(), s2.size());
  if (max_len == 0) return 1.0;
  return 1.0 - static_cast<double>(distances.back()) / static_cast<double>(max_len);
}

}  // namespace orv::ocr
