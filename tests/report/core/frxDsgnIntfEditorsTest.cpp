// The property editors: texts shown and accepted, value lists, Edit, the dialogs, and the
// editors start-up registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/graphics/FontFaces.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "report/core/ReportCore.h"
#include "report/core/frxDsgnIntf.h"

namespace velmora::report {
namespace {

using namespace rtl;

// An object with one published property of each type the editors serve; writes are logged.
class TEditedButton : public TObject {
  VELMORA_CLASS(TEditedButton, TObject)

 public:
  // Null means no logging, so tests that do not care about the order of writes can leave it unset.
  // Just Color and ModalResult report their writes.
  std::vector<String>* log = nullptr;

  Integer Color() const { return color_; }
  void SetColor(Integer value) { color_ = value; note(u"Color"); }
  graphics::TFont* Font() const { return font_.get(); }
  // The value is copied into the font this object already owns, so a pointer from Font stays valid
  // after a write.
  void SetFont(graphics::TFont* value) { font_->Assign(value); }
  Integer ModalResult() const { return modalResult_; }
  void SetModalResult(Integer value) { modalResult_ = value; note(u"ModalResult"); }
  Word ShortCut() const { return shortCut_; }
  void SetShortCut(Word value) { shortCut_ = value; }
  SmallInt Cursor() const { return cursor_; }
  void SetCursor(SmallInt value) { cursor_ = value; }
  Double Started() const { return started_; }
  void SetStarted(Double value) { started_ = value; }
  Double Day() const { return day_; }
  void SetDay(Double value) { day_ = value; }
  Double At() const { return at_; }
  void SetAt(Double value) { at_ = value; }
  Integer Count() const { return count_; }
  void SetCount(Integer value) { count_ = value; }
  Integer Fixed() const { return 7; }

  static void DefinePublished(TPublishedTable& table) {
    // The explicit type replaces the plain Integer the compiler sees. Without it Color would look
    // like Count, which gets no editor.
    VELMORA_PROPERTY(table, TEditedButton, Color).Type(TypeInfoTColor());
    VELMORA_PROPERTY(table, TEditedButton, Font);
    VELMORA_PROPERTY(table, TEditedButton, ModalResult).Type(TypeInfoTModalResult());
    VELMORA_PROPERTY(table, TEditedButton, ShortCut).Type(TypeInfoTShortCut());
    VELMORA_PROPERTY(table, TEditedButton, Cursor).Type(TypeInfoTCursor());
    VELMORA_PROPERTY(table, TEditedButton, Started).Type(TypeInfoTDateTime());
    VELMORA_PROPERTY(table, TEditedButton, Day).Type(TypeInfoTDate());
    VELMORA_PROPERTY(table, TEditedButton, At).Type(TypeInfoTTime());
    VELMORA_PROPERTY(table, TEditedButton, Count);
    // Fixed has a getter and no setter, which gives the tests a property that cannot be written.
    table.AddReadOnly(u"Fixed", &TEditedButton::Fixed);
  }

 private:
  void note(const char16_t* what) {
    if (log != nullptr) log->push_back(what);
  }
  Integer color_ = graphics::clBtnFace;
  std::unique_ptr<graphics::TFont> font_ = std::make_unique<graphics::TFont>();
  Integer modalResult_ = 0;
  Word shortCut_ = 0;
  SmallInt cursor_ = 0;
  Double started_ = 0, day_ = 0, at_ = 0;
  Integer count_ = 0;
};

// Writes its calls into the same log as the edited objects, so the test can see how holding the
// inspector interleaves with the writes. The log has to be set before an editor uses the designer.
class TRecordingDesigner : public TfrxPropertyEditorDesigner {
  VELMORA_CLASS(TRecordingDesigner, TfrxPropertyEditorDesigner)

