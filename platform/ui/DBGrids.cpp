/*
 * Shows a window of dataset records as a table and moves the dataset to the record under a mouse
 * press. The data link is told how many records fit below the titles, and updateRowCount renews
 * that number when the height, the options or the dataset's open state change. Paint makes the
 * window's records active in turn and reads their fields through the columns. The mouse code maps
 * a point back to a cell with the same RowHeight, TitleHeight and columnLeft that Paint uses, so a
 * layout change has to go through those three.
 */
#include "platform/ui/DBGrids.h"

#include <algorithm>

#include "platform/ui/DBCtrls.h"

namespace velmora::ui {

// Text keeps this distance from a cell's edges.
constexpr Integer kCellPadding = 2;

// Turns dataset events into grid updates. Opening or closing also renews the row count; a change
// of records or of one record only needs a repaint, since neither alters how many rows fit.
class TDBGrid::TGridDataLink : public db::TDataLink {
 public:
  explicit TGridDataLink(TDBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override {
    grid_.updateRowCount();
    grid_.Invalidate();
  }
  void DataSetChanged() override { grid_.Invalidate(); }
  void RecordChanged(db::TField*) override { grid_.Invalidate(); }

 private:
  TDBGrid& grid_;
};

TColumn::TColumn(rtl::TCollection* collection) : TCollectionItem(collection) {}

void TColumn::SetFieldName(const String& value) {
  if (value == fieldName_) return;
  fieldName_ = value;
  Changed(false);
}

void TColumn::SetWidth(Integer value) {
  // columnLeft adds the widths up, so a negative one would pull later columns back over earlier
  // ones. Checking first leaves the old width in place on failure.
  if (value < 0) throw rtl::EArgumentOutOfRangeException(u"A column width cannot be negative");
  if (value == width_) return;
  width_ = value;
  Changed(false);
}

TDBGrid* TColumn::Grid() const {
  auto* columns = dynamic_cast<TDBGridColumns*>(Collection());
  return columns != nullptr ? columns->Grid() : nullptr;
}

// Looked up by name on each call rather than kept, so no pointer goes stale when the dataset is
// closed or the source is replaced. Paint draws a blank cell for nullptr.
db::TField* TColumn::Field() const {
  TDBGrid* grid = Grid();
  db::TDataSet* dataSet = grid != nullptr && grid->DataSource() != nullptr ? grid->DataSource()->DataSet() : nullptr;
  if (dataSet == nullptr || !dataSet->Active() || fieldName_.empty()) return nullptr;
  return dataSet->FindField(fieldName_);
}

String TColumn::GetDisplayName() const { return fieldName_.empty() ? TCollectionItem::GetDisplayName() : fieldName_; }

// Copies the fields directly instead of through the setters, so one Changed covers both. A source
// that is not a TColumn is left to the base class.
void TColumn::Assign(rtl::TPersistent* source) {
  if (auto* column = dynamic_cast<TColumn*>(source)) {
    fieldName_ = column->fieldName_;
    width_ = column->width_;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(source);
}

// The default width repeats the initial value of width_ in the header; change the two together.
void TColumn::DefinePublished(rtl::TPublishedTable& table) {
  VELMORA_PROPERTY(table, TColumn, FieldName);
  VELMORA_PROPERTY(table, TColumn, Width).Default(64);
}

TDBGridColumns::TDBGridColumns(TDBGrid* grid) : TOwnedCollection(grid, TColumn::StaticClass()), grid_(grid) {}

void TDBGridColumns::Update(rtl::TCollectionItem*) { grid_->Invalidate(); }

TDBGrid::TDBGrid(TComponent* owner)
    : TCustomControl(owner),
      dataLink_(std::make_unique<TGridDataLink>(*this)),
      columns_(std::make_unique<TDBGridColumns>(this)) {
  SetColor(graphics::clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 320, 120);
}

// Defined here because TGridDataLink is only declared in the header, and unique_ptr needs the
// complete type to delete it.
TDBGrid::~TDBGrid() = default;

db::TDataSource* TDBGrid::DataSource() const { return dataLink_->DataSource(); }

void TDBGrid::SetDataSource(db::TDataSource* value) {
  if (value == DataSource()) return;
  SetLinkDataSource(*this, *dataLink_, value);
  Invalidate();
}

bool TDBGrid::ReadOnly() const { return dataLink_->ReadOnly(); }

void TDBGrid::SetReadOnly(bool value) { dataLink_->SetReadOnly(value); }

// Titles and row lines take height from the records, so the row count is renewed too. At height
// 120 with rows of 18, hiding the titles raises it from 102 / 18 = 5 to 120 / 18 = 6.
void TDBGrid::SetOptions(TDBGridOptions value) {
  if (value == options_) return;
  options_ = value;
  updateRowCount();
  Invalidate();
}

// Text height plus padding above and below, plus one pixel for the row line: a text height of 13
// gives 13 + 4 + 1 = 18. The grid's font is assigned before measuring, and it stays on the canvas;
// Paint relies on that for its text.
Integer TDBGrid::RowHeight() const {
  TCanvas& canvas = *Canvas();
  canvas.Font().Assign(Font());
  return canvas.TextHeight(u"Wg") + 2 * kCellPadding + (options_.Contains(dgRowLines) ? 1 : 0);
}

Integer TDBGrid::TitleHeight() const { return options_.Contains(dgTitles) ? RowHeight() : 0; }

// A row that fits only partly is not counted. The lower limit of 1 keeps a record in the window
// even when the grid is lower than its titles.
Integer TDBGrid::VisibleRowCount() const { return std::max<Integer>((Height() - TitleHeight()) / RowHeight(), 1); }

void TDBGrid::updateRowCount() { dataLink_->SetBufferCount(VisibleRowCount()); }

// The base class goes first because VisibleRowCount reads the new Height().
void TDBGrid::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TCustomControl::SetBounds(left, top, width, height);
  updateRowCount();
}

// Passing Count() is valid and gives the right end of the last column, which cellAt needs. With
// two columns of 64 and column lines, the results for 0, 1 and 2 are 0, 65 and 130.
Integer TDBGrid::columnLeft(int column) const {
  Integer left = 0;
  Integer line = options_.Contains(dgColLines) ? 1 : 0;
  for (int i = 0; i < column; ++i) left += columns_->Items(i)->Width() + line;
  return left;
}

TDBGrid::Cell TDBGrid::cellAt(Integer x, Integer y) const {
  Cell cell;
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return cell;
  Integer title = TitleHeight();
  if (y >= title) {
    // With titles and rows of 18, y = 40 gives (40 - 18) / 18 = 1. A row past the last record
    // stays -1.
    Integer row = (y - title) / RowHeight();
    if (row < dataLink_->RecordCount()) cell.row = static_cast<int>(row);
  }
  for (int column = 0; column < columns_->Count(); ++column) {
    // The pixel of a dividing line counts as part of the column to its left.
    if (x >= columnLeft(column) && x < columnLeft(column + 1)) {
      cell.column = column;
      break;
    }
  }
  return cell;
}

void TDBGrid::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // Until the move succeeds no cell is pressed: a failed move (a pending edit that cannot
  // be posted) must not let OnCellClick act on the old row.
  pressedCell_ = Cell();
  Cell cell = cellAt(x, y);
  if (cell.row >= 0) {
    // MoveBy takes a distance, not a row: pressing row 5 while row 2 is active moves by 3, and
    // pressing row 0 moves by -2.
    dataLink_->DataSet()->MoveBy(cell.row - dataLink_->ActiveRecord());
    // A press to the right of the last column still changes the record but keeps the selected
    // column.
    if (cell.column >= 0) selectedIndex_ = cell.column;
    pressedCell_ = cell;
    Invalidate();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TDBGrid::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // The press is cleared before the handler runs, so each press gives at most one click. Presses
  // on the titles never set pressedCell_, so testing its column is enough to exclude them.
  Cell pressed = pressedCell_;
  pressedCell_ = Cell();
  Cell cell = cellAt(x, y);
  if (pressed.column >= 0 && cell.row == pressed.row && cell.column == pressed.column && OnCellClick)
    OnCellClick(columns_->Items(cell.column));
  TCustomControl::MouseUp(button, shift, x, y);
}

void TDBGrid::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Pen().SetColor(graphics::clBtnShadow);
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());

