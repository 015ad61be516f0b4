#pragma once
// The form of the server's field tables (tool arguments, project file): one
// specialisation of a table template per record, holding the record's name as
// its type is spelled and a tuple of its fields in declaration order. What a
// field holds besides its member pointer is the table's own affair.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

// Specialises TABLE for RECORD with the fields that follow; among them `R`
// stands for RECORD.
#define TESSARYN_FIELD_TABLE(TABLE, RECORD, ...)                 \
  template <>                                                    \
  struct TABLE<RECORD> {                                         \
    using R = RECORD;                                            \
    static constexpr std::string_view name = #RECORD;            \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  }

namespace tessaryn {

template <class Table>
inline constexpr std::size_t kTableFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Table::fields)>>;

}  // namespace tessaryn
