// Plate reading's texts and reports: the plate texts of detections, plate counts, tracking
// statistics, summary and the clocks of their stamps.
#include "orvane/usecases/tagreader.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/log.hpp"
#include "orvane/pipeline/args.hpp"
#include "orvane/pipeline/incidents.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/tracker/config.hpp"
#include "orvane/usecases/tagreader_detail.hpp"

namespace orv::usecases {

// ---------------------------------------------------------------- plate texts

Value LicensePlateMonitorUseCase::update_detections_with_ocr(const Value& detections,
                                                             const Value& ocr_analysis) const {
  pipeline::require_list(detections, "detections");
  pipeline::require_list(ocr_analysis, "ocr_analysis");
  Map texts;  // track id or box key -> plate text
  for (const Value& rec : ocr_analysis.as_list()) {
    const Map& r = det_map(rec);
    const Value* text = r.find("plate_text");
    if (!non_empty(text)) continue;
    const Value track = r.get("track_id");
    const Value* bbox = r.find("bbox");
    if (!track.is_null()) {
      texts.set(track, *text);
    } else if (non_empty(bbox)) {
      texts.set(box_key(*bbox), *text);
    }
    ORV_DEBUG(logger, "OCR record: track_id=" + fmt::str(track) + ", plate_text=" + fmt::str(*text) +
                          ", bbox=" + fmt::str(bbox ? *bbox : Value()));
  }
  Value out = detections;
  for (Value& det : out.mut_list()) {
    const Map& m = det_map(det);
    const Value track = m.get("track_id");
    const Value* bb = m.find("bounding_box");
    const Value* b = m.find("bbox");
    Value key;
    if (non_empty(bb) || non_empty(b)) key = box_key(bb ? *bb : *b);
    Value text;
    if (const Value* t = track.is_null() ? nullptr : texts.find(track)) {
      text = *t;
    } else if (!key.is_null() && key.size() > 0) {
      if (const Value* t2 = texts.find(key)) text = *t2;
    }
    ORV_DEBUG(logger, "Detection track_id=" + fmt::str(track) + ", bbox=" + fmt::str(bb ? *bb : Value()) +
                          ": Assigned plate_text=" + fmt::str(text));
    det.mut_map().set("plate_text", text);
  }
  return out;
}

namespace {

// A text read three times is read steadily; a car's plate read fewer times ("a few") may be a
// misread of a plate read on another track.
constexpr int kSteadyReads = 3;
// Frames a car's plate stays unread before a text one or two characters from it can be the next
// car.
constexpr std::int64_t kGoneFrames = 10;
// The tracker's lost-track reach in frames (one call is one frame): misreads and partial reads
// across tracks are judged against the plates read within it.
const std::int64_t kReach = tracker::TrackerConfig{}.track_buffer;

// A partial read: one text held in the other (or the two equal).
bool holds(const std::string& a, const std::string& b) {
  return a.size() >= b.size() ? a.find(b) != std::string::npos : b.find(a) != std::string::npos;
}

std::u32string decoded(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// One or two characters apart: changed, added or dropped.
bool near(const std::string& a, const std::string& b) {
  if (a == b) return false;
  const std::u32string x = decoded(a), y = decoded(b);
  if (x.size() > y.size() + 2 || y.size() > x.size() + 2) return false;
  std::vector<std::size_t> row(y.size() + 1), next(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    next[0] = i;
    std::size_t least = next[0];
    for (std::size_t j = 1; j <= y.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (x[i - 1] != y[j - 1])});
      least = std::min(least, next[j]);
    }
    if (least > 2) return false;
    row.swap(next);
  }
  return row[y.size()] <= 2;
}

template <class T>
void add_once(std::vector<T>& v, T x) {
  if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
}

}  // namespace

std::vector<std::string> LicensePlateMonitorUseCase::distinct_plate_texts() const {
  std::vector<std::string> out;
  out.reserve(plates_.listed.size());
  for (const std::string& text : plates_.listed) out.push_back(text);
  return out;
}

