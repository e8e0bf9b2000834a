// Unsigned integers of n bytes (n <= 8) read from a byte string at a position, big- or
// little-endian; the caller makes sure the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orv::colour::endian {

inline std::uint64_t be(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

inline std::uint64_t le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace orv::colour::endian
