#pragma once
// A drawn tree of text nodes: indented rows with expand and collapse boxes, one selected
// node (or several selected together), and a top row scrolled to. Nodes carry two integers
// and an object for their owner's data.

#include <memory>
#include <vector>

#include "platform/ui/Controls.h"

namespace velmora::ui {

class TTreeView;

class TTreeNode {
 public:
  TTreeNode(TTreeView* owner, TTreeNode* parent, const String& text) : owner_(owner), parent_(parent), text_(text) {}
  // Frees the descendants from a list: a tree may nest deeper than the stack.
  ~TTreeNode();
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;

  const String& Text() const { return text_; }
  TTreeNode* Parent() const { return parent_; }
  Integer Count() const { return static_cast<Integer>(children_.size()); }
  bool HasChildren() const { return !children_.empty(); }
  TTreeNode* Item(Integer index) const { return children_.at(static_cast<std::size_t>(index)).get(); }
  Integer Level() const;
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool value);
  // Free for the owner's use (an image and a state index in other trees).
  Integer ImageIndex = -1;
  Integer StateIndex = -1;
  // The object the node stands for (a data tree's data set); not owned.
  rtl::TObject* Data = nullptr;

 private:
  friend class TTreeView;
  TTreeView* owner_;
  TTreeNode* parent_;
  String text_;
  bool expanded_ = false;
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

class TTreeView : public TCustomControl {
  VELMORA_CLASS(TTreeView, TCustomControl)

 public:
  static constexpr Integer kRowHeight = 18;
  static constexpr Integer kIndent = 16;

  explicit TTreeView(TComponent* owner);
  ~TTreeView() override;

  // A last child of parent, or a last root node for nullptr.
  TTreeNode* AddChild(TTreeNode* parent, const String& text);
  void Clear();
  Integer RootCount() const { return static_cast<Integer>(roots_.size()); }
  TTreeNode* Root(Integer index) const { return roots_.at(static_cast<std::size_t>(index)).get(); }
  void FullExpand();
  void FullCollapse();

  TTreeNode* Selected() const { return selected_; }
  // Selecting fires OnChange when the selection changes; the node is then the only one
  // selected.
  void SetSelected(TTreeNode* node);
  // The selected nodes in the order they were selected; the first is Selected().
  Integer SelectionCount() const { return static_cast<Integer>(selections_.size()); }
  TTreeNode* Selections(Integer index) const { return selections_.at(static_cast<std::size_t>(index)); }
  // Selects the nodes together, as a drag of several nodes carries them.
  void Select(const std::vector<TTreeNode*>& nodes);
  // The first shown row.
  TTreeNode* TopItem() const;
  void SetTopItem(TTreeNode* node);
  // The shown node on the row at y; nullptr below the last one.
  TTreeNode* GetNodeAt(Integer x, Integer y) const;
  // The nodes shown, top to bottom: roots and the children of expanded nodes.
  std::vector<TTreeNode*> VisibleNodes() const;

  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) override;

  std::function<void(TObject* sender, TTreeNode* node)> OnChange;

 protected:
  void Paint() override;

 private:
  friend class TTreeNode;
  void treeChanged();
  // Every node with children opened or closed, the rows counted once.
  void setAllExpanded(bool value);

  std::vector<std::unique_ptr<TTreeNode>> roots_;
  TTreeNode* selected_ = nullptr;
  std::vector<TTreeNode*> selections_;
  Integer topRow_ = 0;
};

}  // namespace velmora::ui
