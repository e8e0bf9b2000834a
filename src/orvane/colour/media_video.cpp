// Video intake: the frame size a clip declares (container headers and, for Motion JPEG in AVI,
// each frame's own header), checked against the image limit before anything is decoded, and the
// capture opened and read with the host's other threads free (a FIFO copied to a temporary file
// first: the decoder never waits on one). Files are read, never mapped: one truncated meanwhile
// (a recording rotated) is an error, not a fault.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <opencv2/videoio/registry.hpp>

#include "orvane/colour/endian.hpp"
#include "orvane/colour/media.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::colour::media {

namespace {

using Size = std::optional<ImageSize>;

using endian::be;
using endian::le;
std::uint64_t side32(std::string_view b, std::size_t at) {  // a signed little-endian side
  return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le(b, at, 4)))));
}

// Sides are capped at 2^31 (past any limit), so the product cannot wrap.
std::uint64_t pixels(std::uint64_t w, std::uint64_t h) {
  return std::min<std::uint64_t>(w, 1ULL << 31) * std::min<std::uint64_t>(h, 1ULL << 31);
}

// The larger of the declarations met so far, by pixels.
struct Largest {
  Size size;
  void take(std::uint64_t w, std::uint64_t h) {
    if (!size || pixels(w, h) > pixels(size->width, size->height)) size = ImageSize{w, h};
  }
};

// A clip's bytes: in memory, or an open file read where the parsers look (a file that shrinks
// meanwhile fails with OSError, never a fault of a mapping's pages).
class Bytes {
 public:
  explicit Bytes(std::string_view mem) : mem_(mem), size_(mem.size()) {}
  Bytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes from `at`, at most n of them; clipped to the end.
  Bytes sub(std::uint64_t at, std::uint64_t n) const {
    Bytes b = *this;
    at = std::min(at, size_);
    b.start_ += at;
    b.size_ = std::min(n, size_ - at);
    if (fd_ < 0) b.mem_ = mem_.substr(at, b.size_);
    return b;
  }
  // A copy of the bytes from `at`, at most n of them; clipped to the end.
  std::string get(std::uint64_t at, std::uint64_t n) const {
    const Bytes b = sub(at, n);
    if (fd_ < 0) return std::string(b.mem_);
    std::string out(static_cast<std::size_t>(b.size_), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t r = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(b.start_ + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) os_error("Video file shrank or failed while it was read");
      done += static_cast<std::size_t>(r);
    }
    return out;
  }

 private:
  std::string_view mem_;
  int fd_ = -1;
  std::uint64_t start_ = 0, size_ = 0;
};

// What of a chunk is read whole for the headers inside it (sample descriptions, a Motion JPEG
// frame's header segments).
constexpr std::uint64_t kChunkRead = std::uint64_t{16} << 20;
constexpr std::uint64_t kHeadRead = std::uint64_t{64} << 10;

// ---- AVI: the main header, each video stream's format, and every Motion JPEG frame's own size.

void avi_chunks(const Bytes& b, int depth, Largest& out, bool& video_stream) {
  std::uint64_t at = 0;
  while (at + 8 <= b.size()) {
    const std::string head = b.get(at, 8);
    const std::string_view id = std::string_view(head).substr(0, 4);
    const std::uint64_t size = le(head, 4, 4);
    const Bytes data = b.sub(at + 8, size);
    if ((id == "RIFF" || id == "LIST") && data.size() >= 4 && depth < 8) {
      avi_chunks(data.sub(4, data.size()), depth + 1, out, video_stream);
    } else if (id == "avih" && data.size() >= 40) {
      const std::string d = data.get(0, 40);
      out.take(le(d, 32, 4), le(d, 36, 4));
    } else if (id == "strh" && data.size() >= 4) {
      video_stream = data.get(0, 4) == "vids";
    } else if (id == "strf" && video_stream && data.size() >= 12) {
      const std::string d = data.get(0, 12);
      out.take(side32(d, 4), side32(d, 8));
    } else if (id.substr(2) == "dc" || id.substr(2) == "db") {
      const std::string start = data.get(0, 2);
      if (start == "\xFF\xD8") {
        // The frame's header segments mostly fit its first bytes; the whole frame when not.
        Size s = declared_image_size(data.get(0, kHeadRead));
        if (!s && data.size() > kHeadRead) s = declared_image_size(data.get(0, kChunkRead));
        if (s) out.take(s->width, s->height);
      }
    }
    at += 8 + size + (size & 1);
  }
}

// ---- ISO base media (MP4, MOV): each track's header, and the sample entries of video tracks.

struct Track {
  bool video = false;
  Largest sample_entries;
};

