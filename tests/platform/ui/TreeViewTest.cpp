/*
 * Tests the tree view on its own, with no form: clicks are passed straight to MouseDown, with
 * heights counted in kRowHeight. Each test starts from the same five nodes with the roots
 * collapsed, and OnChange records the selected nodes in a list, so that both the order and the
 * number of notifications can be compared.
 */
#include "platform/ui/TreeView.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Forms.h"

namespace velmora::ui {
namespace {

// Two roots, the first with two children, one of which has a child of its own.
class TreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.SetBounds(0, 0, 200, 5 * TTreeView::kRowHeight);
    a = tree.AddChild(nullptr, u"A");
    a1 = tree.AddChild(a, u"A1");
    a1x = tree.AddChild(a1, u"A1x");
    a2 = tree.AddChild(a, u"A2");
    b = tree.AddChild(nullptr, u"B");
    tree.OnChange = [this](rtl::TObject*, TTreeNode* node) { changes.push_back(node); };
  }
  std::vector<TTreeNode*> rows() const { return tree.VisibleNodes(); }

  TTreeView tree{nullptr};
  TTreeNode *a = nullptr, *a1 = nullptr, *a1x = nullptr, *a2 = nullptr, *b = nullptr;
  std::vector<TTreeNode*> changes;
};

TEST_F(TreeView, ExpandingAndCollapsingChangesTheShownRows) {
  EXPECT_EQ(rows(), (std::vector<TTreeNode*>{a, b}));
  tree.FullExpand();
  EXPECT_EQ(rows(), (std::vector<TTreeNode*>{a, a1, a1x, a2, b}));
  EXPECT_EQ(a1x->Level(), 2);
  // Only A1x disappears, since A2 is a sibling of A1 and not below it.
  a1->SetExpanded(false);
  EXPECT_EQ(rows(), (std::vector<TTreeNode*>{a, a1, a2, b}));
  tree.FullCollapse();
  EXPECT_EQ(rows(), (std::vector<TTreeNode*>{a, b}));
  EXPECT_FALSE(a1->Expanded());
}

TEST_F(TreeView, AClickOnTheBoxOpensAndElsewhereSelectsOnce) {
  tree.MouseDown(rtl::mbLeft, {rtl::ssLeft}, 5, 2);  // the box of A
  EXPECT_TRUE(a->Expanded());
  EXPECT_TRUE(changes.empty());
  tree.MouseDown(rtl::mbLeft, {rtl::ssLeft}, 60, TTreeView::kRowHeight + 2);  // A1's text
  tree.MouseDown(rtl::mbLeft, {rtl::ssLeft}, 70, TTreeView::kRowHeight + 4);  // again: no change
  EXPECT_EQ(changes, (std::vector<TTreeNode*>{a1}));
  EXPECT_EQ(tree.Selected(), a1);
  tree.MouseDown(rtl::mbLeft, {rtl::ssLeft}, 60, 10 * TTreeView::kRowHeight);  // below the rows
  EXPECT_EQ(tree.Selected(), a1);
}

TEST_F(TreeView, NodesSelectedTogetherStayInTheirOrderUntilOneIsSelectedAlone) {
  tree.FullExpand();
  tree.Select({a2, a, b});
  EXPECT_EQ(tree.Selected(), a2);
  ASSERT_EQ(tree.SelectionCount(), 3);
  EXPECT_EQ((std::vector<TTreeNode*>{tree.Selections(0), tree.Selections(1), tree.Selections(2)}),
            (std::vector<TTreeNode*>{a2, a, b}));
  tree.MouseDown(rtl::mbLeft, {rtl::ssLeft}, 60, TTreeView::kRowHeight + 2);  // A1's text
  ASSERT_EQ(tree.SelectionCount(), 1);
  EXPECT_EQ(tree.Selections(0), a1);
  tree.Select({a, b});
  tree.Clear();
  EXPECT_EQ(tree.SelectionCount(), 0) << "no selection outlives its nodes";
  // A joint selection reports its first node only: A2 from the first Select, A1 from the click, A
  // from the second Select. Clear adds no entry.
  EXPECT_EQ(changes, (std::vector<TTreeNode*>{a2, a1, a}));
}

TEST_F(TreeView, TheTopItemScrollsAndStaysWithinTheRows) {
  tree.FullExpand();
  tree.SetTopItem(a2);
  EXPECT_EQ(tree.TopItem(), a2);
  // A2 can be on top although all five rows would fit the view; B then takes the second row.
  EXPECT_EQ(tree.GetNodeAt(0, TTreeView::kRowHeight), b);
  // Collapsing below the top keeps the top within what is shown.
  tree.FullCollapse();
  // The top was row 3 counted from zero. Two rows are left, so it is held to the last of them, row
  // 1, which is B.
  EXPECT_EQ(tree.TopItem(), b);
  tree.SetTopItem(a1x);  // hidden: nothing
  EXPECT_EQ(tree.TopItem(), b);
  tree.Clear();
  EXPECT_EQ(tree.TopItem(), nullptr);
  EXPECT_EQ(tree.Selected(), nullptr);
}

}  // namespace
}  // namespace velmora::ui
