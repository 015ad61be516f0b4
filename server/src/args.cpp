/*
 * Builds the schema shared by tools that take no arguments.
 */
#include "args.hpp"

namespace tessaryn {

Json empty_input_schema() {
  Json schema = Json::object();
  schema["properties"] = Json::object();
  schema["type"] = "object";
  return schema;
}

}  // namespace tessaryn
