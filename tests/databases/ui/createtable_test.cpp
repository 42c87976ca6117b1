// The create-table dialogs: the field dialog's types and refusals, the
// table dialog's list, what OK hands back for internal and external
// tables, and a changed definition of an existing internal table.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "cell_value.h"
#include "databases/datastructure.h"
#include "databases/ui/adddbtabledlg.h"
#include "dbui_fixture.h"
#include "qt_test_support.h"

namespace mb = tv::platform::mb;

namespace {

// A free function, unlike the fixture's member in the connection tests, because AnswerField and
// the lambdas outside the fixture need it too.
template <class T = QWidget>
T* Find(const QWidget* root, int id) {
    return tvtest::Find<T>(root, id);
}

QPushButton* Button(const QWidget* root, int id) { return Find<QPushButton>(root, id); }

// Clicks the dialog's button and answers the field dialog it opens with a
// name and a type item.
void AnswerField(QWidget& dialog, int button, const QString& name, int typeItem, const QString& grab = QString()) {
    // The watch is set before the click, since the click blocks while the field dialog (215) is
    // open and the lambda has to fill it in and press OK. typeItem is the position in the type
    // list, not a type code. The button is 1198 to add a field or 1199 to edit the selected one.
    tvtest::ModalWatch watch(QStringLiteral("215"), [name, typeItem, grab](QWidget& field) {
        Find<QLineEdit>(&field, 1203)->setText(name);
        Find<QComboBox>(&field, 1205)->setCurrentIndex(typeItem);
        // Without a screenshot name the layout check is skipped as well.
        if (!grab.isEmpty()) {
            tvtest::ExpectNothingClipped(field, "field dialog");
            tvtest::SaveScreenshot(field, grab);
        }
        QTest::mouseClick(Button(&field, 1), Qt::LeftButton);
    });
    QTest::mouseClick(Button(&dialog, button), Qt::LeftButton);
    // Fails if the dialog never opened, for example because the button was disabled. The later
    // checks of the list would otherwise be hard to explain.
    EXPECT_TRUE(watch.Acted()) << "no field dialog for " << name.toStdString();
}

// The cell must hold an item: QTableWidget::item returns null for an empty one, and the result is
// used at once. Column 0 is the field's name, column 1 its type.
QString Cell(const QTableWidget* list, int row, int column) { return list->item(row, column)->text(); }

// The parameter is the language: true for Russian, false for English. In the table dialog 1195 is
// the table's name, 1198 adds a field, 1199 edits, 1200 deletes and 1201 clears the list. In the
// field dialog 1203 is the name and 1205 the type.
class CreateTableTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        tvtest::UseLanguage(GetParam());
        tvtest::ClearBoxes();
        tvtest::AnswerBoxes(0);
    }
    // Some tests leave Yes as the answer to every box, so it is put back here.
    void TearDown() override {
        tvtest::AnswerBoxes(0);
        tvtest::UseLanguage(false);
    }
    QString Suffix() const { return GetParam() ? QStringLiteral("ru") : QStringLiteral("en"); }
};

