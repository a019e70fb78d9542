/*
 * Collects the texts that printed objects leave under their names and settles the late ones when
 * their event arrives. Add appends a text to the item of that name and, for a mode other than
 * paDefault, queues the item. ProcessExpressions, ProcessObject and ProcessRemaining take items
 * off the queue and let the view recompute them while FProcessing is set; LoadValue later hands an
 * item to a rebuilt view. FMacroses owns the items, while FProcessList merely points at them.
 * EnterGroup and EnterData must run before the Add calls they cover, since a new item records the
 * current levels.
 */
#include "report/core/frxClassPostProcessor.h"

#include <algorithm>

#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxXML.h"

namespace velmora::report {

using namespace rtl;

// --- Processing settings ----------------------------------------------------------------

void TfrxObjectProcessing::DefinePublished(TPublishedTable& table) {
  // Both defaults repeat the fields' initial values in the class, so change them together.
  VELMORA_PROPERTY(table, TfrxObjectProcessing, ProcessAt).Default(paDefault);
  VELMORA_PROPERTY(table, TfrxObjectProcessing, GroupLevel).Default(0);
}

void TfrxObjectProcessing::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxObjectProcessing*>(source);
  if (other == nullptr) return TPersistent::Assign(source);
  FProcessAt = other->FProcessAt;
  FGroupLevel = other->FGroupLevel;
}

// --- One object's values ----------------------------------------------------------------

namespace {
constexpr NativeInt kWaiting = 0;
constexpr NativeInt kFinal = 1;
}  // namespace

// With dedupe, the texts "A", "A", "B" answer 0, 0, 1. A pending reset gives the second "A" its
// own entry at 1, and that append uses the reset up. The object slot beside each text holds its
// final or waiting mark.
Integer TfrxMacrosItem::AddObject(const String& text, bool final, bool dedupe) {
  const Integer n = FItems.Count();
  if (dedupe && n > 0 && !FNeedReset && FItems.Strings(n - 1) == text) return n - 1;
  FNeedReset = false;
  return FItems.AddObject(text, ObjectFromInt(final ? kFinal : kWaiting));
}

bool TfrxMacrosItem::IsFinal(Integer index) const { return IntFromObject(FItems.Objects(index)) == kFinal; }

// A waiting value reads as empty outside processing, so a half-built total is not taken for a
// result.
String TfrxMacrosItem::GetItem(Integer index) const {
  if (IsFinal(index) || (FParent != nullptr && FParent->Processing())) return FItems.Strings(index);
  return String();
}

// A final value stays final when overwritten; a waiting one turns final only if FProcessing is set
// during the write.
void TfrxMacrosItem::SetItem(Integer index, const String& value) {
  const bool final = IsFinal(index) || (FParent != nullptr && FParent->Processing());
  FItems.SetStrings(index, value);
  FItems.SetObjects(index, ObjectFromInt(final ? kFinal : kWaiting));
}

// --- Post-processor ---------------------------------------------------------------------

TfrxPostProcessor::TfrxPostProcessor() {
  // FindItem relies on Find, whose binary search needs a sorted list.
  FMacroses.SetSorted(true);
  FBands.SetSorted(true);
}

TfrxPostProcessor::~TfrxPostProcessor() { Clear(); }

void TfrxPostProcessor::Clear() {
  for (Integer i = 0; i < FMacroses.Count(); ++i) delete static_cast<TfrxMacrosItem*>(FMacroses.Objects(i));
  FMacroses.Clear();
  FBands.Clear();
  FProcessList.clear();
  FGroupLevel = 0;
  FDataLevel = 0;
}

TfrxMacrosItem* TfrxPostProcessor::FindItem(const String& name) const {
  Integer index = 0;
  if (!FMacroses.Find(name, index)) return nullptr;
  return static_cast<TfrxMacrosItem*>(FMacroses.Objects(index));
}

// The pointer leads into the item itself and dies with it, on Clear or when LoadFromXML replaces
// that name.
TfrxWideStrings* TfrxPostProcessor::GetMacroList(const String& name) {
  TfrxMacrosItem* item = FindItem(name);
  return item != nullptr ? &item->FItems : nullptr;
}

Integer TfrxPostProcessor::Add(const String& bandName, const String& name, bool blank, bool dedupe,
                               TfrxComponent* component, TfrxProcessAtMode processAt, const String& text) {
  TfrxMacrosItem* item = FindItem(name);
  if (item == nullptr) {
    auto made = std::make_unique<TfrxMacrosItem>(this);
    // Mode, component and levels come from the first Add for a name; later calls do not change
    // them.
    made->FProcessAt = processAt;
    made->FBaseComponent = component;
    made->FGroupLevel = FGroupLevel;
    made->FDataLevel = FDataLevel;
    item = made.release();
    FMacroses.AddObject(name, item);
  }
  if (!bandName.empty() && item->FBandName.empty()) item->FBandName = bandName;
  const Integer n = item->Count();
  const Integer index = item->AddObject(text, item->FProcessAt == paDefault, dedupe);
  const bool added = item->Count() > n;
  if (blank && added) item->FItems.SetStrings(index, String());
  // A value that dedupe folded into the last one queues nothing. Repeated additions to the item at
  // the end of the queue share one entry.
  if (item->FProcessAt != paDefault && added && (FProcessList.empty() || FProcessList.back() != item)) {
    FProcessList.push_back(item);
  }
  return index;
}

void TfrxPostProcessor::LeaveData() { FDataLevel = std::max(0, FDataLevel - 1); }
void TfrxPostProcessor::LeaveGroup() { FGroupLevel = std::max(0, FGroupLevel - 1); }

