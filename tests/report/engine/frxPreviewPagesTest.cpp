/*
 * Drives the store of prepared pages the way the report engine does and reads the results back
 * from its XML items, its rebuilt page objects and the pixels it draws. The first tests cover the
 * name dictionary and the outline, a table of small cases covers the rest of the filling protocol,
 * and the later tests rebuild, edit, draw and export whole pages. Nearly all tests build a
 * PreparedReport of their own, change its design objects before Run, since Run stores them as they
 * stand at that moment, and then work through Pages(). Drawing is checked either against a second,
 * freshly drawn report or against poppler's picture of the exported PDF.
 */
#include "report/engine/frxPreviewPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/rtl/Numbers.h"
#include "report/core/frxDMPClass.h"
#include "tests/report/engine/LetterProfiles.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"

namespace velmora::report::test {
namespace {

// AddUnique enters the name it makes, while CreateUniqueName only proposes one: b10 and m3 are
// handed out below, yet the count stays at 11, two m names and nine b names.
TEST(TfrxDictionaryTest, UniqueNamesCountUpAndLeaveNoProbesBehind) {
  TfrxDictionary dictionary;
  EXPECT_EQ(dictionary.AddUnique(u"m", u"Page0.Memo1", nullptr), u"m1");
  EXPECT_EQ(dictionary.AddUnique(u"m", u"Page0.Memo2", nullptr), u"m2");
  // Nine names entered by hand take up all the single digits, so the next free name has to go to
  // two digits, b10.
  for (int i = 1; i <= 9; ++i) dictionary.Add(u"b" + IntToStr(i), u"Page0.Band" + IntToStr(i), nullptr);
  EXPECT_EQ(dictionary.CreateUniqueName(u"b"), u"b10");
  // The probes b0 and bA are gone: only the eleven real names remain.
  EXPECT_EQ(dictionary.Names().Count(), 11);
  EXPECT_EQ(dictionary.Names().IndexOf(u"b0"), -1);
  EXPECT_EQ(dictionary.Names().IndexOf(u"bA"), -1);
  EXPECT_EQ(dictionary.CreateUniqueName(u"m"), u"m3");
  EXPECT_EQ(dictionary.GetSourceName(u"b7"), u"Page0.Band7");
  // Unknown names give an empty source name and a null object, not a failure.
  EXPECT_EQ(dictionary.GetSourceName(u"zz"), u"");
  EXPECT_EQ(dictionary.GetObject(u"zz"), nullptr);
  // A duplicate keeps its first entry.
  dictionary.Add(u"m1", u"Page9.Other", nullptr);
  EXPECT_EQ(dictionary.GetSourceName(u"m1"), u"Page0.Memo1");
  // Names compare ignoring case, for lookups and for duplicates alike.
  dictionary.Add(u"M2", u"Page9.Other", nullptr);
  EXPECT_EQ(dictionary.GetSourceName(u"M2"), u"Page0.Memo2");
  EXPECT_EQ(dictionary.GetSourceName(u"B7"), u"Page0.Band7");
  EXPECT_EQ(dictionary.Names().Count(), 11);
}

class TfrxOutlineTest : public ::testing::Test {
 protected:
  // The order of these members matters: pages and outline are references into the report that
  // fixture owns, and members are initialised in the order they are declared.
  PreparedReport fixture;
  TfrxPreviewPages& pages = fixture.Pages();
  TfrxCustomOutline& outline = *pages.Outline();
};

// AddItem makes the new entry the current one, so a second AddItem without a LevelUp between them
// nests below the first. GetItem counts within the current level, which is why index 0 is Totals
// at the root and A < B after LevelDown(0).
TEST_F(TfrxOutlineTest, AddItemWritesTextPageTopAndDescends) {
  outline.LevelRoot();
  EXPECT_EQ(outline.GetCurPosition(), nullptr);
  pages.SetCurPage(2);
  outline.AddItem(u"Totals", 120);
  TfrxXMLItem* item = outline.CurItem();
  EXPECT_EQ(item->Text(), u"text=\"Totals\" page=\"2\" top=\"120\"");
  // The less-than sign has special meaning in XML; the text must come back unchanged from GetItem
  // at the end.
  outline.AddItem(u"A < B", 5);
  outline.LevelUp();
  outline.LevelUp();
  outline.LevelUp();  // stays at the root
  EXPECT_EQ(outline.CurItem(), static_cast<TfrxOutline&>(outline).Root());
  String text;
  Integer page = -1;
  Integer top = -1;
  outline.GetItem(0, text, page, top);
  EXPECT_EQ(text, u"Totals");
  EXPECT_EQ(page, 2);
  EXPECT_EQ(top, 120);
  outline.LevelDown(0);
  outline.GetItem(0, text, page, top);
  EXPECT_EQ(text, u"A < B");
}

// The entry handed to ShiftItems stays put and the sibling after it moves. Moved goes from page 3,
// top 700, to page 4, top 50, a shift of -650, and the same shift takes its child Inside from 720
// to 70, so the distance of 20 between them is kept.
TEST_F(TfrxOutlineTest, ShiftItemsMovesTheNextSiblingAndItsEntriesToTheNextPage) {
  outline.LevelRoot();
  pages.SetCurPage(1);
  outline.AddItem(u"From", 100);
  outline.LevelUp();
  pages.SetCurPage(3);
  outline.AddItem(u"Moved", 700);
  outline.AddItem(u"Inside", 720);
  outline.LevelUp();
  outline.LevelUp();
  // Two LevelUp calls lead from Inside past Moved to the root, so Later becomes a sibling of Moved
  // and not its child.
  outline.AddItem(u"Later", 800);
  outline.LevelUp();
  TfrxXMLItem* root = static_cast<TfrxOutline&>(outline).Root();
  outline.ShiftItems(root->Items(0), 50);
  EXPECT_EQ(root->Items(1)->Prop(u"page"), u"4");
  EXPECT_EQ(root->Items(1)->Prop(u"top"), u"50");
  EXPECT_EQ(root->Items(1)->Items(0)->Prop(u"page"), u"4");
  EXPECT_EQ(root->Items(1)->Items(0)->Prop(u"top"), u"70");
  EXPECT_EQ(root->Items(2)->Prop(u"top"), u"800");  // later siblings stay
  // A null entry must be accepted and change nothing; the single root entry counted below depends
  // only on DeleteItems.
  outline.ShiftItems(nullptr, 10);
  // The root holds From, Moved and Later at this point, and one entry is left afterwards, so a
  // single call takes two of them away.
  outline.DeleteItems(root->Items(0));
  EXPECT_EQ(root->Count(), 1);
}

// An outline as deep as a script that adds a level per row makes it: moved to the next
// page, appended to another report and freed with both, without running out of stack.
TEST_F(TfrxOutlineTest, AnOutlineDeeperThanTheStackIsShiftedAppendedAndFreed) {
  // Each AddItem in the loop descends one level, so the outline becomes a single chain of 100000
  // entries. Code that called itself once per level would need as many stack frames.
  constexpr Integer kDepth = 100000;
  fixture.Run(2, 1);
  outline.LevelRoot();
  pages.SetCurPage(0);
  outline.AddItem(u"From", 0);
  outline.LevelRoot();
  for (Integer i = 0; i < kDepth; ++i) outline.AddItem(u"Level " + IntToStr(i), i);
  TfrxXMLItem* root = static_cast<TfrxOutline&>(outline).Root();
  // The last two root entries are From and the head of the chain, Level 0. Run has put an entry of
  // its own in front of them, so the index is counted from the end.
  const Integer from = root->Count() - 2;
  // Level 0 moves from top 0 to 10 and the whole chain with it, so the deepest entry, Level 99999,
  // ends at 99999 + 10 = 100009 on page 1.
  outline.ShiftItems(root->Items(from), 10);
  // Walks down in a loop, so that the check itself uses no stack per level.
  const auto deepest = [](TfrxXMLItem* item) {
    while (item->Count() > 0) item = item->Items(item->Count() - 1);
    return item;
  };
  EXPECT_EQ(deepest(root->Items(from + 1))->Text(),
            u"text=\"Level " + IntToStr(kDepth - 1) + u"\" page=\"1\" top=\"" + IntToStr(kDepth - 1 + 10) + u"\"");

  PreparedReport other;
  other.Run(1, 1);
  // The other report has one page already, so page numbers in the appended outline rise by one,
  // and the chain's page 1 becomes 2.
  other.Pages().AddFrom(fixture.report.get());
  TfrxXMLItem* theirRoot = static_cast<TfrxOutline*>(other.Pages().Outline())->Root();
  // Page 1 of this report is page 2 of the other.
  EXPECT_EQ(deepest(theirRoot->Items(theirRoot->Count() - 1))->Text(),
            u"text=\"Level " + IntToStr(kDepth - 1) + u"\" page=\"2\" top=\"" + IntToStr(kDepth - 1 + 10) + u"\"");
}

// The engine's protocol against the Parts' vectors: each case drives the pages and reads
// back a text.
struct VectorCase {
  // Becomes part of the test's name in googletest, so it must be unique in the table and hold only
  // ASCII letters, digits and underscores.
  const char* id;
  const char* name;
  // Gets a newly built report that has not been run; each case fills it itself, either with Run or
  // call by call, and packs all it wants checked into one string.
  std::function<String(PreparedReport&)> run;
  String expected;
};

// Joins the left and top of a stored item as text, for example 100,200, so that a case can compare
// positions without converting numbers.
String attributes(TfrxXMLItem* item) { return item->Prop(u"l") + u"," + item->Prop(u"t"); }

const VectorCase kVectors[] = {
    {"PasteObjects",
     "PasteObjects moves the cut group to the given position",
     [](PreparedReport& f) {
       // No data rows are needed: the cut group is made by hand from two b9 items placed after
       // what Run has stored.
       f.Run(1, 0);
       TfrxPreviewPages& pages = f.Pages();
       pages.SetCurPage(0);
       TfrxXMLItem* page = pages.CurPageItem();
       // Taken before the two items are added, so it is the index of the first of them. CutObjects
       // takes away everything from there on, and PasteObjects puts the group back at the same
       // index.
       const Integer position = pages.GetCurPosition();
       page->Add(u"b9")->SetText(u"l=\"10\" t=\"20\"");
       page->Add(u"b9")->SetText(u"l=\"30\" t=\"50\"");
       pages.CutObjects(position);
       EXPECT_EQ(pages.GetCurPosition(), position);
       // The group moves as one, with its smallest left and top, 10 and 20, landing on 100 and
       // 200. The second item keeps its distance: 30 + 90 = 120 and 50 + 180 = 230.
       pages.PasteObjects(100, 200);
       return attributes(page->Items(position)) + u";" + attributes(page->Items(position + 1));
     },
     u"100,200;120,230"},
    {"AnchorPages",
     "Anchor pages count from 1, and an unknown anchor is page 1",
     [](PreparedReport& f) {
       f.Run(5, 1);
       // SetCurPage counts from 0, so index 4 is the fifth page. The anchor is then looked up in
       // lower case, so the search must ignore case to find it.
       f.Pages().SetCurPage(4);
       f.Pages().AddAnchor(u"Fifth");
       return IntToStr(f.Pages().GetAnchorPage(u"fifth")) + u"," + IntToStr(f.Pages().GetAnchorPage(u"none"));
     },
     u"5,1"},
    {"LogicalGroup",
     "A logical group of pages 3..5 gets t = 3, the group before keeps its own",
     [](PreparedReport& f) {
       TfrxPreviewPages& pages = f.Pages();
       pages.Initialize();
       pages.BeginPass();
       pages.AddSourcePage(f.design);
       String result;
       for (Integer p = 0; p < 5; ++p) {
         pages.AddPage(f.design);
         // Closes the first group after two pages; the call after the loop closes the second with
         // the remaining three. Total pages are known only once a group is closed, so the numbers
         // are read in a loop of their own afterwards.
         if (p == 1) pages.ResetLogicalPageNumber();
       }
       pages.ResetLogicalPageNumber();
       for (Integer p = 0; p < 5; ++p) {
         pages.SetCurPage(p);
         result += IntToStr(pages.GetLogicalPageNo()) + u"/" + IntToStr(pages.GetLogicalTotalPages()) + u" ";
       }
       return result;
     },
     u"1/2 2/2 1/3 2/3 3/3 "},
    {"WriteOver",
     "Writing over an existing page makes no item and no logical page",
     [](PreparedReport& f) {
       f.Run(2, 1);
       TfrxPreviewPages& pages = f.Pages();
       pages.SetCurPage(0);
       // With this action AddPage steps from page 0 to the existing page 1 and appends nothing:
       // the count stays 2, the current page becomes 1, and the logical page numbers stay at two.
       pages.SetAddPageAction(apWriteOver);
       pages.AddPage(f.design);
       return IntToStr(pages.GetCount()) + u"," + IntToStr(pages.CurPage()) + u"," +
              IntToStr(pages.XMLDoc().Root()->FindItem(u"logicalpagenumbers")->Count());
     },
     u"2,1,2"},
    {"DoublePassFinal",
     "The final pass of a double-pass run leaves the logical page numbers alone",
     [](PreparedReport& f) {
       // The first pass makes three pages and the final pass four, so it shows which pass the
       // numbers come from: three logical numbers and a total of 3 are those of the first pass,
       // though four pages exist.
       f.report->EngineOptions()->SetDoublePass(true);
       TfrxPreviewPages& pages = f.Pages();
       f.Engine().SetFinalPass(false);
       pages.Initialize();
       pages.BeginPass();
       pages.AddSourcePage(f.design);
       for (Integer p = 0; p < 3; ++p) pages.AddPage(f.design);
       pages.ResetLogicalPageNumber();
       f.Engine().SetFinalPass(true);
       // Must come between the passes: it removes the three pages of the first pass, so that the
       // count at the end is 4 and not 7. The source page is registered only once, before the
       // first pass.
       pages.ClearFirstPassPages();
       pages.BeginPass();
       for (Integer p = 0; p < 4; ++p) pages.AddPage(f.design);
       pages.ResetLogicalPageNumber();
       TfrxXMLItem* numbers = pages.XMLDoc().Root()->FindItem(u"logicalpagenumbers");
       pages.SetCurPage(2);
       return IntToStr(numbers->Count()) + u"," + IntToStr(pages.GetCount()) + u"," +
              IntToStr(pages.GetLogicalTotalPages());
     },
     u"3,4,3"},
    {"LastYAfterAddFrom",
     "GetLastY of a page without bands is 0; after AddFrom it is the other report's last Y",
     [](PreparedReport& f) {
       TfrxPreviewPages& pages = f.Pages();
       pages.Initialize();
       pages.BeginPass();
       pages.AddSourcePage(f.design);
       pages.AddPage(f.design);
       const String before = FloatToStr(pages.GetLastY(0));
       PreparedReport other;
       // The second data band starts at 60 + 130 = 190 and is 120 high, so the last Y is 310; the
       // page footer at 1000 does not count towards it.
       other.Run(1, 2);
       pages.AddFrom(other.report.get());
       pages.SetCurPage(0);
       return before + u"," + FloatToStr(pages.GetLastY(0)) + u"," + IntToStr(pages.GetCount());
     },
     u"0,310,2"},
    {"PictureNumbers",
     "Picture numbers run 1, 2, 3; number 4 empties the picture",
     [](PreparedReport& f) {
       TfrxPictureCache& cache = f.Pages().PictureCache();
       String result;
       for (Integer i = 0; i < 3; ++i) {
         // Each round uses another shade, so the three pictures differ in their bytes and each
         // gets a number of its own.
         auto png = SamplePng(i);
         f.picture->Picture()->SetGraphic(png.get());
         cache.AddPicture(f.picture);
         result += IntToStr(f.picture->ImageIndex()) + u",";
       }
       // A view without a picture gets number 0, and no number is used up for it.
       TfrxPictureView empty(nullptr);
       cache.AddPicture(&empty);
       result += IntToStr(empty.ImageIndex()) + u",";
       // Only three pictures are in the cache. The view still holds the last sample here, so the
       // result "empty" shows that GetPicture clears the view for a number it does not know.
       f.picture->SetImageIndex(4);
       cache.GetPicture(f.picture);
       result += f.picture->Picture()->Graphic() == nullptr ? u"empty" : u"kept";
       return result;
     },
     u"1,2,3,0,empty"},
    {"RebuiltTwice",
     "A page rebuilt twice is the same object",
     [](PreparedReport& f) {
       f.Run(2, 1);
       // Compares addresses, not contents: the second request must be answered from the pages kept
       // in memory, without building the page again.
       TfrxReportPage* first = f.Pages().GetPage(1);
       return String(first == f.Pages().GetPage(1) ? u"same" : u"other");
     },
     u"same"},
};

class PreparedPagesVectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(PreparedPagesVectors, GiveTheExpectedResult) {
  PreparedReport fixture;
  EXPECT_EQ(GetParam().run(fixture), GetParam().expected) << GetParam().name;
}

// googletest finds this overload through the argument's namespace and prints the case's
// description instead of the raw bytes of the struct.
void PrintTo(const VectorCase& vector, std::ostream* out) { *out << vector.name; }

INSTANTIATE_TEST_SUITE_P(Vectors, PreparedPagesVectors, ::testing::ValuesIn(kVectors),
                         [](const ::testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.id); });

TEST(TfrxPreviewPagesTest, PlacedObjectsAreStoredAsDifferencesAndRebuilt) {
  PreparedReport fixture;
  fixture.nested->SetVisible(true);
  // Must be set before Run, because visibility is looked at when the band is added to a page.
  fixture.line->SetVisible(false);  // an invisible object leaves no item, nor anything below it
  fixture.Run(3, 2);
  TfrxPreviewPages& pages = fixture.Pages();
  ASSERT_EQ(pages.GetCount(), 3);
  TfrxXMLItem* page = pages.XMLDoc().Root()->FindItem(u"previewpages")->Items(0);
  EXPECT_EQ(page->Name(), u"page0");
  // header, two data bands, footer
  ASSERT_EQ(page->Count(), 4);
  TfrxXMLItem* band = page->Items(1);
  EXPECT_EQ(pages.Dictionary().GetSourceName(band->Name()), u"Page0.MasterData1");
  ASSERT_EQ(band->Count(), 1);  // the picture; the hidden line is gone
  TfrxXMLItem* pictureItem = band->Items(0);
  EXPECT_EQ(pages.Dictionary().GetSourceName(pictureItem->Name()), u"Page0.Picture1");
  ASSERT_EQ(pictureItem->Count(), 1);
  EXPECT_EQ(pages.Dictionary().GetSourceName(pictureItem->Items(0)->Name()), u"Page0.Shape2");
  // The second data band lies at 60 + 130 = 190, which differs from the design and so has to be
  // written into the item's text.
  EXPECT_NE(page->Items(2)->Text().find(u"t=\"190\""), String::npos);
  EXPECT_FALSE(pages.XMLDoc().Root()->FindItem(u"previewpages")->Items(1)->Unloadable());
  EXPECT_TRUE(pages.XMLDoc().Root()->FindItem(u"previewpages")->Items(2)->Unloadable());

  TfrxReportPage* rebuilt = pages.GetPage(1);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(rebuilt->Objects().Count(), 4);
  auto* secondBand = static_cast<TfrxComponent*>(rebuilt->Objects().Items(2));
  EXPECT_EQ(secondBand->Name(), u"MasterData1");
  EXPECT_DOUBLE_EQ(static_cast<double>(secondBand->Top()), 190);
  auto* picture = dynamic_cast<TfrxPictureView*>(static_cast<TObject*>(secondBand->Objects().Items(0)));
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->Picture()->Graphic(), nullptr);
  EXPECT_EQ(picture->Picture()->Graphic()->Width(), 6);
  EXPECT_EQ(picture->Objects().Count(), 1);
  auto* headerShape = static_cast<TfrxShapeView*>(
      static_cast<TfrxComponent*>(rebuilt->Objects().Items(0))->Objects().Items(0));
  // Run adds the header before it goes through the rows, and the rows change the shape's width.
  // Page 1 therefore stores the width that the last row of page 0 left behind, 200 + 1 = 201.
  EXPECT_DOUBLE_EQ(static_cast<double>(headerShape->Width()), 201);
  EXPECT_EQ(headerShape->Color(), graphics::clYellow);
  const TfrxPoint size = pages.GetPageSize(2);
  // A4 is 210 x 297 mm, which at 96 pixels per inch is 793.7 x 1122.5, given here as whole pixels.
  EXPECT_EQ(size.X, 794);
  EXPECT_EQ(size.Y, 1123);
  // With three pages the last index is 2; an index past the end gives null.
  EXPECT_EQ(pages.GetPage(3), nullptr);
}

