#pragma once
// The record list's items held a second time, as a self-adjusting binary tree in list order,
// so that a list known to be in order can be searched by halving instead of walked, and an
// item's position found, or the item at a position, without counting along the list: each
// node knows how many items hang below it. The tree holds item addresses only; the store
// keeps it in step with every link and unlink it makes and drops it where it cannot.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace velmora::dac {

struct TItemHeader;

class ItemPositions {
 public:
  // The items from First to the end of the list, in list order.
  explicit ItemPositions(TItemHeader* First);

  // Puts Item right before Before, or last when Before is nullptr; Before must be held.
  void InsertBefore(TItemHeader* Item, TItemHeader* Before);
  // Forgets Item; nothing when it is not held.
  void Erase(const TItemHeader* Item);

  // The first item in list order that Reached answers true for, or nullptr when none is.
  // Reached must answer false for a leading run of the items and true for all after it.
  // A raising Reached leaves the tree as it was.
  TItemHeader* FindFirst(const std::function<bool(TItemHeader*)>& Reached);

  std::size_t Size() const { return root_ == 0 ? 0 : nodes_[root_].size; }
  bool Holds(const TItemHeader* Item) const { return where_.count(Item) != 0; }
  // How many items stand before Item, which must be held.
  std::size_t PositionOf(const TItemHeader* Item);
  // The item with Position items before it; Position must be below Size().
  TItemHeader* At(std::size_t Position);

 private:
  struct Node {
    TItemHeader* item;
    std::uint32_t parent;
    std::uint32_t left;
    std::uint32_t right;
    // Items in the subtree under this node, itself included.
    std::uint32_t size;
  };

  std::uint32_t build(std::vector<TItemHeader*>& Items, std::size_t Low, std::size_t High, std::uint32_t Parent);
  std::uint32_t newNode(TItemHeader* Item);
  std::uint32_t rightmost(std::uint32_t From) const;
  std::uint32_t sizeOf(std::uint32_t Node) const { return Node == 0 ? 0 : nodes_[Node].size; }
  void resize(std::uint32_t Node) { nodes_[Node].size = 1 + sizeOf(nodes_[Node].left) + sizeOf(nodes_[Node].right); }
  void rotate(std::uint32_t X);
  // Brings X to the root, halving the depth of the path it came along.
  void splay(std::uint32_t X);

  // Node 0 stands for none.
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> free_;
  std::unordered_map<const TItemHeader*, std::uint32_t> where_;
  std::uint32_t root_ = 0;
};

}  // namespace velmora::dac
