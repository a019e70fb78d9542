// Named WHERE conditions of a query dataset.
#include "dac/access/DBAccessConditions.h"

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// ---- TDACondition ----

void TDACondition::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TDACondition, Name);
  VELMORA_PROPERTY(Table, TDACondition, Value);
  // Has to agree with the initial value of FEnabled, since a property equal to its default is
  // normally left out when the component is stored.
  VELMORA_PROPERTY(Table, TDACondition, Enabled).Default(true);
}

// The cast relies on items living only in a TDAConditions. An item without a collection, or in a
// disabled list, just keeps its new value.
void TDACondition::reapply() {
  auto* conditions = static_cast<TDAConditions*>(Collection());
  if (conditions != nullptr && conditions->Enabled()) conditions->Enable();
}

void TDACondition::SetValue(const String& Value) {
  if (Value == FValue) return;
  FValue = Value;
  reapply();
}

void TDACondition::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  reapply();
}

// Writes the fields directly, so copying an item does not re-apply the list once for each
// property.
void TDACondition::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TDACondition*>(Dest);
  if (dest == nullptr) {
    rtl::TCollectionItem::AssignTo(Dest);
    return;
  }
  dest->FName = FName;
  dest->FValue = FValue;
  dest->FEnabled = FEnabled;
}

// ---- TDAConditions ----

TDAConditions::TDAConditions(TCustomDADataSet* Owner) : rtl::TCollection(TDACondition::StaticClass()), FOwner(Owner) {}

rtl::TPersistent* TDAConditions::GetOwner() const { return FOwner; }

int TDAConditions::IndexOf(const String& Name) const {
  // An empty name matches nothing, so several unnamed conditions can stand side by side.
  if (Name.empty()) return -1;
  for (int i = 0; i < Count(); ++i)
    if (rtl::SameText(Items(i)->Name(), Name)) return i;
  return -1;
}

TDACondition* TDAConditions::Find(const String& Name) const {
  const int index = IndexOf(Name);
  return index >= 0 ? Items(index) : nullptr;
}

TDACondition* TDAConditions::Get(const String& Name) const {
  TDACondition* condition = Find(Name);
  if (condition == nullptr) throw rtl::Exception(rtl::StringReplace(SConditionNotFound, u"%s", Name));
  return condition;
}

// Sets the fields directly and re-applies once at the end, where the setters would do so after
// each change. On an enabled list this can reopen the dataset.
TDACondition* TDAConditions::Add(const String& Name, const String& Value, bool Enabled) {
  TDACondition* condition = Find(Name);
  if (condition == nullptr) condition = static_cast<TDACondition*>(rtl::TCollection::Add());
  condition->FName = Name;
  condition->FValue = Value;
  condition->FEnabled = Enabled;
  if (FEnabled) Enable();
  return condition;
}

void TDAConditions::Delete(int Index) {
  rtl::TCollection::Delete(Index);
  if (FEnabled) Enable();
}

void TDAConditions::Clear() {
  rtl::TCollection::Clear();
  if (FEnabled) Enable();
}

String TDAConditions::WhereSQL() const {
  String result;
  for (int i = 0; i < Count(); ++i) {
    const TDACondition* condition = Items(i);
    if (condition->Enabled() && !condition->Value().empty())
      result += u"(" + condition->Value() + u")\rAND\r";
  }
  // Cuts the last "\rAND\r", which is 5 characters. The values a=1 and b=2 give
  // "(a=1)\rAND\r(b=2)"; the parentheses keep an OR inside one condition from reaching into the
  // next.
  if (!result.empty()) result.resize(result.size() - 5);
  return result;
}

String TDAConditions::Text() const {
  rtl::TStringList lines;
  for (int i = 0; i < Count(); ++i) lines.Add(Items(i)->Name() + u"=" + Items(i)->Value());
  return Count() > 0 ? lines.Text() : String();
}

