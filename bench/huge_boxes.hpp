// A frame of 10,000 boxes 40 pixels square on a grid beside `huge` boxes 100,000 pixels square
// listed first, each with its own track id (the grid's from `first_id`, the huge ones after them),
// all `shift` pixels to the right: the benches of huge boxes among kept tracks.
#pragma once

#include "orvane/core/value.hpp"

namespace bench {

inline constexpr int kGridBoxes = 10000;

inline orv::Value huge_box_frame(int huge, int shift, int first_id, const char* label) {
  using orv::Value;
  orv::List dets;
  auto add = [&](int id, double x, double y, double side) {
    dets.push_back(Value::map({{"category", label}, {"confidence", 0.9}, {"track_id", first_id + id},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + side},
                                                            {"ymax", y + side}})}}));
  };
  for (int j = 0; j < huge; ++j) add(kGridBoxes + j, -40000.0 + 37 * j + shift, -40000.0 + 23 * j, 100000.0);
  for (int i = 0; i < kGridBoxes; ++i) add(i, 60.0 * (i % 100) + shift, 60.0 * (i / 100), 40.0);
  return Value(std::move(dets));
}

}  // namespace bench
