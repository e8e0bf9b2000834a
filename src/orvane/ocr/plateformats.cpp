// The plate processors of TextPostprocessor: normalise, repair and validate plate texts.
//
// Each format is a sequence of character classes. A text that some format of its region
// takes as read is never changed. Otherwise a character that a format does not take at its
// position may stand for another one from the substitution table (a letter misread where
// a digit belongs, or a digit where a letter belongs); the reading with the fewest repairs
// wins.
#include <algorithm>
#include <array>
#include <climits>

#include "orvane/ocr/textpolish.hpp"
#include "orvane/ocr/unitext.hpp"

namespace orv::ocr {

namespace {

enum class Cls { Upper, UpperDigit, Decimal, Hyphen, Space, HyphenOrSpace };

bool accepts(Cls c, char32_t ch) {
  switch (c) {
    case Cls::Upper: return uni::is_ascii_upper(ch);
    case Cls::UpperDigit: return uni::is_ascii_upper(ch) || uni::is_ascii_digit(ch);
    case Cls::Decimal: return uni::is_decimal(ch);
    case Cls::Hyphen: return ch == U'-';
    case Cls::Space: return uni::is_space(ch);
    case Cls::HyphenOrSpace: return ch == U'-' || uni::is_space(ch);
  }
  return false;
}

struct Tok {
  Cls cls;
  int min, max;
};
constexpr int kMany = INT_MAX;

using Repairs = std::unordered_map<char32_t, std::u32string>;
using Check = bool (*)(const std::u32string&);

struct Matcher {
  const std::vector<Tok>& toks;
  const std::u32string& text;
  const Repairs* repairs;
  Check check;
  std::u32string cur;
  int best_cost = INT_MAX;
  std::u32string best;

  // The character the class takes for ch, and whether that needed a repair.
  bool take(Cls c, char32_t ch, char32_t& out, int& cost) const {
    if (accepts(c, ch)) {
      out = ch;
      return true;
    }
    if (!repairs || (c != Cls::Upper && c != Cls::Decimal)) return false;
    auto it = repairs->find(ch);
    if (it == repairs->end()) return false;
    for (char32_t alt : it->second) {
      if (accepts(c, alt)) {
        out = alt;
        ++cost;
        return true;
      }
    }
    return false;
  }

  void run(std::size_t ti, std::size_t pos, int cost) {
    if (cost >= best_cost) return;
    if (ti == toks.size()) {
      if (pos == text.size() && (!check || check(cur))) {
        best_cost = cost;
        best = cur;
      }
      return;
    }
    const Tok& t = toks[ti];
    const std::size_t base = cur.size();
    // Longest run this token can take, with the cost of each prefix.
    std::vector<int> costs{cost};
    const std::size_t room = text.size() - pos;
    const std::size_t limit = std::min<std::size_t>(room, static_cast<std::size_t>(t.max));
    int c = cost;
    for (std::size_t k = 0; k < limit; ++k) {
      char32_t out;
      if (!take(t.cls, text[pos + k], out, c)) break;
      cur.push_back(out);
      costs.push_back(c);
    }
    for (std::size_t k = costs.size() - 1; k + 1 > 0 && static_cast<int>(k) >= t.min; --k) {
      cur.resize(base + k);
      run(ti + 1, pos + k, costs[k]);
      if (k == 0) break;
    }
    cur.resize(base);
  }
};

// Best reading of text in the format: the repaired text and its repair count, or -1.
int match(const std::vector<Tok>& toks, const std::u32string& text, const Repairs* repairs,
          std::u32string* out = nullptr, Check check = nullptr) {
  Matcher m{toks, text, repairs, check, {}, INT_MAX, {}};
  m.run(0, 0, 0);
  if (m.best_cost == INT_MAX) return -1;
  if (out) *out = m.best;
  return m.best_cost;
}

bool exact(const std::vector<Tok>& toks, const std::u32string& text) {
  return match(toks, text, nullptr) == 0;
}

const std::vector<Tok> kUsLettersFirst{{Cls::Upper, 3, 3}, {Cls::Decimal, 4, 4}};
const std::vector<Tok> kUsDigitsFirst{{Cls::Decimal, 3, 3}, {Cls::Upper, 4, 4}};
const std::vector<Tok> kIndia{{Cls::Upper, 2, 2}, {Cls::Decimal, 1, 2}, {Cls::Upper, 1, 2}, {Cls::Decimal, 4, 4}};
const std::vector<Tok> kGerman{{Cls::Upper, 1, 3}, {Cls::Hyphen, 1, 1}, {Cls::Upper, 1, 2}, {Cls::Decimal, 1, 4}};
const std::vector<Tok> kUk{{Cls::Upper, 2, 2}, {Cls::Decimal, 2, 2}, {Cls::Upper, 3, 3}};
const std::vector<Tok> kFrench{{Cls::Upper, 2, 2}, {Cls::Hyphen, 1, 1}, {Cls::Decimal, 3, 3},
                               {Cls::Hyphen, 1, 1}, {Cls::Upper, 2, 2}};
const std::vector<Tok> kFrenchOld{{Cls::Decimal, 4, 4}, {Cls::Upper, 3, 3}};
const std::vector<Tok> kItalian{{Cls::Upper, 2, 2}, {Cls::Decimal, 3, 3}, {Cls::Upper, 2, 2}};
const std::vector<Tok> kAnyShort{{Cls::UpperDigit, 1, 8}};
const std::vector<Tok> kEuropean{{Cls::Upper, 1, 3}, {Cls::HyphenOrSpace, 0, 1}, {Cls::UpperDigit, 1, 4},
                                 {Cls::HyphenOrSpace, 0, 1}, {Cls::UpperDigit, 1, 3}};
const std::vector<Tok> kQatarDetect{{Cls::Decimal, 1, 6}, {Cls::Space, 0, kMany}, {Cls::Upper, 1, kMany}};

constexpr std::array<const char32_t*, 37> kIndianStates{
    U"AN", U"AP", U"AR", U"AS", U"BR", U"CH", U"CG", U"DD", U"DL", U"GA", U"GJ", U"HP", U"HR",
    U"JH", U"JK", U"KA", U"KL", U"LA", U"LD", U"MH", U"ML", U"MN", U"MP", U"MZ", U"NL", U"OD",
    U"PB", U"PY", U"RJ", U"SK", U"TN", U"TR", U"TG", U"TS", U"UK", U"UP", U"WB"};

bool indian_state_ok(const std::u32string& plate) {
  std::u32string code = plate.substr(0, 2);
  return std::any_of(kIndianStates.begin(), kIndianStates.end(),
                     [&](const char32_t* s) { return code == s; });
}

template <class Keep>
std::u32string keep_if(const std::u32string& s, Keep keep) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s)
    if (keep(c)) out.push_back(c);
  return out;
}

