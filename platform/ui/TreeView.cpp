/*
 * Keeps a tree of text nodes, each owned by its parent or by the view's root list, and draws it as
 * a scrolled column of rows of equal height. The rows are not stored: painting, hit testing and
 * scrolling each flatten the tree again through VisibleNodes, and topRow_ is an index into that
 * flattened list. Adding, expanding or collapsing nodes therefore ends in treeChanged, which
 * brings topRow_ back into range and repaints. Selection is kept apart as plain pointers into the
 * tree, which Clear drops along with the nodes.
 */
#include "platform/ui/TreeView.h"

#include <algorithm>

namespace velmora::ui {

TTreeNode::~TTreeNode() {
  std::vector<std::unique_ptr<TTreeNode>> pending = std::move(children_);
  while (!pending.empty()) {
    std::unique_ptr<TTreeNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children_) pending.push_back(std::move(child));
    // The moved-from pointers are null but still in the vector. Without this clear, the node's own
    // destructor would take them over and dereference them.
    node->children_.clear();
  }
}

Integer TTreeNode::Level() const {
  Integer level = 0;
  for (const TTreeNode* node = parent_; node != nullptr; node = node->parent_) ++level;
  return level;
}

void TTreeNode::SetExpanded(bool value) {
  if (value == expanded_) return;
  expanded_ = value;
  owner_->treeChanged();
}

TTreeView::TTreeView(TComponent* owner) : TCustomControl(owner) {
  SetColor(graphics::clWindow);
  SetTabStop(true);
}

TTreeView::~TTreeView() = default;

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const String& text) {
  auto node = std::make_unique<TTreeNode>(this, parent, text);
  TTreeNode* result = node.get();
  (parent != nullptr ? parent->children_ : roots_).push_back(std::move(node));
  treeChanged();
  return result;
}

void TTreeView::Clear() {
  // The selection points into the nodes, so it is emptied before they are freed. OnChange does not
  // fire here.
  selected_ = nullptr;
  selections_.clear();
  roots_.clear();
  topRow_ = 0;
  Invalidate();
}

namespace {

// Every node under the roots, before its children, from a list rather than by recursion.
template <class Visit>
void eachNode(const std::vector<std::unique_ptr<TTreeNode>>& roots, bool expandedOnly, Visit visit) {
  std::vector<TTreeNode*> pending;
  // Pushed last to first, because the list is popped from its end. With roots A (children a1, a2)
  // and B, the visits run A, a1, a2, B.
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) pending.push_back(root->get());
  while (!pending.empty()) {
    TTreeNode* node = pending.back();
    pending.pop_back();
    visit(node);
    if (expandedOnly && !node->Expanded()) continue;
    for (Integer i = node->Count() - 1; i >= 0; --i) pending.push_back(node->Item(i));
  }
}

}  // namespace

void TTreeView::setAllExpanded(bool value) {
  bool changed = false;
  eachNode(roots_, false, [&](TTreeNode* node) {
    // Childless nodes keep their flag. The flag is written directly because SetExpanded would
    // flatten the whole tree again for each node.
    if (!node->HasChildren() || node->expanded_ == value) return;
    node->expanded_ = value;
    changed = true;
  });
  if (changed) treeChanged();
}

void TTreeView::FullExpand() { setAllExpanded(true); }

void TTreeView::FullCollapse() { setAllExpanded(false); }

std::vector<TTreeNode*> TTreeView::VisibleNodes() const {
  std::vector<TTreeNode*> result;
  eachNode(roots_, true, [&](TTreeNode* node) { result.push_back(node); });
  return result;
}

void TTreeView::SetSelected(TTreeNode* node) {
  selections_.clear();
  if (node != nullptr) selections_.push_back(node);
  if (node == selected_) return;
  selected_ = node;
  Invalidate();
  if (OnChange) OnChange(this, node);
}

void TTreeView::Select(const std::vector<TTreeNode*>& nodes) {
  // Has to come before the assignment below, since SetSelected cuts selections_ down to one node.
  // An OnChange handler thus runs while only the first node is listed.
  SetSelected(nodes.empty() ? nullptr : nodes.front());
  selections_ = nodes;
  Invalidate();
}

