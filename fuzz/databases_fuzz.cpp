// Fuzz target for the readers of database files: every input is read as a
// table file and as a description file. A table file that is accepted must
// write back to bytes that read back and write to the same bytes again; a
// description that is accepted must name an entry whose files stay in the
// databases folder, and write back to a description that reads back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "databases/databasemanager.h"
#include "databases/dbnames.h"
#include "databases/interiordatabase.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

void TableFile(const uint8_t* data, size_t size) {
    InteriorDataBase first;
    if (!first.LoadBytes(data, size)) {
        // A refused file leaves the database empty.
        if (first.GetTableCount() != 0) Fail();
        return;
    }
    const std::string bytes = first.FileBytes();
    InteriorDataBase second;
    if (!second.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) Fail();
    if (second.FileBytes() != bytes) Fail();
    // (Sizes may grow by the first save: empty slots are written as int 0.)
    if (second.GetTableCount() != first.GetTableCount()) Fail();
    // Walk every table with its cursor.
    for (uint32_t t = 0; t < second.GetTableCount(); ++t) {
        auto table = second.GetTable(t);
        if (!table->MoveFirst()) continue;
        do {
            for (uint32_t c = 0; c < table->GetColumnCount(); ++c) (void)table->GetCell(c);
        } while (table->MoveNext());
    }
}

DataBaseManager& Manager() {
    static DataBaseManager manager("/nonexistent/databases");
    static bool keyed = false;
    if (!keyed) {
        manager.SetCipherKey("Tq4#Wm8&Lp2!Zx7^Rv5*Hn3(B");
        keyed = true;
    }
    return manager;
}

void Description(const uint8_t* data, size_t size) {
    DataBaseManager& manager = Manager();
    auto entry = manager.ParseDescription(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!entry) return;
    if (!tv::databases::IsValidEntryName(entry->name)) Fail();
    if (manager.TableFilePath(entry->name).parent_path() != manager.Folder()) Fail();
    auto xml = manager.DescriptionXml(*entry);
    if (!xml) Fail();
    auto back = manager.ParseDescription(*xml);
    if (!back || back->name != entry->name || back->kind != entry->kind || back->password != entry->password)
        Fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TableFile(data, size);
    Description(data, size);
    return 0;
}
