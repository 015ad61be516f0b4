/*
 * Decodes each input line into one of five message kinds, checks params per MCP method and builds
 * answer envelopes. A draw call's command list is cut out of the line and kept as spans into it;
 * full_params parses them back, so render_message sees the params a plain decode gives.
 */
#include "rpc.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>

namespace tessaryn {

namespace {

// The request and notification methods of MCP. A line that fails to decode is
// only passed over when it names none of these (see SkippedLine).
constexpr std::array<std::string_view, 15> kRequestMethods = {
    "ping",          "initialize",        "completion/complete",      "logging/setLevel",
    "prompts/get",   "prompts/list",      "resources/list",           "resources/templates/list",
    "resources/read", "resources/subscribe", "resources/unsubscribe", "tools/call",
    "tools/list",    "roots/list",        "sampling/createMessage",
};
constexpr std::array<std::string_view, 9> kNotificationMethods = {
    "notifications/cancelled",
    "notifications/progress",
    "notifications/initialized",
    "notifications/message",
    "notifications/resources/updated",
    "notifications/roots/list_changed",
    "notifications/tools/list_changed",
    "notifications/prompts/list_changed",
    "notifications/resources/list_changed",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

bool is_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}

bool is_object(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object();
}

// Absent and null count alike for optional members.
bool absent_or(const Json& object, std::string_view key, bool (Json::*kind)() const noexcept) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() || ((*it).*kind)();
}

// Only integer and string ids are read; a float, boolean, null, array or object id gives nullopt.
// An unsigned id above the signed maximum, such as 9223372036854775808, is refused rather than
// wrapped.
std::optional<RequestId> read_id(const Json& id) {
  switch (json_kind(id)) {
    case JsonKind::Unsigned: {
      std::uint64_t n = id.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return RequestId(static_cast<std::int64_t>(n));
    }
    case JsonKind::Negative:
      return RequestId(id.get<std::int64_t>());
    case JsonKind::String:
      return RequestId(id.get<std::string>());
    default:
      return std::nullopt;
  }
}

// Reached only when the envelope failed. Without an id, a method on neither list is skipped, e.g.
// {"method":"foo"}. With an id, only an unknown "notifications/" method is skipped, so
// {"id":1,"method":"foo"} lacking "jsonrpc" ends the session.
bool skippable(const Json& message) {
  auto method_it = message.find("method");
  if (method_it == message.end() || !method_it->is_string()) return false;
  const std::string& method = method_it->get_ref<const std::string&>();
  bool known_notification = listed(kNotificationMethods, method);
  if (!message.contains("id") && !listed(kRequestMethods, method) && !known_notification) {
    return true;
  }
  return method.starts_with("notifications/") && !known_notification;
}

std::optional<ClientMessage> decode_envelope(Json& message) {
  auto version = message.find("jsonrpc");
  // The version must be the string "2.0" exactly; any other value or type fails the envelope.
  if (version == message.end() || !version->is_string() || *version != "2.0") {
    return std::nullopt;
  }
  auto method = message.find("method");
  auto id = message.find("id");
  // Without a method, the line counts as the client's answer only when it has an id and a result
  // or error member.
  if (method == message.end()) {
    if (id != message.end() && (message.contains("result") || message.contains("error"))) {
      return ClientAnswer{};
    }
    return std::nullopt;
  }
  if (!method->is_string()) return std::nullopt;
  Json params;
  // Params are moved out of the parsed object, so callers must not rely on its params afterwards;
  // skippable reads only method and id.
  if (auto it = message.find("params"); it != message.end()) params = std::move(*it);
  if (id == message.end()) {
    return Notification{method->get<std::string>(), std::move(params)};
  }
  std::optional<RequestId> request_id = read_id(*id);
  if (!request_id) return std::nullopt;
  return Request{std::move(*request_id), method->get<std::string>(), std::move(params)};
}

OrderedJson id_json(const RequestId& id) {
  if (const auto* n = std::get_if<std::int64_t>(&id)) return *n;
  return std::get<std::string>(id);
}

}  // namespace

// A line is first tried as an envelope, and only a JSON object that fails it is checked for
// skipping; non-objects and parse failures are undecodable at once.
ClientMessage decode_client_message(std::string_view line) {
  Result<Json> parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return UndecodableLine{};
  if (std::optional<ClientMessage> message = decode_envelope(*parsed)) return std::move(*message);
  if (skippable(*parsed)) return SkippedLine{};
  return UndecodableLine{};
}