Map LicensePlateMonitorUseCase::tracked_plate_texts() const {
  Map out;
  for (const PlateTrack& track : plates_.tracks) {
    const PlateCar& car = plates_.cars[static_cast<std::size_t>(track.car)];
    out.set(track.id, car.texts[static_cast<std::size_t>(car.plate)]);
  }
  return out;
}

void LicensePlateMonitorUseCase::list_plate(int counted, const std::string& text) {
  PlateBook& b = plates_;
  if (counted == static_cast<int>(b.counted.size())) {
    b.counted.push_back({text, 0});
  } else {
    b.listed.erase(b.counted[static_cast<std::size_t>(counted)].text);
    b.counted_at.erase(b.counted[static_cast<std::size_t>(counted)].text);
    b.counted[static_cast<std::size_t>(counted)].text = text;
  }
  b.listed.insert(text);
  b.counted_at.emplace(text, counted);
}

void LicensePlateMonitorUseCase::pick_plate(PlateCar& car) {
  int best = car.plate;
  for (std::size_t i = 0; i < car.texts.size(); ++i)
    if (best < 0 || car.credit[i] > car.credit[static_cast<std::size_t>(best)]) best = static_cast<int>(i);
  car.plate = best;
}

void LicensePlateMonitorUseCase::credit_read(PlateCar& car, int at, int reads) {
  const auto i = static_cast<std::size_t>(at);
  car.reads[i] += reads;
  const int to = car.holders[i] == 0 ? at : car.holders[i] == 1 ? car.holder[i] : -1;
  if (to < 0) return;
  car.credit[static_cast<std::size_t>(to)] += reads;
  if (car.plate < 0 || car.credit[static_cast<std::size_t>(to)] > car.plate_credit()) car.plate = to;
}

int LicensePlateMonitorUseCase::add_car_text(PlateCar& car, const std::string& text) {
  const int j = static_cast<int>(car.texts.size());
  car.texts.push_back(text);
  car.reads.push_back(0);
  car.credit.push_back(0);
  car.holders.push_back(0);
  car.holder.push_back(-1);
  bool moved = false;
  for (std::size_t i = 0; i + 1 < car.texts.size(); ++i) {
    const std::string& other = car.texts[i];
    if (other.size() < text.size() && text.find(other) != std::string::npos) {
      // `other` is now held in the new text too: its reads follow its one holder, or go to none.
      const int n = ++car.holders[i];
      if (n == 1) {
        car.holder[i] = j;
        car.credit[i] -= car.reads[i];
        car.credit[static_cast<std::size_t>(j)] += car.reads[i];
      } else if (n == 2) {
        car.credit[static_cast<std::size_t>(car.holder[i])] -= car.reads[i];
      }
      moved = moved || car.reads[i] > 0;
    } else if (other.size() > text.size() && other.find(text) != std::string::npos) {
      if (++car.holders[static_cast<std::size_t>(j)] == 1) car.holder[static_cast<std::size_t>(j)] = static_cast<int>(i);
    }
  }
  if (moved) pick_plate(car);
  return j;
}

std::int32_t LicensePlateMonitorUseCase::new_car(std::int32_t track, std::int64_t first) {
  const auto c = static_cast<std::int32_t>(plates_.cars.size());
  PlateCar& car = plates_.cars.emplace_back();
  car.track = track;
  car.first = car.last = first;
  plates_.pending.push_back(c);
  return c;
}

void LicensePlateMonitorUseCase::plate_changed(PlateCar& car) {
  // A counted plate read by one car follows that car's plate, unless another counted plate has it.
  CountedPlate& counted = plates_.counted[static_cast<std::size_t>(car.counted)];
  const std::string& text = car.texts[static_cast<std::size_t>(car.plate)];
  if (counted.cars == 1 && !plates_.counted_at.count(text)) list_plate(car.counted, text);
}