TEST_P(CreateTableTest, FieldDialogTypesAndRefusedNames) {
    AddNewDbPole field;
    field.SetKind(AddNewDbPole::KindExternal);
    field.show();
    auto* types = Find<QComboBox>(&field, 1205);
    ASSERT_EQ(types->count(), 12);
    EXPECT_EQ(types->itemText(5), QStringLiteral("UINTEGER64"));
    EXPECT_EQ(types->itemText(8), QStringLiteral("DATE"));
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(field.windowTitle(), GetParam() ? QStringLiteral("Новое поле") : QStringLiteral("New field"));
    tvtest::ExpectNothingClipped(field, "field dialog");
    tvtest::SaveScreenshot(field, QStringLiteral("databases_field_dialog_") + Suffix());

    auto* name = Find<QLineEdit>(&field, 1203);
    // The words are compared without regard to case. The empty name must stay last, because the
    // check after the loop reads the box left by the final round.
    for (const char* refused : {"select", "Select", "SELECT", "zerofill", ""}) {
        tvtest::ClearBoxes();
        name->setText(QString::fromUtf8(refused));
        QTest::mouseClick(Button(&field, 1), Qt::LeftButton);
        EXPECT_EQ(field.result(), 0) << refused;
        ASSERT_EQ(tvtest::Boxes().size(), 1u) << refused;
        EXPECT_EQ(tvtest::Boxes()[0].style & mb::IconMask, mb::IconError);
    }
    EXPECT_EQ(tvtest::Boxes()[0].text, GetParam() ? u"Введите имя поля." : u"Type the name of the field.");
    tvtest::ClearBoxes();
    // A reserved word is refused only as the whole name: Select1 merely begins with one and
    // passes.
    name->setText(QStringLiteral("Select1"));
    types->setCurrentIndex(9);
    QTest::mouseClick(Button(&field, 1), Qt::LeftButton);
    EXPECT_EQ(field.result(), QDialog::Accepted);
    EXPECT_TRUE(tvtest::Boxes().empty());
    EXPECT_EQ(field.FieldName(), u"Select1");
    // The code is not the item's index: item 9 gives code 10.
    EXPECT_EQ(field.TypeCode(), 10);  // TIME

    // The internal list and its codes; an edit preselects the field's type.
    AddNewDbPole internal;
    internal.SetKind(AddNewDbPole::KindInternal);
    // SetEdit takes a type code, not an item index, and finds the item for it. A code that is not
    // in the list, such as 99 below, falls back to item 0.
    internal.SetEdit(u"when", 15);
    EXPECT_EQ(Find<QComboBox>(&internal, 1205)->currentText(), QStringLiteral("DATETIME"));
    EXPECT_EQ(Find<QLineEdit>(&internal, 1203)->text(), QStringLiteral("when"));
    internal.SetEdit(u"odd", 99);
    EXPECT_EQ(Find<QComboBox>(&internal, 1205)->currentIndex(), 0);
    // Pins the size of the list of reserved words, so a word added or lost by accident shows up
    // here.
    EXPECT_EQ(AddNewDbPole::ReservedWords().size(), 213u);
}

