// Customer journeys of advanced customer service: one per tracked customer, its path through the
// areas, its state and its end once the customer has been out of sight long enough.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/raw_ids.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/usecases/advanced_queuedesk_detail.hpp"
#include "orvane/usecases/queuedesk.hpp"

namespace orv::usecases::advanced_detail {

namespace {

// Centre coordinates for ordering; a box that cannot be read sorts first.
std::pair<double, double> centre_key(const Value& centre) {
  if (centre.is_null()) return {-1e300, -1e300};
  const List& xy = centre.as_list();
  return {xy[0].as_real(), xy[1].as_real()};
}

}  // namespace

std::int64_t advance_journeys(Map& journeys, Map& flow, const Customers& c, const FrameSpan& frame,
                              const Map& areas, const Map& service_areas, double keep) {
  // The frame's sightings by track, tracks in the order they first appear.
  Map slot_of;  // track id -> position in `sightings`
  std::vector<std::pair<Value, std::vector<std::size_t>>> sightings;
  for (std::size_t k = frame.customer_begin; k < frame.customer_end; ++k) {
    check_interrupts();
    const Value* id = c.list[k].find("track_id");
    if (!id || id->is_null()) continue;
    pipeline::require_id(*id);
    Value& slot = slot_of[*id];
    if (slot.is_null()) {
      slot = Value(static_cast<std::int64_t>(sightings.size()));
      sightings.emplace_back(*id, std::vector<std::size_t>{});
    }
    sightings[static_cast<std::size_t>(slot.as_int())].second.push_back(k);
  }

  for (auto& [id, obs] : sightings) {
    check_interrupts();
    // Sightings at one time are taken by position, not by their place in the list.
    std::sort(obs.begin(), obs.end(), [&](std::size_t a, std::size_t b) {
      if (c.times[a] != c.times[b]) return c.times[a] < c.times[b];
      return centre_key(c.centres[a]) < centre_key(c.centres[b]);
    });
    // A customer seen only where a box cannot be read starts no journey.
    if (std::all_of(obs.begin(), obs.end(), [&](std::size_t k) { return c.centres[k].is_null(); }) &&
        !journeys.contains(id))
      continue;
    Value& j = journeys[id];
    if (j.is_null())
      j = Value::map({{"state", "entering"},
                      {"first_seen", c.times[obs.front()]},
                      {"last_seen", c.times[obs.front()]},
                      {"observations", 0},
                      {"areas", Value(List{})},
                      {"service_start", Value()}});
    Map& jm = j.mut_map();
    List& path = jm["areas"].mut_list();
    for (std::size_t k : obs) {
      check_interrupts();
      const Value& centre = c.centres[k];
      if (centre.is_null()) continue;
      for (const auto& [area, polygon] : areas)
        if (point_in_area(centre, polygon)) {
          if (path.empty() || path.back() != area) {
            if (!path.empty()) {
              Value& n = flow[Value(fmt::str(path.back()) + " -> " + fmt::str(area))];
              n = Value((n.is_null() ? 0 : n.as_int()) + 1);
            }
            path.push_back(area);
          }
          break;
        }
    }
    const std::size_t last = obs.back();
    const double seen = c.times[last];
    jm.set("last_seen", seen);
    const std::int64_t count = jm["observations"].as_int() + static_cast<std::int64_t>(obs.size());
    jm.set("observations", count);
    bool in_service = false;
    if (!c.centres[last].is_null())
      for (const auto& [area, polygon] : service_areas)
        if (point_in_area(c.centres[last], polygon)) {
          in_service = true;
          break;
        }
    const bool serving = c.served[last] || in_service;
    if (serving) {
      if (jm["service_start"].is_null()) jm.set("service_start", seen);
    } else {
      jm.set("service_start", Value());
    }
    jm.set("state", serving ? "being_served" : count > 1 ? "waiting" : "entering");
  }

  // A journey ends when its customer has been out of sight longer than a lost track is kept.
  auto ended = [&](const Value& j) { return pipeline::clock_gap(frame.now, j.find("last_seen")->as_real()) > keep; };
  std::int64_t n = 0;
  for (const auto& [id, j] : journeys) {
    check_interrupts();
    if (ended(j)) ++n;
  }
  if (n > 0) {
    Map kept;
    kept.reserve(journeys.size() - static_cast<std::size_t>(n));
    for (auto& [id, j] : journeys) {
      check_interrupts();
      if (!ended(j)) kept.append_new(id, std::move(j));
    }
    journeys = std::move(kept);
  }
  return n;
}

}  // namespace orv::usecases::advanced_detail
