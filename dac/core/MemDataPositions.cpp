// A splay tree keyed by position only: an item's place is where it hangs, never a stored
// number, so linking or unlinking one item touches no other.

#include "dac/core/MemDataPositions.h"

#include "dac/core/MemData.h"

namespace velmora::dac {

// Keeps list items in a splay tree whose in-order walk is the list order, with subtree counts that
// turn a place into a number and back. Nodes live in one vector and refer to each other by index,
// and a map leads from an item to its node. Insertions and lookups end by splaying the node they
// reached to the root, so even lookups reshape the tree. The constructor pushes the empty node 0
// before building, which keeps index 0 free to mean none.
ItemPositions::ItemPositions(TItemHeader* First) {
  std::vector<TItemHeader*> items;
  for (TItemHeader* item = First; item != nullptr; item = item->Next) items.push_back(item);
  nodes_.reserve(items.size() + 1);
  nodes_.push_back(Node{nullptr, 0, 0, 0, 0});
  where_.reserve(items.size());
  root_ = build(items, 0, items.size(), 0);
}

std::uint32_t ItemPositions::build(std::vector<TItemHeader*>& Items, std::size_t Low, std::size_t High,
                                   std::uint32_t Parent) {
  if (Low >= High) return 0;
  // The middle item becomes the subtree's root, which keeps the halves balanced: of five items,
  // item 2 is the root, with 1 and 4 as its children.
  const std::size_t middle = Low + (High - Low) / 2;
  const std::uint32_t node = newNode(Items[middle]);
  nodes_[node].parent = Parent;
  const std::uint32_t left = build(Items, Low, middle, node);
  const std::uint32_t right = build(Items, middle + 1, High, node);
  nodes_[node].left = left;
  nodes_[node].right = right;
  resize(node);
  return node;
}

std::uint32_t ItemPositions::newNode(TItemHeader* Item) {
  std::uint32_t node;
  if (!free_.empty()) {
    node = free_.back();
    free_.pop_back();
    nodes_[node] = Node{Item, 0, 0, 0, 1};
  } else {
    node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{Item, 0, 0, 0, 1});
  }
  // Item must not be held already, or its older node would stay in the tree with no way to find
  // it.
  where_[Item] = node;
  return node;
}

std::uint32_t ItemPositions::rightmost(std::uint32_t From) const {
  while (nodes_[From].right != 0) From = nodes_[From].right;
  return From;
}

void ItemPositions::rotate(std::uint32_t X) {
  const std::uint32_t p = nodes_[X].parent;
  const std::uint32_t g = nodes_[p].parent;
  // X's inner child stands between X and its parent in list order, so it changes over to the
  // parent and the order is kept.
  if (nodes_[p].left == X) {
    nodes_[p].left = nodes_[X].right;
    if (nodes_[X].right != 0) nodes_[nodes_[X].right].parent = p;
    nodes_[X].right = p;
  } else {
    nodes_[p].right = nodes_[X].left;
    if (nodes_[X].left != 0) nodes_[nodes_[X].left].parent = p;
    nodes_[X].left = p;
  }
  nodes_[p].parent = X;
  nodes_[X].parent = g;
  // P now hangs below X: its count first, then X's from it.
  resize(p);
  resize(X);
  if (g == 0)
    root_ = X;
  else if (nodes_[g].left == p)
    nodes_[g].left = X;
  else
    nodes_[g].right = X;
}

void ItemPositions::splay(std::uint32_t X) {
  while (nodes_[X].parent != 0) {
    const std::uint32_t p = nodes_[X].parent;
    const std::uint32_t g = nodes_[p].parent;
    // When X and its parent hang on the same side, the parent is rotated first; otherwise X is
    // rotated twice. Rotating X alone each time would leave long one-sided paths nearly as deep.
    if (g != 0) rotate((nodes_[g].left == p) == (nodes_[p].left == X) ? p : X);
    rotate(X);
  }
}

void ItemPositions::InsertBefore(TItemHeader* Item, TItemHeader* Before) {
  const std::uint32_t node = newNode(Item);
  if (root_ == 0) {
    root_ = node;
    return;
  }
  std::uint32_t parent;
  if (Before == nullptr) {
    parent = rightmost(root_);
    nodes_[parent].right = node;
  } else {
    const std::uint32_t before = where_.at(Before);
    if (nodes_[before].left == 0) {
      parent = before;
      nodes_[parent].left = node;
    } else {
      // The place just before an item that has a left subtree is the far right end of that
      // subtree.
      parent = rightmost(nodes_[before].left);
      nodes_[parent].right = node;
    }
  }
  nodes_[node].parent = parent;
  // The counts on the way up miss the new item until splaying rebuilds each of them.
  splay(node);
}

void ItemPositions::Erase(const TItemHeader* Item) {
  const auto found = where_.find(Item);
  if (found == where_.end()) return;
  const std::uint32_t node = found->second;
  where_.erase(found);
  splay(node);
  const std::uint32_t left = nodes_[node].left;
  const std::uint32_t right = nodes_[node].right;
  free_.push_back(node);
  if (left == 0) {
    root_ = right;
    if (right != 0) nodes_[right].parent = 0;
    return;
  }
  // Cut loose before the splay below, which climbs until it meets a node without a parent.
  nodes_[left].parent = 0;
  root_ = left;
  const std::uint32_t last = rightmost(left);
  splay(last);
  // The last item of the left part has no right child once it is the root, so the right part fits
  // there in order.
  nodes_[last].right = right;
  if (right != 0) nodes_[right].parent = last;
  resize(last);
}

std::size_t ItemPositions::PositionOf(const TItemHeader* Item) {
  const std::uint32_t node = where_.at(Item);
  splay(node);
  // With Item at the root, exactly the items before it hang on its left.
  return sizeOf(nodes_[node].left);
}

TItemHeader* ItemPositions::At(std::size_t Position) {
  std::uint32_t node = root_;
  for (;;) {
    const std::size_t before = sizeOf(nodes_[node].left);
    if (Position == before) break;
    if (Position < before) {
      node = nodes_[node].left;
    } else {
      // Skips the left subtree and the node itself: looking for position 5 at a node with 3 items
      // before it goes on right for position 1.
      Position -= before + 1;
      node = nodes_[node].right;
    }
  }
  splay(node);
  return nodes_[node].item;
}

TItemHeader* ItemPositions::FindFirst(const std::function<bool(TItemHeader*)>& Reached) {
  std::uint32_t node = root_;
  std::uint32_t found = 0;
  std::uint32_t last = 0;
  while (node != 0) {
    last = node;
    if (Reached(nodes_[node].item)) {
      // A match may have earlier matches on its left, so it is only remembered while the search
      // goes on.
      found = node;
      node = nodes_[node].left;
    } else {
      node = nodes_[node].right;
    }
  }
  // The deepest node visited is splayed even when nothing matched, so repeated searches do not
  // keep paying for a long path. Node indices survive the rotations, so found stays valid.
  if (last != 0) splay(last);
  return found != 0 ? nodes_[found].item : nullptr;
}

}  // namespace velmora::dac
