#pragma once
// Small list classes used across the data-access library: an owning object list and two
// keyed lists (integer and string values) that can be kept sorted.

#include <memory>
#include <vector>

#include "platform/rtl/Lists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::Integer;
using rtl::String;

// A list that owns its objects: deleting, clearing, shrinking or destroying frees them;
// Extract hands an object back without freeing it.
class TCRObjectList : public rtl::TList {
 public:
  TCRObjectList() = default;
  ~TCRObjectList() override;

  rtl::TObject* Items(Integer index) const { return static_cast<rtl::TObject*>(TList::Items(index)); }
  Integer Add(rtl::TObject* item) { return TList::Add(item); }
  void Insert(Integer index, rtl::TObject* item) { TList::Insert(index, item); }
  Integer Remove(rtl::TObject* item) { return TList::Remove(item); }
  rtl::TObject* Extract(rtl::TObject* item) { return static_cast<rtl::TObject*>(TList::Extract(item)); }
  Integer IndexOf(rtl::TObject* item) const { return TList::IndexOf(item); }

 protected:
  void Notify(void* item, rtl::TListNotification action) override;
};

// Keyed list of integers. Sorted lists are searched by halving with CompareText and
// refuse duplicate keys.
class TIntValueStringList : public rtl::TObject {
 public:
  TIntValueStringList() = default;
  ~TIntValueStringList() override = default;

  Integer Count() const { return static_cast<Integer>(FCodeStrings.size()); }
  const String& GetKey(Integer Index) const;
  Integer GetValue(Integer Index) const;
  void SetValue(Integer Index, Integer Value);
  bool Sorted() const { return FSorted; }

  Integer Add(const String& Key, Integer Value);
  void Insert(Integer Index, const String& Key, Integer Value);
  void Delete(Integer Index);
  void Clear();
  void Sort();
  Integer IndexOf(const String& Key) const;
  bool TryGetValue(const String& Key, Integer& Value) const;
  void Assign(const TIntValueStringList& Source);

 protected:
  // Runs after every Insert, Delete, Clear and Sort.
  virtual void Changed() {}
  bool FindKey(const String& Key, Integer& Index) const;

 private:
  struct Item {
    String Key;
    Integer Value;
  };
  std::vector<Item> FCodeStrings;
  bool FSorted = false;
};

// Keyed list of strings.
class TStrValueStringList : public rtl::TObject {
 public:
  TStrValueStringList() = default;
  ~TStrValueStringList() override = default;

  Integer Count() const { return static_cast<Integer>(FStrValueStrings.size()); }
  const String& GetKey(Integer Index) const;
  const String& GetValue(Integer Index) const;
  void SetValue(Integer Index, const String& Value);
  bool Sorted() const { return FSorted; }

  Integer Add(const String& Key, const String& Value);
  void Insert(Integer Index, const String& Key, const String& Value);
  void Delete(Integer Index);
  void Clear();
  void Sort();
  Integer IndexOf(const String& Key) const;
  bool TryGetValue(const String& Key, String& Value) const;
  void Assign(const TStrValueStringList& Source);

  // The value of the key, or the empty string.
  String GetName(const String& Key) const;
  // Sets an existing key's value; a new key goes to the end, sorted or not.
  void SetName(const String& Key, const String& Value);
  void Remove(const String& Key);

 protected:
  // Runs before each insertion; may raise to refuse the item.
  virtual void CheckNewItem(const String& Key, const String& Value);
  bool FindKey(const String& Key, Integer& Index) const;

 private:
  struct Item {
    String Key;
    String Value;
  };
  std::vector<Item> FStrValueStrings;
  bool FSorted = false;
};

}  // namespace velmora::dac
