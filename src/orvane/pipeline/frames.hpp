// Frame numbers: read once per call; a value that is not an integer is "no frame number".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/core/value.hpp"

namespace orv::pipeline {

// Integer of a decimal text: surrounding white space, an optional sign, then digits.
std::optional<std::int64_t> parse_int_text(std::string_view text) noexcept;
// Frame number of a value: an int, an integral real or a decimal integer text; else nullopt
// (booleans, null, "na", other text, fractions).
std::optional<std::int64_t> read_frame_number(const Value& v) noexcept;
// Text form of a frame value inside identifiers: text unchanged, other values as the host writes them.
std::string frame_text(const Value& v);

}  // namespace orv::pipeline
