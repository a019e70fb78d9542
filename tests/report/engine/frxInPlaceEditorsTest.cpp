// In-place editors in the preview: copying and pasting text objects one by one and as a
// grid of tab-separated text, pasting one picture into several, the edit box that
// Alt+click opens over a text object, selecting objects with the pointer, and the hatching
// that shows the selection on the page; and the editors a designer gives objects: the
// data-field drop-down of text objects and pictures inside a data band, fields dropped from
// a data tree onto an object, and onto the strip above a master data band, each going to
// the band's object tagged with its node's place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "platform/graphics/Pictures.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDataSet.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxInPlaceClipboards.h"
#include "report/engine/frxInPlaceEditors.h"
#include "report/engine/frxPopupForm.h"
#include "report/engine/frxPreview.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"

namespace velmora::report::test {
namespace {

constexpr Extended kPxPerMm = 3.77953;

// Tells which objects the preview wrote back, as the finish event of an edit asks.
class RecordingPreview : public TfrxPreview {
 public:
  using TfrxPreview::TfrxPreview;
  void ObjectChanged(TfrxComponent* obj, bool modified) override {
    changed.push_back(StringToUTF8(obj->Name()) + (modified ? " modified" : ""));
    TfrxPreview::ObjectChanged(obj, modified);
  }
  std::vector<std::string> changed;
};

// Four text objects two by two (A B over C D) and three pictures in the page header of a
// one-page prepared report, shown at zoom 1 in a preview on a shown form.
class InPlaceEditors : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Clipboard().Clear();
    prepared.header->SetBounds(0, 0, 718, 200);
    prepared.AddMemoGrid();
    for (Integer i = 0; i < 3; ++i) {
      auto* picture = new TfrxPictureView(prepared.header);
      picture->SetName(u"P" + IntToStr(i + 1));
      picture->SetBounds(250 + i * 130, 100, 60, 40);
    }
    TfrxPreviewOptions& options = *prepared.report->PreviewOptions();
    TfrxPreviewButtons buttons = options.Buttons();
    buttons.Include(pbPaste);
    options.SetButtons(buttons);
    prepared.Run(1, 0);

    form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
    form->SetBounds(0, 0, 800, 700);
    preview = new RecordingPreview(form);
    preview->SetParent(form);
    preview->SetBounds(0, 0, 700, 600);
    prepared.report->SetPreview(preview);
    preview->SetZoom(1);
    preview->SetPageNo(1);
    form->Show();
  }
  void TearDown() override {
    prepared.report->SetPreview(nullptr);
    ui::Clipboard().Clear();
  }

  TfrxReportPage& page() { return *prepared.Pages().GetPage(0); }
  TfrxMemoView& memo(const char16_t* name) { return dynamic_cast<TfrxMemoView&>(*page().FindObject(name)); }
  TfrxPictureView& picture(const char16_t* name) { return dynamic_cast<TfrxPictureView&>(*page().FindObject(name)); }
  void select(std::initializer_list<const char16_t*> names) {
    preview->SelectionList().Clear();
    for (const char16_t* name : names) preview->SelectionList().Add(page().FindObject(name));
  }
  // The four texts, each without its final line break.
  std::string texts() {
    std::string all;
    for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
      String text = memo(name).Text();
      if (text.ends_with(u"\r\n")) text.resize(text.size() - 2);
      all += StringToUTF8(text) + "|";
    }
    return all;
  }

  // A point of a page-header object, in the workspace's client coordinates.
  graphics::TPoint at(Extended x, Extended y) {
    TfrxPreviewWorkspace& ws = *preview->Workspace();
    const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
    return {r.Left - ws.HorzPosition() + static_cast<Integer>(10 * kPxPerMm + x),
            r.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + y)};
  }
  void altClick(graphics::TPoint p, rtl::TShiftState shift = {rtl::ssAlt}) {
    TfrxPreviewWorkspace& ws = *preview->Workspace();
    ws.MouseMove(shift, p.X, p.Y);
    ws.MouseDown(rtl::mbLeft, shift, p.X, p.Y);
    ws.MouseUp(rtl::mbLeft, shift, p.X, p.Y);
  }
  ui::TMemo& editBox() {
    TfrxComponentEditorsManager* manager = preview->InPlaceEditorsList()->FindEditorsManager(&memo(u"A"));
    for (Integer i = 0; i < manager->Count(); ++i) {
      if (auto* editor = dynamic_cast<TfrxInPlaceMemoEditorBase*>(manager->Editors(i))) return *editor->InPlaceMemo();
    }
    throw std::logic_error("no in-place memo editor");
  }

  PreparedReport prepared;
  ui::TApplication app{nullptr};
  ui::TForm* form = nullptr;
  RecordingPreview* preview = nullptr;
};

TEST_F(InPlaceEditors, ThePreviewGetsTheCopyPasteAndMemoEditorsForTextAndTheCopyPasteEditorForPictures) {
  TfrxComponentEditorsList& editors = *preview->InPlaceEditorsList();
  TfrxComponentEditorsManager* memos = editors.FindEditorsManager(&memo(u"A"));
  ASSERT_NE(memos, nullptr);
  ASSERT_EQ(memos->Count(), 2);
  EXPECT_EQ(memos->Editors(0)->ClassName(), u"TfrxInPlaceMemoCopyPasteEditor");
  EXPECT_EQ(memos->Editors(1)->ClassName(), u"TfrxInPlaceMemoEditor");
  TfrxComponentEditorsManager* pictures = editors.FindEditorsManager(&picture(u"P1"));
  ASSERT_NE(pictures, nullptr);
  ASSERT_EQ(pictures->Count(), 1);
  EXPECT_EQ(pictures->Editors(0)->ClassName(), u"TfrxInPlacePictureCopyPasteEditor");
  // The designer's editors are registered but never made for the preview.
  EXPECT_EQ(editors.FindEditorsManager(prepared.data), nullptr);
  const TfrxComponentEditorsRegItem* registered = GetComponentEditorsRegistry().Find(u"TfrxMemoView");
  ASSERT_NE(registered, nullptr);
  std::vector<String> names;
  for (const rtl::TClassInfo* editor : registered->FEditorsGlasses) names.push_back(editor->ClassName());
  EXPECT_EQ(names, (std::vector<String>{u"TfrxInPlaceMemoCopyPasteEditor", u"TfrxInPlaceDataFiledEditor",
                                        u"TfrxInPlaceMemoEditor"}));
}

