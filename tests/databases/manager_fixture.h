// A manager over a fresh databases folder, and the settings of a database
// on the private MariaDB server of the tests (linked databases, imports).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "databases/databasemanager.h"
#include "databases/dbtablehandle.h"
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
