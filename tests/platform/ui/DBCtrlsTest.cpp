/*
 * Checks a text control bound to one field of a data set. The fixture joins it to the field NAME
 * through the data source, and the tests then move, edit or close the data set, or free the
 * source, and look at the caption and the painted lines. The caption must follow every one of
 * these without a call to the control. The painting test compares the start of each line with
 * widths measured in the same font.
 */
#include "platform/ui/DBCtrls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/ui/DataAwareFixture.h"

namespace velmora::ui {
namespace {

using rtl::FreeObject;
using rtl::StringToUTF8;
using test::PaintedTexts;
using test::Texts;

class DBTextTest : public test::DataFormTest {
 protected:
  void SetUp() override {
    DataFormTest::SetUp();
    text_ = new TDBText(form_.get());
    text_->SetParent(form_.get());
    text_->SetBounds(0, 0, 120, 60);
    text_->SetDataSource(source_);
    text_->SetDataField(u"NAME");
  }

  std::vector<test::PaintedText> painted() { return PaintedTexts(*text_); }

  TDBText* text_ = nullptr;
};

TEST_F(DBTextTest, FollowsTheCursor) {
  // The field name is set, but the data set is not open yet, so there is no field to find and
  // nothing to paint.
  EXPECT_EQ(text_->Field(), nullptr);
  EXPECT_TRUE(painted().empty());
  db::test::FillNumberedRows(*dataSet_, 12);
  EXPECT_EQ(StringToUTF8(text_->Caption()), "r1");
  dataSet_->MoveBy(6);
  EXPECT_EQ(StringToUTF8(text_->Caption()), "r7");
  EXPECT_EQ(Texts(painted()), std::vector<std::string>{"r7"});
  dataSet_->Edit();
  dataSet_->FieldByName(u"NAME")->SetAsString(u"soup");
  // The caption shows the edit before it is posted, and Cancel brings the stored r7 back.
  EXPECT_EQ(StringToUTF8(text_->Caption()), "soup");
  dataSet_->Cancel();
  EXPECT_EQ(StringToUTF8(text_->Caption()), "r7");
  dataSet_->Close();
  EXPECT_EQ(StringToUTF8(text_->Caption()), "");
}

TEST_F(DBTextTest, PlacesTheTextByAlignmentAndWordWrap) {
  // Narrow enough that the whole name does not fit on one line.
  TCanvas measure;
  measure.Font().Assign(text_->Font());
  // The width is measured instead of fixed so that the test does not depend on the font: "cu sare"
  // fits, the whole name does not, and the break falls after "Ou cu".
  const Integer narrow = measure.TextWidth(u"cu sare") + 4;
  struct Case {
    const char* name;
    const char16_t* text;
    Integer width;
    db::TAlignment alignment;
    bool wordWrap;
    std::vector<std::string> lines;
  };
  // CR LF and a lone line feed both end a line, and the line feed at the very end adds no empty
  // fourth line.
  const Case cases[] = {
      {"one line, left", u"Ou cu sare", 400, db::taLeftJustify, false, {"Ou cu sare"}},
      {"one line, right", u"Ou cu sare", 400, db::taRightJustify, false, {"Ou cu sare"}},
      {"line breaks without wrapping", u"Ou\r\ncu\nfa\n", 400, db::taLeftJustify, false, {"Ou", "cu", "fa"}},
      {"wrapped, left", u"Ou cu sare", narrow, db::taLeftJustify, true, {"Ou cu", "sare"}},
      {"wrapped, right", u"Ou cu sare", narrow, db::taRightJustify, true, {"Ou cu", "sare"}},
      {"wrapped, centred", u"Ou cu sare", narrow, db::taCenter, true, {"Ou cu", "sare"}},
  };
  db::test::FillNumberedRows(*dataSet_, 1);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataSet_->Edit();
    dataSet_->FieldByName(u"NAME")->SetAsString(c.text);
    dataSet_->Post();
    text_->SetWidth(c.width);
    text_->SetAlignment(c.alignment);
    text_->SetWordWrap(c.wordWrap);
    std::vector<test::PaintedText> lines = painted();
    ASSERT_EQ(Texts(lines), c.lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Spare is the room left beside the line: none of it goes before a left-aligned line, all of
      // it before a right-aligned one and half, rounded down, before a centred one.
      Integer spare = c.width - measure.TextWidth(rtl::UTF8ToString(lines[i].text));
      Integer expectedX = c.alignment == db::taLeftJustify ? 0 : c.alignment == db::taRightJustify ? spare : spare / 2;
      EXPECT_EQ(lines[i].origin.X, expectedX) << lines[i].text;
      if (i > 0) {
        EXPECT_GT(lines[i].origin.Y, lines[i - 1].origin.Y);
      }
    }
  }
}

TEST_F(DBTextTest, AnUnknownFieldNameFailsAndKeepsTheBinding) {
  db::test::FillNumberedRows(*dataSet_, 2);
  try {
    text_->SetDataField(u"DENU");
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(StringToUTF8(e.Message()), "Orders: Field 'DENU' not found");
  }
  // The refused name must not replace the old one, so the caption still comes from NAME.
  EXPECT_EQ(StringToUTF8(text_->DataField()), "NAME");
  EXPECT_EQ(StringToUTF8(text_->Caption()), "r1");
}

TEST_F(DBTextTest, ForgetsAFreedDataSource) {
  db::test::FillNumberedRows(*dataSet_, 2);
  // The source is freed while the control still points at it; the control has to drop the pointer
  // and empty its caption.
  FreeObject()(source_);
  EXPECT_EQ(text_->DataSource(), nullptr);
  EXPECT_EQ(text_->Field(), nullptr);
  EXPECT_EQ(StringToUTF8(text_->Caption()), "");
}

}  // namespace
}  // namespace velmora::ui
