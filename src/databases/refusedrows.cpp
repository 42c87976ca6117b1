// The texts of rows a save did not write for a value the table refused.
#include "databases/refusedrows.h"

#include "databases/dberrors.h"
#include "platform/codepage.h"

namespace tv::databases {

namespace {

// A row is named by this many of its first values, each cut after this
// many characters, as the rows of a server's table are.
constexpr size_t kNamedValues = 4;
constexpr size_t kShownValueChars = 40;

}  // namespace

std::string RefusedColumnText(uint32_t column, const std::string& name, const std::string& why) {
    return DbReasonText(DbReason::ColumnValueRefused, {name.empty() ? std::to_string(column) : name, why});
}

std::string RefusedRowText(uint32_t row, const std::vector<std::pair<std::string, std::u16string>>& shown,
                           const std::string& table, const std::string& reason) {
    std::string values;
    for (size_t i = 0; i < shown.size() && i < kNamedValues; ++i) {
        std::u16string text = shown[i].second;
        if (text.size() > kShownValueChars) text = text.substr(0, kShownValueChars) + u"...";
        if (!values.empty()) values += ", ";
        values.append(shown[i].first).append(" = ").append(tv::platform::FromWide(text));
    }
    if (shown.size() > kNamedValues) values += ", ...";
    if (values.empty()) values.push_back('-');
    return DbReasonText(DbReason::RowNotWritten,
                        {DbReasonText(DbReason::RowNamed, {std::to_string(row), values}), table, reason});
}

bool SaveAnswer(bool written, const std::string& why, std::vector<std::string>* failures, std::string* error) {
    if (written && failures->empty()) return true;
    if (!written && !failures->empty()) failures->push_back(why);
    std::string all = failures->empty() ? why : std::string();
    for (const auto& text : *failures) all += (all.empty() ? "" : "; ") + text;
    if (error) *error = all;
    return false;
}

}  // namespace tv::databases
