/*
 * Answers the JSON-RPC requests of the tool server. answer_request first checks each request's
 * params against its method, then chooses a reply by the method name. Tool calls go to the
 * server's router. A call that needs shared state comes back as deferred work carrying the request
 * id; any other call is answered at once. The other known methods answer with fixed content or
 * empty lists.
 */
#include "protocol.hpp"

#include <utility>

namespace tessaryn {

namespace {

constexpr std::string_view kInstructions =
    "Tessaryn: AI drawing engine with project-aware MCP tools.\n"
    "\n"
    "**Start here**: call `help` for a full quick-start guide with all tools and drawing "
    "command examples.\n"
    "\n"
    "Recommended workflow:\n"
    "1. create_project or open_project\n"
    "2. create_composition\n"
    "3. (optional) import_asset to get an asset_id\n"
    "4. draw on a composition_id\n"
    "5. save_project to persist source state\n"
    "6. export_composition to write outputs under exports/\n"
    "\n"
    "Tips:\n"
    "- A single project can contain multiple compositions.\n"
    "- Use asset_id in image commands to avoid repeating large base64 payloads.\n"
    "- Use draw with return_image=false for speed.\n"
    "- Use inspect_canvas for structural self-checking.\n"
    "- The `text` command supports `align: \"center\"` for horizontal centering.";

OrderedJson object_with(std::string_view key, OrderedJson value) {
  OrderedJson object = OrderedJson::object();
  object[std::string(key)] = std::move(value);
  return object;
}

// Relies on params_fit having checked params, since "name" is read as a string unchecked. A "task"
// member only counts when it is present and not null.
RequestOutcome answer_tool_call(const DrawingServer& server, Request request) {
  Json& params = request.params;
  std::string name = params["name"].get<std::string>();
  Json arguments;
  if (auto it = params.find("arguments"); it != params.end()) arguments = std::move(*it);
  auto task = params.find("task");
  bool has_task = task != params.end() && !task->is_null();

  PreparedCall prepared;
  try {
    prepared = server.router().call(name, std::move(arguments), has_task, std::move(request.command_texts));
  } catch (...) {
    // Any exception thrown while routing becomes internal_error_result(), so it is answered like
    // any other tool outcome instead of leaving this function.
    prepared = ToolAnswer(internal_error_result());
  }
  // Work that needs the server state is not run here. The outcome carries the request id and the
  // work, so the answer can be sent later.
  if (auto* work = std::get_if<StateWork>(&prepared)) {
    return DeferredToolCall{std::move(request.id), std::move(*work)};
  }
  ToolAnswer& answer = std::get<ToolAnswer>(prepared);
  // A failed ToolAnswer becomes a JSON-RPC error; a successful one is turned into the tools/call
  // result.
  if (!answer) return error_answer(request.id, answer.error());
  return result_answer(request.id, call_tool_result_json(std::move(*answer)));
}

}  // namespace

// Gives the smaller of the two versions in byte order. A requested version that sorts after the
// server's own gets the server's own; one that sorts before it is kept as sent.
std::string negotiate_protocol_version(std::string_view requested) {
  // std::string_view compares as unsigned bytes, a prefix sorting first.
  return std::string(requested < kProtocolVersion ? requested : kProtocolVersion);
}

OrderedJson server_info(std::string_view protocol_version) {
  OrderedJson info = OrderedJson::object();
  info["protocolVersion"] = protocol_version;
  info["capabilities"] = object_with("tools", OrderedJson::object());
  OrderedJson server = OrderedJson::object();
  server["name"] = kServerName;
  server["version"] = kServerVersion;
  info["serverInfo"] = std::move(server);
  info["instructions"] = kInstructions;
  return info;
}

RequestOutcome answer_request(const DrawingServer& server, Request request) {
  const std::string& method = request.method;
  // A known method whose params have another form is treated as a method the
  // server does not offer, like every unknown one.
  if (!params_fit(method, request.params)) {
    return error_answer(request.id, RpcError{kMethodNotFound, method});
  }
  if (method == "tools/call") return answer_tool_call(server, std::move(request));
  if (method == "ping") return result_answer(request.id, OrderedJson::object());
  // initialize answers with kProtocolVersion itself; negotiate_protocol_version plays no part
  // here.
  if (method == "initialize") return result_answer(request.id, server_info(kProtocolVersion));
  if (method == "tools/list") return result_answer(request.id, server.router().tools_list());
  // Methods with nothing to offer answer with an empty list under their expected key rather than
  // with an error.
  if (method == "completion/complete") {
    return result_answer(request.id,
                         object_with("completion", object_with("values", OrderedJson::array())));
  }
  if (method == "prompts/list") {
    return result_answer(request.id, object_with("prompts", OrderedJson::array()));
  }
  if (method == "resources/list") {
    return result_answer(request.id, object_with("resources", OrderedJson::array()));
  }
  if (method == "resources/templates/list") {
    return result_answer(request.id, object_with("resourceTemplates", OrderedJson::array()));
  }
  return error_answer(request.id, RpcError{kMethodNotFound, method});
}

}  // namespace tessaryn
