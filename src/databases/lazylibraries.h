// The workbook and database libraries of the system, opened at first use
// (platform/sharedlibrary.h): unixODBC's driver manager and installer, libzip
// (xlsx packages) and libgsf with GLib (xls compound files). A run that opens
// no workbook and no linked database never maps them.
//
// Each library has a table (OdbcFunctions, ...) whose Get() loads it once;
// `loaded` and `error` tell how that went ("cannot load the library
// libodbc.so.2: ..."). In the namespaces of the code that calls them, every
// function of a table has a stand-in of the same name and signature, so the
// calls read as direct calls; a stand-in of a library that did not load
// answers a failure (SQL_ERROR, a null pointer, -1). The entry points (a
// connection, the driver list, opening a package or a compound file) check
// `loaded` first and report the error.
#pragma once

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <zip.h>

#include <string>

#include "platform/sharedlibrary.h"

#define TV_ODBC_FUNCTIONS(X) \
    X(SQLAllocHandle)        \
    X(SQLBindCol)            \
    X(SQLBindParameter)      \
    X(SQLColAttributeW)      \
    X(SQLColumnsW)           \
    X(SQLDescribeColW)       \
    X(SQLDisconnect)         \
    X(SQLDriverConnectW)     \
    X(SQLExecDirectW)        \
    X(SQLExecute)            \
    X(SQLFetch)              \
    X(SQLFreeHandle)         \
    X(SQLFreeStmt)           \
    X(SQLGetConnectAttr)     \
    X(SQLGetConnectAttrW)    \
    X(SQLGetData)            \
    X(SQLGetDiagRecW)        \
    X(SQLGetInfoW)           \
    X(SQLGetStmtAttr)        \
    X(SQLNumResultCols)      \
    X(SQLPrepareW)           \
    X(SQLPrimaryKeysW)       \
    X(SQLRowCount)           \
    X(SQLSetConnectAttr)     \
    X(SQLSetEnvAttr)         \
    X(SQLSetStmtAttr)        \
    X(SQLTablesW)

#define TV_ODBCINST_FUNCTIONS(X) X(SQLGetInstalledDriversW)

#define TV_ZIP_FUNCTIONS(X)      \
    X(zip_discard)               \
    X(zip_error_fini)            \
    X(zip_error_init)            \
    X(zip_error_init_with_code)  \
    X(zip_error_strerror)        \
    X(zip_fclose)                \
    X(zip_file_strerror)         \
    X(zip_fopen_index)           \
    X(zip_fread)                 \
    X(zip_name_locate)           \
    X(zip_open)                  \
    X(zip_open_from_source)      \
    X(zip_source_buffer_create)  \
    X(zip_source_free)           \
    X(zip_stat_index)            \
    X(zip_stat_init)

#define TV_GSF_FUNCTIONS(X)               \
    X(g_error_free)                       \
    X(g_log_set_handler)                  \
    X(g_object_unref)                     \
    X(g_type_check_instance_cast)         \
    X(g_type_check_instance_is_a)         \
    X(gsf_infile_child_by_index)          \
    X(gsf_infile_get_type)                \
    X(gsf_infile_msole_get_class_id)      \
    X(gsf_infile_msole_get_type)          \
    X(gsf_infile_msole_new)               \
    X(gsf_infile_name_by_index)           \
    X(gsf_infile_num_children)            \
    X(gsf_init)                           \
    X(gsf_input_copy)                     \
    X(gsf_input_memory_new)               \
    X(gsf_input_read)                     \
    X(gsf_input_size)                     \
    X(gsf_outfile_get_type)               \
    X(gsf_outfile_msole_get_type)         \
    X(gsf_outfile_msole_new)              \
    X(gsf_outfile_msole_set_class_id)     \
    X(gsf_outfile_new_child)              \
    X(gsf_output_close)                   \
    X(gsf_output_get_type)                \
    X(gsf_output_memory_get_bytes)        \
    X(gsf_output_memory_get_type)         \
    X(gsf_output_memory_new)              \
    X(gsf_output_size)                    \
    X(gsf_output_write)

#define TV_LIBRARY_SLOT(f) decltype(&::f) f = nullptr;

namespace tv::databases {

#define TV_LIBRARY_TABLE(Name, LIST)             \
    struct Name {                                \
        LIST(TV_LIBRARY_SLOT)                    \
        bool loaded = false;                     \
        std::string error;                       \
        static const Name& Get();                \
    };
TV_LIBRARY_TABLE(OdbcFunctions, TV_ODBC_FUNCTIONS)
TV_LIBRARY_TABLE(OdbcInstallerFunctions, TV_ODBCINST_FUNCTIONS)
TV_LIBRARY_TABLE(ZipFunctions, TV_ZIP_FUNCTIONS)
TV_LIBRARY_TABLE(GsfFunctions, TV_GSF_FUNCTIONS)
#undef TV_LIBRARY_TABLE

#define TV_ODBC_CALL(f) \
    inline constexpr auto f = &tv::platform::LibraryCall<OdbcFunctions, &OdbcFunctions::f, decltype(&::f)>::Call;
#define TV_ODBCINST_CALL(f)                                                                                       \
    inline constexpr auto f =                                                                                     \
        &tv::platform::LibraryCall<OdbcInstallerFunctions, &OdbcInstallerFunctions::f, decltype(&::f)>::Call;
TV_ODBC_FUNCTIONS(TV_ODBC_CALL)
TV_ODBCINST_FUNCTIONS(TV_ODBCINST_CALL)
#undef TV_ODBC_CALL
#undef TV_ODBCINST_CALL

}  // namespace tv::databases

namespace tv::sheets {

using tv::databases::GsfFunctions;
using tv::databases::ZipFunctions;

#define TV_ZIP_CALL(f) \
    inline constexpr auto f = &tv::platform::LibraryCall<ZipFunctions, &ZipFunctions::f, decltype(&::f)>::Call;
#define TV_GSF_CALL(f) \
    inline constexpr auto f = &tv::platform::LibraryCall<GsfFunctions, &GsfFunctions::f, decltype(&::f)>::Call;
TV_ZIP_FUNCTIONS(TV_ZIP_CALL)
TV_GSF_FUNCTIONS(TV_GSF_CALL)
#undef TV_ZIP_CALL
#undef TV_GSF_CALL

}  // namespace tv::sheets
