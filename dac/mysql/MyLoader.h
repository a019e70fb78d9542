#pragma once
// The MySQL bulk loader: rows put column by column go out as multi-row INSERT (or REPLACE)
// statements, each batch limited to 163,840 bytes or to RowsPerQuery rows, optionally inside
// LOCK TABLES ... WRITE. The table name is written backquoted (inner backquotes doubled).
//
// Raises "Invalid row number" when a row is skipped, before anything of it is sent; a failing
// batch raises the server's error (the first one of the batch's results) and keeps its rows.

#include <vector>

#include "dac/access/CRAccessLoader.h"
#include "dac/core/CLRClasses.h"
#include "dac/mysql/MySqlClasses.h"

namespace velmora::dac {

class TMySQLConnection;

enum _TMyDuplicateKeys { _dkNone, _dkIgnore, _dkReplace };

// Bytes a batch may hold before it is sent.
constexpr Integer MyLoaderBatchSize = 163840;

class TMySQLLoader : public TCRLoader {
 public:
  TMySQLLoader();

  void SetConnection(TCRConnection* Value) override;
  bool SetProp(TPropId Prop, const rtl::Variant& Value) override;
  bool GetProp(TPropId Prop, rtl::Variant& Value) override;
  void Reset() override;
  void PutColumnData(Integer Col, Integer Row, const rtl::Variant& Value) override;
  void DoLoad() override;
  void Finish() override;

 protected:
  // The base copy; a Boolean column is loaded as an Int32 one.
  void FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc) override;
  void DoPrepare() override;
  void DoPutColumnData(Integer Col, Integer Row, const rtl::Variant& Value) override;
  bool IsPutColumnDataAllowed() const override;

 private:
  void writeRow();
  void appendRow();
  void flush();
  void execute(const String& SQL);

  TMySQLConnection* FMyConnection = nullptr;
  AnsiString FInsHeader;
  AnsiStringBuilder FBuffer{MyLoaderBatchSize};
  AnsiStringBuilder FRowBuffer{1000};
  std::vector<rtl::Variant> FRowValues;
  bool FLock = false;
  bool FDelayed = false;
  Integer FRowsPerQuery = 0;
  _TMyDuplicateKeys FDuplicateKeys = _dkNone;
};

}  // namespace velmora::dac
