// Word list texts of the language modes: C, C++, HTML, JScript, SQL and the
// keywords of the script language. Each text is a list of entries, each
// followed by ";".
#include "app/editor/wordlists.h"

namespace editor {
namespace {

// 67 entries
constexpr char16_t kMode1List1[] =
    u"auto;__asm;__based;break;case;__cdecl;char;const;continue;__declspec;default;dllexport;dllimport;do;"
    u"double;__except;else;enum;extern;__fastcall;__finally;float;for;goto;__inline;__int8;__int16;"
    u"__int32;__int64;if;int;__leave;long;naked;register;return;__stdcall;short;signed;sizeof;static;"
    u"struct;switch;__try;thread;typedef;union;unsigned;void;volatile;while;#define;#elif;#else;#endif;"
    u"#error;#if;#ifdef;#ifndef;#import;#include;#line;#pragma;#undef;#using;once;pack;";
// 142 entries
constexpr char16_t kMode2List1[] =
    u"__abstract;__alignof;__asm;__assume;__based;__box;__cdecl;__declspec;__delegate;__event;__except;"
    u"__fastcall;__finally;__forceinline;__gc;__hook;__identifier;__if_exists;__if_not_exists;__inline;"
    u"__int8;__int16;__int32;__int64;__interface;__leave;__m64;__m128;__m128d;__m128i;"
    u"__multiple_inheritance;__nogc;__noop;__pin;__property;__raise;__sealed;__single_inheritance;"
    u"__stdcall;__super;__try_cast;__try;__except;__finally;__unhook;__uuidof;__value;"
    u"__virtual_inheritance;__w64;bool;break;case;catch;char;class;const;const_cast;continue;default;"
    u"delete;deprecated;dllexport;dllimport;do;double;dynamic_cast;else;enum;explicit;extern;false;float;"
    u"for;friend;goto;if;inline;int;long;mutable;naked;namespace;new;noinline;noreturn;nothrow;novtable;"
    u"operator;private;property;protected;public;register;reinterpret_cast;return;selectany;short;signed;"
    u"sizeof;static;static_cast;struct;switch;template;this;thread;throw;true;try;typedef;typeid;typename;"
    u"union;unsigned;using;uuid;virtual;void;volatile;__wchar_t;wchar_t;while;#define;#elif;#else;#endif;"
    u"#error;#if;#ifdef;#ifndef;#import;#include;#line;#pragma;#undef;#using;auto_rename;auto_search;"
    u"embedded_idl;exclude;once;pack;";
// 3 entries
constexpr char16_t kMode2List2[] =
    u"TRUE;FALSE;NULL;";
// 24 entries
constexpr char16_t kMode4List1[] =
    u"break;catch;@cc_on;continue;debugger;do;else;@elif;@else;@end;for;function;in;@if;if;return;switch;"
    u"@set;this;throw;try;var;while;with;";
// 3 entries
constexpr char16_t kMode4List2[] =
    u"true;false;null;";
// 173 entries
constexpr char16_t kMode5List1[] =
    u"@@IDENTITY;ENCRYPTION;ORDER;ADD;END;ALL;ERRLVL;OVER;ALTER;ESCAPE;PERCENT;AND;EXCEPT;PLAN;ANY;EXEC;"
    u"PRECISION;AS;EXECUTE;PRIMARY;EXISTS;PRINT;AUTHORIZATION;EXIT;PROC;EXPRESSION;PROCEDURE;BACKUP;FETCH;"
    u"PUBLIC;BEGIN;FILE;RAISERROR;BETWEEN;FILLFACTOR;READ;ASC;BREAK;FOR;READTEXT;BROWSE;FOREIGN;"
    u"RECONFIGURE;BULK;FREETEXT;REFERENCES;BY;FREETEXTTABLE;REPLICATION;CASCADE;FROM;RESTORE;CASE;"
    u"RESTRICT;CHECK;FUNCTION;RETURN;CHECKPOINT;GOTO;REVOKE;CLOSE;GRANT;CLUSTERED;GROUP;ROLLBACK;COALESCE;"
    u"HAVING;ROWCOUNT;COLLATE;HOLDLOCK;ROWGUIDCOL;COLUMN;IDENTITY;RULE;COMMIT;IDENTITY_INSERT;SAVE;"
    u"COMPUTE;IDENTITYCOL;SCHEMA;CONSTRAINT;IF;SELECT;CONTAINS;IN;SESSION_USER;CONTAINSTABLE;INDEX;SET;"
    u"CONTINUE;SETUSER;INSERT;SHUTDOWN;INTERSECT;SOME;CREATE;INTO;STATISTICS;IS;CURRENT;JOIN;SYSTEM_USER;"
    u"CURRENT_DATE;KEY;TABLE;CURRENT_TIME;KILL;TEXTSIZE;CURRENT_TIMESTAMP;THEN;CURRENT_USER;LIKE;TO;"
    u"CURSOR;LINENO;TOP;DATABASE;LOAD;TRAN;DATABASEPASSWORD;TRANSACTION;DATEADD;TRIGGER;DATEDIFF;NATIONAL;"
    u"TRUNCATE;DATENAME;NOCHECK;TSEQUAL;DATEPART;NONCLUSTERED;UNION;DBCC;NOT;UNIQUE;DEALLOCATE;UPDATE;"
    u"DECLARE;NULLIF;UPDATETEXT;DEFAULT;OF;USE;DELETE;OFF;USER;DENY;OFFSETS;VALUES;DESC;ON;VARYING;DISK;"
    u"OPEN;VIEW;DISTINCT;OPENDATASOURCE;WAITFOR;DISTRIBUTED;OPENQUERY;WHEN;DOUBLE;OPENROWSET;WHERE;DROP;"
    u"OPENXML;WHILE;DUMP;OPTION;WITH;ELSE;OR;WRITETEXT;";
// 85 entries
constexpr char16_t kMode5List2[] =
    u"INNER;OUTER;CROSS;FULL;LEFT;RIGHT;TRUE;FALSE;NULL;COLUMNS;INDEXES;KEY_COLUMN_USAGE;DECIMAL;"
    u"PROVIDER_TYPES;TABLES;TABLE_CONSTRAINTS;BIGINT;INTEGER;SMALLINT;TINYINT;BIT;NUMERIC;MONEY;CHAR;"
    u"VARCHAR;FLOAT;REAL;DATETIME;NCHAR;NVARCHAR;NTEXT;BINARY;VARBINARY;IMAGE;UNIQUEIDENTIFIER;IDENTITY;"
    u"ROWGUIDCOL;AVG;MAX;MIN;SUM;COUNT;DATEADD;DATEDIFF;DATENAME;DATEPART;GETDATE;ABS;ACOS;ASIN;ATAN;ATN2;"
    u"CEILING;COS;COT;DEGREES;EXP;FLOOR;LOG;LOG10;PI;POWER;RADIANS;RAND;ROUND;SIGN;SIN;SQRT;TAN;NCHAR;"
    u"CHARINDEX;LEN;LOWER;LTRIM;PATINDEX;REPLACE;REPLICATE;RTRIM;SPACE;STR;STUFF;SUBSTRING;UNICODE;UPPER;"
    u"CONVERT;";
// 16 entries
constexpr char16_t kMode6List1[] =
    u"break;case;continue;default;do;else;for;if;return;switch;while;function;number;string;object;"
    u"include;";

// The HTML tags: each gives its opening tag, its closing tag and the start
// of its opening tag; five more entries follow them.
constexpr const char16_t* kHtmlTags[] = {
    u"a", u"acronym", u"address", u"applet", u"area", u"b", u"base", u"baseFont", u"bdo", u"bgSound",
    u"big", u"blockQuote", u"body", u"br", u"button", u"caption", u"center", u"cite", u"code", u"col",
    u"colGroup", u"comment", u"custom", u"dd", u"del", u"dfn", u"dir", u"div", u"dl", u"dt", u"em",
    u"embed", u"fieldSet", u"font", u"form", u"frame", u"frameSet", u"head", u"hn", u"hr", u"html", u"i",
    u"iframe", u"img", u"input", u"ins", u"isIndex", u"kbd", u"label", u"legend", u"li", u"link",
    u"listing", u"map", u"marquee", u"menu", u"meta", u"noBR", u"noFrames", u"noScript", u"object", u"ol",
    u"optGroup", u"option", u"p", u"param", u"plainText", u"pre", u"q", u"rt", u"ruby", u"s", u"samp",
    u"script", u"select", u"small", u"span", u"strike", u"strong", u"style", u"sub", u"sup", u"table",
    u"tBody", u"td", u"textArea", u"tFoot", u"th", u"tHead", u"title", u"tr", u"tt", u"u", u"ul", u"var",
    u"wbr", u"xml", u"xmp", u"h1", u"h2", u"h3", u"h4", u"h5"
};

// Turns the tag table into one text in the same ";"-terminated form as the other lists. It is
// built at run time because each tag yields three entries that differ only in the characters
// around the name.
std::u16string BuildHtmlList() {
    std::u16string text;
    for (const char16_t* tag : kHtmlTags) {
        // The name has to be a std::u16string: "+" between a literal and a plain pointer would not
        // compile, while with a string on one side it joins the texts.
        const std::u16string name(tag);
        // For "br" this adds "<br>;</br>;<br;", for "baseFont" it adds
        // "<baseFont>;</baseFont>;<baseFont;". The case of the table is kept, and the last piece
        // ends in ";" too, so the next tag can follow without a separator.
        text += u"<" + name + u">;</" + name + u">;<" + name + u";";
    }
    // Added once, after the loop. The text begins directly with an entry because the loop left a
    // ";" behind it, and it closes with ";" so that the last entry, ">", is terminated like the
    // rest.
    text += u"<h6></h6>;<h6;<;/>;>;";
    return text;
}

}  // namespace

// Hands out views, not copies. Every text behind them has static storage, either a constant array
// or the static HTML string, so a view stays usable after the call and the caller has nothing to
// free.
std::u16string_view ModeWordText(int mode, int list) {
    // Built by the first call, whatever mode that call asks for, and kept from then on. It must
    // stay static: a view into an ordinary local string would dangle as soon as the function
    // returned. Being const, it also never moves its characters under a view handed out earlier.
    static const std::u16string htmlList = BuildHtmlList();
    // Mode and list become one two-digit key: mode 5 with list 2 gives 52. This is unambiguous
    // while the list is a single digit; mode 2 with list 11 would also give 31 and fetch the HTML
    // text.
    switch (mode * 10 + list) {
        // The array becomes a view through its pointer, so the length is counted up to the first
        // zero character. The closing zero is not part of the view, and a text with a zero inside
        // would be cut there.
        case 11: return kMode1List1;
        case 21: return kMode2List1;
        case 22: return kMode2List2;
        // Mode 3 is the one whose text comes from a string object instead of an array; the
        // conversion to a view copies nothing.
        case 31: return htmlList;
        case 41: return kMode4List1;
        case 42: return kMode4List2;
        case 51: return kMode5List1;
        case 52: return kMode5List2;
        case 61: return kMode6List1;
        // Keys without a text end here, such as 13, 32 or 62. The view is empty and its data
        // pointer is null, so callers should go by empty() or the size.
        default: return {};
    }
}

}  // namespace editor
