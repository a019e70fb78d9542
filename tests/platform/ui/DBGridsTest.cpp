/*
 * Checks a grid that shows a window of records under column titles. The fixture binds two columns
 * to a data set of twelve rows, and the tests click computed cell points or paint the grid and
 * compare the texts in order, titles first and then row by row. A press moves the data set to the
 * row, and OnCellClick follows on release, so a failed move or a release elsewhere must leave the
 * log empty. The final test writes the grid to a form description and reads it back.
 */
#include "platform/ui/DBGrids.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/DataAwareFixture.h"

namespace velmora::ui {
namespace {

using rtl::FreeObject;
using rtl::StringToUTF8;
using test::PaintedTexts;
using test::Texts;

// A grid at (10, 20) on the form with the columns NAME (80 pixels) and ID (40 pixels).
constexpr Integer kGridLeft = 10;
constexpr Integer kGridTop = 20;

// Each test starts on record 1 of twelve with the window at the top, so visible row n holds record
// n + 1 until the data set scrolls.
class DBGridTest : public test::DataFormTest {
 protected:
  void SetUp() override {
    DataFormTest::SetUp();
    grid_ = new TDBGrid(form_.get());
    grid_->SetParent(form_.get());
    TColumn* name = grid_->Columns()->Add();
    name->SetFieldName(u"NAME");
    name->SetWidth(80);
    TColumn* id = grid_->Columns()->Add();
    id->SetFieldName(u"ID");
    id->SetWidth(40);
    grid_->SetDataSource(source_);
    // Five data rows under the titles.
    grid_->SetBounds(kGridLeft, kGridTop, 200, 6 * grid_->RowHeight());
    db::test::FillNumberedRows(*dataSet_, 12);
  }

  // The middle of a data cell, in form coordinates.
  graphics::TPoint cellPoint(int column, int row) {
    // The columns cover x 0 to 80 and 80 to 120, so 40 and 100 are their middles. A change to the
    // widths in SetUp must be matched here.
    Integer x = column == 0 ? 40 : 100;
    Integer y = grid_->TitleHeight() + row * grid_->RowHeight() + grid_->RowHeight() / 2;
    return {kGridLeft + x, kGridTop + y};
  }

  void click(graphics::TPoint at) { tap(at.X, at.Y); }

  std::vector<test::PaintedText> painted() { return PaintedTexts(*grid_); }

