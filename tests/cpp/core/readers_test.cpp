// The file readers and writer against hostile input: scalar texts, nesting, aliases, long
// numbers, and replacing a file whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/setupkit/setupkit.hpp"

using namespace orv;
namespace fs = std::filesystem;

namespace {

// Every string over `alphabet` up to `max_len` characters, plus the given extras.
std::vector<std::string> texts_over(std::string_view alphabet, int max_len, std::vector<std::string> extras) {
  std::vector<std::string> out{""};
  std::size_t from = 0;
  for (int len = 1; len <= max_len; ++len) {
    const std::size_t to = out.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) out.push_back(out[i] + c);
    from = to;
  }
  out.insert(out.end(), extras.begin(), extras.end());
  return out;
}

// The scalar rules written as regular expressions: the reference the scanners must agree with.
Value yaml_scalar_by_regex(const std::string& s) {
  static const std::regex null_re("^(~|null|Null|NULL|)$");
  static const std::regex true_re("^(yes|Yes|YES|true|True|TRUE|on|On|ON)$");
  static const std::regex false_re("^(no|No|NO|false|False|FALSE|off|Off|OFF)$");
  static const std::regex int_re("^[-+]?(0|[1-9][0-9_]*)$");
  static const std::regex hex_re("^[-+]?0x[0-9a-fA-F_]+$");
  static const std::regex float_re(
      "^[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+][0-9]+)?$|^[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+$");
  static const std::regex inf_re("^[-+]?\\.(inf|Inf|INF)$");
  static const std::regex nan_re("^\\.(nan|NaN|NAN)$");
  auto strip = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '_'), t.end());
    return t;
  };
  if (std::regex_match(s, null_re)) return Value();
  if (std::regex_match(s, true_re)) return Value(true);
  if (std::regex_match(s, false_re)) return Value(false);
  try {
    if (std::regex_match(s, int_re)) return Value(static_cast<std::int64_t>(std::stoll(strip(s))));
    if (std::regex_match(s, hex_re)) return Value(static_cast<std::int64_t>(std::stoll(strip(s), nullptr, 16)));
  } catch (const std::out_of_range&) {
    return Value(std::strtod(strip(s).c_str(), nullptr));
  }
  if (s != "." && std::regex_match(s, float_re)) return Value(std::strtod(strip(s).c_str(), nullptr));
  if (std::regex_match(s, inf_re)) return Value(s[0] == '-' ? -HUGE_VAL : HUGE_VAL);
  if (std::regex_match(s, nan_re)) return Value(std::nan(""));
  return Value(s);
}

// float() of a text by the same kind of reference: the number, or nullopt for a ValueError.
std::optional<double> real_text_by_regex(const std::string& raw) {
  std::size_t b = 0, e = raw.size();
  while (b < e && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(raw[e - 1]))) --e;
  const std::string s = raw.substr(b, e - b);
  static const std::regex number(R"(^[+-]?((\d(_?\d)*)(\.(\d(_?\d)*)?)?|\.\d(_?\d)*)([eE][+-]?\d(_?\d)*)?$)");
  static const std::regex special(R"(^[+-]?(inf|infinity|nan)$)", std::regex::icase);
  if (std::regex_match(s, number)) {
    std::string digits;
    for (char c : s)
      if (c != '_') digits.push_back(c);
    return std::strtod(digits.c_str(), nullptr);
  }
  if (std::regex_match(s, special)) {
    const bool neg = s[0] == '-';
    const double v = fmt::lower(s).find("nan") != std::string::npos ? std::nan("") : HUGE_VAL;
    return neg ? -v : v;
  }
  return std::nullopt;
}

std::string kind_of_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.kind();
  }
  return "none";
}

std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.kind() + ": " + e.what();
  }
  return "none";
}

}  // namespace

