// DbTableHandle: an open table held by a script value, and the table-kind
// interface behind it.
//
// Every operation on a table exists once for each kind of database: the
// handle forwards it to its DbTableSource, which an internal table
// (InternalTableSource, over a DataStructure) and, later, the external
// kinds (ODBC tables, spreadsheet sheets) implement. A source that no
// longer has a table behind it (the table was deleted, its database closed
// or reloaded, or closetable was called) answers every operation with
// failure: no handle ever reaches a freed table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "databases/dbvalue.h"

class DataStructure;
class InteriorDataBase;

// The operations of one open table of some kind.
class DbTableSource {
public:
    virtual ~DbTableSource() = default;

    // False once the table is gone or closed.
    virtual bool IsLive() const = 0;

    virtual bool MoveFirst() = 0;
    virtual bool MoveNext() = 0;
    virtual bool MovePrevious() = 0;
    virtual bool Seek(uint32_t row) = 0;
    virtual bool IsEnd() const = 0;

    // The value in column i of the current row; no value when there is none
    // (no current row, no such column, an empty cell or a NULL field).
    virtual tv::databases::DbValue ReadValue(uint32_t column) = 0;
    // Stores value in column i of the current row.
    virtual bool WriteValue(uint32_t column, const tv::databases::DbValue& value) = 0;
    // The type code ReadValue would give for column i (0 when none).
    virtual int32_t GetColumnType(uint32_t column) = 0;
    // The first column whose name equals name byte for byte; -1 when none.
    virtual int64_t FindColumn(std::string_view name) = 0;
    virtual std::string GetColumnName(uint32_t column) = 0;

    virtual int64_t GetRowCount() = 0;
    virtual int64_t GetColumnCount() = 0;
    // The table's data size in bytes; rows and columns receive the counts.
    virtual int64_t GetSize(int64_t* rows, int64_t* columns) = 0;

    virtual bool AddRow() = 0;
    virtual bool DeleteRow(uint32_t row) = 0;
    virtual bool ClearTable() = 0;
    // Writes the table (for an internal table: its whole database) to where
    // it is kept.
    virtual bool Save(std::string* error) = 0;
    // Drops the table; the source is dead afterwards.
    virtual bool Close() = 0;
    // Why the last write or row change (AddRow, DeleteRow, ClearTable) that
    // failed with a reason of its own was refused (a text longer than a
    // cell holds, a read-only workbook); empty when there is none to give.
    virtual std::string LastError() const { return {}; }
    // What the last write that succeeded kept of a value the table stores
    // shortened ("column \"day\": the column keeps the date only: ..."); empty
    // when the value went in as it was given.
    virtual std::string LastNote() const { return {}; }
    // After a Save that failed: one reason per change that did not go in
    // (a row of a linked table, named with its key); empty when the save
    // failed as a whole (its error says why).
    virtual std::vector<std::string> SaveFailures() const { return {}; }
};

// An internal table: a weak reference to the table in its database.
class InternalTableSource final : public DbTableSource {
public:
    explicit InternalTableSource(std::weak_ptr<DataStructure> table) : table_(std::move(table)) {}

    // The table, or null once it is gone or closed.
    std::shared_ptr<DataStructure> Table() const { return table_.lock(); }

    bool IsLive() const override { return !table_.expired(); }
    bool MoveFirst() override;
    bool MoveNext() override;
    bool MovePrevious() override;
    bool Seek(uint32_t row) override;
    bool IsEnd() const override;
    tv::databases::DbValue ReadValue(uint32_t column) override;
    bool WriteValue(uint32_t column, const tv::databases::DbValue& value) override;
    int32_t GetColumnType(uint32_t column) override;
    int64_t FindColumn(std::string_view name) override;
    std::string GetColumnName(uint32_t column) override;
    int64_t GetRowCount() override;
    int64_t GetColumnCount() override;
    int64_t GetSize(int64_t* rows, int64_t* columns) override;
    bool AddRow() override;
    bool DeleteRow(uint32_t row) override;
    bool ClearTable() override;
    bool Save(std::string* error) override;
    bool Close() override;
    // Why the last WriteValue refused its value (no value, or one that has
    // no stored form: a matrix holding a file, or a form past 2 GB); empty
    // otherwise. Its row is not written until a value of that column
    // replaces it.
    std::string LastError() const override { return lastError_; }
    // Those of the table's database (its Save writes the whole database).
    std::vector<std::string> SaveFailures() const override;

private:
    std::weak_ptr<DataStructure> table_;
    std::string lastError_;
};

class DbTableHandle {
public:
    // kind: 0 internal table, 1 external table (the kind of its database).
    DbTableHandle(int32_t kind, std::unique_ptr<DbTableSource> source);
    ~DbTableHandle();
    DbTableHandle(const DbTableHandle&) = delete;
    DbTableHandle& operator=(const DbTableHandle&) = delete;

    int32_t Kind() const { return kind_; }
    DbTableSource* Source() const { return source_.get(); }
    // False once the table is gone or the handle closed.
    bool IsLive() const { return source_ && source_->IsLive(); }

    bool MoveFirst();
    bool MoveNext();
    bool MovePrevious();
    bool Seek(uint32_t row);
    // True when no row is current, and for a dead handle.
    bool IsEnd() const;
    tv::databases::DbValue ReadValue(uint32_t column);
    tv::databases::DbValue ReadValueByName(std::string_view name);
    bool WriteValue(uint32_t column, const tv::databases::DbValue& value);
    bool WriteValueByName(std::string_view name, const tv::databases::DbValue& value);
    int32_t GetColumnType(uint32_t column);
    int32_t GetColumnTypeByName(std::string_view name);
    int64_t GetRowCount();
    int64_t GetColumnCount();
    int64_t GetSize(int64_t* rows, int64_t* columns);
    bool AddRow();
    bool DeleteRow(uint32_t row);
    bool ClearTable();
    bool Save(std::string* error = nullptr);
    // Drops the table reference; every later operation fails. False when
    // the handle was dead already.
    bool Close();

private:
    DbTableSource* Live() const { return IsLive() ? source_.get() : nullptr; }

    int32_t kind_;
    std::unique_ptr<DbTableSource> source_;
};