TEST(TfrxPreviewPagesTest, EditingPagesKeepsTheStoreConsistent) {
  PreparedReport fixture;
  fixture.Run(3, 1);
  TfrxPreviewPages& pages = fixture.Pages();
  TfrxReportPage* page = pages.GetPage(2);
  auto* shape = static_cast<TfrxShapeView*>(static_cast<TfrxComponent*>(page->Objects().Items(0))->Objects().Items(0));
  shape->SetColor(graphics::clRed);
  pages.ModifyObject(shape);
  TfrxXMLItem* pagesItem = pages.XMLDoc().Root()->FindItem(u"previewpages");
  // After Run alone a page at this index may be unloaded, as the test above shows; once edited it
  // has to stay in memory.
  EXPECT_FALSE(pagesItem->Items(2)->Unloadable());
  // Without this the next GetPage could return the very object whose colour was set above, and the
  // check would not show that ModifyObject had reached the store.
  pages.ClearPageCache();
  EXPECT_EQ(static_cast<TfrxShapeView*>(static_cast<TfrxComponent*>(pages.GetPage(2)->Objects().Items(0))
                                            ->Objects()
                                            .Items(0))
                ->Color(),
            graphics::clRed);

  pages.ModifyPage(1, pages.GetPage(0));
  // A page written by ModifyPage is stored whole under its class name and no longer as differences
  // from a source page under a name such as page0.
  EXPECT_EQ(pagesItem->Items(1)->Name(), u"TfrxReportPage");
  EXPECT_EQ(pages.GetPage(1)->Objects().Count(), pages.GetPage(0)->Objects().Count());
  pages.AddEmptyPage(0);
  EXPECT_EQ(pages.GetCount(), 4);
  EXPECT_EQ(pages.GetPage(0)->Objects().Count(), 0);
  // Five deletions meet four pages: three of them remove a page, and the last two leave the
  // remaining one alone.
  for (Integer i = 0; i < 5; ++i) pages.DeletePage(0);
  EXPECT_EQ(pages.GetCount(), 1);  // the last page stays
}

