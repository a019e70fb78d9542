/*
 * Shows dataset records as tiles by painting one template panel's controls once per record. A data
 * link reports dataset changes to the grid, and updateLayout answers them, as it does size and
 * count changes, by sizing the record window to the tile count and moving the panel onto the
 * active record's tile. Painting replays the template at each record's tile. Mouse input on the
 * panel is handed to the grid, where MouseDown selects the record and stores the press that the
 * following Click uses up.
 */
#include "platform/ui/DBCGrids.h"

#include "platform/graphics/Metafile.h"
#include "platform/ui/DBCtrls.h"

namespace velmora::ui {

// A changed field value moves no tile, so RecordChanged only repaints; the other two events can
// shift the active record or the record count and need the full layout.
class TDBCtrlGrid::TCtrlGridDataLink : public db::TDataLink {
 public:
  explicit TCtrlGridDataLink(TDBCtrlGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_.updateLayout(); }
  void DataSetChanged() override { grid_.updateLayout(); }
  void RecordChanged(db::TField*) override { grid_.Invalidate(); }

 private:
  TDBCtrlGrid& grid_;
};

namespace {

// Paints a control that draws itself at (x, y) of the canvas, by recording it at its own
// origin and replaying the recording there.
void paintControlAt(TCanvas& canvas, TControl& control, Integer x, Integer y) {
  // A control of neither class has no PaintTo and is left out of the tile.
  auto* graphic = dynamic_cast<TGraphicControl*>(&control);
  auto* custom = dynamic_cast<TCustomControl*>(&control);
  if (graphic == nullptr && custom == nullptr) return;
  graphics::TMetafile recording;
  recording.SetWidth(control.Width());
  recording.SetHeight(control.Height());
  {
    // The inner scope destroys the recorder before the recording is replayed.
    graphics::TMetafileCanvas recorder(recording, 0);
    if (graphic != nullptr) graphic->PaintTo(recorder);
    else custom->PaintTo(recorder);
  }
  recording.Draw(canvas, TRect{x, y, x + control.Width(), y + control.Height()});
}

// A raised edge sets the tiles apart; the panel draws it too, so that the current tile
// looks like the others when a window system shows the panel over it.
void drawTileEdge(TCanvas& canvas, const TRect& rect) {
  canvas.Pen().SetStyle(graphics::psSolid);
  canvas.Pen().SetColor(graphics::clBtnHighlight);
  // Right and Bottom lie just outside the rectangle, hence the -1. The shadow lines continue from
  // the top-right corner where the highlight ended.
  canvas.MoveTo(rect.Left, rect.Bottom - 1);
  canvas.LineTo(rect.Left, rect.Top);
  canvas.LineTo(rect.Right - 1, rect.Top);
  canvas.Pen().SetColor(graphics::clBtnShadow);
  canvas.LineTo(rect.Right - 1, rect.Bottom - 1);
  canvas.LineTo(rect.Left, rect.Bottom - 1);
}

// Runs before the setters assign, so a refused value leaves the old count in place and the tile
// divisions never see zero.
Integer atLeastOne(Integer value, const char16_t* name) {
  if (value < 1) throw rtl::EArgumentOutOfRangeException(String(name) + u" must be at least 1");
  return value;
}

}  // namespace

TDBCtrlPanel::TDBCtrlPanel(TDBCtrlGrid* grid) : TCustomControl(grid), grid_(*grid) { SetParent(grid); }

void TDBCtrlPanel::Click() { grid_.Click(); }

void TDBCtrlPanel::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // Panel coordinates become grid coordinates: x 5 on a panel at Left 100 is 105 in the grid.
  grid_.MouseDown(button, shift, x + Left(), y + Top());
}

void TDBCtrlPanel::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  grid_.MouseUp(button, shift, x + Left(), y + Top());
}

void TDBCtrlPanel::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(grid_.Color());
  canvas.FillRect(ClientRect());
  drawTileEdge(canvas, ClientRect());
}

TDBCtrlGrid::TDBCtrlGrid(TComponent* owner)
    : TCustomControl(owner), dataLink_(std::make_unique<TCtrlGridDataLink>(*this)), panel_(new TDBCtrlPanel(this)) {
  // Reaches updateLayout, which needs both the link and the panel, so it belongs in the body,
  // after they are built.
  SetBounds(0, 0, 200, 180);
}

// Defined here because unique_ptr needs the complete link class, which the header only declares.
TDBCtrlGrid::~TDBCtrlGrid() = default;

db::TDataSource* TDBCtrlGrid::DataSource() const { return dataLink_->DataSource(); }

void TDBCtrlGrid::SetDataSource(db::TDataSource* value) {
  if (value == DataSource()) return;
  SetLinkDataSource(*this, *dataLink_, value);
  updateLayout();
}

void TDBCtrlGrid::SetColCount(Integer value) {
  colCount_ = atLeastOne(value, u"ColCount");
  updateLayout();
}

