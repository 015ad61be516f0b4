#include "transport.hpp"

#include <unistd.h>

#include <cerrno>

#include "tessaryn/json.hpp"

namespace tessaryn {

namespace {

// Longest key text kept while looking for "id", quotes included: the longest
// spelling of it, "\u0069\u0064", takes 14 bytes.
constexpr std::size_t kMaxKeyTextBytes = 16;

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A key's JSON text (quotes included) names "id", escapes and all.
bool names_id(const std::string& key_text) {
  if (key_text == "\"id\"") return true;
  if (key_text.find('\\') == std::string::npos) return false;
  Result<Json> key = parse_json(key_text);
  return key && key->is_string() && key->get_ref<const std::string&>() == "id";
}

}  // namespace

void TopLevelIdScanner::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (expect_ == Expect::Done) return;
    step(c);
  }
}

std::optional<std::string> TopLevelIdScanner::id_text() const { return id_; }

void TopLevelIdScanner::step(char c) {
  const bool capturing = capture_ != Capture::None;
  if (capturing) {
    const std::size_t bound = capture_ == Capture::Key ? kMaxKeyTextBytes : kMaxOverlongIdTextBytes;
    if (captured_.size() < bound) {
      captured_.push_back(c);
    } else {
      overflow_ = true;
    }
  }
  if (in_string_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      end_of_string();
    }
    return;
  }
  if (depth_ > 1) {  // inside a member's object or array value
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      --depth_;
    }
    return;
  }
  if (id_scalar_) {
    if (c != ',' && c != '}' && !is_json_space(c)) return;
    captured_.pop_back();  // the delimiter
    if (!overflow_) id_ = captured_;
    id_scalar_ = false;
    capture_ = Capture::None;
  }
  if (is_json_space(c)) return;
  switch (expect_) {
    case Expect::Start:
      if (c != '{') {
        expect_ = Expect::Done;
        return;
      }
      depth_ = 1;
      expect_ = Expect::Key;
      return;
    case Expect::Key:
      if (c != '"') {
        expect_ = Expect::Done;
        return;
      }
      in_string_ = true;
      capture_ = Capture::Key;
      captured_.assign(1, c);
      overflow_ = false;
      expect_ = Expect::Colon;
      return;
    case Expect::Colon:
      expect_ = c == ':' ? Expect::Value : Expect::Done;
      return;
    case Expect::Value:
      // A later "id" member replaces an earlier one, readable or not.
      if (id_key_) id_.reset();
      expect_ = Expect::Next;
      if (c == '{' || c == '[') {
        depth_ = 2;
        return;
      }
      if (c == '"') in_string_ = true;
      // Only a string or a number can be a request id.
      if (id_key_ && (c == '"' || c == '-' || (c >= '0' && c <= '9'))) {
        capture_ = Capture::Id;
        captured_.assign(1, c);
        overflow_ = false;
        id_scalar_ = c != '"';
      }
      return;
    case Expect::Next:
      // The rest of a literal or number that is not the id runs up to here.
      if (c == ',') expect_ = Expect::Key;
      if (c == '}') expect_ = Expect::Done;
      return;
    case Expect::Done:
      return;
  }
}

void TopLevelIdScanner::end_of_string() {
  if (capture_ == Capture::Key) {
    id_key_ = !overflow_ && names_id(captured_);
  } else if (capture_ == Capture::Id && !overflow_) {
    id_ = captured_;
  }
  capture_ = Capture::None;
}

void LineSplitter::feed(std::string_view bytes) {
  if (skipping_) {
    const std::size_t end = bytes.find('\n');
    skipping_->feed(bytes.substr(0, end));
    if (end == std::string_view::npos) return;
    ended_ = overlong();
    skipping_.reset();
    bytes.remove_prefix(end + 1);
  }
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

OverlongLine LineSplitter::overlong() const { return OverlongLine{skipping_->id_text(), max_line_}; }

InputLine LineSplitter::finish(std::string_view line) {
  line = without_carriage_return(line);
  if (line.size() <= max_line_) return std::string(line);
  skipping_.emplace();
  skipping_->feed(line);
  OverlongLine out = overlong();
  skipping_.reset();
  return out;
}

std::optional<InputLine> LineSplitter::next_line() {
  if (ended_) {
    InputLine line = std::move(*ended_);
    ended_.reset();
    return line;
  }
  if (skipping_) return std::nullopt;
  std::size_t end = buffer_.find('\n', scan_);
  if (end == std::string::npos) {
    scan_ = buffer_.size();
    // Past the limit even if a carriage return ends it: the pending bytes go
    // to the scanner and the rest of the line will follow them there.
    if (buffer_.size() - start_ > max_line_ + 1) {
      skipping_.emplace();
      skipping_->feed(std::string_view(buffer_).substr(start_));
      buffer_.clear();
      buffer_.shrink_to_fit();
      start_ = scan_ = 0;
    }
    return std::nullopt;
  }
  InputLine line = finish(std::string_view(buffer_).substr(start_, end - start_));
  start_ = end + 1;
  scan_ = start_;
  return line;
}

std::optional<InputLine> LineSplitter::take_remainder() {
  if (ended_) return next_line();
  if (skipping_) {
    InputLine line = overlong();
    skipping_.reset();
    return line;
  }
  std::string_view rest = std::string_view(buffer_).substr(start_);
  start_ = scan_ = buffer_.size();
  if (rest.empty() || rest == "\r") return std::nullopt;
  return finish(rest);
}

std::optional<InputLine> StdioTransport::read_line() {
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
