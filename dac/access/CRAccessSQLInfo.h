#pragma once
// Dialect rules (identifier quoting and case) and the two statement readers the update
// machinery needs: the tables a SELECT reads and what its select list holds.

#include <memory>
#include <vector>

#include "dac/core/CRLists.h"
#include "dac/core/CRParser.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

enum TIdentCase { icUpper, icLower, icMixed, icMixedCaseSensitive };

struct TSQLObjectInfo {
  String Name;
  String Schema;
  String Catalog;
  String DBLink;
  String Synonym;
  Integer Flag = 0;
};
using TSQLObjectsInfo = std::vector<TSQLObjectInfo>;

class TCRTablesInfo;

class TCRTableInfo : public rtl::TObject {
 public:
  explicit TCRTableInfo(TCRTablesInfo* Owner) : FOwner(Owner) {}

  const String& TableName() const { return FTableName; }
  void SetTableName(const String& Value);
  const String& TableAlias() const { return FTableAlias; }
  void SetTableAlias(const String& Value);
  virtual String TableNameFull() const { return FTableName; }
  virtual void SetTableNameFull(const String&) {}
  Integer Index() const { return FIndex; }
  void SetIndex(Integer Value) { FIndex = Value; }
  bool IsView() const { return FIsView; }
  void SetIsView(bool Value) { FIsView = Value; }

 private:
  TCRTablesInfo* FOwner;
  Integer FIndex = -1;
  String FTableName;
  String FTableAlias;
  bool FIsView = false;
};

using TTableInfoClass = std::unique_ptr<TCRTableInfo> (*)(TCRTablesInfo* Owner);

template <class T>
std::unique_ptr<TCRTableInfo> TableInfoClassOf(TCRTablesInfo* Owner) {
  return std::make_unique<T>(Owner);
}

// The tables of one statement, looked up by name and by alias through sorted indexes
// (case-insensitive unless CaseSensitive) that are rebuilt outside BeginUpdate/EndUpdate.
class TCRTablesInfo : public rtl::TObject {
 public:
  explicit TCRTablesInfo(TTableInfoClass TableInfoClass = &TableInfoClassOf<TCRTableInfo>);
  ~TCRTablesInfo() override;

  TCRTableInfo* Add();
  void Clear();
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  // "List index out of bounds (%d)" outside 0 to Count - 1.
  TCRTableInfo* Items(Integer Index) const;
  void SetItems(Integer Index, std::unique_ptr<TCRTableInfo> Value);
  virtual void BeginUpdate() { ++FUpdateCount; }
  virtual void EndUpdate();
  Integer IndexOf(const TCRTableInfo* TableInfo) const;
  Integer IndexByName(const String& Name) const;
  Integer IndexByAlias(const String& Alias) const;
  TCRTableInfo* FindByName(const String& Name) const;
  TCRTableInfo* FindByNameAndAlias(const String& Name, const String& Alias) const;
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // Called by a table info whose name or alias changed.
  void Changed();

 private:
  void rebuildIndexes();
  bool sameName(const String& A, const String& B) const;
  Integer lookup(const std::vector<std::pair<String, Integer>>& Index, const String& Key, bool ByAlias) const;

  bool FCaseSensitive = false;
  std::vector<std::unique_ptr<TCRTableInfo>> FList;
  Integer FUpdateCount = 0;
  TTableInfoClass FTableInfoClass;
  std::vector<std::pair<String, Integer>> FTableNameList;
  std::vector<std::pair<String, Integer>> FTableAliasList;
};

class TCRColumnInfo : public rtl::TObject {
 public:
  String Name;
  String Table;
  Integer TableIndex = -1;
  String Expr;
  String Alias;
  bool Used = false;
  bool Described = false;
};

class TCRColumnsInfo : public TCRObjectList {
 public:
  TCRColumnInfo* Items(Integer Index) const { return static_cast<TCRColumnInfo*>(TCRObjectList::Items(Index)); }
  TCRColumnInfo* operator[](Integer Index) const { return Items(Index); }
};

