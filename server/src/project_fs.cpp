#include "project_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaryn {
namespace {

std::string os_message(int error) { return std::system_category().message(error); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Closes descriptors on a thread of its own. Closing the last reference to a
// file that a rename replaced frees its blocks, which for a project file of
// tens of megabytes costs as many milliseconds (more where the file system
// discards freed blocks at once); a save need not wait for that. The thread
// lives as long as the process, whose end closes whatever it still holds. In
// a process forked from the one that started it, descriptors close at once.
class LateCloser {
 public:
  static void close_later(Fd fd) {
    static LateCloser& closer = *new LateCloser;
    if (closer.owner_ != ::getpid()) return;  // `fd` closes here
    {
      std::lock_guard lock(closer.mutex_);
      closer.waiting_.push_back(std::move(fd));
    }
    closer.wake_.notify_one();
  }

 private:
  LateCloser() { std::thread([this] { run(); }).detach(); }

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !waiting_.empty(); });
      std::vector<Fd> closing = std::move(waiting_);
      waiting_.clear();
      lock.unlock();
      closing.clear();
      lock.lock();
    }
  }

  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Fd> waiting_;
};


// Everything but a regular file refused: a folder with the system's own
// EISDIR text, a FIFO, socket or device by the file rules.
Result<void> check_regular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
  return fail(std::string(kNotRegularFileMessage));
}

bool lies_within(std::string_view path, std::string_view folder) {
  if (path == folder) return true;
  if (folder.ends_with('/')) return path.starts_with(folder);  // the root folder
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The path with every link and "." or ".." resolved, or the system's error.
Result<std::string> resolved_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return fail_errno(errno);
  return std::string(resolved.get());
}

// Whether a walk may open `name`: a NUL is refused with its own message, any
// name but one plain component as leaving the folder.
Result<void> check_plain_name(std::string_view name) {
  if (has_nul(name)) return fail(std::string(kNulInPathMessage));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return fail(std::string(kLeavesProjectMessage));
  }
  return {};
}

constexpr std::string_view kTemporaryMark = ".tmp-";

std::string temporary_name(std::string_view path, long pid, unsigned long number) {
  return std::string(path) + std::string(kTemporaryMark) + std::to_string(pid) + "-" + std::to_string(number);
}

// The writing process's id when `name` is `base` + ".tmp-<pid>-<number>", the
// form temporary_name gives.
std::optional<long> temporary_owner(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return std::nullopt;
  name.remove_prefix(base.size());
  if (!name.starts_with(kTemporaryMark)) return std::nullopt;
  name.remove_prefix(kTemporaryMark.size());
  auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || !digits(name.substr(0, dash)) || !digits(name.substr(dash + 1))) {
    return std::nullopt;
  }
  return std::stol(std::string(name.substr(0, dash)));
}

bool process_runs(long pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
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

std::string over_limit_message(std::uint64_t limit) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20, kGiB = std::uint64_t{1} << 30;
  const std::string amount = limit % kGiB == 0   ? std::to_string(limit / kGiB) + " GiB"
                             : limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB"
                                                 : std::to_string(limit) + " bytes";
  return "larger than the limit of " + amount;
}

bool is_file_rule_refusal(const Error& error) {
  return error.message == kNotRegularFileMessage || error.message == kLeavesProjectMessage ||
         error.message.starts_with("larger than the limit of ");
}

Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes, std::size_t prefix_bytes,
                                      const std::function<bool(std::string_view)>& read_on) {
  if (has_nul(path)) return fail(std::string(kNulInPathMessage));
  // Look before opening: opening some devices has effects of its own.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail_errno(errno);
  if (Result<void> regular = check_regular(st); !regular) return std::unexpected(regular.error());
  // O_NONBLOCK: if the path was swapped for a FIFO since, open must not wait.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail_errno(errno);
  return read_opened_file(fd.get(), max_bytes, prefix_bytes, read_on);
}

Result<std::string> read_opened_file(int fd, std::uint64_t max_bytes, std::size_t prefix_bytes,
                                     const std::function<bool(std::string_view)>& read_on) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail_errno(errno);
  if (Result<void> regular = check_regular(st); !regular) return std::unexpected(regular.error());
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(over_limit_message(max_bytes));

  std::string content;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Room for the whole file once it is sure to be read whole.
  std::uint64_t stop = read_on ? std::min<std::uint64_t>(prefix_bytes, max_bytes) : max_bytes;
  content.reserve(static_cast<std::size_t>(std::min(size, stop)));
  char buffer[1 << 16];
  for (;;) {
    if (content.size() == stop && stop < max_bytes) {
      if (!read_on(content)) return content;
      stop = max_bytes;
      content.reserve(static_cast<std::size_t>(size));
    }
    // The file may grow while it is read: one byte past the limit tells.
    const std::uint64_t left = stop - content.size() + (stop == max_bytes ? 1 : 0);
    const std::size_t room = left >= sizeof buffer ? sizeof buffer : static_cast<std::size_t>(left);
    ssize_t n = ::read(fd, buffer, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > max_bytes) return fail(over_limit_message(max_bytes));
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

Result<void> write_all_bytes(int fd, std::string_view bytes) {
  if (int error = write_all(fd, bytes)) return fail_errno(error);
  return {};
}

Result<void> replace_file(const std::string& path, std::string_view bytes) {
  return replace_file_with(path, [&](int fd) { return write_all(fd, bytes); });
}

Result<void> replace_file_with(const std::string& path, const std::function<int(int fd)>& write_content) {
  if (has_nul(path)) return fail(std::string(kNulInPathMessage));
  // A name no other writer in this process or another one picks: the pid and
  // a per-process counter, with O_EXCL refusing any leftover of that name.
  static std::atomic<unsigned long> counter{0};
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temp = temporary_name(path, ::getpid(), counter++);
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) return fail_errno(errno);
  }
  if (raw_fd < 0) return fail_errno(EEXIST);
  Fd fd(raw_fd);

  int error = write_content(fd.get());
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (int close_error = fd.close_checked(); error == 0) error = close_error;
  // The file being replaced, held open (by location only, so nothing that
  // lies there can block or refuse it) so that the rename does not free it.
  Fd replaced(error == 0 ? ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return fail_errno(error);
  }
  if (replaced.get() >= 0) LateCloser::close_later(std::move(replaced));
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

