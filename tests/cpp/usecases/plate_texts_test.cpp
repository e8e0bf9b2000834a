#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvane/usecases/plates/counter.hpp"
#include "orvane/usecases/plates/text_keys.hpp"

namespace orv::usecases::plates {
namespace {

// Edits with neighbour swaps, from the whole table.
int full_table(const std::u32string& a, const std::u32string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      int v = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, d[i - 2][j - 2] + 1);
      d[i][j] = v;
    }
  return d[n][m];
}

std::string utf8(const std::u32string& s) {
  std::string out;
  for (const char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Every pair of texts of up to five code points over three glyphs (one of two bytes for the
// second set), shared heads and tails included, at every cap the counter uses.
TEST(PlateTexts, EditsAgreeWithTheWholeTable) {
  for (const std::u32string& glyphs : {std::u32string(U"abc"), std::u32string(U"a\u00e9c")}) {
    std::vector<std::u32string> texts{U""};
    for (std::size_t at = 0; at < texts.size(); ++at)
      if (texts[at].size() < 5)
        for (const char32_t g : glyphs) texts.push_back(texts[at] + g);
    for (const auto& a : texts)
      for (const auto& b : texts) {
        const int want = full_table(a, b);
        for (int cap = 0; cap <= 3; ++cap) {
          const int got = edits(utf8(a), utf8(b), cap);
          ASSERT_EQ(got, std::min(want, cap + 1)) << utf8(a) << " / " << utf8(b) << " cap " << cap;
          ASSERT_EQ(within(utf8(a), utf8(b), cap), want <= cap) << utf8(a) << " / " << utf8(b);
        }
      }
  }
}

// Texts of up to 20 code points against themselves after up to four random edits of every kind
// (a glyph of two bytes in every fourth pair), at every cap the counter uses: same-length texts of
// 8 to 16 bytes are told by words, the rest edit by edit.
TEST(PlateTexts, EditsAgreeWithTheWholeTableOnLongerTexts) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 20000; ++round) {
    const std::u32string glyphs = round % 4 == 0 ? U"a\u00e9cd" : U"abcd";
    auto glyph = [&] { return glyphs[rng() % (round % 2 ? 2 : 4)]; };
    std::u32string a;
    for (std::size_t n = rng() % 21; a.size() < n;) a.push_back(glyph());
    std::u32string b = a;
    for (int e = static_cast<int>(rng() % 5); e > 0; --e) {
      const std::size_t at = b.empty() ? 0 : rng() % b.size();
      switch (rng() % 4) {
        case 0: if (!b.empty()) b[at] = glyph(); break;
        case 1: b.insert(b.begin() + static_cast<long>(at), glyph()); break;
        case 2: if (!b.empty()) b.erase(b.begin() + static_cast<long>(at)); break;
        default: if (at + 1 < b.size()) std::swap(b[at], b[at + 1]);
      }
    }
    const int want = full_table(a, b);
    for (int cap = 0; cap <= 3; ++cap) {
      ASSERT_EQ(edits(utf8(a), utf8(b), cap), std::min(want, cap + 1)) << utf8(a) << " / " << utf8(b) << " cap " << cap;
      ASSERT_EQ(within(utf8(a), utf8(b), cap), want <= cap) << utf8(a) << " / " << utf8(b) << " cap " << cap;
    }
  }
}

// Plain ASCII texts of every length up to 20, and the same with one two-byte glyph at each place:
// the short texts' count (two loads that may overlap) agrees with decoding them.
TEST(PlateTexts, CodePointsOfEveryLengthAndGlyphPlace) {
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string plain = std::string("0123456789ABCDEFGHIJ").substr(0, n);
    EXPECT_EQ(code_points(plain), n) << plain;
    for (std::size_t at = 0; at < n; ++at) {
      const std::string wide = plain.substr(0, at) + "\xC3\x84" + plain.substr(at + 1);
      EXPECT_EQ(code_points(wide), n) << "length " << n << ", glyph at " << at;
    }
  }
}

// The code points of a text, each as its bytes.
std::vector<std::string> glyphs_of(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    fmt::detail::next_cp(s, i);
    out.push_back(s.substr(at, i - at));
  }
  return out;
}

std::uint64_t whole_key(const std::vector<std::string>& glyphs, unsigned tag) {
  std::string s;
  for (const std::string& g : glyphs) s += g;
  return TextKeys(s).whole(tag);
}