// A rebuilt page belongs to the report whatever its class and however it is stored, so that
// its objects reach the report (its text measuring, the preview's selection).
TEST(TfrxPreviewPagesTest, RebuiltPagesOfEitherClassBelongToTheReport) {
  for (const bool dotMatrix : {false, true}) {
    PreparedReport fixture;
    if (dotMatrix) {
      auto* page = new TfrxDMPPage(fixture.report.get());
      page->SetName(u"DotMatrixPage");
      // The bands move over with everything they contain, so both rounds prepare the same objects
      // and only the class of the page differs.
      for (TfrxComponent* band : std::initializer_list<TfrxComponent*>{fixture.header, fixture.data, fixture.footer}) {
        band->SetParent(page);
      }
      // Run registers and adds whatever design points to, so it has to point to the new page
      // before the run.
      fixture.design = page;
    }
    fixture.Run(1, 1);
    TfrxPreviewPages& pages = fixture.Pages();
    // First the page as Run stored it, in differences, then the same page stored whole. The order
    // cannot be turned round, since ModifyPage replaces the stored form.
    for (const bool whole : {false, true}) {
      if (whole) pages.ModifyPage(0, pages.GetPage(0));
      TfrxReportPage* page = pages.GetPage(0);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->ClassType(), fixture.design->ClassType()) << dotMatrix << whole;
      auto* header = static_cast<TfrxComponent*>(page->Objects().Items(0));
      ASSERT_EQ(header->Name(), u"PageHeader1");
      auto* shape = static_cast<TfrxComponent*>(header->Objects().Items(0));
      EXPECT_EQ(shape->GetGlobalReport(), fixture.report.get()) << dotMatrix << whole;
    }
  }
}