void remove_stale_temporaries(const std::string& path) {
  if (has_nul(path)) return;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  for (const dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir)) {
    const std::optional<long> owner = temporary_owner(entry->d_name, base);
    // A running writer's file may be a save in flight.
    if (!owner || process_runs(*owner)) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// ---------------------------------------------------------------------------
// ConfinedWalk

ConfinedWalk::ConfinedWalk(Fd root, std::string root_path)
    : root_(std::move(root)), root_path_(std::move(root_path)), here_(-1), here_path_(root_path_) {}

Result<ConfinedWalk> ConfinedWalk::start(const std::string& root) {
  if (has_nul(root)) return fail(std::string(kNulInPathMessage));
  Result<std::string> resolved = resolved_path(root);
  if (!resolved) return std::unexpected(resolved.error());
  Fd fd(::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail_errno(errno);
  ConfinedWalk walk(std::move(fd), std::move(*resolved));
  walk.here_ = Fd(::openat(walk.root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (walk.here_.get() < 0) return fail_errno(errno);
  return walk;
}

Result<std::string> ConfinedWalk::resolve_link(std::string_view name) const {
  Result<std::string> target = resolved_path(path_join(here_path_, name));
  if (!target) return target;
  if (!lies_within(*target, root_path_)) return fail(std::string(kLeavesProjectMessage));
  return target;
}

Result<Fd> ConfinedWalk::open_resolved(const std::string& target, int last_flags) const {
  std::string_view rest = std::string_view(target).substr(root_path_.size());
  Fd dir(::openat(root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail_errno(errno);
  while (!rest.empty()) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string name(rest.substr(0, end));
    rest.remove_prefix(end);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (name.empty()) break;
    const int flags = rest.empty() ? last_flags : O_RDONLY | O_DIRECTORY;
    Fd next(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    // A resolved path holds no link: one found now was put there meanwhile.
    if (next.get() < 0) return errno == ELOOP ? fail(std::string(kLeavesProjectMessage)) : fail_errno(errno);
    dir = std::move(next);
  }
  return dir;
}

Result<void> ConfinedWalk::enter(std::string_view name, bool create) {
  if (name.empty() || name == ".") return {};
  if (Result<void> plain = check_plain_name(name); !plain) return std::unexpected(plain.error());
  const std::string part(name);
  if (create && ::mkdirat(here_.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno(errno);
  Fd next(::openat(here_.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (next.get() >= 0) {
    here_ = std::move(next);
    here_path_ = path_join(here_path_, part);
    return {};
  }
  const int error = errno;
  struct stat st;
  if (::fstatat(here_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    return fail_errno(error);
  }
  Result<std::string> target = resolve_link(part);
  if (!target) return std::unexpected(target.error());
  Result<Fd> opened = open_resolved(*target, O_RDONLY | O_DIRECTORY);
  if (!opened) return std::unexpected(opened.error());
  here_ = std::move(*opened);
  here_path_ = std::move(*target);
  return {};
}

void ConfinedWalk::confine_here() {
  Fd copy(::openat(here_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (copy.get() < 0) return;  // the old, wider root stays in force
  root_ = std::move(copy);
  root_path_ = here_path_;
}

Result<Fd> ConfinedWalk::open_for_reading(std::string_view name) {
  if (Result<void> plain = check_plain_name(name); !plain) return std::unexpected(plain.error());
  const std::string part(name);
  constexpr int kFlags = O_RDONLY | O_NONBLOCK;
  struct stat st;
  if (::fstatat(here_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
  if (S_ISLNK(st.st_mode)) {
    Result<std::string> target = resolve_link(part);
    if (!target) return std::unexpected(target.error());
    if (::stat(target->c_str(), &st) != 0) return fail_errno(errno);
    if (Result<void> regular = check_regular(st); !regular) return std::unexpected(regular.error());
    return open_resolved(*target, kFlags);
  }
  // Looked at before opening: opening some devices has effects of its own.
  if (Result<void> regular = check_regular(st); !regular) return std::unexpected(regular.error());
  Fd fd(::openat(here_.get(), part.c_str(), kFlags | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return errno == ELOOP ? fail(std::string(kLeavesProjectMessage)) : fail_errno(errno);
  return fd;
}

Result<Fd> ConfinedWalk::open_for_writing(std::string_view name, std::string_view link_message) {
  if (Result<void> plain = check_plain_name(name); !plain) return std::unexpected(plain.error());
  const std::string part(name);
  struct stat st;
  if (::fstatat(here_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(std::string(link_message));
    if (Result<void> regular = check_regular(st); !regular) return std::unexpected(regular.error());
  }
  // O_NONBLOCK: a FIFO put there since must not hold the call waiting for a reader.
  Fd fd(::openat(here_.get(), part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 0666));
  if (fd.get() < 0) return errno == ELOOP ? fail(std::string(link_message)) : fail_errno(errno);
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  if (Result<void> regular = check_regular(st); !regular) return std::unexpected(regular.error());
  return fd;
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
