#pragma once
// The MCP session: server information, the handshake, the method table and
// the message loop.

#include <string>
#include <string_view>
#include <variant>

#include "rpc.hpp"
#include "server.hpp"
#include "tessaryn/result.hpp"
#include "transport.hpp"
#include "version.hpp"

namespace tessaryn {

inline constexpr std::string_view kServerName = "tessaryn";
inline constexpr std::string_view kProtocolVersion = "2025-06-18";

// The version the initialize answer carries: the client's text when it sorts
// before ours byte by byte, otherwise ours. No version is refused.
std::string negotiate_protocol_version(std::string_view requested);

// The initialize result: protocolVersion, capabilities {"tools":{}},
// serverInfo, instructions.
OrderedJson server_info(std::string_view protocol_version);

// A request's answer, or tool work to be run under the state lock whose
// result answers the request.
struct DeferredToolCall {
  RequestId id;
  StateWork work;
};
using RequestOutcome = std::variant<OrderedJson, DeferredToolCall>;

// Answers a request after the handshake by the method table. Needs no lock:
// only tool calls that touch state come back deferred.
RequestOutcome answer_request(const DrawingServer& server, Request request);

// Runs the session on `transport`: the handshake, then the message loop until
// the input ends or a line that does not decode ends it. Every request read
// before that is answered before this returns. Fails with the handshake's
// failure text (the process then exits 1).
Result<void> run_server(DrawingServer& server, Transport& transport);

}  // namespace tessaryn
