// The database built-ins of scripts (ids 132 to 155) and what a run leaves
// open.
//
// Database and table values of scripts are shared handles: every copy of a
// variable refers to the one open database or table. A database value is
// bound to one opening of its registered entry, a table value to one table;
// once the entry is closed (closedb, the end of the run) or the table is
// gone (deletetabledb, closetable, a reload), the value is dead and every
// built-in given it does nothing, as for an argument of the wrong kind.
#pragma once

#include <cstdint>
#include <memory>

#include "formula/executiontypes.h"

class StreamData;
class DbTableHandle;

namespace tv::databases {

// Registers the 24 handlers (opendb ... dbseek, ids 132 to 155) by name in
// the built-in table (formula/builtinregistry.h), and the end-of-run
// cleanup (CloseRunDatabases) as a run-end hook. Once per process; later
// calls do nothing. Called by StartDatabases.
void RegisterDatabaseBuiltins();

// Script values (XVariable objects of subtypes 12 and 13). Null when the
// value is no such object or is dead.
std::shared_ptr<StreamData> DatabaseOfValue(const class XVariable* value);
DbTableHandle* TableOfValue(const class XVariable* value);

// The end of a run: closes every table a script of the run opened and
// every database it opened that was not open before; their values are dead
// afterwards. Returns how many tables and databases were closed.
int32_t CloseRunDatabases();

// Texts of the error collector's window "errmsg" used for run warnings ("%"
// the database or table, "%" the reason).
inline constexpr int32_t kTextDatabaseRefused = 25;
inline constexpr int32_t kTextDatabaseNotOpened = 26;
inline constexpr int32_t kTextDatabaseSaveFailed = 54;
inline constexpr int32_t kTextTableSaveFailed = 55;
inline constexpr int32_t kTextTableNotOpened = 56;
inline constexpr int32_t kTextTableNotCreated = 57;
inline constexpr int32_t kTextValueRefused = 58;
inline constexpr int32_t kTextTableNotChanged = 67;
inline constexpr int32_t kTextValueShortened = 118;
// Why a value went into no cell of an internal table: it has no stored form
// (a reason inside kTextValueRefused).
inline constexpr int32_t kTextValueNoStoredForm = 130;
inline constexpr int32_t kTextTableNotDeleted = 138;
// Warning codes of the database built-ins (no table text: the record's own).
inline constexpr int32_t kWarningDatabaseRefused = 60;
inline constexpr int32_t kWarningDatabaseNotOpened = 61;
inline constexpr int32_t kWarningSaveFailed = 63;
inline constexpr int32_t kWarningTableNotOpened = 64;
inline constexpr int32_t kWarningTableNotCreated = 65;
inline constexpr int32_t kWarningValueRefused = 66;
inline constexpr int32_t kWarningTableNotChanged = 67;
inline constexpr int32_t kWarningValueShortened = 68;
inline constexpr int32_t kWarningTableNotDeleted = 69;

}  // namespace tv::databases
