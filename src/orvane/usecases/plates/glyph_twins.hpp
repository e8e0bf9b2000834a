// Glyph twins: letters a recogniser takes for digits and digits it takes for letters (O/0, B/8,
// I/1, S/5). A plate read is folded once, as it comes, each twin letter to its digit, so that the
// counter compares `K1EV8` and `KIEVB` as one text; the forms a folded text was read as are
// counted, so that a plate is shown as it was read most.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane/usecases/plates/counter.hpp"
#include "orvane/usecases/plates/text_keys.hpp"

namespace orv::usecases {

// A twin pair: `letter` and the glyph it is folded to.
struct GlyphTwin {
  char letter, glyph;
};

// The plate reader's settings of glyph twins.
struct PlateGlyphSettings {
  // The pairs compared as one glyph: printable ASCII, each glyph in one pair, at most eight
  // pairs. Bytes outside ASCII (texts of other scripts) are never folded.
  std::vector<GlyphTwin> twins{{'O', '0'}, {'B', '8'}, {'I', '1'}, {'S', '5'}};
  // Forms a folded text keeps counts of besides itself; reads in further forms are not counted.
  std::size_t forms = 8;
};

// Folding by a twin table, checked as it is made (ValueError).
class GlyphFold {
 public:
  static constexpr std::size_t kMostTwins = 8;
  explicit GlyphFold(const std::vector<GlyphTwin>& twins);

  // `text` holds a twin letter: folding changes it. Its bytes are compared sixteen at a time
  // with each letter; a plate (8 to 16 bytes) is loaded as two words that may overlap.
  bool changes(std::string_view text) const {
    const std::size_t n = text.size();
    if (n < 8 || n > 16 || groups_ != 1) return changes_other(text);
    std::uint64_t a, b;
    plates::load_ends(text, a, b);
    return any_letter(a, b, 1);
  }
  // `text` of 4 to 16 bytes, each one of '0' to 'Z' (digits, capital letters and a few signs) and
  // none a twin letter: in plain form, and nothing in it folds (most reads).
  bool keeps(std::string_view text) const {
    if (text.size() < 4 || text.size() > 16) return false;
    const Bytes v = sixteen(text);
    return !any((v < '0') | (v > 'Z') | letters_in(v, groups_));
  }
  // What `text` takes before the counter reads it: kPlain, its plain form (it holds an ASCII
  // lower-case letter or a byte set aside), and kFolds, folding (it holds a twin letter).
  static constexpr int kPlain = 1, kFolds = 2;
  int work(std::string_view text) const {
    if (text.size() < 4 || text.size() > 16) return work_other(text);
    const Bytes v = sixteen(text);
    const Bytes plain = ((UBytes)((UBytes)v - 'a') < 26) | (v == ' ') | (v == '-') | (v == '.') | (v == '\t');
    return (any(plain) ? kPlain : 0) | (groups_ > 0 && any(letters_in(v, groups_)) ? kFolds : 0);
  }
  // A byte the plain form sets aside.
  static bool set_aside(char c) { return c == ' ' || c == '-' || c == '.' || c == '\t'; }
  // Each twin letter of `text` to its glyph, in place (a plate, 4 to 16 bytes, sixteen bytes at once).
  void fold(std::string& text) const {
    if (text.size() < 4 || text.size() > 16 || groups_ == 0) {
      for (char& c : text) c = folded(c);
      return;
    }
    Bytes v = sixteen(text);
    for (int k = 0; k < 4 * groups_; ++k) {
      const Bytes hit = v == letters_[static_cast<std::size_t>(k)];
      v = (v & ~hit) | (glyphs_[static_cast<std::size_t>(k)] & hit);
    }
    // (bytes read twice are folded alike)
    const Words w = (Words)v;
    char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
      std::memcpy(p, &w[0], 8);
      std::memcpy(p + n - 8, &w[1], 8);
    } else {
      const std::uint32_t x = static_cast<std::uint32_t>(w[0]), y = static_cast<std::uint32_t>(w[0] >> 32);
      std::memcpy(p, &x, 4);
      std::memcpy(p + n - 4, &y, 4);
    }
  }
  char folded(char c) const { return to_[static_cast<unsigned char>(c)]; }