void TfrxPostProcessor::finish(TfrxReport* report, TfrxMacrosItem* item) {
  auto* view = dynamic_cast<TfrxView*>(item->FBaseComponent);
  if (view == nullptr || item->Count() == 0) return;
  view->ProcessDictionary(item, report, this);
}

namespace {

// Sets a flag for a scope, clearing it on every way out.
class FlagScope {
 public:
  // The destructor writes false instead of the earlier value, so two scopes on the same flag must
  // not be nested.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void TfrxPostProcessor::ProcessExpressions(TfrxReport* report, TfrxBand*, TfrxProcessAtMode mode) {
  {
    FlagScope processing(FProcessing);
    std::vector<TfrxMacrosItem*> waiting;
    // Walks a copy, so a change to FProcessList during a recalculation cannot upset the loop.
    for (TfrxMacrosItem* item : std::vector<TfrxMacrosItem*>(FProcessList)) {
      bool matches = item->FProcessAt != paDefault && item->FProcessAt == mode;
      if (matches && mode == paDataFinished) matches = item->FDataLevel == FDataLevel;
      if (matches && mode == paGroupFinished) {
        auto* memo = dynamic_cast<TfrxCustomMemoView*>(item->FBaseComponent);
        // An explicit GroupLevel wins over the recorded one. A value printed at level 2 with
        // GroupLevel 1 waits through the end of group 2 and is settled at the end of group 1; with
        // GroupLevel 0 it is settled at the end of group 2.
        const Integer level = memo != nullptr ? memo->Processing()->GroupLevel() : 0;
        matches = level == FGroupLevel || (level == 0 && item->FGroupLevel == FGroupLevel);
      }
      if (matches) finish(report, item);
      else waiting.push_back(item);
    }
    FProcessList = std::move(waiting);
  }
  // The level drops only after the comparisons above, which need the level of the group now
  // ending. The data level is not touched here; that is left to LeaveData.
  if (mode == paGroupFinished) LeaveGroup();
}

void TfrxPostProcessor::ProcessObject(TfrxReport* report, TfrxComponent* component) {
  const auto it = std::find_if(FProcessList.begin(), FProcessList.end(), [component](TfrxMacrosItem* item) {
    return item->FProcessAt != paDefault && item->FBaseComponent == component;
  });
  if (it == FProcessList.end()) return;
  TfrxMacrosItem* item = *it;
  FProcessList.erase(it);
  FlagScope processing(FProcessing);
  finish(report, item);
}

void TfrxPostProcessor::ProcessRemaining(TfrxReport* report) {
  FlagScope processing(FProcessing);
  const std::vector<TfrxMacrosItem*> waiting = std::move(FProcessList);
  FProcessList.clear();
  for (TfrxMacrosItem* item : waiting) finish(report, item);
}

void TfrxPostProcessor::ResetDuplicates(const String& bandName) {
  for (Integer i = 0; i < FMacroses.Count(); ++i) {
    auto* item = static_cast<TfrxMacrosItem*>(FMacroses.Objects(i));
    if (bandName.empty() || item->FBandName == bandName) item->FNeedReset = true;
  }
}

void TfrxPostProcessor::ResetSuppressed() {
  for (Integer i = 0; i < FMacroses.Count(); ++i) {
    auto* item = static_cast<TfrxMacrosItem*>(FMacroses.Objects(i));
    item->FLastIndex = -1;
    item->FComponent = nullptr;
  }
}

// Values are found by component name, so an unnamed object, or one whose name has no item, is left
// as it is.
bool TfrxPostProcessor::LoadValue(TfrxComponent* component) {
  if (component == nullptr || component->Name().empty()) return false;
  TfrxMacrosItem* item = FindItem(component->Name());
  auto* view = dynamic_cast<TfrxView*>(component);
  if (item == nullptr || view == nullptr) return false;
  return view->LoadContentFromDictionary(component->Report(), item);
}

void TfrxPostProcessor::SaveToXML(TfrxXMLItem* item) const {
  for (Integer i = 0; i < FMacroses.Count(); ++i) {
    auto* macro = static_cast<TfrxMacrosItem*>(FMacroses.Objects(i));
    TfrxXMLItem* node = item->Add(FMacroses.Strings(i));
    for (Integer v = 0; v < macro->Count(); ++v) {
      // Only the texts are written, in index order; marks, levels and band names are not. Escaping
      // keeps a quote in the text from ending the attribute.
      node->Add(u"i")->SetText(u"cnt=\"" + XMLEscapeText(macro->FItems.Strings(v)) + u"\"");
    }
  }
}

void TfrxPostProcessor::LoadFromXML(TfrxXMLItem* item) {
  if (item == nullptr) return;
  for (Integer i = 0; i < item->Count(); ++i) {
    TfrxXMLItem* node = item->Items(i);
    auto made = std::make_unique<TfrxMacrosItem>(this);
    // Loaded values are marked final so GetItem returns them without any event. Dedupe is off
    // because dropping an equal neighbour would shift the indexes that prepared objects hold.
    for (Integer v = 0; v < node->Count(); ++v) made->AddObject(node->Items(v)->Prop(u"cnt"), true, false);
    TfrxMacrosItem* existing = FindItem(node->Name());
    if (existing != nullptr) {
      FMacroses.Delete(FMacroses.IndexOf(node->Name()));
      delete existing;
    }
    FMacroses.AddObject(node->Name(), made.release());
  }
  item->Clear();
}

}  // namespace velmora::report
