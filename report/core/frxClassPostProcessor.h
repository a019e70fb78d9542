#pragma once
// Values fixed after their object reached a prepared page: group, page and report totals
// shown above the rows they sum, and equal values of consecutive rows hidden, cleared or
// merged. A prepared object keeps only the index of its value here; rebuilding a page
// gives every object its final value back. The values travel with a prepared report as
// the "postprocessing" element.

#include <memory>
#include <vector>

#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "report/core/frxUnicodeUtils.h"

namespace velmora::report {

class TfrxComponent;
class TfrxReport;
class TfrxBand;
class TfrxXMLItem;
class TfrxPostProcessor;

// The event that fixes a value.
enum TfrxProcessAtMode {
  paDefault,
  paReportFinished,
  paReportPageFinished,
  paPageFinished,
  paColumnFinished,
  paDataFinished,
  paGroupFinished,
  paCustom
};
VELMORA_ENUM_TYPE(TfrxProcessAtMode, paDefault, paReportFinished, paReportPageFinished, paPageFinished,
                  paColumnFinished, paDataFinished, paGroupFinished, paCustom)

// When a view's value is fixed; GroupLevel 0 means the level the view was printed at.
class TfrxObjectProcessing : public rtl::TPersistent {
  VELMORA_CLASS(TfrxObjectProcessing, rtl::TPersistent)

 public:
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;

  TfrxProcessAtMode ProcessAt() const { return FProcessAt; }
  void SetProcessAt(TfrxProcessAtMode value) { FProcessAt = value; }
  rtl::Integer GroupLevel() const { return FGroupLevel; }
  void SetGroupLevel(rtl::Integer value) { FGroupLevel = value; }

 private:
  TfrxProcessAtMode FProcessAt = paDefault;
  rtl::Integer FGroupLevel = 0;
};

// The stored values of one object name.
class TfrxMacrosItem : public rtl::TObject {
  VELMORA_CLASS(TfrxMacrosItem, rtl::TObject)

 public:
  explicit TfrxMacrosItem(TfrxPostProcessor* parent) : FParent(parent) {}

  // Appends the value and answers its index; with dedupe a value equal to the last one,
  // unless a reset is pending, answers the last index instead.
  Integer AddObject(const String& text, bool final, bool dedupe);
  Integer Count() const { return FItems.Count(); }
  // The value when it is final or while the post-processor finishes an event; else "".
  String GetItem(Integer index) const;
  // Stores the value; while the post-processor finishes an event it becomes final.
  void SetItem(Integer index, const String& value);
  // Whether the value at index is final.
  bool IsFinal(Integer index) const;

  TfrxWideStrings FItems;
  rtl::Variant FSupressedValue = rtl::Null();
  Integer FLastIndex = -1;
  TfrxComponent* FComponent = nullptr;
  TfrxComponent* FBaseComponent = nullptr;
  String FBandName;
  bool FNeedReset = false;
  TfrxProcessAtMode FProcessAt = paDefault;
  Integer FGroupLevel = 0;
  Integer FDataLevel = 0;
  TfrxPostProcessor* FParent;
};

class TfrxPostProcessor : public rtl::TPersistent {
  VELMORA_CLASS(TfrxPostProcessor, rtl::TPersistent)

 public:
  TfrxPostProcessor();
  ~TfrxPostProcessor() override;

  // Frees every item; levels back to 0.
  void Clear();
  // Stores a value of the object Name and answers its index in the object's list.
  Integer Add(const String& bandName, const String& name, bool blank, bool dedupe, TfrxComponent* component,
              TfrxProcessAtMode processAt, const String& text);
  void EnterData() { ++FDataLevel; }
  void LeaveData();
  void EnterGroup() { ++FGroupLevel; }
  void LeaveGroup();
  // Re-evaluates the waiting values whose event this is; each becomes final.
  void ProcessExpressions(TfrxReport* report, TfrxBand* band, TfrxProcessAtMode mode);
  // Re-evaluates the first waiting value of the component.
  void ProcessObject(TfrxReport* report, TfrxComponent* component);
  // Re-evaluates every value still waiting, whatever its event: the run is over, and an
  // event that never came (a report end on a page with a summary band) must not leave a
  // total empty.
  void ProcessRemaining(TfrxReport* report);
  // The next value of the items of that band (every item for "") starts a new entry.
  void ResetDuplicates(const String& bandName);
  // Forgets the previous object of every name; called after each rebuilt page.
  void ResetSuppressed();
  // Gives a rebuilt object its value; true when the object repeats its predecessor's
  // value and is to be left off the page (the caller frees it).
  bool LoadValue(TfrxComponent* component);
  // nullptr when no item has that name.
  TfrxWideStrings* GetMacroList(const String& name);
  TfrxMacrosItem* FindItem(const String& name) const;
  String GetValue(Integer, Integer) const { return String(); }
  void SaveToXML(TfrxXMLItem* item) const;
  void LoadFromXML(TfrxXMLItem* item);

  const rtl::TStringList& Macroses() const { return FMacroses; }
  bool Processing() const { return FProcessing; }
  Integer GroupLevel() const { return FGroupLevel; }
  Integer DataLevel() const { return FDataLevel; }

 private:
  void finish(TfrxReport* report, TfrxMacrosItem* item);

  rtl::TStringList FMacroses;
  std::vector<TfrxMacrosItem*> FProcessList;
  rtl::TStringList FBands;
  Integer FGroupLevel = 0;
  Integer FDataLevel = 0;
  bool FProcessing = false;
};

}  // namespace velmora::report
