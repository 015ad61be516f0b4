#pragma once
// The tool router: tool name -> the record "tools/list" shows and the route
// that runs the tool.
//
// A call is answered in two stages. `ToolRouter::call` runs on the reading
// thread and needs no lock: it finds the route and reads the arguments into
// the handler's record. Either that already gives the answer (a refusal, a
// stateless tool) or it gives `StateWork`, the handler bound to its record,
// which the caller runs under the state lock.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "args.hpp"
#include "results.hpp"
#include "rpc.hpp"
#include "server_state.hpp"

namespace tessaryn {

// A tool result, or the JSON-RPC error that refuses the call.
using ToolAnswer = std::expected<CallToolResult, RpcError>;
using StateWork = std::move_only_function<CallToolResult(ServerState&)>;
using PreparedCall = std::variant<ToolAnswer, StateWork>;

struct ToolRoute {
  std::string name;
  OrderedJson record;  // {"name","description","inputSchema"} as tools/list shows it
  PreparedCall (*prepare)(Json arguments, std::optional<CommandTexts> command_texts);
};

namespace route_detail {

template <class H>
struct RecordOf;
template <class Args>
struct RecordOf<CallToolResult (*)(ServerState&, Args)> {
  using type = Args;
};

template <auto Handler>
PreparedCall prepare(Json arguments, [[maybe_unused]] std::optional<CommandTexts> command_texts) {
  using H = decltype(Handler);
  if constexpr (std::is_invocable_r_v<CallToolResult, H>) {
    return ToolAnswer(Handler());
  } else if constexpr (std::is_invocable_r_v<CallToolResult, H, ServerState&>) {
    return StateWork([](ServerState& state) { return Handler(state); });
  } else {
    using Args = typename RecordOf<H>::type;
    std::expected<Args, RpcError> args = parse_tool_args<Args>(std::move(arguments));
    if (!args) return ToolAnswer(std::unexpected(std::move(args.error())));
    if constexpr (requires { args->command_texts; }) args->command_texts = std::move(command_texts);
    return StateWork([args = std::move(*args)](ServerState& state) mutable {
      return Handler(state, std::move(args));
    });
  }
}

OrderedJson tool_record(std::string_view name, std::string_view description, const Json& schema);

}  // namespace route_detail

// One route: the handler's shape (see tools.hpp) decides whether arguments are
// read into a record and whether the work needs the state.
template <auto Handler>
ToolRoute make_route(std::string_view name, std::string_view description) {
  using H = decltype(Handler);
  Json schema;
  if constexpr (std::is_invocable_v<H> || std::is_invocable_v<H, ServerState&>) {
    schema = empty_input_schema();
  } else {
    schema = tool_input_schema<typename route_detail::RecordOf<H>::type>();
  }
  return ToolRoute{std::string(name), route_detail::tool_record(name, description, schema),
                   &route_detail::prepare<Handler>};
}

// The twenty tools, in registration order (tool_table.cpp). This one list
// feeds both the router and "tools/list".
std::vector<ToolRoute> tool_routes();

class ToolRouter {
 public:
  explicit ToolRouter(std::vector<ToolRoute> routes);

  // The "tools/list" result: {"tools":[...]}, sorted by name comparing bytes.
  const OrderedJson& tools_list() const { return tools_list_; }
  std::size_t size() const { return routes_.size(); }

  // A tools/call with the call's "name", its "arguments" (null when absent),
  // whether it carries a "task", and a draw call's command texts (see Request).
  PreparedCall call(const std::string& name, Json arguments, bool has_task,
                    std::optional<CommandTexts> command_texts = std::nullopt) const;

 private:
  std::unordered_map<std::string, ToolRoute> routes_;
  OrderedJson tools_list_;
};

}  // namespace tessaryn
