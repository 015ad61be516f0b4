#pragma once
#include <string>

namespace tessaryn {

// A random version-4 UUID in its usual text form: 36 characters, lower-case
// hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens. The 16 bytes
// come from getrandom(2).
std::string new_uuid_v4();

}  // namespace tessaryn
