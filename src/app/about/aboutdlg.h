// CAboutDlg: the About box. It shows the program's version, notice line and
// picture at once, and asks the maker's version page on a worker thread;
// when a newer version is published it shows that version, its date and an
// Update button that opens the download address of the language file.
#pragma once

#include <QDialog>
#include <QPointer>

#include <string>

#include "settings/langwindow.h"

class QLabel;
class QPushButton;

namespace WindowClassesInterface {

class ImageLoadPic;

class CAboutDlg : public QDialog, public LangWindow {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 100;
    static constexpr int kVersionId = 1053;
    static constexpr int kNoticeId = 1146;
    static constexpr int kPictureId = 1073;
    static constexpr int kOtherVersionId = 1054;
    static constexpr int kDateId = 1055;
    static constexpr int kUpdateId = 1117;

    explicit CAboutDlg(QWidget* parent = nullptr);

    // Texts, version, caption, picture, notice; starts the version check.
    bool OnInitDialog();
    // "major.minor.patch.tweak" of this program.
    static std::u16string GetVersionText();
    // Starts the check on a worker; the answer arrives in ShowAnswer.
    void CheckForUpdate();
    // Shows a published version when it is newer than ours (answer: the
    // version page's text; nothing changes for an empty one).
    void ShowAnswer(const std::string& answer);
    void OnUpdateButton();

    // The notice line for a year (the placeholder "$" replaced).
    static QString NoticeLine(int year);
    // The date as the box shows it ("%02i/%02i/%04i" month first in
    // English, else "%02i.%02i.%04i" day first).
    static QString FormatAnswerDate(const std::string& dateWord, bool english);

    const std::u16string& VersionText() const { return version_; }
    ImageLoadPic* Picture() const { return picture_; }
    // True once the worker's answer (or its failure) has arrived.
    bool CheckFinished() const { return checkFinished_; }

private:
    std::u16string version_;
    QLabel* versionLabel_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* otherVersion_ = nullptr;
    QLabel* date_ = nullptr;
    QPushButton* update_ = nullptr;
    ImageLoadPic* picture_ = nullptr;
    bool checkFinished_ = false;
};

// Runs the About box modally (the menu command and the system menu).
void RunAboutBox(QWidget* owner);

}  // namespace WindowClassesInterface
