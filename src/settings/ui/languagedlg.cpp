// The language dialog (see languagedlg.h).
#include "settings/ui/languagedlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "foundation/globfunctions.h"
#include "foundation/registryhelper.h"
#include "platform/messaging.h"
#include "platform/paths.h"
#include "settings/languageitem.h"
#include "settings/ui/controltexts.h"

namespace mb = tv::platform::mb;
using tv::settings::ui::DisplayText;
using tv::settings::ui::ToQString;

namespace {

// Builds the language dialog and keeps its two choices in the registry under this key. The
// constructor creates the controls and then calls OnInitDialog, which loads the texts, lists the
// language files that load, offers two fixed default languages and selects what the registry
// names. Selecting an entry shows its description. OK compares both choices with the state found
// at the start and writes those that differ, asking first when the current language changes;
// unchanged_ then tells the caller whether a new current language was written.
constexpr const char* kRegistryKey = "Software\\Tervalon";

// A language file: "*.xml" as the folder search finds it, whose name ends
// in exactly "xml" (upper-case "XML" is not listed).
bool IsLanguageFileName(const std::string& name) {
    // The length test rules out a bare ".xml" and keeps the subtractions from wrapping below zero
    // on short names.
    return name.size() > 4 && name.compare(name.size() - 4, 1, ".") == 0 &&
           name.compare(name.size() - 3, 3, "xml") == 0;
}

}  // namespace

CLanguageDlg::CLanguageDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("1073"));
    auto* available = new QLabel(QStringLiteral("Доступные языки"), this);
    // The numeric object names are what SetControlText and SetButtonText search for, so a control
    // without its id would keep the text it was built with.
    available->setObjectName(tv::settings::ui::IdName(1072));
    languages_ = new QListWidget(this);
    languages_->setObjectName(tv::settings::ui::IdName(1074));
    languages_->setMinimumWidth(170);
    auto* info = new QGroupBox(QStringLiteral("Информация"), this);
    info->setObjectName(tv::settings::ui::IdName(1075));
    description_ = new QPlainTextEdit(info);
    description_->setObjectName(tv::settings::ui::IdName(1078));
    description_->setReadOnly(true);
    description_->setMinimumWidth(220);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addWidget(description_);
    auto* defaultLabel = new QLabel(QStringLiteral("Язык программы по-умолчанию:"), this);
    defaultLabel->setObjectName(tv::settings::ui::IdName(1076));
    // Language texts are shown as they are written, never as markup.
    for (QLabel* label : {available, defaultLabel}) label->setTextFormat(Qt::PlainText);
    defaults_ = new QComboBox(this);
    defaults_->setObjectName(tv::settings::ui::IdName(1077));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(tv::settings::ui::IdName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(tv::settings::ui::IdName(2));
    // Push buttons in a QDialog are auto-default, so a focused Cancel would take over the Enter
    // key; with this off, OK stays the default button.
    cancel->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(available, 0, 0);
    layout->addWidget(languages_, 1, 0);
    // The group box spans rows 0 and 1, beside both the label and the list.
    layout->addWidget(info, 0, 1, 2, 1);
    auto* defaultRow = new QHBoxLayout;
    defaultRow->addWidget(defaultLabel);
    defaultRow->addWidget(defaults_, 1);
    layout->addLayout(defaultRow, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 3, 0, 1, 2);
    // Extra room goes to the row of the list and the column of the description.
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(1, 1);

    connect(ok, &QPushButton::clicked, this, &CLanguageDlg::OnButtonOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The controls must exist with their ids by now, because OnInitDialog fills them. The
    // selection signal is connected afterwards, so selecting the current language during filling
    // does not run the handler; OnInitDialog calls it once itself at the end.
    OnInitDialog();
    connect(languages_, &QListWidget::itemSelectionChanged, this, &CLanguageDlg::OnSelChangeLanguage);
}

QListWidgetItem* CLanguageDlg::AddLanguage(const QString& caption, const QString& description,
                                           const QString& fileName) {
    // Alphabetical, letter case ignored, as a sorted list box orders.
    int row = 0;
    // The scan also passes equal captions, so a language with the same name as a listed one goes
    // after it and neither is lost.
    while (row < languages_->count() &&
           QString::localeAwareCompare(languages_->item(row)->text().toLower(), caption.toLower()) <= 0)
        ++row;
    auto* item = new QListWidgetItem(caption);
    // The entry shows just the caption; the description and the file name travel with it as item
    // data for OnSelChangeLanguage and OnButtonOK.
    item->setData(kDescriptionRole, description);
    item->setData(kFileNameRole, fileName);
    // The item was created without a list; inserting it places it at its row and makes the list
    // its owner.
    languages_->insertItem(row, item);
    return item;
}

void CLanguageDlg::OnInitDialog() {
    std::u16string caption;
    // This has to come first, since the title, the control texts and the message below are taken
    // from the section loaded here.
    LoadTexts(u"languages", u"window", &caption);
    setWindowTitle(ToQString(caption));
    // Each pair is a control id and a text index. Text 1 goes into the description field and stays
    // there until a language is selected.
    for (const auto& [id, index] : {std::pair{1075, 0}, {1078, 1}, {1076, 4}, {1072, 5}})
        tv::settings::ui::SetControlText(*this, *this, id, index);
    tv::settings::ui::SetButtonText(*this, *this, 1, 0);
    tv::settings::ui::SetButtonText(*this, *this, 2, 1);

    const RegistryHelper registry;
    const std::optional<std::string> languageFile =
        registry.ReadString(RegistryHelper::Root::CurrentUser, kRegistryKey, "LanguageFile");

    // Each language is named as its own file names it (in its own
    // language: "English", "Русский"), in both lists.
    std::map<std::u16string, QString> names;
    const std::filesystem::path folder = tv::platform::JoinPath(tv::platform::ProgramFolder(), "\\Data\\Languages\\");
    std::error_code ec;
    // The error-code forms do not throw: a folder that cannot be opened gives an empty list, and a
    // failed step ends the loop with the languages found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsLanguageFileName(name)) continue;
        // A fresh reader per file: no attribute of one file carries over
        // to the next.
        CLanguageItem language;
        const std::filesystem::path path = folder / name;
        if (language.Load(path)) {
            const std::u16string fileName = AnsiToWide(name.c_str()).value_or(std::u16string());
            QListWidgetItem* item = AddLanguage(DisplayText(language.engcaption), DisplayText(language.outcaption),
                                                ToQString(fileName));
            // Kept by file name so that the default languages below can show the same caption as
            // the list.
            names[fileName] = item->text();
            // The comparison is exact, letter case included. When no listed file matches,
            // currentEntry_ stays null and OnButtonOK treats a selected entry as a change.
            if (languageFile && name == *languageFile) {
                languages_->setCurrentItem(item);
                currentEntry_ = item;
            }
        } else {
            // Text 6 may hold "%1" as the place for the path; the first one is replaced, and a
            // text without it is shown as it is. The loop then goes on with the next file.
            std::u16string text = GetText(6);
            const size_t at = text.find(u"%1");
            if (at != std::u16string::npos) text.replace(at, 2, path.u16string());
            tv::settings::ui::ShowTextBox(this, LangWindow::UnescapeText(text), GetText(0), mb::Ok | mb::IconWarning);
        }
    }

    // The default languages; one whose file did not load keeps the name
    // it has in its own language.
    defaultFileNames_ = {u"english.xml", u"russian.xml"};
    // Runs parallel to defaultFileNames_, and the box is filled in the same order, so one position
    // means the same language in all three.
    const QString ownNames[] = {QStringLiteral("English"), QStringLiteral("Русский")};
    for (size_t i = 0; i < defaultFileNames_.size(); ++i) {
        const auto named = names.find(defaultFileNames_[i]);
        defaults_->addItem(named != names.end() && !named->second.isEmpty() ? named->second : ownNames[i]);
    }
    const std::optional<std::string> defaultFile =
        registry.ReadString(RegistryHelper::Root::CurrentUser, kRegistryKey, "DefLanguageFile");
    // Stays -1 when no default is stored or its name is not one of the two; the box then shows no
    // choice, and picking either language counts as a change.
    defaultPosition_ = -1;
    if (defaultFile) {
        const std::u16string wanted = AnsiToWide(defaultFile->c_str()).value_or(std::u16string());
        const auto found = std::find(defaultFileNames_.begin(), defaultFileNames_.end(), wanted);
        if (found != defaultFileNames_.end()) defaultPosition_ = static_cast<int>(found - defaultFileNames_.begin());
    }
    defaults_->setCurrentIndex(defaultPosition_);
    // The language selected at once is described at once; the hint to
    // select one stays only while none is.
    OnSelChangeLanguage();
    unchanged_ = false;
}