 private:
  using Bytes = signed char __attribute__((vector_size(16)));
  using UBytes = unsigned char __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  // changes() of a text shorter than 8 bytes or longer than 16, work() of one shorter than 4 or longer than 16.
  bool changes_other(std::string_view text) const;
  int work_other(std::string_view text) const;
  // The bytes of `text` (4 to 16 of them) in sixteen, some twice: two words that may overlap, or
  // two halves that may overlap, twice.
  static Bytes sixteen(std::string_view text) {
    std::uint64_t a, b;
    if (text.size() >= 8) {
      plates::load_ends(text, a, b);
    } else {
      std::uint32_t x, y;
      plates::load_ends(text, x, y);
      a = b = x | std::uint64_t(y) << 32;
    }
    return (Bytes)(Words{a, b});
  }
  // The sixteen bytes of words `a` and `b` hold one of the first `groups` fours of twin letters
  // (a zero byte is none).
  bool any_letter(std::uint64_t a, std::uint64_t b, int groups) const {
    return any(letters_in((Bytes)(Words{a, b}), groups));
  }
  // The bytes of `v` that are one of the first `groups` fours of twin letters.
  Bytes letters_in(Bytes v, int groups) const {
    const Bytes* l = letters_.data();
    Bytes hit = (v == l[0]) | (v == l[1]) | (v == l[2]) | (v == l[3]);
    if (groups > 1) hit |= (v == l[4]) | (v == l[5]) | (v == l[6]) | (v == l[7]);
    return hit;
  }
  // A byte of `hit` set.
  static bool any(Bytes hit) {
#if defined(__SSE2__)
    using Chars = char __attribute__((vector_size(16)));
    return __builtin_ia32_pmovmskb128((Chars)hit) != 0;
#else
    const Words w = (Words)hit;
    return (w[0] | w[1]) != 0;
#endif
  }

  // Each twin letter in all sixteen bytes, and its glyph, the first repeated in the places of none.
  std::array<Bytes, kMostTwins> letters_{}, glyphs_{};
  int groups_ = 0;  // fours of letters_ in use
  std::array<char, 256> to_{};
};

// Plate reads folded as they come, and the forms each folded text was read as. A folded text's
// forms are counted from its first read in a form of its own (a twin letter folded), its reads
// before it within the window counted as it is when it is a listed plate; a form is shown once it
// is read more often than the form shown. A text unread for twice the window keeps only the form
// it is shown as and the reads of both, if it is a listed plate in a form of its own; else nothing.
class PlateGlyphs {
 public:
  // `window`: frames the reads before a text's first form of its own are looked for on (the
  // counter's reach).
  explicit PlateGlyphs(const PlateGlyphSettings& settings = PlateGlyphSettings(), std::int64_t window = 60);