struct Format {
  const char* lead;
  const std::vector<Tok>* toks;
};

// The first format that takes the text as read (repairs null), or the one needing the
// fewest repairs (earlier formats win ties). Returns the format's index or -1.
int pick(const std::vector<Format>& formats, const std::u32string& text, const Repairs* repairs,
         std::u32string& out, Check check = nullptr) {
  int best = -1, best_cost = INT_MAX;
  std::u32string cand;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    int c = match(*formats[i].toks, text, repairs, &cand, check);
    if (c >= 0 && c < best_cost) {
      best = static_cast<int>(i);
      best_cost = c;
      out = cand;
      if (c == 0) break;
    }
  }
  return best;
}

}  // namespace

namespace {
std::optional<std::string> accept(const Logger& lg, const char* lead, const std::string& text,
                                  const std::u32string& plate) {
  std::string out = uni::encode(plate);
  lg.info(lead + text + "' -> '" + out + "'");
  return out;
}
std::optional<std::string> reject(const Logger& lg, const char* lead, const std::string& text) {
  lg.warning(lead + text + "'");
  return std::nullopt;
}
}  // namespace

std::optional<std::string> TextPostprocessor::_process_license_plate_qatar(const std::string& text) const {
  static const char* kBad = "Invalid Qatar license plate format: '";
  std::u32string plate;
  for (char32_t c : uni::upper(uni::decode(text))) {
    if (uni::is_digit(c)) {
      plate.push_back(c);
      continue;
    }
    if (!uni::is_alnum(c)) continue;  // separators, blanks, punctuation
    // A letter on a plate of digits is a misread digit, or the text is no Qatar plate.
    char32_t digit = 0;
    if (auto it = repairs_.find(c); it != repairs_.end()) {
      for (char32_t alt : it->second) {
        if (uni::is_decimal(alt)) {
          digit = alt;
          break;
        }
      }
    }
    if (!digit) return reject(logger_, kBad, text);
    plate.push_back(digit);
  }
  const bool ok = !plate.empty() && plate.size() <= 6 &&
                  std::all_of(plate.begin(), plate.end(), uni::is_decimal);
  if (!ok) return reject(logger_, kBad, text);
  return accept(logger_, "Processed Qatar license plate: '", text, plate);
}

std::optional<std::string> TextPostprocessor::_process_license_plate_us(const std::string& text) const {
  std::u32string plate = keep_if(uni::upper(uni::decode(text)), uni::is_alnum);
  static const std::vector<Format> kStandard{{"", &kUsLettersFirst}, {"", &kUsDigitsFirst}};
  std::u32string out;
  if (pick(kStandard, plate, nullptr, out) >= 0)
    return accept(logger_, "Processed US license plate (standard format): '", text, out);
  // Any 2 to 8 ASCII letters and digits form a valid plate as read, so nothing is repaired.
  if (plate.size() >= 2 && plate.size() <= 8 && exact(kAnyShort, plate))
    return accept(logger_, "Processed US license plate (vanity/other format): '", text, plate);
  return reject(logger_, "Invalid US license plate format: '", text);
}

