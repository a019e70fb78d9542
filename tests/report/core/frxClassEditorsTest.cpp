// In-place editors: the registry, the editors a view makes from it, the managers' fan-out
// and the routing of an object's interactive events through editors, object and parent.
#include "report/core/frxClassEditors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace test;

// What the test editors and objects were asked, in order.
std::vector<std::string> g_calls;

// Uses ClassName() of the object passed, so an entry carries the runtime class, as in
// "TTestCopyEditor.InitializeUI". Tests mostly compare the whole log in order, so one more call
// here from a handler changes their expected lists.
void called(const TObject& who, const std::string& what) { g_calls.push_back(StringToUTF8(who.ClassName()) + "." + what); }

// Declines presses, logs copies and UI calls, and has the fixed handle that the hit tests measure
// against.
class TTestCopyEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TTestCopyEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;
  // Returning false passes the press on, which is why the memo editor and the object still appear
  // in the log after this one.
  bool DoMouseDown(Integer, Integer, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) override {
    called(*this, "DoMouseDown");
    return false;
  }
  // The paste type is logged as its number: cptImage shows up as "CopyContent 2".
  void CopyContent(TfrxComponent*, TfrxInteractiveEventsParams&, TMemoryStream*, TfrxCopyPasteType copyAs) override {
    called(*this, "CopyContent " + std::to_string(copyAs));
  }
  // The base version is what leads on to CopyContent. Without that call the group copy test would
  // see only the CopyGoupContent entry for this editor.
  void CopyGoupContent(TfrxComponent* from, TfrxInteractiveEventsParams& params, TMemoryStream* buffer,
                       TfrxCopyPasteType copyAs) override {
    called(*this, "CopyGoupContent");
    TfrxInPlaceEditor::CopyGoupContent(from, params, buffer, copyAs);
  }
  // Unconditionally true, so when the manager answers false for a forbidden object, the refusal
  // comes from the manager's own check.
  bool IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&, TfrxCopyPasteType) override { return true; }
  // Reached from MouseEnter, with FinalizeUI as its counterpart from MouseLeave. The memo editor
  // overrides neither, so it leaves no trace in those logs.
  void InitializeUI(TfrxInteractiveEventsParams&) override { called(*this, "InitializeUI"); }
  void FinalizeUI(TfrxInteractiveEventsParams&) override { called(*this, "FinalizeUI"); }
  TfrxCopyPasteType DefaultContentType() override { return cptText; }
  // Relative to the object's corner: for a memo at 10,10 the manager reports 10,10 to 20,15.
  graphics::TRect GetActiveRect() override { return {0, 0, 10, 5}; }
};

// Handles a mouse press when asked to, and reports where the page is drawn.
class TTestMemoEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TTestMemoEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;
  // Static because the registry creates the instances and a test has none at hand to configure.
  // The value is shared by all instances and survives a test, so SetUp resets it.
  static inline bool handles = false;
  bool DoMouseDown(Integer, Integer, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) override {
    // Offsets and scale are cut to whole numbers for the log. They show that the event parameters
    // reached the editor before its handler ran.
    called(*this, "DoMouseDown at " + std::to_string(static_cast<int>(OffsetX())) + "," +
                      std::to_string(static_cast<int>(OffsetY())) + " x" + std::to_string(static_cast<int>(Scale())));
    return handles;
  }
  void CopyContent(TfrxComponent*, TfrxInteractiveEventsParams&, TMemoryStream*, TfrxCopyPasteType copyAs) override {
    called(*this, "CopyContent " + std::to_string(copyAs));
  }
  // Logged so that a test can see an open edit being closed when the editor moves to another
  // object.
  bool EditInPlaceDone() override {
    called(*this, "EditInPlaceDone");
    return false;
  }
  // Lets a test hold the editor on its current object through SetLocked.
  void Lock(bool value) { SetLocked(value); }
};

// Overrides nothing and logs nothing. It matters only through its registration as designer-only,
// which keeps it out of preview lists.
class TTestFieldEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TTestFieldEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;
};

