#pragma once
// The tile grid: ColCount x RowCount tiles, one record each, filled row by row from the
// first record of the grid's window on the dataset. The controls placed in the grid sit
// on one panel, the template every tile repeats; the panel stands on the current
// record's tile and the grid paints the others from it.
//
// A tap on a tile first makes the tile's record current, then fires the OnClick of what
// is under it: a control of the template (its own handler, none when it has none), else
// the grid's. A tap on a tile without a record fires nothing.

#include <memory>

#include "platform/db/DB.h"
#include "platform/ui/Controls.h"

namespace velmora::ui {

class TDBCtrlGrid;

// The template panel. Taps on the panel itself belong to the grid.
class TDBCtrlPanel : public TCustomControl {
  VELMORA_CLASS(TDBCtrlPanel, TCustomControl)

 public:
  explicit TDBCtrlPanel(TDBCtrlGrid* grid);

  void Click() override;
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

 protected:
  void Paint() override;

 private:
  TDBCtrlGrid& grid_;
};

class TDBCtrlGrid : public TCustomControl {
  VELMORA_CLASS(TDBCtrlGrid, TCustomControl)

 public:
  explicit TDBCtrlGrid(TComponent* owner);
  ~TDBCtrlGrid() override;

  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* value);
  // At least 1: EArgumentOutOfRangeException "ColCount must be at least 1" (RowCount alike).
  Integer ColCount() const { return colCount_; }
  void SetColCount(Integer value);
  Integer RowCount() const { return rowCount_; }
  void SetRowCount(Integer value);
  // A tile's size: the client area shared out among the columns and rows.
  Integer PanelWidth() const { return Width() / colCount_; }
  Integer PanelHeight() const { return Height() / rowCount_; }
  TDBCtrlPanel* Panel() const { return panel_; }

  // The tile (0 for the top-left, row by row) under a client point; -1 outside the tiles.
  int TileAt(Integer x, Integer y) const;
  TRect TileRect(int tile) const;

  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
  // The press picks the tile and makes its record current; Click then fires the handler of
  // what is under the press.
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void Click() override;

  // Controls read into the grid go onto the panel, and are written back as the grid's.
  TComponent* GetChildParent() override;
  void GetChildren(const rtl::TGetChildProc& proc, TComponent* root) override;
  void Notification(TComponent* component, rtl::TOperation operation) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // Every tile with a record: the panel's background and controls painted with the
  // tile's record active.
  void Paint() override;

 private:
  class TCtrlGridDataLink;

  // The window holds one record per tile; the panel follows the current record.
  void updateLayout();
  void paintTile(TCanvas& canvas, int tile);

  std::unique_ptr<TCtrlGridDataLink> dataLink_;
  TDBCtrlPanel* panel_;
  Integer colCount_ = 1;
  Integer rowCount_ = 3;
  // The press the next Click follows: its tile (-1 when it held no record) and point.
  bool pressPending_ = false;
  int pressedTile_ = -1;
  TPoint pressPoint_;
};

}  // namespace velmora::ui