void iso_boxes(const Bytes& b, int depth, Largest& out, Track* track) {
  std::uint64_t at = 0;
  while (at + 8 <= b.size()) {
    const std::string head = b.get(at, 16);
    std::uint64_t size = be(head, 0, 4);
    std::uint64_t header = 8;
    if (size == 1) {
      if (at + 16 > b.size()) return;
      size = be(head, 8, 8);
      header = 16;
    } else if (size == 0) {
      size = b.size() - at;
    }
    if (size < header) return;
    const std::string_view type = std::string_view(head).substr(4, 4);
    const Bytes data = b.sub(at + header, size - header);
    if (type == "trak" && depth < 8) {
      Track t;
      iso_boxes(data, depth + 1, out, &t);
      if (t.video && t.sample_entries.size) out.take(t.sample_entries.size->width, t.sample_entries.size->height);
    } else if ((type == "moov" || type == "mdia" || type == "minf" || type == "stbl") && depth < 8) {
      iso_boxes(data, depth + 1, out, track);
    } else if (type == "tkhd" && !data.empty()) {
      // Width and height in 16.16 fixed point, after the times, the matrix and the rest.
      const std::string d = data.get(0, 96);
      const std::size_t w = d[0] == 1 ? 88 : 76;
      if (d.size() >= w + 8) out.take(be(d, w, 4) >> 16, be(d, w + 4, 4) >> 16);
    } else if (type == "hdlr" && track && data.size() >= 12) {
      track->video = data.get(8, 4) == "vide";
    } else if (type == "stsd" && track && data.size() >= 8) {
      // Visual sample entries: the size, the type, 8 bytes, 16 bytes, then width and height.
      const std::string d = data.get(0, kChunkRead);
      std::size_t e = 8;
      for (std::uint64_t n = be(d, 4, 4); n > 0 && e + 36 <= d.size(); --n) {
        track->sample_entries.take(be(d, e + 32, 2), be(d, e + 34, 2));
        const std::uint64_t entry = be(d, e, 4);
        if (entry < 8) break;
        e += entry;
      }
    }
    if (size > b.size() - at) return;
    at += size;
  }
}

// ---- Matroska, WebM: PixelWidth and PixelHeight of each track's video settings.

// A variable-length integer at `at`: its value (the length marker kept for ids) and its length.
bool ebml_vint(std::string_view b, std::size_t at, bool keep_marker, std::uint64_t& value, std::size_t& len) {
  if (at >= b.size()) return false;
  const auto first = static_cast<unsigned char>(b[at]);
  if (first == 0) return false;
  len = 1;
  while (!(first & (0x80 >> (len - 1)))) ++len;
  if (at + len > b.size()) return false;
  value = keep_marker ? first : first & (0xFF >> len);
  for (std::size_t i = 1; i < len; ++i) value = (value << 8) | static_cast<unsigned char>(b[at + i]);
  return true;
}

void ebml_elements(const Bytes& b, int depth, Largest& out, std::uint64_t* width, std::uint64_t* height) {
  constexpr std::uint64_t kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kVideo = 0xE0,
                          kPixelWidth = 0xB0, kPixelHeight = 0xBA, kCluster = 0x1F43B675;
  std::uint64_t at = 0;
  while (at < b.size()) {
    const std::string head = b.get(at, 16);  // an id and a size take 16 bytes at most
    std::uint64_t id = 0, size = 0;
    std::size_t id_len = 0, size_len = 0;
    if (!ebml_vint(head, 0, true, id, id_len) || !ebml_vint(head, id_len, false, size, size_len)) return;
    const std::uint64_t start = at + id_len + size_len;
    // A size of all ones is unknown: the element runs to the end of its parent.
    const bool unknown = size == (std::uint64_t{1} << (7 * size_len)) - 1;
    const std::uint64_t len = unknown ? b.size() - start : std::min<std::uint64_t>(size, b.size() - start);
    const Bytes data = b.sub(start, len);
    if (id == kCluster) return;  // frames follow: every track was declared before them
    if ((id == kSegment || id == kTracks) && depth < 8) {
      ebml_elements(data, depth + 1, out, nullptr, nullptr);
    } else if ((id == kTrackEntry) && depth < 8) {
      std::uint64_t w = 0, h = 0;
      ebml_elements(data, depth + 1, out, &w, &h);
      out.take(w, h);
    } else if (id == kVideo && width && depth < 8) {
      ebml_elements(data, depth + 1, out, width, height);
    } else if ((id == kPixelWidth || id == kPixelHeight) && width && len <= 8) {
      (id == kPixelWidth ? *width : *height) = be(data.get(0, len), 0, static_cast<int>(len));
    }
    at = start + len;
  }
}

void check_frame_size(std::uint64_t w, std::uint64_t h) {
  const std::uint64_t limit = max_image_pixels();
  if (pixels(w, h) > limit)
    value_error("Video frame too large: " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels, more than the limit of " + std::to_string(limit) + " pixels (ORVANE_MAX_IMAGE_PIXELS)");
}

std::optional<ImageSize> declared_size(const Bytes& b) {
  Largest out;
  const std::string head = b.get(0, 12);
  if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 3) == "AVI") {
    bool video_stream = false;
    avi_chunks(b, 0, out, video_stream);
  } else if (head.size() >= 4 && be(head, 0, 4) == 0x1A45DFA3) {
    ebml_elements(b, 0, out, nullptr, nullptr);
  } else if (head.size() >= 8) {
    iso_boxes(b, 0, out, nullptr);
  }
  return out.size;
}