TEST(Readers, YamlScalarScannerAgreesWithTheRegexRules) {
  const auto texts = texts_over("01_.eE+-x9aF", 4,
                                {"~", "null", "NULL", "Null", "yes", "YES", "On", "off", "No", "TRUE", "False",
                                 ".inf", "-.Inf", "+.INF", ".nan", ".NaN", "-.nan", "0x1F_a", "-0xff",
                                 "9223372036854775807", "9223372036854775808", "-9223372036854775809",
                                 "0x8000000000000000", "1_000.5e+3", "1.5e3", "1.5e+3", ".5", "+.", "._",
                                 "1e5", "1E-5", "12abc", "1.2.3", " 1", "1 "});
  for (const auto& s : texts) {
    const Value want = yaml_scalar_by_regex(s);
    const Value got = fmt::yaml_plain_scalar(s);
    ASSERT_EQ(got.kind(), want.kind()) << "'" << s << "'";
    EXPECT_EQ(fmt::repr(got), fmt::repr(want)) << "'" << s << "'";
  }
}

TEST(Readers, RealTextScannerAgreesWithTheRegexRules) {
  const auto texts = texts_over("1_.e+-i", 5,
                                {"inf", "-Infinity", "+NaN", "nAn", "infinit", " 1.5 ", "\t-2_0.0_1e-1_0\n",
                                 "1__0", "_1", "1_", ".", "e5", "1e", "1e+", "1.e5", ".e5", "Inf inity"});
  for (const auto& s : texts) {
    const auto want = real_text_by_regex(s);
    if (!want) {
      EXPECT_EQ(kind_of_error([&] { setupkit::coordinate(Value(s)); }), "ValueError") << "'" << s << "'";
      continue;
    }
    const double got = setupkit::coordinate(Value(s));
    EXPECT_EQ(fmt::real_repr(got), fmt::real_repr(*want)) << "'" << s << "'";
  }
}

TEST(Readers, LongNumberTextsScanInLinearTime) {
  const std::string digits(100000, '1');
  // float() takes any number of digits; the YAML and JSON readers stop at the host's int limit.
  EXPECT_EQ(setupkit::coordinate(Value(digits)), HUGE_VAL);
  EXPECT_EQ(setupkit::coordinate(Value(digits + "." + digits + "e-200000")), 0.0);
  EXPECT_EQ(error_text([&] { fmt::from_yaml("confidence_threshold: " + digits); }),
            "ValueError: Exceeds the limit (4300 digits) for integer string conversion: value has 100000 digits");
  EXPECT_EQ(error_text([&] { fmt::from_json("-" + digits); }),
            "ValueError: Exceeds the limit (4300 digits) for integer string conversion: value has 100000 digits");
  const std::string at_limit(fmt::kMaxIntDigits, '9');
  EXPECT_TRUE(fmt::from_yaml("x: " + at_limit).get("x").is_real());
  EXPECT_TRUE(fmt::from_json(at_limit).is_real());
  EXPECT_EQ(fmt::from_yaml("x: " + digits + ".5").get("x").as_real(), HUGE_VAL);
  EXPECT_EQ(fmt::from_json(digits + ".5").as_real(), HUGE_VAL);
  // A text that would read back as a number is written quoted, however long.
  const std::string text = fmt::to_yaml(Value::map({{"x", digits}}));
  EXPECT_EQ(text, "x: '" + digits + "'\n");
  EXPECT_EQ(fmt::from_yaml(text).get("x"), Value(digits));
}

