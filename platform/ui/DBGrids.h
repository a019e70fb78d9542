#pragma once
// The data-aware table: one row per record of its window on the dataset, one column per
// entry of Columns, the current record marked. A click on a data cell makes its record
// current before OnCellClick runs, so a handler reads the clicked row.
//
// The grid shows and selects; it edits no cell (ReadOnly is passed to its data link).

#include <memory>

#include "platform/db/DB.h"
#include "platform/ui/Controls.h"

namespace velmora::ui {

class TDBGrid;

enum TDBGridOption { dgTitles, dgColLines, dgRowLines, dgRowSelect };
VELMORA_ENUM_TYPE(TDBGridOption, dgTitles, dgColLines, dgRowLines, dgRowSelect)
using TDBGridOptions = rtl::EnumSet<TDBGridOption, dgRowSelect>;

// One column: the field it shows and its width in pixels.
class TColumn : public rtl::TCollectionItem {
  VELMORA_CLASS(TColumn, rtl::TCollectionItem)

 public:
  explicit TColumn(rtl::TCollection* collection);

  const String& FieldName() const { return fieldName_; }
  void SetFieldName(const String& value);
  Integer Width() const { return width_; }
  void SetWidth(Integer value);
  // The grid's field of that name while its dataset is open; nullptr otherwise.
  db::TField* Field() const;
  TDBGrid* Grid() const;

  String GetDisplayName() const override;
  void Assign(rtl::TPersistent* source) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  String fieldName_;
  Integer width_ = 64;
};

class TDBGridColumns : public rtl::TOwnedCollection {
  VELMORA_CLASS(TDBGridColumns, rtl::TOwnedCollection)

 public:
  explicit TDBGridColumns(TDBGrid* grid);

  TColumn* Items(int index) const { return static_cast<TColumn*>(TCollection::Items(index)); }
  TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
  TDBGrid* Grid() const { return grid_; }

 protected:
  void Update(rtl::TCollectionItem* item) override;

 private:
  TDBGrid* grid_;
};

VELMORA_EVENT_TYPE(TDBGridClickEvent, void(TColumn* column))

class TDBGrid : public TCustomControl {
  VELMORA_CLASS(TDBGrid, TCustomControl)

 public:
  explicit TDBGrid(TComponent* owner);
  ~TDBGrid() override;

  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* value);
  TDBGridColumns* Columns() const { return columns_.get(); }
  void SetColumns(TDBGridColumns* value) { columns_->Assign(value); }
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions value);
  // The column of the current cell; the whole row is current with dgRowSelect.
  int SelectedIndex() const { return selectedIndex_; }

  // Heights in pixels of a row and of the title row (0 without dgTitles), from the font.
  Integer RowHeight() const;
  Integer TitleHeight() const;
  // Rows that fit under the title row: the grid's window on the dataset.
  Integer VisibleRowCount() const;

  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

  // A click on a data cell, after its record became current.
  TDBGridClickEvent OnCellClick;

  void Loaded() override;
  void Notification(TComponent* component, rtl::TOperation operation) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void Paint() override;

 private:
  class TGridDataLink;
  friend class TDBGridColumns;

  struct Cell {
    int column = -1;  // -1 right of the last column
    int row = -1;     // among the window's records; -1 on the titles or below the last record
  };
  Cell cellAt(Integer x, Integer y) const;
  // The window follows the grid's height and font.
  void updateRowCount();
  Integer columnLeft(int column) const;

  std::unique_ptr<TGridDataLink> dataLink_;
  // The data cell of the press whose record became current; OnCellClick follows its release.
  Cell pressedCell_;
  std::unique_ptr<TDBGridColumns> columns_;
  TDBGridOptions options_{dgTitles, dgColLines, dgRowLines};
  int selectedIndex_ = 0;
};

}  // namespace velmora::ui