// The keys of a text's drops and parts are those of the texts themselves: repeated glyphs, two-byte
// glyphs, texts past the stack's room. The sum pins the keys' values (the filter's false yeses
// follow from them).
TEST(PlateTexts, KeysAreThoseOfTheDroppedAndPartTexts) {
  const std::vector<std::string> texts{"AB", "ABC", "7XY9876", "CAR104000", "0000", "A\xC3\x84" "B\xC3\x84\xC3\x84" "C",
                                       "ABCDEFGHJKLMNPRSTUVWXYZ0123456789", "\xC3\x84\xC3\x84\xC3\x84" "123456789012"};
  std::uint64_t sum = 0;
  for (const std::string& text : texts) {
    const std::vector<std::string> g = glyphs_of(text);
    const std::size_t n = g.size();
    const TextKeys keys(text);
    ASSERT_EQ(keys.size(), n) << text;
    for (int d = 1; d <= 2; ++d) {
      std::vector<std::uint64_t> want{whole_key(g, 5)};
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && g[i] == g[i - 1]) continue;
        std::vector<std::string> left = g;
        left.erase(left.begin() + static_cast<long>(i));
        want.push_back(whole_key(left, 5));
        for (std::size_t j = i; d == 2 && j + 1 < n; ++j) {
          std::vector<std::string> two = left;
          two.erase(two.begin() + static_cast<long>(j));
          want.push_back(whole_key(two, 5));
        }
      }
      std::vector<std::uint64_t> got{7};
      drops(keys, d, 5, got);
      EXPECT_EQ(std::vector<std::uint64_t>(got.begin() + 1, got.end()), want) << text << " d " << d;
    }
    std::vector<std::uint64_t> want;
    auto part = [&](std::size_t i, std::size_t len) {
      return whole_key(std::vector<std::string>(g.begin() + static_cast<long>(i), g.begin() + static_cast<long>(i + len)),
                       kPart);
    };
    for (std::size_t len = std::max(kLeast, (n + 1) / 2); len < n; ++len)
      for (std::size_t i = 0; i + len <= n; ++i) want.push_back(part(i, len));
    std::vector<std::uint64_t> got;
    parts(keys, got);
    EXPECT_EQ(got, want) << text;
    got.clear();
    plate_keys(text, got);
    for (const std::uint64_t k : got) sum = sum * 31 + k;
    // The same keys one at a time, as the filter of old cars takes them.
    std::vector<std::uint64_t> each;
    EXPECT_EQ(keys.each_plate_key([&](std::uint64_t k) { each.push_back(k); }), got.size()) << text;
    EXPECT_EQ(each, got) << text;
  }
  EXPECT_EQ(sum, 4443625457031166208u);
}

// The filter grown as the counter grows it (made anew, twice the keys, when full): never no for a
// key added, and its false yeses pinned.
TEST(PlateTexts, KeyFilterKeepsEveryKeyAdded) {
  std::mt19937_64 rng(11);
  // `set`: the same keys set one by one and counted after, as a car's keys are when it gets old.
  KeyFilter filter, set;
  std::vector<std::uint64_t> added;
  std::size_t yes = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint64_t> keys(1 + rng() % 80);
    for (auto& k : keys) k = rng();
    if (filter.full()) {
      filter.clear(2 * filter.size());
      filter.add(added.data(), added.size());
      set.clear(2 * set.size());
      const KeyFilter::Setter setter = set.setter();
      for (const std::uint64_t k : added) setter(k);
      set.count(added.size());
    }
    filter.add(keys.data(), keys.size());
    const KeyFilter::Setter setter = set.setter();
    for (const std::uint64_t k : keys) setter(k);
    set.count(keys.size());
    added.insert(added.end(), keys.begin(), keys.end());
    for (int i = 0; i < 20; ++i) {
      const std::uint64_t k = keys[rng() % keys.size()];
      filter.add(k);
      set.setter()(k);
      set.count(1);
    }
    for (int i = 0; i < 20; ++i) added.push_back(keys[0]);
    ASSERT_EQ(set.size(), filter.size());
    ASSERT_EQ(set.full(), filter.full());
    for (const std::uint64_t k : added) ASSERT_TRUE(filter.has(k)) << "round " << round;
    for (int i = 0; i < 1000; ++i) {
      const std::uint64_t k = rng();
      yes += filter.has(k);
      ASSERT_EQ(set.has(k), filter.has(k)) << "round " << round;
    }
  }
  EXPECT_EQ(filter.size(), added.size());
  EXPECT_EQ(yes, 100u);
}

