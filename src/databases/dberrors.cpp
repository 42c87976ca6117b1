// Report texts of driver failures and the texts of field values.
#include "databases/dberrors.h"

#include <cstdio>
#include <iterator>

#include "foundation/globfunctions.h"
#include "platform/codepage.h"
#include "platform/messaging.h"
#include "settings/langwindow.h"

namespace tv::databases {

namespace {

// The standard meanings of SQLSTATEs (ISO SQL and ODBC 3): the codes
// drivers commonly give, then the classes. The language files hold them in
// this order in the section "sqlstates" (the codes, then the classes).
struct StateText {
    // In kStateTexts this is a whole state of five characters, in kClassTexts only its first two;
    // SqlStateText compares each table accordingly.
    const char16_t* state;
    // The built-in English meaning, handed to StartupText together with the row's position and
    // also listed by SqlStateBuiltIns.
    const char16_t* text;
};
// A row's position is its message number in the language files, not just its place in a search:
// the 25 codes here take 0 to 24 and the classes follow from 25. A row added or removed here
// shifts the rows after it and every class, so the section "sqlstates" has to change in the same
// step.
constexpr StateText kStateTexts[] = {
    {u"01004", u"string data, right truncated"},
    {u"07002", u"COUNT field incorrect"},
    {u"08001", u"client unable to establish connection"},
    {u"08003", u"connection does not exist"},
    {u"08004", u"server rejected the connection"},
    {u"08S01", u"communication link failure"},
    {u"21S01", u"insert value list does not match column list"},
    {u"22001", u"string data, right truncated"},
    {u"22003", u"numeric value out of range"},
    {u"22007", u"invalid datetime format"},
    {u"22012", u"division by zero"},
    {u"23000", u"integrity constraint violation"},
    {u"28000", u"invalid authorization specification"},
    {u"3D000", u"invalid catalog name"},
    {u"40001", u"serialization failure"},
    {u"42000", u"syntax error or access violation"},
    {u"42S01", u"base table or view already exists"},
    {u"42S02", u"base table or view not found"},
    {u"42S21", u"column already exists"},
    {u"42S22", u"column not found"},
    {u"HY000", u"general error"},
    {u"HY001", u"memory allocation error"},
    {u"HYT00", u"timeout expired"},
    {u"HYT01", u"connection timeout expired"},
    {u"IM002", u"data source name not found and no default driver specified"},
};
// Consulted only after no whole code matched. The texts are broader, so a state such as 42S02 must
// find its own row first or it would be reported merely as "syntax error or access violation".
constexpr StateText kClassTexts[] = {
    {u"01", u"warning"},
    {u"07", u"dynamic SQL error"},
    {u"08", u"connection exception"},
    {u"21", u"cardinality violation"},
    {u"22", u"data exception"},
    {u"23", u"integrity constraint violation"},
    {u"24", u"invalid cursor state"},
    {u"25", u"invalid transaction state"},
    {u"28", u"invalid authorization specification"},
    {u"34", u"invalid cursor name"},
    {u"3D", u"invalid catalog name"},
    {u"3F", u"invalid schema name"},
    {u"40", u"transaction rollback"},
    {u"42", u"syntax error or access violation"},
    {u"44", u"WITH CHECK OPTION violation"},
    {u"HY", u"general error of the driver"},
    {u"IM", u"driver manager error"},
};

// The meanings of the codes of MySQL and MariaDB servers, and of their
// client library, whose SQLSTATE does not say what failed: the state names
// another failure (1049, an unknown database, comes as 42000, "syntax error
// or access violation"; 1366, a character the column's character set lacks,
// as 22007, "invalid datetime format") or only a class ("general error").
// Codes whose state says it (1146 as 42S02, 1062 as 23000) keep the
// state's meaning. The language files hold them in this order in the
// section "server_codes".
struct CodeText {
    // Compared with the number of a failure, and only for drivers that FromMySqlDriver accepts.
    int32_t code;
    // Several codes may carry the same words, as 1008 and 1049 do; each still has its own position
    // and so its own message in the language files.
    const char16_t* text;
};
// The search runs from the front and needs no sorting, but the position of a row is its message
// number in the section "server_codes". A code put in between moves all later rows to other
// messages, so the language files must follow. A code whose state already tells the failure is
// left out on purpose: a row here would take precedence over the state.
constexpr CodeText kServerCodeTexts[] = {
    {1007, u"the database already exists"},
    {1008, u"unknown database"},
    {1030, u"error of the storage engine"},
    {1036, u"the table is read only"},
    {1040, u"too many connections to the server"},
    {1046, u"no database is selected"},
    {1049, u"unknown database"},
    {1059, u"the name is too long"},
    {1061, u"duplicate index name"},
    {1067, u"invalid default value"},
    {1068, u"more than one primary key"},
    {1071, u"the key is too long"},
    {1072, u"a column of the key does not exist"},
    {1074, u"the column is too long"},
    {1075, u"invalid AUTO_INCREMENT column"},
    {1091, u"the column or key does not exist"},
    {1099, u"the table is locked for reading only"},
    {1100, u"the table was not locked with LOCK TABLES"},
    {1102, u"invalid database name"},
    {1103, u"invalid table name"},
    {1114, u"the table is full"},
    {1115, u"unknown character set"},
    {1118, u"the row is too large"},
    {1153, u"the statement is larger than the server takes (max_allowed_packet)"},
    {1166, u"invalid column name"},
    {1170, u"a text or binary column in a key needs a key length"},
    {1176, u"unknown index"},
    {1193, u"unknown system variable"},
    {1205, u"lock wait timeout exceeded"},
    {1223, u"the statement conflicts with a read lock"},
    {1231, u"the variable cannot take this value"},
    {1232, u"wrong type of value for the variable"},
    {1265, u"the value does not fit the column"},
    {1267, u"illegal mix of collations"},
    {1270, u"illegal mix of collations"},
    {1271, u"illegal mix of collations"},
    {1290, u"an option of the server refuses the statement"},
    {1292, u"incorrect value"},
    {1305, u"the function or procedure does not exist"},
    {1317, u"the statement was interrupted"},
    {1364, u"the column has no default value"},
    {1366, u"incorrect value for the column"},
    {1406, u"the value is too long for the column"},
    {1461, u"too many prepared statements"},
    {2002, u"cannot connect to the server"},
    {2003, u"cannot connect to the server"},
    {2005, u"unknown server host"},
    {2006, u"the connection to the server was lost"},
    {2026, u"TLS connection error"},
    {2059, u"the authentication plugin cannot be loaded"},
};

// True for diagnostics of a driver of MySQL and MariaDB servers, whose
// numbers are the server's codes: MariaDB's connector names itself
// "ma-3.1.15", MySQL's "MySQL".
bool FromMySqlDriver(std::u16string_view source) {
    // Only the beginning is compared, so any version may follow "ma-", and upper and lower case
    // count. A source that matches none of the three, an empty one included, makes FailureText
    // pass over the number and go by the SQLSTATE, because the same number from another vendor's
    // driver can mean something else.
    return source.starts_with(u"ma-") || source.starts_with(u"MySQL") || source.starts_with(u"MariaDB");
}

// The text of position index of the section "sqlstates".
std::u16string StateMeaning(size_t index, const char16_t* builtIn) {
    // The index counts through both tables as one list, so a caller with a row of kClassTexts adds
    // the size of kStateTexts first. The built-in text has to come from the same row as the index.
    return StartupText(u"sqlstates", u"messages", static_cast<int>(index), builtIn);
}

// Failures of the layer go to boxes unless the thread's dialog says them.
thread_local int t_toldByCaller = 0;

// The first letter of a text in capitals (Latin and Cyrillic), for a text
// that stands alone in a box.
std::u16string Capitalised(std::u16string text) {
    // front() on an empty string is undefined, so an empty text leaves before it.
    if (text.empty()) return text;
    // The reference points into the parameter, which is this function's own copy; the caller's
    // text keeps its small letter.
    char16_t& c = text.front();
    // Each range has its own distance to its capitals: U+044F less 0x20 is U+042F, while U+0451
    // lies in the later block and less 0x50 is U+0401. A digit, a quotation mark or a letter
    // outside the three ranges stays as it is.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    else if (c >= u'\u0430' && c <= u'\u044F') c = static_cast<char16_t>(c - 0x20);
    else if (c >= u'\u0450' && c <= u'\u045F') c = static_cast<char16_t>(c - 0x50);
    return text;
}

// A driver's text without the blanks and line ends it may end with.
std::u16string Trimmed(std::u16string_view text) {
    // The index of the first character to drop. It moves back from the end, so blanks at the start
    // and inside the text are kept.
    size_t end = text.size();
    // The test of end comes first because text[end - 1] would otherwise read before the start of a
    // text made of blanks only. For "lost \r\n" end goes from 7 to 4 and "lost" remains.
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\r' || text[end - 1] == u'\n' ||
                       text[end - 1] == u'\t'))
        --end;
    // A text of nothing but blanks comes out empty, which FailureText then treats like a missing
    // description.
    return std::u16string(text.substr(0, end));
}

