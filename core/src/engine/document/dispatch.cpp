// The dispatcher: the one entry through which a command reaches a canvas.

#include <variant>

#include "document/handlers.hpp"
#include "tessaryn/raster/layer_scratch.hpp"

namespace tessaryn {

Result<void> Canvas::apply_command(const DrawCommand& command, bool live) {
  // The snapshot comes before the handler looks at anything, so a failing
  // command still leaves one undo step (equal to the recorded state) behind.
  if (live) push_undo_snapshot();
  // A live command shares the budget of its call, set by apply_commands.
  if (!live) work_left_ = WorkBudget{};
  auto result = std::visit([this](const auto& variant) { return handle(*this, variant); }, command);
  trim_scratch();
  if (live) {
    if (result) ++revision_;
    // A replay starts from the grain the whole list ends in, so a new grain
    // redraws the brush work recorded before it; a command that failed may
    // have painted part of its work; a non-finite number is written as null
    // and the canvas file would not read back.
    if (!result || (std::holds_alternative<SetPaperGrain>(command) && grain_read_) ||
        !check_finite_numbers(command)) {
      matches_replay_ = false;
    }
  }
  return result;
}

}  // namespace tessaryn