// near() against the whole table, on texts of 1 to 18 code points a few edits apart (glyphs of
// two bytes in half of them, so that bytes and code points differ): lengths further apart than
// a plate's reach are never near.
TEST(PlateTexts, NearAgreesWithTheWholeTable) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 20000; ++round) {
    const std::u32string glyphs = round % 2 ? U"AB1\u00c9" : U"AB12";
    std::u32string a;
    for (std::size_t n = 1 + rng() % 18; a.size() < n;) a.push_back(glyphs[rng() % glyphs.size()]);
    std::u32string b = a;
    for (int e = static_cast<int>(rng() % 5); e > 0; --e) {
      // A glyph added, dropped or changed.
      const std::size_t at = b.empty() ? 0 : rng() % b.size();
      const char32_t g = glyphs[rng() % glyphs.size()];
      if (const auto kind = rng() % 3; kind == 0) {
        b.insert(b.begin() + static_cast<long>(at), g);
      } else if (!b.empty()) {
        kind == 1 ? void(b.erase(b.begin() + static_cast<long>(at))) : void(b[at] = g);
      }
    }
    const bool want = a != b && a.size() >= kLeast && b.size() >= kLeast && a.size() <= 16 &&
                      full_table(a, b) <= near_reach(a.size());
    ASSERT_EQ(near(utf8(a), utf8(b)), want) << utf8(a) << " / " << utf8(b);
  }
}

// apart_in_characters() against the whole table: texts it calls apart are more than `most` edits
// from each other and from every stretch of each other, and neither holds the other. Glyph twins,
// case, hyphens, bytes alike in their low six bits and texts not plain ASCII among them.
TEST(PlateTexts, ApartInCharactersAgreesWithTheWholeTable) {
  const std::vector<std::string> texts{
      "ABC1234", "XYZ5678", "O0B8I1S5", "0O8B1I5S", "OBIS", "0815", "abc1234", "ABC-1234", "ABC 1234",
      "--__--", "A!a", "!Aa", "AAAAAAA", "QRSTUVW", "QRS", "TUVW", "7CE1950", "950", "HXJR0MH", "HXJ",
      "\u00c9TE\u00c91", "ETE1", "@`\x01!", "A-B-C", "abcxyz", "ABCXYZ", "12345678", "87654321"};
  auto apart_everywhere = [](const std::u32string& a, const std::u32string& b, int most) {
    for (std::size_t len = 1; len <= b.size(); ++len)
      for (std::size_t i = 0; i + len <= b.size(); ++i)
        if (full_table(a, b.substr(i, len)) <= most) return false;
    return true;
  };
  auto decoded = [](const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      out.push_back(c < 0x80 ? c : static_cast<char32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F)));
    }
    return out;
  };
  int apart = 0;
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      for (int most = 0; most <= 3; ++most) {
        if (!apart_in_characters(a, b, most)) continue;
        ++apart;
        const std::u32string x = decoded(a), y = decoded(b);
        ASSERT_TRUE(apart_everywhere(x, y, most) && apart_everywhere(y, x, most)) << a << " / " << b << " " << most;
        ASSERT_FALSE(within(a, b, most)) << a << " / " << b;
        ASSERT_TRUE(a.find(b) == std::string::npos && b.find(a) == std::string::npos) << a << " / " << b;
      }
  EXPECT_GT(apart, 0);
  EXPECT_TRUE(apart_in_characters("ABC1234", "XYZ5678", 2));
  EXPECT_FALSE(apart_in_characters("O0B8I1S5", "0O8B1I5S", 0));  // the same characters, twins apart
  EXPECT_FALSE(apart_in_characters("ABC1234", "abc1234", 3));  // the digits shared
  EXPECT_FALSE(apart_in_characters("\u00c9TE\u00c91", "XYZ5678", 0));  // not plain ASCII
  EXPECT_FALSE(apart_in_characters("A!a", "!Aa", 0));
}

// A fuller read (a listed plate held in it, far from it) waits at every length a plate may have,
// beside a listed text of another length: read once, then its car read again elsewhere, it was
// that car's misread. Found by no key, it would count at once.
TEST(PlateTexts, FullerReadsTieAtEveryPlateLength) {
  for (std::size_t n = 3; n <= 8; ++n) {
    const std::string plate = std::string("ABCDEFGH").substr(0, n), more = std::string("98765432").substr(0, n);
    for (const std::string& read : {plate + more, more + plate}) {
      PlateCounter counter;
      counter.read({{Value(5), std::string("XYXYXYXYXY").substr(0, n + 2)}});
      for (int i = 0; i < 3; ++i) counter.read({{Value(1), plate}});
      counter.read({{Value(2), read}});
      counter.read({{Value(1), plate}});
      for (int i = 0; i < 100; ++i) counter.read({});
      EXPECT_EQ(counter.total(), 2) << read;
    }
  }
}