TEST(Readers, JsonNestingStopsAtTheLimit) {
  auto nested = [](int depth, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  const int limit = fmt::kMaxJsonDepth;
  EXPECT_TRUE(fmt::from_json(nested(limit, "[", "]")).is_list());
  EXPECT_TRUE(fmt::from_json(nested(limit, "{\"a\": ", "}")).is_map());
  // Depth counts open containers only: many siblings at one level are fine.
  std::string wide = "[";
  for (int i = 0; i < 5000; ++i) wide += "[[]], ";
  EXPECT_EQ(fmt::from_json(wide + "[]]").size(), 5001u);
  EXPECT_EQ(error_text([&] { fmt::from_json(nested(limit + 1, "[", "]")); }),
            "RecursionError: maximum recursion depth exceeded while decoding a JSON array from a unicode string");
  EXPECT_EQ(error_text([&] { fmt::from_json(nested(100000, "{\"a\": ", "}")); }),
            "RecursionError: maximum recursion depth exceeded while decoding a JSON object from a unicode string");
  EXPECT_EQ(kind_of_error([&] { fmt::from_json(std::string(100000, '[')); }), "RecursionError");
}

TEST(Readers, YamlNestingEndsInRecursionError) {
  for (const std::string& text : {std::string(100000, '['), std::string(100000, '{'),
                                  [] {
                                    std::string s;
                                    for (int i = 0; i < 2000; ++i) s += std::string(2 * i, ' ') + "a:\n";
                                    return s;
                                  }()}) {
    EXPECT_EQ(error_text([&] { fmt::from_yaml(text); }),
              "RecursionError: maximum recursion depth exceeded while decoding a YAML document");
  }
  std::string deep = std::string(400, '[') + "1" + std::string(400, ']');
  Value v = fmt::from_yaml(deep);
  for (int i = 0; i < 400; ++i) v = Value(v.as_list().at(0));
  EXPECT_EQ(v, Value(1));
}

TEST(Readers, YamlAliasesShareTheirNodeAndAreBounded) {
  Value v = fmt::from_yaml("base: &b {n: 1, l: [x, y]}\nc1: *b\nc2: [*b, *b]\nk: &k key\n*k : 2\n");
  EXPECT_EQ(v.get("c1"), v.get("base"));
  EXPECT_EQ(v.get("c2"), Value(List{v.get("base"), v.get("base")}));
  EXPECT_EQ(v.get("key"), Value(2));
  // A later anchor of the same name replaces the earlier one.
  EXPECT_EQ(fmt::from_yaml("[&a 1, *a, &a 2, *a]"), Value(List{1, 1, 2, 2}));

  auto bomb = [](int levels) {
    std::string s = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i <= levels; ++i) {
      const std::string name = std::to_string(i), prev = std::to_string(i - 1);
      s.append("a").append(name).append(": &a").append(name).append(" [");
      for (int k = 0; k < 9; ++k) s.append(k ? ", *a" : "*a").append(prev);
      s += "]\n";
    }
    return s;
  };
  // Four levels stand for 9^4 * 10 + ... values, well inside the bound; seven and nine are not.
  EXPECT_EQ(fmt::from_yaml(bomb(4)).get("a4").size(), 9u);
  for (int levels : {7, 9, 30}) {
    const std::string err = error_text([&] { fmt::from_yaml(bomb(levels)); });
    EXPECT_EQ(err.rfind("ValueError: invalid YAML: error at line", 0), 0u) << err;
    EXPECT_NE(err.find("aliases expand to more than 1000000 values"), std::string::npos) << err;
  }
  for (const char* text : {"a: &a [*a]", "&a {x: [1, *a]}", "&k {*k : 1}"}) {
    const std::string err = error_text([&] { fmt::from_yaml(text); });
    EXPECT_NE(err.find("an alias refers to a node that holds it"), std::string::npos) << text << " -> " << err;
  }
  EXPECT_EQ(kind_of_error([] { fmt::from_yaml("a: *missing"); }), "ValueError");
}