ClientMessage decode_client_line(std::string line) {
  // One pass over the line checks its form and finds the command list; the
  // envelope is built from the line with the list cut out. Anything but a
  // draw call is decoded from the whole line as before.
  static constexpr std::array<std::string_view, 3> kCommandsPath = {"params", "arguments", "commands"};
  std::optional<ArrayAtPath> list;
  // When the line fails the text check or holds no list at params.arguments.commands, the whole
  // line is decoded normally.
  if (!is_json_text(line, kCommandsPath, list) || !list) return decode_client_message(line);
  // The envelope splices "[]" in place of the list: with the array at offset 40 and length 9, it
  // is bytes 0 to 39, then "[]", then the line from byte 49 on.
  std::string envelope = line.substr(0, list->array.offset);
  envelope += "[]";
  envelope.append(line, list->array.offset + list->array.length);
  ClientMessage message = decode_client_message(envelope);
  auto* request = std::get_if<Request>(&message);
  const bool draw = request != nullptr && request->method == "tools/call" && request->params.is_object() &&
                    is_text(request->params, "name") && request->params["name"] == "draw";
  // Any request but a draw tools/call is decoded again from the whole line, so only draw calls
  // keep their commands as texts.
  if (!draw) return decode_client_message(line);
  // The line moves into shared ownership so the spans, which index into it, stay valid as long as
  // the command texts live.
  auto shared = std::make_shared<const std::string>(std::move(line));
  request->command_texts = CommandTexts{std::move(shared), std::move(list->elements)};
  return message;
}

Json full_params(const Request& request) {
  Json params = request.params;
  if (!request.command_texts) return params;
  // Each text is parsed and appended in span order to the empty array the envelope put in place of
  // the list.
  Json& commands = params["arguments"]["commands"];
  for (std::size_t i = 0; i < request.command_texts->spans.size(); ++i) {
    commands.push_back(parse_json(request.command_texts->text(i)).value());
  }
  return params;
}

std::optional<RequestId> request_id_from_text(std::string_view text) {
  Result<Json> id = parse_json(text);
  if (!id) return std::nullopt;
  return read_id(*id);
}

bool params_fit(std::string_view method, const Json& params) {
  // Null params fit only ping and the list methods; initialize, tools/call and completion/complete
  // need an object.
  if (method == "ping") return params.is_null() || params.is_object();
  if (method == "initialize") {
    if (!params.is_object() || !is_text(params, "protocolVersion") ||
        !is_object(params, "capabilities") || !is_object(params, "clientInfo")) {
      return false;
    }
    const Json& client = params["clientInfo"];
    return is_text(client, "name") && is_text(client, "version");
  }
  if (method == "tools/list" || method == "prompts/list" || method == "resources/list" ||
      method == "resources/templates/list") {
    if (params.is_null()) return true;
    return params.is_object() && absent_or(params, "cursor", &Json::is_string);
  }
  if (method == "tools/call") {
    return params.is_object() && is_text(params, "name") &&
           absent_or(params, "arguments", &Json::is_object) &&
           absent_or(params, "task", &Json::is_object);
  }
  if (method == "completion/complete") {
    if (!params.is_object() || !is_object(params, "ref") || !is_object(params, "argument")) {
      return false;
    }
    const Json& argument = params["argument"];
    return is_text(params["ref"], "type") && is_text(argument, "name") &&
           is_text(argument, "value");
  }
  return true;
}

std::string render_message(const ClientMessage& message) {
  OrderedJson shown = OrderedJson::object();
  if (const auto* request = std::get_if<Request>(&message)) {
    shown["jsonrpc"] = "2.0";
    shown["id"] = id_json(request->id);
    shown["method"] = request->method;
    // Params are shown with command texts parsed back in, as the plain decode would give them.
    if (!request->params.is_null()) shown["params"] = OrderedJson(full_params(*request));
  } else if (const auto* notification = std::get_if<Notification>(&message)) {
    shown["jsonrpc"] = "2.0";
    shown["method"] = notification->method;
    if (!notification->params.is_null()) shown["params"] = OrderedJson(notification->params);
  } else {
    // Client answers, skipped lines and undecodable lines all render as this fixed phrase.
    return "a response message";
  }
  return json_compact(shown);
}

OrderedJson result_answer(const RequestId& id, OrderedJson result) {
  OrderedJson answer = OrderedJson::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = id_json(id);
  answer["result"] = std::move(result);
  return answer;
}

OrderedJson error_answer(const RequestId& id, const RpcError& error) {
  OrderedJson answer = OrderedJson::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = id_json(id);
  OrderedJson body = OrderedJson::object();
  body["code"] = error.code;
  body["message"] = error.message;
  answer["error"] = std::move(body);
  return answer;
}

}  // namespace tessaryn
