/*
 * Finds the aggregate calls written in the footers and summaries of a report page and keeps a
 * total for each. AddItems walks the bands, scans their text objects and registers an item per
 * call; AddValue then feeds rows to the items, and GetValue finds a total again from the band and
 * the call. Rows reach an item through FBand, the data band it counts, while lookups and resets go
 * through FParentBand, the band its text stands in. Page and column footer items also record their
 * rows, so that rows can be taken out and counted again elsewhere.
 */
#include "report/engine/frxAggregate.h"

#include <algorithm>

#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxUtils.h"
#include "report/core/frxVariables.h"

namespace velmora::report {

using namespace rtl;

namespace {

// Digits separate here but do not end a name in isTerminator: the 2 in "2*SUM(x)" is skipped,
// while "Band1" is read whole. "(" is left out because scanExpression has to see it.
bool isSeparator(Char c) {
  return (c >= 1 && c <= 32) || (c >= u'0' && c <= u'9') || String(u"!#$%&*+,-./=[]^|").find(c) != String::npos;
}

// Has "(" besides, so that a name stops right before its argument list. What is neither a
// separator nor "(" is no terminator either, so scanExpression takes at least one character per
// name and cannot stand still.
bool isTerminator(Char c) {
  return (c >= 1 && c <= 32) || String(u"!#$%&(*+,-./=[]^|").find(c) != String::npos;
}

bool isAggregateName(const String& upperName) {
  return upperName == u"SUM" || upperName == u"MIN" || upperName == u"MAX" || upperName == u"AVG" ||
         upperName == u"COUNT";
}

// Expects an upper-case name and gives agCount for one it does not know, so scanExpression asks
// isAggregateName first.
TfrxAggregateFunction functionOf(const String& upperName) {
  if (upperName == u"SUM") return agSum;
  if (upperName == u"MIN") return agMin;
  if (upperName == u"MAX") return agMax;
  if (upperName == u"AVG") return agAvg;
  return agCount;
}

// A text object publishes AllowExpressions beside its text; the scan reads the same
// published values GetData reads.
bool textObjectAllowsExpressions(TfrxComponent* object, String& delimiters) {
  if (object->SerializedText() == nullptr) return false;
  const TPropInfo* allow = GetPropInfo(*object, u"AllowExpressions");
  if (allow == nullptr || GetOrdProp(*object, *allow) == 0) return false;
  // An object that publishes no delimiters of its own gets "[" and "]". The output is set only
  // when the result is true.
  const TPropInfo* delimiterProp = GetPropInfo(*object, u"ExpressionDelimiters");
  delimiters = delimiterProp != nullptr ? GetStrProp(*object, *delimiterProp) : String(u"[,]");
  return true;
}

// From the "(" at the 1-based position i: the first three arguments; i ends after ")".
std::vector<String> splitCallArguments(const String& text, int& i) {
  std::vector<String> arguments;
  String current;
  int depth = 1;
  bool inSingle = false, inDouble = false;
  ++i;
  const int length = static_cast<int>(text.size());
  // A comma splits only outside quotes and at depth 1: "(a*(b,c),Band1,1)" gives "a*(b,c)",
  // "Band1" and "1". Without a closing ")" the rest of the text is the last argument and i ends at
  // length + 1.
  while (i <= length) {
    const Char c = text[i - 1];
    ++i;
    if (c == u'\'' && !inDouble) {
      inSingle = !inSingle;
    } else if (c == u'"' && !inSingle) {
      inDouble = !inDouble;
    } else if (!inSingle && !inDouble) {
      if (c == u'(') {
        ++depth;
      } else if (c == u')') {
        if (--depth == 0) break;
      } else if (c == u',' && depth == 1) {
        arguments.push_back(current);
        current.clear();
        continue;
      }
    }
    current += c;
  }
  // Also runs for "()", which gives one empty argument.
  arguments.push_back(current);
  if (arguments.size() > 3) arguments.resize(3);
  return arguments;
}

}  // namespace

// --- Items --------------------------------------------------------------------------------

void TfrxAggregateItem::accumulate(Integer& count, Variant& value, const Variant& v) const {
  // AVG leaves Null rows out of its divisor: 4, Null, 8 give count 2 and value 12, so 6. The other
  // functions count the row, though a Null never changes their value.
  if (!(FAggregateFunction == agAvg && VarIsNull(v))) ++count;
  if (VarIsNull(value)) {
    value = v;
    return;
  }
  if (VarIsNull(v)) return;
  switch (FAggregateFunction) {
    case agSum:
    case agAvg: value = value + v; break;
    case agMin:
      if (v < value) value = v;
      break;
    case agMax:
      if (v > value) value = v;
      break;
    case agCount: break;
  }
}

void TfrxAggregateItem::Calc(Integer row) {
  if (FBand != nullptr && !FBand->Visible() && !FCountInvisibleBands) return;
  FReport->SetCurObject(FMemoName);
  Variant v = Null();
  if (FAggregateFunction != agCount) v = FReport->Calc(FExpression);
  // So that SUM of a condition counts the rows where it holds: False adds 0.
  if (v.VarType() == varBoolean) v = Variant(v.AsBoolean() ? 1 : 0);
  // Rows of a kept block go to separate totals until EndKeep merges them. Only page and column
  // footer items can be in this state, since StartKeep refuses the others.
  if (FKeeping) {
    accumulate(FTempItemsCount, FTempItemsValue, v);
    if (keepsRows()) FKeptRows.push_back({row, v});
    return;
  }
  // Copied before the row is added, because a MIN or MAX cannot be worked back afterwards. This is
  // one step of undo, not a stack.
  FLastCount = FItemsCount;
  FLastValue = FItemsValue;
  accumulate(FItemsCount, FItemsValue, v);
  if (keepsRows()) FCountedRows.push_back({row, v});
}

void TfrxAggregateItem::DeleteValue() {
  FItemsCount = FLastCount;
  FItemsValue = FLastValue;
}

// Uses the recorded value and does not evaluate the expression again.
void TfrxAggregateItem::count(const TfrxCountedRow& row) {
  if (FKeeping) {
    accumulate(FTempItemsCount, FTempItemsValue, row.Value);
    FKeptRows.push_back(row);
  } else {
    accumulate(FItemsCount, FItemsValue, row.Value);
    FCountedRows.push_back(row);
  }
}

void TfrxAggregateItem::TakeRowsSince(Integer row) {
  // The first row numbered row or higher goes, with everything behind it. For a MAX whose rows 1
  // to 4 hold 3, 9, 2 and 12, a call with 4 takes the 12 off and recounts to count 3, value 9.
  const auto from = std::find_if(FCountedRows.begin(), FCountedRows.end(),
                                 [row](const TfrxCountedRow& counted) { return counted.Row >= row; });
  if (from == FCountedRows.end()) return;
  FTakenRows.insert(FTakenRows.end(), from, FCountedRows.end());
  FCountedRows.erase(from, FCountedRows.end());
  // A smallest or largest value cannot be taken back: the totals are those of the rows
  // that stay.
  FItemsCount = 0;
  FItemsValue = Null();
  for (const TfrxCountedRow& counted : FCountedRows) accumulate(FItemsCount, FItemsValue, counted.Value);
}

void TfrxAggregateItem::AddTakenRows() {
  for (const TfrxCountedRow& row : FTakenRows) count(row);
  FTakenRows.clear();
}

void TfrxAggregateItem::Reset() {
  // A running total is left as it is once it has counted a row. Taken rows and keep totals are not
  // touched by a reset, so rows still waiting to land are not lost with the footer.
  if (FDontReset && FItemsCount > 0) return;
  FItemsCount = 0;
  FItemsValue = Null();
  FCountedRows.clear();
}

void TfrxAggregateItem::SaveValue() {
  FSavedCount = FItemsCount;
  FSavedValue = FItemsValue;
}

void TfrxAggregateItem::RestoreValue() {
  FItemsCount = FSavedCount;
  FItemsValue = FSavedValue;
}

void TfrxAggregateItem::StartKeep() {
  // A second start inside an open block is ignored; otherwise it would wipe the rows kept so far.
  if (!keepsRows() || FKeeping) return;
  FKeeping = true;
  FTempItemsCount = 0;
  FTempItemsValue = Null();
  FKeptRows.clear();
}

void TfrxAggregateItem::EndKeep() {
  if (!keepsRows() || !FKeeping) return;
  FKeeping = false;
  // From here on TakeRowsSince can find the kept rows like any others.
  FCountedRows.insert(FCountedRows.end(), FKeptRows.begin(), FKeptRows.end());
  FKeptRows.clear();
  FItemsCount += FTempItemsCount;
  if (VarIsNull(FItemsValue)) {
    FItemsValue = FTempItemsValue;
  } else if (!VarIsNull(FTempItemsValue)) {
    // Both sides have a value here. MIN 5 with a kept 3 becomes 3; SUM 10 with a kept 4 becomes
    // 14. COUNT does not get this far, as its value stays Null.
    switch (FAggregateFunction) {
      case agMin:
        if (FTempItemsValue < FItemsValue) FItemsValue = FTempItemsValue;
        break;
      case agMax:
        if (FTempItemsValue > FItemsValue) FItemsValue = FTempItemsValue;
        break;
      default: FItemsValue = FItemsValue + FTempItemsValue; break;
    }
  }
}

Variant TfrxAggregateItem::Value() const {
  Variant result;
  switch (FAggregateFunction) {
    case agAvg:
      result = VarIsNull(FItemsValue) || FItemsCount == 0 ? Null() : FItemsValue / Variant(Extended(FItemsCount));
      break;
    case agCount: result = Variant(FItemsCount); break;
    default: result = FItemsValue; break;
  }
  // An item that has counted nothing thus reads 0, which leaves Null free to mean "no such item"
  // in the list's GetValue.
  if (VarIsNull(result)) result = Variant(0);
  return result;
}

// --- The list -----------------------------------------------------------------------------

TfrxAggregateList::TfrxAggregateList(TfrxReport* report) : FReport(report) {}

TfrxAggregateList::~TfrxAggregateList() = default;

void TfrxAggregateList::Clear() { FList.clear(); }

void TfrxAggregateList::AddItems(TfrxReportPage* page) {
  for (Integer i = 0; i < page->FSubBands.Count(); ++i)
    addDataBand(static_cast<TfrxDataBand*>(page->FSubBands.Items(i)));
  // Without a data band there is no default band to give the page-level footers. A band that
  // FindBand does not find is a null chain, which addBandChain passes over.
  if (page->FSubBands.Count() == 0) return;
  auto* first = static_cast<TfrxDataBand*>(page->FSubBands.Items(0));
  addBandChain(page->FindBand(TfrxPageFooter::StaticClass()), first);
  addBandChain(page->FindBand(TfrxColumnFooter::StaticClass()), first);
  addBandChain(page->FindBand(TfrxReportSummary::StaticClass()), first);
}

void TfrxAggregateList::addDataBand(TfrxDataBand* dataBand) {
  addBandChain(dataBand->FFooter, dataBand);
  if (dataBand->FGroup != nullptr) {
    // Each group header has its own footer, and all of them count the rows of this data band by
    // default.
    rtl::TList& headers = dataBand->FGroup->FSubBands;
    for (Integer i = 0; i < headers.Count(); ++i)
      addBandChain(static_cast<TfrxBand*>(headers.Items(i))->FFooter, dataBand);
  }
  for (Integer i = 0; i < dataBand->FSubBands.Count(); ++i)
    addDataBand(static_cast<TfrxDataBand*>(dataBand->FSubBands.Items(i)));
}

void TfrxAggregateList::addBandChain(TfrxBand* band, TfrxDataBand* defaultBand) {
  for (; band != nullptr; band = band->Child()) scanBand(band, defaultBand);
}

void TfrxAggregateList::scanBand(TfrxBand* band, TfrxDataBand* defaultBand) {
  rtl::TList& objects = band->AllObjects();
  // The scan calls back into the report, so the loop runs over a copy of the pointers and not over
  // the list itself.
  std::vector<TfrxComponent*> snapshot;
  for (Integer i = 0; i < objects.Count(); ++i) snapshot.push_back(static_cast<TfrxComponent*>(objects.Items(i)));
  for (TfrxComponent* object : snapshot) {
    String delimiters;
    if (!textObjectAllowsExpressions(object, delimiters)) continue;
    // "[,]" splits into "[" and "]". Without a comma the whole text opens and the closing part is
    // empty.
    const size_t comma = delimiters.find(u',');
    const String open = delimiters.substr(0, comma);
    const String close = comma == String::npos ? String() : delimiters.substr(comma + 1, 255);
    const String s = object->SerializedText()->Text();
    if (open.empty() || s.find(open) == String::npos) continue;
    scanObject_ = object;
    defaultBand_ = defaultBand;
    int i = 1;
    const int length = static_cast<int>(s.size());
    while (true) {
      while (i < length && s.compare(i - 1, open.size(), open) != 0) ++i;
      // i and j are 1-based and moved by GetBracketedExpression to the ends of the next
      // expression; when they stay equal there is none left.
      int j = i;
      const String expression = GetBracketedExpression(s, open, close, i, j);
      if (i == j) break;
      scanExpression(expression);
      i = j + 1;
      if (i > length) break;
    }
  }
  scanObject_ = nullptr;
}

bool TfrxAggregateList::expandNamedValue(const String& text) {
  const Integer index = FReport->Variables()->IndexOf(text);
  if (index >= 0) {
    const String key = AnsiUpperCase(text);
    // The upper-case key guards against cycles: a variable already being expanded is reported as
    // known but not scanned again. The key is removed on an exception too, so a later scan can
    // expand it.
    if (expanding_.insert(key).second) {
      const Variant value = FReport->Variables()->Items(index)->Value();
      try {
        scanExpression(VarIsNull(value) ? String() : VarToStr(value));
      } catch (...) {
        expanding_.erase(key);
        throw;
      }
      expanding_.erase(key);
    }
    return true;
  }
  TfrxDataSet* dataSet = nullptr;
  String field;
  FReport->GetDatasetAndField(text, dataSet, field);
  return dataSet != nullptr && !field.empty();
}

void TfrxAggregateList::scanExpression(const String& text) {
  // The whole text is tried as a name first, since a variable or field name with spaces or signs
  // in it would be cut up below.
  if (expandNamedValue(text)) return;
  const int length = static_cast<int>(text.size());
  int i = 1;
  while (i <= length) {
    while (i <= length && isSeparator(text[i - 1])) ++i;
    if (i > length) break;
    const Char c = text[i - 1];
    if (c == u'\'' || c == u'"') {
      // Quoted text is skipped, so a literal 'SUM(x)' makes no item. The 1-based i is already the
      // 0-based index behind the quote, and closing + 2 is the 1-based position after the closing
      // one.
      const size_t closing = text.find(c, i);
      i = closing == String::npos ? length + 1 : static_cast<int>(closing) + 2;
    } else if (c == u'(') {
      int j = i;
      const String inner = GetBracketedExpression(text, u"(", u")", i, j);
      scanExpression(inner);
      i = j > i ? j + 1 : i + 1;
    } else if (c == u'<') {
      const size_t closing = text.find(u'>', i);
      const size_t end = closing == String::npos ? text.size() : closing;
      // The text between "<" and ">" is scanned on its own, so that the name test at the top sees
      // it whole. Without a ">" it runs to the end.
      scanExpression(text.substr(i, end - i));
      i = static_cast<int>(end) + 2;
    } else {
      const int start = i;
      while (i <= length && !isTerminator(text[i - 1])) ++i;
      const String name = text.substr(start - 1, i - start);
      const String upper = AnsiUpperCase(name);
      if (!isAggregateName(upper)) {
        expandNamedValue(name);
      } else if (i <= length && text[i - 1] == u'(') {
        // "(" must follow the name directly. Parsing moves i behind the call, so aggregates inside
        // its arguments get no items of their own.
        std::vector<String> arguments = splitCallArguments(text, i);
        registerAggregate(text.substr(start - 1, i - start), arguments);
      }
    }
  }
}

void TfrxAggregateList::registerAggregate(const String& callText, const std::vector<String>& arguments) {
  auto item = std::make_unique<TfrxAggregateItem>();
  const size_t bracket = callText.find(u'(');
  const String name = AnsiUpperCase(Trim(callText.substr(0, bracket)));
  auto argument = [&](size_t index) { return index < arguments.size() ? Trim(arguments[index]) : String(); };
  item->FAggregateFunction = functionOf(name);
  const bool count = item->FAggregateFunction == agCount;
  // COUNT takes (band, flags), the others (expression, band, flags), so band and flags sit one
  // place further on for them.
  const size_t first = count ? 0 : 1;
  if (!count) item->FExpression = argument(0);
  const String bandName = argument(first);
  const String flagsText = argument(first + 1);
  // A name that is no data band leaves FBand null; the default band is for calls that name none.
  if (!bandName.empty()) item->FBand = dynamic_cast<TfrxDataBand*>(FReport->FindObject(bandName));
  const Integer flags = flagsText.empty() ? 0 : StrToInt(flagsText);
  // Flags add up: 1 counts invisible rows, 2 keeps the total running over resets, 3 does both.
  item->FCountInvisibleBands = (flags & 1) != 0;
  item->FDontReset = (flags & 2) != 0;
  if (bandName.empty()) item->FBand = defaultBand_;
  item->FReport = FReport;
  // The nearest enclosing band is the owner, even when the text object sits inside another object.
  for (TfrxComponent* parent = scanObject_->Parent(); parent != nullptr; parent = parent->Parent()) {
    if (auto* band = dynamic_cast<TfrxBand*>(parent)) {
      item->FParentBand = band;
      break;
    }
  }
  item->FIsPageFooter = dynamic_cast<TfrxPageFooter*>(item->FParentBand) != nullptr;
  item->FIsColumnFooter = dynamic_cast<TfrxColumnFooter*>(item->FParentBand) != nullptr;
  item->FOriginalName = Trim(callText);
  item->FMemoName = scanObject_->Name();
  item->Reset();
  FList.push_back(std::move(item));
}

void TfrxAggregateList::AddValue(TfrxBand* band) {
  // Counts rows of all bands, whether or not an item takes them, so numbers from NextRow mean the
  // same to each item.
  ++FRows;
  for (auto& item : FList)
    if (item->FBand == band) item->Calc(FRows);
}

void TfrxAggregateList::DeleteValue(TfrxBand* band) {
  for (auto& item : FList)
    if (item->FBand == band) item->DeleteValue();
}

void TfrxAggregateList::TakeRowsSince(Integer row) {
  for (auto& item : FList) item->TakeRowsSince(row);
}

void TfrxAggregateList::AddTakenRows() {
  for (auto& item : FList) item->AddTakenRows();
}

Variant TfrxAggregateList::GetValue(TfrxBand* parentBand, const String& name, const String& expression,
                                    TfrxBand* band, Integer flags) const {
  // The name has to be in upper case here. COUNT items have an empty expression, so a lookup for
  // COUNT must pass an empty one as well.
  const TfrxAggregateFunction function = functionOf(name);
  const String wanted = Trim(expression);
  const bool countInvisible = (flags & 1) != 0;
  const bool dontReset = (flags & 2) != 0;
  for (const auto& item : FList) {
    if (item->FParentBand == parentBand && item->FAggregateFunction == function &&
        AnsiSameText(item->FExpression, wanted) && (band == nullptr || band == item->FBand) &&
        item->FCountInvisibleBands == countInvisible && item->FDontReset == dontReset)
      return item->Value();
  }
  return Null();
}

Variant TfrxAggregateList::GetValue(TfrxBand* parentBand, const String& complexName) const {
  const String wanted = Trim(complexName);
  for (const auto& item : FList)
    if (item->FParentBand == parentBand && AnsiSameText(item->FOriginalName, wanted)) return item->Value();
  return Null();
}

void TfrxAggregateList::Reset(TfrxBand* parentBand) {
  for (auto& item : FList)
    if (item->FParentBand == parentBand) item->Reset();
}

void TfrxAggregateList::SaveValue(TfrxBand* band) {
  for (auto& item : FList)
    if (item->FBand == band) item->SaveValue();
}

void TfrxAggregateList::RestoreValue(TfrxBand* band) {
  for (auto& item : FList)
    if (item->FBand == band) item->RestoreValue();
}

void TfrxAggregateList::StartKeep() {
  for (auto& item : FList) item->StartKeep();
}

void TfrxAggregateList::EndKeep() {
  for (auto& item : FList) item->EndKeep();
}

void TfrxAggregateList::ClearValues() {
  for (auto& item : FList) {
    // Set directly, because Reset would spare running totals.
    item->FItemsCount = 0;
    item->FItemsValue = Null();
    item->FCountedRows.clear();
  }
}

}  // namespace velmora::report
