#include "orvane/utils/pathkit.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/utils/box.hpp"
#include "orvane/utils/shapekit.hpp"

namespace orv::utils {

namespace {

// Centre of a detection's box, or nullopt when it has no usable box. Coordinates that are not
// numbers fail as the centre computation does.
std::optional<Point> detection_centre(const Value& det) {
  const Value* b = detection_box_value(det);
  if (!b || !b->truthy()) return std::nullopt;
  BoxRead r = read_box_ex(*b);
  if (r.form == BoxForm::None) return std::nullopt;
  if (r.bad) throw_bad_coordinate(*r.bad);
  return Point{r.box.cx(), r.box.cy()};
}

Value pair(Point p) { return Value::tuple(List{Value(p.x), Value(p.y)}); }

void check_hashable(const Value& v) {
  if (!v.hashable()) type_error(std::string("unhashable type: '") + v.type_name() + "'");
}

[[noreturn]] void no_get(const Value& v) {
  attribute_error(std::string("'") + v.type_name() + "' object has no attribute 'get'");
}

const Value& require_map(const Value& v) {
  if (!v.is_map()) no_get(v);
  return v;
}
const Value& require_map(const Value&&) = delete;

Value track_id_of(const Value& det) {
  const Value* t = require_map(det).find("track_id");
  return t ? *t : Value();
}

Value category_of(const Value& det) {
  const Value* c = det.find("category");
  return c ? *c : Value("unknown");
}

// Items of a value gone through as the host iterates it.
List iterate(const Value& v) {
  switch (v.kind()) {
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set:
      return v.as_list();
    case Kind::Map:
      return v.as_map().keys();
    case Kind::Str: {
      List out;
      const std::string& s = v.as_str();
      for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        unsigned char c = s[i];
        if (c >= 0xF0) n = 4; else if (c >= 0xE0) n = 3; else if (c >= 0xC0) n = 2;
        out.emplace_back(s.substr(i, n));
        i += n;
      }
      return out;
    }
    case Kind::Bytes: {
      List out;
      for (unsigned char c : v.as_bytes()) out.emplace_back(static_cast<std::int64_t>(c));
      return out;
    }
    default:
      type_error(std::string("'") + v.type_name() + "' object is not iterable");
  }
}

void prepare_zone(const Value& zone_polygon, std::vector<Vertex>& verts) {
  const List& pts = zone_polygon.as_list();
  verts.resize(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Value& p = pts[i];
    if (!p.is_list() && !p.is_tuple())
      type_error(std::string("'") + p.type_name() + "' object is not subscriptable");
    const List& l = p.as_list();
    if (l.size() < 2)
      index_error("zone point " + std::to_string(i) + " needs an x and a y, got " +
                  std::to_string(l.size()) + (l.size() == 1 ? " item" : " items"));
    Vertex& v = verts[i];
    v.bad_x = v.bad_y = nullptr;
    if (l[0].is_numeric()) v.x = l[0].as_real(); else v.bad_x = &l[0];
    if (l[1].is_numeric()) v.y = l[1].as_real(); else v.bad_y = &l[1];
  }
}

bool in_zone(const Value& det, const std::vector<Vertex>& verts, Point& centre) {
  if (!det.is_map()) argument_type_error("detection", "dict", det);
  std::optional<Point> c = detection_centre(det);
  if (!c) return false;
  centre = *c;
  return point_in_polygon(c->x, c->y, verts);
}

Value zone_entry(const Value& det, const Value* frame_key, Point centre) {
  Map m = det.as_map();
  if (frame_key) m.set("frame_id", *frame_key);
  m.set("in_zone", Value(true));
  m.set("zone_center", pair(centre));
  return Value(std::move(m));
}

}  // namespace

bool is_detection_in_zone(const Value& detection, const Value& zone_polygon) {
  if (!detection.is_map()) argument_type_error("detection", "dict", detection);
  if (!zone_polygon.is_list()) argument_type_error("zone_polygon", "list", zone_polygon);
  std::optional<Point> c = detection_centre(detection);
  if (!c) return false;
  thread_local std::vector<Vertex> verts;
  unpack_polygon(zone_polygon, verts);
  return point_in_polygon(c->x, c->y, verts);
}

Value track_objects_in_zone(const Value& results, const Value& zone_polygon) {
  if (!zone_polygon.is_list()) argument_type_error("zone_polygon", "list", zone_polygon);
  std::vector<Vertex> verts;
  prepare_zone(zone_polygon, verts);
  List tracks;
  Point centre;
  if (results.is_list()) {
    for (const Value& det : results.as_list())
      if (in_zone(det, verts, centre)) tracks.push_back(zone_entry(det, nullptr, centre));
  } else if (results.is_map()) {
    for (const auto& [key, frame] : results.as_map()) {
      if (!frame.is_list()) continue;
      for (const Value& det : frame.as_list())
        if (in_zone(det, verts, centre)) tracks.push_back(zone_entry(det, &key, centre));
    }
  }
  std::int64_t n = static_cast<std::int64_t>(tracks.size());
  return Value::map({{"zone_tracks", Value(std::move(tracks))}, {"count_in_zone", n}});
}