TEST(TfrxPreviewPagesTest, RebuiltPagesTakeTheSourcePageAsItStandsNow) {
  PreparedReport fixture;
  fixture.Run(2, 1);
  TfrxPreviewPages& pages = fixture.Pages();
  EXPECT_EQ(pages.GetPage(0)->PaperWidth(), 210);
  // The new size is given in pixels, while PaperWidth is in millimetres; the conversion back
  // explains the small tolerance below. Both pages come from the one source page and so change
  // together.
  pages.UpdatePageDimensions(fixture.design, 300 * PixelsPerMillimetre, 400 * PixelsPerMillimetre);
  for (const Integer index : {0, 1}) {
    // Page 0 was already built at the old size by the check above, so the kept pages have to go
    // before the new size can show.
    pages.ClearPageCache();
    TfrxReportPage* page = pages.GetPage(index);
    EXPECT_NEAR(page->PaperWidth(), 300, 1e-9) << index;
    EXPECT_NEAR(page->PaperHeight(), 400, 1e-9) << index;
    EXPECT_EQ(page->LeftMargin(), 10) << index;
  }
}

TEST(TfrxPreviewPagesTest, ManyObjectsOfOneBandEachRebuildFromTheirOwnSource) {
  // More objects than a rebuilt page keeps names at hand for, so that names meet in the
  // same place; each object must still come from its own source, on every row.
  PreparedReport fixture;
  constexpr Integer kCells = 100;
  for (Integer i = 0; i < kCells; ++i) {
    auto* cell = new TfrxMemoView(fixture.data);
    cell->SetName(u"Cell" + IntToStr(i));
    // Ten columns 30 apart and rows 9 apart: cell 37 lies at left 210, top 27. The last row ends
    // at 81 + 8 = 89, inside the band's height of 120.
    cell->SetBounds(static_cast<Extended>(i % 10) * 30, static_cast<Extended>(i / 10) * 9, 28, 8);
    // Name, height, place and text vary with the index, so a cell rebuilt from another cell's
    // source is noticed. Cell 37, for example, has the height -8 - 37 % 7 = -10.
    cell->Font()->SetHeight(-8 - i % 7);
    cell->SetText(u"cell " + IntToStr(i));
  }
  fixture.Run(2, 3);
  TfrxReportPage* page = fixture.Pages().GetPage(1);
  ASSERT_NE(page, nullptr);
  Integer rows = 0;
  for (Integer b = 0; b < page->Objects().Count(); ++b) {
    auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
    if (band->Name() != fixture.data->Name()) continue;
    ++rows;
    Integer cells = 0;
    for (Integer c = 0; c < band->Objects().Count(); ++c) {
      auto* cell = dynamic_cast<TfrxMemoView*>(static_cast<TObject*>(band->Objects().Items(c)));
      // The band holds the line and the picture as well; they are passed over, so that i counts
      // the cells alone, in the order they were created.
      if (cell == nullptr) continue;
      const Integer i = cells++;
      EXPECT_EQ(cell->Name(), u"Cell" + IntToStr(i));
      // The text comes back as a list of lines, each ended by a line break, so a single line gains
      // one at its end.
      EXPECT_EQ(cell->Text(), u"cell " + IntToStr(i) + u"\r\n");
      EXPECT_EQ(cell->Font()->Height(), -8 - i % 7) << i;
      EXPECT_DOUBLE_EQ(static_cast<double>(cell->Left()), (i % 10) * 30.0) << i;
    }
    EXPECT_EQ(cells, kCells);
  }
  EXPECT_EQ(rows, 3);
}

