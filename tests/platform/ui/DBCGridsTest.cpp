/*
 * Checks a grid that repeats one template panel over the records of a data set, one record per
 * tile. Each test fills or opens the data set, then either paints the grid and sorts the texts by
 * tile, or taps a point and reads which handlers ran. A tap has to move the data set to the tile's
 * record first and fire the handler after that, so the log pairs every handler with the record
 * current at that moment. The last test covers reading and writing the grid as a form description.
 */
#include "platform/ui/DBCGrids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/DataAwareFixture.h"

namespace velmora::ui {
namespace {

using rtl::FreeObject;
using rtl::StringToUTF8;
using test::PaintedTexts;

// The grid at (10, 20) on the form, 4 x 5 tiles of 100 x 60; in every tile the dish name
// at the top and the price under it, with a strip of bare tile between them.
constexpr Integer kGridLeft = 10;
constexpr Integer kGridTop = 20;
constexpr Integer kTileWidth = 100;
constexpr Integer kTileHeight = 60;
// These points are relative to a tile and depend on the boxes laid out in SetUp: the name covers y
// 4 to 34 and the price 38 to 56, so y 35 falls between them. Moving a box means moving its point
// too.
constexpr graphics::TPoint kOnName{20, 10};
constexpr graphics::TPoint kOnPrice{20, 45};
constexpr graphics::TPoint kOnBareTile{50, 35};

// The form owns the grid and both texts, so the raw pointers here are not deleted by the fixture.
class DBCtrlGridTest : public test::DataFormTest {
 protected:
  void SetUp() override {
    DataFormTest::SetUp();
    grid_ = new TDBCtrlGrid(form_.get());
    grid_->SetParent(form_.get());
    grid_->SetColCount(4);
    grid_->SetRowCount(5);
    grid_->SetBounds(kGridLeft, kGridTop, 4 * kTileWidth, 5 * kTileHeight);
    grid_->SetDataSource(source_);
    // currentId() is read while the handler runs, so an entry such as "grid:7" shows that the
    // record had already moved when the click fired.
    grid_->OnClick = [this](TObject*) { log_.push_back("grid:" + currentId()); };

    name_ = new TDBText(form_.get());
    // The texts go on the template panel, not on the grid itself; that is what makes them repeat
    // in every tile.
    name_->SetParent(grid_->Panel());
    name_->SetBounds(4, 4, 92, 30);
    name_->SetDataSource(source_);
    name_->SetDataField(u"NAME");
    name_->OnClick = [this](TObject*) { log_.push_back("name:" + currentId()); };

    // As on the salads and pork grids: a text that carries no handler.
    price_ = new TDBText(form_.get());
    price_->SetParent(grid_->Panel());
    price_->SetBounds(4, 38, 92, 18);
    price_->SetAlignment(db::taRightJustify);
    price_->SetDataSource(source_);
    // The price text is bound to ID, so each tile's second text is simply its record number.
    price_->SetDataField(u"ID");
  }

  // A tap at a point of a tile, in tile coordinates.
  void tapTile(int tile, graphics::TPoint at) {
    // Tile 6 is column 2 of row 1, so its bare point is at x 10 + 200 + 50 = 260 and y 20 + 60 +
    // 35 = 115. This holds only for the 4-column layout from SetUp; a test that changes the counts
    // must work out its own points.
    Integer x = kGridLeft + (tile % 4) * kTileWidth + at.X;
    tap(x, kGridTop + (tile / 4) * kTileHeight + at.Y);
  }

  // Tile index -> the texts painted inside that tile.
  std::map<int, std::vector<std::string>> paintedByTile() {
    std::map<int, std::vector<std::string>> byTile;
    for (const test::PaintedText& text : PaintedTexts(*grid_)) {
      byTile[grid_->TileAt(text.origin.X, text.origin.Y)].push_back(text.text);
    }
    return byTile;
  }

