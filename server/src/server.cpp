/*
 * Builds the server from tool_routes and runs state work under the state lock, turning escaping
 * exceptions into error results.
 */
#include "server.hpp"

#include <exception>
#include <string>

namespace tessaryn {

DrawingServer::DrawingServer() : router_(tool_routes()) {}

CallToolResult DrawingServer::run_with_state(StateWork& work) {
  try {
    std::lock_guard lock(state_mutex_);
    return work(state_);
  } catch (...) {
    return internal_error_result();
  }
}

CallToolResult internal_error_result() {
  try {
    // Rethrows the exception being handled so that its type picks the message.
    throw;
  } catch (const std::exception& error) {
    return tool_error_text(std::string("internal error: ") + error.what());
  } catch (...) {
    return tool_error_text("internal error");
  }
}

}  // namespace tessaryn