void LicensePlateMonitorUseCase::decide(std::int32_t c) {
  PlateBook& b = plates_;
  PlateCar& car = b.cars[static_cast<std::size_t>(c)];
  b.pending.erase(std::find(b.pending.begin(), b.pending.end(), c));
  const std::string& text = car.texts[static_cast<std::size_t>(car.plate)];
  auto join = [&](int counted) {
    car.counted = counted;
    ++b.counted[static_cast<std::size_t>(counted)].cars;
  };
  if (const auto it = b.counted_at.find(text); it != b.counted_at.end()) {
    join(it->second);
  } else {
    // The counted plates of other cars read within the reach, not beside this one: one holding or
    // held in this plate is this car's; one or two characters from a plate read a few times, it
    // is a misread of theirs.
    const bool few = car.plate_credit() < kSteadyReads;
    int held = -1;
    bool several = false, misread = false;
    for (const std::int32_t o : b.recent) {
      const PlateCar& other = b.cars[static_cast<std::size_t>(o)];
      if (o == c || other.counted < 0 || other.last + kReach < car.first || car.last + kReach < other.first) continue;
      if (std::find(car.beside.begin(), car.beside.end(), other.track) != car.beside.end()) continue;
      const std::string& plate = other.texts[static_cast<std::size_t>(other.plate)];
      if (holds(plate, text)) {
        several = several || (held >= 0 && held != other.counted);
        held = other.counted;
      } else if (few && near(plate, text)) {
        misread = true;
      }
    }
    if (several || (held < 0 && misread)) {
      car.counted = kUncounted;  // several plates read as one, or a misread
    } else if (held >= 0) {
      join(held);
      if (code_points(Value(text)) > code_points(Value(b.counted[static_cast<std::size_t>(held)].text)))
        list_plate(held, text);
    } else {
      list_plate(static_cast<int>(b.counted.size()), text);
      join(static_cast<int>(b.counted.size()) - 1);
    }
  }
  std::vector<std::int32_t>().swap(car.beside);
}

void LicensePlateMonitorUseCase::read_plate(std::int32_t t, const std::string& text, const Value& track_id) {
  PlateBook& b = plates_;
  const std::int64_t now = b.calls;
  PlateTrack* track = &b.tracks[static_cast<std::size_t>(t)];
  // A track unread for longer than the tracker keeps a lost track sees a new car.
  if (track->car < 0 || now - b.cars[static_cast<std::size_t>(track->car)].last > kReach) {
    const std::int32_t c = new_car(t, now);
    track->car = c;
    track->run_texts.clear();
    track->run_reads.clear();
    track->run_total = 0;
    track->run_beside.clear();
  }
  PlateCar* car = &b.cars[static_cast<std::size_t>(track->car)];
  const int plate_before = car->plate;
  auto find = [](const std::vector<std::string>& texts, const std::string& x) {
    return static_cast<int>(std::find(texts.begin(), texts.end(), x) - texts.begin());
  };
  auto keep_run = [&](PlateCar& into) {  // the run's reads are the car's
    for (std::size_t k = 0; k < track->run_texts.size(); ++k) {
      int at = find(into.texts, track->run_texts[k]);
      if (at == static_cast<int>(into.texts.size())) at = add_car_text(into, track->run_texts[k]);
      credit_read(into, at, track->run_reads[k]);
    }
    into.last = now;
    track->run_texts.clear();
    track->run_reads.clear();
    track->run_total = 0;
    track->run_beside.clear();
  };

  // The car's own reads: its plate, texts held in it or holding it (or holding what it holds),
  // and anything while the plate is read only a few times.
  bool own = car->plate < 0 || car->plate_credit() < kSteadyReads;
  if (!own) {
    const std::string& plate = car->texts[static_cast<std::size_t>(car->plate)];
    own = holds(plate, text);
    for (std::size_t i = 0; !own && i < car->texts.size(); ++i)
      own = holds(car->texts[i], plate) && holds(car->texts[i], text);
  }
  if (own) {
    int at = find(car->texts, text);
    if (at == static_cast<int>(car->texts.size())) at = add_car_text(*car, text);
    credit_read(*car, at, 1);
    keep_run(*car);  // read among the plate's reads: misreads
  } else {
    int r = find(track->run_texts, text);
    if (r == static_cast<int>(track->run_texts.size())) {
      track->run_texts.push_back(text);
      track->run_reads.push_back(0);
    }
    if (track->run_total++ == 0) track->run_first = now;
    const int n = ++track->run_reads[static_cast<std::size_t>(r)];
    if (n >= kSteadyReads && 3 * n >= 2 * track->run_total) {
      // Read steadily. A text unlike the plate is the next car; one or two characters from it
      // once the plate has stayed unread a while: the car's own when the car is read as it more
      // than as its plate (a car misread on its first reads), else the next car.
      const bool like = near(car->texts[static_cast<std::size_t>(car->plate)], text);
      const auto was = static_cast<std::size_t>(find(car->texts, text));
      const int before = was < car->texts.size() ? car->credit[was] : 0;
      if (like && now - car->last >= kGoneFrames && before + n > car->plate_credit()) {
        keep_run(*car);
      } else if (!like || now - car->last >= kGoneFrames) {
        const std::int32_t next = new_car(t, track->run_first);
        car = &b.cars[static_cast<std::size_t>(next)];
        track->car = next;
        car->beside = std::move(track->run_beside);
        keep_run(*car);
        ORV_DEBUG(logger, "track_id=" + fmt::str(track_id) + " reads another plate: " + text);
      }
    }
  }
  if (car->plate != plate_before && car->counted >= 0) plate_changed(*car);
  if (!car->recent) {
    car->recent = true;
    b.recent.push_back(track->car);
  }
  if (car->plate != plate_before)
    ORV_DEBUG(logger, "Updated track_id=" + fmt::str(track_id) + " with new longest plate_text=" +
                          car->texts[static_cast<std::size_t>(car->plate)]);
}