// The English texts of DbReason, in its order.
constexpr const char16_t* kReasonTexts[] = {
    u"the column takes no NULL (it is NOT NULL), and the value is undefined",
    u"the number does not fit the integer column",
    u"the text is no integer",
    u"the value is no number",
    u"the number does not fit the unsigned column",
    u"the text is no number",
    u"the text is no time (hours:minutes:seconds, optionally signed and with a fraction of a second to the microsecond)",
    u"the text is no date (day.month.year, month/day/year or year-month-day, each with an optional hour:minute:second and a fraction of a second to the microsecond)",
    u"the number is no time (seconds since 1970)",
    u"the number is no time in seconds to the microsecond",
    u"the value is no date",
    u"the time is outside what a TIME column holds (-838:59:59 to 838:59:59)",
    u"the time is outside a day (00:00:00 to 23:59:59)",
    u"the column keeps whole seconds, and the value has a fraction of a second",
    u"the column keeps % digits of a second, and the value has more",
    u"a binary column takes hexadecimal text (two digits a byte)",
    u"the value has no text",
    u"% of table \"%\" was not inserted: %",
    u"unknown database kind",
    u"spreadsheet files are not read through ODBC",
    u"this connection variant needs a Windows provider or login and is not available here",
    u"no connection string for this kind and variant",
    u"no ODBC driver for \"%\" is installed",
    u"ODBC is not available: %",
    u"the connection failed",
    u"external databases are not available",
    u"the run was stopped while the server was being connected",
    u"the run was stopped before the server answered; the server may still carry the statement out",
    u"the server did not accept the connection within 1 second (Settings, Database page: \"Give up a connection after (seconds)\" sets the time)",
    u"the server did not accept the connection within % seconds (Settings, Database page: \"Give up a connection after (seconds)\" sets the time)",
    u"the server did not answer within 1 second, and the statement was given up; the server may still carry it out (Settings, Database page: \"Give up a statement after (seconds)\" sets the time)",
    u"the server did not answer within % seconds, and the statement was given up; the server may still carry it out (Settings, Database page: \"Give up a statement after (seconds)\" sets the time)",
    u"the name cannot be written as a quoted name of this database",
    u"the table cannot be defined for this database (its name or a column name cannot be quoted)",
    u"a table of this name already exists in the database",
    u"the driver reported a failure without a diagnostic",
    u"the linked database \"%\" has no connection settings",
    u"the linked database has no connection settings",
    u"the workbook is read only (an xlsx workbook is read, never written)",
    u"the workbook has no sheet \"%\"",
    u"a text of % characters is longer than the % a cell of an xls sheet holds",
    u"the date has no text of its own",
    u"the value has no form a cell of an xls sheet can hold",
    u"no spreadsheet file is given",
    u"an xls sheet holds at most % columns",
    u"an xls sheet holds at most % rows",
    u"a column of a sheet needs a name (the sheet's first row holds the names)",
    u"the spreadsheet is closed",
    u"a worksheet of the workbook is damaged",
    u"the workbook has no such sheet",
    u"the file is no Excel workbook",
    u"the file is no Excel workbook (not a compound document)",
    u"the workbook stream is too large",
    u"the workbook stream cannot be read",
    u"the file holds no Excel workbook",
    u"the workbook is encrypted",
    u"the sheet list of the workbook is damaged",
    u"the shared strings of the workbook are damaged",
    u"the workbook is damaged",
    u"the workbook is damaged: it ends before the end of its global records",
    u"a worksheet of the workbook is missing",
    u"the workbook is damaged: its worksheets overlap each other or its global records",
    u"the workbook would be larger than a workbook file can be",
    u"an entry of the compound file has no name",
    u"the workbook holds an Excel 5.0/95 copy of itself as well, which a save would leave behind unchanged",
    u"the compound file of the workbook cannot be read again",
    u"the workbook could not be composed",
    u"the workbook has no default cell format for new cells",
    u"the workbook has as many cell formats as a workbook can hold, and a date needs one more",
    u"a cell changed in the sheet % belongs to a shared formula, an array formula or a data table",
    u"a cell erased in the sheet % belongs to a shared formula, an array formula or a data table",
    u"rows were deleted from the sheet %, and % would not follow them",
    u"the formulas of the workbook",
    u"the defined names of the workbook",
    u"the % of the sheet",
    u"merged cells",
    u"hyperlinks",
    u"comments or drawn objects",
    u"conditional formats",
    u"data validations",
    u"page breaks",
    u"filters",
    u"charts or embedded objects",
    u"records of type %",
    u"the sheet cannot be read",
    u"the file is no xlsx workbook (it has no workbook part)",
    u"the workbook part cannot be read",
    u"the workbook part is damaged",
    u"the shared strings are damaged",
    u"the file is no package: %",
    u"no package is open",
    u"the package has no part %",
    u"the file ends in the database name",
    u"the file ends before its table count",
    u"the names block runs past the end of the file",
    u"the names block does not match the tables",
    u"the names block is damaged",
    u"the names block does not match the columns of table \"%\"",
    u"the table file % is damaged: %",
    u"% is larger than a table file can be",
    u"the database has no file",
    u"the database is larger than a table file can be",
    u"the table belongs to no database",
    u"the table record ends in its header",
    u"the table has % columns, more than %",
    u"the table claims % rows, more than its record holds",
    u"a cell of row % runs past the end of its row",
    u"the linked database could not be saved",
    u"no cipher key is set for the passwords of databases",
    u"the description could not be built",
    u"the description has a document type declaration (entities), which is not read",
    u"the description has no root element",
    u"the connection password cannot be deciphered",
    u"the access password cannot be deciphered",
    u"it is not a regular file",
    u"a database name holds letters, digits and underscores only",
    u"the tables of the database could not be listed",
    u"no valid database name",
    u"no database is registered as \"%\"",
    u"the server gave no list of its databases",
    u"the database is unregistered, but % could not be deleted: %",
    u"a database named % is registered already",
    u"no database of this name is registered",
    u"its description % could not be read: %",
    u"the database has no table of this name",
    u"it has no column named \"%\"",
    u"it has no column % (its % columns are numbered from 0)",
    u"a table needs at least one column name",
    u"a table of a linked database or workbook needs a type for each of its columns",
    u"the lists of column names and types differ in length",
    u"% is no valid database name",
    u"the column type \"%\" is not known; the types are % (also %; in any case)",
    u"cannot open %: %",
    u"cannot read %",
    u"cannot read %: %",
    u"cannot create %: %",
    u"cannot delete %: %",
    u"cannot rename %: %",
    u"table % of % runs past the end of the file",
    u"table %: %",
    u"the table \"%\" was changed here and, since it was loaded, by another program too",
    u"the table \"%\" was deleted here and, since it was loaded, changed by another program",
    u"the table \"%\" was created here and, since the database was loaded, by another program too",
    u"another program changed the file, and it cannot be read now: %",
    u"row % runs past the end of its table record",
    u"row % ends before its last cell",
    u"Excel 5.0/95 workbooks are not read; save it as Excel 97-2003",
    u"only Excel 97-2003 (BIFF8) workbooks are read",
    u"the entry % of the compound file is damaged, and a save would lose it",
    u"the entry % cannot be written",
    u"the file % was changed by another program since it was opened; open it again and repeat the changes",
    u"statements cannot be run on a spreadsheet file",
    u"the sheet's XML has a document type declaration, which is not read",
    u"the sheet's XML is damaged",
    u"the part % cannot be read: %",
    u"the part % of % cannot be read: %",
    u"the part % cannot be read",
    u"the part % is damaged: %",
    u"cannot open % as a package: %",
    u"the cell % names the shared string \"%\", which is no index",
    u"the cell % names shared string %, but the workbook has % shared strings",
    u"the database % already holds a table of that name",
    u"not well-formed XML: % (line %)",
    u"the port \"%\" is no number from 0 to 65535",
    u"no database",
    u"the column keeps the date only: % was stored without the time of day %",
    u"the column keeps % digits after the point: % was stored",
    u"there is no column %: columns are numbered from 0",
    u"a column is given by its number (from 0) or by its name",
    u"the value is undefined, and a cell of an internal table always holds a value",
    u"the workbook holds dates from % to 31.12.9999 23:59:59 (its date system), and % lies outside; nothing was written",
    u"the workbook's date format shows the time to the millisecond, but no date after 31.12.9999 23:59:59, and a reader that rounds the time to the second would show the year 10000 from 23:59:59.5 on: % was stored as %",
    u"the column modifier \"%\" is not known; the modifiers are % (in any case, joined by \":\")",
    u"row % (%)",
    u"the deleted row (%)",
    u"column \"%\": %",
    u"% of table \"%\" was not written: %",
    u"% of table \"%\" was not deleted: %",
    u"% of table \"%\" is not on the server as the table read it (another client changed or deleted it); nothing was changed",
    u"the table \"%\" was not emptied: %",
    u"whether the server carried the statement out is found out when the connection is made again",
    u"the changes of table \"%\" were not sent, and are dropped: % (%)",
    u"the changes of table \"%\" not written with updatedb are dropped: %",
    u"the emptying of the table",
    u"deleted rows: %",
    u"changed rows: %",
    u"added rows: %",
    u"the rows of table \"%\" were read again from the server: the transaction they were saved in was rolled back",
    u"% of table \"%\": the server did carry out the statement that was given up, so that change is on the server",
    u"% of table \"%\": the server did not carry out the statement that was given up, so that change is not on the server",
    u"the statement given up at line % was still running on the server and was ended there before it finished",
    u"the statement given up at line % was finished by the server after all",
    u"what became of the statement given up at line % is not known: the server no longer held its session",
    u"the session with the server was lost, and with it the transaction the script had begun: the server rolled it back, and its statements are undone",
    u"refused: the transaction the script had begun was rolled back with the lost session; begin a new one (START TRANSACTION or BEGIN) or end it (ROLLBACK) first",
    u"the run ended, and the changes of table \"%\" not written with updatedb are dropped: %",
    u"there is no current row: the cursor stands past the last row (dbseek, dbmovefirst or dbmoveprev bring it back onto a row)",
    u"no savetodb wrote a value into it, and it is not made a row of defaults",
    u"the run was stopped before they were sent",
    u"% of table \"%\": whether the server carried out the statement that was given up is not known (%); the rows of the table are read again from the server",
    u"other rows of the table hold the same values, and the server cannot tell them apart",
    u"the server could not be asked",
    u"the row on the server holds neither the values from before nor those sent (another client changed it)",
    u"the statement changed no value the server can be asked about",
    u"the session that held the statement could not be ended on the server, so the server may still carry it out",
    u"the statement given up at line % was ended on the server before it finished; a table without transactions (such as MyISAM) keeps what the statement had changed by then, so what of it stands is not known",
    u"Tervalon Database Error",
    u"server code %",
    u"% cannot be the name of a table file",
    u"the workbook's date format shows the time to the millisecond and would show % as the next second: % was stored",
    u"the server rolled back the transaction the script had begun when it refused a statement of it (%): its statements are undone",
    u"refused: the transaction the script had begun was rolled back by the server; begin a new one (START TRANSACTION or BEGIN) or end it (ROLLBACK) first",
    u"% of table \"%\" was stored other than sent: % (the server's warning: %)",
    u"column \"%\" holds %, sent %",
    u"% of table \"%\" was stored with a warning of the server (%), and cannot be found again by the values sent; the rows of the table are read again from the server",
    u"% of table \"%\": whether the server carried out the statement that was given up is not known: the run was stopped, and the server could not be asked within the % ms a stop leaves for it",
    u"a date serial of the workbook cannot hold every microsecond of that day: % was stored as %, the nearest moment it holds",
    u"% of table \"%\": the server refused the INSERT of several rows it went in after storing part of them (the table keeps no transactions), and whether it stored this row is not known: %; the rows of the table are read again from the server",
};
// Catches an entry added to only one of the two lists, and also a forgotten comma, which would
// join two literals into one entry. It cannot catch a wrong order: two entries swapped here still
// compile and give each reason the other's words.
static_assert(std::size(kReasonTexts) == static_cast<size_t>(DbReason::Count));

}  // namespace

