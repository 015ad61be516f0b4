#include "tessaryn/command_log.hpp"

#include <utility>

namespace tessaryn {

// Releases the chain one node at a time: letting the shared pointers release
// each other would recurse once per command and overflow the stack on a long
// history. A node still shared with another list stops the walk.
CommandLog::~CommandLog() {
  std::shared_ptr<const Node> node = std::move(last_);
  while (node && node.use_count() == 1) {
    std::shared_ptr<const Node> prev = node->prev;
    node.reset();
    node = std::move(prev);
  }
}

void CommandLog::push_back(DrawCommand command) {
  const std::size_t n = size() + 1;
  last_ = std::make_shared<const Node>(Node{std::move(command), std::move(last_), n});
}

CommandLog CommandLog::prefix(std::size_t n) const {
  CommandLog out;
  const Node* node = last_.get();
  if (node == nullptr || n >= node->size) {
    out.last_ = last_;
    return out;
  }
  while (node->prev && node->prev->size > n) node = node->prev.get();
  out.last_ = node->prev;
  return out;
}

bool CommandLog::extends(const CommandLog& other) const {
  const std::size_t n = other.size();
  if (n > size()) return false;
  if (n == 0) return true;
  const Node* node = last_.get();
  while (node->size > n) node = node->prev.get();
  return node == other.last_.get();
}

std::vector<const DrawCommand*> CommandLog::items() const {
  std::vector<const DrawCommand*> out(size());
  std::size_t i = out.size();
  for (const Node* node = last_.get(); node != nullptr; node = node->prev.get()) {
    out[--i] = &node->command;
  }
  return out;
}

std::vector<DrawCommand> CommandLog::to_vector() const {
  std::vector<DrawCommand> out;
  out.reserve(size());
  for (const DrawCommand* command : items()) out.push_back(*command);
  return out;
}

}  // namespace tessaryn
