#pragma once
// The server object: the shared state behind its one lock, and the router.

#include <mutex>

#include "router.hpp"
#include "server_state.hpp"

namespace tessaryn {

class DrawingServer {
 public:
  // No open project, an empty canvas store, the twenty routes.
  DrawingServer();

  const ToolRouter& router() const { return router_; }

  // Runs a tool's state work with the state lock held for the whole run. An
  // exception that escapes the handler becomes an error result; the lock is
  // released and the state stays in use.
  CallToolResult run_with_state(StateWork& work);

  // Holds the state lock (for callers that must keep tool calls out a while).
  std::unique_lock<std::mutex> lock_state() { return std::unique_lock(state_mutex_); }

 private:
  std::mutex state_mutex_;
  ServerState state_;
  ToolRouter router_;
};

// The error result for an exception that escaped a handler.
CallToolResult internal_error_result();  // call from inside a catch block only

}  // namespace tessaryn