class TSQLInfo : public rtl::TObject {
 public:
  // ParserClass may be null: such an object quotes and normalises but cannot read statements.
  explicit TSQLInfo(TSQLParserClass ParserClass) : FParserClass(ParserClass) {}

  TSQLParserClass ParserClass() const { return FParserClass; }

  virtual void ParseExtColumnName(TSQLParser& /*Parser*/, Integer& /*Code*/, String& /*Name*/) const {}
  virtual bool IsFirstCharQuoteNeeded(Char Ch, TIdentCase IdCase) const;
  virtual bool IsNextCharQuoteNeeded(Char Ch, TIdentCase IdCase) const;
  virtual bool IsTableAliasASAllowed() const { return true; }
  virtual bool SkipTableKeyword() const { return false; }
  virtual void ParseTableNameExt(TSQLParser& /*Parser*/, Integer& /*Code*/, String& /*Name*/) const {}
  virtual Char LeftQuote() const { return u'"'; }
  virtual Char RightQuote() const { return u'"'; }
  virtual TIdentCase IdentCase() const { return icMixed; }
  virtual bool ParamQuoteAllowed() const { return true; }
  virtual Char ProcedureOverloadSeparator() const { return u':'; }
  virtual bool IsCursorSQLType(Integer /*Code*/) const { return false; }
  virtual bool DetectReturningSQLType() const { return false; }
  virtual String Quote(const String& Value, Char LeftQ, Char RightQ) const;
  virtual String UnQuote(const String& Value) const;
  virtual bool IsQuoted(const String& Value) const;
  virtual bool QuotesNeeded(const String& Value) const;
  virtual String NormalizeName(const String& Value, bool QuoteNames = false, bool UnQuoteNames = false) const;
  virtual String NormalizeName(const String& Value, Char LeftQ, Char RightQ, bool QuoteNames, bool UnQuoteNames) const;
  virtual void SplitObjectName(const String& Name, TSQLObjectInfo& Info) const;
  // Brackets nested deeper than kMaxFromListDepth in the FROM list raise Exception
  // "Brackets in the FROM list are nested deeper than 256".
  static constexpr Integer kMaxFromListDepth = 256;
  virtual void ParseTablesInfo(const String& SQL, TCRTablesInfo& TablesInfo) const;
  virtual void ParseColumnsInfo(const String& SQL, TCRColumnsInfo& ColumnsInfo) const;
  virtual String NamesFromList(const rtl::TStrings& List, bool NormalizedName = true,
                               const String& Delimiter = u";") const;
  virtual void NamesToList(const String& Value, rtl::TStrings& List, bool NormalizedName = true) const;

  String Quote(const String& Value) const { return Quote(Value, LeftQuote(), RightQuote()); }
  String QuoteIfNeed(const String& Value) const { return QuotesNeeded(Value) ? Quote(Value) : Value; }
  // A string literal of the dialect. The base doubles single quotes; a dialect whose
  // server treats backslashes as escapes overrides it.
  virtual String ToStringConst(const String& Value) const;

 private:
  String normalizePart(const String& Value, Char LeftQ, Char RightQ, bool QuoteNames, bool UnQuoteNames) const;
  // Depth counts the brackets around the list; 0 is the statement's own FROM list.
  void parseFromList(TSQLParser& Parser, TCRTablesInfo& TablesInfo, Integer Depth) const;

  TSQLParserClass FParserClass;
};

using TSQLInfoClass = std::unique_ptr<TSQLInfo> (*)(TSQLParserClass ParserClass);

template <class T>
std::unique_ptr<TSQLInfo> SQLInfoClassOf(TSQLParserClass ParserClass) {
  return std::make_unique<T>(ParserClass);
}

// The process-wide dialect object without parser, for quoting where no command exists.
TSQLInfo& DefaultSQLInfo();

}  // namespace velmora::dac
