// Cars counted by their plates, frame by frame, on the tracks that read them. A read counts a car
// on its frame unless evidence ties it to a car already seen; what evidence cannot yet settle
// waits for the next reads of its track, or for frames without them. A total never falls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvane/core/value.hpp"

namespace orv::usecases {

// One plate text read on a frame, on a track (its canonical id).
struct PlateRead {
  Value track;
  std::string text;
};

class PlateCounter {
 public:
  // Listed plate -> the counted cars listed as it.
  using Listed = std::map<std::string, int>;

  // Reads one frame's plate texts (not empty); the closest evidence is judged first (a track's own
  // car, then texts already listed), else list order.
  void read(const std::vector<PlateRead>& frame);

  // Cars counted since the start.
  std::int64_t total() const { return counted_; }
  // The counted cars' plates, one entry per text, in ascending code-point order.
  const Listed& listed() const { return listed_; }
  // The plate of the car a track sees now (nullptr for a track never read).
  const std::string* plate_of(const Value& track) const;
  // Canonical track id -> the plate of the car the track sees now, for every track read.
  Map tracked() const;

  // Frames a track stays unread before it sees a new car: the tracker's lost-track reach.
  static const std::int64_t kReach;
  // Code points a text may have to be a near, partial or fuller read of another (well above
  // plates); a longer text ties to equal texts only.
  static constexpr std::size_t kEvidence = 16;
  // Keys held by the indexes of near and partial reads.
  std::size_t index_keys() const { return near_keys_.size() + exact_keys_.size() + part_keys_.size(); }

 private:
  struct CarText {
    std::string text;
    int reads = 0;    // reads of this text
    int credit = 0;   // reads it counts for: its own when no other text holds it, and those it alone holds
    int holders = 0;  // the car's texts holding it
    int holder = -1;  // the one holding it, when one does
  };
  enum class State : std::uint8_t { Counted, Waiting, Void };
  struct Car {
    std::vector<CarText> texts;  // emptied once the car is older than every reach
    std::vector<std::pair<std::string, int>> misreads;  // texts its tracks misread it as, with their reads
    std::string plate;           // its most credited text
    std::string listed_as;       // the text it is listed under (counted cars)
    std::int64_t first = 0, last = 0;  // frames of its first and last read as itself
    std::int64_t read_on = -1;         // the frame it was last read on as itself
    std::int64_t claimed_on = -1;      // the frame a track last took it on
    std::int32_t track = -1;           // the track that last read it
    std::int32_t partner = -1;         // a waiting car: the car it may be
    int plate_at = -1;                 // index of the plate in texts
    int reads = 0;                     // reads of it as itself
    State state = State::Counted;
    bool recent = false;  // in recent_ (indexed for near and partial reads)
    int plate_credit() const { return plate_at < 0 ? 0 : texts[static_cast<std::size_t>(plate_at)].credit; }
  };
  struct Track {
    Value id;
    std::int32_t car = -1;   // the car it sees now; none once that car has moved to another track
    std::int32_t seen = -1;  // the car it saw last
    std::int64_t last = -1;  // the frame it was last read on
    // Reads in a row of one text that is not the car's (a misread, or the next car).
    std::string run;
    int run_reads = 0;
    bool near_start = false;  // tied to its car by a near read, and not read as that car since
    bool running = false;     // in running_
  };

  std::int32_t track_of(const Value& id);
  void read_one(std::int32_t t, const std::string& text);
  void start(std::int32_t t, const std::string& text, int reads, std::int32_t except);
  bool own_read(const Car& car, const std::string& text) const;
  void credit(std::int32_t c, const std::string& text, int reads);
  void take(std::int32_t t, std::int32_t c);
  std::int32_t new_car(std::int32_t t, State state);
  void count(std::int32_t c);
  void plate_changed(std::int32_t c);
  void clear_run(Track& track, bool to_car);
  void settle();
  void index(std::int32_t c, bool add);
  void file(std::int32_t c, const std::string& text, bool add);
  template <class Test>
  bool has_text(std::int32_t c, Test test) const;
  void remember(std::int32_t c);

  Map track_index_;  // canonical track id -> index into tracks_
  std::vector<Track> tracks_;
  std::vector<Car> cars_;
  std::int64_t counted_ = 0;
  Listed listed_;
  std::unordered_map<std::string, std::int32_t> by_text_;  // every text a counted car was listed as
  // Recent counted cars (read within the reach), by their texts with up to two characters dropped,
  // by their texts, and by the parts of their texts.
  // (Keys are hashes of those texts: a match is checked against the texts.)
  using Keys = std::unordered_multimap<std::uint64_t, std::int32_t>;
  Keys near_keys_, exact_keys_, part_keys_;
  std::vector<std::int32_t> recent_, waiting_, running_;
  std::int64_t now_ = 0;
};

}  // namespace orv::usecases
