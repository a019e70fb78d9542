/*
 * Exercises a collection of persistent items through two small classes: an item holding one
 * string, and an owned list that logs the argument of its Update calls. The tests build lists with
 * Add and Insert, read them back in position order through values(), and check moving, deleting,
 * index errors and Assign. A changed item reports through Changed, which reaches the list's
 * Update; between BeginUpdate and EndUpdate these reports are held back and merged.
 */
#include "platform/rtl/Collection.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"

namespace velmora::rtl {
namespace {

class TCondition : public TCollectionItem {
  VELMORA_CLASS(TCondition, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  String Value;
  // Tests that write Value directly send no report; this setter does. Passing false makes Update
  // receive this item, where null stands for the list as a whole.
  void SetValue(const String& value) {
    Value = value;
    Changed(false);
  }
  void Assign(TPersistent* source) override {
    // A source of another class, or null, fails the cast and is left to the base class.
    if (auto* other = dynamic_cast<TCondition*>(source)) {
      Value = other->Value;
      return;
    }
    TCollectionItem::Assign(source);
  }
};

class TConditions : public TOwnedCollection {
 public:
  explicit TConditions(TPersistent* owner) : TOwnedCollection(owner, TCondition::StaticClass()) {}
  // The cast is valid because the constructor hands TCondition's class to the base, so Add and
  // Insert create TCondition objects.
  TCondition* Item(int index) const { return static_cast<TCondition*>(Items(index)); }
  std::vector<TCollectionItem*> updates;

 protected:
  void Update(TCollectionItem* item) override { updates.push_back(item); }
};

std::vector<String> values(const TConditions& list) {
  std::vector<String> result;
  for (int i = 0; i < list.Count(); ++i) result.push_back(list.Item(i)->Value);
  return result;
}

TEST(Collections, AddInsertDeleteAndMove) {
  TConditions list(nullptr);
  static_cast<TCondition*>(list.Add())->Value = u"a";
  static_cast<TCondition*>(list.Add())->Value = u"c";
  // Ids and positions part here: a has id 0, c has id 1, and b gets id 2 although it lands at
  // position 1.
  static_cast<TCondition*>(list.Insert(1))->Value = u"b";
  EXPECT_EQ(values(list), (std::vector<String>{u"a", u"b", u"c"}));
  EXPECT_EQ(list.Item(1)->Index(), 1);
  EXPECT_EQ(list.Item(1)->ID(), 2);  // ids count additions, not positions
  EXPECT_EQ(list.FindItemID(2), list.Item(1));
  EXPECT_EQ(list.Item(0)->Collection(), &list);

  list.Item(2)->SetIndex(0);
  EXPECT_EQ(values(list), (std::vector<String>{u"c", u"a", u"b"}));
  list.Delete(1);
  EXPECT_EQ(values(list), (std::vector<String>{u"c", u"b"}));
  TObject::Free(list.Item(0));  // an item freed on its own leaves the collection
  EXPECT_EQ(values(list), (std::vector<String>{u"b"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(Collections, IndexErrorsNameTheIndex) {
  TConditions list(nullptr);
  list.Add();
  struct Case {
    void (*action)(TConditions&);
    const char16_t* message;
  };
  // The list holds one item, so 0 is the one index that Delete, Items and SetIndex can accept.
  const Case cases[] = {
      {[](TConditions& l) { l.Delete(1); }, u"List index out of bounds (1)"},
      {[](TConditions& l) { l.Items(-1); }, u"List index out of bounds (-1)"},
      {[](TConditions& l) { l.Insert(3); }, u"List index out of bounds (3)"},
      {[](TConditions& l) { l.Item(0)->SetIndex(5); }, u"List index out of bounds (5)"},
  };
  for (const auto& c : cases) {
    try {
      c.action(list);
      ADD_FAILURE() << "no exception";
    } catch (const EListError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    // A refused Insert must not leave a new item behind, and the later cases rely on the single
    // item still being there.
    EXPECT_EQ(list.Count(), 1);
  }
}

TEST(Collections, UpdatesAreHeldBackDuringBeginEndUpdate) {
  TConditions list(nullptr);
  auto* item = static_cast<TCondition*>(list.Add());
  // Drops whatever Add logged, so the next check sees the setter's report alone.
  list.updates.clear();
  item->SetValue(u"x");
  EXPECT_EQ(list.updates, (std::vector<TCollectionItem*>{item}));
  list.updates.clear();
  list.BeginUpdate();
  item->SetValue(u"y");
  list.Add();
  EXPECT_TRUE(list.updates.empty());
  list.EndUpdate();
  // The changed value and the added item end in one call, with null because no single item
  // describes both.
  EXPECT_EQ(list.updates, (std::vector<TCollectionItem*>{nullptr}));
}

TEST(Collections, AssignCopiesItemsAndOwnerIsKept) {
  TPersistent owner;
  TConditions source(nullptr);
  TConditions target(&owner);
  static_cast<TCondition*>(source.Add())->Value = u"x";
  static_cast<TCondition*>(source.Add())->Value = u"y";
  // Gives the target an item of its own, so that an Assign that appended would yield three values
  // instead of two.
  target.Add();
  target.Assign(&source);
  EXPECT_EQ(values(target), (std::vector<String>{u"x", u"y"}));
  EXPECT_EQ(values(source), (std::vector<String>{u"x", u"y"}));
  try {
    target.Assign(&owner);
    FAIL() << "no exception";
  } catch (const EConvertError& error) {
    // The source class is named first. The target appears as TOwnedCollection because TConditions
    // does not register a class name of its own.
    EXPECT_EQ(error.Message(), u"Cannot assign a TPersistent to a TOwnedCollection");
  }
}

TEST(Collections, ItemClassMustBeACollectionItem) {
  EXPECT_THROW(TCollection collection(TPersistent::StaticClass()), EInvalidCast);
}

}  // namespace
}  // namespace velmora::rtl