 public:
  std::vector<String>* log = nullptr;
  void DisableInspectorUpdate() override { log->push_back(u"disable"); }
  void EnableInspectorUpdate() override { log->push_back(u"enable"); }
};

// The editor start-up registers for the property, over the given objects.
std::unique_ptr<TfrxPropertyEditor> editorFor(const std::vector<TObject*>& objects, const String& property,
                                              TfrxPropertyEditorDesigner* designer = nullptr) {
  // Start-up is called here on each use, so a test works alone and in whatever order the tests
  // run.
  StartReportCore();
  const TPropInfo* prop = GetPropInfo(*objects.front(), property);
  const TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
  // The first object alone decides which editor is used; the others are merely added to it. A
  // negative index means that no editor is registered, and the caller gets null.
  const Integer index = editors.GetPropertyEditor(prop->PropType(), objects.front(), property);
  if (index < 0) return nullptr;
  std::unique_ptr<TfrxPropertyEditor> editor(
      static_cast<TfrxPropertyEditor*>(editors.Items(index).EditorClass->Create(designer)));
  // Property information is looked up per object, since each object's own class describes its
  // property.
  for (TObject* object : objects) editor->AddComponent(object, GetPropInfo(*object, property));
  return editor;
}

std::vector<String> valuesOf(TfrxPropertyEditor& editor) {
  // GetValues fills the list that Values returns, so it has to run before the list is read.
  editor.GetValues();
  std::vector<String> values;
  for (Integer i = 0; i < editor.Values().Count(); ++i) values.push_back(editor.Values().Strings(i));
  return values;
}

TEST(frxPropertyEditors, StartUpRegistersTheFamilyInOrder) {
  StartReportCore();
  const TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
  std::vector<String> names;
  for (Integer i = 0; i < editors.Count(); ++i) names.push_back(editors.Items(i).EditorClass->ClassName());
  const std::vector<String> expected{u"TfrxNameProperty",        u"TfrxColorProperty",        u"TfrxFontProperty",
                                     u"TfrxFontNameProperty",    u"TfrxFontCharsetProperty",  u"TfrxModalResultProperty",
                                     u"TfrxShortCutProperty",    u"TfrxCursorProperty",       u"TfrxDateTimeProperty",
                                     u"TfrxDateProperty",        u"TfrxTimeProperty"};
  // Other code may register further editors after these, so just the leading names are compared.
  // The check is an ASSERT because the range below would run past the end of a shorter list.
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<String>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);