// Gives the English text whatever language is set, with its % marks still unfilled. The view
// refers to a literal, so it stays valid for the whole run. The reason indexes the array without a
// check and must therefore be one of the real reasons, not DbReason::Count.
std::u16string_view DbReasonBuiltIn(DbReason reason) { return kReasonTexts[static_cast<int>(reason)]; }

// Looks the text up by the reason's number and puts the values in place of the % marks, so they
// must be given in the order of the marks: DbReason::ServerCode, "server code %", with the value
// "1049" gives "server code 1049". A translation has to keep the marks in an order that suits the
// same values.
std::string DbReasonText(DbReason reason, std::initializer_list<std::string> values) {
    // StartupText keeps the section it read until the languages change: a
    // save that names many rows (a stop while an INSERT of a thousand rows
    // waits) reads it once, not once a message.
    const int index = static_cast<int>(reason);
    // The text is converted from wide characters before the marks are filled, because the values
    // arrive as narrow strings; they should be in the encoding FromWide produces.
    return FillMarks(tv::platform::FromWide(StartupText(u"databases", u"messages", index, kReasonTexts[index])), values);
}

// Goes from the exact to the general: first the whole state, then its class. An empty result means
// that neither is known, and FailureText relies on that to fall back on the driver's own
// description.
std::u16string SqlStateText(std::u16string_view state) {
    // The whole state must be equal, in the same case. 42S02 stops at row 17, which is also its
    // message number.
    for (size_t i = 0; i < std::size(kStateTexts); ++i)
        if (state == kStateTexts[i].state) return StateMeaning(i, kStateTexts[i].text);
    // The length test keeps anything that is no SQLSTATE from being given a class: "42" alone or
    // an empty state gets no meaning. The class is the first two characters, so 42S12, which has
    // no row among the codes, matches "42" at position 13 of the classes and becomes message 25 +
    // 13 = 38.
    if (state.size() == 5)
        for (size_t i = 0; i < std::size(kClassTexts); ++i)
            if (state.substr(0, 2) == kClassTexts[i].state)
                return StateMeaning(std::size(kStateTexts) + i, kClassTexts[i].text);
    // Reached for a state of another length and for one whose class is not listed.
    return {};
}