// A report object that logs its own handlers and asks for its parent's turn.
class TTestEventMemo : public TfrxTestMemoView {
  VELMORA_CLASS(TTestEventMemo, TfrxTestMemoView)

 public:
  using TfrxTestMemoView::TfrxTestMemoView;

 protected:
  // Asks for the parent through the flag while returning false, so the press is still unhandled
  // when the parent gets its turn.
  bool DoMouseDown(Integer, Integer, TMouseButton, TShiftState, TfrxInteractiveEventsParams& params) override {
    called(*this, "DoMouseDown");
    params.FireParentEvent = true;
    return false;
  }
  // Makes no request for the parent, so a MouseUp that runs adds exactly one entry. The preview
  // test counts on this.
  void DoMouseUp(Integer, Integer, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) override {
    called(*this, "DoMouseUp");
  }
  void DoMouseClick(bool, TfrxInteractiveEventsParams&) override { called(*this, "DoMouseClick"); }
  void DoMouseEnter(TfrxComponent*, TfrxInteractiveEventsParams&) override { called(*this, "DoMouseEnter"); }
  void DoMouseLeave(TfrxComponent*, TfrxInteractiveEventsParams&) override { called(*this, "DoMouseLeave"); }
};

class TTestEventBand : public TfrxTestBand {
  VELMORA_CLASS(TTestEventBand, TfrxTestBand)

 public:
  using TfrxTestBand::TfrxTestBand;

 protected:
  // The one handler in the chain that returns true by default, so the result of the memo's
  // MouseDown tells whether the band was reached.
  bool DoMouseDown(Integer, Integer, TMouseButton, TShiftState, TfrxInteractiveEventsParams&) override {
    called(*this, "DoMouseDown");
    return true;
  }
  void DoMouseEnter(TfrxComponent*, TfrxInteractiveEventsParams&) override { called(*this, "DoMouseEnter"); }
  void DoMouseLeave(TfrxComponent*, TfrxInteractiveEventsParams&) override { called(*this, "DoMouseLeave"); }
};

// Has no behaviour of its own; it gives the copy editor a second class to serve, so that instance
// sharing can be checked.
class TTestPicture : public TfrxComponent {
  VELMORA_CLASS(TTestPicture, TfrxComponent)

 public:
  using TfrxComponent::TfrxComponent;
};

// The registrations two units would make: memos and pictures share the copy editor, the
// band has a designer-only editor.
void registerTestEditors(TfrxComponentEditorsClasses& registry) {
  // As integers these sets are 3 for preview plus designer and 2 for designer alone, the values
  // that the visibility and ini checks expect.
  registry.Register(TTestEventMemo::StaticClass(), {&TTestCopyEditor::StaticClass(), &TTestFieldEditor::StaticClass()},
                    {TfrxComponentEditorVisibility{evPreview, evDesigner}, TfrxComponentEditorVisibility{evDesigner}});
  // No visibility is given, so the registry fills in both places, which reads back as 3.
  registry.Register(TTestPicture::StaticClass(), {&TTestCopyEditor::StaticClass()});
  // Its only editor is for the designer, so in a preview the band's manager exists but is empty.
  registry.Register(TTestEventBand::StaticClass(), {&TTestFieldEditor::StaticClass()}, {{evDesigner}});
  // The second unit.
  registry.Register(TTestEventMemo::StaticClass(), {&TTestMemoEditor::StaticClass()});
}

// Keeps the manager's order, so comparing the names also checks the order in which editors are
// asked.
std::vector<std::string> editorNames(const TfrxComponentEditorsManager& manager) {
  std::vector<std::string> names;
  for (Integer i = 0; i < manager.Count(); ++i) names.push_back(StringToUTF8(manager.Editors(i)->ClassName()));
  return names;
}