QListWidgetItem* CLanguageDlg::SelectedEntry() const {
    const QList<QListWidgetItem*> selected = languages_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

void CLanguageDlg::OnSelChangeLanguage() {
    if (QListWidgetItem* item = SelectedEntry()) description_->setPlainText(item->data(kDescriptionRole).toString());
}

void CLanguageDlg::OnButtonOK() {
    QListWidgetItem* selected = SelectedEntry();
    // Set before the question and cleared only after a new current language is written, so a
    // change of the default language alone leaves it true.
    unchanged_ = true;
    const RegistryHelper registry;
    if (selected && selected != currentEntry_) {
        // An answer other than Yes keeps the dialog open and writes nothing, the default language
        // included, because its write comes later.
        if (tv::settings::ui::ShowTextBox(this, GetText(2), GetText(3), mb::YesNo | mb::IconQuestion) != mb::IdYes)
            return;
        const std::u16string fileName = selected->data(kFileNameRole).toString().toStdU16String();
        const std::string ansi = WideToAnsi(fileName.c_str()).value_or(std::string());
        registry.WriteString(RegistryHelper::Root::CurrentUser, kRegistryKey, "LanguageFile", ansi.c_str());
        unchanged_ = false;
    }
    const int choice = defaults_->currentIndex();
    // Skips an empty box and a choice that is already stored. For example, with defaultPosition_
    // 0, choosing position 1 writes "russian.xml", while leaving 0 writes nothing.
    if (choice >= 0 && choice != defaultPosition_) {
        const std::string ansi =
            WideToAnsi(defaultFileNames_[static_cast<size_t>(choice)].c_str()).value_or(std::string());
        registry.WriteString(RegistryHelper::Root::CurrentUser, kRegistryKey, "DefLanguageFile", ansi.c_str());
    }
    accept();
}