  TDBCtrlGrid* grid_ = nullptr;
  TDBText* name_ = nullptr;
  TDBText* price_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(DBCtrlGridTest, ShowsOneRecordPerTileRowByRow) {
  db::test::FillNumberedRows(*dataSet_, 12);
  // Twelve records fill three of the five rows. Comparing the whole map also proves that tiles 12
  // to 19 paint nothing.
  std::map<int, std::vector<std::string>> expected;
  for (int tile = 0; tile < 12; ++tile) {
    std::string id = std::to_string(tile + 1);
    expected[tile] = {"r" + id, id};
  }
  EXPECT_EQ(paintedByTile(), expected);
  // Tile rectangles are relative to the grid, so the grid's offset of (10, 20) does not appear in
  // them.
  EXPECT_EQ(grid_->TileRect(6), (graphics::TRect{200, 60, 300, 120}));
  // The template stands on the current record's tile.
  EXPECT_EQ(grid_->Panel()->BoundsRect(), grid_->TileRect(0));
  EXPECT_EQ(StringToUTF8(name_->Caption()), "r1");
}

TEST_F(DBCtrlGridTest, TapMakesTheTilesRecordCurrentThenFiresTheHandlerUnderIt) {
  struct Case {
    const char* name;
    int tile;
    graphics::TPoint at;
    std::vector<std::string> fired;
    std::string current;
  };
  // A text without a handler swallows the click: the record still moves to 10, but the grid's own
  // handler does not step in. Tile 15 lies past the twelve records, so it neither moves the cursor
  // nor fires.
  const Case cases[] = {
      {"bare part of the 7th tile", 6, kOnBareTile, {"grid:7"}, "7"},
      {"name text of another tile", 3, kOnName, {"name:4"}, "4"},
      {"text without a handler", 9, kOnPrice, {}, "10"},
      {"name text of the current tile", 0, kOnName, {"name:1"}, "1"},
      {"bare part of the current tile", 0, kOnBareTile, {"grid:1"}, "1"},
      {"tile without a record", 15, kOnBareTile, {}, "1"},
  };
  db::test::FillNumberedRows(*dataSet_, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Going back to record 1 makes the cases independent and gives the tile without a record its
    // expected "1".
    dataSet_->First();
    log_.clear();
    tapTile(c.tile, c.at);
    EXPECT_EQ(log_, c.fired);
    EXPECT_EQ(currentId(), c.current);
    EXPECT_EQ(grid_->Panel()->BoundsRect(), grid_->TileRect(std::stoi(c.current) - 1));
  }
  // A click made by code follows no tap: the grid's handler, on the current row.
  log_.clear();
  grid_->Click();
  EXPECT_EQ(log_, std::vector<std::string>{"grid:1"});
}

TEST_F(DBCtrlGridTest, GroupBoxOverTheTilesTakesTheTap) {
  db::test::FillNumberedRows(*dataSet_, 12);
  auto* box = new TGroupBox(form_.get());
  box->SetParent(form_.get());
  // The box covers two columns and two rows, which are tiles 0, 1, 4 and 5. Tile 5 is therefore
  // tapped through it.
  box->SetBounds(kGridLeft, kGridTop, 2 * kTileWidth, 2 * kTileHeight);
  int boxClicks = 0;
  box->OnClick = [&](TObject*) { ++boxClicks; };

  tapTile(5, kOnBareTile);
  EXPECT_EQ(boxClicks, 1);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(currentId(), "1");

  // Hidden, it lets the taps through to the tiles again.
  box->Hide();
  tapTile(5, kOnBareTile);
  EXPECT_EQ(log_, std::vector<std::string>{"grid:6"});
}

TEST_F(DBCtrlGridTest, TilesFollowTheWindowWhenTheDataSetScrolls) {
  // The bounds stay 400 x 300, so fewer tiles means larger ones, and only four records are in view
  // at a time.
  grid_->SetColCount(2);
  grid_->SetRowCount(2);
  db::test::FillNumberedRows(*dataSet_, 12);
  dataSet_->Last();
  std::map<int, std::vector<std::string>> expected{
      {0, {"r9", "9"}}, {1, {"r10", "10"}}, {2, {"r11", "11"}}, {3, {"r12", "12"}}};
  EXPECT_EQ(paintedByTile(), expected);

  // Tiles are now 200 x 150: the first one holds row 9.
  tap(kGridLeft + 150, kGridTop + 100);
  EXPECT_EQ(log_, std::vector<std::string>{"grid:9"});
}

TEST_F(DBCtrlGridTest, WithoutRecordsTheTemplateIsHiddenAndTapsFireNothing) {
  // The data set is open but has no rows, which must hide the template as well as stop the taps.
  dataSet_->Open();
  EXPECT_FALSE(grid_->Panel()->Visible());
  tapTile(0, kOnName);
  tapTile(0, kOnBareTile);
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(paintedByTile().empty());

  dataSet_->AppendRecord({rtl::Variant(1), rtl::Variant(u"soup"), rtl::Variant(2.5)});
  EXPECT_TRUE(grid_->Panel()->Visible());
  tapTile(0, kOnName);
  EXPECT_EQ(log_, std::vector<std::string>{"name:1"});
}

TEST_F(DBCtrlGridTest, FailuresLeaveTheCurrentRowAndFireNothing) {
  db::test::FillNumberedRows(*dataSet_, 12);
  // From the first record this reaches row 3, while the tap below aims at tile 6, the seventh
  // record.
  dataSet_->MoveBy(2);

  // A pending edit that cannot be posted stops the move: the click must not act on row 3.
  dataSet_->Edit();
  dataSet_->FieldByName(u"NAME")->SetAsString(u"changed");
  // Leaving row 3 has to post the edit first, and that post is the operation made to fail.
  dataSet_->FailNextOperations(1);
  Integer x = kGridLeft + 2 * kTileWidth + kOnBareTile.X;
  Integer y = kGridTop + kTileHeight + kOnBareTile.Y;
  EXPECT_THROW(form_->DispatchMouseDown(rtl::mbLeft, {}, x, y), db::EDatabaseError);
  // The press threw, but the release still arrives; it must not complete a click.
  form_->DispatchMouseUp(rtl::mbLeft, {}, x, y);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(currentId(), "3");
  // Dropping the edit gives row 3 its text "r3" back, which the last check relies on.
  dataSet_->Cancel();

  // A text that fails to paint shows empty and leaves the current record where it was.
  dataSet_->FieldByName(u"NAME")->OnGetText = [](db::TField* field, String& text, bool) {
    text = field->AsString();
    if (text == u"r5") throw rtl::Exception(u"no text");
  };
  std::vector<std::string> painted;
  EXPECT_NO_THROW(for (const auto& text : PaintedTexts(*grid_)) painted.push_back(text.text));
  // Finding r4 shows that the painting did run, so the missing r5 is the failed text alone and not
  // an empty grid.
  EXPECT_NE(std::find(painted.begin(), painted.end(), "r4"), painted.end());
  EXPECT_EQ(std::find(painted.begin(), painted.end(), "r5"), painted.end());
  EXPECT_EQ(currentId(), "3");
  EXPECT_EQ(StringToUTF8(name_->Caption()), "r3");
}

TEST_F(DBCtrlGridTest, RejectsTileCountsBelowOne) {
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[this] { grid_->SetColCount(0); }, "ColCount must be at least 1"},
      {[this] { grid_->SetRowCount(-2); }, "RowCount must be at least 1"},
  };
  for (const auto& [set, message] : cases) {
    // The exception is caught by hand because its message is compared too, which EXPECT_THROW
    // cannot do.
    try {
      set();
      ADD_FAILURE() << "no error for " << message;
    } catch (const rtl::EArgumentOutOfRangeException& e) {
      EXPECT_EQ(StringToUTF8(e.Message()), message);
    }
  }
  // A refused count leaves the previous one in force.
  EXPECT_EQ(grid_->ColCount(), 4);
  EXPECT_EQ(grid_->RowCount(), 5);
}

TEST_F(DBCtrlGridTest, ReadControlsLandOnTheTemplateAndAreWrittenBackAsTheGrids) {
  // The root class is the test's to register; the controls are registered by the layer.
  rtl::RegisterClass(TForm::StaticClass());
  // In the description the text is nested directly in the grid, with no mention of the panel.
  // Reading has to place it on the template all the same.
  const std::string description =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<object class=\"TForm\" name=\"Menu\">\n"
      "  <object class=\"TDBCtrlGrid\" name=\"DBCtrlGrid1\">\n"
      "    <integer name=\"ColCount\">4</integer>\n"
      "    <integer name=\"RowCount\">5</integer>\n"
      "    <object class=\"TDBText\" name=\"DBText1\">\n"
      "      <string name=\"DataField\">denu</string>\n"
      "      <ident name=\"WordWrap\">True</ident>\n"
      "    </object>\n"
      "  </object>\n"
      "</object>\n";
  // The root is read without an owner, so the pointer must free it, and the components found below
  // live only as long as it does.
  std::unique_ptr<TComponent, FreeObject> read(rtl::TReader(description).ReadRootComponent(nullptr));
  auto* grid = dynamic_cast<TDBCtrlGrid*>(read->FindComponent(u"DBCtrlGrid1"));
  auto* text = dynamic_cast<TDBText*>(read->FindComponent(u"DBText1"));
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Parent(), grid->Panel());
  EXPECT_EQ(grid->ColCount(), 4);
  EXPECT_TRUE(text->WordWrap());

  std::string written = rtl::TWriter().WriteRootComponent(read.get());
  EXPECT_NE(written.find("<object class=\"TDBCtrlGrid\" name=\"DBCtrlGrid1\">"), std::string::npos);
  EXPECT_NE(written.find("<object class=\"TDBText\" name=\"DBText1\">"), std::string::npos);
  std::unique_ptr<TComponent, FreeObject> again(rtl::TReader(written).ReadRootComponent(nullptr));
  // Reading the written text and writing it again must give the same text, so nothing is lost or
  // added on a second pass.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(again.get()), written);
}

}  // namespace
}  // namespace velmora::ui
