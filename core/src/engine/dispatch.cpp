// The dispatcher: the one entry through which a command reaches a canvas.

#include <variant>

#include "handlers.hpp"

namespace tessaryn {

Result<void> Canvas::apply_command(const DrawCommand& command, bool live) {
  // The snapshot comes before the handler looks at anything, so a failing
  // command still leaves one undo step (equal to the recorded state) behind.
  if (live) push_undo_snapshot();
  auto result = std::visit([this](const auto& variant) { return handle(*this, variant); }, command);
  if (live && result) ++revision;
  return result;
}

}  // namespace tessaryn