TEST(frxComponentEditorsClasses, RegistrationsPadVisibilityAndKeepUnitOrder) {
  TfrxComponentEditorsClasses registry;
  // A registration without editors adds no entry, so it doesn't claim the first index: the later
  // order is memo, picture, band.
  registry.Register(TTestPicture::StaticClass(), {});
  EXPECT_EQ(registry.Count(), 0);
  registerTestEditors(registry);
  // Four registrations give three entries, because the second one for the memo class is appended
  // to its first.
  ASSERT_EQ(registry.Count(), 3);
  // The name is in lower case on purpose: lookup ignores case.
  const TfrxComponentEditorsRegItem* memo = registry.Find(u"ttesteventmemo");
  ASSERT_NE(memo, nullptr);
  ASSERT_EQ(memo->FEditorsGlasses.size(), 3u);
  EXPECT_EQ(memo->FEditorsGlasses[2], &TTestMemoEditor::StaticClass());
  std::vector<std::uint64_t> visibility;
  // The third value is 3 because the second memo registration named no visibility and its editor
  // was padded to both places.
  for (const auto& v : memo->FEditorsVisibility) visibility.push_back(v.toInt());
  EXPECT_EQ(visibility, (std::vector<std::uint64_t>{3, 2, 3}));
  EXPECT_EQ(registry.Find(u"TTestPicture")->FEditorsVisibility[0].toInt(), 3u);

  // Removal by editor reaches all classes that list it, and the two parallel vectors must lose the
  // same index. Visibility goes from 3, 2, 3 to 3, 3; dropping the last element instead would
  // leave 2 at index 1.
  registry.UnRegisterEditor(TTestFieldEditor::StaticClass());
  EXPECT_EQ(memo->FEditorsGlasses.size(), 2u);
  EXPECT_EQ(memo->FEditorsVisibility.size(), 2u);
  EXPECT_EQ(memo->FEditorsVisibility[1].toInt(), 3u);
  // The class entry stays even after its last editor is gone; only UnRegister removes it.
  EXPECT_TRUE(registry.Find(u"TTestEventBand")->FEditorsGlasses.empty());
  registry.UnRegister(TTestPicture::StaticClass());
  EXPECT_EQ(registry.Find(u"TTestPicture"), nullptr);
}

TEST(frxComponentEditorsClasses, PreviewInstancesShareEditorsAndSkipDesignerOnes) {
  TfrxComponentEditorsClasses registry;
  registerTestEditors(registry);
  auto list = registry.CreateEditorsInstances(evPreview, nullptr);
  // One manager is made for each registered class, including the band with nothing to show here,
  // so indexes match registration order.
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(editorNames(*list->Editors(0)), (std::vector<std::string>{"TTestCopyEditor", "TTestMemoEditor"}));
  EXPECT_EQ(editorNames(*list->Editors(1)), (std::vector<std::string>{"TTestCopyEditor"}));
  EXPECT_EQ(list->Editors(2)->Count(), 0);
  // Both managers hold the same copy editor. Their three slots are therefore filled by two
  // instances, which is what the count below checks.
  EXPECT_EQ(list->Editors(0)->Editors(0), list->Editors(1)->Editors(0));
  EXPECT_EQ(list->EditorsInstancesCount(), 2);

  TTestEventMemo memo(nullptr);
  TTestEventBand band(nullptr);
  EXPECT_EQ(list->FindEditorsManager(&memo), list->Editors(0));
  // The band's manager is at index 2, but lookup gives null for a manager without editors, so
  // callers need no separate empty check.
  EXPECT_EQ(list->FindEditorsManager(&band), nullptr);
  // This is the base class of a registered memo. Registering the derived class doesn't make lookup
  // match its base.
  TfrxTestMemoView unlisted(nullptr);
  EXPECT_EQ(list->FindEditorsManager(&unlisted), nullptr);

  auto designer = registry.CreateEditorsInstances(evDesigner, nullptr);
  EXPECT_EQ(editorNames(*designer->Editors(0)),
            (std::vector<std::string>{"TTestCopyEditor", "TTestFieldEditor", "TTestMemoEditor"}));
  EXPECT_EQ(designer->Editors(2)->Count(), 1);
  // A shared editor reports the class it was first created for: memos, though it serves pictures
  // too.
  EXPECT_EQ(designer->Editors(0)->Editors(0)->ClassRef(), &TTestEventMemo::StaticClass());
  EXPECT_EQ(designer->Editors(0)->Editors(0)->Editors(), designer.get());
}

