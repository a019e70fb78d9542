#pragma once
// The MySQL provider record set: the record store a dataset reads, filled straight from the
// open result of its own TMySQLCommand. It describes the result's columns as field
// descriptors (type, length, flags, table of origin), converts each row's values into the
// record buffers without intermediate strings, walks the further results of a multi-statement
// text and frees a result not read to its end: by draining it, or by killing the separate
// fetch connection that carries it.

#include <vector>

#include "dac/access/CRAccessRecordSet.h"
#include "dac/mysql/MyDataTypeMap.h"
#include "dac/mysql/MySqlApi.h"
#include "dac/mysql/MySqlBind.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlInfo.h"

namespace velmora::dac {

class TMyParser;

constexpr TPropId prFieldsAsString = 36;
constexpr TPropId prOpenNext = 43;

inline constexpr const char16_t* SNotRows = u"SQL statement doesn't return rows";
inline constexpr const char16_t* STableNameEmpty = u"TableName cannot be empty";

class TMySQLFieldDesc : public TCRFieldDesc {
 public:
  using TCRFieldDesc::TCRFieldDesc;

  TMySqlFieldType FMySQLType = 0;
  bool FIsUnsigned = false;
  bool FIsBinary = false;
  bool FIsPrimaryKey = false;
  // A TIMESTAMP column the server stamps with the current time on update.
  bool FIsCurrentTimestamp = false;
};

enum TMyOpenNextState { osNotChecked, osMoreResults, osNoMoreResults, osError };

class TMySQLRecordSet : public TCRRecordSet {
  VELMORA_CLASS(TMySQLRecordSet, TCRRecordSet)

 public:
  TMySQLRecordSet();
  ~TMySQLRecordSet() override;

  void CreateCommand() override;
  TMySQLCommand* Command() const { return static_cast<TMySQLCommand*>(FCommand.get()); }
  bool SetProp(TPropId Prop, const rtl::Variant& Value) override;
  bool GetProp(TPropId Prop, rtl::Variant& Value) override;

  // ---- Results
  // True while another result of the executed text follows the current one.
  bool CheckNextResult() const { return FOpenNextState == osMoreResults; }
  TMyOpenNextState OpenNextState() const { return FOpenNextState; }
  // Frees the open result: Drain reads the rest of its rows first (or, for a single SELECT on
  // a separate connection not fetched at open, at most one more block before that connection
  // is killed); ReadAhead then takes the next result of a multi-statement text, raising the
  // server's error for a failed later statement.
  void CloseResult(bool ReadAhead, bool Drain);
  void CloseAllResults();
  void ExecCommand(Integer Iters = 1, Integer Offset = 0) override;
  bool RowsReturn() const override;
  bool CanDisconnect() const override;
  void Disconnect() override;
  void Reopen() override;
  void ExplicitInitFields() override;
  bool ForceInitFields() const override;