// Knows nothing of the driver, so the caller has to make sure that the number comes from a MySQL
// or MariaDB driver before it asks.
std::u16string ServerCodeText(int32_t code) {
    // Number 0, which FailureText takes as no number, has no row and so passes through to the
    // empty result.
    for (size_t i = 0; i < std::size(kServerCodeTexts); ++i)
        if (kServerCodeTexts[i].code == code)
            return StartupText(u"server_codes", u"messages", static_cast<int>(i), kServerCodeTexts[i].text);
    // Empty also for real server codes that are left to their state, such as 1146 and 1062;
    // FailureText then asks SqlStateText.
    return {};
}

// Lists the rows in table order, so the position of a pair in the result equals the message number
// that ServerCodeText asks for.
std::vector<std::pair<int32_t, std::u16string_view>> ServerCodeBuiltIns() {
    // Only the vector is new; the views in it refer to literals and outlive it.
    std::vector<std::pair<int32_t, std::u16string_view>> texts;
    for (const CodeText& c : kServerCodeTexts) texts.emplace_back(c.code, c.text);
    return texts;
}

// The order must stay the one SqlStateText numbers by, codes first and classes after them, or
// element i would no longer be message i of "sqlstates".
std::vector<std::u16string_view> SqlStateBuiltIns() {
    std::vector<std::u16string_view> texts;
    // Fills elements 0 to 24.
    for (const StateText& s : kStateTexts) texts.emplace_back(s.text);
    // Starts at element 25, the same shift that SqlStateText adds to a class's position.
    for (const StateText& c : kClassTexts) texts.emplace_back(c.text);
    return texts;
}

