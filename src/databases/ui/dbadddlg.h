// CDbAdd: what the database list needs to register a new database: the
// identifier, the access method (a link to an external database or file,
// or a copy loaded into an internal database), the connection settings,
// whether an empty database is to be made, and the password protection.
// OK refuses an empty identifier, one that cannot name a database's files,
// one the registry holds already (when the dialog knows the manager), and a
// protection without a password or without one of its two kinds. Texts
// come from the language section "linkdb".
//
// Controls keep their ids as object names: identifier label "1170" and
// edit "1169"; group "1164" with the methods "1165" (link) and "1166"
// (load), their settings buttons "1122" and "1124" and their create-empty
// boxes "1043" and "1044"; protection "1118" with the password "1185"
// (never shown) and the boxes "1134" (changes) and "1135" (scripts); OK
// "1", Cancel "2".
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "databases/externaldatabase.h"
#include "settings/langwindow.h"

class DataBaseManager;

class CDbAdd : public QDialog, public LangWindow {
    Q_OBJECT
public:
    explicit CDbAdd(QWidget* parent = nullptr, DataBaseManager* manager = nullptr);

    // What OK leaves: the entry kind (0 internal, 1 linked; linked until a
    // method is chosen), the connection settings (none until they were
    // set), the create-empty flag, the identifier and the protection.
    int32_t EntryKind() const { return entryKind_; }
    int32_t Method() const { return method_; }
    const std::optional<DbConnectionSettings>& Settings() const { return settings_; }
    bool CreateEmpty() const { return createEmpty_; }
    const std::string& Identifier() const { return identifier_; }
    bool IsProtected() const { return protected_; }
    const std::string& Password() const { return password_; }
    bool AccessChange() const { return accessChange_; }
    bool AccessScript() const { return accessScript_; }

    // What OK does once the fields are valid, before the dialog closes (the
    // database list registers the database there); when it returns false
    // the dialog stays open with everything typed.
    void SetRegistration(std::function<bool(CDbAdd&)> registration) { registration_ = std::move(registration); }

    void OnLinkMethod();
    void OnLoadMethod();
    void OnSettings();
    void OnProtection();

protected:
    void accept() override;

private:
    void EnableMethodControls();

    DataBaseManager* manager_;
    int32_t entryKind_ = 1;
    int32_t method_ = -1;
    std::optional<DbConnectionSettings> settings_;
    bool createEmpty_ = false;
    std::string identifier_;
    bool protected_ = false;
    std::string password_;
    bool accessChange_ = false;
    bool accessScript_ = false;
    std::function<bool(CDbAdd&)> registration_;
};