  // Every property of the test object gets its editor; fonts by class and name.
  struct Case {
    const char16_t* property;
    const char16_t* editor;
  };
  TEditedButton button;
  graphics::TFont font;
  const Case cases[] = {{u"Color", u"TfrxColorProperty"},       {u"Font", u"TfrxFontProperty"},
                        {u"ModalResult", u"TfrxModalResultProperty"}, {u"ShortCut", u"TfrxShortCutProperty"},
                        {u"Cursor", u"TfrxCursorProperty"},     {u"Started", u"TfrxDateTimeProperty"},
                        {u"Day", u"TfrxDateProperty"},          {u"At", u"TfrxTimeProperty"}};
  for (const auto& c : cases) {
    auto editor = editorFor({&button}, c.property);
    ASSERT_NE(editor, nullptr) << StringToUTF8(c.property);
    EXPECT_EQ(editor->ClassName(), c.editor);
  }
  // The same editor lookup works on a font as the object: its Name and Charset have editors of
  // their own, while its Color is served by the general colour editor.
  EXPECT_EQ(editorFor({&font}, u"Name")->ClassName(), u"TfrxFontNameProperty");
  EXPECT_EQ(editorFor({&font}, u"Charset")->ClassName(), u"TfrxFontCharsetProperty");
  EXPECT_EQ(editorFor({&font}, u"Color")->ClassName(), u"TfrxColorProperty");
  EXPECT_EQ(editorFor({&button}, u"Count"), nullptr);
  // A named type with no editor gives -1 even though it is built on String; the editor is not
  // picked by the underlying type.
  EXPECT_EQ(editors.GetPropertyEditor(AliasType(u"TfrxNotifyEvent", TypeInfoOf<String>()), &button, u"OnClick"), -1);
}

// A text is written and read back, which shows how the editors normalise it. Names match in either
// case and come back in their registered spelling, and numbers without a name stay numbers: colour
// 16 is shown as $00000010. An empty text means mrNone for a modal result, no shortcut for a
// shortcut, and an empty text again for an unset date.
TEST(frxPropertyEditors, TextsShownAndAccepted) {
  struct Case {
    const char16_t* property;
    const char16_t* written;
    const char16_t* shown;
  };
  const Case cases[] = {
      {u"Color", u"clRed", u"clRed"},
      {u"Color", u"CLNAVY", u"clNavy"},
      {u"Color", u"16", u"$00000010"},
      {u"ModalResult", u"mrOk", u"mrOk"},
      {u"ModalResult", u"MRCANCEL", u"mrCancel"},
      {u"ModalResult", u"15", u"15"},
      {u"ModalResult", u"", u"mrNone"},
      {u"ShortCut", u"ctrl+shift+b", u"Shift+Ctrl+B"},
      {u"ShortCut", u"(none)", u"(None)"},
      {u"ShortCut", u"", u"(None)"},
      {u"Cursor", u"CRHANDPOINT", u"crHandPoint"},
      {u"Cursor", u"-5", u"-5"},
      {u"Started", u"", u""},
      {u"Day", u"", u""},
      {u"Count", u"-42", u"-42"},
      {u"Font", u"ignored", u"(TFont)"},
  };
  // A new button for each case keeps a value written by one case from making the next one pass.
  for (const auto& c : cases) {
    TEditedButton button;
    auto editor = editorFor({&button}, c.property);
    if (editor == nullptr) {
      // A plain Integer has no registered editor; the base integer editor serves it.
      editor = std::make_unique<TfrxIntegerProperty>(nullptr);
      editor->AddComponent(&button, GetPropInfo(button, c.property));
    }
    // The font editor takes no text: what is written is ignored and the class name is shown in
    // brackets.
    editor->SetValue(c.written);
    EXPECT_EQ(editor->GetValue(), c.shown) << StringToUTF8(c.property) << " " << StringToUTF8(c.written);
  }

  graphics::TFont font;
  auto charset = editorFor({&font}, u"Charset");
  charset->SetValue(u"russian_charset");
  EXPECT_EQ(font.Charset(), graphics::RUSSIAN_CHARSET);
  EXPECT_EQ(charset->GetValue(), u"RUSSIAN_CHARSET");
  charset->SetValue(u"3");
  EXPECT_EQ(charset->GetValue(), u"3");

  TEditedButton button;
  auto modal = editorFor({&button}, u"ModalResult");
  modal->SetValue(u"MRCANCEL");
  // The editor's own text could agree with itself and still be wrong, so the number stored in the
  // object is checked as well.
  EXPECT_EQ(button.ModalResult(), 2);

  auto started = editorFor({&button}, u"Started");
  // A date and time is a count of days with the time as a fraction, so adding the two parts gives
  // 6:15 on that day.
  const TDateTime moment = EncodeDate(2026, 12, 13) + EncodeTime(6, 15, 0, 0);
  // The text is made with DateTimeToStr and not typed in, so the test holds whatever date format
  // is in use.
  started->SetValue(DateTimeToStr(moment));
  EXPECT_DOUBLE_EQ(button.Started(), moment);
  EXPECT_EQ(started->GetValue(), DateTimeToStr(moment));
  auto at = editorFor({&button}, u"At");
  at->SetValue(TimeToStr(EncodeTime(6, 15, 0, 0)));
  EXPECT_EQ(at->GetValue(), TimeToStr(EncodeTime(6, 15, 0, 0)));
}

TEST(frxPropertyEditors, UnrecognisedTextsRaiseAndKeepTheValue) {
  struct Case {
    const char16_t* property;
    const char16_t* written;
  };
  // The date has 32 and 13 in its first two places, so it fails in both day-first and month-first
  // order; the time is out of range in hours and in minutes.
  const Case cases[] = {{u"Color", u"clRose"},        {u"ModalResult", u"mrMaybe"}, {u"ShortCut", u"Ctrl+Foo"},
                        {u"Cursor", u"crPointer"},    {u"Started", u"yesterday"},   {u"Day", u"32/13/2026"},
                        {u"At", u"25:61"}};
  for (const auto& c : cases) {
    TEditedButton button;
    auto editor = editorFor({&button}, c.property);
    // The text from before the failed write is compared with the one after it, so a write that
    // stored something and then raised would be caught.
    const String before = editor->GetValue();
    EXPECT_THROW(editor->SetValue(c.written), EConvertError) << StringToUTF8(c.written);
    EXPECT_EQ(editor->GetValue(), before);
  }
}

TEST(frxPropertyEditors, ValueListsAndEditCyclingWithWrap) {
  TEditedButton button;
  auto modal = editorFor({&button}, u"ModalResult");
  const auto names = valuesOf(*modal);
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), u"mrNone");
  EXPECT_EQ(names.back(), u"mrYesToAll");
  modal->SetValue(u"mrOk");
  // Edit moves to the next name in the list. After the last one, mrYesToAll, it starts again at
  // mrNone, and a value that is not in the list, such as 15, also goes to the first name.
  EXPECT_TRUE(modal->Edit());
  EXPECT_EQ(modal->GetValue(), u"mrCancel");
  modal->SetValue(u"mrYesToAll");
  EXPECT_TRUE(modal->Edit());
  EXPECT_EQ(modal->GetValue(), u"mrNone");
  modal->SetValue(u"15");
  EXPECT_TRUE(modal->Edit());
  EXPECT_EQ(modal->GetValue(), u"mrNone");

  // Lists flagged sorted come sorted; the others keep table order.
  auto cursor = editorFor({&button}, u"Cursor");
  const auto cursors = valuesOf(*cursor);
  EXPECT_EQ(cursors.size(), 22u);
  // The order is checked with AnsiCompareText, which ignores case; a plain comparison of the
  // strings could disagree on names that mix capitals.
  EXPECT_TRUE(std::is_sorted(cursors.begin(), cursors.end(), [](const String& a, const String& b) {
    return AnsiCompareText(a, b) < 0;
  }));
  EXPECT_EQ(valuesOf(*editorFor({&button}, u"Color")).front(), u"clBlack");
  graphics::TFont font;
  EXPECT_EQ(valuesOf(*editorFor({&font}, u"Charset")).size(), 19u);
  const auto families = valuesOf(*editorFor({&font}, u"Name"));
  // The number of fonts depends on the machine, so it is compared with the installed families and
  // not with a fixed figure.
  EXPECT_EQ(families.size(), graphics::InstalledFontFamilies().size());
  EXPECT_NE(std::find(families.begin(), families.end(), u"Liberation Sans"), families.end());

  // Editors without a list do nothing on Edit.
  TfrxIntegerProperty count(nullptr);
  count.AddComponent(&button, GetPropInfo(button, u"Count"));
  EXPECT_FALSE(count.Edit());
}