// Builds one line as meaning, description and codes, leaving out what is missing. With the English
// texts, source "ma-3.1.15", number 1049, state 42000 and description "Unknown database 'x'" give
// "unknown database: Unknown database 'x' (server code 1049, SQLSTATE 42000)".
std::u16string FailureText(const DbFailure& f) {
    // Trimmed before any test, so that a description of blanks counts as none and the codes do not
    // end up on a line of their own after a driver's line end.
    const std::u16string description = Trimmed(f.description);
    // The program's own words need neither a meaning nor codes.
    if (f.source == kProgramSource && !description.empty()) return description;
    // The server's code is asked before the state because it is the more precise of the two: for
    // 1049 the state 42000 would speak of a syntax error.
    std::u16string meaning = FromMySqlDriver(f.source) ? ServerCodeText(f.number) : std::u16string();
    // Serves other drivers as well as MySQL codes without a row; 1146 with state 42S02 gets "base
    // table or view not found" here.
    if (meaning.empty()) meaning = SqlStateText(f.state);
    // The meaning stands alone if the driver gave no description.
    std::u16string text = meaning;
    // The colon is written only between two texts that both exist; a description without a known
    // meaning stands by itself.
    if (!description.empty()) text = meaning.empty() ? description : meaning + u": " + description;
    // Neither a meaning nor a description was found. The line still needs words before the codes,
    // or it would be empty or begin with the bracket.
    if (text.empty()) text = tv::platform::ToWide(DbReasonText(DbReason::NoDiagnostic));
    // Collected apart from the text, so that the brackets are written only if there is something
    // to put in them.
    std::u16string codes;
    // A number of 0 is taken as no code and is not shown. Any other number is shown for every
    // driver, also when its meaning is unknown.
    if (f.number != 0) codes = tv::platform::ToWide(DbReasonText(DbReason::ServerCode, {std::to_string(f.number)}));
    // The state is shown even when SqlStateText had no meaning for it, so that a reader can look
    // it up.
    if (!f.state.empty()) {
        // The comma belongs only between a server code and a state; a state alone follows the
        // bracket directly.
        if (!codes.empty()) codes += u", ";
        codes += u"SQLSTATE ";
        codes += f.state;
    }
    // A failure with neither number nor state ends without brackets.
    return codes.empty() ? text : text + u" (" + codes + u")";
}

