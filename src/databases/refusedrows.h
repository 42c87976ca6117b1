// RefusedRows: the rows of a table kept in a file (an internal table, a
// sheet of an xls workbook) that hold a value the table refused since the
// last save.
//
// A row with a value the table refused is never written: its other values
// would reach the file without the one the script gave, as a server's table
// never lets them (its row is not sent). The save puts such a row back as
// the file holds it, or drops it when it was added since, and names it with
// the reason. For that the table keeps, per stored row changed since the
// last save, what it needs to put the row back (Row: the whole row as it
// was, or the cells its changes replaced); rows added since need nothing.
//
// Rows are known by their index; deleting and clearing rows move the
// indexes along.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tv::databases {

template <class Row>
class RefusedRows {
public:
    // One row the save does not write.
    struct Refusal {
        uint32_t row = 0;
        bool added = false;  // added since the last save: the save drops it
        Row before;          // of a stored row: what was kept to put it back
        // The refused values: the column and the reason.
        std::vector<std::pair<uint32_t, std::string>> reasons;
    };

    // After a load or a save: the rows below stored are what the file holds.
    void Reset(uint32_t stored) {
        before_.clear();
        refused_.clear();
        stored_ = stored;
    }

    // Before a change of row (or a refused write to it): what is kept of a
    // stored row, and whether it was made just now (empty); null for a row
    // added since the last save, of which nothing is kept.
    std::pair<Row*, bool> Keep(uint32_t row) {
        if (row >= stored_) return {nullptr, false};
        auto [at, fresh] = before_.try_emplace(row);
        return {&at->second, fresh};
    }
    // The same, keeping the whole row as it is now (null: it holds nothing)
    // the first time.
    void BeforeChange(uint32_t row, const Row* now) {
        auto [kept, fresh] = Keep(row);
        if (fresh && now) *kept = *now;
    }
    // The value written into column stands refused for the reason given; a
    // value the column took later clears it.
    void Refuse(uint32_t row, uint32_t column, std::string reason) { refused_[row][column] = std::move(reason); }
    void Accept(uint32_t row, uint32_t column) {
        auto at = refused_.find(row);
        if (at == refused_.end()) return;
        at->second.erase(column);
        if (at->second.empty()) refused_.erase(at);
    }
    // Row was deleted: the rows after it move up by one.
    void RowDeleted(uint32_t row) {
        Shift(before_, row);
        Shift(refused_, row);
        if (row < stored_) --stored_;
    }
    // Every row was deleted: from now on each row is one added since.
    void Cleared() { Reset(0); }

    bool Any() const { return !refused_.empty(); }

    // The rows that hold a refused value, in their order; they are
    // forgotten here. The caller puts each back or drops it, the last row
    // first (so that dropping one keeps the indexes of those before it),
    // and calls RowDeleted for a row it drops.
    std::vector<Refusal> Take() {
        std::vector<Refusal> out;
        for (auto at = refused_.begin(); at != refused_.end(); ++at) {
            Refusal r;
            r.row = at->first;
            r.added = at->first >= stored_;
            if (auto kept = before_.find(at->first); kept != before_.end()) {
                r.before = std::move(kept->second);
                before_.erase(kept);
            }
            for (auto& [column, reason] : at->second) r.reasons.emplace_back(column, std::move(reason));
            out.push_back(std::move(r));
        }
        refused_.clear();
        return out;
    }

private:
    template <class Map>
    static void Shift(Map& map, uint32_t row) {
        map.erase(row);
        Map moved;
        for (auto at = map.begin(); at != map.end();) {
            if (at->first < row) {
                ++at;
                continue;
            }
            auto node = map.extract(at++);
            --node.key();
            moved.insert(std::move(node));
        }
        map.merge(moved);
    }

    uint32_t stored_ = 0;
    std::map<uint32_t, Row> before_;
    std::map<uint32_t, std::map<uint32_t, std::string>> refused_;
};

// "column \"name\": why", the reason a refused value stands for at the save
// (a column without a name is given by its number, from 0).
std::string RefusedColumnText(uint32_t column, const std::string& name, const std::string& why);

// What the save says of a row it did not write: "row N (a = 1, b = x, ...)
// of table \"t\" was not written: " and the reason. shown: the row's first
// values with their columns' names (a column without one by its number).
std::string RefusedRowText(uint32_t row, const std::vector<std::pair<std::string, std::u16string>>& shown,
                           const std::string& table, const std::string& reason);

// The answer of a save that left out the rows with a refused value
// (failures: a text for each): true when the file was written and no row
// was left out. Otherwise false, and error receives every reason joined by
// "; " (failures gains the reason the file was not written, when rows were
// left out as well).
bool SaveAnswer(bool written, const std::string& why, std::vector<std::string>* failures, std::string* error);

}  // namespace tv::databases
