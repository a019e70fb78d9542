// The editors a designer gives report objects: the data-field drop-down of text objects
// and pictures inside a data band, fields dropped from a data tree onto an object, and
// fields dropped onto the strip above a master data band, each going to the band's object
// tagged with its node's place.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDataSet.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxInPlaceEditors.h"
#include "report/engine/frxPopupForm.h"

namespace velmora::report::test {
namespace {

using namespace rtl;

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

  TfrxMemoView* addMemo(const char16_t* name, Extended left, NativeInt tag) {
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
    params.OnFinish = [this](TObject* sender, bool refresh, bool modified) {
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
    return view.MouseDown(x, y, mbLeft, {}, fresh());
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
  std::vector<std::string> handedOut;
  tree->OnChange = [&](TObject*, ui::TTreeNode* shown) { handedOut.push_back(StringToUTF8(shown->Text())); };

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
  EXPECT_EQ(handedOut, (std::vector<std::string>{"Amount", "Id"})) << "last node first";
  ASSERT_EQ(tree->SelectionCount(), 3);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(tree->Selections(i), nodes[static_cast<std::size_t>(i)]);
}

}  // namespace
}  // namespace velmora::report::test
