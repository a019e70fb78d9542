#pragma once
// Named WHERE conditions of a query dataset. While the list is enabled the dataset's SQL
// carries the conjunction of its enabled conditions; the text the application wrote is
// kept and comes back when the list is disabled. A change of the SQL the list did not make
// becomes the new kept text.
//
// Texts raised: "Condition %s not found" (a plain exception).

#include "platform/rtl/Collection.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

class TCustomDADataSet;

using rtl::String;

inline constexpr const char16_t* SConditionNotFound = u"Condition %s not found";

class TDACondition : public rtl::TCollectionItem {
  VELMORA_CLASS(TDACondition, rtl::TCollectionItem)

 public:
  explicit TDACondition(rtl::TCollection* Collection) : rtl::TCollectionItem(Collection) {}

  const String& Name() const { return FName; }
  // Never re-applies the list.
  void SetName(const String& Value) { FName = Value; }
  const String& Value() const { return FValue; }
  void SetValue(const String& Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  void Enable() { SetEnabled(true); }
  void Disable() { SetEnabled(false); }

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  friend class TDAConditions;
  void reapply();

  String FName;
  String FValue;
  bool FEnabled = true;
};

class TDAConditions : public rtl::TCollection {
  VELMORA_CLASS(TDAConditions, rtl::TCollection)

 public:
  explicit TDAConditions(TCustomDADataSet* Owner);

  TDACondition* Items(int Index) const { return static_cast<TDACondition*>(rtl::TCollection::Items(Index)); }
  bool Enabled() const { return FEnabled; }
  // -1 for an empty name or one not in the list; names compare without regard to case.
  int IndexOf(const String& Name) const;
  TDACondition* Find(const String& Name) const;
  TDACondition* Get(const String& Name) const;
  // The item of that name (a new one for an empty name) takes the values.
  TDACondition* Add(const String& Name, const String& Value, bool Enabled = true);
  TDACondition* Add(const String& Name, const char16_t* Value) { return Add(Name, String(Value), true); }
  TDACondition* Add(const String& Value, bool Enabled = true) { return Add(String(), Value, Enabled); }
  void Delete(int Index);
  void Remove(const String& Name) { Delete(IndexOf(Name)); }
  void Clear();
  // Each enabled, non-empty condition in parentheses, joined by "\rAND\r".
  String WhereSQL() const;
  // One "Name=Value" line per item.
  String Text() const;
  // Lines with "=" outside strings and comments become enabled items; others are skipped.
  void SetText(const String& Value);
  void Enable();
  void Disable();
  // The dataset's SQL changed without the list: that text is kept from now on.
  void SQLChanged();
  // From another list: its items and its applied state.
  void Assign(rtl::TPersistent* Source) override;

 protected:
  void AssignTo(rtl::TPersistent* Dest) override;
  rtl::TPersistent* GetOwner() const override;

 private:
  friend class TDACondition;
  // Sets the dataset's SQL as the list's own change.
  void setSQL(const String& Text);

  TCustomDADataSet* FOwner;
  String FBaseSQL;
  bool FEnabled = false;
  String FCurrentEnabledText;
  bool applying_ = false;
};

}  // namespace velmora::dac
