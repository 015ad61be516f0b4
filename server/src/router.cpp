/*
 * Indexes the routes by name, builds the tools/list answer once at construction, and on a call
 * either refuses it or hands the arguments to the route's prepare function. The caller then
 * answers with that result or runs it under the state lock.
 */
#include "router.hpp"

#include <algorithm>
#include <utility>

namespace tessaryn {

OrderedJson route_detail::tool_record(std::string_view name, std::string_view description,
                                      const Json& schema) {
  OrderedJson record = OrderedJson::object();
  record["name"] = name;
  record["description"] = description;
  record["inputSchema"] = OrderedJson(schema);  // Json iterates in key order, which it keeps
  return record;
}

ToolRouter::ToolRouter(std::vector<ToolRoute> routes) {
  std::vector<const ToolRoute*> by_name;
  for (ToolRoute& route : routes) {
    // The name is copied first because the route itself is moved into the map; a later route with
    // a repeated name replaces the earlier one.
    std::string name = route.name;
    routes_.insert_or_assign(std::move(name), std::move(route));
  }
  for (const auto& entry : routes_) by_name.push_back(&entry.second);
  std::ranges::sort(by_name, {}, &ToolRoute::name);
  OrderedJson tools = OrderedJson::array();
  for (const ToolRoute* route : by_name) tools.push_back(route->record);
  tools_list_ = OrderedJson::object();
  tools_list_["tools"] = std::move(tools);
}

PreparedCall ToolRouter::call(const std::string& name, Json arguments, bool has_task,
                              std::optional<CommandTexts> command_texts) const {
  auto route = routes_.find(name);
  // A call carrying a task is refused before anything else: a known tool gives invalid params, an
  // unknown one internal error.
  if (has_task) {
    if (route != routes_.end()) {
      return ToolAnswer(std::unexpected(
          RpcError{kInvalidParams, "Tool does not support task-based invocation"}));
    }
    return ToolAnswer(
        std::unexpected(RpcError{kInternalError, "Task processing not implemented"}));
  }
  if (route == routes_.end()) {
    return ToolAnswer(std::unexpected(RpcError{kInvalidParams, "tool not found"}));
  }
  if (arguments.is_null()) arguments = Json::object();
  return route->second.prepare(std::move(arguments), std::move(command_texts));
}

}  // namespace tessaryn
