#pragma once
// The JSON-RPC 2.0 envelope: decoding one input line into a client message,
// and building the answers the server writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tessaryn/json.hpp"

namespace tessaryn {

// A request id: a signed 64-bit integer or a text, echoed unchanged.
using RequestId = std::variant<std::int64_t, std::string>;

// A JSON-RPC error answer's "code" and "message" (this server sends no "data").
struct RpcError {
  int code;
  std::string message;
};

inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct Request {
  RequestId id;
  std::string method;
  Json params;  // null when the request carries none (or carries null)
};

struct Notification {
  std::string method;
  Json params;
};

// An answer or error the client sent; the server makes no requests, so these
// are read and dropped.
struct ClientAnswer {};

// A line that is no client message but is passed over so reading goes on: a
// JSON object with a text "method" that is either a notification-shaped
// object naming no MCP method, or a "notifications/" method unknown to MCP.
struct SkippedLine {};

// Any other line that does not decode; it ends the session like the end of
// the input does.
struct UndecodableLine {};

using ClientMessage =
    std::variant<Request, Notification, ClientAnswer, SkippedLine, UndecodableLine>;

ClientMessage decode_client_message(std::string_view line);

// The id whose JSON text is `text`, when it is one a request may carry (an
// integer in the signed 64-bit range, or a string).
std::optional<RequestId> request_id_from_text(std::string_view text);

// Whether a request's params have the form its MCP method defines. A known
// method with params of another form is answered as a method the server does
// not offer. Unknown methods always fit (they are refused by name anyway).
bool params_fit(std::string_view method, const Json& params);

// A message as the handshake's failure texts show it.
std::string render_message(const ClientMessage& message);

// Answer envelopes, members in the order "jsonrpc", "id", "result"/"error".
OrderedJson result_answer(const RequestId& id, OrderedJson result);
OrderedJson error_answer(const RequestId& id, const RpcError& error);

}  // namespace tessaryn