// ---------------------------------------------------------------- replacing a file whole

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "orvane_write_XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(WriteFile, ReplacesTheFileAndKeepsItsMode) {
  TempDir d;
  const std::string target = (d.path / "config.json").string();
  fmt::write_file(target, "first");
  fmt::write_file(target, "second, longer text");
  EXPECT_EQ(slurp(target), "second, longer text");
  ::chmod(target.c_str(), 0640);
  fmt::write_file(target, "third");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(d.names(), std::vector<std::string>{"config.json"});
  // A link is followed: the file it names gets the text and the link stays.
  fs::create_symlink(target, d.path / "link.json");
  fmt::write_file((d.path / "link.json").string(), "through the link");
  EXPECT_TRUE(fs::is_symlink(d.path / "link.json"));
  EXPECT_EQ(slurp(target), "through the link");
  // What is not a regular file is written to, never replaced.
  fmt::write_file("/dev/null", "discarded");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(WriteFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  TempDir d;
  const std::string target = (d.path / "report.json").string();
  fmt::write_file(target, "good");
  fs::create_directory(d.path / "sub");
  EXPECT_EQ(error_text([&] { fmt::write_file((d.path / "sub").string(), "x"); }),
            "IsADirectoryError: [Errno 21] Is a directory: '" + (d.path / "sub").string() + "'");
  EXPECT_EQ(error_text([&] { fmt::write_file((d.path / "missing" / "x.json").string(), "x"); }),
            "FileNotFoundError: [Errno 2] No such file or directory: '" + (d.path / "missing" / "x.json").string() + "'");

  // A file-size limit stops the write part way, as a full disk would.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const std::string err = error_text([&] { fmt::write_file(target, std::string(5000, 'x')); });
    ::_exit(err == "OSError: [Errno 27] File too large: '" + target + "'" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(target), "good");
  EXPECT_EQ(d.names(), (std::vector<std::string>{"report.json", "sub"}));
}

