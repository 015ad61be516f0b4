#include "project_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace tessaryn {
namespace {

std::string os_message(int error) { return std::system_category().message(error); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }


// Refuses everything but a regular file with the error a read of it would
// give: EISDIR for a folder, EINVAL for FIFOs, sockets and devices.
int regular_file_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that accepts a folder already there.
int make_one_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == EEXIST && is_directory(path)) return 0;
  return error;
}

}  // namespace

std::unexpected<Error> fail_errno(int error) { return fail(os_message(error)); }

std::string path_join(std::string_view left, std::string_view right) {
  if (left.empty() || right.starts_with('/')) return std::string(right);
  std::string joined(left);
  if (!joined.ends_with('/')) joined += '/';
  joined += right;
  return joined;
}

bool path_exists(const std::string& path) {
  if (has_nul(path)) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> read_regular_file(const std::string& path) {
  if (has_nul(path)) return fail(std::string(kNulInPathMessage));
  // Look before opening: opening some devices has effects of its own.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail_errno(errno);
  if (int error = regular_file_error(st)) return fail_errno(error);
  // O_NONBLOCK: if the path was swapped for a FIFO since, open must not wait.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail_errno(errno);
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  if (int error = regular_file_error(st)) return fail_errno(error);

  std::string content;
  if (st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Result<void> write_whole_file(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return fail(std::string(kNulInPathMessage));
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail_errno(errno);
  if (int error = write_all(fd.get(), bytes)) return fail_errno(error);
  if (int error = fd.close_checked()) return fail_errno(error);
  return {};
}

Result<void> replace_file(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return fail(std::string(kNulInPathMessage));
  // A name no other writer in this process or another one picks: the pid and
  // a per-process counter, with O_EXCL refusing any leftover of that name.
  static std::atomic<unsigned long> counter{0};
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) return fail_errno(errno);
  }
  if (raw_fd < 0) return fail_errno(EEXIST);
  Fd fd(raw_fd);

  int error = write_all(fd.get(), bytes);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (int close_error = fd.close_checked(); error == 0) error = close_error;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return fail_errno(error);
  }
  return {};
}

Result<void> create_dir_all(const std::string& path) {
  if (has_nul(path)) return fail(std::string(kNulInPathMessage));
  if (path.empty()) return {};
  int error = make_one_dir(path);
  if (error != ENOENT) return error == 0 ? Result<void>{} : fail_errno(error);
  // Some ancestor is missing: create every prefix that ends before a '/',
  // then the folder itself. Iterative, so a very deep path cannot exhaust
  // the stack.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;
    if (int e = make_one_dir(path.substr(0, slash))) return fail_errno(e);
  }
  if (int e = make_one_dir(path)) return fail_errno(e);
  return {};
}

FolderListing look_into_folder(const std::string& path) {
  using Status = FolderListing::Status;
  if (has_nul(path)) return {Status::CannotList, std::string(kNulInPathMessage)};
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return {Status::CannotList, os_message(errno)};
  FolderListing listing{Status::Empty, {}};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) listing = {Status::EntryError, os_message(errno)};
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.status = Status::NotEmpty;
    break;
  }
  ::closedir(dir);
  return listing;
}

}  // namespace tessaryn
