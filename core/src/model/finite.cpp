// The draw tool's check that a decoded command holds only finite floats: an
// infinity would be stored in the history as null, which no reader accepts.

#include <cmath>

#include "field_table.hpp"
#include "tessaryn/commands.hpp"

namespace tessaryn {
namespace model {
namespace {

bool finite(float v) { return std::isfinite(v); }
template <class T>
bool finite(const T&) {  // texts, integers, booleans, enumerations
  return true;
}
template <class T>
bool finite(const std::optional<T>& v) {
  return !v || finite(*v);
}
bool finite(const StrokePoint& p) { return finite(p.x) && finite(p.y) && finite(p.pressure) && finite(p.opacity); }
template <class R>
bool finite_record(const R& record);
bool finite(const Brush& b) { return finite_record(b); }
bool finite(const PathSegment& s) {
  return std::visit([](const auto& v) { return finite_record(v); }, s);
}
template <class T>
bool finite(const std::vector<T>& list) {
  for (const auto& item : list)
    if (!finite(item)) return false;
  return true;
}

template <class R>
bool finite_record(const R& record) {
  bool ok = true;
  for_each_field<R>([&](const auto& field) { ok = ok && finite(record.*field.member); });
  return ok;
}

}  // namespace
}  // namespace model

Result<void> check_finite_numbers(const DrawCommand& command) {
  if (std::visit([](const auto& v) { return model::finite_record(v); }, command)) return {};
  return fail("number out of range for a 32-bit float");
}

}  // namespace tessaryn