TEST(TfrxPreviewPagesTest, MirroredMarginsSwapOnOddPagesOnlyWhileDrawing) {
  PreparedReport fixture;
  fixture.design->SetMirrorMargins(true);
  // The right margin stays at the fixture's 10, so the two sides differ and a swap moves the
  // page's contents by 20 mm.
  fixture.design->SetLeftMargin(30);
  fixture.Run(2, 1);
  TfrxPreviewPages& pages = fixture.Pages();
  const std::string even = DrawnPixels(pages, 0);
  const std::string odd = DrawnPixels(pages, 1);
  EXPECT_NE(even, odd);
  // Read after the drawing on purpose: the swapped margins must not remain in the rebuilt page, or
  // the next drawing and any export would start from them.
  EXPECT_EQ(pages.GetPage(1)->LeftMargin(), 30);
}

// A text that runs past its box when not clipped shows wherever its lines reach, even when
// the box itself lies above the visible part of the canvas.
TEST(TfrxPreviewPagesTest, AnUnclippedTextIsDrawnWhereItsLinesReach) {
  PreparedReport fixture;
  auto* overflowing = new TfrxMemoView(fixture.header);
  overflowing->SetName(u"Overflowing");
  overflowing->SetBounds(600, 5, 100, 15);
  overflowing->SetClipped(false);
  overflowing->Font()->SetName(u"Liberation Sans");
  // Twelve lines in a box 15 pixels high: nearly all of the text lies outside its own box.
  overflowing->SetText(u"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
  fixture.Run(1, 1);
  // The box ends 40 pixels above the bitmap; its text goes on some 120 pixels below.
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(120, 100);
  bitmap.Canvas().Brush().SetColor(graphics::clWhite);
  bitmap.Canvas().FillRect(graphics::TRect{0, 0, 120, 100});
  const Extended margin = 10 * PixelsPerMillimetre;
  // The horizontal offset cancels the page margin and the box's left of 600, so the box's left
  // edge falls on column 0. The vertical offset of -90 pushes the box above the bitmap.
  fixture.Pages().DrawPage(0, &bitmap.Canvas(), 1, 1, -600 - margin, -90, false);
  // The header's shape and the picture lie left of this window and the line just below it, so the
  // pixels counted here come from the overflowing text.
  Integer inked = 0;
  for (Integer y = 0; y < 100; ++y)
    for (Integer x = 0; x < 120; ++x) inked += bitmap.Canvas().Pixels(x, y) != graphics::clWhite ? 1 : 0;
  EXPECT_GT(inked, 20);
}

// A page drawn alike again and again on one canvas is replayed from what it drew; the
// replay must show what drawing the page anew shows, and must not outlive a change of the
// page's objects or of the scale or place it is drawn at.
TEST(TfrxPreviewPagesTest, AKeptPageDrawingIsReplayedOnlyForTheSameDrawing) {
  struct Case {
    const char* name;
    Extended scale, offsetX, offsetY;
    bool editText;
  };
  // The drawings made before each case use scale 1 at place 0, 0. The first case may be answered
  // by the replay, and each of the others changes one thing that has to rule it out.
  const Case cases[] = {
      {"the same drawing", 1, 0, 0, false},
      {"another scale", 1.5, 0, 0, false},
      {"another place", 1, -7, -3, false},
      {"a text edited in place", 1, 0, 0, true},
  };
  const auto drawOn = [](graphics::TBitmap& bitmap, TfrxPreviewPages& pages, Extended scale, Extended x,
                         Extended y) {
    // The page's top left corner, within the page however it is drawn: the clip is the
    // bitmap in every case.
    if (bitmap.Width() == 0) {
      // A bitmap is sized only on its first use. Later calls draw on the same canvas, which a
      // replay depends on, and only paint the background white again.
      bitmap.SetPixelFormat(graphics::pf24bit);
      bitmap.SetSize(300, 200);
    }
    bitmap.Canvas().Brush().SetColor(graphics::clWhite);
    bitmap.Canvas().FillRect(graphics::TRect{0, 0, bitmap.Width(), bitmap.Height()});
    pages.DrawPage(0, &bitmap.Canvas(), scale, scale, x, y, false);
    std::string pixels;
    for (Integer row = 0; row < bitmap.Height(); ++row)
      pixels.append(reinterpret_cast<const char*>(bitmap.ScanLine(row)), static_cast<std::size_t>(bitmap.RowBytes()));
    return pixels;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same report twice: the reference's page is drawn anew on a canvas of its own.
    PreparedReport fixture, reference;
    for (PreparedReport* prepared : {&fixture, &reference}) {
      prepared->AddMemo();
      prepared->Run(1);
    }
    graphics::TBitmap kept;
    // The first drawing meets the canvas as it came, the second as a drawing of the page
    // leaves it; the third is kept and the fourth replayed.
    for (int i = 0; i < 4; ++i) drawOn(kept, fixture.Pages(), 1, 0, 0);
    if (c.editText) {
      // The reference gets the same edit, so its new drawing shows what the changed page should
      // look like.
      for (PreparedReport* prepared : {&fixture, &reference}) {
        auto* memo = dynamic_cast<TfrxMemoView*>(prepared->Pages().GetPage(0)->FindObject(u"Memo1"));
        ASSERT_NE(memo, nullptr);
        memo->SetText(u"Pörkölt");
        // Setting the text changes only the rebuilt object; this call carries the change into the
        // store.
        prepared->Pages().ModifyObject(memo);
      }
    }
    graphics::TBitmap fresh;
    const std::string expected = drawOn(fresh, reference.Pages(), c.scale, c.offsetX, c.offsetY);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings on a failure, some
    // 180000 bytes each for 300 x 200 pixels.
    EXPECT_TRUE(drawOn(kept, fixture.Pages(), c.scale, c.offsetX, c.offsetY) == expected);
  }
}

// Names with diacritics in the report's usual font, drawn by the preview at the zooms it
// offers and by poppler from the exported PDF at the same size. The limits hold the glyphs
// at their fractional places and exact size with a margin; whole-pixel advances and sizes
// measured 0.28, 0.40, 0.42 and 0.18 (the PDF sets the text 1 % smaller, and poppler draws
// it darker and hinted).
TEST(TfrxPreviewPagesTest, TextKeepsItsLettersApartAsPopplerDrawsThemAtEveryZoom) {
  LetterPage letters;
  struct Case {
    Extended zoom;
    // How many columns a line may stand off poppler's.
    int reach;
    // The most the lines' distance from poppler's may be on average.
    double limit;
  };
  // The permitted reach grows with the zoom where pixels get finer: four columns at zoom 4 are as
  // wide as one at zoom 1.
  const Case cases[] = {{0.25, 1, 0.26}, {0.5, 1, 0.2}, {1, 1, 0.27}, {4, 4, 0.16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(static_cast<double>(c.zoom)));
    TfrxPreviewPages& pages = letters.fixture.Pages();
    const TfrxPoint size = pages.GetPageSize(0);
    graphics::TBitmap bitmap;
    bitmap.SetPixelFormat(graphics::pf24bit);
    // Rounded up so that a partly covered last row or column is kept: at zoom 0.25 a page of 794 x
    // 1123 needs 198.5 x 280.75 pixels and gets 199 x 281.
    bitmap.SetSize(static_cast<Integer>(std::ceil(size.X * c.zoom)), static_cast<Integer>(std::ceil(size.Y * c.zoom)));
    bitmap.Canvas().Brush().SetColor(graphics::clWhite);
    bitmap.Canvas().FillRect(graphics::TRect{0, 0, bitmap.Width(), bitmap.Height()});
    pages.DrawPage(0, &bitmap.Canvas(), c.zoom, c.zoom, 0, 0, false);
    std::string report;
    const double distance = letters.MeanDistance(greyOf(bitmap), {0, 0}, c.zoom, c.reach, report);
    EXPECT_LE(distance, c.limit) << report;
  }
}

// Right-to-left text (in styled runs too), letters with combining marks, characters beyond
// the first plane and tabs in boxes too short for them (so that they wrap), turned,
// spaced, right-aligned and justified (spaced too), drawn by the preview and by poppler
// from the exported PDF at 96 pixels per inch: every patch of ink one drawing has and the
// other lacks (see unmatchedInk) is at most a few pixels, so no letter, mark or line
// stands elsewhere in the two.
TEST(TfrxPreviewPagesTest, ScriptsInShortTurnedAndSpacedBoxesStandAsPopplerDrawsThem) {
  struct Case {
    const char* name;
    const char16_t* text;
    bool rightToLeft;
    Integer rotation;
    Extended width, height, spacing;
    TfrxHAlign align;
    // Only the cases with styled runs give this value; the others rely on the default and show
    // their text as it stands.
    bool tags = false;
  };
  const char16_t* hebrew = u"\u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 12 \u05E9\u05E7\u05DC";
  // The marks are written as separate combining characters after their letters, not as ready-made
  // accented letters, so wrapping, turning and spacing must each keep a mark with its letter.
  const char16_t* romanian = u"Ciorba\u0306 de burta\u0306 s\u0326i ta\u0302rg";
  // Each of these letters takes two char16_t units, so a break or extra spacing between units, and
  // not between characters, would tear one apart.
  const char16_t* beyond = u"\U0001D5A0\U0001D5A1\U0001D5A2 \U0001D5A3\U0001D5A4 x\U0001F600y";
  const Case cases[] = {
      {"Hebrew wrapped", hebrew, true, 0, 90, 80, 0, haLeft},
      {"Hebrew turned 90", hebrew, true, 90, 40, 200, 0, haLeft},
      {"Hebrew turned 270", hebrew, true, 270, 40, 200, 0, haLeft},
      {"Hebrew right-aligned", hebrew, true, 0, 200, 30, 0, haRight},
      {"Hebrew spaced", hebrew, true, 0, 250, 30, 3, haLeft},
      {"Hebrew in a left-to-right line", u"abc \u05D0\u05D1\u05D2 def", false, 0, 250, 30, 0, haLeft},
      {"marks wrapped", romanian, false, 0, 60, 120, 0, haLeft},
      {"marks turned 90", romanian, false, 90, 40, 260, 0, haLeft},
      {"marks spaced", romanian, false, 0, 300, 40, 4, haLeft},
      {"beyond the first plane wrapped", beyond, false, 0, 70, 120, 0, haLeft},
      {"beyond the first plane spaced", beyond, false, 0, 300, 40, 3, haLeft},
      {"tabs wrapped", u"ab\tcd\tef gh\tij", false, 0, 60, 120, 0, haLeft},
      {"a tab turned 90", u"Supa\u0306\tciorba\u0306", false, 90, 40, 220, 0, haLeft},
      {"Hebrew in styled runs", u"<b>\u05DE\u05E8\u05E7</b> \u05E2\u05D5\u05E3 <i>12</i> \u05E9\u05E7\u05DC", true, 0, 250, 30, 0,
       haLeft, true},
      {"Arabic in styled runs", u"<b>\u0633\u0644\u0627\u0645</b> \u0639\u0644\u064A\u0643\u0645", true, 0, 250, 30, 0, haLeft,
       true},
      {"Hebrew justified", u"\u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 12 \u05E9\u05E7\u05DC \u05D5\u05E2\u05D5\u05E3 \u05DE\u05E8\u05E7",
       true, 0, 120, 80, 0, haBlock},
      {"Hebrew justified and spaced", u"\u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 12 \u05E9\u05E7\u05DC \u05D5\u05E2\u05D5\u05E3 \u05DE\u05E8\u05E7",
       true, 0, 140, 80, 2, haBlock},
      {"Latin justified and spaced", u"Supa de pui cu taitei de casa si smantana", false, 0, 140, 80, 2, haBlock},
  };
  PreparedReport prepared;
  StartReportPdf();
  // Makes room for all the boxes in the one page header, which now reaches down to where the
  // footer begins, at 1000.
  prepared.header->SetHeight(1000);
  Extended left = 10, top = 45, rowHeight = 0;
  std::vector<String> names;
  for (const Case& c : cases) {
    // Sets the boxes in rows and starts a new row when one would pass 700. The first five cases
    // end at 670; the sixth would reach 680 + 250 = 930, so it goes to left 10, top 45 + 200 + 10
    // = 255, with 200 as the tallest box of the first row.
    if (left + c.width > 700) left = 10, top += rowHeight + 10, rowHeight = 0;
    auto* memo = new TfrxMemoView(prepared.header);
    names.push_back(u"Script" + IntToStr(static_cast<Integer>(names.size())));
    memo->SetName(names.back());
    memo->SetBounds(left, top, c.width, c.height);
    memo->Font()->SetName(u"DejaVu Sans");
    memo->Font()->SetSize(14);
    memo->SetRTLReading(c.rightToLeft);
    memo->SetRotation(c.rotation);
    memo->SetCharSpacing(c.spacing);
    memo->SetHAlign(c.align);
    memo->SetAllowHTMLTags(c.tags);
    memo->SetText(c.text);
    left += c.width + 10;
    rowHeight = std::max(rowHeight, c.height);
  }
  // No data rows, because their line and picture would be drawn across the boxes in the tall
  // header.
  prepared.Run(1, 0);
  velmora::testing::TempFile pdf{"", ".pdf"};
  {
    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    filter.SetFileName(UTF8ToString(pdf.Path()));
    ASSERT_TRUE(prepared.Pages().Export(&filter));
  }
  // At 96 pixels per inch one pixel of poppler's picture is one pixel of the preview at scale 1,
  // so the same coordinates serve both pictures below.
  const GreyPicture poppler = popplerPage(pdf.Path(), 96);
  TfrxPreviewPages& pages = prepared.Pages();
  const TfrxPoint size = pages.GetPageSize(0);
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(static_cast<Integer>(std::ceil(size.X)), static_cast<Integer>(std::ceil(size.Y)));
  bitmap.Canvas().Brush().SetColor(graphics::clWhite);
  bitmap.Canvas().FillRect(graphics::TRect{0, 0, bitmap.Width(), bitmap.Height()});
  pages.DrawPage(0, &bitmap.Canvas(), 1, 1, 0, 0, false);
  const GreyPicture ours = greyOf(bitmap);
  TfrxReportPage* page = pages.GetPage(0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto* memo = dynamic_cast<TfrxView*>(page->FindObject(names[i]));
    ASSERT_NE(memo, nullptr);
    // Objects are placed relative to the page's margins. These are in millimetres and are
    // converted to pixels before the object's own absolute position is added.
    const graphics::TPoint at{static_cast<Integer>(std::lround(page->LeftMargin() * PixelsPerMillimetre + memo->AbsLeft())),
                              static_cast<Integer>(std::lround(page->TopMargin() * PixelsPerMillimetre + memo->AbsTop()))};
    const graphics::TPoint box{static_cast<Integer>(memo->Width()), static_cast<Integer>(memo->Height())};
    // Both show the text.
    int inked = 0;
    // Adds up the dark pixels of both drawings within the box. Two empty boxes would match
    // perfectly, so without this sum the comparison below could pass with no text at all.
    for (int y = at.Y; y < at.Y + box.Y; ++y)
      for (int x = at.X; x < at.X + box.X; ++x) inked += (ours.At(x, y) < 128) + (poppler.At(x, y) < 128);
    EXPECT_GT(inked, 200);
    EXPECT_LE(unmatchedInk(ours, at, poppler, at, box), 3);
  }
}

}  // namespace
}  // namespace velmora::report::test
