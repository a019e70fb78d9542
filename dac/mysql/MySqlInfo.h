#pragma once
// How MySQL quotes identifiers and splits qualified names, and the per-table record of a
// statement's table list.

#include "dac/access/CRAccessSQLInfo.h"
#include "dac/mysql/MySqlLiterals.h"

namespace velmora::dac {

class TMySQLConnection;
class TMySQLFieldDesc;

class TMySQLInfo : public TSQLInfo {
 public:
  explicit TMySQLInfo(TSQLParserClass ParserClass);

  Char LeftQuote() const override { return u'`'; }
  Char RightQuote() const override { return u'`'; }
  // Only SHOW returns rows besides SELECT.
  bool IsCursorSQLType(Integer Code) const override;
  // The quote characters given are ignored: a well-formed quoted text stays as it is, any other
  // is backquoted with inner backquotes doubled.
  String Quote(const String& Value, Char LeftQ, Char RightQ) const override;
  String UnQuote(const String& Value) const override;
  // Framed by two backquotes, two double or two single quotes, with every inner quote
  // character of that kind doubled (so the text cannot end early inside SQL).
  bool IsQuoted(const String& Value) const override;
  // The qualifier of db.tbl is the database: it goes to Catalog, Schema stays empty.
  void SplitObjectName(const String& Name, TSQLObjectInfo& Info) const override;
  void SplitObjectName(const String& Name, String& DataBase, String& ObjName) const;
  // Always joined by ",".
  String NamesFromList(const rtl::TStrings& List, bool NormalizedName = true,
                       const String& Delimiter = u";") const override;
  // With an open connection, the connection's escaping in its session's mode. Without one (the
  // global instance, or a connection not yet open) a literal safe in both backslash modes: a
  // text with a backslash, a NUL or another control character is written as X'...' (UTF-8
  // bytes) with the _utf8mb4 introducer; any other text has its quotes doubled.
  String ToStringConst(const String& Value) const override;
  // The connection whose session mode the literals follow; it outlives this object.
  void SetConnection(const TMySQLConnection* Value) { connection_ = Value; }

  using TSQLInfo::Quote;

 private:
  const TMySQLConnection* connection_ = nullptr;
};

// The name enclosed in backquotes with every backquote inside doubled: always a single identifier.
String BackquoteName(const String& Name);

// The process-wide instance for code without a command.
TMySQLInfo& MySQLInfo();

class TMyTableInfo : public TCRTableInfo {
 public:
  using TCRTableInfo::TCRTableInfo;

  String TableNameFull() const override { return FTableNameFull; }
  void SetTableNameFull(const String& Value) override { FTableNameFull = Value; }
  rtl::TDateTime MaxTimestamp() const { return FMaxTimestamp; }
  void SetMaxTimestamp(rtl::TDateTime Value) { FMaxTimestamp = Value; }
  TMySQLFieldDesc* TimestampField() const { return FTimestampField; }
  void SetTimestampField(TMySQLFieldDesc* Value) { FTimestampField = Value; }

 private:
  rtl::TDateTime FMaxTimestamp = 0;
  String FTableNameFull;
  TMySQLFieldDesc* FTimestampField = nullptr;
};

}  // namespace velmora::dac
