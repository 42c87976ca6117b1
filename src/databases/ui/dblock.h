// The lock of the application's databases, taken by the windows around
// their short reads and changes of tables and entries that a script may be
// using at the same time; never held while a dialog waits for the user.
#pragma once

#include <mutex>

#include "databases/databasemanager.h"

namespace tv::databases::ui {

inline std::unique_lock<std::recursive_mutex> LockDatabases(DataBaseManager* manager = AppDatabaseManager()) {
    return manager ? std::unique_lock<std::recursive_mutex>(manager->Mutex())
                   : std::unique_lock<std::recursive_mutex>();
}

}  // namespace tv::databases::ui
