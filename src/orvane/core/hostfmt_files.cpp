// Text files read whole and written whole (a new file renamed over the old), with the host's
// OSError texts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv::fmt {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int e = errno ? errno : ENOENT;
    os_error("[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": " + str_repr(path));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

[[noreturn]] void errno_error(int e, const std::string& path) {
  os_error("[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": " + str_repr(path));
}

// Writes all of data to fd; errno of the first failure, or 0.
int write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Truncate and write: for what is not a regular file, and for a folder in which no new file
// may be created.
void write_in_place(const std::string& target, const std::string& path, std::string_view data) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) errno_error(errno, path);
  int e = write_all(fd, data);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e) errno_error(e, path);
}

}  // namespace

void write_file(const std::string& path, std::string_view data) {
  // A link is followed: the file it names is the one replaced.
  std::string target = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A device, a pipe or a folder is written to as it is (a folder then fails with EISDIR).
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(target, path, data);

  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), counter++);
    tmp = dir + "." + base + suffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int e = errno;
    if (exists && (e == EACCES || e == EPERM)) return write_in_place(target, path, data);
    errno_error(e, path);
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  int e = write_all(fd, data);
  if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) e = errno;
  if (e) {
    ::unlink(tmp.c_str());
    errno_error(e, path);
  }
}

}  // namespace orv::fmt