  TDBGrid* grid_ = nullptr;
};

TEST_F(DBGridTest, ShowsTitlesAndTheWindowOfRecordsThatFits) {
  EXPECT_EQ(grid_->VisibleRowCount(), 5);
  EXPECT_EQ(Texts(painted()), (std::vector<std::string>{"NAME", "ID", "r1", "1", "r2", "2", "r3", "3", "r4", "4",
                                                        "r5", "5"}));
  // The window moves just far enough to show the last record, which leaves 8 to 12 in the five
  // rows.
  dataSet_->Last();
  EXPECT_EQ(Texts(painted()), (std::vector<std::string>{"NAME", "ID", "r8", "8", "r9", "9", "r10", "10", "r11",
                                                        "11", "r12", "12"}));
  // Without titles a sixth row fits.
  dataSet_->First();
  // Leaving dgTitles out of the set removes the title row and hands its height to the records.
  grid_->SetOptions({dgColLines, dgRowLines});
  EXPECT_EQ(grid_->VisibleRowCount(), 6);
  EXPECT_EQ(Texts(painted()), (std::vector<std::string>{"r1", "1", "r2", "2", "r3", "3", "r4", "4", "r5", "5",
                                                        "r6", "6"}));
}

TEST_F(DBGridTest, ClickMovesTheCursorBeforeOnCellClick) {
  std::vector<std::string> log;
  // The record is read inside the handler, so "ID:4" proves that the cursor moved before the
  // event.
  grid_->OnCellClick = [&](TColumn* column) { log.push_back(StringToUTF8(column->FieldName()) + ":" + currentId()); };
  click(cellPoint(1, 3));
  click(cellPoint(0, 0));
  // The titles and the area right of the last column are no cells.
  click({kGridLeft + 40, kGridTop + 2});
  // Right of the last column there is no cell to report, but the press still selects its row: the
  // record becomes 3, while the selected column stays 0 from the click before.
  click({kGridLeft + 150, cellPoint(0, 2).Y});
  EXPECT_EQ(log, (std::vector<std::string>{"ID:4", "NAME:1"}));
  EXPECT_EQ(currentId(), "3");
  EXPECT_EQ(grid_->SelectedIndex(), 0);
}

TEST_F(DBGridTest, AFailedMoveFiresNoCellClick) {
  std::vector<std::string> log;
  grid_->OnCellClick = [&](TColumn*) { log.push_back(currentId()); };
  dataSet_->Edit();
  dataSet_->FieldByName(u"NAME")->SetAsString(u"changed");
  // Moving to another row must first post the pending edit, and this makes that post fail.
  dataSet_->FailNextOperations(1);
  graphics::TPoint at = cellPoint(0, 3);
  EXPECT_THROW(form_->DispatchMouseDown(rtl::mbLeft, {}, at.X, at.Y), db::EDatabaseError);
  form_->DispatchMouseUp(rtl::mbLeft, {}, at.X, at.Y);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(currentId(), "1");
  // Pressed on one row and released on another: no cell was clicked.
  dataSet_->Cancel();
  form_->DispatchMouseDown(rtl::mbLeft, {}, at.X, at.Y);
  form_->DispatchMouseUp(rtl::mbLeft, {}, cellPoint(0, 1).X, cellPoint(0, 1).Y);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(currentId(), "4");
}

TEST_F(DBGridTest, MarksTheCurrentRowOrCell) {
  struct Case {
    const char* name;
    TDBGridOptions options;
    std::vector<std::string> highlighted;
  };
  const Case cases[] = {
      {"whole row", {dgTitles, dgRowSelect}, {"r3", "3"}},
      {"current cell only", {dgTitles}, {"3"}},
  };
  // This selects the ID cell of record 3, so the highlight is either both texts of that row or the
  // "3" of the ID column alone.
  click(cellPoint(1, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grid_->SetOptions(c.options);
    std::vector<std::string> highlighted;
    // A highlighted cell is recognised by the colour of its text, so the titles, painted in
    // another colour, stay out of the list.
    for (const test::PaintedText& text : painted())
      if (text.color == graphics::clHighlightText) highlighted.push_back(text.text);
    EXPECT_EQ(highlighted, c.highlighted);
  }
}

TEST_F(DBGridTest, EnterAndMouseEnterReachTheHandlers) {
  std::vector<std::string> log;
  grid_->OnEnter = [&](TObject*) { log.push_back("enter"); };
  grid_->OnMouseEnter = [&](TObject*) { log.push_back("mouse enter"); };
  // The edit has the focus first.
  auto* edit = new TEdit(form_.get());
  edit->SetParent(form_.get());
  edit->SetBounds(300, 300, 80, 24);
  edit->SetTabOrder(0);
  edit->SetFocus();
  // The pointer starts outside the grid, so the next move is a real entry. The second click adds
  // nothing, as the grid already has both the pointer and the focus.
  form_->DispatchMouseMove({}, 5, 5);
  form_->DispatchMouseMove({}, cellPoint(0, 1).X, cellPoint(0, 1).Y);
  click(cellPoint(0, 1));
  click(cellPoint(0, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"mouse enter", "enter"}));
}

TEST_F(DBGridTest, RejectsANegativeColumnWidth) {
  EXPECT_THROW(grid_->Columns()->Items(0)->SetWidth(-1), rtl::EArgumentOutOfRangeException);
  // The refused width leaves the column at its earlier 80.
  EXPECT_EQ(grid_->Columns()->Items(0)->Width(), 80);
}

TEST_F(DBGridTest, ForgetsAFreedDataSource) {
  FreeObject()(source_);
  EXPECT_EQ(grid_->DataSource(), nullptr);
  // The columns belong to the grid and not to the data, so the titles are still painted after the
  // rows are gone.
  EXPECT_EQ(Texts(painted()), (std::vector<std::string>{"NAME", "ID"}));
}

TEST_F(DBGridTest, ColumnsAndOptionsSurviveTheFormDescription) {
  // The root class is the test's to register; the controls are registered by the layer.
  rtl::RegisterClass(TForm::StaticClass());
  std::unique_ptr<TForm, FreeObject> owner(TCustomForm::CreateNew<TForm>(nullptr));
  TForm* form = owner.get();
  form->SetName(u"Offer");
  auto* grid = new TDBGrid(form);
  grid->SetName(u"DBGrid2");
  grid->SetParent(form);
  grid->SetOptions({dgTitles, dgRowSelect});
  grid->SetReadOnly(true);
  for (auto [name, width] : {std::pair{u"denu", 200}, std::pair{u"pret", 60}}) {
    TColumn* column = grid->Columns()->Add();
    column->SetFieldName(name);
    column->SetWidth(width);
  }
  const std::string description = rtl::TWriter().WriteRootComponent(form);
  // The copy is read without an owner and must be freed by this pointer; the grid found in it goes
  // with it.
  std::unique_ptr<TComponent, FreeObject> read(rtl::TReader(description).ReadRootComponent(nullptr));
  auto* copy = dynamic_cast<TDBGrid*>(read->FindComponent(u"DBGrid2"));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Columns()->Count(), 2);
  EXPECT_EQ(StringToUTF8(copy->Columns()->Items(1)->FieldName()), "pret");
  EXPECT_EQ(copy->Columns()->Items(1)->Width(), 60);
  EXPECT_EQ(copy->Options(), (TDBGridOptions{dgTitles, dgRowSelect}));
  EXPECT_TRUE(copy->ReadOnly());
  // Comparing the two descriptions as a whole also covers written properties that have no check of
  // their own above.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(read.get()), description);
}

}  // namespace
}  // namespace velmora::ui