TEST(frxComponentEditorsClasses, VisibilitiesGoToAnIniFileAndComeBack) {
  TfrxComponentEditorsClasses registry;
  registerTestEditors(registry);
  velmora::testing::TempFile file("", ".ini");
  ASSERT_FALSE(file.Path().empty());
  {
    // The inner block ends the writer's life before Python opens the file.
    TIniFile ini(UTF8ToString(file.Path()));
    registry.SaveToIni(ini);
  }
  // A separate parser checks the file's form, not just that the registry can read its own output.
  // Python's configparser lowercases keys by default; optionxform = str keeps the class names as
  // written.
  const auto read = velmora::testing::RunPython(
      "import configparser\n"
      "c = configparser.ConfigParser()\n"
      "c.optionxform = str\n"
      "c.read('" + file.Path() + "')\n"
      "for s in c.sections():\n"
      "    for k, v in c.items(s):\n"
      "        print(s, k, v)\n");
  ASSERT_EQ(read.exitCode, 0);
  // Sections are object classes, keys are editor classes, and values are the visibility sets as
  // integers, in registration order.
  EXPECT_EQ(read.output,
            "TTestEventMemo TTestCopyEditor 3\n"
            "TTestEventMemo TTestFieldEditor 2\n"
            "TTestEventMemo TTestMemoEditor 3\n"
            "TTestPicture TTestCopyEditor 3\n"
            "TTestEventBand TTestFieldEditor 2\n");

  // Edited outside: one value changed, one out of range, one key removed.
  ASSERT_EQ(velmora::testing::RunPython("import configparser\n"
                                        "c = configparser.ConfigParser()\n"
                                        "c.optionxform = str\n"
                                        "c.read('" + file.Path() + "')\n"
                                        "c['TTestEventMemo']['TTestMemoEditor'] = '2'\n"
                                        "c['TTestPicture']['TTestCopyEditor'] = '9'\n"
                                        "del c['TTestEventBand']['TTestFieldEditor']\n"
                                        "c.write(open('" + file.Path() + "', 'w'))\n")
                .exitCode,
            0);
  TIniFile ini(UTF8ToString(file.Path()));
  // Loading updates the existing entries. A valid value replaces the old one, while an
  // out-of-range value or a missing key leaves it. The 9 is refused whole: masking it to the two
  // known bits would have given 1 instead of the kept 3.
  registry.LoadFromIni(ini);
  EXPECT_EQ(registry.Find(u"TTestEventMemo")->FEditorsVisibility[2].toInt(), 2u);
  EXPECT_EQ(registry.Find(u"TTestPicture")->FEditorsVisibility[0].toInt(), 3u);
  EXPECT_EQ(registry.Find(u"TTestEventBand")->FEditorsVisibility[0].toInt(), 2u);
  // Loaded values take effect in lists created afterwards. The memo editor is now 2, designer
  // only, so just the copy editor remains in a preview.
  auto list = registry.CreateEditorsInstances(evPreview, nullptr);
  EXPECT_EQ(editorNames(*list->Editors(0)), (std::vector<std::string>{"TTestCopyEditor"}));
}