TEST_F(InPlaceEditors, OneObjectCopiesItsLinesWithLineBreaksAGroupAsRowsAndColumnsWhateverTheSelectionOrder) {
  memo(u"A").SetText(u"a\r\nb");
  select({u"A"});
  preview->InternalCopy();
  EXPECT_EQ(ui::Clipboard().AsText(), u"a\r\nb");

  for (const auto& order : std::vector<std::vector<const char16_t*>>{
           {u"A", u"B", u"C", u"D"}, {u"D", u"C", u"B", u"A"}, {u"C", u"A", u"D", u"B"}}) {
    preview->SelectionList().Clear();
    for (const char16_t* name : order) preview->SelectionList().Add(page().FindObject(name));
    preview->InternalCopy();
    EXPECT_EQ(ui::Clipboard().AsText(), u"a b\tB\r\nC\tD");
  }
}

TEST_F(InPlaceEditors, AGroupPasteFillsTheObjectsInReadingOrderAndKeepsWhatTheTextLacks) {
  struct Case {
    const char16_t* clipboard;
    std::string texts;
  };
  const Case cases[] = {
      {u"1\t2\r\n3\t4", "1|2|3|4|"},
      // No column on the clipboard: the right-hand objects get nothing.
      {u"1\r\n2", "1|B|2|D|"},
      // A wider clipboard row: its rest belongs to no object.
      {u"1\t2\t9\r\n3\t4\t9", "1|2|3|4|"},
      {u"1\t2", "1|2|C|D|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.clipboard));
    for (const char16_t* name : {u"A", u"B", u"C", u"D"}) memo(name).SetText(name);
    ui::Clipboard().SetAsText(c.clipboard);
    select({u"D", u"B", u"C", u"A"});
    ASSERT_TRUE(preview->InternalIsPasteAvailable());
    preview->InternalPaste();
    EXPECT_EQ(texts(), c.texts);
  }
  // The pasted texts are written into the prepared report, not only into the page in memory.
  prepared.Pages().ClearPageCache();
  EXPECT_EQ(texts(), "1|2|C|D|");
}

TEST_F(InPlaceEditors, PasteNeedsTheButtonAndTheObjectsLeave) {
  ui::Clipboard().SetAsText(u"new");
  select({u"A"});
  preview->InternalPaste();
  EXPECT_EQ(memo(u"A").Text(), u"new\r\n");

  TfrxPreviewOptions& options = *prepared.report->PreviewOptions();
  TfrxPreviewButtons buttons = options.Buttons();
  buttons.Exclude(pbPaste);
  options.SetButtons(buttons);
  ui::Clipboard().SetAsText(u"refused");
  EXPECT_FALSE(preview->InternalIsPasteAvailable());
  preview->InternalPaste();
  EXPECT_EQ(memo(u"A").Text(), u"new\r\n");

  options.SetButtons(buttons + TfrxPreviewButtons{pbPaste});
  memo(u"A").SetRestrictions({rfDontEditInPreview});
  EXPECT_FALSE(preview->InternalIsPasteAvailable());
  preview->InternalPaste();
  EXPECT_EQ(memo(u"A").Text(), u"new\r\n");
}

TEST_F(InPlaceEditors, APicturePastedWithThreePicturesSelectedFillsAllThreeAndCopiesBack) {
  auto png = SamplePng();
  ui::Clipboard().Assign(png.get());
  select({u"P3", u"P1", u"P2"});
  ASSERT_TRUE(preview->InternalIsPasteAvailable());
  preview->InternalPaste();
  for (const char16_t* name : {u"P1", u"P2", u"P3"}) {
    SCOPED_TRACE(StringToUTF8(name));
    const graphics::TGraphic* graphic = picture(name).Picture()->Graphic();
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->Width(), 6);
    EXPECT_EQ(graphic->Height(), 4);
  }

  ui::Clipboard().SetAsText(u"no picture");
  select({u"P2"});
  EXPECT_FALSE(preview->InternalIsPasteAvailable());
  preview->InternalCopy();
  EXPECT_TRUE(ui::Clipboard().HasFormat(ui::CF_PICTURE));
  graphics::TPicture back;
  ui::Clipboard().AssignTo(back);
  ASSERT_NE(back.Graphic(), nullptr);
  EXPECT_EQ(back.Graphic()->Width(), 6);
}

TEST_F(InPlaceEditors, AltClickOpensTheBoxOverTheObjectAndEscLeavesTheText) {
  altClick(at(260, 10));
  ui::TMemo& box = editBox();
  ASSERT_TRUE(box.Visible());
  // The object's rectangle at the page's place, one pixel wider and higher.
  TfrxPreviewWorkspace& ws = *preview->Workspace();
  const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
  const Integer margin = static_cast<Integer>(std::lround(10 * kPxPerMm));
  const graphics::TPoint corner{r.Left - ws.HorzPosition() + margin + 250, r.Top - ws.VertPosition() + margin + 5};
  EXPECT_EQ(box.BoundsRect(), (graphics::TRect{corner.X, corner.Y, corner.X + 101, corner.Y + 31}));
  EXPECT_EQ(box.Text(), u"A");
  EXPECT_EQ(box.Color(), static_cast<graphics::TColor>(0xFFFFFF));
  EXPECT_EQ(box.BorderStyle(), ui::bsNone);
  EXPECT_EQ(form->ActiveControl(), &box);

  // The page does not scroll under the open box.
  const Integer top = ws.VertPosition();
  preview->MouseWheelScroll(-120, {}, false, {});
  EXPECT_EQ(ws.VertPosition(), top);

  // The text is selected: what is typed replaces it.
  EXPECT_EQ(box.SelStart(), 0);
  EXPECT_EQ(box.SelLength(), static_cast<Integer>(box.Text().size()));
  ui::TInputDriver keys(*form);
  keys.Type(u"zz");
  EXPECT_EQ(box.Text(), u"zz");
  keys.Key(ui::VK_ESCAPE);
  EXPECT_FALSE(box.Visible());
  EXPECT_EQ(memo(u"A").Text(), u"A\r\n");
  EXPECT_TRUE(preview->changed.empty());
  preview->MouseWheelScroll(-120, {}, false, {});
  EXPECT_EQ(ws.VertPosition(), top + 20);
}

