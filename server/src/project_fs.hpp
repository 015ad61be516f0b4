#pragma once
// File-system helpers of the project store. Paths are texts, joined with '/'
// and never normalised. Every helper refuses a path holding a NUL byte before
// any system call (the kernel would silently cut it there), and reports other
// failures with the operating system's own description of the error.

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "tessaryn/result.hpp"

namespace tessaryn {

// Closes the descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error that a deferred write may surface here.
  int close_checked() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// A failure carrying the operating system's description of `error` (an errno value).
std::unexpected<Error> fail_errno(int error);

// `left` + "/" + `right`, with no separator added when `left` is empty or
// already ends in one; an absolute `right` replaces `left` entirely.
std::string path_join(std::string_view left, std::string_view right);

// Whether anything (file, folder, other) is reachable at the path, following
// links; any failure to ask counts as nothing there.
bool path_exists(const std::string& path);

// Size limits, checked on the opened file before anything is read into memory.
// The project file holds every canvas file in Base64 (four characters for
// three bytes); 2 GiB leaves room for a composition of 8192x8192 with four
// layers of incompressible pixels (1 GiB of canvas file) and its history.
inline constexpr std::uint64_t kMaxProjectFileBytes = std::uint64_t{2} << 30;
// An asset is an image the engine decodes up to 8192x8192 pixels; 512 MiB
// holds twice such an image's raw RGBA pixels, so any encoding of it fits.
inline constexpr std::uint64_t kMaxAssetFileBytes = std::uint64_t{512} << 20;

// Refusals by this system's own file rules, not by the operating system. A
// caller that wraps a failure in its own context shows these causes after it.
inline constexpr std::string_view kNotRegularFileMessage = "not a regular file";
inline constexpr std::string_view kLeavesProjectMessage = "link leads outside the project";
// "larger than the limit of <limit in MiB or GiB>".
std::string over_limit_message(std::uint64_t limit);
bool is_file_rule_refusal(const Error& error);

// The whole content of a regular file of at most `max_bytes`. A folder fails
// with the system's EISDIR text; a FIFO, socket or device with
// kNotRegularFileMessage, never waited on; a larger file with
// over_limit_message before any of it is read.
//
// With `read_on`, once the first `prefix_bytes` are read, read_on(those
// bytes) decides whether to read the rest: when it says no, they alone are
// given, and no more than them is ever held.
Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes, std::size_t prefix_bytes = 0,
                                      const std::function<bool(std::string_view)>& read_on = nullptr);

// The content of a regular file already opened, checked and read as
// read_regular_file does.
Result<std::string> read_opened_file(int fd, std::uint64_t max_bytes, std::size_t prefix_bytes = 0,
                                     const std::function<bool(std::string_view)>& read_on = nullptr);

// Creates or truncates the file and writes all of `bytes`.
Result<void> write_whole_file(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to the descriptor.
Result<void> write_all_bytes(int fd, std::string_view bytes);

// A walk down a folder tree that never leaves the folder it starts from (its
// root): each step opens one name relative to the folder reached so far, so
// the walk costs time linear in the path's length, and a link met on the way
// is followed only when its resolved target lies inside the root.
class ConfinedWalk {
 public:
  // Starts at the folder `root`; links within the text `root` itself are
  // followed (the caller named that folder).
  static Result<ConfinedWalk> start(const std::string& root);

  // Steps into the sub-folder `name` of the current folder; with `create`, a
  // missing one is made first. A link leading out of the root fails with
  // kLeavesProjectMessage.
  Result<void> enter(std::string_view name, bool create);

  // The current folder becomes the root: later steps must stay inside it.
  void confine_here();

  // Opens the file `name` of the current folder for reading. A link is
  // followed when it resolves inside the root; a FIFO, socket or device is
  // refused before it is opened.
  Result<Fd> open_for_reading(std::string_view name);

  // Opens the file `name` of the current folder for writing, created when
  // missing and truncated. A link standing there is never followed: it fails
  // with `link_message`; a folder fails with EISDIR's text and a FIFO, socket
  // or device with kNotRegularFileMessage, none of them waited on.
  Result<Fd> open_for_writing(std::string_view name, std::string_view link_message);

  // The current folder as the system resolves it.
  const std::string& resolved() const { return here_path_; }

 private:
  ConfinedWalk(Fd root, std::string root_path);
  // Re-opens the resolved path `target` (inside the root) from the root, one
  // name at a time without following links; the last name as `last_flags`.
  Result<Fd> open_resolved(const std::string& target, int last_flags) const;
  // The resolved target of the link `name` in the current folder, when it lies
  // inside the root.
  Result<std::string> resolve_link(std::string_view name) const;

  Fd root_;
  std::string root_path_;
  Fd here_;
  std::string here_path_;
};

// Replaces the file's content without ever leaving it cut short: the bytes go
// to a new file in the same folder, reach the disk, and are then renamed over
// the old one. On failure the old file is untouched and the new one removed.
Result<void> replace_file(const std::string& path, std::string_view bytes);
// The same, with the content written by `write_content` to the new file; it
// gives 0 or the errno value of the write that failed.
Result<void> replace_file_with(const std::string& path, const std::function<int(int fd)>& write_content);

// Writes all of `bytes` to the descriptor: 0 or the errno value of the failure.
int write_all(int fd, std::string_view bytes);

// Creates the folder and every missing ancestor; a folder already there is
// fine, anything else already there is an error.
Result<void> create_dir_all(const std::string& path);

// The first look into a folder, as project creation needs it: whether the
// listing could be started, and whether it holds any entry besides "." and "..".
struct FolderListing {
  enum class Status { CannotList, EntryError, Empty, NotEmpty };
  Status status;
  std::string os_message;  // for CannotList and EntryError
};
FolderListing look_into_folder(const std::string& path);

// Removes what a replace_file of `path` that never finished left behind: the
// regular files of its temporary naming pattern in the same folder whose
// writing process no longer runs. Links and anything else are left alone.
void remove_stale_temporaries(const std::string& path);

// The message for a path that holds a NUL byte.
inline constexpr std::string_view kNulInPathMessage = "file name contained an unexpected NUL byte";

}  // namespace tessaryn
