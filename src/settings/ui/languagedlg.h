// CLanguageDlg: the choice of the current and the default language of the
// user interface. It lists every language file of the program's
// Data/Languages folder that loads (by the name each gives itself), shows
// the description of the selected one, and writes the choices into the
// registry values LanguageFile and DefLanguageFile, which the next start
// reads. Texts come from the section window "languages".
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "settings/langwindow.h"

class CLanguageDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    explicit CLanguageDlg(QWidget* parent = nullptr);

    // After a result of OK: clear exactly when a new current language was
    // written (the caller then starts the program again).
    bool Unchanged() const { return unchanged_; }

    // OK: asks before the current language changes and writes the choices.
    void OnButtonOK();

    QListWidget* Languages() const { return languages_; }
    QComboBox* DefaultLanguages() const { return defaults_; }
    // The entry of the language named by LanguageFile (null when that file
    // is not listed).
    QListWidgetItem* CurrentEntry() const { return currentEntry_; }
    // The selected entry of the list (null when none is selected).
    QListWidgetItem* SelectedEntry() const;
    int DefaultPosition() const { return defaultPosition_; }

    // Item data of the list's entries: the language's description and its
    // file name (without folder).
    static constexpr int kDescriptionRole = Qt::UserRole + 1;
    static constexpr int kFileNameRole = Qt::UserRole + 2;

private:
    void OnInitDialog();
    void OnSelChangeLanguage();
    // Inserts an entry in alphabetical order of the list's texts.
    QListWidgetItem* AddLanguage(const QString& caption, const QString& description, const QString& fileName);

    bool unchanged_ = false;
    std::vector<std::u16string> defaultFileNames_;
    QListWidgetItem* currentEntry_ = nullptr;
    int defaultPosition_ = -1;
    QListWidget* languages_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QComboBox* defaults_ = nullptr;
};
