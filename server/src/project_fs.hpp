#pragma once
// File-system helpers of the project store. Paths are texts, joined with '/'
// and never normalised. Every helper refuses a path holding a NUL byte before
// any system call (the kernel would silently cut it there), and reports other
// failures with the operating system's own description of the error.

#include <cerrno>
#include <string>
#include <string_view>

#include <unistd.h>

#include "tessaryn/result.hpp"

namespace tessaryn {

// Closes the descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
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

// The whole content of a regular file. A folder, FIFO, socket or device is
// refused, and a FIFO is never waited on.
Result<std::string> read_regular_file(const std::string& path);

// Creates or truncates the file and writes all of `bytes`.
Result<void> write_whole_file(const std::string& path, std::string_view bytes);

// Replaces the file's content without ever leaving it cut short: the bytes go
// to a new file in the same folder, reach the disk, and are then renamed over
// the old one. On failure the old file is untouched and the new one removed.
Result<void> replace_file(const std::string& path, std::string_view bytes);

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

// The message for a path that holds a NUL byte.
inline constexpr std::string_view kNulInPathMessage = "file name contained an unexpected NUL byte";

}  // namespace tessaryn
