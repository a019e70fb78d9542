/*
 * Checks the base classes of the report's object tree: who owns and who parents an object, how
 * fonts, names, anchors and alignment behave, and what is compared, copied, stored and put back
 * after printing. Most tests build a small report from nested objects, change one of them and read
 * the effect on its relatives; the report frees what hangs under it. Several tests delete objects
 * in a chosen order and count on ASan to notice a stale pointer in a selection list. The node and
 * rounding tests at the end use no report and no fixture.
 */
#include "report/core/frxClass.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "platform/rtl/Filer.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxRes.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace test;

// The fixture only registers the classes. Tests build their own reports, as some need two of them
// and others need a given order of destruction.
class frxComponentTree : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }
};

// The constructor's argument is the layout owner, here the band. Inside a report it becomes the
// Parent, while Owner is the report however deep the object sits.
TEST_F(frxComponentTree, LayoutOwnerBecomesParentAndReportOwnsTheObject) {
  TfrxReport report(nullptr);
  auto* page = new TfrxTestPage(&report);
  auto* band = new TfrxTestBand(page);
  auto* memo = new TfrxTestMemoView(band);
  EXPECT_EQ(memo->Owner(), &report);
  EXPECT_EQ(memo->Parent(), band);
  EXPECT_EQ(memo->Page(), page);
  EXPECT_EQ(memo->Report(), &report);
  EXPECT_EQ(memo->TopParent(), &report);
  EXPECT_EQ(report.TopParent(), nullptr);
  // This is the stem that CreateUniqueName puts a number after, as in TestMemo1.
  EXPECT_EQ(memo->BaseName(), u"TestMemo");

  // A plain component can own a view but has no place in the layout, so the view ends up with an
  // Owner and no Parent.
  TComponent form(nullptr);
  auto* loose = new TfrxTestMemoView(&form);
  EXPECT_EQ(loose->Owner(), &form);
  EXPECT_EQ(loose->Parent(), nullptr);

  // The parent's font reaches children that follow it.
  EXPECT_EQ(memo->Font()->Name(), u"Arial");
  // Changing the band's font makes it the band's own, so the band stops following its parent; the
  // memo still follows and takes the new name.
  band->Font()->SetName(u"Tahoma");
  EXPECT_EQ(memo->Font()->Name(), u"Tahoma");
  EXPECT_TRUE(memo->ParentFont());
  EXPECT_FALSE(band->ParentFont());
}

