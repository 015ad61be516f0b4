// tessaryn-mcp: the MCP server on standard input and output. Takes no
// arguments, reads no environment and no configuration.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "protocol.hpp"
#include "server.hpp"
#include "transport.hpp"

namespace {

int report_failure(const std::string& message) {
  std::string line = "Error: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace

int main() {
  // A client that closes our output costs that answer only, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    tessaryn::DrawingServer server;
    tessaryn::StdioTransport transport;
    tessaryn::Result<void> done = tessaryn::run_server(server, transport);
    if (!done) return report_failure(done.error().message);
    return 0;
  } catch (const std::exception& error) {
    return report_failure(error.what());
  }
}
