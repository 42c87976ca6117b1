// Start-up and shutdown of the databases.
#include "databases/databasesetup.h"

#include <memory>
#include <mutex>

#include "databases/databasebuiltins.h"
#include "databases/databasemanager.h"
#include "databases/externallayer.h"
#include "databases/odbccallthread.h"

namespace tv::databases {

namespace {
std::mutex g_mutex;
std::unique_ptr<DataBaseManager> g_manager;
}  // namespace

bool StartDatabases(const std::filesystem::path& folder, std::string* error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    RegisterDatabaseBuiltins();
    if (g_manager) return true;
    InstallExternalLayer();
    auto manager = std::make_unique<DataBaseManager>(folder.empty() ? DataBaseManager::DefaultFolder() : folder);
    const bool ok = manager->StartUp(error);
    g_manager = std::move(manager);
    SetAppDatabaseManager(g_manager.get());
    return ok;
}

bool StopDatabases() {
    std::lock_guard<std::mutex> lock(g_mutex);
    CloseRunDatabases();
    SetAppDatabaseManager(nullptr);
    g_manager.reset();
    // No driver call may still run while the process's libraries are torn
    // down: calls given up on a server that does not answer are ended.
    return FinishCallThreads(kFinishCallsBound);
}

}  // namespace tv::databases
