// Values a linked table holds as the server holds them, against the MariaDB
// test server: an empty BLOB or VARBINARY value stays an empty value (never
// NULL) in the table and in what a save sends; a BIT value of a table
// without a key finds its row as the server compares it (its number). The
// server's rows are the judge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "databases/dbvalue.h"
#include "databases/odbclayer.h"
#include "manager_fixture.h"
#include "mariadb_server.h"
#include "server_locks.h"

using namespace tv::databases;

namespace {

using tvtest::MariaDbServer;
using tvtest::Rows;

// Empty binary values read back and written again: a row copied value for
// value (an INSERT), and a value changed to empty (an UPDATE), into columns
// that take no NULL and one that does. Each stays an empty value.
TEST(ServerValues, AnEmptyBinaryValueStaysEmpty) {
    TV_REQUIRE_MARIADB();
    auto c = tvtest::ConnectToServer("emptybinary", true);
    ASSERT_TRUE(c);
    ASSERT_TRUE(MariaDbServer::Get().Client(
        "CREATE TABLE emptybinary.e (id INT PRIMARY KEY, b BLOB NOT NULL, vb VARBINARY(10) NOT NULL, nb BLOB NULL); "
        "INSERT INTO emptybinary.e VALUES (1, '', '', x'01')"));
    auto t = c->OpenTable(u"e");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->Seek(0));
    for (uint32_t column : {1u, 2u}) {
        const DbValue v = t->ReadValue(column);
        ASSERT_TRUE(std::holds_alternative<std::u16string>(v)) << column;
        EXPECT_EQ(std::get<std::u16string>(v), u"") << column;
    }
    const DbValue b = t->ReadValue(1), vb = t->ReadValue(2);
    ASSERT_TRUE(t->AddRow() && t->WriteValue(0, DbValue{int32_t{2}}) && t->WriteValue(1, b) && t->WriteValue(2, vb) &&
                t->WriteValue(3, b));
    ASSERT_TRUE(t->Seek(0) && t->WriteValue(3, DbValue{std::u16string()}));
    EXPECT_TRUE(t->Save(nullptr)) << t->LastError();
    EXPECT_EQ(Rows("SELECT id, LENGTH(b), b IS NULL, LENGTH(vb), vb IS NULL, LENGTH(nb), nb IS NULL FROM emptybinary.e "
                   "ORDER BY id"),
              "1\t0\t0\t0\t0\t0\t0\n2\t0\t0\t0\t0\t0\t0\n");
    // And the table shows them so.
    ASSERT_TRUE(t->Seek(1));
    const DbValue copied = t->ReadValue(3);
    EXPECT_TRUE(std::holds_alternative<std::u16string>(copied) && std::get<std::u16string>(copied).empty());
}

// A table without a key finds a row by all its comparable values, BIT
// columns among them (of 5 bits, 64 bits with the top one set, and 1 bit):
// a change and a deletion reach the row the script read.
TEST(ServerValues, ABitValueFindsItsRowAsTheServerComparesIt) {
    TV_REQUIRE_MARIADB();
    auto c = tvtest::ConnectToServer("keylessbits", true);
    ASSERT_TRUE(c);
    ASSERT_TRUE(MariaDbServer::Get().Client(
        "CREATE TABLE keylessbits.kb (n INT, b BIT(5), w BIT(64), o BIT(1)); "
        "INSERT INTO keylessbits.kb VALUES (1, b'10101', x'8000000000000001', 1), (2, b'00001', 0, 0), "
        "(3, b'10101', 0, 1)"));
    auto t = c->OpenTable(u"kb");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->Seek(0) && t->WriteValue(0, DbValue{int32_t{10}}));
    ASSERT_TRUE(t->Seek(2) && t->WriteValue(0, DbValue{int32_t{30}}));
    ASSERT_TRUE(t->DeleteRow(1));
    EXPECT_TRUE(t->Save(nullptr)) << t->LastError();
    EXPECT_EQ(Rows("SELECT n, b + 0, w + 0, o + 0 FROM keylessbits.kb ORDER BY n"),
              "10\t21\t9223372036854775809\t1\n30\t21\t0\t1\n");
}

}  // namespace
