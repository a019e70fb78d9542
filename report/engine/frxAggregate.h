#pragma once
// The totals SUM, AVG, MIN, MAX and COUNT that text objects ask for. Before a run the list
// finds every aggregate call in the text objects of a report page's footers, page and
// column footers and summaries and makes one item per call; the engine then adds each
// shown row of a data band to the items bound to it and resets the items of a footer after
// the footer was shown. Expressions read the value through the engine's GetAggregateValue.

#include <memory>
#include <set>
#include <vector>

#include "platform/rtl/Variant.h"
#include "report/core/frxClass.h"

namespace velmora::report {

class TfrxBand;
class TfrxDataBand;
class TfrxReportPage;

enum TfrxAggregateFunction { agSum, agAvg, agMin, agMax, agCount };

// A row a page footer total counts: its number in the run and the value it added.
struct TfrxCountedRow {
  Integer Row = 0;
  rtl::Variant Value;
};

class TfrxAggregateItem {
 public:
  // Adds the current row, numbered row in the run; nothing for an invisible band unless
  // invisible rows count.
  void Calc(Integer row = 0);
  // Undoes the last added row.
  void DeleteValue();
  // A page or column footer total gives up the rows numbered from row on, which have moved on with a
  // kept footer, and counts them again, with the values they were added with, where they
  // land (their dataset may stand past them by now).
  void TakeRowsSince(Integer row);
  void AddTakenRows();
  // Count 0 and value Null, unless a running total already counted a row.
  void Reset();
  void SaveValue();
  void RestoreValue();
  // Only page and column footer items keep: rows of a keep block count where the block
  // lands.
  void StartKeep();
  void EndKeep();
  // AVG divides; Null reads as the integer 0.
  rtl::Variant Value() const;

  TfrxAggregateFunction FAggregateFunction = agCount;
  TfrxDataBand* FBand = nullptr;
  bool FCountInvisibleBands = false;
  bool FDontReset = false;
  String FExpression;
  bool FIsPageFooter = false;
  // The item lives in a column footer, whose totals follow rows that move on to the next
  // column as a page footer's follow them to the next page.
  bool FIsColumnFooter = false;
  Integer FItemsCount = 0;
  rtl::Variant FItemsValue;
  bool FKeeping = false;
  Integer FLastCount = 0;
  rtl::Variant FLastValue;
  Integer FSavedCount = 0;
  rtl::Variant FSavedValue;
  String FMemoName;
  String FOriginalName;
  TfrxBand* FParentBand = nullptr;
  TfrxReport* FReport = nullptr;
  Integer FTempItemsCount = 0;
  rtl::Variant FTempItemsValue;
  // A page or column footer item's rows: those in its totals since they were last reset, those in
  // its keep totals, and those taken off to count where they land.
  std::vector<TfrxCountedRow> FCountedRows;
  std::vector<TfrxCountedRow> FKeptRows;
  std::vector<TfrxCountedRow> FTakenRows;

 private:
  bool keepsRows() const { return FIsPageFooter || FIsColumnFooter; }
  void accumulate(Integer& count, rtl::Variant& value, const rtl::Variant& v) const;
  void count(const TfrxCountedRow& row);
};

class TfrxAggregateList {
 public:
  explicit TfrxAggregateList(TfrxReport* report);
  ~TfrxAggregateList();
  TfrxAggregateList(const TfrxAggregateList&) = delete;
  TfrxAggregateList& operator=(const TfrxAggregateList&) = delete;

  void Clear();
  // Finds the aggregate calls of the page. A flags argument that is not an integer raises
  // the conversion error.
  void AddItems(TfrxReportPage* page);
  void AddValue(TfrxBand* band);
  void DeleteValue(TfrxBand* band);
  // The number the next row added gets.
  Integer NextRow() const { return FRows + 1; }
  // The rows added from row on (with a footer kept with them, they moved on) leave the page
  // footer totals, and count again where they land (AddTakenRows).
  void TakeRowsSince(Integer row);
  void AddTakenRows();
  // The first item of parentBand with the function named, the expression (trimmed, any
  // case), band nil or the item's band, and the same flags; Null when none.
  rtl::Variant GetValue(TfrxBand* parentBand, const String& name, const String& expression, TfrxBand* band,
                        Integer flags) const;
  // The first item of parentBand whose call text equals complexName trimmed, any case.
  rtl::Variant GetValue(TfrxBand* parentBand, const String& complexName) const;
  void Reset(TfrxBand* parentBand);
  void SaveValue(TfrxBand* band);
  void RestoreValue(TfrxBand* band);
  void StartKeep();
  void EndKeep();
  // Every item resets, running totals included.
  void ClearValues();

  Integer Count() const { return static_cast<Integer>(FList.size()); }
  TfrxAggregateItem* Items(Integer index) const { return FList[index].get(); }

 private:
  void addBandChain(TfrxBand* band, TfrxDataBand* defaultBand);
  void addDataBand(TfrxDataBand* dataBand);
  void scanBand(TfrxBand* band, TfrxDataBand* defaultBand);
  void scanExpression(const String& text);
  // True when the text was a variable (scanned through its value) or a dataset field.
  bool expandNamedValue(const String& text);
  void registerAggregate(const String& callText, const std::vector<String>& arguments);

  std::vector<std::unique_ptr<TfrxAggregateItem>> FList;
  TfrxReport* FReport;
  // Rows added in the run so far.
  Integer FRows = 0;
  // The scan's context: the text object and its default band.
  TfrxComponent* scanObject_ = nullptr;
  TfrxDataBand* defaultBand_ = nullptr;
  // Variables being expanded: one that refers to itself is scanned once.
  std::set<String> expanding_;
};

}  // namespace velmora::report