// A descriptor closed with its holder; a file removed with its holder.
struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};
struct OwnedFile {
  std::string path;
  OwnedFile() = default;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// The file a video path names, opened without waiting for a peer: a regular file as it is, a FIFO
// read whole into a temporary file (removed with this) that the decoder reads in its place. The
// decoder is never handed a FIFO: its open and reads wait for the writer with signals retried or
// lost, under a lock of the decoder's that every other open in the process waits for.
class VideoSource {
 public:
  explicit VideoSource(const std::string& path) : path_(path) {
    host_blocking([&] {
      file_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (file_.fd >= 0 && ::fstat(file_.fd, &st_) != 0) st_.st_mode = 0;
    });
    if (file_.fd >= 0 && S_ISFIFO(st_.st_mode)) spool();
  }

  // What the decoder opens: the path, or the FIFO's copy.
  const std::string& path() const { return copy_.path.empty() ? path_ : copy_.path; }

  // The frame size the clip's headers declare, for a regular file (or a FIFO's copy).
  Size declared() const {
    if (file_.fd < 0 || !S_ISREG(st_.st_mode) || st_.st_size <= 0) return std::nullopt;
    Size size;
    bool shrank = false;
    host_blocking([&] {
      try {
        size = declared_video_size(file_.fd, static_cast<std::uint64_t>(st_.st_size));
      } catch (const HostError&) {
        shrank = true;
      } catch (const std::exception&) {
      }
    });
    if (shrank) os_error("Video file shrank or failed while it was read: " + path_);
    return size;
  }

 private:
  // Copies the FIFO to its end (its writer closing it) into a temporary file named like the
  // FIFO, waiting for data in slices of kWaitSlice with a look for signals after each.
  void spool() {
    OwnedFd fifo;
    std::swap(fifo.fd, file_.fd);
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    const std::string ext = std::filesystem::path(path_).extension().string();
    const std::string suffix = ext.size() <= 16 ? ext : std::string();
    std::string name = (dir / ("tmpXXXXXXXX" + suffix)).string();
    int err = 0;
    host_blocking([&] {
      file_.fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
      err = errno;
    });
    if (file_.fd < 0) fmt::os_error_at(err, name);
    copy_.path = name;
    std::string chunk(std::size_t{1} << 20, '\0');
    for (;;) {
      ssize_t got = -1;
      err = 0;
      host_blocking([&] {
        pollfd p{fifo.fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitSlice) <= 0) return;  // nothing yet, or a signal
        got = ::read(fifo.fd, chunk.data(), chunk.size());
        if (got < 0 && errno != EAGAIN && errno != EINTR) err = errno;
      });
      check_interrupts_now();
      if (err) fmt::os_error_at(err, path_);
      if (got == 0) break;  // its writer closed it
      if (got > 0) err = fmt::write_all_unlocked(file_.fd, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
      if (err) fmt::os_error_at(err, name);
    }
    if (fmt::unlocked_call([&] { return ::fstat(file_.fd, &st_); }) != 0) fmt::os_error_at(errno, name);
  }

  static constexpr int kWaitSlice = 50;  // milliseconds

  std::string path_;
  OwnedFile copy_;
  OwnedFd file_;
  struct stat st_ {};
};

}  // namespace

std::optional<ImageSize> declared_video_size(std::string_view b) { return declared_size(Bytes(b)); }

std::optional<ImageSize> declared_video_size(int fd, std::uint64_t size) { return declared_size(Bytes(fd, size)); }

cv::VideoCapture open_video(const std::string& path) {
  VideoSource source(path);
  if (const Size declared = source.declared()) check_frame_size(declared->width, declared->height);
  // The backends in the order the capture's own search tries them, on a regular file (or what the
  // decoder takes a path for: a device, an image sequence); a signal that came while one tried
  // is acted on before the next is tried: an interrupt ends the search.
  cv::VideoCapture cap;
  for (const cv::VideoCaptureAPIs api : cv::videoio_registry::getStreamBackends()) {
    host_blocking([&] {
      try {
        cap.open(source.path(), api);
      } catch (const std::exception&) {
        cap.release();
      }
    });
    check_interrupts_now();
    if (cap.isOpened()) break;
  }
  // What the decoder found, for a clip whose container is not read above.
  if (cap.isOpened()) {
    const double w = cap.get(cv::CAP_PROP_FRAME_WIDTH), h = cap.get(cv::CAP_PROP_FRAME_HEIGHT);
    if (w > 0 && h > 0 && w < 1e12 && h < 1e12) check_frame_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
  }
  return cap;
}

bool read_frame(cv::VideoCapture& cap, cv::Mat& frame) {
  bool ok = false;
  host_blocking([&] {
    try {
      ok = cap.read(frame) && !frame.empty();
    } catch (const std::exception&) {
      ok = false;
    }
  });
  check_interrupts_now();  // a read that a signal cut short is no end of the video
  return ok;
}

}  // namespace orv::colour::media