// One object bound by the editors of two views (two previews, or a designer and a preview):
// whatever goes first, the object or either list, nothing is left pointing at what went
// (ASan), and the editors left go on taking objects.
TEST(frxComponentEditorsClasses, AnObjectBoundByTwoViewsIsLetGoInEveryFreeOrder) {
  RegisterTestClasses();
  TfrxComponentEditorsClasses registry;
  registerTestEditors(registry);
  const struct {
    const char* name;
    TfrxComponentEditorVisibilityState first, second;
  } views[] = {{"two previews", evPreview, evPreview}, {"designer and preview", evDesigner, evPreview}};
  for (const auto& view : views) {
    // 0 the object, 1 the first view's list, 2 the second's.
    std::array<int, 3> order{0, 1, 2};
    // The array starts sorted, so next_permutation goes through all six orders; with two view
    // pairs that makes twelve runs.
    do {
      SCOPED_TRACE(std::string(view.name) + " freed in order " + std::to_string(order[0]) + std::to_string(order[1]) +
                   std::to_string(order[2]));
      // A fresh report and object tree for each order, since a run frees one object and both
      // lists.
      TfrxReport report(nullptr);
      auto* band = new TTestEventBand(new TfrxTestPage(&report));
      auto* bound = new TTestEventMemo(band);
      auto* other = new TTestEventMemo(band);
      std::unique_ptr<TfrxComponentEditorsList> lists[2] = {registry.CreateEditorsInstances(view.first, nullptr),
                                                            registry.CreateEditorsInstances(view.second, nullptr)};
      // Both views bind the same object, so the second binding must not make the first view's
      // editors let go.
      for (auto& list : lists) list->FindEditorsManager(bound)->SetComponent(bound);
      for (const int step : order) {
        if (step == 0) {
          TObject::Free(bound);
          // Null is also the expected value below: after the object is freed, surviving editors
          // must report no component.
          bound = nullptr;
        } else {
          // Steps 1 and 2 map to lists[0] and lists[1].
          lists[step - 1].reset();
        }
        for (auto& list : lists) {
          if (list == nullptr) continue;
          // Looked up through other because bound may already be null. Both are of the same class,
          // so they get the same manager.
          TfrxComponentEditorsManager* manager = list->FindEditorsManager(other);
          for (Integer i = 0; i < manager->Count(); ++i)
            EXPECT_EQ(manager->Editors(i)->Component(), bound) << "an editor still holds a freed object";
          // Moves the editors to a live object and back, so the next step starts from the same
          // binding. Once bound is null, the last call simply clears them.
          manager->SetComponent(other);
          EXPECT_EQ(manager->Component(), other);
          manager->SetComponent(bound);
        }
        if (bound != nullptr) {
          // With order 1, 2, 0 the link must survive the first list's end, because the second view
          // still serves the object, and be null after the second.
          EXPECT_EQ(bound->ComponentEditors() != nullptr, lists[0] != nullptr || lists[1] != nullptr)
              << "the object is linked exactly while a view serves it";
        }
      }
      // Each round moved the editors off this object again, so no link may remain on it.
      EXPECT_EQ(other->ComponentEditors(), nullptr);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// Gives each test a memo inside a band and a preview's editors for them. Members are destroyed in
// reverse order, so report_ goes before list_ and objects it frees can still leave live editors.
class frxInteractiveEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    registerTestEditors(registry_);
    // In a preview the memo's manager holds the copy editor at index 0 and the memo editor at
    // index 1. Tests rely on these indexes.
    list_ = registry_.CreateEditorsInstances(evPreview, nullptr);
    band_ = new TTestEventBand(new TfrxTestPage(&report_));
    // The sizes decide what the test points mean: 20,15 is in the memo, 100,40 is only in the
    // band, and x = 500 is outside both.
    band_->SetBounds(0, 0, 200, 50);
    memo_ = new TTestEventMemo(band_);
    memo_->SetBounds(10, 10, 50, 20);
    params_.EventSender = esPreview;
    // A plain pointer: list_ must stay alive while events are sent with these parameters.
    params_.EditorsList = list_.get();
    // Offsets and scale all differ, so a mix-up would show in the logged "at 3,4 x2".
    params_.OffsetX = 3;
    params_.OffsetY = 4;
    params_.Scale = 2;
    g_calls.clear();
    TTestMemoEditor::handles = false;
  }
  void TearDown() override { g_calls.clear(); }

  TfrxComponentEditorsClasses registry_;
  std::unique_ptr<TfrxComponentEditorsList> list_;
  TfrxReport report_{nullptr};
  TTestEventBand* band_ = nullptr;
  TTestEventMemo* memo_ = nullptr;
  TfrxInteractiveEventsParams params_;
};

TEST_F(frxInteractiveEvents, MouseDownReachesEditorsThenTheObjectThenItsParent) {
  // True comes from the band, since both editors and the memo return false.
  EXPECT_TRUE(memo_->MouseDown(20, 15, rtl::mbLeft, {}, params_));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestCopyEditor.DoMouseDown", "TTestMemoEditor.DoMouseDown at 3,4 x2",
                                               "TTestEventMemo.DoMouseDown", "TTestEventBand.DoMouseDown"}));
  // The request for the parent is consumed by the dispatch; left set, it would carry over into the
  // next event.
  EXPECT_FALSE(params_.FireParentEvent);
  ASSERT_NE(memo_->ComponentEditors(), nullptr);
  // Nothing bound the memo beforehand: the press itself links it to its manager and sets it as the
  // component.
  EXPECT_EQ(memo_->ComponentEditors(), list_->FindEditorsManager(memo_));
  EXPECT_EQ(memo_->ComponentEditors()->Component(), memo_);

  // An editor that handles the press keeps it from the object and its parent.
  g_calls.clear();
  TTestMemoEditor::handles = true;
  EXPECT_TRUE(memo_->MouseDown(20, 15, rtl::mbLeft, {}, params_));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestCopyEditor.DoMouseDown", "TTestMemoEditor.DoMouseDown at 3,4 x2"}));

  // A point outside the parent keeps the parent out.
  g_calls.clear();
  TTestMemoEditor::handles = false;
  // The memo still gets its handler at x = 500 and still asks for its parent, but the band is only
  // 200 wide and is skipped, so the press stays unhandled.
  EXPECT_FALSE(memo_->MouseDown(500, 15, rtl::mbLeft, {}, params_));
  EXPECT_EQ(g_calls.back(), "TTestEventMemo.DoMouseDown");
}

