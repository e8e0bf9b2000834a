// Zone tracks, line crossings and track movement statistics over frame-keyed detections.
// A box that cannot be read is no box: it is in no zone, crosses no line and makes no step.
#pragma once

#include "orvane/core/value.hpp"

namespace orv::utils {

// Whether a detection map has a box whose centre lies inside the polygon (a list of vertices).
bool is_detection_in_zone(const Value& detection, const Value& zone_polygon);

// {"zone_tracks": [...], "count_in_zone": n} for a detection list or a frame-keyed map.
Value track_objects_in_zone(const Value& results, const Value& zone_polygon);

// {"crossings", "total_crossings", "track_history"}; `track_history` is a map or null and is not
// changed: the updated history is returned (a new map).
Value detect_line_crossings(const Value& results, const Value& line_points,
                            const Value& track_history = Value());

// {"track_paths", "track_statistics", "total_tracks"}.
Value analyze_track_movements(const Value& results);

// The frame-keyed detections of tracks seen at least `min_duration` times (an integer), and
// those without a track identity.
Value filter_tracks_by_duration(const Value& results, const Value& min_duration = Value(5));

}  // namespace orv::utils