TEST(frxPropertyEditors, ShortCutListRoundTripsAllItsTexts) {
  TEditedButton button;
  auto editor = editorFor({&button}, u"ShortCut");
  const auto texts = valuesOf(*editor);
  // The indexes follow from the groups in the list: (None) is 0, Ctrl with 26 letters takes 1 to
  // 26, Shift+Ctrl with 26 letters takes 27 to 52, and the function keys start at 53.
  ASSERT_EQ(texts.size(), 109u);
  EXPECT_EQ(texts[0], u"(None)");
  EXPECT_EQ(texts[1], u"Ctrl+A");
  EXPECT_EQ(texts[27], u"Shift+Ctrl+A");
  EXPECT_EQ(texts[53], u"F1");
  EXPECT_EQ(texts.back(), u"Shift+Alt+BkSp");
  std::vector<Word> seen;
  for (const String& text : texts) {
    editor->SetValue(text);
    EXPECT_EQ(editor->GetValue(), text);
    // The stored codes are collected next to the text check, because two texts sharing one code
    // would be ambiguous.
    seen.push_back(button.ShortCut());
  }
  std::sort(seen.begin(), seen.end());
  // unique moves repeats to the end of the sorted codes and returns where they start, so getting
  // the end back means that no code occurs twice.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  // Edit walks the list and wraps to "(None)".
  editor->SetValue(u"Shift+Alt+BkSp");
  EXPECT_TRUE(editor->Edit());
  // A shortcut of 0 is what "(None)" stands for, so wrapping from the last entry clears the key.
  EXPECT_EQ(button.ShortCut(), 0);
}

TEST(frxPropertyEditors, WritesGoToEveryWritableObjectWithTheInspectorHeld) {
  std::vector<String> log;
  TRecordingDesigner designer;
  designer.log = &log;
  TEditedButton first, second, third;
  // The buttons and the designer share one log, which puts their entries into a single order.
  for (TEditedButton* button : {&first, &second, &third}) button->log = &log;
  auto editor = editorFor({&first, &second, &third}, u"ModalResult", &designer);
  editor->SetValue(u"mrAbort");
  // The inspector is held for the writes to the first two objects and released before the third,
  // so just the last write happens with updates on. Holding it through the last write as well
  // would change this order.
  EXPECT_EQ(log, (std::vector<String>{u"disable", u"ModalResult", u"ModalResult", u"enable", u"ModalResult"}));
  EXPECT_EQ(third.ModalResult(), 3);
  EXPECT_EQ(editor->Component(), &first);
  // The edited object is not a report component, so frComponent has nothing to return while
  // Component still gives the first object.
  EXPECT_EQ(editor->frComponent(), nullptr);
  EXPECT_EQ(editor->GetName(), u"ModalResult");

  // A read-only property is left alone.
  TfrxIntegerProperty fixed(nullptr);
  fixed.AddComponent(&first, GetPropInfo(first, u"Fixed"));
  // Writing to a read-only property must not raise; the value simply stays 7.
  fixed.SetValue(u"9");
  EXPECT_EQ(fixed.GetValue(), u"7");
}