TEST_F(frxInteractiveEvents, EnteringEntersTheParentFirstAndLeavingLeavesItOutsideOnly) {
  TfrxSelectedObjectsList selection;
  params_.SelectionList = &selection;
  memo_->MouseEnter(nullptr, params_);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestEventBand.DoMouseEnter", "TTestEventMemo.DoMouseEnter",
                                               "TTestCopyEditor.InitializeUI"}));
  EXPECT_TRUE(band_->MouseInView());
  // Compares addresses: editors see the caller's selection list itself, not a copy.
  EXPECT_EQ(list_->FindEditorsManager(memo_)->Editors(0)->Components(), &selection);

  g_calls.clear();
  // The memo ends at 60,30 and the band at 200,50, so this point leaves the memo but not the band.
  memo_->MouseLeave(100, 40, nullptr, params_);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestEventMemo.DoMouseLeave", "TTestCopyEditor.FinalizeUI"}));
  EXPECT_TRUE(band_->MouseInView());
  // Entered again because the previous leave ended the memo's visit; the log is cleared afterwards
  // to keep only the next leave.
  memo_->MouseEnter(nullptr, params_);
  g_calls.clear();
  memo_->MouseLeave(500, 40, nullptr, params_);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestEventBand.DoMouseLeave", "TTestEventMemo.DoMouseLeave",
                                               "TTestCopyEditor.FinalizeUI"}));
  EXPECT_FALSE(memo_->MouseInView());
  EXPECT_FALSE(band_->MouseInView());
}

TEST_F(frxInteractiveEvents, PreviewStopsAtObjectsThatForbidEditingThere) {
  struct Case {
    TfrxEventSender sender;
    bool dontEditInPreview;
    bool editRestricted;
    bool mouseDownRuns;
    bool mouseUpRuns;
  };
  // The object's restriction stops presses, releases and clicks in a preview. EditRestricted alone
  // lets the press through but stops the other two. The designer ignores both.
  const Case cases[] = {
      {esPreview, true, false, false, false},
      {esPreview, false, true, true, false},
      {esPreview, false, false, true, true},
      {esDesigner, true, true, true, true},
  };
  for (const auto& c : cases) {
    memo_->SetRestrictions(c.dontEditInPreview ? TfrxRestrictions{rfDontEditInPreview} : TfrxRestrictions{});
    params_.EventSender = c.sender;
    params_.EditRestricted = c.editRestricted;
    g_calls.clear();
    // A point outside the band keeps its handler out, so an entry can only come from the memo or
    // its editors.
    memo_->MouseDown(500, 15, rtl::mbLeft, {}, params_);
    EXPECT_EQ(!g_calls.empty(), c.mouseDownRuns) << c.sender << c.dontEditInPreview << c.editRestricted;
    g_calls.clear();
    memo_->MouseUp(500, 15, rtl::mbLeft, {}, params_);
    memo_->MouseClick(false, params_);
    // Two entries are one DoMouseUp and one DoMouseClick from the memo; the editors log neither.
    EXPECT_EQ(g_calls.size(), c.mouseUpRuns ? 2u : 0u) << c.sender << c.dontEditInPreview << c.editRestricted;
    bool accept = false;
    g_calls.clear();
    // Drag events always run.
    EXPECT_FALSE(memo_->DragOver(nullptr, 20, 15, ui::dsDragMove, accept, params_));
    // Holds in the first row too, where the press was stopped.
    EXPECT_EQ(memo_->ComponentEditors(), list_->FindEditorsManager(memo_));
  }
}

