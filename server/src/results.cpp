/*
 * Builds the results every tools/call returns and turns one into its content/isError object;
 * success text is the pretty-printed value, while failure text is the message as given.
 */
#include "results.hpp"

#include <utility>

namespace tessaryn {

CallToolResult tool_text_result(const Json& value) {
  return CallToolResult{json_pretty(value), std::nullopt, false};
}

CallToolResult tool_text_with_image_result(const Json& value, ImageContent image) {
  return CallToolResult{json_pretty(value), std::move(image), false};
}

CallToolResult tool_error_text(std::string message) {
  return CallToolResult{std::move(message), std::nullopt, true};
}

CallToolResult tool_error(const Error& error) { return tool_error_text(error.message); }

OrderedJson call_tool_result_json(CallToolResult result) {
  OrderedJson text = OrderedJson::object();
  text["type"] = "text";
  text["text"] = std::move(result.text);
  OrderedJson content = OrderedJson::array();
  content.push_back(std::move(text));
  // The image item follows the text, and only when the result carries one; its strings are moved
  // out, so `result` is spent afterwards.
  if (result.image) {
    OrderedJson image = OrderedJson::object();
    image["type"] = "image";
    image["data"] = std::move(result.image->data);
    image["mimeType"] = std::move(result.image->mime_type);
    content.push_back(std::move(image));
  }
  OrderedJson json = OrderedJson::object();
  json["content"] = std::move(content);
  json["isError"] = result.is_error;
  return json;
}

}  // namespace tessaryn
