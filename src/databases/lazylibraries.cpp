// The workbook and database libraries opened at first use: see
// lazylibraries.h. The library names (their sonames) come from the build.
#include "databases/lazylibraries.h"

namespace tv::databases {

// Each Get fills its table on the first call and hands out the same constant table from then on;
// the language lets one thread build a function's static object while others wait. The macro turns
// each listed function into its name and the address of its slot, and the loader is given those
// addresses to fill. A failed load stays in the table with its reason and is not tried again.
#define TV_LIBRARY_ENTRY(f) {#f, reinterpret_cast<void**>(&table.f)},

const OdbcFunctions& OdbcFunctions::Get() {
    static const OdbcFunctions functions = [] {
        OdbcFunctions table;
        // The entries point into this local table, so they serve only until it is returned.
        const tv::platform::LibrarySymbol symbols[] = {TV_ODBC_FUNCTIONS(TV_LIBRARY_ENTRY)};
        table.loaded = tv::platform::LoadLibrarySymbols(TV_ODBC_LIBRARY, symbols, &table.error);
        return table;
    }();
    return functions;
}

const OdbcInstallerFunctions& OdbcInstallerFunctions::Get() {
    static const OdbcInstallerFunctions functions = [] {
        OdbcInstallerFunctions table;
        const tv::platform::LibrarySymbol symbols[] = {TV_ODBCINST_FUNCTIONS(TV_LIBRARY_ENTRY)};
        table.loaded = tv::platform::LoadLibrarySymbols(TV_ODBCINST_LIBRARY, symbols, &table.error);
        return table;
    }();
    return functions;
}

const ZipFunctions& ZipFunctions::Get() {
    static const ZipFunctions functions = [] {
        ZipFunctions table;
        const tv::platform::LibrarySymbol symbols[] = {TV_ZIP_FUNCTIONS(TV_LIBRARY_ENTRY)};
        table.loaded = tv::platform::LoadLibrarySymbols(TV_ZIP_LIBRARY, symbols, &table.error);
        return table;
    }();
    return functions;
}

const GsfFunctions& GsfFunctions::Get() {
    static const GsfFunctions functions = [] {
        GsfFunctions table;
        const tv::platform::LibrarySymbol symbols[] = {TV_GSF_FUNCTIONS(TV_LIBRARY_ENTRY)};
        table.loaded = tv::platform::LoadLibrarySymbols(TV_GSF_LIBRARY, symbols, &table.error);
        return table;
    }();
    return functions;
}

}  // namespace tv::databases