// Puts each failure on a line of its own, in the order given. An empty list gives an empty text,
// which is why ShowFailureBox handles that case itself.
std::u16string FailureText(const std::vector<DbFailure>& failures) {
    std::u16string text;
    std::u16string last;
    for (const DbFailure& f : failures) {
        // Composed before the comparison, so failures count as equal when they read the same, even
        // if their descriptions differ in trailing blanks.
        std::u16string line = FailureText(f);
        // Only a repetition directly after its like is dropped: lines A, A, B, A come out as A, B,
        // A.
        if (line == last) continue;
        // The line end is written before a further line rather than after each one, so the text
        // does not finish with an empty line.
        if (!text.empty()) text += u"\n";
        text += line;
        // The line may be moved away only now, after it was appended to the text; last then serves
        // the comparison in the next round.
        last = std::move(line);
    }
    return text;
}

// Looks up the same section as DbReasonText but keeps the wide text the message box takes.
// Skipping FillMarks is possible because the caption has no % marks.
std::u16string FailureCaption() {
    const int index = static_cast<int>(DbReason::FailureCaption);
    return StartupText(u"databases", u"messages", index, kReasonTexts[index]);
}

// The last step for a failure that nobody else reports: it composes the text, gives it a capital
// and shows it with the common caption.
void ShowFailureBox(const std::vector<DbFailure>& failures) {
    // Tested before any text is composed. While a FailuresToldByCaller lives on this thread the
    // failure is not shown here at all, so the code holding that object has to report it.
    if (!FailureBoxesShown()) return;
    // A failure without any diagnostic is said as such.
    const std::u16string text = failures.empty() ? FailureText(DbFailure{}) : FailureText(failures);
    // The capital is added only here; FailureText itself leaves the first letter alone, so its
    // result can also be set into a longer sentence.
    tv::platform::ShowMessageBox(0, Capitalised(text), FailureCaption(),
                                 tv::platform::mb::Ok | tv::platform::mb::IconError);
}