std::optional<std::string> TextPostprocessor::_process_license_plate_india(const std::string& text) const {
  static const char* kBad = "Invalid Indian license plate format: '";
  std::u32string plate = keep_if(uni::upper(uni::decode(text)), [](char32_t c) { return c != U' '; });
  plate = keep_if(plate, uni::is_alnum);
  if (plate.size() < 7) return reject(logger_, kBad, text);
  static const std::vector<Format> kFormats{{"", &kIndia}};
  std::u32string out;
  if (pick(kFormats, plate, nullptr, out, indian_state_ok) < 0 &&
      pick(kFormats, plate, &repairs_, out, indian_state_ok) < 0)
    return reject(logger_, kBad, text);
  return accept(logger_, "Processed Indian license plate: '", text, out);
}

std::optional<std::string> TextPostprocessor::_process_license_plate_eu(const std::string& text) const {
  std::u32string plate =
      keep_if(uni::upper(uni::decode(text)), [](char32_t c) { return uni::is_alnum(c) || c == U'-'; });
  if (plate.find(U'-') == std::u32string::npos && plate.size() > 3) {
    for (std::size_t i = 1; i <= 3; ++i) {
      if (uni::is_digit(plate[i]) && uni::is_alpha(plate[i - 1])) {
        plate.insert(plate.begin() + static_cast<std::ptrdiff_t>(i), U'-');
        break;
      }
    }
  }
  static const std::vector<Format> kFormats{
      {"Processed German license plate: '", &kGerman},
      {"Processed UK license plate: '", &kUk},
      {"Processed French license plate: '", &kFrench},
      {"Processed French license plate: '", &kFrenchOld},
      {"Processed Italian license plate: '", &kItalian},
  };
  std::u32string out;
  int f = pick(kFormats, plate, nullptr, out);
  if (f >= 0) return accept(logger_, kFormats[f].lead, text, out);
  const bool letter = std::any_of(plate.begin(), plate.end(), uni::is_ascii_upper);
  const bool digit = std::any_of(plate.begin(), plate.end(), uni::is_decimal);
  if (letter && digit && plate.size() >= 4 && plate.size() <= 10)
    return accept(logger_, "Processed generic European license plate: '", text, plate);
  f = pick(kFormats, plate, &repairs_, out);
  if (f >= 0) return accept(logger_, kFormats[f].lead, text, out);
  return reject(logger_, "Invalid European license plate format: '", text);
}

std::string TextPostprocessor::plate_format(const std::optional<std::string>& region) const {
  const TaskRow* row = find_row("license_plate");
  if (region && !region->empty()) {
    const std::string name = "license_plate_" + uni::encode(uni::lower(uni::decode(*region)));
    if (const TaskRow* r = find_row(name)) row = r;
  }
  if (!row) return "no plate processor";
  switch (row->builtin) {
    case Builtin::Qatar: return "the Qatar plate format (1 to 6 digits)";
    case Builtin::India: return "the Indian plate format (state code, 1 or 2 digits, 1 or 2 letters, 4 digits)";
    case Builtin::Us:
      return "the US plate formats (3 letters and 4 digits, 3 digits and 4 letters, or 2 to 8 letters and digits)";
    case Builtin::Eu:
      return "the European plate formats (German, UK, French, Italian, or 4 to 10 letters and digits with both)";
    case Builtin::Generic: return "every known plate format";
    case Builtin::None: break;
  }
  return "the plate processor '" + row->name + "'";
}

std::optional<std::string> TextPostprocessor::_process_license_plate(const std::string& text) const {
  std::u32string plate = keep_if(uni::upper(uni::decode(text)), [](char32_t c) { return !uni::is_space(c); });
  const std::string p = uni::encode(plate);
  if (region_ && !region_->empty()) {
    const std::u32string r = uni::lower(uni::decode(*region_));
    if (r == U"qatar") return _process_license_plate_qatar(p);
    if (r == U"india") return _process_license_plate_india(p);
    if (r == U"us") return _process_license_plate_us(p);
    if (r == U"eu") return _process_license_plate_eu(p);
  }
  if (exact(kIndia, plate)) return _process_license_plate_india(p);
  if (exact(kAnyShort, plate)) return _process_license_plate_us(p);
  if (exact(kEuropean, plate)) return _process_license_plate_eu(p);
  if (exact(kQatarDetect, plate)) return _process_license_plate_qatar(p);
  std::u32string alnum = keep_if(plate, uni::is_alnum);
  if (alnum.size() >= 4 && alnum.size() <= 10) return uni::encode(alnum);
  logger_.warning("Could not identify license plate format: '" + text + "'");
  return std::nullopt;
}

}  // namespace orv::ocr
