#pragma once
// Tool results: what every tools/call answers, success or failure, unless the
// router refuses the call itself with a JSON-RPC error.

#include <optional>
#include <string>

#include "tessaryn/json.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// An image content item: the encoded image in padded standard Base64 and its
// MIME type ("image/png", "image/jpeg" or "image/webp").
struct ImageContent {
  std::string data;
  std::string mime_type;
};

// One text content, optionally followed by one image content.
struct CallToolResult {
  std::string text;
  std::optional<ImageContent> image;
  bool is_error = false;
};

// Success: the value pretty-printed (keys in byte order) as the text content.
CallToolResult tool_text_result(const Json& value);
// Success: the text content of tool_text_result, then the image.
CallToolResult tool_text_with_image_result(const Json& value, ImageContent image);
// Failure: the message exactly, flagged as an error.
CallToolResult tool_error_text(std::string message);
// Failure: the error's own (outermost) message.
CallToolResult tool_error(const Error& error);

// {"content":[...],"isError":...} with the content members in their protocol
// order: text {"type","text"}, image {"type","data","mimeType"}.
OrderedJson call_tool_result_json(CallToolResult result);

}  // namespace tessaryn