// Counts instead of setting a flag, so that these objects can be nested: with two alive the count
// is 2, and when the inner one ends it is 1 and boxes stay off. The count belongs to the thread,
// so failures on other threads still show their boxes.
FailuresToldByCaller::FailuresToldByCaller() { ++t_toldByCaller; }
// Runs on every way out of the scope, a return or an exception included. It has to run on the
// thread that constructed the object, or one thread's count would stay raised and the other's fall
// below 0.
FailuresToldByCaller::~FailuresToldByCaller() { --t_toldByCaller; }
// True only while no FailuresToldByCaller is alive on the calling thread.
bool FailureBoxesShown() { return t_toldByCaller == 0; }

// Only -1 counts as true; every other number, 1 included, gives FALSE. A caller with a bool
// therefore has to convert it first, as FieldText does.
std::u16string BoolVariantText(int32_t value) { return value == -1 ? u"TRUE" : u"FALSE"; }

// Unlike BoolVariantText, any value but 0 is a yes here.
std::u16string YesNoText(uint8_t value) { return value ? u"yes" : u"no"; }

// Bools and date-times are written here in their own way; every other kind of value goes to
// WrittenText.
std::u16string FieldText(const DbValue& v) {
    // get_if gives a null pointer when the value is of another kind, so the test both asks for the
    // kind and fetches the value. True is passed on as -1 because BoolVariantText takes nothing
    // else for true.
    if (const bool* b = std::get_if<bool>(&v)) return BoolVariantText(*b ? -1 : 0);
    if (const DbDateTime* t = std::get_if<DbDateTime>(&v)) {
        // A date value (days since 30 December 1899) as day.month.year
        // hour:minute:second.
        constexpr double kSecondsPerDay = 86400.0;
        // The days from 30 December 1899 to 1 January 1970, which move the seconds since 1970 to
        // the day count. 129600 seconds are 1.5 days, so the result is 25570.5: 2 January 1970,
        // 12:00. Seconds before 1970 are negative and simply give a smaller count.
        constexpr double kDaysBefore1970 = 25569.0;
        std::u16string out;
        FormatDateTime(out, static_cast<double>(t->seconds) / kSecondsPerDay + kDaysBefore1970, false);
        // A value in whole seconds gets no fraction, so ".000000" is never appended.
        if (t->micros != 0) {
            // The fraction of a second the value holds, to the microsecond.
            char fraction[16];
            // The zeros in front are part of the value: 5000 microseconds must be written
            // ".005000", since ".5000" would read as half a second. With micros up to 999999 the
            // text takes 7 characters and its terminator, well within the buffer.
            std::snprintf(fraction, sizeof fraction, ".%06d", t->micros);
            out += tv::platform::ToWide(fraction);
        }
        // A date-time ends here and does not reach WrittenText.
        return out;
    }
    // A value for which WrittenText has no text becomes an empty string, so a caller cannot tell
    // it from an empty text by the result.
    return WrittenText(v).value_or(std::u16string());
}

// How the read went decides before the value does, so that a failed read shows a marker and not
// whatever the value happens to hold.
std::u16string FieldValueText(FieldRead how, const DbValue& value) {
    // Only the two error results are singled out; any other FieldRead goes by the value alone.
    switch (how) {
    // The value is not looked at after an error, so the caller need not have set it to anything
    // meaningful.
    case FieldRead::DriverError: return kDriverErrorMarker;
    case FieldRead::OtherError: return kReadErrorMarker;
    default: return FieldText(value);
    }
}

}  // namespace tv::databases
