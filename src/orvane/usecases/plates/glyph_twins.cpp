// Plate reads folded by glyph twins, and the forms each folded text is shown as: see glyph_twins.hpp.
#include "orvane/usecases/plates/glyph_twins.hpp"

#include <algorithm>
#include <utility>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"

namespace orv::usecases {

namespace {

std::string quoted(char c) { return std::string("'") + c + "'"; }

}  // namespace

GlyphFold::GlyphFold(const std::vector<GlyphTwin>& twins) {
  for (std::size_t c = 0; c < to_.size(); ++c) to_[c] = static_cast<char>(c);
  if (twins.size() > kMostTwins)
    value_error("at most " + std::to_string(kMostTwins) + " glyph twin pairs, got " + std::to_string(twins.size()));
  std::array<bool, 256> paired{};
  std::size_t k = 0;
  for (const GlyphTwin& t : twins) {
    for (const char c : {t.letter, t.glyph})
      if (c < '!' || c > '~')
        value_error("glyph twins must be printable ASCII, got the byte " +
                    std::to_string(static_cast<unsigned char>(c)));
    if (t.letter == t.glyph) value_error("a glyph twin pairs two glyphs, got " + quoted(t.letter) + " twice");
    for (const char c : {t.letter, t.glyph}) {
      if (paired[static_cast<unsigned char>(c)]) value_error("the glyph " + quoted(c) + " is in more than one twin pair");
      paired[static_cast<unsigned char>(c)] = true;
    }
    to_[static_cast<unsigned char>(t.letter)] = t.glyph;
    for (int i = 0; i < 16; ++i) {
      letters_[k][i] = static_cast<signed char>(t.letter);
      glyphs_[k][i] = static_cast<signed char>(t.glyph);
    }
    ++k;
  }
  groups_ = static_cast<int>((k + 3) / 4);
  for (; k > 0 && k < kMostTwins; ++k) {
    letters_[k] = letters_[0];
    glyphs_[k] = glyphs_[0];
  }
}

bool GlyphFold::changes_other(std::string_view text) const {
  if (groups_ == 0) return false;
  const std::size_t n = text.size();
  const char* p = text.data();
  std::uint64_t a = 0, b = 0;
  if (n > 16) {
    for (std::size_t at = 0;; at = std::min(at + 16, n - 16)) {
      std::memcpy(&a, p + at, 8);
      std::memcpy(&b, p + at + 8, 8);
      if (any_letter(a, b, groups_)) return true;
      if (at == n - 16) return false;
    }
  }
  if (n >= 8) {
    plates::load_ends(text, a, b);
  } else if (n >= 4) {
    std::uint32_t x, y;
    plates::load_ends(text, x, y);
    a = x, b = y;
  } else {
    for (std::size_t i = 0; i < n; ++i) a |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return any_letter(a, b, groups_);
}

PlateGlyphs::PlateGlyphs(const PlateGlyphSettings& settings, std::int64_t window)
    : settings_(settings), fold_(settings.twins), window_(window) {
  if (window < 1 || window > 10000) value_error("the glyph forms' window must be 1 to 10000 frames");
  if (settings.forms < 1) value_error("a folded text must keep the count of one form at least");
  seen_.resize(static_cast<std::size_t>(window));
}

int GlyphFold::work_other(std::string_view text) const {
  const bool plain =
      std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || set_aside(c); });
  return (plain ? kPlain : 0) | (changes(text) ? kFolds : 0);
}

bool PlateGlyphs::enter_other(std::vector<PlateRead>& frame) {
  std::string& text = frame.back().text;
  const int work = fold_.work(text);
  if (work == 0) return true;
  if (work & GlyphFold::kPlain) {
    std::string plain = plain_form(text);
    if (plain.empty()) return false;
    own_.emplace_back(frame.size() - 1, std::exchange(text, std::move(plain)));
  } else {
    own_.emplace_back(frame.size() - 1, text);
  }
  fold_.fold(text);
  return true;
}

