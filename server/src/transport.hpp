#pragma once
// Line transport: one JSON-RPC message per line in each direction.
//
// Input is cut at each line feed; one carriage return right before it is
// dropped. A last line that the input ends without a line feed is still a
// line, unless all that is left is a lone carriage return. A line longer than
// the transport's limit (the line ending not counted) is not kept: its bytes
// are only scanned for the request id, so the limit, not the client, bounds
// what one line can hold in memory.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessaryn {

// The longest request line read whole: 64 MiB. A draw call's commands take
// up to 224 bytes each once decoded, and as much again once recorded: about
// ten times the text of a short command each, so a line of 100 MB could not
// be drawn within a GiB whatever its decoding. A line of this size still
// carries a Base64 image of 48 MiB, far more than a client sends inline;
// larger asset files are imported by path, where the asset limit applies.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{64} << 20;

// Longest id text kept from a line past the limit; a longer id is unreadable.
inline constexpr std::size_t kMaxOverlongIdTextBytes = 1024;

// A line past the limit: the JSON text of its top-level "id" member (the
// last one, as the parser keeps it), when that is a string or a number of at
// most kMaxOverlongIdTextBytes, and the limit it went past.
struct OverlongLine {
  std::optional<std::string> id_text;
  std::size_t limit = 0;
  bool operator==(const OverlongLine&) const = default;
};

// A whole line, or what is kept of one past the limit.
using InputLine = std::variant<std::string, OverlongLine>;

class Transport {
 public:
  virtual ~Transport() = default;

  // The next input line without its line ending; nullopt once the input has
  // ended. Called from one thread only.
  virtual std::optional<InputLine> read_line() = 0;

  // Writes `text` (one or more whole lines, each ending in a line feed) and
  // flushes it. False when the output is gone; the caller drops that answer.
  // The caller serialises writes.
  virtual bool write(std::string_view text) = 0;
};

// Finds the top-level "id" member of a JSON object whose bytes arrive in
// pieces, keeping a fixed amount of state whatever the length. The text is
// not checked to be JSON: it only has to look like an object up to the id.
class TopLevelIdScanner {
 public:
  void feed(std::string_view bytes);
  // The id's JSON text, when one has been read whole.
  std::optional<std::string> id_text() const;

 private:
  enum class Expect { Start, Key, Colon, Value, Next, Done };
  enum class Capture { None, Key, Id };
  void step(char c);
  void end_of_string();

  Expect expect_ = Expect::Start;
  Capture capture_ = Capture::None;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool id_key_ = false;      // the member being read is "id"
  bool id_scalar_ = false;   // a number or literal id is being read
  bool overflow_ = false;    // the captured text went past its bound
  std::string captured_;     // the key, or the id's text, being read
  std::optional<std::string> id_;
};

// Cuts a byte stream into lines by the framing rule above. Bytes arrive in
// chunks of any size; a line may span many chunks. Past `max_line_bytes`, the
// pending bytes of a line are dropped as they arrive; the line then comes out
// as an OverlongLine.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line_bytes = kMaxRequestLineBytes) : max_line_(max_line_bytes) {}

  void feed(std::string_view bytes);
  // The next complete line, or nullopt when no line feed is buffered.
  std::optional<InputLine> next_line();
  // At the end of the input: the unterminated remainder as a last line, or
  // nullopt when nothing (or only a carriage return) is left.
  std::optional<InputLine> take_remainder();
  // The bytes of storage held for lines not yet handed out.
  std::size_t buffered_capacity() const { return buffer_.capacity(); }

 private:
  InputLine finish(std::string_view line);
  OverlongLine overlong() const;

  std::size_t max_line_;
  std::string buffer_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t scan_ = 0;   // bytes before this hold no line feed
  // Reading past the limit: the current line's bytes go only to the scanner,
  // until its line feed ends it and `ended_` holds it.
  std::optional<TopLevelIdScanner> skipping_;
  std::optional<OverlongLine> ended_;
};

// Standard input and output through their file descriptors.
class StdioTransport final : public Transport {
 public:
  explicit StdioTransport(std::size_t max_line_bytes = kMaxRequestLineBytes) : splitter_(max_line_bytes) {}
  std::optional<InputLine> read_line() override;
  bool write(std::string_view text) override;

 private:
  LineSplitter splitter_;
  bool input_ended_ = false;
};

}  // namespace tessaryn
