#pragma once
// The table a SELECT reads, found in its text without a SQL dialect: enough for a resolver
// that needs a table to update when the dataset names none.

#include "platform/rtl/Types.h"

namespace velmora::db {

// The name after the first FROM outside brackets, as written: quoted parts keep their
// quotes ("..", `..`, [..]) and a qualified name keeps its dots ("main.t"). Comments
// (-- to the line end, /* */) and quoted strings are skipped. Empty when there is no
// FROM or it reads from a bracketed subquery.
rtl::String GetTableNameFromSQL(const rtl::String& SQL);

}  // namespace velmora::db