// A read held in a plate, at every length a part may have and from every place in it: read once
// beside the plate, then the plate read again, it was that car's misread. Found by no key, it
// would count at once.
TEST(PlateTexts, PartialReadsTieAtEveryLength) {
  for (std::size_t n = 4; n <= 10; ++n) {
    const std::string plate = std::string("ABCDEFGHJK").substr(0, n);
    for (std::size_t len = std::max<std::size_t>(kLeast, (n + 1) / 2); len < n; ++len)
      for (const std::size_t at : {std::size_t{0}, (n - len) / 2, n - len}) {
        const std::string read = plate.substr(at, len);
        PlateCounter counter;
        for (int i = 0; i < 3; ++i) counter.read({{Value(1), plate}});
        counter.read({{Value(2), read}});
        counter.read({{Value(1), plate}});
        for (int i = 0; i < 100; ++i) counter.read({});
        EXPECT_EQ(counter.total(), 1) << plate << " " << read;
      }
  }
}

// The index against a plain map of key -> cars in the order added: cars come and go with keys
// from a small set, so that keys share homes and buckets, which fill, grow and empty again.
TEST(PlateTexts, CarKeysFindWhatWasAddedInOrder) {
  std::mt19937_64 rng(7);
  CarKeys index;
  std::map<std::uint32_t, std::vector<std::int32_t>> want;  // by the key's high half
  std::map<std::int32_t, std::vector<std::uint64_t>> of_car;
  auto key = [&] {
    // A high half from a few values, spread over the buckets and close together.
    const std::uint64_t high = (rng() % 40) * 0x01000193u;
    return (high << 32) | (rng() & 0xFFFFFFFFu);
  };
  std::int32_t next_car = 0;
  std::vector<std::int32_t> gone;  // cars removed, that may come back
  for (int step = 0; step < 4000; ++step) {
    if (of_car.size() < 30 && rng() % 3 != 0) {
      // A new car, one come back, or more keys of a car in the index (another of its texts).
      std::int32_t car = next_car;
      if (const auto pick = rng() % 4; pick == 0 && !of_car.empty()) {
        car = std::next(of_car.begin(), static_cast<long>(rng() % of_car.size()))->first;
      } else if (pick == 1 && !gone.empty()) {
        const auto at = gone.begin() + static_cast<long>(rng() % gone.size());
        car = *at;
        gone.erase(at);
      } else {
        ++next_car;
      }
      std::vector<std::uint64_t> keys(1 + rng() % 12);
      for (auto& k : keys) k = key();
      index.add(keys.data(), keys.size(), car);
      for (const auto k : keys) want[static_cast<std::uint32_t>(k >> 32)].push_back(car);
      of_car[car].insert(of_car[car].end(), keys.begin(), keys.end());
    } else if (!of_car.empty()) {
      auto it = of_car.begin();
      std::advance(it, static_cast<long>(rng() % of_car.size()));
      const std::int32_t car = it->first;
      std::multiset<std::uint64_t> given;
      index.remove(car, [&](std::uint64_t k) { given.insert(k); });
      EXPECT_EQ(given, std::multiset<std::uint64_t>(it->second.begin(), it->second.end()));
      for (auto& [high, cars] : want) cars.erase(std::remove(cars.begin(), cars.end(), car), cars.end());
      of_car.erase(it);
      gone.push_back(car);
    }
    std::size_t entries = 0;
    std::vector<std::uint64_t> keys;
    std::vector<std::int32_t> all, each;  // what find() gives for every key in turn, then find_each()
    for (const auto& [high, cars] : want) {
      std::vector<std::int32_t> got;
      keys.push_back(static_cast<std::uint64_t>(high) << 32);
      index.find(keys.back(), [&](std::int32_t c) {
        got.push_back(c);
        return true;
      });
      ASSERT_EQ(got, cars) << "step " << step << " key " << high;
      entries += cars.size();
      all.insert(all.end(), got.begin(), got.end());
      all.push_back(-1 - static_cast<std::int32_t>(high));
    }
    ASSERT_EQ(index.size(), entries);
    index.find_each(
        keys.data(), keys.data() + keys.size(),
        [&](std::int32_t c) {
          each.push_back(c);
          return true;
        },
        [&](std::uint64_t k) { each.push_back(-1 - static_cast<std::int32_t>(k >> 32)); });
    ASSERT_EQ(each, all) << "step " << step;
  }
}

}  // namespace
}  // namespace orv::usecases::plates