// Taking the parent's font again copies every value that differs, whichever one it is, and
// a child already equal to its parent still passes a later change on to its own children.
TEST_F(frxComponentTree, ParentFontCopiesWhateverDiffersAndKeepsPassingChangesDown) {
  using graphics::TFont;
  struct Case {
    const char* what;
    void (*change)(TFont&);
  };
  // Each row changes a single font value, so a comparison that overlooks that value would leave
  // the memo with its own font and fail under the name of the row.
  const Case cases[] = {
      {"name", [](TFont& f) { f.SetName(u"Courier New"); }},
      {"size", [](TFont& f) { f.SetSize(14); }},
      {"colour", [](TFont& f) { f.SetColor(graphics::clRed); }},
      {"style", [](TFont& f) { f.SetStyle({graphics::fsBold}); }},
      {"pitch", [](TFont& f) { f.SetPitch(graphics::fpFixed); }},
      {"charset", [](TFont& f) { f.SetCharset(204); }},
      {"orientation", [](TFont& f) { f.SetOrientation(900); }},
      {"resolution", [](TFont& f) { f.SetPixelsPerInch(72); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TfrxReport report(nullptr);
    auto* page = new TfrxTestPage(&report);
    auto* band = new TfrxTestBand(page);
    auto* memo = new TfrxTestMemoView(band);
    c.change(*memo->Font());
    // The change above made the font the memo's own; this call has to find the difference and copy
    // the band's values back.
    memo->SetParentFont(true);
    EXPECT_TRUE(memo->ParentFont());
    EXPECT_EQ(memo->Font()->Name(), band->Font()->Name());
    EXPECT_EQ(memo->Font()->Size(), band->Font()->Size());
    EXPECT_EQ(memo->Font()->Color(), band->Font()->Color());
    EXPECT_EQ(memo->Font()->Style(), band->Font()->Style());
    EXPECT_EQ(memo->Font()->Pitch(), band->Font()->Pitch());
    EXPECT_EQ(memo->Font()->Charset(), band->Font()->Charset());
    EXPECT_EQ(memo->Font()->Orientation(), band->Font()->Orientation());

    // Both already equal their parents: taking the font again keeps them following.
    band->SetParentFont(true);
    memo->SetParentFont(true);
    page->Font()->SetName(u"Tahoma");
    EXPECT_EQ(band->Font()->Name(), u"Tahoma");
    EXPECT_EQ(memo->Font()->Name(), u"Tahoma");
    EXPECT_TRUE(band->ParentFont());
    EXPECT_TRUE(memo->ParentFont());
  }
}

// A page of a prepared report: no report above it, only the report it came from.
class TfrxPreparedTestPage : public TfrxTestPage {
 public:
  // The report is not handed to the base class, which gets the owner alone; it is kept to answer
  // PageParentReport.
  TfrxPreparedTestPage(TComponent* owner, TfrxReport* parentReport) : TfrxTestPage(owner), parent_(parentReport) {}
  TfrxReport* PageParentReport() const override { return parent_; }

 private:
  // Borrowed: the page does not delete it, so the report has to outlive any use of this pointer.
  TfrxReport* parent_;
};

TEST_F(frxComponentTree, ObjectsLayOutWithTheirReportsOwnTextEngine) {
  TfrxReport report(nullptr), other(nullptr);
  // Nested construction gives the chain report, page, band, memo, and the memo finds its text
  // engine by way of the report at the top.
  auto* memo = new TfrxTestMemoView(new TfrxTestBand(new TfrxTestPage(&report)));
  ASSERT_NE(report.GetReportDrawText(), nullptr);
  EXPECT_NE(report.GetReportDrawText(), other.GetReportDrawText());
  EXPECT_NE(report.GetReportDrawText(), &GlobalDrawText());
  EXPECT_EQ(memo->GetGlobalReport(), &report);
  EXPECT_EQ(memo->GetDrawTextObject(), report.GetReportDrawText());

  // Without a report the page's parent report serves; without either, the global engine.
  TComponent form(nullptr);
  // The form owns this page, so there is no report above it; the search for a report goes on to
  // PageParentReport and finds the other one.
  auto* prepared = new TfrxPreparedTestPage(&form, &other);
  auto* shown = new TfrxTestMemoView(new TfrxTestBand(prepared));
  EXPECT_EQ(shown->GetGlobalReport(), &other);
  EXPECT_EQ(shown->GetDrawTextObject(), other.GetReportDrawText());
  auto* loose = new TfrxTestMemoView(&form);
  EXPECT_EQ(loose->GetGlobalReport(), nullptr);
  EXPECT_EQ(loose->GetDrawTextObject(), &GlobalDrawText());
}

TEST_F(frxComponentTree, NamesStayUniqueWithinTheReport) {
  TfrxReport report(nullptr);
  auto* page = new TfrxTestPage(&report);
  auto* memo = new TfrxTestMemoView(page);
  memo->SetName(u"memo1");
  // A change of case alone is accepted without an error, but the old spelling stays. A style item
  // differs here: it takes the new spelling.
  memo->SetName(u"Memo1");
  EXPECT_EQ(memo->Name(), u"memo1");
  auto* other = new TfrxTestMemoView(page);
  try {
    other->SetName(u"MEMO1");
    FAIL() << "no exception";
  } catch (const EDuplicateName& error) {
    EXPECT_EQ(error.Message(), u"Duplicate name");
  }
  // The refused object stays without a name instead of keeping half of the change.
  EXPECT_EQ(other->Name(), u"");
  EXPECT_EQ(report.FindObject(u"MEMO1"), memo);
  // An object marked as coming from an ancestor report may not be renamed at all, even to a free
  // name, and the message quotes its present name.
  memo->SetAncestorFlag(true);
  try {
    memo->SetName(u"Renamed");
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"Could not rename memo1, it was introduced in the ancestor report");
  }
}

TEST_F(frxComponentTree, UniqueNamesTakeTheFirstFreeNumberAndLeaveNoProbes) {
  TfrxReport report(nullptr);
  auto* page = new TfrxTestPage(&report);
  page->SetName(u"Page1");
  auto* first = new TfrxTestMemoView(page);
  first->CreateUniqueName();
  EXPECT_EQ(first->Name(), u"TestMemo1");
  // Names 2 and 3 are taken by hand, without CreateUniqueName, so the next call has to notice them
  // and go on to 4.
  for (int i = 2; i <= 3; ++i) (new TfrxTestMemoView(page))->SetName(u"TestMemo" + IntToStr(i));
  auto* fourth = new TfrxTestMemoView(page);
  fourth->CreateUniqueName();
  EXPECT_EQ(fourth->Name(), u"TestMemo4");
  // The probes TestMemo0 and TestMemoA were not left behind as names nobody has.
  auto* zero = new TfrxTestMemoView(page);
  EXPECT_NO_THROW(zero->SetName(u"TestMemo0"));
  auto* letter = new TfrxTestMemoView(page);
  EXPECT_NO_THROW(letter->SetName(u"TestMemoA"));
  // Deleting TestMemo1 opens a gap, yet the next unique name is TestMemo5: with 2, 3 and 4 still
  // in use the numbering goes on after them and does not return to 1.
  delete first;
  auto* refill = new TfrxTestMemoView(page);
  refill->CreateUniqueName();
  EXPECT_EQ(refill->Name(), u"TestMemo5");
}

TEST_F(frxComponentTree, AnchorsFollowWidthChangesBeyondTheTolerance) {
  TfrxReport report(nullptr);
  auto* band = new TfrxTestBand(&report);
  band->SetWidth(100);
  auto* loose = new TfrxTestMemoView(band);
  loose->SetAnchors({});
  loose->SetLeft(10);
  auto* right = new TfrxTestMemoView(band);
  right->SetAnchors({fraTop, fraRight});
  right->SetLeft(50);
  auto* stretched = new TfrxTestMemoView(band);
  stretched->SetAnchors({fraLeft, fraTop, fraRight});
  stretched->SetWidth(20);

  // A growth of 0.005 is below the tolerance, so no child moves.
  band->SetWidth(100.005L);
  EXPECT_EQ(loose->Left(), 10);
  EXPECT_EQ(right->Left(), 50);
  // The growth now counts from 100.005, not from 100, so it is 1.18. The view anchored on the
  // right moves from 50 to 51.18 and the one anchored on both sides widens from 20 to 21.18, while
  // the view without anchors moves by a whole unit, from 10 to 11.
  band->SetWidth(100.005L + 1.18L);
  EXPECT_EQ(loose->Left(), 11);
  EXPECT_NEAR(static_cast<double>(right->Left()), 51.18, 1e-9);
  EXPECT_NEAR(static_cast<double>(stretched->Width()), 21.18, 1e-9);
}

TEST_F(frxComponentTree, AlignedViewsPackAgainstTheirNeighbours) {
  TfrxReport report(nullptr);
  auto* band = new TfrxTestBand(&report);
  band->SetBounds(0, 0, 500, 50);
  // The alignment is set before the bounds, and nothing moves until AlignChildren runs, so every
  // view starts from the place given here.
  auto view = [band](TfrxAlign align, Extended left, Extended top, Extended width, Extended height) {
    auto* memo = new TfrxTestMemoView(band);
    memo->SetAlignInParent(align);
    memo->SetBounds(left, top, width, height);
    return memo;
  };
  // The first four views, the fixed one and the hidden one share the row from 0 to 20. The lone
  // view lies between 22 and 24, where no other view reaches, so it has no neighbour to stop at.
  auto* a = view(baLeft, 100, 0, 50, 20);
  auto* b = view(baLeft, 200, 0, 60, 20);
  auto* d = view(baWidth, 250, 0, 10, 20);
  auto* c = view(baRight, 300, 0, 40, 20);
  auto* lone = view(baLeft, 5, 22, 30, 2);
  auto* centred = view(baCenter, 400, 26, 100, 5);
  auto* bottom = view(baBottom, 0, 26, 30, 10);
  auto* fixed = view(baNone, 70, 0, 5, 20);
  auto* hidden = view(baHidden, 90, 0, 5, 20);
  band->AlignChildren();
  // The fixed view ends at 70 + 5 = 75. The hidden view ends at 95, closer to this one's start at
  // 100, but it does not count as a neighbour.
  EXPECT_EQ(a->Left(), 75);  // packed against the fixed view on its left
  // Each view starts where the one before it ends: 75 + 50 = 125, then 125 + 60 = 185.
  EXPECT_EQ(b->Left(), 125);
  EXPECT_EQ(d->Left(), 185);
  EXPECT_EQ(c->Left(), 460);
  // The right-aligned view goes to 500 - 40 = 460, and this one fills what is left, 460 - 185 =
  // 275. It was created before the right-aligned view, so the order of creation does not decide
  // the result.
  EXPECT_EQ(d->Width(), 275);
  EXPECT_EQ(lone->Left(), 0);
  // Centred across the band: (500 - 100) / 2 = 200. The bottom view below is set by height in the
  // same way, 50 - 10 = 40.
  EXPECT_EQ(centred->Left(), 200);
  EXPECT_EQ(bottom->Top(), 40);
  EXPECT_EQ(fixed->Left(), 70);
  EXPECT_EQ(hidden->Left(), 90);

  // A client view takes the whole band, whatever other views already lie there.
  auto* client = view(baClient, 1, 2, 3, 4);
  band->AlignChildren();
  EXPECT_EQ(client->Left(), 0);
  EXPECT_EQ(client->Width(), 500);
  EXPECT_EQ(client->Height(), 50);
}

// A view that stays where it is still aligns what it holds.
TEST_F(frxComponentTree, AStillViewAlignsWhatItHolds) {
  TfrxReport report(nullptr);
  auto* band = new TfrxTestBand(&report);
  band->SetBounds(0, 0, 500, 50);
  auto* holder = new TfrxTestMemoView(band);
  holder->SetAlignInParent(baNone);
  holder->SetBounds(10, 5, 100, 30);
  auto* inner = new TfrxTestMemoView(holder);
  inner->SetAlignInParent(baClient);
  inner->SetBounds(1, 2, 3, 4);
  band->AlignChildren();
  EXPECT_EQ(holder->Left(), 10);
  // The position is relative to the holder, so filling it means starting at 0 and not at the
  // holder's own 10.
  EXPECT_EQ(inner->Left(), 0);
  EXPECT_EQ(inner->Width(), 100);
  EXPECT_EQ(inner->Height(), 30);
}

TEST_F(frxComponentTree, HitTestsWidenLinesByFourPixels) {
  TfrxReport report(nullptr);
  auto* band = new TfrxTestBand(&report);
  band->SetBounds(0, 100, 500, 50);
  auto* vertical = new TfrxTestMemoView(band);
  // Hit tests use absolute coordinates. The band's top is 100, so this line of no width runs at x
  // = 20 from y = 105 to 135.
  vertical->SetBounds(20, 5, 0, 30);
  struct Case {
    Extended x, y;
    bool inside;
  };
  // The margin applies across the line, from 20 - 4 = 16 to 20 + 4 = 24, with both limits inside.
  // It does not lengthen the line: y = 136 is only one past the end and misses.
  const Case cases[] = {{16, 110, true}, {24, 110, true}, {15.9L, 110, false}, {24.1L, 110, false}, {20, 136, false}};
  for (const Case& c : cases) EXPECT_EQ(vertical->IsContain(c.x, c.y), c.inside) << c.x << "," << c.y;
  auto* horizontal = new TfrxTestMemoView(band);
  // This line lies at y = 100 + 10 = 110, so 114 is the last y that still hits it.
  horizontal->SetBounds(0, 10, 40, 0);
  EXPECT_TRUE(horizontal->IsContain(10, 114));
  EXPECT_FALSE(horizontal->IsContain(10, 114.5L));
  // The test against a rectangle has no such margin: one that starts at x = 21, a single pixel
  // beside the line, does not touch it.
  EXPECT_TRUE(vertical->IsInRect(MakeFrxRect(20, 105, 20, 135)));
  EXPECT_FALSE(vertical->IsInRect(MakeFrxRect(21, 105, 30, 135)));
}

TEST_F(frxComponentTree, AssignCopiesOwnPropertiesAndDropsTheTargetsChildren) {
  TfrxReport report(nullptr);
  auto* source = new TfrxTestBand(&report);
  source->SetName(u"Source");
  source->SetBounds(1, 2, 3, 4);
  (new TfrxTestMemoView(source))->SetName(u"SourceChild");
  auto* target = new TfrxTestBand(&report);
  target->SetName(u"Target");
  (new TfrxTestMemoView(target))->SetName(u"TargetChild");
  // Assign takes over the geometry but neither the name nor the children. What the target held
  // before is removed from the report as well, so its names are no longer found.
  target->Assign(source);
  EXPECT_EQ(target->Objects().Count(), 0);
  EXPECT_EQ(target->Left(), 1);
  EXPECT_EQ(target->Height(), 4);
  EXPECT_EQ(target->Name(), u"Target");
  EXPECT_EQ(report.FindObject(u"TargetChild"), nullptr);
  EXPECT_EQ(source->Objects().Count(), 1);
}

TEST_F(frxComponentTree, DifferenceTextsListWhatDiffers) {
  TfrxReport report(nullptr);
  auto* band = new TfrxTestBand(&report);
  auto* reference = new TfrxTestMemoView(band);
  auto* copy = new TfrxTestMemoView(band);
  reference->SetBounds(10, 20, 30, 40);
  copy->SetBounds(10, 25.5L, 30, 40);
  EXPECT_EQ(copy->Diff(reference), u" t=\"25.5\"");
  // Font styles are written as bits, 1 for bold plus 4 for underline. Changing the font also ends
  // the link to the parent's font, hence the extra ParentFont.
  copy->Font()->SetStyle({graphics::fsBold, graphics::fsUnderline});
  EXPECT_EQ(copy->Diff(reference), u" t=\"25.5\" Font.Style=\"5\" ParentFont=\"0\"");
  band->SetTop(7);
  auto* otherBand = new TfrxTestBand(&report);
  otherBand->SetTop(7);
  // A band writes its top even when it equals that of the other band; views leave out equal
  // values.
  EXPECT_EQ(band->Diff(otherBand), u" t=\"7\"");
  reference->SetName(u"M1");
  reference->SetHAlign(haCenter);
  // AllDiff uses full property names in place of the short ones and does not mention the object's
  // name, M1.
  EXPECT_EQ(reference->AllDiff(nullptr), u"Left=\"10\" Top=\"20\" Width=\"30\" Height=\"40\" HAlign=\"haCenter\"");
}

// Sizes are points: a height at another resolution may be the same size, and the same
// height another size.
TEST_F(frxComponentTree, DifferenceTextsCompareFontSizesInPoints) {
  TfrxReport report(nullptr);
  auto* band = new TfrxTestBand(&report);
  auto* reference = new TfrxTestMemoView(band);
  auto* copy = new TfrxTestMemoView(band);
  // Both objects leave their parent's font first; otherwise changing the copy's font would add
  // ParentFont to each expected text.
  reference->SetParentFont(false);
  copy->SetParentFont(false);
  ASSERT_EQ(reference->Font()->Height(), -13);
  struct Case {
    const char* name;
    Integer pixelsPerInch;
    Integer height;
    const char16_t* expected;
  };
  // Points are the height times 72 over the resolution, rounded: 13 * 72 / 96 = 9.75 gives 10 and
  // 17 * 72 / 120 = 10.2 gives 10 too, so nothing is written. But 13 * 72 / 120 = 7.8 gives 8, and
  // 16 * 72 / 96 is 12.
  const Case cases[] = {
      {"the same height", 96, -13, u""},
      {"the same size at another resolution", 120, -17, u""},
      {"the same height at another resolution", 120, -13, u" Font.Size=\"8\""},
      {"another height", 96, -16, u" Font.Size=\"12\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The height is set last, so it is the table's value whatever the change of resolution does to
    // it. Each row sets both, so nothing carries over between rows.
    copy->Font()->SetPixelsPerInch(c.pixelsPerInch);
    copy->Font()->SetHeight(c.height);
    EXPECT_EQ(copy->Diff(reference), c.expected);
  }
}

TEST_F(frxComponentTree, SelectionListFollowsTheObjects) {
  TfrxSelectedObjectsList selection;
  TfrxTestMemoView loose(nullptr);
  TfrxNode notAComponent;
  selection.Add(&loose);
  EXPECT_TRUE(loose.IsSelected());
  // A node that is no component is ignored, so both lists still count one.
  selection.Add(&notAComponent);
  EXPECT_EQ(selection.Count(), 1);
  EXPECT_EQ(selection.InspSelectedObjects().Count(), 1);
  selection.Remove(&loose);
  EXPECT_FALSE(loose.IsSelected());
  EXPECT_EQ(selection.InspSelectedObjects().Count(), 0);
  EXPECT_TRUE(selection.Updated());
}

// An object of a report with neither designer nor preview is still linked to the list it was
// added to, so freeing it takes it out (ASan sees the list read a freed object otherwise).
TEST_F(frxComponentTree, AFreedObjectLeavesTheSelectionList) {
  TfrxReport report(nullptr);
  auto* page = new TfrxTestPage(&report);
  auto* kept = new TfrxMemoView(page);
  auto* freed = new TfrxMemoView(page);
  TfrxSelectedObjectsList selection;
  selection.Add(kept);
  selection.Add(freed);
  EXPECT_TRUE(freed->IsSelected());
  EXPECT_EQ(freed->SelectList(), &selection);
  delete freed;
  ASSERT_EQ(selection.Count(), 1);
  EXPECT_EQ(selection.Items(0), kept);
  EXPECT_EQ(selection.InspSelectedObjects().Count(), 1);
  // Clearing the list also takes the selection mark off the objects, not just the entries out of
  // the list.
  selection.Clear();
  EXPECT_FALSE(kept->IsSelected());
}

// An object taken out of the list with Extract is no longer selected by it: freeing the
// list and then the object, or the object and then the list, reaches nothing freed (ASan).
TEST_F(frxComponentTree, AnObjectExtractedFromTheSelectionListLetsGoOfIt) {
  for (const bool listFirst : {true, false}) {
    SCOPED_TRACE(listFirst ? "list freed first" : "object freed first");
    TfrxReport report(nullptr);
    auto* page = new TfrxTestPage(&report);
    auto* extracted = new TfrxMemoView(page);
    // Held by a pointer so that the test can free the list before or after the object.
    auto selection = std::make_unique<TfrxSelectedObjectsList>();
    selection->Add(extracted);
    ASSERT_EQ(extracted->SelectList(), selection.get());
    EXPECT_EQ(selection->Extract(extracted), extracted);
    EXPECT_FALSE(extracted->IsSelected());
    EXPECT_EQ(extracted->SelectList(), nullptr);
    EXPECT_EQ(selection->InspSelectedObjects().Count(), 0);
    if (listFirst) {
      selection.reset();
      delete extracted;
    } else {
      delete extracted;
      EXPECT_EQ(selection->Count(), 0);
      selection.reset();
    }
  }
}

// A preview that only holds its selection list.
class TfrxSelectingPreview : public TfrxCustomPreview {
  VELMORA_CLASS(TfrxSelectingPreview, TfrxCustomPreview)

 public:
  explicit TfrxSelectingPreview(TComponent* owner) : TfrxCustomPreview(owner) {}
  // Accepts any report and any pages without keeping them.
  bool Init(TfrxReport*, TfrxCustomPreviewPages*) override { return true; }
};

// An object may sit in a list its link does not name: a list of its own while the report
// shows a preview (whose list the link then names), or a second list. Freeing it takes it
// out of every list that holds it (ASan sees a list read a freed object otherwise).
TEST_F(frxComponentTree, AFreedObjectLeavesEveryListThatHoldsIt) {
  for (const bool withPreview : {true, false}) {
    SCOPED_TRACE(withPreview ? "another list than the preview's" : "two lists");
    TfrxReport report(nullptr);
    TfrxSelectingPreview preview(nullptr);
    if (withPreview) report.SetPreview(&preview);
    auto* page = new TfrxTestPage(&report);
    auto* kept = new TfrxMemoView(page);
    auto* freed = new TfrxMemoView(page);
    TfrxSelectedObjectsList first, second;
    for (TfrxComponent* object : {kept, freed}) {
      first.Add(object);
      if (!withPreview) second.Add(object);
    }
    delete freed;
    for (TfrxSelectedObjectsList* list : {&first, &second}) {
      // With a preview the second list was never filled, so it stays empty; every other list must
      // have lost the freed object and kept the other one.
      ASSERT_EQ(list->Count(), withPreview && list == &second ? 0 : 1);
      if (list->Count() > 0) {
        EXPECT_EQ(list->Items(0), kept);
      }
    }
    EXPECT_EQ(preview.SelectionList().Count(), 0);
    first.Clear();
    second.Clear();
    // The preview is declared after the report and is destroyed before it, so the report has to
    // let go of it here.
    report.SetPreview(nullptr);
  }
}

TEST_F(frxComponentTree, AfterPrintPutsBackTheGeometryBeforePrintSaw) {
  TfrxReport report(nullptr);
  auto* component = new TfrxReportComponent(new TfrxTestPage(&report));
  component->SetBounds(10, 20, 30, 40);
  // Two rounds, growing to 55 and then to 90, show that BeforePrint saves the geometry anew each
  // time and that nothing of the first growth remains for the second.
  for (Extended grown : {55.0L, 90.0L}) {
    component->BeforePrint();
    component->GetData();
    component->SetBounds(11, 25, 31, grown);
    // Between the two calls the real bounds follow the grown size, not the saved one.
    const TfrxRect bounds = component->GetRealBounds();
    EXPECT_EQ(bounds.Right - bounds.Left, 31);
    EXPECT_EQ(bounds.Bottom - bounds.Top, grown);
    component->AfterPrint();
    EXPECT_EQ(component->Left(), 10);
    EXPECT_EQ(component->Top(), 20);
    EXPECT_EQ(component->Width(), 30);
    EXPECT_EQ(component->Height(), 40);
  }
  EXPECT_EQ(component->GetSaveToComponent(), component);
  EXPECT_EQ(component->OriginalObjectsCount, -1);
}

TEST_F(frxComponentTree, DialogComponentsSitOnTheDataPageAndKeepTheirPlaceInForms) {
  TfrxReport report(nullptr);
  auto* data = new TfrxDataPage(&report);
  EXPECT_EQ(data->Width(), 1000);
  EXPECT_EQ(data->Height(), 1000);
  EXPECT_EQ(data->GetDescription(), u"Data page");

  auto* component = new TfrxDialogComponent(data);
  EXPECT_FALSE(component->frComponentStyle().Contains(csPreviewVisible));
  EXPECT_EQ(component->Width(), 28);
  EXPECT_EQ(component->Height(), 28);
  component->SetComponent(new TComponent(nullptr));
  component->SetComponent(new TComponent(nullptr));  // the first one is freed (ASan)
  // The place is stored in whole pixels: 60.4 becomes 60 and 20.6 becomes 21.
  component->SetLeft(60.4L);
  component->SetTop(20.6L);
  const TBytes stored = TWriter::WriteDefinedProperties(component, &report);
  auto* copy = new TfrxDialogComponent(data);
  TReader::ReadDefinedProperties(stored, copy, &report);
  EXPECT_EQ(copy->Left(), 60);
  EXPECT_EQ(copy->Top(), 21);

  // Outside a report nothing is written, but a stored place is still read.
  TfrxDialogComponent loose(nullptr);
  EXPECT_TRUE(TWriter::WriteDefinedProperties(&loose, nullptr).empty());
  TReader::ReadDefinedProperties(stored, &loose, nullptr);
  EXPECT_EQ(loose.Left(), 60);
  EXPECT_EQ(loose.Top(), 21);
}

TEST(frxNode, FilesAreCountedUpTheTree) {
  // The callbacks append to a vector that is declared after the root and so is destroyed first.
  TfrxNode root;
  std::vector<String> events;
  root.OnAddItem = [&events](const String& name, bool, TObject*) { events.push_back(u"+" + name); };
  root.OnRemoveItem = [&events](const String& name, bool, TObject*) { events.push_back(u"-" + name); };
  TfrxNode* folder = root.Add(u"pages");
  TfrxNode* one = folder->Add(u"one.bin", new TMemoryStream);
  folder->Add(u"two.bin", new TMemoryStream);
  EXPECT_EQ(folder->FilesCount(), 2);
  EXPECT_EQ(root.FilesCount(), 2);
  // RemoveNode takes the node out of the tree and lowers the count on every level, but does not
  // free it; the test deletes it itself.
  folder->RemoveNode(one);
  EXPECT_EQ(folder->FilesCount(), 1);
  EXPECT_EQ(root.FilesCount(), 1);
  delete one;

  // The flag true makes the search go down into folders, and case is ignored; with false only the
  // root's own children are looked at, and pages is the only one.
  EXPECT_EQ(root.Find(u"TWO.BIN", true), folder->GetNode(0));
  EXPECT_EQ(root.Find(u"two.bin", false), nullptr);
  EXPECT_EQ(root.Find(folder->GetNode(0)->ObjectData(), true), folder->GetNode(0));

  // A renamed node is found under its new name only; a replaced owned stream is freed.
  TfrxNode* two = folder->GetNode(0);
  events.clear();
  two->SetName(u"renamed.bin");
  // Listeners see a rename as a removal under the old name followed by an addition under the new
  // one.
  EXPECT_EQ(events, (std::vector<String>{u"-two.bin", u"+renamed.bin"}));
  EXPECT_EQ(folder->Find(u"renamed.bin"), two);
  EXPECT_EQ(folder->Find(u"two.bin"), nullptr);
  two->SetObjectData(new TMemoryStream);
  two->SetOriginalName(u"orig");
  EXPECT_EQ(root.FilesCount(), 2);
}

// A node made the way a transport's GetStream makes it (named, then given its original
// name and its stream) takes away what it added when it is removed or cleared, whether the
// root listens or not.
TEST(frxNode, AStreamNodeLeavesNoCountBehind) {
  for (bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "root with events" : "root without events");
    for (bool clear : {false, true}) {
      TfrxNode root;
      if (listening) {
        root.OnAddItem = [](const String&, bool, TObject*) {};
        root.OnRemoveItem = [](const String&, bool, TObject*) {};
      }
      root.Add(u"kept.bin", new TMemoryStream);
      // The node is added without a stream and gets one afterwards, so the count is raised outside
      // Add and has to be lowered again all the same.
      TfrxNode* node = root.Add(u"page1.bin");
      node->SetOriginalName(u"page1.bin");
      node->SetObjectData(new TMemoryStream);
      if (clear) {
        root.Clear();
        EXPECT_EQ(root.FilesCount(), 0);
      } else {
        root.RemoveNode(node);
        delete node;
        EXPECT_EQ(root.FilesCount(), 1);
      }
    }
  }
}

// A shift item that keeps the names of the components it was told to forget.
class ForgettingShiftItem : public TfrxShiftObject {
 public:
  // The name is copied because the component is being destroyed and a pointer to it would soon be
  // stale.
  void ForgetObject(TfrxReportComponent* component) override { forgotten.push_back(component->Name()); }
  std::vector<String> forgotten;
};

TEST_F(frxComponentTree, ADestroyedComponentIsForgottenByItsShiftItem) {
  ForgettingShiftItem item;
  auto page = std::make_unique<TfrxReportComponent>(nullptr);
  page->SetName(u"Band1");
  auto* attached = new TfrxReportComponent(page.get());
  attached->SetName(u"Attached");
  // No report is involved here, so the parent is set by hand; it is the parent that takes the
  // object along when it is destroyed.
  attached->SetParent(page.get());
  attached->FShiftObject = &item;
  // This one has no shift item, so its destruction must not add a name to the list.
  auto* detached = new TfrxReportComponent(page.get());
  detached->SetName(u"Detached");
  detached->SetParent(page.get());
  auto* alone = new TfrxReportComponent(nullptr);
  alone->SetName(u"Alone");
  alone->FShiftObject = &item;
  delete alone;
  EXPECT_EQ(item.forgotten, std::vector<String>{u"Alone"});
  page.reset();
  EXPECT_EQ(item.forgotten, (std::vector<String>{u"Alone", u"Attached"})) << "children go with their parent";
}

// Drawing rounds through its own inline conversion; every coordinate it gives must be the
// one Round gives, halves to even on both sides of zero, and a value Round refuses must
// still raise.
TEST(frxRounding, DrawingRoundsAsRoundDoes) {
  // Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2, and the same
  // holds below zero. The last two values are the limits of a 32-bit integer.
  const Extended values[] = {0,     0.5L,     1.5L,     2.5L,    -0.5L,   -1.5L,      -2.5L,  96 * 1.25L,
                             1e-300L, 0.49999L, 0.50001L, 793.5L, 794.5L,  1122.4999L, -20.5L, 12345.678L,
                             2147483647.0L, -2147483648.0L};
  for (const Extended value : values) {
    EXPECT_EQ(detail::rnd(value), static_cast<Integer>(Round(value))) << static_cast<double>(value);
  }
  // Besides NaN and infinity, 1e19 lies beyond the 64-bit range, which ends near 9.22e18, so no
  // integer can stand for it.
  for (const Extended bad : {std::numeric_limits<Extended>::quiet_NaN(), std::numeric_limits<Extended>::infinity(),
                             Extended{1e19L}, Extended{-1e19L}}) {
    EXPECT_THROW(detail::rnd(bad), EInvalidOp);
  }
}

}  // namespace
}  // namespace velmora::report