void LicensePlateMonitorUseCase::update_plate_texts(const Value& detections) {
  pipeline::require_list(detections, "detections");
  PlateBook& b = plates_;
  const std::int64_t now = ++b.calls;
  b.frame_tracks.clear();
  for (const Value& det : detections.as_list()) {
    const Map& m = det_map(det);
    const Value* text = m.find("plate_text");
    const Value track = m.get("track_id");
    if (!non_empty(text) || track.is_null()) continue;
    if (!text->is_str()) code_points(*text);  // refuses a text that is not one
    Value& index = b.track_index[track];
    if (index.is_null()) {
      index = Value(static_cast<std::int64_t>(b.tracks.size()));
      b.tracks.emplace_back().id = track;
    }
    const auto t = static_cast<std::int32_t>(index.as_int());
    read_plate(t, text->as_str(), track);
    if (PlateTrack& tr = b.tracks[static_cast<std::size_t>(t)]; tr.read_on != now) {
      tr.read_on = now;
      b.frame_tracks.push_back(t);
    }
    ORV_DEBUG(logger, "Added plate_text=" + fmt::str(*text) + " for track_id=" + fmt::str(track) + " to seen texts");
  }
  // Who was read beside whom, for the cars and runs not yet judged.
  if (b.frame_tracks.size() > 1)
    for (const std::int32_t t : b.frame_tracks) {
      PlateTrack& tr = b.tracks[static_cast<std::size_t>(t)];
      PlateCar& car = b.cars[static_cast<std::size_t>(tr.car)];
      for (const std::int32_t u : b.frame_tracks) {
        if (u == t) continue;
        if (car.counted == kUndecided) add_once(car.beside, u);
        if (tr.run_total > 0) add_once(tr.run_beside, u);
      }
    }
  // A car whose plate is read steadily counts now; one read a few times once the reach has passed
  // (a misread of a plate read after it would be seen by then).
  for (const std::int32_t t : b.frame_tracks) {
    const std::int32_t c = b.tracks[static_cast<std::size_t>(t)].car;
    const PlateCar& car = b.cars[static_cast<std::size_t>(c)];
    if (car.counted == kUndecided && car.plate_credit() >= kSteadyReads) decide(c);
  }
  for (std::size_t i = b.pending.size(); i-- > 0;)
    if (now - b.cars[static_cast<std::size_t>(b.pending[i])].last > kReach) decide(b.pending[i]);
  // Cars read long ago are no one's partner any more.
  b.recent.erase(std::remove_if(b.recent.begin(), b.recent.end(),
                                [&](std::int32_t c) {
                                  PlateCar& car = b.cars[static_cast<std::size_t>(c)];
                                  if (now - car.last <= 3 * kReach) return false;
                                  car.recent = false;
                                  return true;
                                }),
                 b.recent.end());
}

