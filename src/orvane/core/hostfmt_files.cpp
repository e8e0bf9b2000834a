// Text files read whole and written whole (a new file renamed over the old), with the host's
// OSError texts and classes. Every system call on a file runs with the host's other threads free
// (unlocked_call): a FIFO nobody opens or a stalled mount blocks the caller only.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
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
// followed.
void move_to(Place& place, const std::string& to, const std::string& path, int& links) {
  const auto slash = to.rfind('/');
  std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  // A path ending in '/' names its folder itself.
  if (name.empty()) name.push_back('.');
  if (slash == std::string::npos && place.dir.fd >= 0) {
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

// Temporary files of a save: ".NAME.PID.N.tmp" beside the target. A writer holds a lock on its
// file from just after creating it until it is renamed.
constexpr std::string_view kTmpEnd = ".tmp";

// The pid of a temporary file's name for `base`, or 0 when the name is not one.
long tmp_owner(std::string_view name, std::string_view base) {
  if (name.size() < base.size() + 6 || name[0] != '.' || name.substr(1, base.size()) != base) return 0;
  name.remove_prefix(base.size() + 1);
  if (name.size() < kTmpEnd.size() || name.substr(name.size() - kTmpEnd.size()) != kTmpEnd) return 0;
  name.remove_suffix(kTmpEnd.size());
  // ".PID.N"
  if (name.empty() || name[0] != '.') return 0;
  name.remove_prefix(1);
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return 0;
  long pid = 0;
  auto [p, ec] = std::from_chars(name.data(), name.data() + dot, pid);
  if (ec != std::errc() || p != name.data() + dot || pid <= 0) return 0;
  for (char c : name.substr(dot + 1))
    if (c < '0' || c > '9') return 0;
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

// Writes data to a device or a pipe, opened for writing.
void write_in_place(Fd& f, const std::string& path, std::string_view data) {
  int e = write_all(data, [&](const char* p, std::size_t n) { return unlocked_call([&] { return ::write(f.fd, p, n); }); });
  const int fd = std::exchange(f.fd, -1);
  if (close_unlocked(fd) != 0 && e == 0) e = errno;
  if (e) os_error_at(e, path);
}

// Writes data to a new file in the folder of `place`, renamed over its name; `old` is the status
// of the regular file it replaces, or null.
void replace(const Place& place, const struct stat* old, const std::string& path, std::string_view data) {
  const int dir = place.dir.fd;
  const std::string& base = place.name;
  host_blocking([&] {
    try {
      remove_stale_temporaries(dir, base);
    } catch (...) {  // out of memory for a name: the next save tries again
    }
  });
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), counter++);
    tmp = "." + base + suffix;
    fd = unlocked_call([&] { return ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // A folder that takes no new file: the old file is never written over in place.
    const int e = errno;
    if (e == EACCES || e == EPERM) folder_refused(e, place);
    os_error_at(e, path);
  }
  // The new file is the caller's own: it is written, synced and renamed in one stretch with the
  // host's threads free, and an interrupt is looked at after it.
  int e = 0;
  host_blocking([&] {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // The new file keeps the permissions of the one it replaces when that one is the saver's
    // too, never its set-id bits: another user's file gives its mode to nothing of the saver's.
    if (old && old->st_uid == ::geteuid()) (void)::fchmod(fd, old->st_mode & 07777 & ~(S_ISUID | S_ISGID));
    e = write_all_raw(fd, data);
    if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
    // A second descriptor keeps the lock until the file has its name.
    const int lock = e == 0 ? ::dup(fd) : -1;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::renameat(dir, tmp.c_str(), dir, base.c_str()) != 0) e = errno;
    if (lock >= 0) ::close(lock);
    if (e) ::unlinkat(dir, tmp.c_str(), 0);
  });
  if (e) os_error_at(e, path);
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