TTreeNode* TTreeView::TopItem() const {
  const std::vector<TTreeNode*> rows = VisibleNodes();
  return topRow_ < static_cast<Integer>(rows.size()) ? rows[static_cast<std::size_t>(topRow_)] : nullptr;
}

void TTreeView::SetTopItem(TTreeNode* node) {
  const std::vector<TTreeNode*> rows = VisibleNodes();
  const auto found = std::find(rows.begin(), rows.end(), node);
  // A node under a collapsed parent has no row, so the scroll position stays as it is.
  if (found == rows.end()) return;
  topRow_ = static_cast<Integer>(found - rows.begin());
  Invalidate();
}

TTreeNode* TTreeView::GetNodeAt(Integer, Integer y) const {
  // Division truncates toward zero, so without this test a y of -5 would hit the top row.
  if (y < 0) return nullptr;
  const std::vector<TTreeNode*> rows = VisibleNodes();
  // With topRow_ 3 and y 40, 40 / 18 gives 2, hence row 5.
  const Integer row = topRow_ + y / kRowHeight;
  return row < static_cast<Integer>(rows.size()) ? rows[static_cast<std::size_t>(row)] : nullptr;
}

void TTreeView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  TTreeNode* node = GetNodeAt(x, y);
  if (node == nullptr) return;
  // The box left of the text opens or closes the node; elsewhere on the row selects it.
  const Integer boxLeft = node->Level() * kIndent;
  // At level 2 the box column covers x 32 to 47. A click there on a childless node selects it.
  if (node->HasChildren() && x >= boxLeft && x < boxLeft + kIndent) node->SetExpanded(!node->Expanded());
  else SetSelected(node);
}

bool TTreeView::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
  if (TCustomControl::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
  const Integer rows = static_cast<Integer>(VisibleNodes().size());
  // A wheelDelta of 120 scrolls three rows up, so topRow_ 10 becomes 7.
  const Integer next = std::clamp(topRow_ - wheelDelta / 40, 0, std::max(0, rows - 1));
  if (next != topRow_) {
    topRow_ = next;
    Invalidate();
  }
  return true;
}

void TTreeView::treeChanged() {
  const Integer rows = static_cast<Integer>(VisibleNodes().size());
  // After a collapse from 20 rows to 5, a topRow_ of 12 becomes 4. The inner max keeps the upper
  // bound from falling below 0 when the tree is empty.
  topRow_ = std::clamp(topRow_, 0, std::max(0, rows - 1));
  Invalidate();
}

void TTreeView::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  canvas.Font().Assign(Font());
  const std::vector<TTreeNode*> rows = VisibleNodes();
  for (std::size_t i = static_cast<std::size_t>(topRow_); i < rows.size(); ++i) {
    const Integer top = static_cast<Integer>(i - static_cast<std::size_t>(topRow_)) * kRowHeight;
    if (top > Height()) break;
    TTreeNode* node = rows[i];
    const Integer left = node->Level() * kIndent;
    if (node->HasChildren()) {
      // A box with a minus when open, a plus when closed.
      const Integer bx = left + 3;
      const Integer by = top + 4;
      canvas.Pen().SetColor(graphics::clGray);
      canvas.Brush().SetColor(Color());
      canvas.Rectangle(bx, by, bx + 9, by + 9);
      canvas.Pen().SetColor(graphics::clBlack);
      canvas.MoveTo(bx + 2, by + 4);
      canvas.LineTo(bx + 7, by + 4);
      if (!node->Expanded()) {
        canvas.MoveTo(bx + 4, by + 2);
        canvas.LineTo(bx + 4, by + 7);
      }
    }
    const bool selected = std::find(selections_.begin(), selections_.end(), node) != selections_.end();
    canvas.Brush().SetColor(selected ? graphics::clHighlight : Color());
    canvas.Font().SetColor(selected ? graphics::clHighlightText : Font()->Color());
    canvas.TextOut(left + kIndent + 2, top + 2, node->Text());
  }
}

}  // namespace velmora::ui