  Integer rowHeight = RowHeight();
  Integer title = TitleHeight();
  Integer columnLine = options_.Contains(dgColLines) ? 1 : 0;
  Integer rowLine = options_.Contains(dgRowLines) ? 1 : 0;
  auto drawCell = [&](int column, Integer top, const String& text, db::TAlignment alignment, graphics::TColor fill,
                      graphics::TColor textColor) {
    // The rectangle leaves out the line pixels. For width 64 and row height 18 at the origin it
    // ends at 64 and 17, where the lines are drawn, and the next column starts at 65.
    Integer left = columnLeft(column);
    TRect cell{left, top, left + columns_->Items(column)->Width(), top + rowHeight - rowLine};
    // Set again for each cell, because DrawTextInRect leaves the brush clear.
    canvas.Brush().SetStyle(graphics::bsSolid);
    canvas.Brush().SetColor(fill);
    canvas.FillRect(cell);
    canvas.Font().SetColor(textColor);
    TRect inner{cell.Left + kCellPadding, cell.Top + kCellPadding, cell.Right - kCellPadding, cell.Bottom};
    DrawTextInRect(canvas, inner, text, alignment, false);
    if (columnLine != 0) {
      canvas.MoveTo(cell.Right, top);
      canvas.LineTo(cell.Right, top + rowHeight);
    }
    if (rowLine != 0) {
      canvas.MoveTo(cell.Left, cell.Bottom);
      canvas.LineTo(cell.Right + columnLine, cell.Bottom);
    }
  };

