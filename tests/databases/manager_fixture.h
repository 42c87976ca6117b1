// A manager over a fresh databases folder, and the settings of a database
// on the private MariaDB server of the tests (linked databases, imports).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "databases/databasemanager.h"
#include "databases/dbtablehandle.h"
#include "databases/odbcconnection.h"
#include "databases/odbclayer.h"
#include "mariadb_server.h"
#include "platform/codepage.h"
#include "test_support.h"

namespace tvtest {

// A database of the test server, reached as the kind MySQL with the test
// user; made (empty) by the server's root first when fresh is set.
inline DbConnectionSettings ServerDatabase(const std::string& database, bool fresh) {
    MariaDbServer& server = MariaDbServer::Get();
    if (fresh) server.Client("DROP DATABASE IF EXISTS `" + database + "`; CREATE DATABASE `" + database + "`;");
    DbConnectionSettings s;
    s.kind = tv::databases::kKindMySql;
    s.host = u"127.0.0.1";
    s.port = server.Port();
    s.database = tv::platform::ToWide(database);
    s.login = tv::platform::ToWide(MariaDbServer::kUser);
    s.password = tv::platform::ToWide(MariaDbServer::kPassword);
    return s;
}

// A connection to a database of the test server (made afresh where fresh
// is set), as the ODBC layer's own interface.
inline std::unique_ptr<tv::databases::OdbcConnection> ConnectToServer(const std::string& database, bool fresh) {
    std::string error;
    auto made = tv::databases::OdbcLayer().Connect(ServerDatabase(database, fresh), 1, &error);
    EXPECT_TRUE(made) << error;
    return std::unique_ptr<tv::databases::OdbcConnection>(static_cast<tv::databases::OdbcConnection*>(made.release()));
}

// A connection kind made of internal tables, for the dialog tests that only
// need some connection; the manager, import and built-in tests of linked
// databases run against the MariaDB test server.
class TablesConnection : public DbConnection {
public:
    explicit TablesConnection(std::shared_ptr<InteriorDataBase> db) : db_(std::move(db)) {}
    bool Disconnect() override { return true; }
    bool RefreshTables(std::vector<std::u16string>* names, std::vector<int64_t>* sizes) override {
        for (uint32_t i = 0; i < db_->GetTableCount(); ++i) {
            names->push_back(tv::platform::ToWide(db_->GetTable(i)->Name()));
            sizes->push_back(db_->GetTable(i)->GetDataSize());
        }
        return true;
    }
    std::unique_ptr<DbTableSource> OpenTable(std::u16string_view name) override {
        auto t = db_->FindTable(tv::platform::FromWide(name));
        if (!t) return nullptr;
        return std::make_unique<InternalTableSource>(t);
    }
    // Keeps the specifications it was given and makes an internal table.
    std::unique_ptr<DbTableSource> CreateTable(std::u16string_view name,
                                               const std::vector<DbColumnSpec>& columns) override {
        created = columns;
        DataStructure t;
        t.SetName(tv::platform::FromWide(name));
        t.SetColumnCount(static_cast<uint32_t>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i) t.SetColumnName(static_cast<uint32_t>(i), columns[i].name);
        return std::make_unique<InternalTableSource>(db_->AddTable(&t));
    }
    bool DropTable(std::u16string_view) override { return false; }
    bool Execute(std::u16string_view) override { return false; }
    bool Save() override { return true; }

    std::vector<DbColumnSpec> created;

private:
    std::shared_ptr<InteriorDataBase> db_;
};

// Connects every settings record to the same set of tables; counts calls.
class TablesLayer : public ExternalDataBase {
public:
    std::shared_ptr<InteriorDataBase> tables = std::make_shared<InteriorDataBase>();
    int connects = 0;
    bool refuse = false;
    TablesConnection* last = nullptr;  // the latest connection made
    std::unique_ptr<DbConnection> Connect(const DbConnectionSettings&, int32_t, std::string* error) override {
        ++connects;
        if (refuse) {
            if (error) *error = "refused";
            return nullptr;
        }
        auto made = std::make_unique<TablesConnection>(tables);
        last = made.get();
        return made;
    }
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path() / "databases";
        manager = std::make_unique<DataBaseManager>(folder);
        ASSERT_TRUE(manager->StartUp());
    }
    void TearDown() override { tv::databases::SetExternalDataBase(nullptr); }

    // Adds and registers an internal database.
    std::shared_ptr<StreamData> AddInternal(const std::string& name) {
        std::string error;
        auto entry = manager->AddDatabase(0, nullptr, name, &error);
        EXPECT_TRUE(entry) << error;
        if (entry) {
            EXPECT_TRUE(manager->RegisterDatabase(entry, &error)) << error;
        }
        return entry;
    }
    // A new manager reading the same folder, as at the next start.
    std::unique_ptr<DataBaseManager> Restart() {
        auto fresh = std::make_unique<DataBaseManager>(folder);
        fresh->StartUp();
        return fresh;
    }

    TempDir dir;
    std::filesystem::path folder;
    std::unique_ptr<DataBaseManager> manager;
};

}  // namespace tvtest