Value detect_line_crossings(const Value& results, const Value& line_points, const Value& track_history) {
  if (!results.is_map()) argument_type_error("results", "dict", results);
  if (!line_points.is_list()) argument_type_error("line_points", "list", line_points);
  if (!track_history.is_null() && !track_history.is_map())
    argument_type_error("track_history", "dict", track_history);
  if (line_points.size() != 2)
    return Value::map({{"crossings", Value(List{})}, {"total_crossings", 0}});

  // The line's ends as fixed tuples; converted to points at the first test.
  Value ends[2];
  for (int k = 0; k < 2; ++k) {
    const Value& p = line_points.as_list()[k];
    ends[k] = p.is_tuple() || p.is_str() || p.is_bytes() ? p : Value::tuple(iterate(p));
  }
  std::optional<Point> start, end;

  Map history = track_history.is_map() ? track_history.as_map() : Map();
  List crossings;
  for (const auto& [frame_key, frame] : results.as_map()) {
    if (!frame.is_list()) continue;
    for (const Value& det : frame.as_list()) {
      Value tid = track_id_of(det);
      if (tid.is_null()) continue;
      std::optional<Point> cur = detection_centre(det);
      if (!cur) continue;
      check_hashable(tid);
      Value* hist = history.find(tid);
      Value position = pair(*cur);
      if (hist) {
        const Value* prev = nullptr;
        if (hist->is_list() || hist->is_tuple()) {
          if (hist->size() > 0) prev = &hist->as_list().back();
        } else if (hist->truthy()) {
          type_error(std::string("'") + hist->type_name() + "' object is not subscriptable");
        }
        if (prev && prev->truthy()) {
          if (!start) {
            start = to_point(ends[0]);
            end = to_point(ends[1]);
          }
          if (line_segments_intersect(to_point(*prev), *cur, *start, *end)) {
            Map rec;
            rec.reserve(5);
            rec.set("track_id", tid);
            rec.set("frame_id", frame_key);
            rec.set("position", position);
            rec.set("category", category_of(det));
            rec.set("previous_position", *prev);
            crossings.emplace_back(std::move(rec));
          }
        }
      } else {
        hist = &history.set(tid, Value(List{}));
      }
      if (!hist->is_list())
        attribute_error(std::string("'") + hist->type_name() + "' object has no attribute 'append'");
      List& l = hist->mut_list();
      l.push_back(std::move(position));
      if (l.size() > 10) l.erase(l.begin(), l.end() - 10);
    }
  }
  std::int64_t n = static_cast<std::int64_t>(crossings.size());
  return Value::map({{"crossings", Value(std::move(crossings))},
                     {"total_crossings", n},
                     {"track_history", Value(std::move(history))}});
}

Value analyze_track_movements(const Value& results) {
  if (!results.is_map()) argument_type_error("results", "dict", results);
  Map paths;
  for (const auto& [frame_key, frame] : results.as_map()) {
    if (!frame.is_list()) continue;
    for (const Value& det : frame.as_list()) {
      Value tid = track_id_of(det);
      if (tid.is_null()) continue;
      std::optional<Point> pos = detection_centre(det);
      if (!pos) continue;
      check_hashable(tid);
      Value* path = paths.find(tid);
      if (!path) path = &paths.set(tid, Value(List{}));
      Map rec;
      rec.reserve(3);
      rec.set("frame_id", frame_key);
      rec.set("position", pair(*pos));
      rec.set("category", category_of(det));
      path->mut_list().emplace_back(std::move(rec));
    }
  }
  Map stats;
  for (const auto& [tid, path] : paths) {
    const List& recs = path.as_list();
    if (recs.size() < 2) continue;
    double total = 0.0;
    auto xy = [](const Value& rec) {
      const List& p = rec.find("position")->as_list();
      return Point{p[0].real_unchecked(), p[1].real_unchecked()};
    };
    Point p = xy(recs[0]);
    for (std::size_t i = 1; i < recs.size(); ++i) {
      Point q = xy(recs[i]);
      double dx = q.x - p.x, dy = q.y - p.y;
      total += std::pow(std::pow(dx, 2.0) + std::pow(dy, 2.0), 0.5);
      p = q;
    }
    Map rec;
    rec.reserve(6);
    rec.set("total_frames", static_cast<std::int64_t>(recs.size()));
    rec.set("total_distance", total);
    rec.set("average_speed", total / static_cast<double>(recs.size() - 1));
    rec.set("start_position", *recs.front().find("position"));
    rec.set("end_position", *recs.back().find("position"));
    rec.set("category", *recs.front().find("category"));
    stats.set(tid, Value(std::move(rec)));
  }
  std::int64_t n = static_cast<std::int64_t>(paths.size());
  return Value::map({{"track_paths", Value(std::move(paths))},
                     {"track_statistics", Value(std::move(stats))},
                     {"total_tracks", n}});
}

Value filter_tracks_by_duration(const Value& results, const Value& min_duration) {
  if (!results.is_map()) argument_type_error("results", "dict", results);
  if (!min_duration.is_int()) argument_type_error("min_duration", "int", min_duration);
  const std::int64_t least = min_duration.int_unchecked();
  std::unordered_map<Value, std::int64_t> counts;
  for (const auto& [key, frame] : results.as_map()) {
    if (!frame.is_list()) continue;
    for (const Value& det : frame.as_list()) {
      Value tid = track_id_of(det);
      if (tid.is_null()) continue;
      check_hashable(tid);
      ++counts[tid];
    }
  }
  auto valid = [&](const Value& tid) {
    check_hashable(tid);
    auto it = counts.find(tid);
    return it != counts.end() && it->second >= least;
  };
  Map out;
  for (const auto& [key, frame] : results.as_map()) {
    List kept;
    auto keep_from = [&](const List& items) {
      for (const Value& det : items) {
        Value tid = track_id_of(det);
        if (tid.is_null() || valid(tid)) kept.push_back(det);
      }
    };
    if (frame.is_list() || frame.is_tuple() || frame.is_set()) keep_from(frame.as_list());
    else keep_from(iterate(frame));
    if (!kept.empty()) out.set(key, Value(std::move(kept)));
  }
  return Value(std::move(out));
}

}  // namespace orv::utils
