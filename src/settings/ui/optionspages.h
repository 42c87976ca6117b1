// The ten pages of the settings dialog.
//
// Each page is a child widget without a caption whose controls carry the
// numeric ids of the dialog templates; its texts come from the section
// window "options" of the language files, shared with the dialog. A page
// builds its controls when constructed (with the templates' own texts),
// sets its language texts, lists and ranges in OnInitDialog (run by the
// page host), is filled from the options by Fill and gives its values to
// OK through Store. Handlers keep the page's values up to date and never
// write an option.
//
// Pages 0 to 3: constants, output and graphs, fonts and report, database.
// Pages 4 to 9: the extreme-number hint page and the precision, mantissa,
// functions, memory and threads pages.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "settings/langwindow.h"
#include "settings/optionscontainer.h"
#include "settings/ui/controls.h"
#include "settings/ui/dialogpagehost.h"
#include "settings/ui/optionsvalues.h"

class QCheckBox;
class QGridLayout;

namespace tv::settings::ui {

// Chooses a font, starting from initial; nullopt when the user cancels.
using FontChooser = std::function<std::optional<QFont>(QWidget* parent, const QFont& initial)>;
// The font chooser of the fonts page (Qt's font dialog until replaced;
// nullptr restores it).
void SetFontChooser(FontChooser chooser);

}  // namespace tv::settings::ui

class OptionsPage : public QWidget, public LangWindow, public HostedPage {
    Q_OBJECT
public:
    OptionsPage(unsigned templateId, QWidget* parent = nullptr);

    unsigned TemplateId() const { return templateId_; }

    // Loads the texts of window "options", then the page's own set-up.
    void OnInitDialog() override;
    // Fills the controls from the options (nothing on the hint page).
    virtual void Fill(const OptionsContainer& options);
    // Puts the page's values into values.
    virtual void Store(OptionsDialogValues& values) const;

protected:
    virtual void InitPage() = 0;

    // Control builders: each control carries its id as its object name.
    QLabel* AddLabel(int id, const QString& templateText, bool wrap = false);
    QCheckBox* AddCheck(int id, const QString& templateText, bool multiLine = false);
    QComboBox* AddCombo(int id);
    QLineEdit* AddEdit(int id, bool digitsOnly = false);
    tv::settings::ui::UpDownControl* AddUpDown(int id);
    // An edit and its up-down side by side, as one count box.
    tv::settings::ui::CountBox* AddCount(int editId, int upDownId, int minimum, int maximum, QWidget** row,
                                         bool digitsOnly = false);
    QPushButton* AddButton(int id, const QString& templateText);

    QCheckBox* Check(int id) const;
    QComboBox* Combo(int id) const;
    QLineEdit* Edit(int id) const;
    // The texts of this page's controls by id (kind 0 of SetDlgItemText).
    void SetTexts(std::initializer_list<std::pair<int, int>> idAndIndex);
    void FillList(QComboBox* combo, std::initializer_list<int> textIndexes);
    // A message box of this page with language texts.
    int Ask(int textIndex, int captionIndex, uint32_t style);
    // The zero-based choice of a list, or keep when it has none.
    static int32_t ChoiceOr(const QComboBox* combo, int32_t keep);

private:
    unsigned templateId_;
};

// Page 0: the constants pi and e, the extreme-number type, start options.
class OptionsTab1 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsTab1(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

    int PiCount() const;
    int ExpCount() const;
    int TypeChoice() const { return typeChoice_; }
    // The digits boxes' whole texts, as the constants are to become.
    std::u16string PiDigits() const;
    std::u16string ExpDigits() const;
    // The text shown for a constant: the file's text with count digits
    // after its point (the whole text when it has no more, or no point).
    static std::string ConstantDigitsText(const std::string& fileText, int count);

protected:
    void InitPage() override;

private:
    void RefreshDigits(QPlainTextEdit* box, const std::string& fileText, int count);
    void OnTypeChosen(int index);

    tv::settings::ui::CountBox* piCount_ = nullptr;
    tv::settings::ui::CountBox* expCount_ = nullptr;
    QPlainTextEdit* piDigits_ = nullptr;
    QPlainTextEdit* expDigits_ = nullptr;
    std::string piFileText_;
    std::string expFileText_;
    int typeChoice_ = 0;
};