Value LicensePlateMonitorUseCase::count_plate_categories(const Value& detections) const {
  pipeline::require_list(detections, "detections");
  Map counts, seen;  // category -> count; category -> {unique key: true}
  List valid;
  for (const Value& det : detections.as_list()) {
    const Map& m = det_map(det);
    if (!m.contains("category") || !m.contains("confidence") || !m.contains("bounding_box")) {
      logger.warning("Skipping invalid detection: " + fmt::str(det));
      continue;
    }
    const Value& cat = m.at("category");
    const Value track = m.get("track_id");
    const Value key = track.is_null() ? box_key(m.at("bounding_box")) : track;
    Value& keys = seen[cat];
    if (!keys.is_map()) keys = Value(Map{});
    if (!keys.as_map().contains(key)) {
      keys.mut_map().set(key, Value(true));
      Value& n = counts[cat];
      n = Value(n.is_null() ? 1 : n.as_int() + 1);
    }
    Map e;
    e.set("bounding_box", m.at("bounding_box"));
    e.set("category", cat);
    e.set("confidence", m.at("confidence"));
    e.set("track_id", track);
    e.set("frame_id", m.get("frame_id"));
    e.set("masks", m.get("masks", Value(List{})));
    e.set("plate_text", m.get("plate_text"));
    valid.push_back(Value(std::move(e)));
  }
  ORV_DEBUG(logger, "Valid detections after filtering: " + std::to_string(valid.size()));
  std::int64_t total = 0;
  for (const auto& [cat, n] : counts) total += n.as_int();
  Map out;
  out.set("total_count", total);
  out.set("per_category_count", Value(std::move(counts)));
  out.set("detections", Value(std::move(valid)));
  return Value(std::move(out));
}

Value LicensePlateMonitorUseCase::get_total_plate_counts() const {
  Map out;
  out.set(kPlate, static_cast<std::int64_t>(plates_.counted.size()));
  return Value(std::move(out));
}

// ---------------------------------------------------------------- reports