TEST(frxPropertyEditors, ColourRowsAndListItemsDrawSwatches) {
  TEditedButton button;
  auto editor = editorFor({&button}, u"Color");
  editor->SetValue(u"clRed");
  // The list item's swatch takes its width from this height, so it is set before drawing.
  editor->SetItemHeight(16);
  graphics::TBitmap bitmap;
  bitmap.SetSize(200, 40);
  graphics::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(graphics::clWhite);
  canvas.FillRect({0, 0, 200, 40});
  // The row's swatch runs from (left, top + 1) to (left + row height - 5, bottom - 4).
  editor->OnDrawItem(&canvas, {0, 0, 200, 20});
  // For the row from 0 to 20 the swatch spans heights 1 to 16: the pixel at 8 is inside and the
  // one at 18 is below it.
  EXPECT_EQ(canvas.Pixels(5, 8), graphics::clRed);
  EXPECT_EQ(canvas.Pixels(5, 18), graphics::clWhite);
  EXPECT_EQ(canvas.Pen().Color(), 0x808080);
  // A list item's swatch runs from (left + 2, top + 2) to (left + item height - 2, bottom - 2).
  editor->GetValues();
  const Integer blue = editor->Values().IndexOf(u"clBlue");
  // Drawing the row may have left another colour in the brush, so it is set back to white before
  // the list item is drawn.
  canvas.Brush().SetColor(graphics::clWhite);
  editor->OnDrawLBItem(&canvas, blue, {0, 20, 200, 40});
  // For the item from 20 to 40 the swatch runs from 2 to 14 across and from 22 to 38 down, so the
  // pixel at 8, 30 is inside and the one at 1, 30 is left of it.
  EXPECT_EQ(canvas.Pixels(8, 30), graphics::clBlue);
  EXPECT_EQ(canvas.Pixels(1, 30), graphics::clWhite);
}

// The dialog hook is a plain function with no state of its own, so the colour it finds on opening
// is passed to the test through this variable.
ui::TColor g_chosenColor = graphics::clNone;
bool chooseColor(ui::TCommonDialog& dialog) {
  // The cast is to a reference, so a dialog of another kind raises at once and is not answered by
  // mistake.
  auto& colors = dynamic_cast<ui::TColorDialog&>(dialog);
  g_chosenColor = colors.Color();
  colors.SetColor(graphics::clTeal);
  return true;
}
bool chooseFont(ui::TCommonDialog& dialog) {
  auto& fonts = dynamic_cast<ui::TFontDialog&>(dialog);
  // The new name is built from the one the dialog opened with. The result can be "Liberation Mono"
  // only if the editor passed in the current font.
  fonts.Font()->SetName(fonts.Font()->Name() + u" Mono");
  fonts.Font()->SetSize(14);
  return true;
}

TEST(frxPropertyEditors, ColourAndFontDialogsStartFromTheValueAndSetTheChoice) {
  TEditedButton button;
  button.Font()->SetName(u"Liberation");
  auto color = editorFor({&button}, u"Color");
  color->SetValue(u"clRed");
  // The earlier hook is kept here and put back after the font dialog, so later tests do not get
  // these answers.
  const auto previous = ui::SetCommonDialogHook(&chooseColor);
  EXPECT_TRUE(color->Edit());
  EXPECT_EQ(g_chosenColor, graphics::clRed);
  EXPECT_EQ(color->GetValue(), u"clTeal");
  auto font = editorFor({&button}, u"Font");
  // The font is read-only as text but still has a dialog, so Edit may change what SetValue does
  // not.
  EXPECT_EQ(font->GetAttributes(), (TfrxPropertyAttributes{paDialog, paMultiSelect, paSubProperties, paReadOnly}));
  ui::SetCommonDialogHook(&chooseFont);
  EXPECT_TRUE(font->Edit());
  EXPECT_EQ(button.Font()->Name(), u"Liberation Mono");
  EXPECT_EQ(button.Font()->Size(), 14);
  ui::SetCommonDialogHook(previous);
  {
    // Cancelled dialogs change nothing.
    ui::TScriptedDialogs dialogs({}, {false, false});
    EXPECT_FALSE(color->Edit());
    EXPECT_FALSE(font->Edit());
  }
  EXPECT_EQ(color->GetValue(), u"clTeal");
  EXPECT_EQ(button.Font()->Size(), 14);
}

}  // namespace
}  // namespace velmora::report
