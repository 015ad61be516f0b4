#pragma once
// An in-memory transport for session tests: input is fed as text (all at
// once, or piece by piece from the test thread while the session runs),
// output is collected as lines.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport.hpp"

namespace tessaryn::testing {

class MemoryTransport final : public Transport {
 public:
  // With `closed`, the input ends after `input`; otherwise feed() adds more
  // until close_input(). Lines past `max_line_bytes` are not kept.
  explicit MemoryTransport(std::string_view input = {}, bool closed = true,
                           std::size_t max_line_bytes = kMaxRequestLineBytes)
      : splitter_(max_line_bytes), closed_(closed) {
    splitter_.feed(input);
  }

  void feed(std::string_view text) {
    std::lock_guard lock(mutex_);
    splitter_.feed(text);
    changed_.notify_all();
  }

  void close_input() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Every later write fails, as when the client has closed its end.
  void break_output() {
    std::lock_guard lock(mutex_);
    output_broken_ = true;
  }

  std::optional<InputLine> read_line() override {
    std::unique_lock lock(mutex_);
    while (true) {
      if (auto line = splitter_.next_line()) return line;
      if (closed_) return splitter_.take_remainder();
      changed_.wait(lock);
    }
  }

  bool write(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (output_broken_) return false;
    output_.append(text);
    changed_.notify_all();
    return true;
  }

  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // Waits until the output holds at least `count` lines.
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return line_count() >= count; });
  }

 private:
  std::size_t line_count() const {
    std::size_t n = 0;
    for (char c : output_) n += c == '\n';
    return n;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  LineSplitter splitter_;
  bool closed_;
  bool output_broken_ = false;
  std::string output_;
};

}  // namespace tessaryn::testing
