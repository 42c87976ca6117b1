// Kinds, connection-string templates, the driver search and the words of
// table definitions.
#include "databases/dbkinds.h"

#include <algorithm>
#include <array>

#include "databases/lazylibraries.h"
#include "settings/langwindow.h"

namespace tv::databases {

namespace {

// The type of a text column in a primary key where the kind's text type
// cannot be one: 255 characters, which MySQL's largest key (3072 bytes)
// takes in four-byte characters.
constexpr char16_t kKeyTextWord[] = u"VARCHAR(255)";

// One row per kind, holding what the functions below need to name it, find its driver and count
// its templates. A kind's number is not stored: it is the row's position plus one.
struct KindInfo {
    const char16_t* name;
    // Looked for as a case-sensitive part of the installed drivers' names when SelectDriver sets
    // up a connection.
    const char16_t* keyword;
    // The same kind of search for HasDriverForKind. It can be looser than the keyword: "Access"
    // also finds driver names that lack the words "Access Driver".
    const char16_t* testKeyword;
    // Copied into the settings by SelectDriver. NextVariant returns to variant 0 and moves to
    // another driver when it reaches this count.
    int32_t variants;
    // The name Debian's package registers the kind's driver under, when its
    // name does not hold the keyword (null: none, or no Debian driver).
    const char16_t* debianDriver;
    // The port its servers listen on unless told otherwise (0: no server).
    int32_t defaultPort;
};

// Indexed by kind - 1, so the order is fixed: Templates() and the language texts from
// kFirstKindNameText on follow the same order, and the switches below use the same numbers. A row
// inserted in the middle would shift all of them.
const std::array<KindInfo, 11> kKinds = {{
    // tdsodbc: "[FreeTDS]", the TDS driver of SQL Server and Sybase.
    {u"Microsoft SQL Server Database", u"SQL Server", u"SQL Server", 10, u"FreeTDS", 1433},
    {u"Microsoft Access", u"Access Driver", u"Access", 4, nullptr, 0},
    {u"Microsoft Excel", u"Excel", u"Excel", 7, nullptr, 0},
    // odbc-mariadb: "[MariaDB Unicode]", which serves MySQL servers too.
    {u"MySQL Database", u"MySQL", u"MySQL", 3, u"MariaDB", 3306},
    {u"Oracle Database", u"Oracle", u"Oracle", 4, nullptr, 1521},
    {u"IBM DB2 Database", u"IBMDADB2", u"IBMDADB2", 3, nullptr, 50000},
    {u"SYBASE Database", u"SYBASE", u"SYBASE", 4, u"FreeTDS", 5000},
    {u"INTERBASE Database", u"InterBase", u"InterBase", 2, nullptr, 3050},
    {u"Text Database", u"Text", u"Text", 3, nullptr, 0},
    {u"dBASE DBF Database", u"dBASE", u"dBASE", 2, nullptr, 0},
    {u"Visual FoxPro Database", u"FoxPro", u"FoxPro", 5, nullptr, 0},
}};

// The kinds' names in the languages: texts 13 to 23 of the section
// "dbconnect", in kind order.
constexpr int kFirstKindNameText = 13;

// One template: the text with %s placeholders and, per placeholder, which
// setting fills it: D driver, H host, B database, L login, P password,
// O port, F and S the first and second part of a composite host, h the
// host up to its first slash or backslash.
struct Template {
    // Each %s takes the next value in turn. Format looks at the characters around it, so braces or
    // quotes in the text decide how a value is escaped.
    const char16_t* text;
    // One letter per %s, in the same order. "DHB" for a text with three placeholders gives driver,
    // host and database; a letter too few would leave a literal %s in the string.
    const char* args;
};

// Outer index kind - 1, inner index the variant, counted from 0. The table is built on the first
// call and lives until the program ends, so pointers into it stay valid.
const std::vector<std::vector<Template>>& Templates() {
    static const std::vector<std::vector<Template>> t = {
        {// 1 SQL Server
         {u"Driver={%s};Server=%s;Database=%s;Uid=%s;Pwd=%s", "DHBLP"},
         {u"Driver={%s};Server=%s;Database=%s;Trusted_Connection = yes", "DHB"},
         {u"Driver={%s};Server=%s;Database=%s;Trusted_Connection = yes", "DhB"},
         {u"Driver={%s};Server=%s;Database=%s;Trusted_Connection=yes;MARS_Connection=yes;", "DHB"},
         {u"Driver={%s};Server=%s;Database=%s; Trusted_Connection = yes; Encrypt = yes;", "DHB"},
         {u"Driver={%s};Server=.%s;AttachDbFilename=%s;Database=%s;Trusted_Connection=Yes", "DFSB"},
         {u"Provider=SQLNCLI;Server=%s;Database=%s;Uid=%s;Pwd=%s;", "HBLP"},
         {u"Provider=SQLNCLI;Server=%s;Database=%s;Trusted_Connection=yes;MARS Connection=True;", "HB"},
         {u"Provider=sqloledb;Data Source=%s;Initial Catalog=%s;User Id=%s;Password=%s", "HBLP"},
         {u"Provider=sqloledb;Data Source=%s;Initial Catalog=%s;User Id=%s;Password=%s", "HBLP"}},
        {// 2 Access (variant 3 is chosen by the password below)
         {u"DRIVER={%s};DBQ=%s;UID=%s;PWD=%s", "DBLP"},
         {u"Driver={%s};Dbq=%s;Uid=%s;Pwd=%s;ExtendedAnsiSQL=1;", "DBLP"},
         {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;User id=%s;Password=%s", "BLP"},
         {u"Provider=Microsoft.ACE.OLEDB.12.0;Data Source =%s", "B"}},
        {// 3 Excel
         {u"Driver=Microsoft.Jet.OLEDB.4.0;Data Source='%s';Extended Properties='Excel 8.0;HDR=YES'", "B"},
         {u"DRIVER={%s};DSN='';FIRSTROWHASNAMES=1;READONLY=TRUE;CREATE_DB=\"%s\";DBQ='%s';DriverID=278", "DBB"},
         {u"Driver={%s};Driverid=790;Dbq=\"%s\";DefaultDir=C:;", "DB"},
         {u"Dsn=\"%s\";Uid=%s;Pwd=%s;", "BLP"},
         {u"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%s;Extended Properties = \"Excel 12.0;HDR=YES\"", "B"},
         {u"Driver = %s;DBQ = \"%s\";DriverID=278", "DB"},
         {u"Provider = Microsoft.ACE.OLEDB.12.0; Excel 12.0; Database = %s", "B"}},
        {// 4 MySQL
         {u"DRIVER={%s};SERVER=%s;DATABASE=%s;UID=%s;PWD=%s;OPTION=35", "DHBLP"},
         {u"Dsn=\"%s\";Uid=%s;Pwd=%s;", "BLP"},
         {u"DRIVER={%s};SERVER=%s;DATABASE=%s;USER=%s;PASSWORD=%s;", "DHBLP"}},
        {// 5 Oracle
         {u"DRIVER={%s};SERVER=%s;DBQ=%s;UID=%s;PWD=%s", "DHBLP"},
         {u"Dsn=%s;Uid=%s;Pwd=%s;", "BLP"},
         {u"Driver={%s};Server=%s;Uid=%s;Pwd=%s;", "DHLP"},
         {u"Driver={%s};Dbq=%s;Uid=%s;Pwd=%s;", "DBLP"}},
        {// 6 DB2
         {u"DRIVER={%s};SERVER=%s;DataBase=%s;Protocol=TCPIP;Port=%s;UID=%s;PWD=%s", "DHBOLP"},
         {u"Dsn=\"%s\";Uid=%s;Pwd=%s;", "BLP"},
         {u"Driver={%s};DataBase=%s;HostName=%s;Protocol=TCPIP;Port=%s;Uid=%s;Pwd=%s;", "DBHOLP"}},
        {// 7 Sybase
         {u"DRIVER={%s};SRVR=%s;UID=%s;PWD=%s", "DHLP"},
         {u"Dsn=\"%s\";Uid=%s;Pwd=%s;", "BLP"},
         {u"Driver={%s};Srvr=%s;Uid=%s;Pwd=%s;", "DHLP"},
         {u"Driver={%s};app=Tervalon;server=%s;port=%s;db=%s;uid=%s;pwd=%s;", "DHOBLP"}},
        {// 8 InterBase
         {u"Driver={%s};Server=localhost;Database = localhost:%s;Uid=%s;Pwd=%s;", "DBLP"},
         {u"Driver={%s};Server=%s;DataBase=%s:%s;Uid=%s;Pwd=%s;", "DHHBLP"}},
        {// 9 Text
         {u"DRIVER={%s};DBQ=%s;Extensions=asc,csv,tab,txt", "DB"},
         {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Extended Properties = \"text;HDR=Yes;FMT=Delimited\";",
          "B"},
         {u"Driver=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Extended Properties=\"text;HDR=Yes;FMT=Fixed\"", "B"}},
        {// 10 dBASE
         {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Extended Properties = dBASE IV;", "B"},
         {u"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%s;Extended Properties = dBASE IV;User ID = %s;", "BL"},
         {u"Driver={%s};DriverID=277;Dbq=%s", "DB"},
         {u"Driver={%s};datasource=%s;", "DB"}},
        {// 11 FoxPro
         {u"DRIVER={%s};SourceType=DBC;SourceDB=%s", "DB"},
         {u"Dsn=\"%s\"", "B"},
         {u"Driver={%s};SourceType=DBC;SourceDB=%s;Exclusive=No", "DB"},
         {u"Driver={%s};SourceType=DBF;SourceDB=%s;Exclusive=No", "DB"},
         {u"Driver=VFPOLEDB;Data Source=%s;Collating Sequence=general;Password=%s;", "BP"}},
    };
    return t;
}

// Tells whether a value would break a connection string if written bare: a semicolon would end it
// early, and a space at either end could be lost. The empty value is answered first because
// front() and back() need a character.
bool NeedsBraces(std::u16string_view v) {
    if (v.empty()) return false;
    if (v.front() == u' ' || v.back() == u' ') return true;
    return v.find_first_of(u";{}=\"'") != std::u16string_view::npos;
}

// Encloses a value in braces and doubles each closing brace within it, so that the first single
// one ends the value: "a}b" becomes "{a}}b}". An opening brace needs no doubling.
std::u16string Braced(std::u16string_view v) {
    std::u16string out = u"{";
    for (char16_t ch : v) {
        out.push_back(ch);
        if (ch == u'}') out.push_back(u'}');
    }
    out.push_back(u'}');
    return out;
}

// The parts of a composite host, split at "\\" or "//".
std::vector<std::u16string> HostParts(std::u16string_view host) {
    // Only a doubled separator splits. A host with one backslash, as in a server and its instance,
    // stays a single part.
    std::vector<std::u16string> parts;
    std::u16string current;
    for (size_t i = 0; i < host.size(); ++i) {
        if (i + 1 < host.size() &&
            ((host[i] == u'\\' && host[i + 1] == u'\\') || (host[i] == u'/' && host[i + 1] == u'/'))) {
            parts.push_back(current);
            current.clear();
            // Steps over the second character of the separator, which would otherwise begin the
            // next part.
            ++i;
        } else {
            current.push_back(host[i]);
        }
    }
    // Runs even when nothing follows the last separator, so the result has at least one part and
    // BuildConnectionString may read parts[0] for an empty host too.
    parts.push_back(current);
    return parts;
}

// Fills the placeholders in order and escapes each value to suit its surroundings: inside braces,
// inside quotes, or bare. A placeholder left over when the values run out is copied as it stands.
std::u16string Format(std::u16string_view text, const std::vector<std::u16string>& values) {
    std::u16string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u's' && next < values.size()) {
            const std::u16string& v = values[next++];
            // Read from the output, not from the template. In the templates a literal character
            // stands before each placeholder, so this is that character.
            const char16_t before = out.empty() ? 0 : out.back();
            const char16_t after = i + 2 < text.size() ? text[i + 2] : 0;
            if (before == u'{' && after == u'}') {
                // Already in braces: only the closing brace needs doubling.
                std::u16string inner = Braced(v);
                // Takes Braced's outer pair off again, as the template supplies its own.
                // Driver={%s} with "a}b" thus gives Driver={a}}b}.
                out.append(inner.substr(1, inner.size() - 2));
            } else if ((before == u'"' || before == u'\'') && after == before) {
                // Quotes can stay only around a plain value. Dsn="%s" with "shop" gives
                // Dsn="shop", but with "my;shop" it gives Dsn={my;shop}.
                if (NeedsBraces(v)) {
                    // The template's quotes give way to braces.
                    out.pop_back();
                    out.append(Braced(v));
                    ++i;  // the closing quote is dropped below
                    // From "%" the two steps reach the closing quote, and the loop's own increment
                    // then passes it. Without both, a stray quote would follow the brace.
                    ++i;
                    continue;
                }
                out.append(v);
            } else {
                // A bare value is braced only where it must be: Pwd=%s with "a;b" gives Pwd={a;b},
                // while an empty password leaves Pwd= with nothing after it.
                out.append(NeedsBraces(v) ? Braced(v) : v);
            }
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The digits and the minus sign are ASCII, so widening character by character gives correct
// UTF-16.
std::u16string Decimal(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// The check that must come before an index of kind - 1 into kKinds or Templates(). kKindCount
// therefore may not exceed the number of rows in either.
bool IsExternalKind(int32_t kind) { return kind >= 1 && kind <= kKindCount; }

// Kind 1 asks for text 13 and kind 4 for text 16. A number outside the kinds gives an empty name.
std::u16string KindDisplayName(int32_t kind) {
    if (!IsExternalKind(kind)) return u"";
    return StartupText(u"dbconnect", u"window", kFirstKindNameText + kind - 1, kKinds[kind - 1].name);
}
// The view points at a string literal, so it stays valid for the whole run.
std::u16string_view KindBuiltInName(int32_t kind) { return IsExternalKind(kind) ? kKinds[kind - 1].name : u""; }
// 0 stands both for a kind without a server and for a number that is no kind.
int32_t DefaultPortOfKind(int32_t kind) { return IsExternalKind(kind) ? kKinds[kind - 1].defaultPort : 0; }
// True for Access and Excel alone. Text, dBASE and FoxPro give false, although their templates
// have no host either.
bool IsFileKind(int32_t kind) { return kind == kKindAccess || kind == kKindExcel; }
std::u16string KindDriverKeyword(int32_t kind) { return IsExternalKind(kind) ? kKinds[kind - 1].keyword : u""; }
std::u16string KindTestKeyword(int32_t kind) { return IsExternalKind(kind) ? kKinds[kind - 1].testKeyword : u""; }
int32_t KindVariantCount(int32_t kind) { return IsExternalKind(kind) ? kKinds[kind - 1].variants : 0; }

namespace {

// The kind's own keyword goes first, and the order matters: MatchingDrivers lists names keyword by
// keyword and the search starts from the last name. Where both match, the Debian driver is
// therefore tried before the one found by the kind's own keyword.
std::vector<std::u16string> WithDebianDriver(int32_t kind, const char16_t* keyword) {
    if (!IsExternalKind(kind)) return {};
    std::vector<std::u16string> keywords{keyword};
    if (const char16_t* debian = kKinds[kind - 1].debianDriver) keywords.emplace_back(debian);
    return keywords;
}

}  // namespace

std::vector<std::u16string> KindDriverKeywords(int32_t kind) {
    // The range test guards the array index alone; the empty keyword never reaches a search,
    // because WithDebianDriver returns an empty list for such a kind.
    return WithDebianDriver(kind, IsExternalKind(kind) ? kKinds[kind - 1].keyword : u"");
}
std::vector<std::u16string> KindTestKeywords(int32_t kind) {
    return WithDebianDriver(kind, IsExternalKind(kind) ? kKinds[kind - 1].testKeyword : u"");
}

// The numbers are positions in Templates(), counted from 0, and must be changed with it: a
// template inserted in the middle of a kind's list shifts those after it. Kinds that are not
// listed have no such variant.
bool IsWindowsOnlyVariant(int32_t kind, int32_t variant) {
    switch (kind) {
    case 1: return variant >= 1;  // integrated login and the OLE DB providers
    case 2: return variant >= 2;
    // The three Excel templates that name a Jet or ACE provider; the ones between them use an ODBC
    // driver or a DSN.
    case 3: return variant == 0 || variant == 4 || variant == 6;
    case 9: return variant >= 1;
    // The other way round from the kinds above: dBASE's provider templates come first and its ODBC
    // ones last.
    case 10: return variant <= 1;
    case 11: return variant == 4;
    default: return false;
    }
}

// Picks the template by kind and variant, collects one value per letter of its args and lets
// Format escape them. An empty result means that no string can be made: unknown kind, variant out
// of range, or Excel without a driver.
std::u16string BuildConnectionString(const DbConnectionSettings& s, std::u16string_view driver) {
    if (!IsExternalKind(s.kind)) return {};
    // Applies to all Excel variants, even those whose template does not name a driver.
    if (s.kind == kKindExcel && driver.empty()) return {};
    const auto& list = Templates()[static_cast<size_t>(s.kind - 1)];
    // Checked against the template list itself, not against the settings' variantCount, so a stale
    // count cannot lead outside the list.
    if (s.variantIndex < 0 || s.variantIndex >= static_cast<int32_t>(list.size())) return {};
    const Template* t = &list[static_cast<size_t>(s.variantIndex)];
    static const Template kAccessPassword = {
        u"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%s;Jet OLEDB:Database Password=%s;", "BP"};
    // The regular template of this variant has no place for a password, so one that is set needs a
    // template of its own. With an empty password the regular one is kept.
    if (s.kind == 2 && s.variantIndex == 3 && !s.password.empty()) t = &kAccessPassword;
    const std::vector<std::u16string> parts = HostParts(s.host);
    // npos when the host has no slash or backslash; substr(0, npos) below then yields the whole
    // host.
    const size_t cut = s.host.find_first_of(u"\\/");
    std::vector<std::u16string> values;
    // Each letter must add exactly one value, even an empty one. A letter without a case would add
    // none, and all values after it would land in the wrong placeholders.
    for (const char* a = t->args; *a; ++a) {
        switch (*a) {
        case 'D': values.emplace_back(driver); break;
        case 'H': values.push_back(s.host); break;
        case 'B': values.push_back(s.database); break;
        case 'L': values.push_back(s.login); break;
        case 'P': values.push_back(s.password); break;
        case 'O': values.push_back(Decimal(s.port)); break;
        case 'F': values.push_back(parts[0]); break;
        // A host that is not composite has one part only; the empty string keeps the following
        // values in their places.
        case 'S': values.push_back(parts.size() > 1 ? parts[1] : std::u16string()); break;
        // A host of "srv\inst" gives "srv".
        case 'h': values.push_back(s.host.substr(0, cut)); break;
        }
    }
    std::u16string out = Format(t->text, values);
    // The server templates of MySQL name no port; a port other than the
    // default one is added, so that the port setting takes effect.
    if (s.kind == kKindMySql && s.variantIndex != 1 && s.port != kDefaultPort) {
        // The first MySQL template ends in OPTION=35 without a semicolon, the third already ends
        // in one. With port 3310, where that is not the default, the first ends in
        // "OPTION=35;PORT=3310;". Variant 1 is left out because its DSN names the server.
        if (!out.empty() && out.back() != u';') out.push_back(u';');
        out += u"PORT=" + Decimal(s.port) + u";";
    }
    return out;
}

std::vector<std::u16string> InstalledOdbcDrivers() {
    std::vector<std::u16string> installed;
    // Without the ODBC installer library no driver can be used either.
    if (!OdbcInstallerFunctions::Get().loaded) return installed;
    // One element more than the call is told of. It stays zero, so the walk below finds an end
    // even if the 2000 characters are filled.
    std::vector<SQLWCHAR> buffer(2001, 0);
    if (!SQLGetInstalledDriversW(buffer.data(), 2000, nullptr)) return installed;
    size_t i = 0;
    // The names lie one after another, each closed by a zero, and an empty name ends the list:
    // "A", 0, "B", 0, 0 gives A and B.
    while (i < buffer.size() && buffer[i] != 0) {
        std::u16string name;
        while (i < buffer.size() && buffer[i] != 0) name.push_back(static_cast<char16_t>(buffer[i++]));
        // Steps over the zero that closes the name. Without it the outer loop would take that zero
        // for the end of the list after the first driver.
        ++i;
        installed.push_back(std::move(name));
    }
    return installed;
}

// The result is ordered by keyword first and by installation list second, and a name that matches
// two keywords appears once, at its first match. With "MySQL", then "MariaDB" as keywords, the
// MySQL names precede the MariaDB ones whatever their installed order. The comparison is
// case-sensitive.
std::vector<std::u16string> MatchingDrivers(const std::vector<std::u16string>& installed,
                                            const std::vector<std::u16string>& keywords) {
    std::vector<std::u16string> names;
    for (const std::u16string& keyword : keywords)
        for (const std::u16string& name : installed)
            if (name.find(keyword) != std::u16string::npos &&
                std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    return names;
}

void OdbcDriverList::SearchAny(const std::vector<std::u16string>& keywords) {
    // The installed drivers are read anew for each search, so a driver installed meanwhile is
    // found.
    SearchIn(InstalledOdbcDrivers(), keywords);
}

// Replaces the names and the chosen name. The index is an input as well: -1 asks for the last
// match, another value is kept from before and selects that position in the new list.
void OdbcDriverList::SearchIn(const std::vector<std::u16string>& installed,
                              const std::vector<std::u16string>& keywords) {
    // Cleared before anything can return, so a search without a match leaves no name from an
    // earlier one.
    chosenName.clear();
    names = MatchingDrivers(installed, keywords);
    if (names.empty()) return;
    if (index == -1) index = static_cast<int32_t>(names.size()) - 1;
    // An index beyond the new list leaves chosenName empty although names is filled, hence the two
    // tests in HasDriverForKind.
    if (index >= 0 && index < static_cast<int32_t>(names.size())) chosenName = names[static_cast<size_t>(index)];
}

void OdbcDriverList::Search(std::u16string_view keyword) { SearchAny({std::u16string(keyword)}); }

// Searches with the test keywords and so overwrites the names that SelectDriver found, which can
// shift what the index points at. For a number that is no kind nothing is searched, and the answer
// describes the previous search.
bool OdbcDriverList::HasDriverForKind(int32_t kind) {
    if (IsExternalKind(kind)) SearchAny(KindTestKeywords(kind));
    return !chosenName.empty() && !names.empty();
}

// Goes through all variants of one driver before moving to the driver before it in the list. With
// two drivers and three variants, SelectDriver starts at driver 1, variant 0; five calls reach the
// other combinations and the sixth returns false with index -1. The first combination must be
// tried before the first call. chosenName is not updated, so the caller has to take the name for
// the new index.
bool NextVariant(DbConnectionSettings* settings, OdbcDriverList* drivers) {
    ++settings->variantIndex;
    if (settings->variantIndex >= settings->variantCount) {
        settings->variantIndex = 0;
        --drivers->index;
    }
    return drivers->index >= 0 && drivers->index < 2147450880;
}

// Prepares the walk of NextVariant: last matching driver, first variant. The result 1 says only
// that the kind is known; without a matching driver it is still 1, and index is -1.
int32_t SelectDriver(DbConnectionSettings* settings, OdbcDriverList* drivers) {
    // Makes SearchIn choose the last match instead of reusing the index of an earlier connection.
    drivers->index = -1;
    if (!IsExternalKind(settings->kind)) return 0;
    drivers->SearchAny(KindDriverKeywords(settings->kind));
    settings->variantCount = KindVariantCount(settings->kind);
    settings->variantIndex = 0;
    // Gives -1 when there is no match, the value at which NextVariant's walk is over.
    drivers->index = static_cast<int32_t>(drivers->names.size()) - 1;
    return 1;
}

// Several codes share a result: 8 and 14 both give 11, and 6 and 9 to 13 all give 7. An unknown
// code gives 0, which a caller cannot tell from code 0 itself.
int32_t ExternalTypeOfScriptCode(int32_t code) {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return code;
    case 5: return 6;
    case 7: return 8;
    case 8:
    case 14: return 11;
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: return 7;
    default: return 0;
    }
}

std::u16string ColumnTypeWord(int32_t kind, int32_t code) {
    // Columns: SQL Server, Access, MySQL, Oracle, DB2, Sybase, dBASE, FoxPro.
    static const char16_t* const kWords[13][8] = {
        {u"BIT", u"BIT", u"BOOLEAN", u"BOOLEAN", u"BOOLEAN", u"BIT", u"Logical", u"Logical"},
        {u"TINYINT", u"TINYINT", u"TINYINT", u"number(1,0)", u"SMALLINT", u"TINYINT", u"Number(1,0)", u"Character"},
        {u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"Number(2,0)", u"Integer"},
        {u"int", u"INTEGER", u"INT", u"INTEGER", u"INT", u"INTEGER", u"Number(11,0)", u"Integer"},
        {u"BIGINT", u"BIGINT", u"BIGINT", u"NUMERIC(19)", u"BIGINT", u"DECIMAL", u"Number(19,0)", u"Double"},
        {u"UNSIGNED BIGINT", u"UNSIGNED BIGINT", u"UNSIGNED BIGINT", u"NUMERIC(20)", u"BIGINT", u"DECIMAL",
         u"Number(20,0)", u"Double"},
        {u"DOUBLE", u"DOUBLE", u"DOUBLE", u"NUMERIC(40,15)", u"DOUBLE", u"DOUBLE", u"Number(45,15)", u"Double"},
        {u"TEXT", u"TEXT", u"TEXT", u"varchar2(300)", u"VARCHAR(500)", u"VARCHAR", u"VARCHAR(500)", u"Character"},
        {u"TEXT", u"TEXT", u"MEDIUMTEXT", u"varchar2(2000)", u"VARCHAR(2000)", u"VARCHAR", u"VARCHAR(2000)",
         u"Character"},
        {u"DATETIME", u"DATETIME", u"DATE", u"DATE", u"DATE", u"DATE", u"Date", u"Date"},
        {u"TIMESTAMP", u"TIMESTAMP", u"TIME", u"TIMESTAMP", u"TIME", u"TIME", u"Number(20,0)", u"DateTime"},
        {u"TIMESTAMP", u"TIMESTAMP", u"DATETIME", u"TIMESTAMP", u"DATETIME", u"DATETIME", u"Number(20,0)", u"DateTime"},
        {u"TEXT", u"TEXT", u"LONGBLOB", u"LONG RAW", u"CLOB(2000000000)", u"LONG BINARY", u"Memo", u"Memo"},
    };
    // The columns skip kinds 3, 8 and 9, so a kind's number cannot serve as the index. Those kinds
    // return an empty word, and BuildCreateTable then writes the column's name alone.
    int column = -1;
    switch (kind) {
    case 1: column = 0; break;
    case 2: column = 1; break;
    case 4: column = 2; break;
    case 5: column = 3; break;
    case 6: column = 4; break;
    case 7: column = 5; break;
    case 10: column = 6; break;
    case 11: column = 7; break;
    default: return {};
    }
    // Guards the index into kWords; the 12 is its last row and must grow with the table.
    if (code < 0 || code > 12) return {};
    std::u16string word = kWords[code][column];
    // MySQL writes the unsigned form after the type.
    if (kind == kKindMySql && code == 5) word = u"BIGINT UNSIGNED";
    return word;
}

// The counterpart of ColumnTypeWord for types given by name. The name must match exactly, capitals
// included; an unknown one gives an empty word. The two tables differ in places: a MySQL text is
// VARCHAR(255) here and TEXT there.
std::u16string CopyColumnTypeWord(int32_t kind, std::u16string_view typeName) {
    // Columns: SQL Server, Access, Excel, MySQL, Oracle, DB2, Sybase, dBASE,
    // FoxPro. InterBase and text sources have no column types.
    struct Row {
        const char16_t* name;
        const char16_t* words[9];
    };
    static const Row kRows[] = {
        {u"INT", {u"int", u"INTEGER", u"int", u"INT", u"INTEGER", u"INT", u"INTEGER", u"Number(11,0)", u"Integer"}},
        {u"BOOL", {u"BIT", u"BIT", u"BOOL", u"BOOLEAN", u"BOOLEAN", u"BOOLEAN", u"BIT", u"Logical", u"Logical"}},
        {u"BYTE",
         {u"TINYINT", u"TINYINT", u"TINYINT", u"TINYINT", u"number(1,0)", u"SMALLINT", u"TINYINT", u"Number(1,0)",
          u"Character"}},
        {u"SHORT",
         {u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"SMALLINT", u"Number(2,0)",
          u"Integer"}},
        {u"INT64",
         {u"BIGINT", u"BIGINT", u"BIGINT", u"BIGINT", u"NUMERIC(19)", u"BIGINT", u"DECIMAL", u"Number(19,0)",
          u"Double"}},
        {u"UINT64",
         {u"UNSIGNED BIGINT", u"UNSIGNED BIGINT", u"UNSIGNED BIGINT", u"UNSIGNED BIGINT", u"NUMERIC(20)", u"BIGINT",
          u"DECIMAL", u"Number(20,0)", u"Double"}},
        {u"DOUBLE",
         {u"DOUBLE", u"DOUBLE", u"DOUBLE", u"DOUBLE", u"NUMERIC(40,15)", u"DOUBLE", u"DOUBLE", u"Number(45,15)",
          u"Double"}},
        {u"TEXT",
         {u"TEXT", u"TEXT", u"TEXT", u"VARCHAR(255)", u"varchar2(300)", u"VARCHAR(300)", u"VARCHAR", u"Character",
          u"Character"}},
        {u"DATE", {u"DATETIME", u"DATETIME", u"DATETIME", u"DATE", u"DATE", u"DATE", u"DATE", u"Date", u"Date"}},
        {u"TIME",
         {u"TIMESTAMP", u"TIMESTAMP", u"TIMESTAMP", u"TIME", u"TIMESTAMP", u"TIME", u"TIME", u"Number(20,0)",
          u"DateTime"}},
        {u"DATETIME",
         {u"TIMESTAMP", u"TIMESTAMP", u"TIMESTAMP", u"DATETIME", u"TIMESTAMP", u"DATETIME", u"DATETIME",
          u"Number(20,0)", u"DateTime"}},
        {u"BINARY",
         {u"TEXT", u"TEXT", u"TEXT", u"LONGBLOB", u"LONG RAW", u"CLOB(2000000000)", u"LONG BINARY", u"Memo", u"Memo"}},
    };
    // Not the same numbering as in ColumnTypeWord: Excel has a column here, so MySQL is 3 instead
    // of 2 and the later kinds move up by one too.
    int column = -1;
    switch (kind) {
    case 1: column = 0; break;
    case 2: column = 1; break;
    case 3: column = 2; break;
    case 4: column = 3; break;
    case 5: column = 4; break;
    case 6: column = 5; break;
    case 7: column = 6; break;
    case 10: column = 7; break;
    case 11: column = 8; break;
    default: return {};
    }
    for (const Row& row : kRows) {
        if (typeName != row.name) continue;
        std::u16string word = row.words[column];
        // MySQL writes the unsigned form after the type.
        if (kind == kKindMySql && typeName == u"UINT64") word = u"BIGINT UNSIGNED";
        return word;
    }
    return {};
}

// An empty result means that the name cannot be written for this server, and callers must not
// build a statement from it.
std::u16string QuoteIdentifier(std::u16string_view name, std::u16string_view quote) {
    if (name.empty()) return {};
    // An empty or blank quote is how ODBC drivers report that they quote no names. Only ASCII
    // letters, digits and underscores pass then, because nothing could enclose other characters.
    if (quote.empty() || quote == u" ") {
        for (char16_t ch : name)
            if (!(ch == u'_' || (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')))
                return {};
        return std::u16string(name);
    }
    const char16_t q = quote.front();
    // A square bracket closes with its counterpart; other quote characters close with themselves.
    const char16_t close = q == u'[' ? u']' : q;
    std::u16string out(1, q);
    for (char16_t ch : name) {
        if (ch == 0) return {};
        out.push_back(ch);
        // Only the closing character is doubled, as it alone could end the name early: "a]b" in
        // brackets becomes "[a]]b]".
        if (ch == close) out.push_back(close);
    }
    out.push_back(close);
    return out;
}

// Writes a value as a number where it is made up of number characters, otherwise as quoted text. A
// sign counts only in first place, so "-5" stays bare while "1e-5" is quoted.
std::u16string SqlLiteral(std::u16string_view value, int32_t kind) {
    bool number = !value.empty();
    for (size_t i = 0; i < value.size() && number; ++i) {
        const char16_t ch = value[i];
        number = (ch >= u'0' && ch <= u'9') || ch == u'.' || ((ch == u'-' || ch == u'+') && i == 0) || ch == u'e' ||
                 ch == u'E';
    }
    // At least one digit is required, so "e", "-" or "." becomes quoted text. The empty value is
    // no number either and gives two quotes.
    if (number && value.find_first_of(u"0123456789") != std::u16string_view::npos) return std::u16string(value);
    std::u16string out = u"'";
    for (char16_t ch : value) {
        out.push_back(ch);
        if (ch == u'\'') out.push_back(u'\'');
        // MySQL by default reads a backslash in a literal as an escape, so a single one at the end
        // would swallow the closing quote. For the other kinds it is written once.
        if (ch == u'\\' && kind == kKindMySql) out.push_back(u'\\');
    }
    out.push_back(u'\'');
    return out;
}

// Composes the whole statement or returns an empty string; one name that cannot be quoted discards
// everything. The order of the words after each type depends on the kind. For MySQL, an INT column
// id that is not null, key and counter reads: id (quoted) INT NOT NULL PRIMARY KEY AUTO_INCREMENT.
std::u16string BuildCreateTable(int32_t kind, std::u16string_view quote, std::u16string_view table,
                                const std::vector<DbColumnSpec>& columns) {
    if (table.empty() || columns.empty() || kind == kKindExcel) return {};
    const std::u16string quotedTable = QuoteIdentifier(table, quote);
    if (quotedTable.empty()) return {};
    std::u16string out = u"CREATE TABLE ";
    // With this, the statement also succeeds when the table is already there, and leaves that
    // table's columns as they are.
    if (kind == kKindMySql) out += u"IF NOT EXISTS ";
    out += quotedTable + u" (";
    std::vector<std::u16string> keys;
    for (size_t i = 0; i < columns.size(); ++i) {
        const DbColumnSpec& c = columns[i];
        const std::u16string wideName(c.name.begin(), c.name.end());
        const std::u16string name = QuoteIdentifier(wideName, quote);
        if (name.empty()) return {};
        if (i) out += u", ";
        // The create-table dialog names its types; createtabledb gives codes.
        std::u16string word =
            c.typeName.empty() ? ColumnTypeWord(kind, c.type) : CopyColumnTypeWord(kind, c.typeName);
        if (kind == kKindMySql || kind == kKindSqlServer) {
            // A key cannot be a long text there (MySQL wants a key length,
            // SQL Server takes none): a key's text is a VARCHAR.
            if (c.primaryKey && (word == u"TEXT" || word == u"MEDIUMTEXT")) word = kKeyTextWord;
        }
        // MySQL keeps at most six fractional digits, and the cap also keeps '0' + n a single
        // digit: 3 gives DATETIME(3), 9 gives DATETIME(6). It must follow the choice of the word,
        // which it compares and extends.
        if (kind == kKindMySql && c.secondDigits > 0 && (word == u"DATETIME" || word == u"TIME"))
            word += u"(" + std::u16string(1, static_cast<char16_t>(u'0' + std::min(c.secondDigits, 6))) + u")";
        out += name;
        if (!word.empty()) out += u" " + word;
        // No default and an empty default differ: the first writes nothing, the second DEFAULT ''.
        // A default of 5 is written without quotes by SqlLiteral.
        const std::u16string def = c.defaultValue ? u" DEFAULT " + SqlLiteral(*c.defaultValue, kind) : u"";
        auto add = [&](bool flag, const char16_t* word) {
            if (flag) out += std::u16string(u" ") + word;
        };
        switch (kind) {
        case 4:
        case 6:
        case 7:
        case 11: {
            const char16_t* inc = kind == 4   ? u"AUTO_INCREMENT"
                                  : kind == 6 ? u"AS IDENTITY"
                                  : kind == 7 ? u"IDENTITY"
                                              : u"AUTOINC";
            // Two separate flags; with neither set, nothing is written and the server's own rule
            // for the column applies.
            add(c.null, u"NULL");
            add(c.notNull, u"NOT NULL");
            add(c.primaryKey, u"PRIMARY KEY");
            add(c.autoIncrement, inc);
            out += def;
            break;
        }
        case 5:
            add(c.null, u"NULL");
            add(c.notNull, u"NOT NULL");
            out += def;
            // Oracle's key columns are collected and written as one clause after the last column,
            // so a key may span several columns. The autoIncrement flag adds no word for this
            // kind.
            if (c.primaryKey) keys.push_back(name);
            break;
        case 1:
        case 2:
            add(c.null, u"NULL");
            add(c.notNull, u"NOT NULL");
            // For SQL Server and Access the counter comes before the default and the key word
            // last, unlike in the MySQL group above.
            add(c.autoIncrement, u"IDENTITY");
            out += def;
            add(c.primaryKey, u"PRIMARY KEY");
            break;
        // InterBase, text and dBASE get the name, a type word if there is one, and a share in the
        // key clause; the null flags, the counter and the default are not written.
        default:
            if (c.primaryKey) keys.push_back(name);
            break;
        }
    }
    // The names were quoted when they were collected. Key columns a and b end the statement with
    // PRIMARY KEY (a, b), each in its quotes, before the closing parenthesis.
    if (!keys.empty()) {
        out += u", PRIMARY KEY (";
        for (size_t i = 0; i < keys.size(); ++i) out += (i ? u", " : u"") + keys[i];
        out += u")";
    }
    out += u")";
    return out;
}

}  // namespace tv::databases
