#pragma once
// What the data-aware control tests share: a shown form holding the numbered-rows dataset
// and its source, taps through the form's input path, and what a control painted, read
// back as text (the texts of its drawing calls on a recording canvas).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::ui::test {

struct PaintedText {
  std::string text;
  graphics::TPoint origin;
  graphics::TColor color;
};

// Records control.PaintTo on a surface of the control's size and returns the texts in
// drawing order, placed in the control's client coordinates.
template <class Control>
std::vector<PaintedText> PaintedTexts(Control& control) {
  graphics::TMetafile recording;
  recording.SetWidth(control.Width());
  recording.SetHeight(control.Height());
  {
    graphics::TMetafileCanvas canvas(recording, 0);
    control.PaintTo(canvas);
  }
  std::vector<PaintedText> texts;
  for (const graphics::TDrawRecord& record : recording.Records()) {
    if (record.Kind == graphics::TDrawKind::ExtTextOut)
      texts.push_back({rtl::StringToUTF8(record.Text), record.Origin, record.Font.Color});
  }
  return texts;
}

// Just the texts.
inline std::vector<std::string> Texts(const std::vector<PaintedText>& painted) {
  std::vector<std::string> texts;
  for (const PaintedText& text : painted) texts.push_back(text.text);
  return texts;
}

// A shown 600 x 400 form (a form takes input only while shown) owning the dataset
// "Orders" with the numbered fields, closed, and a source on it.
class DataFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.reset(TCustomForm::CreateNew<TForm>(nullptr));
    form_->SetBounds(0, 0, 600, 400);
    dataSet_ = new db::test::TArrayDataSet(form_.get());
    dataSet_->SetName(u"Orders");
    db::test::AddNumberedFieldDefs(*dataSet_);
    source_ = new db::TDataSource(form_.get());
    source_->SetDataSet(dataSet_);
    form_->Show();
  }

  std::string currentId() { return rtl::StringToUTF8(dataSet_->FieldByName(u"ID")->AsString()); }

  // A press and release at a point of the form.
  void tap(Integer x, Integer y) {
    form_->DispatchMouseDown(rtl::mbLeft, {}, x, y);
    form_->DispatchMouseUp(rtl::mbLeft, {}, x, y);
  }

  std::unique_ptr<TForm, rtl::FreeObject> form_;
  db::test::TArrayDataSet* dataSet_ = nullptr;
  db::TDataSource* source_ = nullptr;
};

}  // namespace velmora::ui::test