  if (title > 0) {
    for (int column = 0; column < columns_->Count(); ++column) {
      TColumn* item = columns_->Items(column);
      db::TField* field = item->Field();
      // Without an open dataset the titles fall back to the bare field names.
      drawCell(column, 0, field != nullptr ? field->DisplayLabel() : item->FieldName(), db::taLeftJustify,
               graphics::clBtnFace, Font()->Color());
    }
  }

  // Read before the walk, since ForEachWindowRecord changes the active record for every row and
  // the comparison below would then match them all.
  Integer current = dataLink_->ActiveRecord();
  bool rowSelect = options_.Contains(dgRowSelect);
  ForEachWindowRecord(*dataLink_, [&](Integer row) {
    for (int column = 0; column < columns_->Count(); ++column) {
      db::TField* field = columns_->Items(column)->Field();
      bool selected = row == current && (rowSelect || column == selectedIndex_);
      drawCell(column, title + row * rowHeight, field != nullptr ? field->DisplayText() : String(),
               field != nullptr ? field->Alignment() : db::taLeftJustify,
               selected ? graphics::clHighlight : Color(), selected ? graphics::clHighlightText : Font()->Color());
    }
  });
}

void TDBGrid::Loaded() {
  // Height, font and options may have been loaded in any order, so the rows are counted once more
  // at the end.
  TCustomControl::Loaded();
  updateRowCount();
}

void TDBGrid::Notification(TComponent* component, rtl::TOperation operation) {
  TCustomControl::Notification(component, operation);
  // Drops the link to a source that is being freed, which would otherwise leave a dangling
  // pointer.
  if (operation == rtl::opRemove && component == DataSource()) SetDataSource(nullptr);
}

void TDBGrid::DefinePublished(rtl::TPublishedTable& table) {
  VELMORA_PROPERTY(table, TDBGrid, Columns);
  VELMORA_PROPERTY(table, TDBGrid, DataSource);
  VELMORA_PROPERTY(table, TDBGrid, Options).Default(TDBGridOptions{dgTitles, dgColLines, dgRowLines});
  VELMORA_PROPERTY(table, TDBGrid, ReadOnly).Default(false);
  VELMORA_EVENT(table, TDBGrid, OnCellClick);
}

}  // namespace velmora::ui
