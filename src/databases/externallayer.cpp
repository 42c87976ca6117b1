// The program's external layer: one layer per database kind.
#include "databases/externallayer.h"

#include "databases/odbclayer.h"
#include "databases/spreadsheettable.h"

void ExternalLayer::SetKindLayer(int32_t kind, ExternalDataBase* layer) {
    if (kind >= 1 && kind <= tv::databases::kKindCount) layers_[kind] = layer;
}

ExternalDataBase* ExternalLayer::KindLayer(int32_t kind) const {
    return kind >= 1 && kind <= tv::databases::kKindCount ? layers_[kind] : nullptr;
}

std::unique_ptr<DbConnection> ExternalLayer::Connect(const DbConnectionSettings& settings, int32_t openMode,
                                                     std::string* error) {
    if (settings.kind < 1 || settings.kind > tv::databases::kKindCount) {
        if (error) *error = "unknown database kind " + std::to_string(settings.kind);
        return nullptr;
    }
    ExternalDataBase* layer = layers_[settings.kind];
    if (!layer) {
        if (error) *error = "databases of kind " + std::to_string(settings.kind) + " are not available";
        return nullptr;
    }
    return layer->Connect(settings, openMode, error);
}

bool ExternalLayer::HasDriverForKind(int32_t kind) {
    ExternalDataBase* layer = KindLayer(kind);
    return layer && layer->HasDriverForKind(kind);
}

namespace tv::databases {

ExternalLayer& ProgramExternalLayer() {
    static SpreadsheetDataBase spreadsheets;
    static ExternalLayer layer = [] {
        ExternalLayer l;
        // Every other kind goes through ODBC.
        for (int32_t kind = 1; kind <= kKindCount; ++kind)
            if (kind != kKindExcel) l.SetKindLayer(kind, &OdbcLayer());
        l.SetKindLayer(kKindExcel, &spreadsheets);
        return l;
    }();
    return layer;
}

void InstallExternalLayer() { SetExternalDataBase(&ProgramExternalLayer()); }

}  // namespace tv::databases