// Page 1: output digits, graphs, showvar quotes, graph thread stack.
class OptionsTab2 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsTab2(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

protected:
    void InitPage() override;

private:
    tv::settings::ui::CountBox* digits_ = nullptr;
};

// Page 2: print and script fonts, the execution report, version news.
class OptionsTab3 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsTab3(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

    const std::optional<OptionsFont>& PrintFontRecord() const { return printFont_; }
    const std::optional<OptionsFont>& ScriptFontRecord() const { return scriptFont_; }

protected:
    void InitPage() override;

private:
    void ChooseFont(std::optional<OptionsFont>& record, int labelId);
    void EvaluateReport();
    void ClearReport();

    std::optional<OptionsFont> printFont_;
    std::optional<OptionsFont> scriptFont_;
};

// Page 3: the folder of the internal databases (used from the next start,
// as a line under it says), the table-size units and the database server's
// time limits.
class OptionsTab4 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsTab4(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

    // The folder choice of button 1183.
    void BrowseFolder();

protected:
    void InitPage() override;

private:
    // The database server's time limits (DbConnectTimeout, DbQueryTimeout).
    tv::settings::ui::CountBox* connectLimit_ = nullptr;
    tv::settings::ui::CountBox* queryLimit_ = nullptr;
};

// Page 4: the hint under the extreme-number node of the tree.
class OptionsExtCalcDlg : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsExtCalcDlg(QWidget* parent = nullptr);

protected:
    void InitPage() override;
};

// Page 5: digits kept by each operation, warnings and the value limit.
class OptionsExtCalcTab1 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsExtCalcTab1(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

protected:
    void InitPage() override;

private:
    void EvaluateKeepDigits();
    void EvaluateLimit();

    tv::settings::ui::CountBox* div_ = nullptr;
    tv::settings::ui::CountBox* rad_ = nullptr;
    tv::settings::ui::CountBox* log_ = nullptr;
    tv::settings::ui::CountBox* mul_ = nullptr;
    tv::settings::ui::CountBox* step_ = nullptr;
    tv::settings::ui::CountBox* sum_ = nullptr;
    tv::settings::ui::CountBox* sub_ = nullptr;
    tv::settings::ui::CountBox* fractionalPower_ = nullptr;
};

// Page 6: the mantissa form and base conversion. Shown disabled.
class OptionsExtCalcTab2 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsExtCalcTab2(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

protected:
    void InitPage() override;

private:
    void EvaluateTransform();

    tv::settings::ui::CountBox* transformDigits_ = nullptr;
    int mantissaType_ = 1;
};

// Page 7: root methods, Taylor series, overflow rules, quick calculation.
class OptionsExtCalcTab3 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsExtCalcTab3(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

protected:
    void InitPage() override;

private:
    void EvaluateAlternateRoot();
    void EvaluateMethod();
    void EvaluateTaylor();
    void EvaluateQuick();

    tv::settings::ui::CountBox* rootIterations_ = nullptr;
    tv::settings::ui::CountBox* taylorIterations_ = nullptr;
    int methodChoice_ = 0;
};

// Page 8: the program's memory size and memory use.
class OptionsExtCalcTab4 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsExtCalcTab4(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

    int LastAcceptedChoice() const { return lastAccepted_; }

protected:
    void InitPage() override;

private:
    void OnSizeChosen(int index);
    void EvaluateMoreMemory();

    int lastAccepted_ = -1;
};

// Page 9: calculation threads (they take effect at the next start).
class OptionsExtCalcTab5 : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsExtCalcTab5(QWidget* parent = nullptr);
    void Fill(const OptionsContainer& options) override;
    void Store(OptionsDialogValues& values) const override;

protected:
    void InitPage() override;

private:
    struct Group {
        int checkId;
        int labelId;
        int editId;
        int upDownId;
        int groupId;
        tv::settings::ui::CountBox* count = nullptr;
        bool flag = false;
    };
    enum { kPower, kRoot, kLogarithm, kFunctions, kGroupCount };

    // True when the machine has a single core and a single logical
    // processor (after telling the user so and clearing the box's tick).
    bool RefuseOnSingleProcessor(QCheckBox* box);
    void EvaluateThreads();
    void EvaluateGroup(Group& group);

    Group groups_[kGroupCount];
    tv::settings::ui::CountBox* allThreads_ = nullptr;
    bool initialised_ = false;
    bool threadsUsed_ = false;
};