TEST_F(frxInteractiveEvents, SingleCopyOfAForbiddenObjectDoesNothingGroupCopyRuns) {
  TfrxComponentEditorsManager* manager = list_->FindEditorsManager(memo_);
  TfrxSelectedObjectsList selection;
  params_.SelectionList = &selection;
  // With one object selected CopyContent takes the single path, which checks the object's own
  // restriction.
  selection.Add(memo_);

  manager->CopyContent(memo_, params_, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestCopyEditor.CopyContent 1", "TTestMemoEditor.CopyContent 1"}));
  EXPECT_TRUE(manager->IsPasteAvailable(memo_, params_));

  g_calls.clear();
  memo_->SetRestrictions({rfDontEditInPreview});
  // The manager refuses before asking any editor, so the log stays empty.
  manager->CopyContent(memo_, params_, nullptr, cptImage);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(manager->IsPasteAvailable(memo_, params_));

  auto* other = new TTestEventMemo(band_);
  // Two selected objects switch to the group path, which isn't stopped by the restriction on
  // memo_. Each editor then logs one CopyContent; the memo editor has no CopyGoupContent entry
  // because it doesn't override that method.
  selection.Add(other);
  manager->CopyContent(memo_, params_, nullptr, cptImage);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestCopyEditor.CopyGoupContent", "TTestCopyEditor.CopyContent 2",
                                               "TTestMemoEditor.CopyContent 2"}));
  selection.Clear();
}

TEST_F(frxInteractiveEvents, ActiveRectsFollowTheObjectsPlace) {
  TfrxComponentEditorsManager* manager = list_->FindEditorsManager(memo_);
  const auto rects = manager->EditorsActiveRects(memo_);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (graphics::TRect{10, 10, 20, 15}));
  // The memo editor keeps the default active rectangle, which comes out with no size at the
  // object's corner.
  EXPECT_EQ(rects[1], (graphics::TRect{10, 10, 10, 10}));
  // The 10 by 5 handle is placed at 100,100, and its right and bottom edges count as inside. At x
  // = 111 the point is still within the object's rectangle passed in, yet the answer is false:
  // only the handles are tested.
  EXPECT_TRUE(manager->IsContain({100, 100, 150, 120}, 110, 105));
  EXPECT_FALSE(manager->IsContain({100, 100, 150, 120}, 111, 105));
}

// A handle an editor shows beside a small object belongs to the object's hit test.
TEST_F(frxInteractiveEvents, APointOnAnEditorsHandleBesideTheObjectHitsTheObject) {
  // The memo now covers 10,10 to 14,13 while the handle reaches 20,15, leaving a strip that
  // belongs to the handle alone.
  memo_->SetBounds(10, 10, 4, 3);
  EXPECT_FALSE(memo_->IsContain(18, 12));
  memo_->SetComponentEditors(list_->FindEditorsManager(memo_));
  EXPECT_TRUE(memo_->IsContain(18, 12));
  // 19.6, 14.6 rounds to 20, 15, the handle's far corner. Below, 20.6 rounds to 21 and 15.6 to 16,
  // both just outside.
  EXPECT_TRUE(memo_->IsContain(19.6, 14.6)) << "the point is rounded to pixels";
  EXPECT_FALSE(memo_->IsContain(20.6, 12));
  EXPECT_FALSE(memo_->IsContain(18, 15.6));
  EXPECT_TRUE(memo_->IsContain(12, 11)) << "inside the object itself";
  memo_->SetComponentEditors(nullptr);
}

