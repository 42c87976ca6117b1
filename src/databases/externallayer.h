// The program's external layer: it hands each database kind to the layer
// that serves it. Spreadsheet files (kind 3) are served by the spreadsheet
// layer; the other kinds by the ODBC layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "databases/externaldatabase.h"

class ExternalLayer final : public ExternalDataBase {
public:
    // The layer of one kind (1 to 11); null removes it. Not owned.
    void SetKindLayer(int32_t kind, ExternalDataBase* layer);
    ExternalDataBase* KindLayer(int32_t kind) const;

    std::unique_ptr<DbConnection> Connect(const DbConnectionSettings& settings, int32_t openMode,
                                          std::string* error) override;
    // The answer of the kind's layer; false for a kind without one.
    bool HasDriverForKind(int32_t kind) override;

private:
    ExternalDataBase* layers_[tv::databases::kKindCount + 1] = {};
};

namespace tv::databases {

// The program's layer, with the spreadsheet layer for kind 3; installed as
// the external layer by InstallExternalLayer (start-up).
ExternalLayer& ProgramExternalLayer();
void InstallExternalLayer();

}  // namespace tv::databases
