#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/usecases/plates/glyph_twins.hpp"

namespace orv::usecases {
namespace {

// The classic twins and four more: eight pairs.
std::vector<GlyphTwin> wide_twins() {
  std::vector<GlyphTwin> wide = PlateGlyphSettings().twins;
  for (const GlyphTwin t : {GlyphTwin{'Z', '2'}, GlyphTwin{'G', '6'}, GlyphTwin{'D', 'Q'}, GlyphTwin{'T', '7'}})
    wide.push_back(t);
  return wide;
}

// Digits, letters, and the bytes of О and é: none of them folded.
const std::string kFiller = "0123456789ACEFHKMN\xd0\x9e\xc3\xa9";

// A table's letters folded byte by byte: what the fold must give.
std::string folded_bytes(std::string s, const std::vector<GlyphTwin>& twins) {
  for (char& c : s)
    for (const GlyphTwin& t : twins)
      if (c == t.letter) c = t.glyph;
  return s;
}

// Every length up to 40 bytes, with a twin letter at each place or none, over tables of one to
// eight pairs: changes() tells what a byte-by-byte fold changes, and fold() gives that text. The
// texts hold digits, other letters and bytes of other scripts, never folded.
TEST(GlyphFold, ChangesWhatAByteByByteFoldChangesAtEveryLengthAndPlace) {
  const std::vector<GlyphTwin> classic = PlateGlyphSettings().twins, wide = wide_twins();
  for (const auto& twins : {std::vector<GlyphTwin>{{'O', '0'}}, classic, wide}) {
    const GlyphFold fold(twins);
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string plain;
      for (std::size_t i = 0; i < n; ++i) plain.push_back(kFiller[(i * 7) % kFiller.size()]);
      ASSERT_FALSE(fold.changes(plain)) << n << " bytes";
      for (std::size_t at = 0; at < n; ++at)
        for (const GlyphTwin& t : twins) {
          std::string text = plain;
          text[at] = t.letter;
          ASSERT_TRUE(fold.changes(text)) << n << " bytes, " << t.letter << " at " << at;
          const std::string want = folded_bytes(text, twins);
          fold.fold(text);
          ASSERT_EQ(text, want);
        }
    }
  }
  EXPECT_FALSE(GlyphFold({}).changes("OBIS OBIS OBIS"));
}

// Every length up to 40 bytes, with another byte at each place or none, over tables of none to
// eight pairs: work() tells what a byte-by-byte look tells (a lower-case letter or a byte set
// aside: the plain form; a twin letter: folding; the bytes beside those ranges, NUL and bytes of
// other scripts: nothing), and keeps() only texts that take nothing, every plate of 4 to 16
// digits and capitals without a twin letter among them.
TEST(GlyphFold, WorkIsWhatAByteByByteLookTellsAtEveryLengthAndPlace) {
  const std::vector<GlyphTwin> classic = PlateGlyphSettings().twins, wide = wide_twins();
  for (const auto& twins : {std::vector<GlyphTwin>{}, classic, wide}) {
    const GlyphFold fold(twins);
    auto looked = [&](const std::string& text) {
      int work = 0;
      for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || GlyphFold::set_aside(c)) work |= GlyphFold::kPlain;
        for (const GlyphTwin& t : twins)
          if (c == t.letter) work |= GlyphFold::kFolds;
      }
      return work;
    };
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string plain, plate;
      for (std::size_t i = 0; i < n; ++i) {
        plain.push_back(kFiller[(i * 7) % kFiller.size()]);
        plate.push_back(kFiller[(i * 7) % 18]);  // digits and capitals only
      }
      ASSERT_EQ(fold.work(plain), 0) << n << " bytes";
      ASSERT_EQ(fold.keeps(plate), n >= 4 && n <= 16 && looked(plate) == 0) << n << " bytes";
      for (std::size_t at = 0; at < n; ++at)
        for (const char c : {'O', 'B', 'I', 'S', 'Z', 'a', 'z', ' ', '-', '.', '\t', '`', '{', '/', '[', '\0', '\x80'})
          for (std::string text : {plain, plate}) {
            text[at] = c;
            const int work = looked(text);
            ASSERT_EQ(fold.work(text), work) << twins.size() << " pairs, " << n << " bytes, " << int(c) << " at " << at;
            ASSERT_TRUE(!fold.keeps(text) || work == 0) << twins.size() << " pairs, " << n << " bytes, at " << at;
          }
    }
  }
}

TEST(GlyphFold, RefusesATableThatIsNotOneOfPrintableAsciiPairs) {
  const std::vector<std::vector<GlyphTwin>> bad = {
      {{'O', '0'}, {'0', 'Q'}},          // a glyph in two pairs
      {{'O', '0'}, {'O', 'Q'}},          // a letter in two pairs
      {{'A', 'A'}},                      // a pair of one glyph
      {{'\xd0', '0'}},                   // a byte outside ASCII
      {{' ', '0'}},                      // not printable
      std::vector<GlyphTwin>(9, {'a', 'b'}),  // more pairs than kept
  };
  for (const auto& twins : bad) EXPECT_THROW(GlyphFold{twins}, HostError);
  EXPECT_THROW(PlateGlyphs(PlateGlyphSettings(), 0), HostError);
  PlateGlyphSettings formless;
  formless.forms = 0;
  EXPECT_THROW(PlateGlyphs(formless, 60), HostError);
}

// Frames of `reads` texts each, all read once and never again, each with twin letters: the forms
// kept stay within the texts of the last frames however long the stream, when none is listed.
TEST(PlateGlyphs, NeverRepeatedReadsLeaveNothingBehind) {
  constexpr std::int64_t kWindow = 60;
  constexpr int kReads = 10;
  PlateGlyphs glyphs(PlateGlyphSettings(), kWindow);
  const PlateCounter::Listed listed;
  std::mt19937_64 rng(7);
  std::size_t most = 0;
  for (int f = 0; f < 5000; ++f) {
    std::vector<PlateRead>& frame = glyphs.next_frame();
    for (int r = 0; r < kReads; ++r) {
      std::string text = "S";
      for (int i = 0; i < 6; ++i) text.push_back("OBIS0123456789XYZ"[rng() % 17]);
      frame.push_back({Value(r), text, 0});
      glyphs.enter(frame);
      ASSERT_EQ(frame.back().text[0], '5');
    }
    glyphs.end_frame(frame, listed);
    most = std::max(most, glyphs.kept());
  }
  // Texts read within twice the window, and as many again before a prune.
  EXPECT_LE(most, 2 * (2 * kWindow + 1) * kReads + 64);
}

}  // namespace
}  // namespace orv::usecases