// A band's hit test, wider than an object's, also takes the handles of its editors.
TEST_F(frxInteractiveEvents, APointOnAnEditorsHandleBesideABandHitsTheBand) {
  // A registry of its own, since the fixture's has no entry for TfrxMasterData.
  TfrxComponentEditorsClasses registry;
  registry.Register(TfrxMasterData::StaticClass(), {&TTestCopyEditor::StaticClass()});
  auto list = registry.CreateEditorsInstances(evPreview, nullptr);
  auto* band = new TfrxMasterData(new TfrxTestPage(&report_));
  // The band covers 0,100 to 6,102. Its own margin accepts 8,103 but not 9,104, so the latter can
  // show what the handle adds.
  band->SetBounds(0, 100, 6, 2);
  EXPECT_TRUE(band->IsContain(8, 103)) << "2 pixels right and 1 below the band are the band's";
  EXPECT_FALSE(band->IsContain(9, 104));
  band->SetComponentEditors(list->FindEditorsManager(band));
  ASSERT_NE(band->ComponentEditors(), nullptr);
  // The handle spans 0,100 to 10,105, so 9,104 now hits, while x = 11 and y = 106 remain outside.
  EXPECT_TRUE(band->IsContain(9, 104));
  EXPECT_FALSE(band->IsContain(11, 104));
  EXPECT_FALSE(band->IsContain(9, 106));
  // The local list ends before the fixture's report, so the link is removed while both the band
  // and its manager exist.
  band->SetComponentEditors(nullptr);
}

TEST_F(frxInteractiveEvents, FinishRunsOnceAndLinksFollowLifetimes) {
  TfrxComponentEditorsManager* manager = list_->FindEditorsManager(memo_);
  TfrxInPlaceEditor* editor = manager->Editors(1);
  manager->SetComponent(memo_);
  int finished = 0;
  TObject* finishedWith = nullptr;
  // The handler captures locals by reference. Resetting list_ at the end destroys the editor
  // before they go out of scope.
  editor->OnFinishInPlace = [&](TObject* sender, bool, bool modified) {
    ++finished;
    finishedWith = sender;
    EXPECT_TRUE(modified);
  };
  editor->DoFinishInPlace(editor, true, true);
  // The second call must not notify again. The handler also receives the edited object as sender,
  // although the editor was passed in.
  editor->DoFinishInPlace(editor, true, true);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(finishedWith, memo_);

  // Switching objects closes the edit on the old one; a locked editor keeps its object.
  auto* other = new TTestEventMemo(band_);
  g_calls.clear();
  // Moves this one editor, not the whole manager, so the two objects are served by the same
  // manager at once.
  editor->SetComponent(other);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"TTestMemoEditor.EditInPlaceDone"}));
  // The copy editor still serves the old object, which keeps its link so that freeing it
  // lets that editor go.
  EXPECT_EQ(memo_->ComponentEditors(), manager);
  EXPECT_EQ(other->ComponentEditors(), manager);
  static_cast<TTestMemoEditor*>(editor)->Lock(true);
  memo_->SetComponentEditors(manager);
  // Ignored while locked: the editor stays on other, and the memo keeps its link.
  editor->SetComponent(memo_);
  EXPECT_EQ(editor->Component(), other);
  EXPECT_EQ(memo_->ComponentEditors(), manager);
  static_cast<TTestMemoEditor*>(editor)->Lock(false);

  // A freed object leaves its editors; a freed list leaves its objects.
  TObject::Free(other);
  EXPECT_EQ(editor->Component(), nullptr);
  // Binds the memo again so that resetting the list has a live link to clear.
  manager->SetComponent(memo_);
  list_.reset();
  EXPECT_EQ(memo_->ComponentEditors(), nullptr);
}

}  // namespace
}  // namespace velmora::report
