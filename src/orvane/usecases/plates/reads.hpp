// What the plate counter takes: a frame's reads, and the settings it counts them by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvane/core/value.hpp"

namespace orv::usecases {

// One plate text read on a frame, on a track (its canonical id). A null track is a read the
// tracker gave no track: a track of its own, on its frame only, unless the read has a sighting.
struct PlateRead {
  Value track;
  std::string text;
  // The tracker's own handle of the track it was read on, from the track's founding (0: none).
  // The reads of one handle are one track: without an id while the tracker has not confirmed it
  // (a sighting; one the tracker no longer holds has ended), then under the id it is given; an id
  // another handle had names this one from then on, and that one has ended. An empty text: the
  // track is in view, unread.
  std::int64_t sighting = 0;
  // False for a sighting the tracker holds without its box on this frame (an empty text): in view
  // as far as the tracker knows, its box gone.
  bool boxed = true;
};

// The windows and read counts of the plate counter, checked when a counter is made (check()).
struct PlateCounterSettings {
  // Frames the tracker keeps a lost track: a track unread this long has ended, and no wait and
  // no "moments before" lasts longer. 0 or more.
  std::int64_t reach = 60;
  // Reads as its track's most read text that make a text steady (a car's plate). 1 or more.
  int steady = 3;
  // Reads as its track's most read text, read more than any other, after which a car's plate is
  // firm: a near text read in a row is then the next car, not the car's plate read right at last.
  // `steady` or more.
  int firm = 4;
  // Reads in a row of a different text that make the next car on a track: a text far from the
  // plate, one near it, and one the track read before (the car's own misread). 1 or more each.
  int next_far = 3, next_near = 4, next_seen = 12;
  // Reads in a row of a text nothing ties to a car not yet firm that make the next car. 1 or more.
  int next_weak = 2;
  // Edits (a swap of neighbours one) from which a text is far from a plate: more than a misread
  // makes (two), and at most kMostFarEdits (edits() searches up to 4^far_edits branches).
  int far_edits = 3;
  static constexpr int kMostFarEdits = 6;
  // Code points a text may have to be near, partial or fuller to another (well above plates);
  // a longer text ties to equal texts only. At most kMostEvidence (a text's keys grow with its
  // length squared).
  std::size_t evidence = 16;
  static constexpr std::size_t kMostEvidence = 64;
  // Listed cars a read may be near and still tie weakly to one of them (a track read once or
  // twice): near more, it is weak evidence for none.
  std::size_t weak_ties = 2;
  // Texts the consensus of a track keeps; reads of further texts count as reads only. 1 or more.
  std::size_t track_texts = 32;
  // Frames a car may go unread between two of its reads, or its track's box out of view (a box
  // that blinks), and have stayed in view: longer, it was out of view between them (seen again,
  // not coming into view; another car may have come). 0 or more.
  std::int64_t away = 2;
  // Frames after its last read (or a glimpse of it) a car is still in view: a near read on a
  // track of its own then may be its misread, and a new track's first read its car first seen
  // there. 0 or more.
  std::int64_t in_view = 1;
  // Frames from one read of a text on a sighting the tracker dropped to the next that keep the
  // text read in a row (one car in view the tracker does not follow). 1 or more.
  std::int64_t in_row = 1;
  // Reads of a car kept count of (more count as this many): 2 to 255.
  int car_reads = 255;
  // Frames in view in a row, and out of view before them, a track keeps count of: 2 to 255.
  int view_frames = 255;

  // The settings of a counter on the tracks of a tracker that keeps a lost track `reach` frames
  // (the tracker's own check refuses a negative one).
  static PlateCounterSettings with_reach(std::int64_t reach) {
    PlateCounterSettings s;
    s.reach = reach;
    return s;
  }
  // Throws std::invalid_argument naming the first setting out of its range.
  void check() const;
};

}  // namespace orv::usecases
