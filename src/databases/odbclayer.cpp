// The ODBC layer's entry points: the layer, the statements told by their
// first words, the diagnostics that mean a lost session, and the boxes of
// failures. The connection and its session are odbcconnectionimpl.h (connecting
// odbclayerconnect.cpp, its recovery odbcrecovery.cpp), its catalog
// odbccatalog.cpp, an open table odbctable.h.
#include "databases/odbclayer.h"

#include <algorithm>

#include "databases/dbkinds.h"
#include "databases/odbcconnectionimpl.h"
#include "databases/odbcfetch.h"
#include "platform/codepage.h"
#include "platform/messaging.h"

namespace tv::databases {

using tv::platform::FromWide;

bool OdbcExternalDataBase::HasDriverForKind(int32_t kind) { return OdbcDriverList().HasDriverForKind(kind); }

// The SQLSTATE is tried first, then the driver's own number: "08S01" counts by its class "08"
// whatever the number, while "HY000" with number 2013 counts by the number alone.
bool IsConnectionLoss(const OdbcError& e) {
    if (e.state.rfind(u"08", 0) == 0 || e.state == u"HYT01") return true;
    switch (e.number) {
    case 2002:
    case 2003:
    case 2006:
    case 2013:
    case 2055:
    case 5013:
    case 5014: return true;
    default: return false;
    }
}

// Splits off the leading words, then decides by the first one and, where needed, those after it.
// The tests run from the special forms to the general lists, so their order is part of the result.
// A statement without words is Read; a first word that no test knows, such as CALL, ends as
// Routine.
TxnWord ClassifyStatement(std::u16string_view statement) {
    // The words of the statement, upper case, up to a few: comments,
    // blanks and brackets between them are skipped; "=" and ":=" are words.
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = statement.size();
    // Six words hold the longest forms tested below, such as SET SESSION AUTOCOMMIT = 0 with five,
    // and spare a long INSERT from being scanned to its end.
    while (i < n && words.size() < 6) {
        const char16_t c = statement[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'(' || c == u';') {
            ++i;
        } else if (c == u'/' && i + 1 < n && statement[i + 1] == u'*') {
            const size_t end = statement.find(u"*/", i + 2);
            i = end == std::u16string_view::npos ? n : end + 2;
        } else if (c == u'#' || (c == u'-' && i + 1 < n && statement[i + 1] == u'-')) {
            const size_t end = statement.find(u'\n', i);
            i = end == std::u16string_view::npos ? n : end + 1;
        } else if (c == u'=' || (c == u':' && i + 1 < n && statement[i + 1] == u'=')) {
            // Both signs are stored as "=", so that SET autocommit := 0 passes the same test as
            // SET autocommit = 0.
            words.push_back("=");
            i += c == u'=' ? 1 : 2;
        } else {
            std::string word;
            while (i < n) {
                const char16_t d = statement[i];
                const bool part = (d >= u'a' && d <= u'z') || (d >= u'A' && d <= u'Z') || (d >= u'0' && d <= u'9') ||
                                  d == u'_' || d == u'@' || d == u'.';
                if (!part) break;
                // Only ASCII characters pass the test above, so the cast to char loses nothing;
                // upper case lets the comparisons below ignore the case of the statement.
                word.push_back(static_cast<char>(d >= u'a' && d <= u'z' ? d - u'a' + u'A' : d));
                ++i;
            }
            // Nothing was consumed here, so without this step the loop would never end. Quotes and
            // backticks go this way: `autocommit` still yields the word AUTOCOMMIT.
            if (word.empty()) {
                ++i;  // a character of no word ends nothing here
                continue;
            }
            words.push_back(std::move(word));
        }
    }
    if (words.empty()) return TxnWord::Read;
    const std::string& first = words[0];
    // Gives an empty string past the last word, so the tests below need no check of the length.
    auto at = [&words](size_t k) { return k < words.size() ? words[k] : std::string(); };
    if (first == "START" && at(1) == "TRANSACTION") return TxnWord::Begin;
    // BEGIN followed by another word, as in BEGIN NOT ATOMIC, opens a block of statements and
    // falls through to Routine.
    if (first == "BEGIN" && (words.size() == 1 || at(1) == "WORK")) return TxnWord::Begin;
    // COMMIT [WORK] [AND [NO] CHAIN] [[NO] RELEASE].
    auto chains = [&](size_t from) {
        // The first AND decides: in COMMIT WORK AND CHAIN the next word is CHAIN, in COMMIT AND NO
        // CHAIN it is NO.
        for (size_t k = from; k + 1 < words.size(); ++k)
            if (words[k] == "AND") return words[k + 1] == "CHAIN";
        return false;
    };
    if (first == "COMMIT") return chains(1) ? TxnWord::CommitChain : TxnWord::Commit;
    if (first == "ROLLBACK") {
        // TO stands second in ROLLBACK TO sp and third in ROLLBACK WORK TO sp; such a statement
        // leaves the transaction open.
        if (at(1) == "TO" || at(2) == "TO") return TxnWord::RollbackTo;
        return chains(1) ? TxnWord::RollbackChain : TxnWord::Rollback;
    }
    if (first == "XA") {
        const std::string verb = at(1);
        if (verb == "START" || verb == "BEGIN") return TxnWord::XaBegin;
        if (verb == "END") return TxnWord::XaEnd;
        if (verb == "PREPARE") return TxnWord::XaPrepare;
        if (verb == "COMMIT") return TxnWord::XaCommit;
        if (verb == "ROLLBACK") return TxnWord::XaRollback;
        return TxnWord::Read;  // XA RECOVER
    }
    if (first == "SET") {
        size_t k = 1;
        if (at(k) == "SESSION" || at(k) == "LOCAL") ++k;
        std::string name = at(k);
        // The bare "@@" must come last: it also fits @@SESSION.AUTOCOMMIT and would leave
        // SESSION.AUTOCOMMIT, which the test below does not match.
        for (const char* prefix : {"@@SESSION.", "@@LOCAL.", "@@"})
            if (name.rfind(prefix, 0) == 0) {
                name = name.substr(std::char_traits<char>::length(prefix));
                break;
            }
        if (name == "AUTOCOMMIT" && at(k + 1) == "=") {
            const std::string value = at(k + 2);
            if (value == "0" || value == "OFF" || value == "FALSE") return TxnWord::AutocommitOff;
            if (value == "1" || value == "ON" || value == "TRUE") return TxnWord::AutocommitOn;
        }
        return TxnWord::Read;
    }
    // A temporary table is made or dropped without a commit.
    const bool replacing = at(1) == "OR" && at(2) == "REPLACE";
    // Has to precede the list below, whose CREATE and DROP would report an implicit commit.
    // TEMPORARY is word 1 in CREATE TEMPORARY TABLE t and word 3 in CREATE OR REPLACE TEMPORARY
    // TABLE t.
    if ((first == "CREATE" || first == "DROP") && at(replacing ? 3 : 1) == "TEMPORARY") return TxnWord::Other;
    for (const char* word : {"CREATE", "ALTER", "DROP", "TRUNCATE", "RENAME", "GRANT", "REVOKE", "LOCK"})
        if (first == word) return TxnWord::ImplicitCommit;
    for (const char* word : {"SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "USE", "HELP"})
        if (first == word) return TxnWord::Read;
    for (const char* word : {"INSERT", "UPDATE", "DELETE", "REPLACE", "LOAD", "SAVEPOINT", "RELEASE", "DO", "HANDLER"})
        if (first == word) return TxnWord::Other;
    return TxnWord::Routine;
}

namespace {

// Each diagnostic becomes a warning of the run, when a script runs.
void WarnRun(const std::vector<OdbcError>& errors) {
    for (const DbFailure& f : FailuresOf(errors)) odbc::WarnRunText(FromWide(FailureText(f)));
}

}  // namespace

void ReportStatementFailure(const std::vector<OdbcError>& errors, std::u16string_view context, bool warnRun) {
    (void)context;
    ShowFailureBox(FailuresOf(errors));
    if (warnRun) WarnRun(errors);
}

void ReportReadFailure(const std::vector<OdbcError>& errors, bool warnRun) {
    ShowFailureBox(FailuresOf(errors));
    if (warnRun) WarnRun(errors);
}

std::u16string StatementFailureText(const std::vector<OdbcError>& errors, std::u16string_view context) {
    (void)context;
    return FailureText(FailuresOf(errors));
}

std::u16string ReadFailureText(const std::vector<OdbcError>& errors) { return FailureText(FailuresOf(errors)); }

std::string FormatOdbcErrors(const std::vector<OdbcError>& errors) { return FromWide(FailureText(FailuresOf(errors))); }

void SetLongValuePieceHook(std::function<void(size_t)> hook) { LongValuePieceHook() = std::move(hook); }

OdbcExternalDataBase& OdbcLayer() {
    // Made at the first call and kept until the program ends, so the pointer that InstallOdbcLayer
    // registers stays valid while the program runs.
    static OdbcExternalDataBase layer;
    return layer;
}

void InstallOdbcLayer() { SetExternalDataBase(&OdbcLayer()); }

}  // namespace tv::databases
