// The Qt common dialogs (see qtcommondialogs.h).
#include "foundation/ui/qtcommondialogs.h"

#include <QColor>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>

#include "foundation/ui/ownerwindow.h"

namespace tv::foundation::ui {

using tv::foundation::FileChoice;
using tv::foundation::FileFilterPair;

namespace {

// The engine's texts are UTF-16, as QString is, so no code page is involved.
QString ToQ(const std::u16string& text) { return QString::fromStdU16String(text); }

QColor ToQColor(uint32_t colour) {
    return QColor(tv::foundation::ColourRed(colour), tv::foundation::ColourGreen(colour),
                  tv::foundation::ColourBlue(colour));
}

// Drops alpha, since the engine's colour is built from red, green and blue only; ToQColor goes the
// other way and gives an opaque colour.
uint32_t FromQColor(const QColor& colour) {
    return tv::foundation::MakeColour(static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
                                      static_cast<uint8_t>(colour.blue()));
}

// Shared by OpenFile and SaveFile, which differ only in mode. No value means that the user
// cancelled or that no file name came back, so a returned choice has a non-empty path.
std::optional<FileChoice> RunFileDialog(QFileDialog::AcceptMode mode, tv::foundation::WindowId owner,
                                        const std::u16string& initialFolder,
                                        const std::vector<FileFilterPair>& filter, const std::u16string& title) {
    // OwnerWidget gives null for an id of 0 or of a widget that is gone; the dialog then opens
    // without a parent.
    QFileDialog dialog(OwnerWidget(owner), ToQ(title), ToQ(initialFolder));
    dialog.setAcceptMode(mode);
    // Open: the file must exist; save: the overwrite question is Qt's default.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList names = QtNameFilters(filter);
    if (!names.isEmpty()) dialog.setNameFilters(names);
    // exec runs an event loop of its own until the dialog closes, so other window code can run
    // before this call returns.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    FileChoice choice;
    choice.path = QDir::toNativeSeparators(files.front()).toStdU16String();
    // The index counts from 1: the second filter is found at 1 and reported as 2. The search goes
    // by text, so of two equal filters the first is reported. A filter that is not in the list, as
    // when the list is empty, gives 1.
    const int selected = names.indexOf(dialog.selectedNameFilter());
    choice.filterIndex = selected >= 0 ? selected + 1 : 1;
    return choice;
}

}  // namespace

// Makes one name per pair in the same order, which lets RunFileDialog turn a position in this list
// back into a filter index. "Text" with "*.txt;*.log" becomes "Text (*.txt *.log)".
QStringList QtNameFilters(const std::vector<FileFilterPair>& filter) {
    QStringList names;
    for (const FileFilterPair& pair : filter) {
        const QString description = ToQ(pair.description).trimmed();
        QString patterns = ToQ(pair.pattern);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Collapses the double blanks that "*.a; *.b" leaves after the replacement, giving "*.a
        // *.b".
        patterns = patterns.simplified();
        const QString suffix = QLatin1Char('(') + patterns + QLatin1Char(')');
        // The comparison uses the patterns in their blank-separated form, so a description ending
        // in "(*.txt;*.log)" does not count as complete and gets the suffix added.
        names << (description.endsWith(suffix) ? description : description + QLatin1Char(' ') + suffix);
    }
    return names;
}

std::optional<FileChoice> QtCommonDialogProvider::OpenFile(tv::foundation::WindowId owner,
                                                           const std::u16string& initialFolder,
                                                           const std::vector<FileFilterPair>& filter,
                                                           const std::u16string& title) {
    return RunFileDialog(QFileDialog::AcceptOpen, owner, initialFolder, filter, title);
}

std::optional<FileChoice> QtCommonDialogProvider::SaveFile(tv::foundation::WindowId owner,
                                                           const std::u16string& initialFolder,
                                                           const std::vector<FileFilterPair>& filter,
                                                           const std::u16string& title) {
    return RunFileDialog(QFileDialog::AcceptSave, owner, initialFolder, filter, title);
}

// There are three outcomes: no value when cancelled, an empty text when accepted without a folder,
// otherwise the path with native separators. The flags are ignored.
std::optional<std::u16string> QtCommonDialogProvider::BrowseFolder(tv::foundation::WindowId owner,
                                                                   const std::u16string& title, uint32_t) {
    QFileDialog dialog(OwnerWidget(owner), ToQ(title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList folders = dialog.selectedFiles();
    // An accepted dialog without a folder: the caller reports it.
    if (folders.isEmpty()) return std::u16string();
    return QDir::toNativeSeparators(folders.front()).toStdU16String();
}

std::optional<uint32_t> QtCommonDialogProvider::ChooseColour(tv::foundation::WindowId owner, uint32_t initial,
                                                             tv::foundation::CustomColours& customColours) {
    // QColorDialog keeps its custom colours for the whole process, not per dialog, so the caller's
    // set is loaded before the dialog is made and read back after it closes.
    for (int i = 0; i < tv::foundation::kCustomColourCount; ++i)
        QColorDialog::setCustomColor(i, ToQColor(customColours[static_cast<size_t>(i)]));
    QColorDialog dialog(ToQColor(initial), OwnerWidget(owner));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The custom colours the user defined stay, whether or not a colour
    // was confirmed.
    for (int i = 0; i < tv::foundation::kCustomColourCount; ++i)
        customColours[static_cast<size_t>(i)] = FromQColor(QColorDialog::customColor(i));
    if (!accepted) return std::nullopt;
    // Read only after acceptance, because a cancelled dialog has no valid selected colour.
    return FromQColor(dialog.selectedColor());
}

void InstallQtCommonDialogs() {
    // Static because only its address is handed over, so it must outlive this call. Calling again
    // installs the same object.
    static QtCommonDialogProvider provider;
    tv::foundation::SetCommonDialogProvider(&provider);
}

}  // namespace tv::foundation::ui