void PlateGlyphs::count(const std::vector<PlateRead>& frame, const PlateCounter::Listed& listed,
                        const PlateCounter* plates) {
  // Listed plates first read in a form of their own on this frame: their reads before it (in
  // digits) are counted once, over the window's frames and this one, before the forms.
  if (!before_.empty()) before_.clear();  // (clear() writes every bucket)
  before_sizes_ = 0;
  for (OwnForm& own : own_) {
    const std::string& folded = frame[own.at].text;
    if (const auto it = texts_.find(folded); it != texts_.end()) {
      own.forms = &it->second;  // (not looked up again below: entries stay while the frame counts)
      continue;
    }
    if (settled(folded) != settled_.end() || listed.find(folded) == listed.end()) continue;
    before_.try_emplace(hash_of(folded), 0);
    before_sizes_ |= plates::size_bit(folded.size());
  }
  if (!before_.empty()) reads_before(frame);
  auto own = own_.begin();
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::string& folded = frame[i].text;
    const bool is_own = own != own_.end() && own->at == i;
    if (!is_own && !(sizes_ & plates::size_bit(folded.size()))) continue;
    Forms* found = is_own ? own->forms : nullptr;
    if (!found) {
      auto it = texts_.find(folded);
      if (const auto s = it == texts_.end() ? settled(folded) : settled_.end(); s != settled_.end()) {
        // A settled plate read again: its forms are counted on from the form shown.
        Forms forms;
        forms.own.push_back({s->second.form, s->second.reads});
        forms.as_is = s->second.as_is;
        forms.shown = 0;
        it = texts_.emplace(folded, std::move(forms)).first;
        settled_.erase(s);
      } else if (it == texts_.end()) {
        if (!is_own) continue;
        // A text no car was listed as is rarely read again: its reads before are counted only when
        // it is a listed plate.
        it = texts_.emplace(folded, Forms()).first;
        sizes_ |= plates::size_bit(folded.size());
        if (const auto b = before_.find(hash_of(folded)); b != before_.end())
          it->second.as_is = std::max<std::int64_t>(b->second, plates ? plates->reads_as(folded) : 0);
      }
      found = &it->second;
    }
    Forms& forms = *found;
    forms.last = now_;
    if (!is_own) {
      read(forms, -1);
      continue;
    }
    const std::string& text = (own++)->text;
    const auto at = std::find_if(forms.own.begin(), forms.own.end(),
                                 [&](const Form& f) { return plates::equal_texts(f.text, text); });
    if (at != forms.own.end()) {
      read(forms, static_cast<int>(at - forms.own.begin()));
    } else if (forms.own.size() < settings_.forms) {
      forms.own.push_back({text, 0});
      read(forms, static_cast<int>(forms.own.size()) - 1);
    }
  }
  if (texts_.size() >= prune_at_) prune(listed);
}

void PlateGlyphs::read(Forms& forms, int form) {
  std::int64_t& reads = form < 0 ? forms.as_is : forms.own[static_cast<std::size_t>(form)].reads;
  ++reads;
  // On a tie the form shown stays: the one read that often first.
  if (form != forms.shown && reads > forms.reads(forms.shown)) forms.shown = form;
}

void PlateGlyphs::reads_before(const std::vector<PlateRead>& frame) {
  // One pass over the window's reads, each looked up among the texts wanted (all read as the text
  // is: one in a form of its own would have begun its count); then this frame's, up to the first
  // read of each in a form of its own (which begins its count).
  std::size_t looked = 0;
  for (const std::vector<Seen>& before : seen_)
    for (const Seen& r : before) {
      if ((++looked & 4095) == 0) check_interrupts();
      if (!(before_sizes_ & plates::size_bit(r.size))) continue;
      if (const auto it = before_.find(r.hash); it != before_.end()) ++it->second;
    }
  auto own = own_.begin();
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const bool is_own = own != own_.end() && own->at == i;
    if (is_own) ++own;
    if (!(before_sizes_ & plates::size_bit(frame[i].text.size()))) continue;
    const auto it = before_.find(hash_of(frame[i].text));
    if (it == before_.end() || it->second < 0) continue;
    if (is_own) {
      it->second = -1 - it->second;  // its count, closed
    } else {
      ++it->second;
    }
  }
  for (auto& [text, n] : before_) n = n < 0 ? -1 - n : n;
}

void PlateGlyphs::prune(const PlateCounter::Listed& listed) {
  sizes_ = settled_sizes_;
  for (auto it = texts_.begin(); it != texts_.end();) {
    Forms& forms = it->second;
    if (now_ - forms.last <= 2 * window_) {
      sizes_ |= plates::size_bit(it->first.size());
      ++it;
      continue;
    }
    // Unread a while: a listed plate keeps only the form it is shown as, and the reads.
    if (forms.shown >= 0 && listed.find(it->first) != listed.end()) {
      Form& form = forms.own[static_cast<std::size_t>(forms.shown)];
      settled_.insert_or_assign(hash_of(it->first), Settled{std::move(form.text), settled_count(form.reads), settled_count(forms.as_is)});
      settled_sizes_ |= plates::size_bit(it->first.size());
      sizes_ |= plates::size_bit(it->first.size());
    }
    it = texts_.erase(it);
  }
  prune_at_ = std::max(kLeastPruned, 2 * texts_.size());
}

PlateGlyphs::SettledForms::const_iterator PlateGlyphs::settled(std::string_view folded) const {
  if (settled_.empty()) return settled_.end();
  const auto s = settled_.find(hash_of(folded));
  return s != settled_.end() && folds_to(s->second.form, folded) ? s : settled_.end();
}

bool PlateGlyphs::folds_to(std::string_view form, std::string_view folded) const {
  // Character by character: a lookup builds no text.
  std::size_t at = 0;
  for (char c : form) {
    if (set_aside(c)) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (at == folded.size() || fold_.folded(c) != folded[at++]) return false;
  }
  return at == folded.size();
}

std::string_view PlateGlyphs::shown(std::string_view folded) const {
  if (!(sizes_ & plates::size_bit(folded.size()))) return folded;
  if (const auto it = texts_.find(folded); it != texts_.end())
    return it->second.shown < 0 ? folded : std::string_view(it->second.own[static_cast<std::size_t>(it->second.shown)].text);
  const auto s = settled(folded);
  return s == settled_.end() ? folded : std::string_view(s->second.form);
}

}  // namespace orv::usecases