  // The room of the next frame's reads: fill it, entering each read as it is added, then end the
  // frame. Until it ends, nothing of the frame is kept (a frame refused half way leaves nothing).
  std::vector<PlateRead>& next_frame() {
    own_.clear();
    entered_.clear();
    frame_.clear();
    return frame_;
  }
  // Folds the frame's last read: the counter sees its folded text only, in plain form (ASCII
  // letters upper case, blanks, hyphens and dots set aside). False when nothing is left of it.
  bool enter(std::vector<PlateRead>& frame) {
    const std::string& text = frame.back().text;
    if (!fold_.keeps(text) && !enter_other(frame)) return false;
    entered_.push_back({hash_of(text), static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 63))});
    return true;
  }
  static std::string plain_form(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
      if (!set_aside(c)) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
  }
  // Ends the frame: its reads are kept, and their forms counted; `listed`: the plates listed
  // before it; `plates`: the counter that listed them, whose cars' reads count as a listed plate's
  // reads before its first form of its own where the window holds fewer.
  void end_frame(const std::vector<PlateRead>& frame, const PlateCounter::Listed& listed,
                 const PlateCounter* plates = nullptr) {
    ++now_;
    if (!own_.empty() || !texts_.empty()) count(frame, listed, plates);
    seen_[next_].swap(entered_);
    if (++next_ == seen_.size()) next_ = 0;
  }

  // The form `folded` is shown as: the form read most.
  std::string_view shown(std::string_view folded) const;
  // Folded texts whose forms are kept.
  std::size_t kept() const { return texts_.size() + settled_.size(); }

 private:
  struct Form {
    std::string text;
    std::int64_t reads = 0;
  };
  struct Forms {
    std::vector<Form> own;   // forms other than the folded text itself
    std::int64_t as_is = 0;  // reads as the folded text itself
    int shown = -1;          // the form shown: one of own, or -1 for the folded text itself
    std::int64_t last = 0;   // the frame it was last read on
    std::int64_t reads(int form) const { return form < 0 ? as_is : own[static_cast<std::size_t>(form)].reads; }
  };
  struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return plates::equal_texts(a, b); }
  };

  struct OwnForm {
    std::size_t at;    // the read's place on its frame
    std::string text;  // the read as it was read
    Forms* forms = nullptr;  // its folded text's forms, when count() found them kept
  };
  // enter() of a read GlyphFold::keeps() does not tell is left as it is.
  bool enter_other(std::vector<PlateRead>& frame);
  void count(const std::vector<PlateRead>& frame, const PlateCounter::Listed& listed, const PlateCounter* plates);
  void read(Forms& forms, int form);
  // The reads of each text of before_ before its first read in a form of its own on `frame`: on
  // the frames of the window, and on its own frame.
  void reads_before(const std::vector<PlateRead>& frame);
  void prune(const PlateCounter::Listed& listed);
  static bool set_aside(char c) { return GlyphFold::set_aside(c); }

  PlateGlyphSettings settings_;
  GlyphFold fold_;
  std::int64_t window_;
  std::int64_t now_ = 0;  // frames ended
  // The reads of the frame being read, and of the window's frames before it (the oldest, to be
  // filled next, in slot next_): each read's text by its keyed hash and its size in bytes (63 for
  // 63 or more), so that a long text re-read is not held again a frame.
  struct Seen {
    std::uint64_t hash;
    std::uint32_t size;
  };
  std::vector<PlateRead> frame_;
  std::vector<Seen> entered_;  // the frame's reads entered so far
  std::vector<std::vector<Seen>> seen_;
  std::size_t next_ = 0;
  std::vector<OwnForm> own_;  // the next frame's reads in forms of their own
  // count()'s listed plates first read in a form of their own, by the keyed hash of their text ->
  // their reads before (scratch).
  std::unordered_map<std::uint64_t, std::int64_t> before_;
  std::uint64_t before_sizes_ = 0;
  std::uint64_t hash_of(std::string_view text) const { return texts_.hash_function()(text); }
  // Keyed by the process's secrets, as the counter's index is: texts cannot be chosen to collide.
  std::unordered_map<std::string, Forms, plates::TextHash, TextEqual> texts_{
      0, plates::TextHash{plates::process_seed().k0, plates::process_seed().k1}};
  // Listed plates unread a while, by the keyed hash of their folded text: the form shown, checked
  // to fold to the text it is looked up for, and the reads of the form and of the text as it is.
  // (Counts from 2^32 reads on are kept as 2^32 - 1: a plate read at 30 frames a second for four
  // years.)
  struct Settled {
    std::string form;
    std::uint32_t reads = 0, as_is = 0;
  };
  static std::uint32_t settled_count(std::int64_t reads) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(reads, UINT32_MAX));
  }
  using SettledForms = std::unordered_map<std::uint64_t, Settled>;
  SettledForms settled_;
  SettledForms::const_iterator settled(std::string_view folded) const;
  // `form` folds to `folded`: its plain form, folded, is it.
  bool folds_to(std::string_view form, std::string_view folded) const;
  // Sizes in bytes of texts_' keys and of settled_'s texts, a bit each (the last for all from 63 on).
  std::uint64_t sizes_ = 0, settled_sizes_ = 0;
  std::size_t prune_at_ = kLeastPruned;  // texts_' size from which it is pruned
  static constexpr std::size_t kLeastPruned = 64;
};

}  // namespace orv::usecases
