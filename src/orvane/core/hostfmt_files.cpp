// Text files read whole and written whole (a new file renamed over the old), with the host's
// OSError texts and classes. Every system call on a file runs with the host's other threads free
// (unlocked_call): a FIFO nobody opens or a stalled mount blocks the caller only.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::fmt {

const char* os_error_class(int e) {
  switch (e) {
    case EAGAIN:
    case EALREADY:
    case EINPROGRESS: return "BlockingIOError";
    case ECHILD: return "ChildProcessError";
    case EPIPE:
    case ESHUTDOWN: return "BrokenPipeError";
    case ECONNABORTED: return "ConnectionAbortedError";
    case ECONNREFUSED: return "ConnectionRefusedError";
    case ECONNRESET: return "ConnectionResetError";
    case EEXIST: return "FileExistsError";
    case ENOENT: return "FileNotFoundError";
    case EISDIR: return "IsADirectoryError";
    case ENOTDIR: return "NotADirectoryError";
    case EINTR: return "InterruptedError";
    case EACCES:
    case EPERM: return "PermissionError";
    case ESRCH: return "ProcessLookupError";
    case ETIMEDOUT: return "TimeoutError";
    default: return "OSError";
  }
}

FileError::FileError(int e, std::string text, std::string filename)
    : HostError(os_error_class(e), "[Errno " + std::to_string(e) + "] " + text + ": " + str_repr(filename)),
      errno_(e),
      text_(std::move(text)),
      filename_(std::move(filename)) {}

void os_error_at(int e, const std::string& path, std::string_view why) {
  std::string text = std::strerror(e);
  if (!why.empty()) text.append(" (").append(why).append(")");
  throw FileError(e, std::move(text), path);
}

void check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) value_error("embedded null byte");
}

namespace {

// close() is never made again: the descriptor is gone whatever it answers.
int close_unlocked(int fd) {
  int r = 0, e = 0;
  host_blocking([&] {
    r = ::close(fd);
    e = errno;
  });
  errno = e;
  return r;
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(-1); }
  void reset(int f) {
    if (fd >= 0) close_unlocked(fd);
    fd = f;
  }
};

// Reads what fd holds, at most max_bytes; false when there is more.
bool read_capped(int fd, std::size_t max_bytes, std::string& out, int& err) {
  char buf[65536];
  for (;;) {
    const std::size_t left = max_bytes - out.size();
    // One byte past the cap tells that there is more.
    const ssize_t n = unlocked_call([&] { return ::read(fd, buf, left < sizeof buf ? left + 1 : sizeof buf); });
    if (n < 0) {
      err = errno;
      return true;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return false;
  }
}

}  // namespace

std::string read_file(const std::string& path, std::size_t max_bytes, const char* what) {
  check_path(path);
  Fd f{unlocked_call([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); })};
  if (f.fd < 0) os_error_at(errno, path);
  struct stat st;
  if (unlocked_call([&] { return ::fstat(f.fd, &st); }) != 0) os_error_at(errno, path);
  if (S_ISDIR(st.st_mode)) os_error_at(EISDIR, path);
  auto too_large = [&] {
    value_error(std::string(what) + " is larger than the limit of " + std::to_string(max_bytes) +
                " bytes: " + str_repr(path));
  };
  // A regular file's size is known; a device or pipe is read up to the cap.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes) too_large();
  std::string text;
  if (S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  int err = 0;
  if (!read_capped(f.fd, max_bytes, text, err)) too_large();
  if (err) os_error_at(err, path);
  return text;
}

