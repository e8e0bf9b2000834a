// The built-in text reader: Tesseract's LSTM engine with the language data installed on
// the machine. Words are grouped into reads the way a scene-text reader reports them.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/ocr/glyphpull.hpp"
#include "orvane/ocr/preprocessing.hpp"

namespace orv::ocr {

namespace {

// Runs Tesseract's parallel steps (its OpenMP loops) on the calling thread alone while it lives.
// A plate crop is read faster so than by a thread team on a busy machine, and a team made before
// a fork has no threads in the child, where its first parallel step would wait for ever. The
// setting (OpenMP's max-active-levels) is the calling thread's own and is put back after.
class OneThread {
 public:
  OneThread() {
    if (omp().set) {
      saved_ = omp().get();
      omp().set(0);
    }
  }
  ~OneThread() {
    if (omp().set) omp().set(saved_);
  }
  OneThread(const OneThread&) = delete;
  OneThread& operator=(const OneThread&) = delete;

 private:
  struct Omp {
    int (*get)() = nullptr;
    void (*set)(int) = nullptr;
  };
  // The OpenMP runtime Tesseract loaded, if it was built with one.
  static const Omp& omp() {
    static const Omp o = [] {
      Omp found;
      void* lib = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
      if (!lib) return found;
      found.get = reinterpret_cast<int (*)()>(::dlsym(lib, "omp_get_max_active_levels"));
      found.set = reinterpret_cast<void (*)(int)>(::dlsym(lib, "omp_set_max_active_levels"));
      if (!found.get || !found.set) found = Omp{};
      return found;
    }();
    return o;
  }
  int saved_ = 0;
};

// Reader language codes and Tesseract's names for them.
const std::map<std::string, std::string>& language_table() {
  static const std::map<std::string, std::string> t{
      {"en", "eng"}, {"ar", "ara"}, {"hi", "hin"}, {"fa", "fas"}, {"ur", "urd"}, {"fr", "fra"},
      {"de", "deu"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"}, {"nl", "nld"}, {"ru", "rus"},
      {"tr", "tur"}, {"pl", "pol"}, {"bn", "ben"}, {"ta", "tam"}, {"te", "tel"}, {"mr", "mar"},
      {"ne", "nep"}, {"ja", "jpn"}, {"ko", "kor"}, {"ch_sim", "chi_sim"}, {"ch_tra", "chi_tra"},
      {"th", "tha"}, {"vi", "vie"}, {"id", "ind"}, {"ms", "msa"}};
  return t;
}

double num(const Map& kw, const char* key, double dflt) {
  const Value* v = kw.find(key);
  if (!v || v->is_null()) return dflt;
  if (!v->is_numeric()) type_error(std::string(key) + " must be a number, got " + v->type_name());
  return v->as_real();
}

std::string chars(const Map& kw, const char* key) {
  const Value* v = kw.find(key);
  if (!v || v->is_null()) return "";
  if (!v->is_str()) type_error(std::string(key) + " must be a string of characters, got " + v->type_name());
  return v->as_str();
}

bool flag(const Map& kw, const char* key) {
  const Value* v = kw.find(key);
  return v && v->truthy();
}

bool raw_detail(const Map& kw) {
  const Value* v = kw.find("detail");
  return v && *v == Value(0);
}

struct Word {
  cv::Rect box;  // in pixels of the image handed to the reader
  std::string text;
  double conf = 0;
  int line = 0;
};

struct Read {
  cv::Rect box;
  std::string text;
  double conf = 0;
  int parts = 1;  // words in the read
};

// The image as Tesseract wants it: grey, scaled, with a margin of background.
struct Prepared {
  cv::Mat gray;
  double scale = 1;
  int pad = 0;
  cv::Rect to_source(int l, int t, int r, int b, const cv::Size& src) const {
    auto back = [&](int v, int lim) {
      return std::clamp(static_cast<int>(std::lround((v - pad) / scale)), 0, lim);
    };
    int x0 = back(l, src.width), y0 = back(t, src.height), x1 = back(r, src.width), y1 = back(b, src.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  }
};

cv::Mat grey_of(const cv::Mat& src) {
  cv::Mat gray;
  switch (src.channels()) {
    case 1: gray = src; break;
    case 3: cv::cvtColor(src, gray, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(src, gray, cv::COLOR_BGRA2GRAY); break;
    default: value_error("images must have 1, 3 or 4 channels");
  }
  return gray;
}

Prepared prepare(const cv::Mat& src, const Map& kw, bool single_region) {
  Prepared p;
  cv::Mat gray = grey_of(src);
  // Low-contrast text is stretched before reading.
  int hist[256] = {0};
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* row = gray.ptr<uchar>(y);
    for (int x = 0; x < gray.cols; ++x) ++hist[row[x]];
  }
  const double total = static_cast<double>(gray.total());
  int low = 0, high = 255;
  for (double acc = 0; low < 255 && (acc += hist[low]) < 0.1 * total;) ++low;
  for (double acc = 0; high > 0 && (acc += hist[high]) < 0.1 * total;) --high;
  const double contrast = (high - low) / std::max(10.0, static_cast<double>(high + low));
  if (contrast < num(kw, "contrast_ths", 0.1) && contrast < num(kw, "adjust_contrast", 0.5)) {
    const double ratio = 200.0 / std::max(10, high - low);
    cv::Mat adj;
    gray.convertTo(adj, CV_8U, ratio, (25 - low) * ratio);
    gray = adj;
  }
  double scale = num(kw, "mag_ratio", 1.0);
  if (!(scale > 0)) scale = 1.0;
  // A single line of text (a plate crop) is read best at some thirty pixels or more.
  if (single_region && gray.rows * scale < 48) scale = 48.0 / gray.rows;
  const double canvas = num(kw, "canvas_size", 2560);
  const double longest = std::max(gray.rows, gray.cols) * scale;
  if (canvas > 0 && longest > canvas) scale = canvas / std::max(gray.rows, gray.cols);
  cv::Mat scaled = gray;
  if (std::abs(scale - 1.0) > 1e-9) {
    cv::resize(gray, scaled, cv::Size(), scale, scale, scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
  }
  // Margin in the colour of the image's border, so that text touching the edge is seen.
  std::vector<uchar> edge;
  for (int x = 0; x < scaled.cols; ++x) {
    edge.push_back(scaled.at<uchar>(0, x));
    edge.push_back(scaled.at<uchar>(scaled.rows - 1, x));
  }
  for (int y = 0; y < scaled.rows; ++y) {
    edge.push_back(scaled.at<uchar>(y, 0));
    edge.push_back(scaled.at<uchar>(y, scaled.cols - 1));
  }
  std::nth_element(edge.begin(), edge.begin() + edge.size() / 2, edge.end());
  p.pad = std::max(10, scaled.rows / 4);
  // Isolated: a crop that is part of a larger image takes no pixels from around it.
  cv::copyMakeBorder(scaled, p.gray, p.pad, p.pad, p.pad, p.pad, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED,
                     cv::Scalar(edge[edge.size() / 2]));
  p.scale = scale;
  return p;
}

cv::Mat rotate(const cv::Mat& m, int angle) {
  cv::Mat out;
  if (angle == 90) cv::rotate(m, out, cv::ROTATE_90_CLOCKWISE);
  else if (angle == 180) cv::rotate(m, out, cv::ROTATE_180);
  else cv::rotate(m, out, cv::ROTATE_90_COUNTERCLOCKWISE);
  return out;
}

// A point of an image rotated clockwise by angle, in the unrotated image (w x h).
cv::Point unrotate(cv::Point p, int angle, int w, int h) {
  if (angle == 90) return {p.y, h - p.x};
  if (angle == 180) return {w - p.x, h - p.y};
  if (angle == 270) return {w - p.y, p.x};
  return p;
}

Value point(cv::Point p) { return Value::list({p.x, p.y}); }

// The four corners of r, read in an image rotated by angle, in the unrotated image (w x h)
// moved by `at`.
Value quad(const cv::Rect& r, int angle = 0, int w = 0, int h = 0, cv::Point at = {}) {
  cv::Point pts[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
  List out;
  for (auto& p : pts) out.push_back(point(unrotate(p, angle, w, h) + at));
  return Value(std::move(out));
}

// Reads are lines of text, as a scene-text reader reports them. The words Tesseract puts on
// one line join with a blank while they keep the line's height and centre (a plate's words
// stay one text); reads side by side on one row then join across a gap of at most width_ths
// of their height.
std::vector<Read> group_words(std::vector<Word> words, const Map& kw) {
  const double width_ths = num(kw, "width_ths", 0.5);
  const double ycenter_ths = num(kw, "ycenter_ths", 0.5);
  const double height_ths = num(kw, "height_ths", 0.5);
  // Thresholds are relative to a text region's height, which for a scene-text detector runs
  // about half again as tall as the glyph boxes that Tesseract reports.
  auto height = [](const cv::Rect& a, const cv::Rect& b) { return 1.5 * (a.height + b.height) / 2.0; };
  auto aligned = [&](const cv::Rect& a, const cv::Rect& b) {
    const double h = height(a, b);
    const double dy = std::abs((b.y + b.height / 2.0) - (a.y + a.height / 2.0));
    return dy <= ycenter_ths * h && std::abs(b.height - a.height) <= height_ths * h;
  };
  auto join = [](Read& into, const Read& r) {
    into.box |= r.box;
    into.text += " " + r.text;
    into.conf = (into.conf * into.parts + r.conf * r.parts) / (into.parts + r.parts);
    into.parts += r.parts;
  };
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
    return a.line != b.line ? a.line < b.line : a.box.x < b.box.x;
  });
  std::vector<Read> lines;
  int last_line = -1;
  for (const Word& w : words) {
    const Read r{w.box, w.text, w.conf};
    if (!lines.empty() && w.line == last_line && aligned(lines.back().box, w.box)) {
      join(lines.back(), r);
    } else {
      lines.push_back(r);
    }
    last_line = w.line;
  }
  // Left to right, each read joins the first read on its row that ends close enough before it.
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lines[a].box.x < lines[b].box.x; });
  std::vector<bool> joined(lines.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    Read& r = lines[order[k]];
    for (std::size_t j = 0; j < k; ++j) {
      Read& left = lines[order[j]];
      if (joined[order[j]] || !aligned(left.box, r.box)) continue;
      if (r.box.x - (left.box.x + left.box.width) > width_ths * height(left.box, r.box)) continue;
      join(left, r);
      joined[order[k]] = true;
      break;
    }
  }
  const double min_size = num(kw, "min_size", 10);
  const double add_margin = num(kw, "add_margin", 0.1);
  std::vector<Read> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Read& r = lines[i];
    if (joined[i] || std::max(r.box.width, r.box.height) < min_size) continue;
    int m = static_cast<int>(add_margin * std::min(r.box.width, r.box.height));
    r.box = cv::Rect(r.box.x - m, r.box.y - m, r.box.width + 2 * m, r.box.height + 2 * m);
    kept.push_back(std::move(r));
  }
  return kept;
}

// Reads that lie close together, top to bottom, joined into paragraphs.
std::vector<Read> paragraphs(std::vector<Read> reads) {
  std::stable_sort(reads.begin(), reads.end(), [](const Read& a, const Read& b) { return a.box.y < b.box.y; });
  std::vector<Read> out;
  for (Read& r : reads) {
    if (!out.empty()) {
      Read& p = out.back();
      const int h = std::max(1, r.box.height);
      const bool near_y = r.box.y - (p.box.y + p.box.height) <= h;
      const bool near_x = r.box.x <= p.box.x + p.box.width + h && r.box.x + r.box.width + h >= p.box.x;
      if (near_y && near_x) {
        p.box |= r.box;
        p.text += " " + r.text;
        continue;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

class TesseractReader final : public TextReader {
 public:
  explicit TesseractReader(const ReaderSettings& s) {
    if (!s.lang_list.is_sequence()) type_error("lang_list must be a list of language codes");
    std::string langs;
    for (const Value& code : s.lang_list.as_list()) {
      if (!code.is_str()) type_error("language codes must be strings, got " + std::string(code.type_name()));
      auto it = language_table().find(code.as_str());
      if (it == language_table().end()) value_error(code.as_str() + " is not supported");
      if (!langs.empty()) langs += "+";
      langs += it->second;
    }
    if (langs.empty()) value_error("lang_list must name at least one language");
    std::string dir;
    if (s.model_storage_directory.is_str()) {
      dir = s.model_storage_directory.as_str();
    } else if (const char* env = std::getenv("TESSDATA_PREFIX")) {
      dir = env;
    } else {
      for (const char* d : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"})
        if (std::filesystem::is_directory(d)) dir = d;
    }
    // Only installed data is used; nothing is fetched, whatever download_enabled says.
    if (!dir.empty()) {
      std::size_t start = 0;
      while (start <= langs.size()) {
        std::size_t end = langs.find('+', start);
        std::string name = langs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!std::filesystem::exists(std::filesystem::path(dir) / (name + ".traineddata")))
          os_error("no recognition data for '" + name + "' in " + dir + " (nothing is downloaded)");
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    if (api_.Init(dir.empty() ? nullptr : dir.c_str(), langs.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
      runtime_error("the text reader could not load its data for " + langs);
    api_.SetVariable("debug_file", "/dev/null");
    detector_ = s.detector.truthy();
    recognizer_ = s.recognizer.truthy();
  }
  ~TesseractReader() override { api_.End(); }

  Value readtext(const Image& image, const Map& kw) override {
    if (!detector_ || !recognizer_) runtime_error("readtext needs a reader made with its detector and recognizer");
    const cv::Mat& src = image.mat;
    if (src.empty()) return Value(List{});
    std::vector<int> angles{0};
    if (const Value* ri = kw.find("rotation_info"); ri && !ri->is_null()) {
      if (!ri->is_sequence()) type_error("rotation_info must be a list of angles");
      for (const Value& a : ri->as_list()) {
        std::int64_t deg = host_int(a);
        if (deg != 90 && deg != 180 && deg != 270) value_error("rotation_info angles must be 90, 180 or 270");
        angles.push_back(static_cast<int>(deg));
      }
    }
    // A plate cut with a margin is read on its panel alone: the body around the plate and the
    // plate's border hide the characters from the reader. The whole crop is read when the
    // panel holds no text.
    const cv::Rect panel = plate_panel(grey_of(src));
    if (panel.area() < src.cols * src.rows) {
      auto [reads, angle] = best_reads(src(panel), angles, kw);
      if (!reads.empty()) return reads_value(std::move(reads), kw, angle, panel.width, panel.height, panel.tl());
    }
    auto [reads, angle] = best_reads(src, angles, kw);
    return reads_value(std::move(reads), kw, angle, src.cols, src.rows);
  }

  Value detect(const Image& image, const Map& kw) override {
    if (!detector_) runtime_error("detect needs a reader made with its detector");
    // Layout analysis alone misses text inside frames (a plate's border), so regions come
    // from a full read whose texts are dropped.
    List horizontal;
    if (!image.mat.empty()) {
      for (const Read& r : group_words(words(image.mat, kw, tesseract::PSM_SPARSE_TEXT), kw)) {
        horizontal.push_back(Value::list({r.box.x, r.box.x + r.box.width, r.box.y, r.box.y + r.box.height}));
      }
    }
    return Value::tuple({Value(std::move(horizontal)), Value(List{})});
  }

  Value recognize(const Image& image, const Map& kw) override {
    if (!recognizer_) runtime_error("recognize needs a reader made with its recognizer");
    const cv::Mat& src = image.mat;
    struct Region {
      cv::Rect rect;
      Value box;
    };
    std::vector<Region> regions;
    const cv::Rect all(0, 0, src.cols, src.rows);
    auto list_of = [&](const char* key) -> const List* {
      const Value* v = kw.find(key);
      if (!v || v->is_null()) return nullptr;
      if (!v->is_sequence()) type_error(std::string(key) + " must be a list");
      return &v->as_list();
    };
    if (const List* hl = list_of("horizontal_list")) {
      for (const Value& r : *hl) {
        if (!r.is_sequence() || r.size() != 4) value_error("horizontal_list holds [x_min, x_max, y_min, y_max] boxes");
        const List& b = r.as_list();
        int x0 = static_cast<int>(host_int(b[0])), x1 = static_cast<int>(host_int(b[1]));
        int y0 = static_cast<int>(host_int(b[2])), y1 = static_cast<int>(host_int(b[3]));
        regions.push_back({cv::Rect(x0, y0, x1 - x0, y1 - y0),
                           Value::list({Value::list({x0, y0}), Value::list({x1, y0}), Value::list({x1, y1}),
                                        Value::list({x0, y1})})});
      }
    }
    if (const List* fl = list_of("free_list")) {
      for (const Value& q : *fl) {
        if (!q.is_sequence() || q.size() != 4) value_error("free_list holds four-point regions");
        std::vector<cv::Point> pts;
        List box;
        for (const Value& p : q.as_list()) {
          if (!p.is_sequence() || p.size() < 2) value_error("free_list holds four-point regions");
          int x = static_cast<int>(host_int(p.as_list()[0])), y = static_cast<int>(host_int(p.as_list()[1]));
          pts.emplace_back(x, y);
          box.push_back(Value::list({x, y}));
        }
        regions.push_back({cv::boundingRect(pts), Value(std::move(box))});
      }
    }
    if (regions.empty() && !src.empty()) regions.push_back({all, quad(all)});
    std::vector<Read> reads;
    List boxes;
    for (const Region& rg : regions) {
      cv::Rect r = rg.rect & all;
      Read read{rg.rect, "", 0};
      if (r.area() > 0) {
        auto ws = words(src(r), kw, tesseract::PSM_SINGLE_LINE);
        for (const Word& w : ws) {
          read.text += (read.text.empty() ? "" : " ") + w.text;
          read.conf += w.conf / ws.size();
        }
      }
      reads.push_back(read);
      boxes.push_back(rg.box);
    }
    if (flag(kw, "paragraph")) return reads_value(reads, kw, 0, src.cols, src.rows);
    List out;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (raw_detail(kw)) out.push_back(reads[i].text);
      else out.push_back(Value::tuple({boxes[i], reads[i].text, reads[i].conf}));
    }
    return Value(std::move(out));
  }

 private:
  // The reads of the angle whose reads are the most confident on average.
  std::pair<std::vector<Read>, int> best_reads(const cv::Mat& m0, const std::vector<int>& angles, const Map& kw) {
    std::vector<Read> best;
    int best_angle = 0;
    double best_score = -1;
    for (int angle : angles) {
      cv::Mat m = angle ? rotate(m0, angle) : m0;
      auto reads = group_words(words(m, kw, tesseract::PSM_SPARSE_TEXT), kw);
      double score = 0;
      for (const Read& r : reads) score += r.conf;
      score = reads.empty() ? 0 : score / reads.size();
      if (score > best_score) {
        best_score = score;
        best = std::move(reads);
        best_angle = angle;
      }
    }
    return {std::move(best), best_angle};
  }

  std::vector<Word> words(const cv::Mat& src, const Map& kw, tesseract::PageSegMode psm) {
    Prepared p = prepare(src, kw, psm == tesseract::PSM_SINGLE_LINE || src.rows < 200);
    api_.SetPageSegMode(psm);
    api_.SetVariable("tessedit_char_whitelist", chars(kw, "allowlist").c_str());
    api_.SetVariable("tessedit_char_blacklist", chars(kw, "blocklist").c_str());
    api_.SetImage(p.gray.data, p.gray.cols, p.gray.rows, 1, static_cast<int>(p.gray.step));
    api_.SetSourceResolution(300);
    std::vector<Word> out;
    const OneThread one_thread;
    if (api_.Recognize(nullptr) == 0) {
      std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
      int line = -1;
      if (it) {
        do {
          if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
          std::unique_ptr<char[]> txt(it->GetUTF8Text(tesseract::RIL_WORD));
          if (!txt) continue;
          std::string text(txt.get());
          if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
          int l, t, r, b;
          if (!it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) continue;
          double conf = std::clamp(it->Confidence(tesseract::RIL_WORD) / 100.0, 0.0, 1.0);
          out.push_back({p.to_source(l, t, r, b, src.size()), text, conf, std::max(line, 0)});
        } while (it->Next(tesseract::RIL_WORD));
      }
    }
    api_.Clear();
    return out;
  }

  Value reads_value(std::vector<Read> reads, const Map& kw, int angle, int w, int h, cv::Point at = {}) {
    const bool para = flag(kw, "paragraph");
    if (para) reads = paragraphs(std::move(reads));
    List out;
    for (const Read& r : reads) {
      Value box = quad(r.box, angle, w, h, at);
      if (raw_detail(kw)) out.push_back(r.text);
      else if (para) out.push_back(Value::list({box, r.text}));
      else out.push_back(Value::tuple({box, r.text, r.conf}));
    }
    return Value(std::move(out));
  }

  tesseract::TessBaseAPI api_;
  bool detector_ = true;
  bool recognizer_ = true;
};

}  // namespace

std::shared_ptr<TextReader> make_tesseract_reader(const ReaderSettings& settings) {
  return std::make_shared<TesseractReader>(settings);
}

}  // namespace orv::ocr
