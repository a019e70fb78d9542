#include "platform/ui/DBCtrls.h"

#include "platform/rtl/StringList.h"

namespace velmora::ui {

namespace {

void wrapWords(TCanvas& canvas, const String& paragraph, Integer width, std::vector<String>& lines) {
  String line;
  std::size_t start = 0;
  while (start <= paragraph.size()) {
    std::size_t end = paragraph.find(u' ', start);
    if (end == String::npos) end = paragraph.size();
    String word = paragraph.substr(start, end - start);
    String candidate = line.empty() ? word : line + u' ' + word;
    if (line.empty() || canvas.TextWidth(candidate) <= width) {
      line = std::move(candidate);
    } else {
      lines.push_back(line);
      line = std::move(word);
    }
    start = end + 1;
  }
  lines.push_back(line);
}

}  // namespace

std::vector<String> TextLines(TCanvas& canvas, const String& text, Integer width, bool wordWrap) {
  rtl::TStringList paragraphs;
  paragraphs.SetText(text);
  std::vector<String> lines;
  for (Integer i = 0; i < paragraphs.Count(); ++i) {
    if (wordWrap) wrapWords(canvas, paragraphs.Strings(i), width, lines);
    else lines.push_back(paragraphs.Strings(i));
  }
  return lines;
}

void DrawTextInRect(TCanvas& canvas, const TRect& rect, const String& text, db::TAlignment alignment, bool wordWrap) {
  canvas.Brush().SetStyle(graphics::bsClear);
  Integer lineHeight = canvas.TextHeight(u"Wg");
  Integer y = rect.Top;
  for (const String& line : TextLines(canvas, text, rect.Width(), wordWrap)) {
    if (y >= rect.Bottom) break;
    Integer x = rect.Left;
    if (alignment != db::taLeftJustify) {
      Integer spare = rect.Width() - canvas.TextWidth(line);
      x += alignment == db::taRightJustify ? spare : spare / 2;
    }
    if (!line.empty()) canvas.ExtTextOut(x, y, graphics::ETO_CLIPPED, &rect, line);
    y += lineHeight;
  }
}

void SetLinkDataSource(TComponent& control, db::TDataLink& link, db::TDataSource* source) {
  if (link.DataSource() != nullptr) link.DataSource()->RemoveFreeNotification(&control);
  link.SetDataSource(source);
  if (source != nullptr) source->FreeNotification(&control);
}

void ForEachWindowRecord(db::TDataLink& link, const std::function<void(Integer row)>& paint) {
  Integer current = link.ActiveRecord();
  try {
    for (Integer row = 0; row < link.RecordCount(); ++row) {
      link.SetActiveRecord(row);
      paint(row);
    }
  } catch (...) {
    // A record that cannot be read (its dataset lost the connection) leaves the rest of the
    // window empty; the error shows at the next action on the dataset, not in every repaint.
  }
  try {
    link.SetActiveRecord(current);
  } catch (...) {
    // The same: the current record is restored when the dataset can still give it.
  }
}

TDBText::TDBText(TComponent* owner) : TGraphicControl(owner), dataLink_(std::make_unique<db::TFieldDataLink>()) {
  dataLink_->SetControl(this);
  dataLink_->OnDataChange = [this](TObject*) { dataChange(); };
  // Opening or closing the dataset, or losing the source, changes the field too.
  dataLink_->OnActiveChange = [this](TObject*) { dataChange(); };
  SetBounds(0, 0, 65, 17);
}

TDBText::~TDBText() = default;

void TDBText::SetDataSource(db::TDataSource* value) {
  if (value == DataSource()) return;
  SetLinkDataSource(*this, *dataLink_, value);
  dataChange();
}

void TDBText::SetDataField(const String& value) {
  // Checked before the link takes the name, so that a wrong name leaves the old binding.
  db::TDataSet* dataSet = dataLink_->DataSet();
  if (dataLink_->Active() && dataSet != nullptr && !value.empty()) dataSet->FieldByName(value);
  dataLink_->SetFieldName(value);
  dataChange();
}

void TDBText::SetWordWrap(bool value) {
  if (value == wordWrap_) return;
  wordWrap_ = value;
  Invalidate();
}

void TDBText::SetAlignment(db::TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  Invalidate();
}

void TDBText::Notification(TComponent* component, rtl::TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == rtl::opRemove && component == DataSource()) SetDataSource(nullptr);
}

String TDBText::fieldText() const {
  db::TField* field = Field();
  try {
    return field != nullptr ? field->DisplayText() : String();
  } catch (...) {
    // A value that cannot be read shows as empty, like the window's records.
    return {};
  }
}

void TDBText::dataChange() {
  SetCaption(fieldText());
  Invalidate();
}

void TDBText::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  DrawTextInRect(canvas, ClientRect(), fieldText(), alignment_, wordWrap_);
}

void TDBText::DefinePublished(rtl::TPublishedTable& table) {
  VELMORA_PROPERTY(table, TDBText, Alignment).Default(db::taLeftJustify);
  VELMORA_PROPERTY(table, TDBText, DataField);
  VELMORA_PROPERTY(table, TDBText, DataSource);
  VELMORA_PROPERTY(table, TDBText, WordWrap).Default(false);
}

}  // namespace velmora::ui