namespace {

// Writes all of data to fd; errno of the first failure, or 0. `write` is one write(2) call.
template <class Write>
int write_all(std::string_view data, Write write) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(data.data() + done, data.size() - done);
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_all_raw(int fd, std::string_view data) {
  return write_all(data, [&](const char* p, std::size_t n) {
    ssize_t r;
    while ((r = ::write(fd, p, n)) < 0 && errno == EINTR) {
    }
    return r;
  });
}

// Refuses a link, a FIFO or a device (whose status is `st`) in the folder `dir` as the kernel's
// protected-links and protected-FIFOs rules do: in a sticky world-writable folder one is followed
// or written only when its owner is the saver or the folder's owner. Applied whatever the
// system's settings: the rename of a save would otherwise replace a file a planted link points
// at, and a FIFO opened without O_CREAT is not looked at by the kernel's rule at all. `at` is
// its path as the save reached it, named in the refusal when it is not `path` itself.
void check_planted_owner(int dir, const struct stat& st, const std::string& path, const std::string& at) {
  if (st.st_uid == ::geteuid()) return;
  struct stat ds;
  if (unlocked_call([&] { return ::fstat(dir, &ds); }) != 0) os_error_at(errno, path);
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((ds.st_mode & kShared) != kShared || ds.st_uid == st.st_uid) return;
  std::string why = "another user's ";
  why += S_ISLNK(st.st_mode) ? "link" : S_ISFIFO(st.st_mode) ? "FIFO" : "device";
  if (at != path) why.append(" ").append(str_repr(at));
  why += " in a sticky world-writable folder";
  os_error_at(EACCES, path, why);
}

// The target of the link opened as `fd` (O_PATH), whose status is `st`.
std::string read_link(int fd, const struct stat& st, const std::string& path) {
  std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
  const ssize_t n = unlocked_call([&] { return ::readlinkat(fd, "", link.data(), link.size()); });
  if (n < 0) os_error_at(errno, path);
  if (n == 0) os_error_at(ENOENT, path);
  link.resize(static_cast<std::size_t>(n));
  return link;
}

bool device_or_pipe(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode); }

// Where a save goes: an opened folder (search permission is all it needs) and a name in it, with
// the folder's path for messages ("" for the working folder, else ending with '/').
struct Place {
  Fd dir{-1};
  std::string dir_path;
  std::string name;
};

// Links a save follows, in the folders of its path and at its last part, and names that changed
// under it: ELOOP past this, as the kernel's bound of links.
constexpr int kMaxLinks = 40;