List LicensePlateMonitorUseCase::generate_plate_tracking_stats(const Value& counting_summary, const Value& alerts,
                                                               const Value& config, const Value& frame_number,
                                                               const Value& stream_info) {
  pipeline::require_map(counting_summary, "counting_summary");
  if (!frame_number.is_null() && !frame_number.is_int()) pipeline::bad_argument("frame_number", "int", frame_number);
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (!alerts.is_sequence() && alerts.truthy()) pipeline::bad_argument("alerts", "list", alerts);

  const Map& cs = counting_summary.as_map();
  const Value total = cs.get("total_count", Value(0));
  const Value per = cs.get("per_category_count", Value(Map{}));
  const Value totals = cs.get("total_counts", Value(Map{}));
  const Value dets = cs.get("detections", Value(List{}));
  pipeline::require_map(per, "per_category_count");
  pipeline::require_map(totals, "total_counts");
  if (!dets.is_sequence()) pipeline::bad_argument("detections", "list", dets);

  // Cumulative total: each distinct count once.
  Value sum(0);
  Map distinct;
  for (const auto& [cat, n] : totals.as_map()) {
    if (distinct.contains(n)) continue;
    distinct.set(n, Value(true));
    if (!n.is_numeric()) type_error(std::string("unsupported operand type(s) for +: 'int' and '") + n.type_name() + "'");
    sum = (sum.is_real() || n.is_real()) ? Value(sum.as_real() + n.as_real()) : Value(sum.as_int() + n.as_int());
  }

  const std::string current = get_current_timestamp_str(stream_info, false);
  const std::string start = get_start_timestamp_str(stream_info, false);
  const std::string precise = get_current_timestamp_str(stream_info, true);
  const std::string precise_start = get_start_timestamp_str(stream_info, true);
  const Value camera = get_camera_info_from_stream(stream_info);

  std::vector<std::string> lines{"CURRENT FRAME @ " + current + ":"};
  const bool any = positive(total);
  if (any) {
    std::vector<std::string> phrases;
    for (const auto& [cat, n] : per.as_map()) phrases.push_back(fmt::str(n) + " " + fmt::str(cat));
    std::string text;
    if (phrases.size() == 1) {
      text = phrases[0];
    } else if (!phrases.empty()) {
      for (std::size_t i = 0; i + 1 < phrases.size(); ++i) text += (i ? ", " : "") + phrases[i];
      text += ", and " + phrases.back();
    }
    lines.push_back("\t- " + text + " detected");
    Map retained;
    for (const Value& d : dets.as_list()) {
      const Value* t = det_map(d).find("plate_text");
      if (non_empty(t) && !retained.contains(*t)) retained.set(*t, Value(true));
    }
    if (!retained.empty()) {
      std::string joined;
      for (const auto& [t, _] : retained) joined += (joined.empty() ? "" : ", ") + fmt::str(t);
      lines.push_back("\t- License Plates: " + joined);
    }
  } else {
    lines.push_back("\t- No detections");
  }
  lines.push_back("");
  lines.push_back("TOTAL SINCE " + start + ":");
  lines.push_back("\t- Total Detected: " + fmt::str(sum));
  if (const std::vector<std::string> unique = distinct_plate_texts(); !unique.empty()) {
    lines.push_back("\t- Unique License Plates:");
    for (const auto& t : unique) lines.push_back("\t\t- " + t);
  }
  if (alerts.truthy()) {
    lines.push_back("Alerts: " + fmt::str(det_map(alerts.as_list().front()).get("settings", Value(Map{}))));
  } else {
    lines.push_back("Alerts: None");
  }
  std::string human;
  for (std::size_t i = 0; i < lines.size(); ++i) human += (i ? "\n" : "") + lines[i];

  List current_counts, total_counts, objects;
  for (const auto& [cat, n] : per.as_map())
    if (positive(n) || any) current_counts.push_back(create_count_object(cat, n));
  const bool any_total = positive(sum);
  for (const auto& [cat, n] : totals.as_map())
    if (positive(n) || any_total) total_counts.push_back(create_count_object(cat, n));
  for (const Value& d : dets.as_list()) {
    const Map& m = det_map(d);
    Value mask(List{});
    for (const char* k : {"masks", "segmentation", "mask"})
      if (const Value* v = m.find(k)) {
        mask = *v;
        break;
      }
    objects.push_back(create_detection_object(m.get("category", Value(kPlate)), m.get("bounding_box", Value(Map{})),
                                              mask, m.get("plate_text", Value(""))));
  }
  const Value settings = pipeline::alert_settings_list(attr(config, "alert_config"), case_type);
  Value reset = Value::list({Value::map(
      {{"interval_type", "daily"}, {"reset_time", Value::map({{"value", 9}, {"time_unit", "hour"}})}})});
  List out;
  out.push_back(create_tracking_stats(Value(std::move(total_counts)), Value(std::move(current_counts)),
                                      Value(std::move(objects)), Value(std::move(human)), camera,
                                      alerts.is_null() ? Value(List{}) : alerts, settings, reset, Value(precise),
                                      Value(precise_start)));
  return out;
}

