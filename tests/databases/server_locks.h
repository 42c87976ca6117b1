// A second session of the MariaDB test server that holds a lock (a row
// lock of an uncommitted change or of SELECT ... FOR UPDATE, or LOCK
// TABLES), so that a statement of a script that meets it waits until the
// options' time limit gives it up or a stop ends it; and the steps by which
// a script waits for the test (a table go that the test fills row by row).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "databases/odbcconnection.h"
#include "databases/odbclayer.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "platform/codepage.h"

namespace tvtest {

// Holds what its statements took until Release (ROLLBACK, UNLOCK TABLES)
// or its end.
class HeldLock {
public:
    HeldLock(const std::string& database, const std::vector<std::u16string>& statements) {
        std::string error;
        auto made = tv::databases::OdbcLayer().Connect(ServerDatabase(database, false), 1, &error);
        EXPECT_TRUE(made) << error;
        connection_.reset(static_cast<tv::databases::OdbcConnection*>(made.release()));
        if (!connection_) return;
        for (const auto& s : statements)
            EXPECT_TRUE(connection_->Execute(s)) << tv::databases::FormatOdbcErrors(connection_->LastErrors());
    }
    ~HeldLock() { Release(); }
    // Runs a further statement in the lock's session (it waits as long as
    // the server makes it wait); false when the server refused it.
    bool Run(const std::u16string& statement) { return connection_ && connection_->Execute(statement); }
    void Release() {
        if (!connection_) return;
        connection_->Execute(u"ROLLBACK");
        connection_->Execute(u"UNLOCK TABLES");
        connection_.reset();
    }

private:
    std::unique_ptr<tv::databases::OdbcConnection> connection_;
};

// A row lock of another session: an uncommitted INSERT.
inline std::unique_ptr<HeldLock> RowLockOf(const std::string& database, const std::u16string& insert) {
    return std::make_unique<HeldLock>(database, std::vector<std::u16string>{u"START TRANSACTION", insert});
}

// InnoDB serves its transaction tables (information_schema.INNODB_TRX and
// the lock tables beside it) from a copy that it takes again only once
// nobody read them for 0.1 s: a question asked sooner after the last one
// sees the copy of then, and a test that asks often would never see a lock
// wait begin. Each such question waits until this long has passed since
// the last one ended, so that it sees the server as it is at that moment,
// however fast or slow the machine.
inline constexpr std::chrono::milliseconds kInnodbCopyAge{150};

// The server's answer to a query, through the mariadb client; a query of
// InnoDB's transaction tables is asked only once their copy is taken anew.
inline bool AskServer(const std::string& sql, std::string* out) {
    static std::chrono::steady_clock::time_point lastInnodbRead{};
    const bool innodb = sql.find("information_schema.INNODB_") != std::string::npos;
    if (innodb) std::this_thread::sleep_until(lastInnodbRead + kInnodbCopyAge);
    const bool ok = MariaDbServer::Get().Client(sql, out);
    if (innodb) lastInnodbRead = std::chrono::steady_clock::now();
    return ok;
}

// The server's answer to sql, read with the mariadb client.
inline std::string Rows(const std::string& sql) {
    std::string out;
    EXPECT_TRUE(AskServer(sql, &out)) << out;
    return out;
}

// Waits, within a generous bound, until the query's answer is expected.
inline bool ServerHolds(const std::string& sql, const std::string& expected) {
    const auto until = std::chrono::steady_clock::now() + tvtest::kGenerousWait;
    while (std::chrono::steady_clock::now() < until) {
        std::string out;
        if (AskServer(sql, &out) && out == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The test lets a script that waits for it (WaitForStep) go on past step n.
inline void Step(const std::string& database, int n) {
    EXPECT_TRUE(MariaDbServer::Get().Client("INSERT INTO `" + database + "`.go VALUES (" + std::to_string(n) + ")"));
}

// The tables of a deadlock the test closes (DeadlockTheScript): dl, where
// the script saves, weight, and go, the steps the script waits for.
inline bool MakeDeadlockTables(const std::string& database) {
    return MariaDbServer::Get().Client("CREATE TABLE `" + database +
                                       "`.dl (id INT PRIMARY KEY, v VARCHAR(20)); CREATE TABLE `" + database +
                                       "`.weight (n INT); CREATE TABLE `" + database + "`.go (n INT)");
}

// Closes a deadlock with a script that waits for step 1 and then saves into
// table dl of the database keys from 20 on, while its transaction holds the
// key given: a second session holds the keys from 20 on (a locking read;
// and 200 rows of table weight, so that InnoDB picks the script's
// transaction to roll back), lets the script go on, and once the script's
// INSERT waits for it, waits for that key, and commits once it has it.
inline std::unique_ptr<HeldLock> DeadlockTheScript(const std::string& database, int key) {
    auto client = std::make_unique<HeldLock>(
        database, std::vector<std::u16string>{u"START TRANSACTION", u"INSERT INTO weight SELECT seq FROM seq_1_to_200",
                                              u"SELECT * FROM dl WHERE id = 20 FOR UPDATE"});
    Step(database, 1);
    EXPECT_TRUE(ServerHolds("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'", "1\n"));
    EXPECT_TRUE(client->Run(u"SELECT * FROM dl WHERE id = " + tv::platform::ToWide(std::to_string(key)) +
                            u" FOR UPDATE"));
    EXPECT_TRUE(client->Run(u"COMMIT"));
    return client;
}

// The script goes on past "step N" once the table go of the database
// "other" has N rows; the test adds them when what it waits for has
// happened.
inline std::string WaitForStep(int n) {
    return "while (countrowdb(opentable(other, \"go\")) < " + std::to_string(n) + ") { sleep(20); }\n";
}

}  // namespace tvtest
