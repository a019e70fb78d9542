#include "platform/ui/TreeView.h"

#include <algorithm>
#include <functional>

namespace velmora::ui {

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
  selected_ = nullptr;
  selections_.clear();
  roots_.clear();
  topRow_ = 0;
  Invalidate();
}

namespace {

void collectVisible(TTreeNode* node, std::vector<TTreeNode*>& out) {
  out.push_back(node);
  if (!node->Expanded()) return;
  for (Integer i = 0; i < node->Count(); ++i) collectVisible(node->Item(i), out);
}

void setExpandedBelow(TTreeNode* node, bool value) {
  for (Integer i = 0; i < node->Count(); ++i) setExpandedBelow(node->Item(i), value);
  if (node->HasChildren()) node->SetExpanded(value);
}

}  // namespace

void TTreeView::FullExpand() {
  for (const auto& root : roots_) setExpandedBelow(root.get(), true);
}

void TTreeView::FullCollapse() {
  for (const auto& root : roots_) setExpandedBelow(root.get(), false);
}

std::vector<TTreeNode*> TTreeView::VisibleNodes() const {
  std::vector<TTreeNode*> result;
  for (const auto& root : roots_) collectVisible(root.get(), result);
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
  if (found == rows.end()) return;
  topRow_ = static_cast<Integer>(found - rows.begin());
  Invalidate();
}

TTreeNode* TTreeView::GetNodeAt(Integer, Integer y) const {
  if (y < 0) return nullptr;
  const std::vector<TTreeNode*> rows = VisibleNodes();
  const Integer row = topRow_ + y / kRowHeight;
  return row < static_cast<Integer>(rows.size()) ? rows[static_cast<std::size_t>(row)] : nullptr;
}

void TTreeView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  TTreeNode* node = GetNodeAt(x, y);
  if (node == nullptr) return;
  // The box left of the text opens or closes the node; elsewhere on the row selects it.
  const Integer boxLeft = node->Level() * kIndent;
  if (node->HasChildren() && x >= boxLeft && x < boxLeft + kIndent) node->SetExpanded(!node->Expanded());
  else SetSelected(node);
}

bool TTreeView::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
  if (TCustomControl::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
  const Integer rows = static_cast<Integer>(VisibleNodes().size());
  const Integer next = std::clamp(topRow_ - wheelDelta / 40, 0, std::max(0, rows - 1));
  if (next != topRow_) {
    topRow_ = next;
    Invalidate();
  }
  return true;
}

void TTreeView::treeChanged() {
  const Integer rows = static_cast<Integer>(VisibleNodes().size());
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