int open_folder(int at, const char* name, const std::string& path) {
  const int fd = unlocked_call([&] { return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) os_error_at(errno, path);
  return fd;
}

// Moves `place` to `to`, a path relative to its folder or absolute; its last part is the new
// name. The folders of `to` are walked one part at a time as open() walks them, each opened
// without following it: a link there is checked against the folder it is in (check_planted_owner),
// read from what was opened and walked in its turn from that folder. `links` counts the links
// followed. A last part followed by '/' is no file to make: EISDIR once its folders are walked,
// as open() with O_CREAT answers.
void move_to(Place& place, std::string to, const std::string& path, int& links) {
  const bool folder_only = to.back() == '/';
  while (to.size() > 1 && to.back() == '/') to.pop_back();
  if (to == "/") os_error_at(EISDIR, path);
  const auto slash = to.rfind('/');
  std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  if (slash == std::string::npos && place.dir.fd >= 0) {
    if (folder_only) os_error_at(EISDIR, path);
    place.name = std::move(name);
    return;
  }
  // The folder reached and its path as text, for messages.
  Fd dir{-1};
  std::string walked;
  if (to.front() == '/') {
    dir.reset(open_folder(AT_FDCWD, "/", path));
    walked.assign(1, '/');
  } else if (place.dir.fd >= 0) {
    dir.reset(std::exchange(place.dir.fd, -1));
    walked = place.dir_path;
  } else {
    dir.reset(open_folder(AT_FDCWD, ".", path));
  }
  // Parts still to walk, the next one last.
  std::vector<std::string> parts;
  auto push_parts = [&](std::string_view folder) {
    const std::size_t at = parts.size();
    for (std::size_t from = 0; from <= folder.size();) {
      const std::size_t end = std::min(folder.find('/', from), folder.size());
      if (end > from && folder.substr(from, end - from) != ".") parts.emplace_back(folder.substr(from, end - from));
      from = end + 1;
    }
    std::reverse(parts.begin() + static_cast<std::ptrdiff_t>(at), parts.end());
  };
  if (slash != std::string::npos) push_parts(std::string_view(to).substr(0, slash));
  while (!parts.empty()) {
    const std::string part = std::move(parts.back());
    parts.pop_back();
    Fd at{unlocked_call([&] { return ::openat(dir.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); })};
    if (at.fd < 0) os_error_at(errno, path);
    struct stat st;
    if (unlocked_call([&] { return ::fstat(at.fd, &st); }) != 0) os_error_at(errno, path);
    if (S_ISDIR(st.st_mode)) {
      dir.reset(std::exchange(at.fd, -1));
      walked.append(part).push_back('/');
      continue;
    }
    if (!S_ISLNK(st.st_mode)) os_error_at(ENOTDIR, path);
    if (++links > kMaxLinks) os_error_at(ELOOP, path);
    check_planted_owner(dir.fd, st, path, std::string(walked).append(part));
    const std::string link = read_link(at.fd, st, path);
    if (link.front() == '/') {
      dir.reset(open_folder(AT_FDCWD, "/", path));
      walked.assign(1, '/');
    }
    push_parts(link);
  }
  if (folder_only) os_error_at(EISDIR, path);
  place.dir.reset(std::exchange(dir.fd, -1));
  place.name = std::move(name);
  if (to.front() == '/') place.dir_path.clear();
  if (slash != std::string::npos) place.dir_path += to.substr(0, slash + 1);
}

// PermissionError naming the folder of `place`, for a folder that takes no new file.
[[noreturn]] void folder_refused(int e, const Place& place) {
  std::string folder = place.dir_path.empty() ? std::string(".") : place.dir_path;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  os_error_at(e, folder);
}

// Temporary files of a save. The new text goes to a file of no name in the target's folder
// (O_TMPFILE) where its filesystem makes one, else to a file of a random name made there; either
// is made no more open than the file it becomes. Once written it is named ".BASE.PID.R.tmp" (R
// random hex digits, BASE the target's name cut to fit the folder's name limit), then renamed
// over the target. A writer holds a lock on its file from just after making it until it is renamed.
constexpr std::string_view kTmpEnd = ".tmp";
// What a temporary's name holds besides BASE: ".", ".PID" (10 digits at most), ".R" and ".tmp".
constexpr std::size_t kTmpRoom = 1 + 11 + 17 + kTmpEnd.size();

// BASE of the temporaries of `base` in the folder `dir`: `base`, cut (not inside a UTF-8
// sequence) to leave room for the rest of the name.
std::string tmp_base(int dir, const std::string& base) {
  long limit = ::fpathconf(dir, _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  const std::size_t room = static_cast<std::size_t>(limit) > kTmpRoom + 1 ? static_cast<std::size_t>(limit) - kTmpRoom : 1;
  if (base.size() <= room) return base;
  std::size_t cut = room;
  for (int back = 0; back < 3 && cut > 1 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80; ++back) --cut;
  return base.substr(0, cut);
}

// The pid of a temporary file's name for `base` (a tmp_base), or 0 when the name is not one.
long tmp_owner(std::string_view name, std::string_view base) {
  if (name.size() < base.size() + 6 || name[0] != '.' || name.substr(1, base.size()) != base) return 0;
  name.remove_prefix(base.size() + 1);
  if (name.size() < kTmpEnd.size() || name.substr(name.size() - kTmpEnd.size()) != kTmpEnd) return 0;
  name.remove_suffix(kTmpEnd.size());
  // ".PID.R"
  if (name.empty() || name[0] != '.') return 0;
  name.remove_prefix(1);
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return 0;
  long pid = 0;
  auto [p, ec] = std::from_chars(name.data(), name.data() + dot, pid);
  if (ec != std::errc() || p != name.data() + dot || pid <= 0) return 0;
  for (char c : name.substr(dot + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  return pid;
}

// Removes temporary files that saves of the same target left when they were killed: files that
// no writer holds, made by a process that is gone or longer ago than any save takes.
void remove_stale_temporaries(int dir, const std::string& base) {
  constexpr std::time_t kOldSeconds = 60;
  const int list = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list < 0) return;
  DIR* d = ::fdopendir(list);
  if (!d) {
    ::close(list);
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* ent = ::readdir(d)) {
    const long pid = tmp_owner(ent->d_name, base);
    if (pid == 0) continue;
    Fd f{::openat(dir, ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;  // a writer holds it (or no locks here)
    const bool owner_gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (owner_gone || now - st.st_mtime > kOldSeconds) ::unlinkat(dir, ent->d_name, 0);
  }
  ::closedir(d);
}

// The process's umask as the system shows it (Linux 4.7 on), or 077 where it does not: umask()
// would change it for the host's other threads meanwhile.
mode_t umask_now() {
  Fd f{unlocked_call([] { return ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); })};
  if (f.fd < 0) return 077;
  std::string text;
  int err = 0;
  read_capped(f.fd, 1 << 16, text, err);
  const auto at = text.find("\nUmask:");
  if (at == std::string::npos) return 077;
  const char* p = text.c_str() + at + 7;
  while (*p == ' ' || *p == '\t') ++p;
  unsigned mask = 0;
  auto [end, ec] = std::from_chars(p, text.c_str() + text.size(), mask, 8);
  return ec == std::errc() && end != p && mask <= 0777 ? static_cast<mode_t>(mask) : 077;
}

// 64 bits no other user can foresee.
std::uint64_t random_bits() {
  std::uint64_t r = 0;
  ssize_t n;
  while ((n = ::getrandom(&r, sizeof r, 0)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof r)) return r;
  // No getrandom (an old kernel, a filter): the clock's nanoseconds and a count, mixed.
  static std::atomic<std::uint64_t> count{0};
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t z = (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
                    (count.fetch_add(1) << 52) ^ static_cast<std::uint64_t>(::getpid());
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A new name for a temporary file of `base` (a tmp_base).
std::string tmp_name(const std::string& base) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(random_bits()));
  return std::string(".").append(base).append(suffix).append(kTmpEnd);
}

// Attempts at a name before a save gives up: another name taken is all but impossible.
constexpr int kTmpAttempts = 100;

// Makes a named temporary file of mode `mode` (less the umask) in `dir` and sets `name`: its
// descriptor, or -1 with errno.
int make_named(int dir, const std::string& base, mode_t mode, std::string& name) {
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTmpAttempts; ++attempt) {
    name = tmp_name(base);
    fd = unlocked_call([&] { return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) name.clear();
  return fd;
}

// Gives the unnamed file `fd` a temporary file's name in `dir` and sets `name`: 0, or errno.
int name_unnamed(int fd, int dir, const std::string& base, std::string& name) {
  int e = EEXIST;
  for (int attempt = 0; e == EEXIST && attempt < kTmpAttempts; ++attempt) {
    name = tmp_name(base);
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    e = errno;
    if (e == EEXIST) continue;
    // Linking by descriptor takes a capability: the process's own view of it needs none.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    e = ::linkat(AT_FDCWD, self, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }
  if (e) name.clear();
  return e;
}

// Writes data to a device or a pipe, opened for writing.
void write_in_place(Fd& f, const std::string& path, std::string_view data) {
  int e = write_all(data, [&](const char* p, std::size_t n) { return unlocked_call([&] { return ::write(f.fd, p, n); }); });
  const int fd = std::exchange(f.fd, -1);
  if (close_unlocked(fd) != 0 && e == 0) e = errno;
  if (e) os_error_at(e, path);
}

// Writes data to the temporary file `fd` (unnamed when `name` is empty) and renames it over
// `target` in `dir`. When it replaces a file of group `old_group`, it is given that group and the
// mode `mode`, less the group's bits where the saver may not give it that group. 0, or errno with
// no temporary file left; `unnamable` set (and 0) when an unnamed file could not be named.
int write_temporary(int fd, int dir, const std::string& base, std::string& name, const std::string& target,
                    std::optional<gid_t> old_group, mode_t mode, std::string_view data, bool& unnamable) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (old_group) {
    if (::fchown(fd, static_cast<uid_t>(-1), *old_group) != 0) mode &= ~S_IRWXG;
    (void)::fchmod(fd, mode);
  }
  int e = write_all_raw(fd, data);
  if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
  if (e == 0 && name.empty()) {
    if (name_unnamed(fd, dir, base, name) != 0) {
      unnamable = true;
      ::close(fd);
      return 0;
    }
    if (write_file_probe.temporary) write_file_probe.temporary(fd);
  }
  // A second descriptor keeps the lock until the file has its name.
  const int lock = e == 0 ? ::dup(fd) : -1;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::renameat(dir, name.c_str(), dir, target.c_str()) != 0) e = errno;
  if (lock >= 0) ::close(lock);
  if (e && !name.empty()) ::unlinkat(dir, name.c_str(), 0);
  return e;
}

// Writes data to a new file in the folder of `place`, renamed over its name; `old` is the status
// of the regular file it replaces, or null.
void replace(const Place& place, const struct stat* old, const std::string& path, std::string_view data) {
  const int dir = place.dir.fd;
  const std::string base = tmp_base(dir, place.name);
  host_blocking([&] {
    try {
      remove_stale_temporaries(dir, base);
    } catch (...) {  // out of memory for a name: the next save tries again
    }
  });
  // The new file keeps the permissions of the one it replaces when that one is the saver's too,
  // never its set-id bits: another user's file gives its mode to nothing of the saver's, which
  // then has a new file's mode (0666 less the umask). It keeps the old file's group, as open()
  // does, where the saver may give it that group (root any, an owner one it is in); else it has
  // no group bits, so a setgid folder's group or the saver's reads nothing open() keeps from it.
  // It is made with its mode (less the umask) and given its group and mode whole before it has a
  // name; one named from the start is made without its group's bits until then.
  const bool own = old && old->st_uid == ::geteuid();
  const mode_t mode = own ? old->st_mode & 07777 & ~(S_ISUID | S_ISGID) : old ? 0666 & ~umask_now() : 0666;
  const std::optional<gid_t> old_group = old ? std::optional<gid_t>(old->st_gid) : std::nullopt;
  const mode_t named_mode = old ? mode & ~S_IRWXG : mode;
  // A folder that takes no new file: the old file is never written over in place.
  auto refused = [&](int e) {
    if (e == EACCES || e == EPERM) folder_refused(e, place);
    os_error_at(e, path);
  };
  // Where no unnamed file is made (a filesystem or kernel without them, or any other failure),
  // a named one is, and fails as it fails.
  std::string name;
  int fd = write_file_probe.unnamed
               ? unlocked_call([&] { return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); })
               : -1;
  for (;;) {
    if (fd < 0 && (fd = make_named(dir, base, named_mode, name)) < 0) refused(errno);
    if (write_file_probe.temporary) write_file_probe.temporary(fd);
    // The new file is the caller's own: it is written, synced and renamed in one stretch with
    // the host's threads free, and an interrupt is looked at after it.
    int e = 0;
    bool unnamable = false;
    host_blocking([&] { e = write_temporary(fd, dir, base, name, place.name, old_group, mode, data, unnamable); });
    if (unnamable) {  // an unnamed file that cannot be linked (no /proc): a named one instead
      fd = -1;
      continue;
    }
    if (e) os_error_at(e, path);
    return;
  }
}

}  // namespace

int write_all_unlocked(int fd, std::string_view data) {
  int e = 0;
  host_blocking([&] { e = write_all_raw(fd, data); });
  return e;
}

// Each step decides on what it opened, never on a name looked at before: each part of the path,
// its folders (move_to) as its last part, is opened without following it (O_PATH), a link is read
// from that descriptor and followed from its own folder, and a device or pipe is written only
// through a descriptor that fstat shows is one. A last part swapped meanwhile for a link or taken
// away is looked at again.
void write_file(const std::string& path, std::string_view data) {
  check_path(path);
  // The kernel's bound on a path handed to it, which walking one part at a time would not meet.
  if (path.size() >= PATH_MAX) os_error_at(ENAMETOOLONG, path);
  if (path.empty()) os_error_at(ENOENT, path);
  Place place;
  int looks = 0;
  move_to(place, path, path, looks);
  for (;; ++looks) {
    // Links followed and names that changed under the save count alike.
    if (looks > kMaxLinks) os_error_at(ELOOP, path);
    Fd at{unlocked_call([&] { return ::openat(place.dir.fd, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); })};
    if (at.fd < 0) {
      const int e = errno;
      if (e == ENOENT) return replace(place, nullptr, path, data);
      if (e == EACCES) folder_refused(e, place);
      os_error_at(e, path);
    }
    struct stat st;
    if (unlocked_call([&] { return ::fstat(at.fd, &st); }) != 0) os_error_at(errno, path);
    if (S_ISREG(st.st_mode)) return replace(place, &st, path, data);
    const std::string reached = std::string(place.dir_path).append(place.name);
    if (S_ISLNK(st.st_mode)) {
      check_planted_owner(place.dir.fd, st, path, reached);
      move_to(place, read_link(at.fd, st, path), path, looks);
      continue;
    }
    // A device or a pipe is written to as it is (a pipe may wait for a reader as long as it
    // likes), when its owner may be trusted, on what was opened as on the name; a folder fails
    // with EISDIR.
    if (device_or_pipe(st)) check_planted_owner(place.dir.fd, st, path, reached);
    Fd out{unlocked_call([&] { return ::openat(place.dir.fd, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC); })};
    if (out.fd < 0) {
      if (errno == ELOOP || errno == ENOENT) continue;
      os_error_at(errno, path);
    }
    if (unlocked_call([&] { return ::fstat(out.fd, &st); }) != 0) os_error_at(errno, path);
    if (S_ISREG(st.st_mode)) {
      out.reset(-1);  // a regular file is never written in place
      return replace(place, &st, path, data);
    }
    if (device_or_pipe(st)) check_planted_owner(place.dir.fd, st, path, reached);
    return write_in_place(out, path, data);
  }
}

}  // namespace orv::fmt