  // ---- Field descriptors
  void CreateFieldDescs() override;
  // Out: internal type, sub type, length, scale and fixed flag of a column no longer mapped
  // by name alone.
  void DetectFieldType(const String& FieldName, Word DBType, Integer DBLength, Integer DBScale, const String& TableName,
                       Word& DataType, Word& SubDataType, Integer& Length, Integer& Scale, bool& Fixed) const;
  Integer GetSQLObjectIndex(const String& ObjName, bool* IsAlias = nullptr) const;
  Integer AddSQLObjectIfNeed(const String& ObjName, bool IsView);
  TMySQLFieldDesc* GetTimestampField() const;
  void DetectIdentityField() override;
  void DetectKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool ForceUseAllFields) override;
  void DetectDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields) override;
  bool CanUseAllKeyFields() const override;
  bool IdentityFieldIsData() const override { return true; }
  bool IsCaseSensitive() const override { return false; }
  TOnDemandConverter* GetMapOnDemandConverter(const String& FieldName, Word DataType, Word DBType, Integer DBLength,
                                              Integer DBScale, TCRMapRule*& MapRule) const override;
  using TCRRecordSet::GetMapOnDemandConverter;
  bool NeedInitFieldsOnFetch() const override;

  // ---- Fetching
  void AllocFetchBuffer() override;
  // Reads up to FetchRows rows; at their end the result is closed (reading ahead unless
  // prepared) and the cursor state becomes csFetched. A failure frees the result undrained.
  void FetchBlock(TBlockHeader* Block, bool FetchBack, Integer& RowsObtained) override;
  void ProcessFetchedBlock(TBlockHeader* Block, bool FetchBack) override;
  void BreakFetch() override;
  void SetToEnd() override;

  // ---- Result bindings of a client library (prepared statements only)
  // The type a field's values are fetched as: DECIMAL columns of Float fields come as text from
  // servers 5 and later.
  Word GetBindDataType(const TMySQLFieldDesc& Field);
  // True when values of the type go to a slot of the fetch buffer (a length word and the data)
  // rather than straight into the record.
  static bool IsBufferedBindType(Word DataType);
  // Reserves a slot of Size bytes (its length word included) in the fetch buffer; its offset.
  Integer ReserveBindBuffer(Integer Size);
  // Converts the values the library left in the record and the slots.
  void ReadBoundRow(Byte* RecBuf);

  // ---- Cached connection facts (kept after the connection is gone)
  bool GetIsClient41();
  bool GetUseUnicode();
  bool GetIsUtf8();
  bool GetOptimizedBigInt();
  Integer GetServerPrimaryVer();
  Integer GetServerMinorVer();
  Integer GetServerReleaseVer();

 protected:
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalOpen(bool DisableInitFields) override;
  void InternalClose() override;

 private:
  TMySQLConnection* connection() const;
  void describeResultFields(const String& SQL);
  void describeField(TMySQLFieldDesc& Field, const TMYSQL_FIELD& Column, bool IsShow, bool IsOldDescribe,
                     const String& SQL);
  void parseTableNames(const String& SQL);
  void readTableReference(TMyParser& Parser, Integer& Code, String& Token);
  void noteTableReference(const String& Name, const String& Alias);
  // The fields a text or prepared row fills, gathered once per fetched block.
  void collectRowFields();
  void readRow(Byte* RecBuf, PMYSQL_ROW Row, bool Prepared);
  // A text row of the built-in session: its values read straight from the row packet.
  void readDirectTextRow(Byte* RecBuf, const TMySqlBinds& Row);
  // A fetched record made empty: a copy of the empty record built once per block where
  // emptying does not depend on what the record held, else InitRecord.
  void prepareEmptyRecord();
  void emptyRecord(Byte* RecBuf);
  void readFieldValue(const TMySQLFieldDesc& Field, Byte* RecBuf, PMYSQL_ROW Row, bool Prepared);
  void storeNull(const TMySQLFieldDesc& Field, Byte* RecBuf);
  // Writes a non-null value given as the row's bytes (text or binary form).
  void storeValue(const TMySQLFieldDesc& Field, Byte* RecBuf, const char* value, std::size_t len, bool Prepared);
  void readDateValue(const TMySQLFieldDesc& Field, Byte* RecBuf, const char* Value, std::size_t Len, bool Prepared);
  // A converted date or time, or the zero-date rule when it could not be converted.
  void storeDate(const TMySQLFieldDesc& Field, Byte* RecBuf, bool Converted, rtl::TDateTime v);
  bool usesResultBindings() const;
  void buildResultBindings();
  // Aims the bindings of fields stored in place, and every null flag, at the record.
  void bindFetchRow(Byte* RecBuf);
  void readBlobValue(const TMySQLFieldDesc& Field, Byte* RecBuf, const char* Value, std::size_t Len);
  TBlob* createFieldBlob(const TMySQLFieldDesc& Field) const;
  void readOutParams();
  // A blob, memo or wide-memo output parameter gets the value in its own blob object, which
  // the component's parameter shares. Raises "Data type is not supported" for a field that
  // holds no text, bytes or blob.
  void readOutBlobParam(TParamDesc& Param, const TFieldDesc& Field, Byte* RecBuf);
  // Text in the blob's own form: UTF-16, or 8-bit in the connection's code page.
  void writeBlobText(TBlob& Blob, const String& Text) const;

  bool FIsClient41 = false;
  bool FUseUnicode = false;
  bool FIsUtf8 = false;
  bool FOptimizedBigInt = false;
  bool FNullForZeroVantryDate = false;
  Integer FServerPrimaryVer = 0;
  Integer FServerMinorVer = 0;
  Integer FServerReleaseVer = 0;
  TMySQLAPI* FMySQLAPI = nullptr;
  std::vector<Byte> FNulls;
  TLenArr FValueLens;
  std::vector<const TMySQLFieldDesc*> rowFields_;
  // How readDirectTextRow reads each field of rowFields_: the common kinds of a text row
  // inline, any other through storeValue.
  enum class TTextSlotKind : Byte { Int32, Int64, Float, WideInPlace, DateTime, Other };
  struct TTextSlot {
    const TMySQLFieldDesc* Field;
    std::size_t Column;
    std::size_t Index;
    Integer Offset;
    Integer Length;
    TTextSlotKind Kind;
  };
  std::vector<TTextSlot> textSlots_;
  std::vector<Byte> emptyRecord_;
  // One binding per result column when a client library fetches a prepared statement's rows.
  struct TBoundColumn {
    const TMySQLFieldDesc* Field = nullptr;
    Word BindDataType = 0;
    bool Buffered = false;
    // Offset of the slot in the fetch buffer, and how many data bytes follow its length word.
    Integer Slot = 0;
    Integer SlotData = 0;
  };
  TMYSQL_BINDS FFetchBnd;
  std::vector<TBoundColumn> boundColumns_;
  // Where rows go that are read only to be skipped.
  std::vector<Byte> discardRecord_;
  // Reused UTF-16 conversion buffer; it only grows.
  std::vector<Char> FWsBuff;
  bool FCreateConnection = true;
  bool FNullForZeroDate = true;
  bool FFieldsAsString = false;
  bool FNumberFieldsAsString = false;
  bool FEnableBoolean = true;
  bool FBinaryAsString = true;
  bool FUseHandler = false;
  TMyOpenNextState FOpenNextState = osNotChecked;
  bool FIsCanFastClose = false;
  // The separate fetch connection was killed to abandon its rows.
  bool fetchConnectionKilled_ = false;
};

}  // namespace velmora::dac
