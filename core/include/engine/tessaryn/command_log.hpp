#pragma once
// A recorded command list that copies in constant time.
//
// Every undo snapshot holds the whole command list of its moment. Copying the
// list for each snapshot would make a session's memory and time grow with the
// square of its length, so the list is persistent instead: an immutable chain
// of commands, newest first, where appending makes one new node in front and
// every copy shares the nodes it has in common with the others. Commands are
// never changed once recorded, so sharing cannot be observed.
//
// Each node also points to one further back (skew-binary jumps), so that
// the node after any number of commands is found in O(log n) steps: a list
// that extends another, a prefix, and a stretch of commands cost no walk over
// the whole list.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "tessaryn/commands.hpp"

namespace tessaryn {

class CommandLog {
 public:
  CommandLog() = default;
  CommandLog(const CommandLog&) = default;
  CommandLog(CommandLog&& other) noexcept : last_(std::move(other.last_)) {}
  CommandLog& operator=(CommandLog other) noexcept {
    last_.swap(other.last_);
    return *this;
  }
  ~CommandLog();

  std::size_t size() const { return last_ ? last_->size : 0; }
  bool empty() const { return last_ == nullptr; }

  void push_back(DrawCommand command);

  // The grain of the last set_paper_grain in the list, as the command gives
  // it (unclamped); none when the list holds none. Each node carries the
  // answer for its own prefix, so asking costs nothing however long the list.
  std::optional<SurfaceState> last_paper_grain() const { return last_ ? last_->grain : std::nullopt; }

  // The recorded commands, oldest first (pointers into the shared nodes, valid
  // while this list lives).
  std::vector<const DrawCommand*> items() const;
  // Those of commands first .. last - 1 (first <= last <= size()).
  std::vector<const DrawCommand*> items(std::size_t first, std::size_t last) const;

  // Copies of the recorded commands, oldest first.
  std::vector<DrawCommand> to_vector() const;

  // True when both lists hold the same nodes (a copy, not merely equal commands).
  bool shares_with(const CommandLog& other) const { return last_ == other.last_; }

  // The first `n` commands (n <= size()), sharing their nodes with this list.
  CommandLog prefix(std::size_t n) const;
  // True when `other` is this list's first other.size() commands, as the same
  // nodes (a list that merely holds equal commands does not count).
  bool extends(const CommandLog& other) const;

 private:
  struct Node {
    DrawCommand command;
    std::shared_ptr<const Node> prev;
    std::size_t size;  // commands from the first up to this one
    // last_paper_grain() of the list ending here.
    std::optional<SurfaceState> grain;
    // An earlier node (null: the empty list) that the prev chain keeps alive.
    const Node* jump;
  };
  // The node that ends the first n commands (1 <= n <= size()).
  const Node* node_at(std::size_t n) const;
  std::shared_ptr<const Node> last_;
};

}  // namespace tessaryn