namespace {

// The temporary files a save makes, seen through the probe: link count, group and mode each time
// one is made or named.
struct TemporarySeen {
  nlink_t links;
  gid_t group;
  mode_t mode;
};
std::vector<TemporarySeen> temporaries_seen;

void see_temporary(int fd) {
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  temporaries_seen.push_back({st.st_nlink, st.st_gid, st.st_mode & 07777});
}

// Saves through the probe: named temporaries only when `named`; the umask set meanwhile.
struct Probed {
  mode_t umask_before;
  Probed(bool named, mode_t umask) : umask_before(::umask(umask)) {
    temporaries_seen.clear();
    fmt::write_file_probe = {!named, see_temporary};
  }
  ~Probed() {
    fmt::write_file_probe = {};
    ::umask(umask_before);
  }
};

mode_t mode_of(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether the filesystem of `dir` makes unnamed files.
bool makes_unnamed(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

constexpr bool kRoutes[] = {false, true};  // named temporaries: no (where the filesystem allows), yes

}  // namespace

TEST(WriteFile, TemporaryIsNeverMoreOpenThanTheFileItBecomes) {
  struct Case {
    const char* what;
    mode_t umask;
    mode_t old_mode;  // 0: no old file
    mode_t new_mode;
  };
  const Case cases[] = {
      {"new file", 022, 0, 0644},
      {"new file, private umask", 077, 0, 0600},
      {"own private file", 022, 0600, 0600},
      {"own group-readable file", 027, 0640, 0640},
      {"own read-only file", 022, 0400, 0400},
      {"own file all may read, private umask", 077, 0644, 0644},
      {"own set-id file", 022, 06750, 0750},
  };
  for (const bool named : kRoutes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary" : ""));
      TempDir d;
      const fs::path target = d.path / "secret.json";
      if (c.old_mode) {
        fmt::write_file(target.string(), "old");
        ASSERT_EQ(::chmod(target.c_str(), c.old_mode), 0);
      }
      {
        Probed probe(named, c.umask);
        fmt::write_file(target.string(), "new");
      }
      EXPECT_EQ(slurp(target), "new");
      EXPECT_EQ(mode_of(target), c.new_mode);
      EXPECT_EQ(d.names(), std::vector<std::string>{"secret.json"});
      // Whenever the temporary file has a name, no one may open it who may not open the new file.
      ASSERT_FALSE(temporaries_seen.empty());
      for (const TemporarySeen& t : temporaries_seen) {
        if (t.links > 0) {
          EXPECT_EQ(t.mode & ~c.new_mode, 0u) << std::oct << t.mode;
        }
      }
      if (named) {
        EXPECT_GT(temporaries_seen.front().links, 0u);
      }
    }
  }
}

TEST(WriteFile, TheNewFileKeepsTheOldFilesGroupOrHasNoGroupBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users and groups are made by root";
  // Groups and a user that need not exist: root gives any of them.
  constexpr gid_t kRoot = 0, kFolderGroup = 100, kFileGroup = 50;
  constexpr uid_t kOther = 65534;  // in no group but its own
  struct Case {
    const char* what;
    uid_t folder_owner;
    gid_t folder_group;
    mode_t folder_mode;
    uid_t old_owner;  // -1: no old file
    gid_t old_group;
    mode_t old_mode;
    uid_t saver;
    mode_t umask;
    gid_t new_group;
    mode_t new_mode;
  };
  const Case cases[] = {
      {"root's file in a setgid shared folder", 0, kFolderGroup, 02775, 0, kRoot, 0640, 0, 022, kRoot, 0640},
      {"root's file of a group in root's folder", 0, kRoot, 0755, 0, kFileGroup, 0640, 0, 022, kFileGroup, 0640},
      {"another user's file in a setgid folder", 0, kFolderGroup, 02777, kOther, kFileGroup, 0640, 0, 027,
       kFileGroup, 0640},
      {"own file of a group the saver is not in", kOther, kFolderGroup, 02775, kOther, kFileGroup, 0660, kOther,
       022, kFolderGroup, 0600},
      {"new file in a setgid folder", 0, kFolderGroup, 02775, static_cast<uid_t>(-1), 0, 0, 0, 022, kFolderGroup,
       0644},
  };
  for (const bool named : kRoutes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary" : ""));
      TempDir d;
      ASSERT_EQ(::chmod(d.path.c_str(), 0755), 0);
      const fs::path folder = d.path / "shared", target = folder / "secret.json";
      fs::create_directory(folder);
      ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_group), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
      if (c.old_owner != static_cast<uid_t>(-1)) {
        std::ofstream(target) << "old";
        ASSERT_EQ(::chown(target.c_str(), c.old_owner, c.old_group), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.old_mode), 0);
      }
      // The save, and whether each temporary that had a name was open to no one the new file is not.
      auto save = [&] {
        Probed probe(named, c.umask);
        if (error_text([&] { fmt::write_file(target.string(), "new"); }) != "none") return 1;
        for (const TemporarySeen& t : temporaries_seen) {
          if (t.links == 0) continue;
          if ((t.mode & ~c.new_mode) != 0 || (t.group != c.new_group && (t.mode & 070) != 0)) return 2;
        }
        return temporaries_seen.empty() ? 3 : 0;
      };
      if (c.saver == 0) {
        EXPECT_EQ(save(), 0);
      } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          if (::setgroups(0, nullptr) != 0 || ::setresgid(c.saver, c.saver, c.saver) != 0 ||
              ::setresuid(c.saver, c.saver, c.saver) != 0)
            ::_exit(9);
          ::_exit(save());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
      }
      struct stat st;
      ASSERT_EQ(::lstat(target.c_str(), &st), 0);
      EXPECT_EQ(slurp(target), "new");
      EXPECT_EQ(st.st_uid, c.saver);
      EXPECT_EQ(st.st_gid, c.new_group);
      EXPECT_EQ(st.st_mode & 07777, c.new_mode) << std::oct << (st.st_mode & 07777);
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"secret.json"});
    }
  }
}