TEST_P(CreateTableTest, ExternalTableFromTheFieldList) {
    AddDbTableDlg dialog;
    // Kind 1 is an external table, whose record describes the columns but carries no table object.
    dialog.SetKind(1);
    dialog.show();
    QTableWidget* fields = dialog.Fields();
    // OK is off while there are no fields and comes on with the first one.
    EXPECT_FALSE(Button(&dialog, 1)->isEnabled());
    AnswerField(dialog, 1198, QStringLiteral("id"), 4, QStringLiteral("databases_field_dialog_external_") + Suffix());
    EXPECT_TRUE(Button(&dialog, 1)->isEnabled());
    AnswerField(dialog, 1198, QStringLiteral("name"), 7);
    AnswerField(dialog, 1198, QStringLiteral("born"), 8);
    ASSERT_EQ(fields->rowCount(), 3);
    // The list shows its own spelling of a type, while the record holds another: Int64 here
    // becomes INT64 in the definition checked at the end.
    EXPECT_EQ(Cell(fields, 0, 1), QStringLiteral("Int64"));
    EXPECT_EQ(Cell(fields, 1, 1), QStringLiteral("String"));
    EXPECT_EQ(Cell(fields, 2, 1), QStringLiteral("Date"));
    Find<QLineEdit>(&dialog, 1195)->setText(QStringLiteral("people"));
    // The delete button acts on the selected row, here the field called name. Both clicks below
    // rely on this selection, so answering No must leave it in place.
    fields->selectRow(1);
    tvtest::ExpectNothingClipped(dialog, "table dialog");
    tvtest::SaveScreenshot(dialog, QStringLiteral("databases_table_dialog_") + Suffix());

    // Deleting asks and names the field; No keeps it.
    tvtest::AnswerBoxes(mb::IdNo);
    QTest::mouseClick(Button(&dialog, 1200), Qt::LeftButton);
    EXPECT_EQ(fields->rowCount(), 3);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    EXPECT_NE(tvtest::Boxes()[0].text.find(u"name"), std::u16string::npos);
    tvtest::AnswerBoxes(mb::IdYes);
    QTest::mouseClick(Button(&dialog, 1200), Qt::LeftButton);
    ASSERT_EQ(fields->rowCount(), 2);

    // Editing the last field changes its row and its definition.
    fields->selectRow(1);
    // After the deletion born has moved up to row 1. The watch is written out instead of using
    // AnswerField, because it also checks that the dialog opens with the field's present name and
    // type. Item 10 then turns DATE into DATETIME.
    tvtest::ModalWatch edit(QStringLiteral("215"), [](QWidget& field) {
        EXPECT_EQ(Find<QLineEdit>(&field, 1203)->text(), QStringLiteral("born"));
        EXPECT_EQ(Find<QComboBox>(&field, 1205)->currentText(), QStringLiteral("DATE"));
        Find<QLineEdit>(&field, 1203)->setText(QStringLiteral("stamp"));
        Find<QComboBox>(&field, 1205)->setCurrentIndex(10);
        QTest::mouseClick(Button(&field, 1), Qt::LeftButton);
    });
    QTest::mouseClick(Button(&dialog, 1199), Qt::LeftButton);
    EXPECT_TRUE(edit.Acted());
    EXPECT_EQ(Cell(fields, 1, 0), QStringLiteral("stamp"));
    EXPECT_EQ(Cell(fields, 1, 1), QStringLiteral("DateTime"));

    QTest::mouseClick(Button(&dialog, 1), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const NewTableRecord& record = dialog.Record();
    EXPECT_EQ(record.kind, 1);
    EXPECT_EQ(record.tableName, u"people");
    // The names and the column definitions are two lists that must stay in step with the rows: the
    // deleted field is in neither, and the edited one appears under its new name in both.
    EXPECT_EQ(record.columnNames, (std::vector<std::u16string>{u"id", u"stamp"}));
    EXPECT_EQ(record.columns, (std::vector<DbColumn>{{u"id", u"INT64"}, {u"stamp", u"DATETIME"}}));
    EXPECT_EQ(record.table, nullptr);
}

TEST_P(CreateTableTest, ClearingAndAnEmptyNameKeepTheDialog) {
    AddDbTableDlg dialog;
    // Kind 0 is an internal table, which has its own list of types: item 7 is ExtremNumber here
    // but String for an external table.
    dialog.SetKind(0);
    dialog.show();
    AnswerField(dialog, 1198, QStringLiteral("a"), 7);
    AnswerField(dialog, 1198, QStringLiteral("b"), 11);
    EXPECT_EQ(Cell(dialog.Fields(), 0, 1), QStringLiteral("ExtremNumber"));
    EXPECT_EQ(Cell(dialog.Fields(), 1, 1), QStringLiteral("CoordArray"));

    // OK without a name: a warning, and the fields stay.
    QTest::mouseClick(Button(&dialog, 1), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(tvtest::Boxes().size(), 1u);
    // A missing table name gives a warning, while the field dialog refuses a name with an error
    // icon.
    EXPECT_EQ(tvtest::Boxes()[0].style & mb::IconMask, mb::IconWarning);
    EXPECT_EQ(dialog.Fields()->rowCount(), 2);

    tvtest::AnswerBoxes(mb::IdYes);
    // Clears every field at once after the Yes, which also switches OK off again.
    QTest::mouseClick(Button(&dialog, 1201), Qt::LeftButton);
    EXPECT_EQ(dialog.Fields()->rowCount(), 0);
    EXPECT_FALSE(Button(&dialog, 1)->isEnabled());
    AnswerField(dialog, 1198, QStringLiteral("c"), 0);
    EXPECT_TRUE(Button(&dialog, 1)->isEnabled());
    Find<QLineEdit>(&dialog, 1195)->setText(QStringLiteral("таблица"));
    QTest::mouseClick(Button(&dialog, 1), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.Record().table);
    EXPECT_EQ(dialog.Record().table->Name(), "таблица");  // the ANSI code page is UTF-8 here
    // One column shows that the cleared fields a and b left nothing behind in the definition.
    EXPECT_EQ(dialog.Record().table->GetColumnCount(), 1u);
    EXPECT_EQ(dialog.Record().table->GetColumnName(0), "c");
    EXPECT_EQ(dialog.Record().table->GetRowCount(), 0u);
}

TEST_P(CreateTableTest, ChangedDefinitionKeepsTheCellsOfTheFieldsThatStay) {
    auto table = std::make_shared<DataStructure>();
    table->SetName("points");
    table->SetColumnCount(3);
    // Names the columns x, y and z.
    for (uint32_t c = 0; c < 3; ++c) table->SetColumnName(c, std::string(1, static_cast<char>('x' + c)));
    for (int32_t r = 0; r < 2; ++r) {
        table->AddRow();
        for (uint32_t c = 0; c < 3; ++c) {
            DBData cell;
            // Each cell encodes its place as row * 10 + column, so row 1 holds 10, 11 and 12. A
            // value found later therefore tells which column it came from.
            cell.SetInt(r * 10 + static_cast<int32_t>(c));
            table->SetCellAt(static_cast<uint32_t>(r), c, cell);
        }
    }
    AddDbTableDlg dialog;
    dialog.EditTable(table);
    dialog.show();
    QTableWidget* fields = dialog.Fields();
    ASSERT_EQ(fields->rowCount(), 3);
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1195)->text(), QStringLiteral("points"));
    EXPECT_EQ(Cell(fields, 2, 0), QStringLiteral("z"));
    // The table was given only names and cells above, no types, and its integer column is listed
    // as Int.
    EXPECT_EQ(Cell(fields, 2, 1), QStringLiteral("Int"));
    EXPECT_TRUE(Button(&dialog, 1)->isEnabled());
    // y goes, z becomes w, a new field t comes last.
    tvtest::AnswerBoxes(mb::IdYes);
    fields->selectRow(1);
    QTest::mouseClick(Button(&dialog, 1200), Qt::LeftButton);
    // With y gone, z is now row 1, so the edit below renames z and not y.
    fields->selectRow(1);
    AnswerField(dialog, 1199, QStringLiteral("w"), 3);
    AnswerField(dialog, 1198, QStringLiteral("t"), 0);
    QTest::mouseClick(Button(&dialog, 1), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // A reference into the dialog's record, valid while the dialog lives.
    const auto& changed = dialog.Record().table;
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->GetColumnCount(), 3u);
    EXPECT_EQ(changed->GetColumnName(0), "x");
    EXPECT_EQ(changed->GetColumnName(1), "w");
    EXPECT_EQ(changed->GetColumnName(2), "t");
    ASSERT_EQ(changed->GetRowCount(), 2u);
    EXPECT_TRUE(tvtest::CellValue(changed->CellAt(1, 0)) == tv::databases::DbValue{static_cast<int32_t>(10)});
    // Cells follow their field, not its position. Column 1 is now w, formerly z, so row 1 must
    // give 1 * 10 + 2 = 12; copying by position would give 11, the value of the deleted y.
    EXPECT_TRUE(tvtest::CellValue(changed->CellAt(1, 1)) == tv::databases::DbValue{static_cast<int32_t>(12)});
    // The new field has no old values. Both a missing cell and an empty slot count as no value.
    const DBData* added = changed->CellAt(1, 2);
    EXPECT_TRUE(added == nullptr || added->IsEmptySlot());
    // The edited table itself is not touched by the dialog.
    EXPECT_EQ(table->GetColumnCount(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Languages, CreateTableTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Russian" : "English"; });

}  // namespace