void TDBCtrlGrid::SetRowCount(Integer value) {
  rowCount_ = atLeastOne(value, u"RowCount");
  updateLayout();
}

// Division leaves a remainder outside the tiles: at width 200 with 3 columns a tile is 66 wide, so
// x 199 gives column 3 and the answer -1.
int TDBCtrlGrid::TileAt(Integer x, Integer y) const {
  Integer width = PanelWidth();
  Integer height = PanelHeight();
  if (x < 0 || y < 0 || width <= 0 || height <= 0) return -1;
  Integer column = x / width;
  Integer row = y / height;
  if (column >= colCount_ || row >= rowCount_) return -1;
  return static_cast<int>(row * colCount_ + column);
}

TRect TDBCtrlGrid::TileRect(int tile) const {
  Integer left = (tile % colCount_) * PanelWidth();
  Integer top = (tile / colCount_) * PanelHeight();
  return {left, top, left + PanelWidth(), top + PanelHeight()};
}

void TDBCtrlGrid::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  // The base goes first because updateLayout derives tile sizes from the new width and height.
  TCustomControl::SetBounds(left, top, width, height);
  updateLayout();
}

void TDBCtrlGrid::updateLayout() {
  dataLink_->SetBufferCount(colCount_ * rowCount_);
  bool hasRecords = dataLink_->Active() && dataLink_->RecordCount() > 0;
  TRect tile = TileRect(hasRecords ? static_cast<int>(dataLink_->ActiveRecord()) : 0);
  panel_->SetBounds(tile.Left, tile.Top, tile.Width(), tile.Height());
  // A panel without a record would let taps on its controls act on no row.
  panel_->SetVisible(hasRecords);
  Invalidate();
}

void TDBCtrlGrid::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  pressPoint_ = {x, y};
  // Until the move succeeds the press counts as one on no record: a failed move (a
  // pending edit that cannot be posted) must not let the click act on the old row.
  pressPending_ = true;
  pressedTile_ = -1;
  int tile = TileAt(x, y);
  if (tile >= 0 && tile < dataLink_->RecordCount()) {
    // The move is relative to the active record: with record 1 active, a press on tile 4 moves by
    // 3.
    if (tile != dataLink_->ActiveRecord()) dataLink_->DataSet()->MoveBy(tile - dataLink_->ActiveRecord());
    pressedTile_ = tile;
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TDBCtrlGrid::Click() {
  // A click made by code, not by a tap, is the grid's own.
  if (!pressPending_) {
    TCustomControl::Click();
    return;
  }
  // Cleared before any handler runs, so a Click made by that handler counts as one made by code.
  pressPending_ = false;
  if (pressedTile_ < 0) return;
  TRect tile = TileRect(pressedTile_);
  // The press point is made relative to its tile: with tiles 60 high in one column, y 130 falls on
  // tile 2 and becomes 10.
  TControl* target = panel_->ControlAtPos({pressPoint_.X - tile.Left, pressPoint_.Y - tile.Top});
  if (target != nullptr) target->Click();
  else TCustomControl::Click();
}

void TDBCtrlGrid::paintTile(TCanvas& canvas, int tile) {
  TRect rect = TileRect(tile);
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(rect);
  for (int i = 0; i < panel_->ControlCount(); ++i) {
    TControl* control = panel_->Controls(i);
    if (control->Visible()) paintControlAt(canvas, *control, rect.Left + control->Left(), rect.Top + control->Top());
  }
  // Drawn last so that the controls cannot cover the edge.
  drawTileEdge(canvas, rect);
}

void TDBCtrlGrid::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  // Clears the whole client area first, since tiles without a record are not painted afterwards.
  canvas.FillRect(ClientRect());
  ForEachWindowRecord(*dataLink_, [&](Integer tile) { paintTile(canvas, static_cast<int>(tile)); });
}

TComponent* TDBCtrlGrid::GetChildParent() { return panel_; }

void TDBCtrlGrid::GetChildren(const rtl::TGetChildProc& proc, TComponent* root) { panel_->GetChildren(proc, root); }

void TDBCtrlGrid::Notification(TComponent* component, rtl::TOperation operation) {
  TCustomControl::Notification(component, operation);
  // Unlinks a data source that is being removed, so the link keeps no pointer to it; updateLayout
  // then hides the panel.
  if (operation == rtl::opRemove && component == DataSource()) SetDataSource(nullptr);
}

void TDBCtrlGrid::DefinePublished(rtl::TPublishedTable& table) {
  // These defaults must match the initial values of colCount_ and rowCount_.
  VELMORA_PROPERTY(table, TDBCtrlGrid, ColCount).Default(1);
  VELMORA_PROPERTY(table, TDBCtrlGrid, DataSource);
  VELMORA_PROPERTY(table, TDBCtrlGrid, RowCount).Default(3);
}

}  // namespace velmora::ui