TEST(WriteFile, LongNamesSaveAndPlantedNamesBlockNothing) {
  const std::string e_acute = "\xc3\xa9";
  std::vector<std::string> names;
  for (std::size_t n : {200, 230, 242, 250, 254, 255}) names.push_back(std::string(n - 5, 'n') + ".json");
  std::string wide;  // 255 bytes of two-byte characters and one of one byte
  for (int i = 0; i < 127; ++i) wide += e_acute;
  names.push_back(wide + "x");
  names.push_back(".json");
  for (const bool named : kRoutes) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (named ? ", named temporary" : ""));
      TempDir d;
      const fs::path target = d.path / name;
      // Names of temporaries another user may plant for this process, each held.
      std::vector<std::string> planted;
      std::vector<int> held;
      if (name.size() < 240) {
        for (int n = 0; n < 1000; ++n) {
          planted.push_back("." + name + "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp");
          const int fd = ::open((d.path / planted.back()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::flock(fd, LOCK_EX), 0);
          held.push_back(fd);
        }
      }
      Probed probe(named, 022);
      EXPECT_EQ(error_text([&] {
                  fmt::write_file(target.string(), "first");
                  fmt::write_file(target.string(), "second");
                }),
                "none");
      for (int fd : held) ::close(fd);
      EXPECT_EQ(slurp(target), "second");
      std::vector<std::string> want = planted;
      want.push_back(name);
      std::sort(want.begin(), want.end());
      EXPECT_EQ(d.names(), want);
    }
  }
  // A name past the folder's limit is refused as open() refuses it.
  TempDir d;
  const std::string too_long = (d.path / std::string(256, 'n')).string();
  EXPECT_EQ(error_text([&] { fmt::write_file(too_long, "x"); }),
            "OSError: [Errno 36] File name too long: '" + too_long + "'");
}

TEST(WriteFile, WhatAKilledSaveLeavesTheNextSaveRemoves) {
  const std::string long_name = std::string(250, 'k') + ".json";
  for (const bool named : kRoutes) {
    for (const std::string& name : {std::string("report.json"), long_name}) {
      SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (named ? ", named temporary" : ""));
      TempDir d;
      const fs::path target = d.path / name;
      fmt::write_file(target.string(), "good");
      // A file-size limit's signal ends the save part way through writing.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        fmt::write_file_probe.unnamed = !named;
        ::signal(SIGXFSZ, SIG_DFL);
        struct rlimit lim{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        fmt::write_file(target.string(), std::string(5000, 'x'));
        ::_exit(1);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
      EXPECT_EQ(slurp(target), "good");
      std::vector<std::string> left = d.names();
      left.erase(std::find(left.begin(), left.end(), name));
      if (named) {
        // ".NAME.PID.R.tmp", NAME cut to leave room, R random
        ASSERT_EQ(left.size(), 1u);
        const std::regex form("^\\.(report\\.json|k+)\\." + std::to_string(child) + "\\.[0-9a-f]{16}\\.tmp$");
        EXPECT_TRUE(std::regex_match(left[0], form)) << left[0];
        EXPECT_LE(left[0].size(), 255u);
      } else if (makes_unnamed(d.path)) {
        EXPECT_EQ(left, std::vector<std::string>{});
      }
      fmt::write_file(target.string(), "next");
      EXPECT_EQ(slurp(target), "next");
      EXPECT_EQ(d.names(), std::vector<std::string>{name});
    }
  }
}

TEST(WriteFile, AnUnnamedFileThatCannotBeLinkedGivesWayToANamedOne) {
  TempDir d;
  if (!makes_unnamed(d.path)) GTEST_SKIP() << "no unnamed files on this filesystem";
  const fs::path target = d.path / "report.json";
  fmt::write_file(target.string(), "old");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // linkat fails in this process as it does without /proc and the right to link by descriptor.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOENT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
      ::_exit(2);
    Probed probe(false, 022);
    if (error_text([&] { fmt::write_file(target.string(), "new"); }) != "none") ::_exit(3);
    // First the unnamed file, then a named one, never more open than the file.
    if (temporaries_seen.size() != 2 || temporaries_seen[0].links != 0 || temporaries_seen[1].links != 1 ||
        (temporaries_seen[1].mode & ~0600u) != 0)
      ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(d.names(), std::vector<std::string>{"report.json"});
}
