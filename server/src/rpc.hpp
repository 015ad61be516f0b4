#pragma once
// The JSON-RPC 2.0 envelope: decoding one input line into a client message,
// and building the answers the server writes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The elements of a draw call's "commands" array, kept as their texts in the
// request line and parsed one at a time when the draw tool decodes them, so
// that a long list never stands as one tree of values: decoding holds the
// line, a span per command and the decoded commands (where the tree took
// about as much again as the decoded commands).
struct CommandTexts {
  std::shared_ptr<const std::string> line;
  std::vector<TextSpan> spans;  // one per element, in order

  std::string_view text(std::size_t i) const { return std::string_view(*line).substr(spans[i].offset, spans[i].length); }
};

struct Request {
  RequestId id;
  std::string method;
  Json params;  // null when the request carries none (or carries null)
  // With texts, params.arguments.commands is an empty array standing for them.
  std::optional<CommandTexts> command_texts = std::nullopt;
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

// The same message as decode_client_message gives, but a draw call's command
// list is left as texts (Request::command_texts) in the line it keeps.
ClientMessage decode_client_line(std::string line);

// A request's params with its command texts parsed back in place: the params
// decode_client_message would have given.
Json full_params(const Request& request);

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
