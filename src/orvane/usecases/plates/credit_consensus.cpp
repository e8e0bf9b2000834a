// The consensus of a track about its car: each text's credit, its own reads and those of the
// partial reads it holds.
#include "orvane/usecases/plates/counter.hpp"

namespace orv::usecases {

using namespace plates;

namespace {

// Each text's credit: its reads, and those of the partial reads it holds, read more than any other
// text holding them. `holds(j, i)`: text j a partial read held in text i.
template <class Texts, class Holds>
void credit_texts(const Texts& texts, Holds holds, std::vector<int>& out) {
  const std::size_t k = texts.size();
  out.assign(k, 0);
  for (std::size_t i = 0; i < k; ++i) out[i] = texts[i].reads;
  for (std::size_t j = 0; j < k && k > 1; ++j) {
    // The holder read most takes it; on a draw, none.
    int holder = -1, most = 0;
    bool draw = false;
    for (std::size_t i = 0; i < k; ++i)
      if (i != j && holds(j, i)) {
        if (texts[i].reads > most) {
          holder = static_cast<int>(i);
          most = texts[i].reads;
          draw = false;
        } else if (texts[i].reads == most) {
          draw = true;
        }
      }
    if (holder >= 0 && !draw) out[static_cast<std::size_t>(holder)] += texts[j].reads;
  }
}

template <class Texts>
void credits(const Texts& texts, std::vector<int>& out) {
  const std::size_t k = texts.size();
  constexpr std::size_t kStack = 16;
  std::size_t stack[kStack];
  std::vector<std::size_t> heap;
  std::size_t* points = stack;
  if (k > kStack) {
    heap.resize(k);
    points = heap.data();
  }
  for (std::size_t i = 0; i < k; ++i) points[i] = code_points(texts[i].text);
  credit_texts(
      texts, [&](std::size_t j, std::size_t i) { return partial(texts[j].text, points[j], texts[i].text, points[i]); },
      out);
}

}  // namespace

const PlateCounter::Stint::Held& PlateCounter::held_anew(const Stint& s) const {
  // Which texts hold which: found for each text once, against the texts before it.
  Stint::Held& held = s.held;
  for (std::size_t i = held.in.size(); i < s.texts.size(); ++i) {
    held.in.push_back(0);
    const std::string& x = s.texts[i].text;
    const std::size_t n = code_points(x);
    for (std::size_t j = 0; j < i; ++j) {
      const std::string& y = s.texts[j].text;
      const std::size_t p = code_points(y);
      if (partial(y, p, x, n)) {
        held.in[j] |= 1ull << i;
        held.any = true;
      }
      if (partial(x, n, y, p)) {
        held.in[i] |= 1ull << j;
        held.any = true;
      }
    }
  }
  return held;
}

bool PlateCounter::credits_are_reads(const Stint& s) const {
  const std::size_t k = s.texts.size();
  return k == 1 || (k > 1 && k <= 64 && !held_of(s).any);
}

void PlateCounter::credits_of(const Stint& s, std::vector<int>& out) const {
  const std::size_t k = s.texts.size();
  if (k == 1) return out.assign(1, s.texts.front().reads);
  if (k < 2 || k > 64) return credits(s.texts, out);
  const Stint::Held& held = held_of(s);
  if (!held.any) {
    out.resize(k);
    for (std::size_t i = 0; i < k; ++i) out[i] = s.texts[i].reads;
    return;
  }
  credit_texts(s.texts, [&](std::size_t j, std::size_t i) { return (held.in[j] >> i & 1) != 0; }, out);
}

std::pair<const PlateCounter::Text*, int> PlateCounter::consensus(const Stint& s, bool* alone) const {
  if (credits_are_reads(s)) {
    const Text* best = &s.texts.front();
    for (const Text& x : s.texts)
      if (x.reads > best->reads) best = &x;
    if (alone)
      *alone = std::count_if(s.texts.begin(), s.texts.end(), [&](const Text& x) { return x.reads == best->reads; }) == 1;
    return {best, best->reads};
  }
  std::vector<int>& credit = credit_;
  credits_of(s, credit);
  std::size_t best = 0;
  for (std::size_t i = 1; i < credit.size(); ++i)
    if (credit[i] > credit[best]) best = i;
  if (alone)
    *alone = std::count(credit.begin(), credit.end(), credit[best]) == 1;
  return {&s.texts[best], credit[best]};
}

int PlateCounter::reads_of(const Stint& s, std::string_view text) const {
  for (const Text& x : s.texts)
    if (equal_texts(x.text, text)) return x.reads;
  return 0;
}

int PlateCounter::credit_of(const Stint& s, std::string_view text) const {
  if (credits_are_reads(s)) {
    for (const Text& x : s.texts)
      if (x.text == text) return x.reads;
    return 0;
  }
  std::vector<int>& credit = credit_;
  credits_of(s, credit);
  for (std::size_t i = 0; i < s.texts.size(); ++i)
    if (s.texts[i].text == text) return credit[i];
  return 0;
}

}  // namespace orv::usecases
