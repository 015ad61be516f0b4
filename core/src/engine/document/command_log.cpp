#include "tessaryn/command_log.hpp"

#include <utility>
#include <variant>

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

namespace {

template <class Node>
std::size_t size_of(const Node* node) {
  return node != nullptr ? node->size : 0;
}

}  // namespace

void CommandLog::push_back(DrawCommand command) {
  const std::size_t n = size() + 1;
  std::optional<SurfaceState> grain = last_paper_grain();
  if (const auto* set = std::get_if<SetPaperGrain>(&command)) grain = SurfaceState{set->grain, set->intensity};
  // The jump of the skew-binary scheme: over two equal spans where the last
  // node's jump and its jump's jump make them, else to the last node, so
  // that the spans jumped are always 2^k - 1 commands long.
  const Node* parent = last_.get();
  const Node* jump = parent != nullptr ? parent->jump : nullptr;
  const Node* next = jump != nullptr ? jump->jump : nullptr;
  const Node* far =
      parent != nullptr && size_of(parent) - size_of(jump) == size_of(jump) - size_of(next) ? next : parent;
  last_ = std::make_shared<const Node>(Node{std::move(command), std::move(last_), n, grain, far});
}

const CommandLog::Node* CommandLog::node_at(std::size_t n) const {
  const Node* node = last_.get();
  while (node->size > n) node = size_of(node->jump) >= n ? node->jump : node->prev.get();
  return node;
}

CommandLog CommandLog::prefix(std::size_t n) const {
  CommandLog out;
  if (n >= size()) {
    out.last_ = last_;
  } else {
    out.last_ = node_at(n + 1)->prev;
  }
  return out;
}

bool CommandLog::extends(const CommandLog& other) const {
  const std::size_t n = other.size();
  if (n > size()) return false;
  if (n == 0) return true;
  return node_at(n) == other.last_.get();
}

std::vector<const DrawCommand*> CommandLog::items() const { return items(0, size()); }

std::vector<const DrawCommand*> CommandLog::items(std::size_t first, std::size_t last) const {
  std::vector<const DrawCommand*> out(last - first);
  if (out.empty()) return out;
  std::size_t i = out.size();
  for (const Node* node = node_at(last); i > 0; node = node->prev.get()) out[--i] = &node->command;
  return out;
}

std::vector<DrawCommand> CommandLog::to_vector() const {
  std::vector<DrawCommand> out;
  out.reserve(size());
  for (const DrawCommand* command : items()) out.push_back(*command);
  return out;
}

}  // namespace tessaryn
