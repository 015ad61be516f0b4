#include "transport.hpp"

#include <unistd.h>

#include <cerrno>

namespace tessaryn {

namespace {

std::string without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

void LineSplitter::feed(std::string_view bytes) {
  // Drop what has been handed out once it outweighs what is still pending, so
  // a long session does not keep its whole history and a long line is not
  // copied once per chunk.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> LineSplitter::next_line() {
  std::size_t end = buffer_.find('\n', scan_);
  if (end == std::string::npos) {
    scan_ = buffer_.size();
    return std::nullopt;
  }
  std::string line =
      without_carriage_return(std::string_view(buffer_).substr(start_, end - start_));
  start_ = end + 1;
  scan_ = start_;
  return line;
}

std::optional<std::string> LineSplitter::take_remainder() {
  std::string_view rest = std::string_view(buffer_).substr(start_);
  start_ = scan_ = buffer_.size();
  if (rest.empty() || rest == "\r") return std::nullopt;
  return without_carriage_return(rest);
}

std::optional<std::string> StdioTransport::read_line() {
  while (true) {
    if (auto line = splitter_.next_line()) return line;
    if (input_ended_) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read error ends the input like the end of the file does.
      input_ended_ = true;
      return splitter_.take_remainder();
    }
    splitter_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
}

bool StdioTransport::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tessaryn
