#pragma once
// Data-aware text: a control that shows one field of the current record, and the text
// drawing the data-aware controls share.
//
// A data-aware control reads its field at paint time from the dataset's active record, so
// a tile grid that makes each of its records active in turn paints every tile with the
// same control.

#include <functional>
#include <memory>
#include <vector>

#include "platform/db/DB.h"
#include "platform/ui/Controls.h"

namespace velmora::ui {

// The lines text takes in a box `width` pixels wide: split at line breaks (one at the end
// adds no line) and, with
// wordWrap, between words wherever the next word would pass the right edge (a word wider
// than the box keeps a line of its own).
std::vector<String> TextLines(TCanvas& canvas, const String& text, Integer width, bool wordWrap);
// Draws those lines from the top of rect, each placed by alignment, clipped to rect, over
// what is there (the brush is left clear).
void DrawTextInRect(TCanvas& canvas, const TRect& rect, const String& text, db::TAlignment alignment,
                    bool wordWrap);

// Points a data-aware control's link at another source and moves the control's free
// notification along, so that the control hears (Notification) when its source is freed.
void SetLinkDataSource(TComponent& control, db::TDataLink& link, db::TDataSource* source);

// Runs paint(row) with each record of the link's window active in turn (row 0 first), then
// makes the current record active again. A record that raises ends the painting there and
// the rest stays empty: a paint never raises.
void ForEachWindowRecord(db::TDataLink& link, const std::function<void(Integer row)>& paint);

class TDBText : public TGraphicControl {
  VELMORA_CLASS(TDBText, TGraphicControl)

 public:
  explicit TDBText(TComponent* owner);
  ~TDBText() override;

  db::TDataSource* DataSource() const { return dataLink_->DataSource(); }
  void SetDataSource(db::TDataSource* value);
  const String& DataField() const { return dataLink_->FieldName(); }
  // A name the open dataset does not have raises EDatabaseError "Field '<name>' not found".
  void SetDataField(const String& value);
  // The bound field while the dataset is open; nullptr otherwise.
  db::TField* Field() const { return dataLink_->Field(); }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  db::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(db::TAlignment value);

  void Notification(TComponent* component, rtl::TOperation operation) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // The field's text of the active record on the control's colour.
  void Paint() override;

 private:
  // The caption follows the current record.
  void dataChange();
  String fieldText() const;

  std::unique_ptr<db::TFieldDataLink> dataLink_;
  bool wordWrap_ = false;
  db::TAlignment alignment_ = db::taLeftJustify;
};

}  // namespace velmora::ui