TEST_F(InPlaceEditors, EditingAndLeavingTheBoxStoresTheTextAndFinishesOnce) {
  struct Case {
    const char* name;
    std::function<void(ui::TInputDriver&)> leave;
  };
  const Case cases[] = {
      {"focus moves away", [this](ui::TInputDriver&) { preview->SetFocus(); }},
      {"Ctrl+Enter", [](ui::TInputDriver& keys) { keys.Key(ui::VK_RETURN, {rtl::ssCtrl}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preview->changed.clear();
    memo(u"B").SetText(u"B");
    altClick(at(410, 10));
    ui::TMemo& box = editBox();
    ASSERT_TRUE(box.Visible());
    ui::TInputDriver keys(*form);
    keys.Key(ui::VK_END);
    keys.Type(u"42");
    c.leave(keys);
    EXPECT_FALSE(box.Visible());
    EXPECT_EQ(memo(u"B").Text(), u"B42\r\n");
    EXPECT_EQ(preview->changed, (std::vector<std::string>{"B modified"}));
    // Moving on closes nothing more.
    altClick(at(600, 150), {});
    EXPECT_EQ(preview->changed.size(), 1u);
  }
  prepared.Pages().ClearPageCache();
  EXPECT_EQ(memo(u"B").Text(), u"B42\r\n");
}

// The page of an open, changed edit box leaves the page cache, as printing from the preview
// empties it page by page: the box closes without storing, and the keys or the click that
// would have finished it find nothing to store.
TEST_F(InPlaceEditors, AnEditWhosePageLeftTheCacheClosesWithoutStoring) {
  struct Case {
    const char* name;
    std::function<void(ui::TInputDriver&)> finish;
  };
  const Case cases[] = {
      {"Ctrl+Enter", [](ui::TInputDriver& keys) { keys.Key(ui::VK_RETURN, {rtl::ssCtrl}); }},
      {"focus moves away", [this](ui::TInputDriver&) { preview->SetFocus(); }},
      {"a click on the page", [this](ui::TInputDriver&) { altClick(at(600, 150), {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preview->changed.clear();
    altClick(at(260, 10));
    ui::TMemo& box = editBox();
    ASSERT_TRUE(box.Visible());
    ui::TInputDriver keys(*form);
    keys.Type(u"zz");
    prepared.Pages().ClearPageCache();
    EXPECT_FALSE(box.Visible());
    c.finish(keys);
    EXPECT_FALSE(box.Visible());
    EXPECT_TRUE(preview->changed.empty());
    EXPECT_EQ(memo(u"A").Text(), u"A\r\n");
  }
}

TEST_F(InPlaceEditors, NoBoxWithoutAltOrOnAnObjectThatForbidsEditingInThePreview) {
  altClick(at(260, 10), {});
  EXPECT_FALSE(editBox().Visible());
  memo(u"C").SetRestrictions({rfDontEditInPreview});
  altClick(at(260, 55));
  EXPECT_FALSE(editBox().Visible());
  altClick(at(410, 55));
  EXPECT_TRUE(editBox().Visible());
}

TEST_F(InPlaceEditors, TheEditBoxWrapsAndAlignsAsTheObject) {
  struct Case {
    TfrxHAlign align;
    bool wrap;
    ui::TAlignment boxAlign;
  };
  const Case cases[] = {
      {haLeft, false, ui::taLeftJustify},
      {haRight, true, ui::taRightJustify},
      {haCenter, false, ui::taCenter},
      // A justified text has no counterpart in the box: it shows centred.
      {haBlock, true, ui::taCenter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.align));
    memo(u"A").SetHAlign(c.align);
    memo(u"A").SetWordWrap(c.wrap);
    altClick(at(260, 10));
    ui::TMemo& box = editBox();
    ASSERT_TRUE(box.Visible());
    EXPECT_EQ(box.Alignment(), c.boxAlign);
    EXPECT_EQ(box.WordWrap(), c.wrap);
    ui::TInputDriver(*form).Key(ui::VK_ESCAPE);
    EXPECT_FALSE(box.Visible());
  }
}

// The pointer leaving the object ends an open edit: a changed text is stored, written back
// once, and the page asked to redraw; the designer's text tool opens the box without Alt.
TEST_F(InPlaceEditors, LeavingTheObjectStoresTheEditAndTheTextToolOpensTheBox) {
  altClick(at(260, 55));
  ui::TMemo& box = editBox();
  ASSERT_TRUE(box.Visible());
  ui::TInputDriver keys(*form);
  keys.Key(ui::VK_END);
  keys.Type(u"7");
  const graphics::TPoint away = at(600, 150);
  preview->Workspace()->MouseMove({}, away.X, away.Y);
  EXPECT_FALSE(box.Visible());
  EXPECT_EQ(memo(u"C").Text(), u"C7\r\n");
  EXPECT_EQ(preview->changed, (std::vector<std::string>{"C modified"}));
  // The text tool, as a designer sends it.
  TfrxInteractiveEventsParams params;
  preview->SetDefaultEventParams(params);
  params.EventSender = esDesigner;
  params.EditMode = dtText;
  memo(u"D").MouseUp(0, 0, rtl::mbLeft, {}, params);
  ASSERT_TRUE(box.Visible());
  EXPECT_EQ(box.Text(), u"D");
  keys.Type(u"8");
  TfrxInteractiveEventsParams leave;
  preview->SetDefaultEventParams(leave);
  memo(u"D").MouseLeave(away.X, away.Y, nullptr, leave);
  EXPECT_FALSE(box.Visible());
  EXPECT_TRUE(leave.Refresh);
  EXPECT_EQ(memo(u"D").Text(), u"8\r\n");
  EXPECT_EQ(preview->changed, (std::vector<std::string>{"C modified", "D modified"}));
}

// At another zoom the box takes the object's font scaled, a half going to the even
// neighbour as everywhere in the engine.
TEST_F(InPlaceEditors, TheEditBoxScalesTheFontRoundingHalvesToEven) {
  struct Case {
    Extended zoom;
    Integer height, scaled;
  };
  const Case cases[] = {{0.5, -13, -6}, {0.5, -15, -8}, {1.5, -11, -16}, {1.5, -13, -20}, {2, -13, -26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.zoom) + " " + std::to_string(c.height));
    memo(u"A").Font()->SetHeight(c.height);
    preview->SetZoom(c.zoom);
    TfrxPreviewWorkspace& ws = *preview->Workspace();
    const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, c.zoom, false);
    const auto scaled = [&](Extended v) { return static_cast<Integer>((10 * kPxPerMm + v) * c.zoom); };
    altClick({r.Left - ws.HorzPosition() + scaled(260), r.Top - ws.VertPosition() + scaled(10)});
    ui::TMemo& box = editBox();
    ASSERT_TRUE(box.Visible());
    EXPECT_EQ(box.Font()->Height(), c.scaled);
    ui::TInputDriver(*form).Key(ui::VK_ESCAPE);
  }
}

// What is selected, in reading order of the names.
std::string selected(TfrxPreview& preview) {
  std::vector<std::string> names;
  for (Integer i = 0; i < preview.SelectionList().Count(); ++i) {
    names.push_back(StringToUTF8(static_cast<TfrxComponent*>(preview.SelectionList().Items(i))->Name()));
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names) all += name + " ";
  return all;
}

TEST_F(InPlaceEditors, AShiftDragSelectsTheObjectsInsideTheBandAndShiftClicksAddAndRemoveOne) {
  TfrxPreviewWorkspace& ws = *preview->Workspace();
  ui::TInputDriver mouse(*form);
  const auto formAt = [&](Extended x, Extended y) { return ws.ClientToForm(at(x, y)); };
  const graphics::TPoint from = formAt(240, 0);
  const graphics::TPoint to = formAt(510, 40);

  // While the button is down the band follows the pointer; it goes with the release.
  const graphics::TPoint a = at(240, 0), b = at(510, 40);
  ws.MouseDown(rtl::mbLeft, {rtl::ssShift, rtl::ssLeft}, a.X, a.Y);
  ws.MouseMove({rtl::ssShift, rtl::ssLeft}, b.X, b.Y);
  EXPECT_EQ(ws.SelectRect(), (graphics::TRect{a.X, a.Y, b.X, b.Y}));
  ws.MouseUp(rtl::mbLeft, {rtl::ssShift}, b.X, b.Y);
  EXPECT_EQ(ws.SelectRect(), graphics::TRect{});
  EXPECT_EQ(selected(*preview), "A B ");

  // Through the form, as a user drags; the copy needs no code of the user's.
  preview->SelectionList().Clear();
  mouse.Drag(from.X, from.Y, to.X, to.Y, {rtl::ssShift});
  EXPECT_EQ(selected(*preview), "A B ");
  preview->InternalCopy();
  EXPECT_EQ(ui::Clipboard().AsText(), u"A\tB");
  // From the lower right corner up to the upper left the band selects the same.
  preview->SelectionList().Clear();
  mouse.Drag(to.X, to.Y, from.X, from.Y, {rtl::ssShift});
  EXPECT_EQ(selected(*preview), "A B ");

  const graphics::TPoint c = formAt(260, 55);
  mouse.ClickAt(c.X, c.Y, {rtl::ssShift});
  EXPECT_EQ(selected(*preview), "A B C ");
  const graphics::TPoint onA = formAt(260, 10);
  mouse.ClickAt(onA.X, onA.Y, {rtl::ssShift});
  EXPECT_EQ(selected(*preview), "B C ");
  preview->InternalCopy();
  EXPECT_EQ(ui::Clipboard().AsText(), u"B\r\nC");

  // A click without Shift, on an object or beside it, clears the selection.
  mouse.ClickAt(onA.X, onA.Y);
  EXPECT_EQ(selected(*preview), "");
  mouse.ClickAt(c.X, c.Y, {rtl::ssShift});
  const graphics::TPoint empty = formAt(600, 300);
  mouse.ClickAt(empty.X, empty.Y);
  EXPECT_EQ(selected(*preview), "");

  // A drag without Shift moves the view and selects nothing.
  mouse.Drag(from.X, from.Y, to.X, to.Y);
  EXPECT_EQ(selected(*preview), "");
}

// The selection points into cached pages: when the cache lets a page go, its objects
// leave the selection, so a later copy reads nothing freed (ASan).
TEST_F(InPlaceEditors, ObjectsOfAPageLeftByTheCacheLeaveTheSelection) {
  ui::TInputDriver mouse(*form);
  const graphics::TPoint from = preview->Workspace()->ClientToForm(at(240, 0));
  const graphics::TPoint to = preview->Workspace()->ClientToForm(at(510, 40));
  mouse.Drag(from.X, from.Y, to.X, to.Y, {rtl::ssShift});
  ASSERT_EQ(selected(*preview), "A B ");
  prepared.Pages().ClearPageCache();
  EXPECT_EQ(selected(*preview), "");
  preview->InternalCopy();

  mouse.Drag(from.X, from.Y, to.X, to.Y, {rtl::ssShift});
  ASSERT_EQ(selected(*preview), "A B ");
  prepared.Pages().Clear();
  EXPECT_EQ(selected(*preview), "");
}

TEST_F(InPlaceEditors, WithoutTheSelectionButtonThePointerSelectsNothing) {
  TfrxPreviewOptions& options = *prepared.report->PreviewOptions();
  options.SetButtons(options.Buttons() - TfrxPreviewButtons{pbSelection});
  TfrxPreviewWorkspace& ws = *preview->Workspace();
  ui::TInputDriver mouse(*form);
  const graphics::TPoint from = ws.ClientToForm(at(240, 0));
  const graphics::TPoint to = ws.ClientToForm(at(510, 40));
  mouse.Drag(from.X, from.Y, to.X, to.Y, {rtl::ssShift});
  const graphics::TPoint onA = ws.ClientToForm(at(260, 10));
  mouse.ClickAt(onA.X, onA.Y, {rtl::ssShift});
  EXPECT_EQ(selected(*preview), "");
}

// The selection on the page: each selected object is hatched in light blue over its
// drawing, and the page is drawn again whenever the selection changes or clears. With
// "highlight editable" on, every object that may be edited in the preview is hatched.

// The hatching's colour as the bitmap holds it: blue, green, red.
constexpr std::uint8_t kHatch[3] = {0xF0, 0xCA, 0xA6};

// A page drawn at zoom 1 on a white 24-bit bitmap.
class DrawnPage {
 public:
  explicit DrawnPage(TfrxPreviewPages& pages, bool highlightEditable = false) {
    const TfrxPoint size = pages.GetPageSize(0);
    bitmap_.SetPixelFormat(graphics::pf24bit);
    bitmap_.SetSize(static_cast<Integer>(size.X), static_cast<Integer>(size.Y));
    bitmap_.Canvas().Brush().SetColor(graphics::clWhite);
    bitmap_.Canvas().FillRect(graphics::TRect{0, 0, bitmap_.Width(), bitmap_.Height()});
    pages.DrawPage(0, &bitmap_.Canvas(), 1, 1, 0, 0, highlightEditable);
  }
  DrawnPage(const std::function<void(graphics::TCanvas&)>& draw, Integer width, Integer height) {
    bitmap_.SetPixelFormat(graphics::pf24bit);
    bitmap_.SetSize(width, height);
    bitmap_.Canvas().Brush().SetColor(graphics::clWhite);
    bitmap_.Canvas().FillRect(graphics::TRect{0, 0, width, height});
    draw(bitmap_.Canvas());
  }
  const std::uint8_t* At(Integer x, Integer y) const { return bitmap_.ScanLine(y) + x * 3; }
  bool Hatched(Integer x, Integer y) const {
    const std::uint8_t* p = At(x, y);
    return p[0] == kHatch[0] && p[1] == kHatch[1] && p[2] == kHatch[2];
  }
  Integer Width() const { return bitmap_.Width(); }
  Integer Height() const { return bitmap_.Height(); }

 private:
  mutable graphics::TBitmap bitmap_;
};

// The device rectangle of a header object on a page drawn at zoom 1 from (0, 0).
graphics::TRect deviceRect(Extended left, Extended top, Extended width, Extended height) {
  const Extended margin = 10 * PixelsPerMillimetre;
  return {static_cast<Integer>(Round(margin + left)), static_cast<Integer>(Round(margin + top)),
          static_cast<Integer>(Round(margin + left + width)), static_cast<Integer>(Round(margin + top + height))};
}

// A point well inside the rectangle, clear of its text, on a hatched cell.
graphics::TPoint onCell(const graphics::TRect& r) {
  const Integer y = r.Top + 20;
  return {r.Left + 60 + (r.Left + 60 + y) % 2, y};
}

// Every pixel of `drawn` is the plain page's, but the checkerboard cells inside each of the
// rectangles inset by one pixel, which are hatched.
void ExpectHatchedOnly(const DrawnPage& drawn, const DrawnPage& plain, const std::vector<graphics::TRect>& hatched) {
  ASSERT_EQ(drawn.Width(), plain.Width());
  Integer failures = 0;
  for (Integer y = 0; y < drawn.Height() && failures < 5; ++y) {
    for (Integer x = 0; x < drawn.Width() && failures < 5; ++x) {
      bool inside = false;
      for (const graphics::TRect& r : hatched)
        inside = inside || (x > r.Left && x < r.Right - 1 && y > r.Top && y < r.Bottom - 1);
      const bool hatch = inside && (x + y) % 2 == 0;
      const bool ok = hatch ? drawn.Hatched(x, y) : std::equal(drawn.At(x, y), drawn.At(x, y) + 3, plain.At(x, y));
      if (!ok) {
        ++failures;
        ADD_FAILURE() << "pixel " << x << "," << y << (hatch ? " not hatched" : " changed");
      }
    }
  }
}

TEST_F(InPlaceEditors, ARubberBandSelectionIsHatchedAndAClickBesideClearsItAndRepaints) {
  TfrxPreviewWorkspace& ws = *preview->Workspace();
  ui::TInputDriver mouse(*form);
  const auto formAt = [&](Extended x, Extended y) { return ws.ClientToForm(at(x, y)); };
  const DrawnPage plain(prepared.Pages());

  // Around A alone.
  Integer repaints = ws.InvalidateCount();
  const graphics::TPoint from = formAt(240, 0), to = formAt(360, 40);
  mouse.Drag(from.X, from.Y, to.X, to.Y, {rtl::ssShift});
  ASSERT_EQ(preview->SelectionList().Count(), 1);
  EXPECT_TRUE(page().FindObject(u"A")->IsSelected());
  EXPECT_FALSE(page().FindObject(u"B")->IsSelected());
  EXPECT_GT(ws.InvalidateCount(), repaints);
  ExpectHatchedOnly(DrawnPage(prepared.Pages()), plain, {deviceRect(250, 5, 100, 30)});

  // Shift+click adds D; both are hatched.
  repaints = ws.InvalidateCount();
  const graphics::TPoint onD = formAt(420, 60);
  mouse.ClickAt(onD.X, onD.Y, {rtl::ssShift});
  EXPECT_GT(ws.InvalidateCount(), repaints);
  ExpectHatchedOnly(DrawnPage(prepared.Pages()), plain, {deviceRect(250, 5, 100, 30), deviceRect(400, 50, 100, 30)});

  // A click beside the objects clears the selection and draws the page again, plain.
  repaints = ws.InvalidateCount();
  const graphics::TPoint empty = formAt(600, 150);
  mouse.ClickAt(empty.X, empty.Y);
  EXPECT_EQ(preview->SelectionList().Count(), 0);
  EXPECT_FALSE(page().FindObject(u"A")->IsSelected());
  EXPECT_GT(ws.InvalidateCount(), repaints);
  ExpectHatchedOnly(DrawnPage(prepared.Pages()), plain, {});
}

// A selected object is hatched on screen only: printed, or no longer selected, it is plain.
TEST_F(InPlaceEditors, ASelectedObjectIsHatchedOnScreenOnly) {
  auto& a = dynamic_cast<TfrxMemoView&>(*page().FindObject(u"A"));
  preview->SelectionList().Add(&a);
  ASSERT_TRUE(a.IsSelected());
  const Extended margin = 10 * PixelsPerMillimetre;
  const auto draw = [&](graphics::TCanvas& canvas) { a.InteractiveDraw(canvas, 1, 1, margin, margin, false); };
  const graphics::TPoint p = onCell(deviceRect(250, 5, 100, 30));
  EXPECT_TRUE(DrawnPage(draw, 400, 100).Hatched(p.X, p.Y));
  a.SetIsPrinting(true);
  EXPECT_FALSE(DrawnPage(draw, 400, 100).Hatched(p.X, p.Y));
  a.SetIsPrinting(false);
  preview->SelectionList().Remove(&a);
  EXPECT_FALSE(a.IsSelected());
  EXPECT_FALSE(DrawnPage(draw, 400, 100).Hatched(p.X, p.Y));
}

// "Highlight editable" hatches the objects the preview may edit, not the one that forbids it.
TEST_F(InPlaceEditors, HighlightEditableHatchesEveryObjectEditableInThePreview) {
  TfrxComponent& a = *page().FindObject(u"A");
  a.SetRestrictions(a.Restrictions() + TfrxRestrictions{rfDontEditInPreview});
  const DrawnPage plain(prepared.Pages());
  const DrawnPage editable(prepared.Pages(), true);
  struct Case {
    const char* name;
    graphics::TRect rect;
    bool hatched;
  };
  for (const Case& c : {Case{"A", deviceRect(250, 5, 100, 30), false}, Case{"B", deviceRect(400, 5, 100, 30), true},
                        Case{"C", deviceRect(250, 50, 100, 30), true}, Case{"D", deviceRect(400, 50, 100, 30), true}}) {
    const auto [x, y] = onCell(c.rect);
    EXPECT_EQ(editable.Hatched(x, y), c.hatched) << c.name;
    EXPECT_TRUE(std::equal(editable.At(x + 1, y), editable.At(x + 1, y) + 3, plain.At(x + 1, y))) << c.name;
  }
}

// --- The designer's editors ------------------------------------------------------

// A master data band over an Orders data set with two text objects (tags 1 and 3), one
// untagged text object with tag 2 and a picture; a page header with a text object; the
// designer's editors made for a shown form; and a data tree: the Orders fields under
// their data set node, and a Date node without data set.
class DesignerEditors : public ::testing::Test {
 protected:
  void SetUp() override {
    StartReportEngine();
    orders.SetUserName(u"Orders");
    for (const char16_t* field : {u"Id", u"Customer", u"Amount"}) orders.Fields()->Add(field);
    page = new TfrxReportPage(&report);
    auto* header = new TfrxPageHeader(page);
    header->SetBounds(0, 0, 718, 40);
    title = new TfrxMemoView(header);
    title->SetName(u"Title");
    title->SetBounds(10, 5, 100, 20);
    band = new TfrxMasterData(page);
    band->SetBounds(0, 80, 718, 60);
    band->SetBandDesignHeader(20);
    band->SetDataSet(&orders);
    memo1 = addMemo(u"Memo1", 10, 1);
    memo2 = addMemo(u"Memo2", 200, 3);
    memo3 = addMemo(u"Memo3", 400, 2);
    picture = new TfrxPictureView(band);
    picture->SetName(u"Picture1");
    picture->SetBounds(600, 10, 60, 40);

    form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
    form->SetBounds(0, 0, 800, 600);
    form->Show();
    editors = GetComponentEditorsRegistry().CreateEditorsInstances(evDesigner, form);
    tree = new ui::TTreeView(form);
    tree->SetParent(form);
    ui::TTreeNode* ordersNode = tree->AddChild(nullptr, u"Orders");
    for (const char16_t* field : {u"Id", u"Customer", u"Amount"}) tree->AddChild(ordersNode, field)->Data = &orders;
    tree->AddChild(nullptr, u"Date");

    params.EventSender = esDesigner;
    params.EditorsList = editors.get();
    params.SelectionList = &selection;
    params.Scale = 1;
  }
  void TearDown() override { app.ProcessMessages(); }

  TfrxMemoView* addMemo(const char16_t* name, Extended left, rtl::NativeInt tag) {
    auto* memo = new TfrxMemoView(band);
    memo->SetName(name);
    memo->SetBounds(left, 10, 100, 20);
    memo->SetIndexTag(tag);
    return memo;
  }
  ui::TTreeNode* node(const char16_t* text) {
    for (ui::TTreeNode* found : [&] {
           tree->FullExpand();
           return tree->VisibleNodes();
         }()) {
      if (found->Text() == text) return found;
    }
    return nullptr;
  }
  // The events of one gesture start from a fresh record that reports the finish.
  TfrxInteractiveEventsParams& fresh() {
    params.Refresh = false;
    params.Modified = false;
    params.OnFinish = [this](rtl::TObject* sender, bool refresh, bool modified) {
      finished.push_back(StringToUTF8(static_cast<TfrxComponent*>(sender)->Name()) + (refresh ? " refresh" : "") +
                         (modified ? " modified" : ""));
    };
    return params;
  }
  TfrxInPlaceDataFiledEditor& fieldEditor(TfrxComponent& object) {
    TfrxComponentEditorsManager* manager = editors->FindEditorsManager(&object);
    for (Integer i = 0; i < manager->Count(); ++i) {
      if (auto* editor = dynamic_cast<TfrxInPlaceDataFiledEditor*>(manager->Editors(i))) return *editor;
    }
    throw std::logic_error("no data-field editor");
  }
  // The object drawn as the designer draws it, with its editors' marks.
  std::unique_ptr<graphics::TBitmap> drawn(TfrxView& view) {
    auto bitmap = std::make_unique<graphics::TBitmap>();
    bitmap->SetSize(800, 200);
    bitmap->Canvas().Brush().SetColor(graphics::clWhite);
    bitmap->Canvas().FillRect(graphics::TRect{0, 0, 800, 200});
    view.SetIsDesigning(true);
    view.Draw(bitmap->Canvas(), 1, 1, 0, 0);
    return bitmap;
  }
  // A press on the middle of the drop-down button's place: the object's top right corner.
  bool pressButton(TfrxView& view) {
    const Integer x = static_cast<Integer>(view.AbsLeft() + view.Width()) - 8;
    const Integer y = static_cast<Integer>(view.AbsTop()) + 8;
    return view.MouseDown(x, y, rtl::mbLeft, {}, fresh());
  }

  ui::TApplication app{nullptr};
  TfrxUserDataSet orders{nullptr};
  TfrxReport report{nullptr};
  TfrxReportPage* page = nullptr;
  TfrxMasterData* band = nullptr;
  TfrxMemoView *title = nullptr, *memo1 = nullptr, *memo2 = nullptr, *memo3 = nullptr;
  TfrxPictureView* picture = nullptr;
  ui::TForm* form = nullptr;
  std::unique_ptr<TfrxComponentEditorsList> editors;
  ui::TTreeView* tree = nullptr;
  TfrxSelectedObjectsList selection;
  TfrxInteractiveEventsParams params;
  std::vector<std::string> finished;
};

TEST_F(DesignerEditors, DropDownButtonShowsOnlyInsideADataBandWithADataSet) {
  struct Case {
    const char* name;
    bool bandHasDataSet;
    bool inBand;
    bool button;
  };
  for (const Case& c : {Case{"in a bound band", true, true, true}, Case{"in a band without data", false, true, false},
                        Case{"in the page header", true, false, false}}) {
    SCOPED_TRACE(c.name);
    band->SetDataSet(c.bandHasDataSet ? &orders : nullptr);
    TfrxMemoView& memo = c.inBand ? *memo1 : *title;
    memo.MouseEnter(nullptr, fresh());
    const auto bitmap = drawn(memo);
    // The arrow's middle at the button's centre, 8 pixels in from the top right corner.
    const Integer right = static_cast<Integer>(memo.AbsLeft() + memo.Width());
    const Integer top = static_cast<Integer>(memo.AbsTop());
    EXPECT_EQ(bitmap->Canvas().Pixels(right - 8, top + 8) == graphics::clBlack, c.button);
    EXPECT_EQ(bitmap->Canvas().Pixels(right - 14, top + 2) != graphics::clWhite, c.button);
    EXPECT_EQ(pressButton(memo), c.button);
    EXPECT_EQ(fieldEditor(memo).PopupForm() != nullptr, c.button);
    if (TfrxPopupForm* popup = fieldEditor(memo).PopupForm()) popup->Close();
    memo.MouseLeave(0, 0, nullptr, fresh());
    // Leaving an object whose button was drawn asks for the page to be drawn again.
    EXPECT_EQ(params.Refresh, c.button);
  }
}

// A press on the button while the list is open first takes the activation from the list,
// which closes it; that press does not open it again, a later one does.
TEST_F(DesignerEditors, APressOnTheButtonWhileTheListIsOpenClosesIt) {
  // The input clock may read 0 when the list closes: that is a time like any other.
  for (const rtl::Cardinal start : {rtl::Cardinal{10000}, rtl::Cardinal{0}}) {
    SCOPED_TRACE(start);
    rtl::Cardinal now = start;
    app.Loop().SetClock([&] { return now; });
    memo1->MouseEnter(nullptr, fresh());
    ASSERT_TRUE(pressButton(*memo1));
    TfrxInPlaceDataFiledEditor& editor = fieldEditor(*memo1);
    ASSERT_NE(editor.PopupForm(), nullptr);
    // The press on the view's window activates it.
    form->BringToFront();
    app.ProcessMessages();
    ASSERT_EQ(editor.PopupForm(), nullptr);
    now += 20;
    EXPECT_TRUE(pressButton(*memo1));
    EXPECT_EQ(editor.PopupForm(), nullptr) << "the press that closed the list opened it again";
    now += 1000;
    EXPECT_TRUE(pressButton(*memo1));
    EXPECT_NE(editor.PopupForm(), nullptr);
    editor.PopupForm()->Close();
    app.ProcessMessages();
  }
  app.Loop().SetClock(nullptr);
}

// The data-field editor serves text objects and pictures alike: when it moves on to a
// picture, the text object it left is still served by the other text editors, and freeing it
// must let them go (ASan sees the next text object's editors write through it otherwise).
TEST_F(DesignerEditors, AnObjectLeftByTheSharedFieldEditorFreesItsOtherEditors) {
  auto* leaving = addMemo(u"Memo4", 10, 4);
  leaving->MouseEnter(nullptr, fresh());
  EXPECT_EQ(&fieldEditor(*leaving), &fieldEditor(*picture)) << "one editor for both classes";
  picture->MouseEnter(nullptr, fresh());
  EXPECT_EQ(fieldEditor(*picture).Component(), picture);
  EXPECT_EQ(leaving->ComponentEditors(), editors->FindEditorsManager(leaving));
  delete leaving;

  memo1->MouseEnter(nullptr, fresh());
  TfrxComponentEditorsManager* textEditors = editors->FindEditorsManager(memo1);
  for (Integer i = 0; i < textEditors->Count(); ++i) EXPECT_EQ(textEditors->Editors(i)->Component(), memo1);
  EXPECT_EQ(memo1->ComponentEditors(), textEditors);
  EXPECT_EQ(picture->ComponentEditors(), editors->FindEditorsManager(picture));
  delete picture;
  picture = nullptr;
  memo2->MouseEnter(nullptr, fresh());
  for (Integer i = 0; i < textEditors->Count(); ++i) EXPECT_EQ(textEditors->Editors(i)->Component(), memo2);
}

TEST_F(DesignerEditors, ChoosingAFieldBindsTheObjectAndTheSelectedObjectsOfItsClass) {
  memo1->SetDataField(u"Customer");
  for (TfrxComponent* selected : std::vector<TfrxComponent*>{memo1, memo2, picture}) selection.Add(selected);
  memo1->MouseEnter(nullptr, fresh());
  ASSERT_TRUE(pressButton(*memo1));
  TfrxInPlaceDataFiledEditor& editor = fieldEditor(*memo1);
  ui::TListBox& list = *editor.ListBox();
  EXPECT_EQ(StringToUTF8(list.Items()->Text()), "Id\r\nCustomer\r\nAmount\r\n");
  EXPECT_EQ(list.ItemIndex(), 1) << "the object's field is the chosen one";
  EXPECT_EQ(list.ItemHeight(), 16);
  EXPECT_EQ(list.Style(), ui::lbOwnerDrawFixed);
  EXPECT_TRUE(editor.Locked()) << "the object stays with the editor while the list is open";
  EXPECT_TRUE(finished.empty());

  // A click on the third row.
  ui::TInputDriver(*editor.PopupForm()).ClickAt(20, 2 * 16 + 8);

  for (TfrxMemoView* memo : {memo1, memo2}) {
    EXPECT_EQ(memo->DataSet(), &orders) << StringToUTF8(memo->Name());
    EXPECT_EQ(StringToUTF8(memo->DataField()), "Amount") << StringToUTF8(memo->Name());
  }
  EXPECT_EQ(picture->DataSet(), nullptr) << "another class keeps its binding";
  EXPECT_EQ(memo3->DataSet(), nullptr) << "an object not selected keeps its binding";
  EXPECT_EQ(editor.PopupForm(), nullptr);
  EXPECT_FALSE(editor.Locked());
  EXPECT_EQ(finished, std::vector<std::string>{"Memo1 refresh modified"});
}

TEST_F(DesignerEditors, FieldsDroppedFromTheDataTreeOntoAnObject) {
  struct Case {
    const char* name;
    std::vector<const char16_t*> nodes;
    bool onPicture;
    const char* field;     // the object's field afterwards ("" for none)
    const char* text;      // the text object's text afterwards
  };
  const Case cases[] = {
      {"one field", {u"Customer"}, false, "Customer", "Sum:\r\n"},
      {"one field on a picture", {u"Amount"}, true, "Amount", "Sum:\r\n"},
      {"one node without data set", {u"Date"}, false, "", "Sum:\r\n"},
      {"several nodes", {u"Id", u"Date", u"Amount"}, false, "", "Sum:\r\n[Orders.\"Id\"][Date][Orders.\"Amount\"]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (TfrxView* view : std::vector<TfrxView*>{memo1, picture}) {
      view->SetDataSet(nullptr);
      view->SetDataField(u"");
    }
    memo1->SetText(u"Sum:");
    std::vector<ui::TTreeNode*> nodes;
    for (const char16_t* text : c.nodes) nodes.push_back(node(text));
    tree->Select(nodes);
    TfrxView& target = c.onPicture ? static_cast<TfrxView&>(*picture) : *memo1;

    bool accept = false;
    EXPECT_TRUE(target.DragOver(tree, 20, 100, ui::dsDragMove, accept, fresh()));
    EXPECT_TRUE(accept);
    EXPECT_TRUE(params.Refresh);
    EXPECT_FALSE(params.Modified);
    EXPECT_TRUE(target.DragDrop(tree, 20, 100, fresh()));
    EXPECT_TRUE(params.Refresh);
    EXPECT_TRUE(params.Modified);

    EXPECT_EQ(StringToUTF8(target.DataField()), c.field);
    EXPECT_EQ(target.DataSet(), *c.field != '\0' ? &orders : nullptr);
    EXPECT_EQ(StringToUTF8(memo1->Text()), c.text);
  }
}

TEST_F(DesignerEditors, DraggingFieldsOverAnObjectHatchesIt) {
  tree->Select({node(u"Id")});
  auto grayPixels = [&] {
    const auto bitmap = drawn(*memo2);
    Integer count = 0;
    for (Integer x = 200; x < 300; ++x) {
      for (Integer y = 90; y < 110; ++y) count += bitmap->Canvas().Pixels(x, y) == graphics::clGray ? 1 : 0;
    }
    return count;
  };
  memo2->MouseEnter(nullptr, fresh());
  // The designer's own marks of a text object without frame are gray too.
  const Integer marks = grayPixels();
  bool accept = false;
  memo2->DragOver(tree, 210, 100, ui::dsDragMove, accept, fresh());
  EXPECT_GT(grayPixels(), marks + 100);
  memo2->DragOver(tree, 210, 100, ui::dsDragLeave, accept, fresh());
  EXPECT_EQ(grayPixels(), marks);
  // Something other than a data tree is not taken.
  accept = false;
  EXPECT_FALSE(memo2->DragOver(form, 210, 100, ui::dsDragMove, accept, fresh()));
  EXPECT_FALSE(accept);
}

TEST_F(DesignerEditors, TheStripAboveAMasterDataBandTakesDraggedFields) {
  tree->Select({node(u"Id")});
  struct Case {
    Integer x, y;
    bool inside;
  };
  // The band spans 0..718 across and starts at 80; its header strip is 20 high.
  for (const Case& c : {Case{10, 60, true}, Case{718, 79, true}, Case{10, 59, false}, Case{10, 80, false},
                        Case{719, 70, false}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    bool accept = false;
    EXPECT_EQ(band->DragOver(tree, c.x, c.y, ui::dsDragMove, accept, fresh()), c.inside);
    EXPECT_EQ(accept, c.inside);
  }
  // The strip is drawn hatched while fields are over it, and leaving it asks for a redraw.
  bool accept = false;
  band->DragOver(tree, 10, 70, ui::dsDragMove, accept, fresh());
  graphics::TBitmap bitmap;
  bitmap.SetSize(800, 200);
  bitmap.Canvas().Brush().SetColor(graphics::clWhite);
  bitmap.Canvas().FillRect(graphics::TRect{0, 0, 800, 200});
  band->ComponentEditors()->DrawCustomEditor(&bitmap.Canvas(), graphics::TRect{0, 80, 718, 140});
  Integer gray = 0;
  for (Integer x = 0; x < 718; ++x) gray += bitmap.Canvas().Pixels(x, 70) == graphics::clGray ? 1 : 0;
  EXPECT_GT(gray, 50);
  EXPECT_NE(bitmap.Canvas().Pixels(10, 85), graphics::clGray) << "the band itself is not hatched";
  band->MouseLeave(0, 0, nullptr, fresh());
  EXPECT_TRUE(params.Refresh);
}

TEST_F(DesignerEditors, FieldsDroppedAboveABandGoToTheObjectsTaggedWithTheirPlaces) {
  // Places 1, 2 and 3: Memo1 (tag 1) takes Id, Memo3 (tag 2) nothing (Date has no data
  // set), Memo2 (tag 3) takes Amount, and Amount goes first.
  const std::vector<ui::TTreeNode*> nodes{node(u"Id"), node(u"Date"), node(u"Amount")};
  tree->Select(nodes);
  // Each object takes its node while the tree shows that node alone; what was bound by
  // then tells the order.
  std::vector<std::string> handedOut;
  tree->OnChange = [&](rtl::TObject*, ui::TTreeNode* shown) {
    handedOut.push_back(StringToUTF8(shown->Text() + u" after " + memo1->DataField() + u"/" + memo2->DataField()));
  };

  EXPECT_FALSE(band->DragDrop(tree, 10, 100, fresh())) << "a drop on the band itself is not the strip's";
  EXPECT_EQ(memo1->DataSet(), nullptr);

  EXPECT_TRUE(band->DragDrop(tree, 10, 70, fresh()));
  EXPECT_EQ(StringToUTF8(memo1->DataField()), "Id");
  EXPECT_EQ(memo1->DataSet(), &orders);
  EXPECT_EQ(StringToUTF8(memo2->DataField()), "Amount");
  EXPECT_EQ(memo3->DataSet(), nullptr);
  EXPECT_EQ(StringToUTF8(memo3->DataField()), "");
  EXPECT_TRUE(params.Refresh);
  EXPECT_TRUE(params.Modified);
  EXPECT_EQ(handedOut, (std::vector<std::string>{"Amount after /", "Id after /Amount"})) << "last node first";
  ASSERT_EQ(tree->SelectionCount(), 3);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(tree->Selections(i), nodes[static_cast<std::size_t>(i)]);
}

}  // namespace
}  // namespace velmora::report::test