List LicensePlateMonitorUseCase::generate_plate_summary(const Value& summary, const Value& incidents,
                                                        const Value& tracking_stats, const Value& business_analytics,
                                                        const Value& alerts) const {
  pipeline::require_map(summary, "summary");
  pipeline::require_list(incidents, "incidents");
  pipeline::require_list(tracking_stats, "tracking_stats");
  pipeline::require_list(business_analytics, "business_analytics");
  pipeline::require_list(alerts, "alerts");
  std::string text = "Application Name: " + case_type + "\nApplication Version: " + case_version;
  auto first_text = [](const Value& list, const char* dflt) {
    return fmt::str(det_map(list.as_list().front()).get("human_text", Value(dflt)));
  };
  if (incidents.size() > 0) text += "\nIncidents: \n\t" + first_text(incidents, "No incidents detected");
  if (tracking_stats.size() > 0)
    text += "\nTracking Statistics: \t" + first_text(tracking_stats, "No tracking statistics detected");
  if (business_analytics.size() > 0)
    text += "\nBusiness Analytics: \t" + first_text(business_analytics, "No business analytics detected");
  if (incidents.size() == 0 && tracking_stats.size() == 0 && business_analytics.size() == 0)
    text += "\nSummary: No Summary Data";
  return List{Value(std::move(text))};
}

// ---------------------------------------------------------------- clocks

std::string LicensePlateMonitorUseCase::format_timestamp(const Value& timestamp) {
  Value v = timestamp;
  if (v.is_numeric()) v = Value(fmt::strftime(v.as_real(), "%Y-%m-%d-%H:%M:%S.%f UTC"));
  if (!v.is_str()) return fmt::str(v);
  const std::string& s = v.as_str();
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos) return s;
  const std::string main = s.substr(0, dot), rest = s.substr(dot + 1);
  const std::size_t blank = rest.find(' ');
  std::string fraction = blank == std::string::npos ? rest : rest.substr(0, blank);
  const std::string suffix = blank == std::string::npos ? "" : rest.substr(blank);
  fraction = (fraction + "00").substr(0, 2);
  return main + "." + fraction + suffix;
}

std::string LicensePlateMonitorUseCase::get_current_timestamp_str(const Value& stream_info, bool precision,
                                                                  const Value& frame_id) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  pipeline::require_str_or_null(frame_id, "frame_id");
  if (host_prints()) {
    host_print("STREAM INFO-------------------------------");
    host_print(fmt::str(stream_info));
  }
  const pipeline::StreamMode mode = pipeline::stream_mode(stream_info);
  if (mode == pipeline::StreamMode::None) return "00:00:00.00";
  if (mode == pipeline::StreamMode::Video) {
    const Value chunk = stream_info.as_map().get("input_settings", Value(Map{})).get("stream_time", Value("NA"));
    if (host_prints()) host_print("CURRENTTTT TIME------------------------------- " + fmt::str(chunk));
    return format_timestamp(chunk);
  }
  if (precision) return pipeline::precise_now();
  return pipeline::format_timestamp_for_stream(pipeline::stream_time(stream_info));
}

std::string LicensePlateMonitorUseCase::get_start_timestamp_str(const Value& stream_info, bool /*precision*/) {
  pipeline::require_map_or_null(stream_info, "stream_info");
  if (stream_info.is_null() || stream_info.as_map().empty()) return "00:00:00";
  const Value settings = stream_info.as_map().get("input_settings", Value(Map{}));
  if (!settings.is_map())
    attribute_error(std::string("'") + settings.type_name() + "' object has no attribute 'get'");
  const Value start_frame = settings.get("start_frame", Value("na"));
  if (start_timer.is_null() || (start_frame.is_numeric() && start_frame.as_real() == 1.0))
    start_timer = settings.get("stream_time", Value("NA"));
  return format_timestamp(start_timer);
}

std::string LicensePlateMonitorUseCase::plate_tracking_start_time() const {
  return tracking_start_time.is_null() ? "N/A" : format_timestamp(tracking_start_time);
}

}  // namespace orv::usecases