void TDAConditions::SetText(const String& Value) {
  Clear();
  rtl::TStringList lines;
  lines.SetText(Value);
  for (int i = 0; i < lines.Count(); ++i) {
    const String line = lines.Strings(i);
    TSQLParser parser(line);
    parser.SetOmitBlank(false);
    parser.SetOmitComment(true);
    Integer code;
    do {
      String lexem;
      code = parser.GetNext(lexem);
      if (code != LexString && code != LexComment && lexem == u"=") {
        // The position lies just past the "=", so the name ends one character earlier.
        // "Active=a=1" gives position 7, the name "Active" and the value "a=1"; later "=" signs
        // belong to the value, and blanks around the first one are kept.
        const auto position = static_cast<std::size_t>(parser.CurrPos());
        Add(line.substr(0, position - 1), line.substr(position));
        break;
      }
    } while (code != LexEnd);
  }
}

// The flag tells SQLChanged that this change is the list's own. It has to be reset on failure too,
// or later changes by the application would go unnoticed.
void TDAConditions::setSQL(const String& Text) {
  applying_ = true;
  try {
    FOwner->SQL().SetText(Text);
  } catch (...) {
    applying_ = false;
    throw;
  }
  applying_ = false;
}

// Rebuilds the SQL from the kept text each time instead of editing the current one, so conditions
// never pile up: after (a=1), adding (b=2) starts again from the text without either. Nothing is
// touched if the list is already applied with the same WHERE text.
void TDAConditions::Enable() {
  const String where = WhereSQL();
  if (!FEnabled || where != FCurrentEnabledText) {
    FCurrentEnabledText = where;
    const bool wasActive = FOwner->Active();
    TDAParams saved(nullptr);
    // A kept text means the list was applied before. Then the parameter values are saved and the
    // base SQL is restored; otherwise the present SQL becomes the base.
    const bool keepValues = !FBaseSQL.empty();
    if (keepValues) {
      saved.Assign(&FOwner->Params());
      if (FOwner->SQL().Text() != FBaseSQL) setSQL(FBaseSQL);
    } else {
      FBaseSQL = FOwner->SQL().Text();
    }
    if (!where.empty()) {
      applying_ = true;
      try {
        FOwner->AddWhere(where);
      } catch (...) {
        applying_ = false;
        throw;
      }
      applying_ = false;
    }
    if (keepValues) {
      // Changing the SQL may leave the parameter list empty. In that case the saved list is taken
      // whole before the values are put back.
      if (FOwner->Params().Count() == 0) FOwner->Params().Assign(&saved);
      FOwner->Params().AssignValues(saved);
    }
    if (wasActive) FOwner->Open();
  }
  FEnabled = true;
}

void TDAConditions::Disable() {
  if (!FEnabled) return;
  const bool wasActive = FOwner->Active();
  if (FOwner->SQL().Text() != FBaseSQL) setSQL(FBaseSQL);
  // Cleared so that the next Enable takes the SQL of that moment as its base.
  FBaseSQL.clear();
  FEnabled = false;
  FCurrentEnabledText.clear();
  if (wasActive) FOwner->Open();
}

void TDAConditions::SQLChanged() {
  if (FEnabled && !applying_) FBaseSQL = FOwner->SQL().Text();
}

void TDAConditions::Assign(rtl::TPersistent* Source) {
  // Hands over to the source's AssignTo, which copies the applied state along with the items.
  if (auto* source = dynamic_cast<TDAConditions*>(Source)) source->AssignTo(this);
  else rtl::TCollection::Assign(Source);
}

void TDAConditions::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TDAConditions*>(Dest);
  if (dest == nullptr) {
    rtl::TCollection::AssignTo(Dest);
    return;
  }
  dest->FBaseSQL = FBaseSQL;
  dest->FEnabled = FEnabled;
  dest->FCurrentEnabledText = FCurrentEnabledText;
  // The qualified call is needed: TDAConditions::Assign would call AssignTo again without end. The
  // state is copied as it is, and the SQL of the target's dataset is not changed here.
  dest->rtl::TCollection::Assign(this);
}

}  // namespace velmora::dac
