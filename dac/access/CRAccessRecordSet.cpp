// The provider record set: construction, options, prepare/open/close, the record layout
// and the data-mapping half of field access.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dac/access/CRAccess.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// ---- TCRFieldDesc ----

Word TCRFieldDesc::GetMappedDataType() const {
  // A field whose rule found no converter still reports its own type, because the converter and
  // not the rule decides here.
  return FOnDemandConverter != nullptr ? FOnDemandConverter->DestDataType() : DataType();
}

// The source is checked before anything is copied, so a failed assertion leaves this descriptor as
// it was. The rule and converter are copied as pointers, so both descriptors then refer to the
// same objects.
void TCRFieldDesc::Assign(const TFieldDesc& FieldDesc) {
  const auto* source = dynamic_cast<const TCRFieldDesc*>(&FieldDesc);
  VELMORA_ASSERT(source != nullptr, u"CRAccess: the source is no provider field descriptor");
  TFieldDesc::Assign(FieldDesc);
  FDBType = source->FDBType;
  FDBLength = source->FDBLength;
  FDBScale = source->FDBScale;
  FMapRule = source->FMapRule;
  FMapLength = source->FMapLength;
  FMapScale = source->FMapScale;
  FOnDemandConverter = source->FOnDemandConverter;
}

// Slot 1 holds the name with forced quotes, slot 0 the name quoted only if the dialect needs it.
// SQLInfo matters only on the first call for a slot; later calls return the stored text. The
// reference stays valid as long as the descriptor does.
const String& TCRFieldDesc::ActualNameQuoted(const TSQLInfo& SQLInfo, bool QuoteNames) {
  const int slot = QuoteNames ? 1 : 0;
  if (!FActualNameQuotedSet[slot]) {
    FActualNameQuoted[slot] =
        QuoteNames || SQLInfo.QuotesNeeded(ActualName()) ? SQLInfo.Quote(ActualName()) : ActualName();
    FActualNameQuotedSet[slot] = true;
  }
  return FActualNameQuoted[slot];
}

// ---- Construction and options ----

TCRRecordSet::TCRRecordSet() : FTmpFields(std::make_unique<TFieldDescs>()) {}

TCRRecordSet::~TCRRecordSet() {
  // Closing reaches the provider's overrides only while the provider part still exists,
  // so a provider closes in its own destructor; what is left here is the base part.
  FreeFetchBuffer();
}

// CreateCommand has to come first, because the tables info and the map rules are both built from
// classes the new command names.
void TCRRecordSet::Init() {
  CreateCommand();
  FTablesInfo = std::make_unique<TCRTablesInfo>(FCommand->GetTableInfoClass());
  FDataTypeMap = FCommand->GetMapRulesClass()();
}

// The assignment destroys the previous command, so pointers obtained earlier from GetCommand are
// no longer valid.
void TCRRecordSet::SetCommand(std::unique_ptr<TCRCommand> Value) { FCommand = std::move(Value); }

// Can be called repeatedly: freeing null does nothing, and pointer and size are reset together.
// The buffer must come from the malloc family, since std::free releases it.
void TCRRecordSet::FreeFetchBuffer() {
  std::free(FFetchBuffer);
  FFetchBuffer = nullptr;
  FFetchBufferSize = 0;
}

// The base obtains no rows; a provider overrides this to fill the block.
void TCRRecordSet::FetchBlock(TBlockHeader*, bool, Integer& RowsObtained) { RowsObtained = 0; }

bool TCRRecordSet::SetProp(TPropId Prop, const rtl::Variant& Value) {
  switch (Prop) {
    case prUniDirectional:
      FUniDirectional = Value.AsBoolean();
      // A forward-only set cannot fetch everything ahead, so the option is switched off here, and
      // prFetchAll is refused for as long as FUniDirectional holds. Setting prUniDirectional back
      // to false does not restore it.
      if (FUniDirectional) FFetchAll = false;
      return true;
    case prFetchRows: {
      const Integer rows = Value.AsInteger();
      // A buffer made under the old row count is dropped before the count changes; setting the
      // same count again keeps it.
      if (rows != FFetchRows) {
        FreeFetchBuffer();
        FFetchRows = rows;
      }
      return true;
    }
    case prFetchAll: {
      const bool fetchAll = Value.AsBoolean();
      // While prLockFetchAll is set the request is ignored, but the call still returns true.
      if (!FLockFetchAll) FFetchAll = fetchAll && !FUniDirectional;
      return true;
    }
    case prLongStrings: FLongStrings = Value.AsBoolean(); return true;
    case prFlatBuffers: FFlatBuffers = Value.AsBoolean(); return true;
    case prIndexFieldNames: SetIndexFieldNames(Value.AsString()); return true;
    case prCompressBlobMode: return FCommand->SetProp(prCompressBlobMode, Value);
    case prReadOnly: FReadOnly = Value.AsBoolean(); return true;
    case prLockFetchAll: FLockFetchAll = Value.AsBoolean(); return true;
    case prExtendedFieldsInfo: FExtendedFieldsInfo = Value.AsBoolean(); return true;
    case prDefaultValues: FDefaultValues = Value.AsBoolean(); return true;
    case prFieldOrigins: FFieldOrigins = static_cast<TFieldOrigins>(Value.AsInteger()); return true;
    // Accepted so that callers may set it on any record set, but nothing is stored.
    case prRoAfterUpdate: return true;
    case prEncryptedFields: FEncryptedFields = Value.AsString(); return true;
    case prFullRefresh: FFullRefresh = Value.AsBoolean(); return true;
    case prSetFieldsReadOnly: FSetFieldsReadOnly = Value.AsBoolean(); return true;
    case prKeyFields:
      FKeyFields = Value.AsString();
      // Both cached key lists were built from the old names, so both are marked stale.
      FKeyFieldDescsIsCached[0] = FKeyFieldDescsIsCached[1] = false;
      return true;
    case prUpdatingTable:
      FUpdatingTable = Value.AsString();
      // The cached field lists go first. An active set then finds its table again before it looks
      // for the identity field; for a closed set nothing more is worked out here.
      ClearCachedFieldDescs();
      if (Active()) {
        InitUpdatingTableIdx();
        DetectIdentityField();
      }
      return true;
    case prPrefetchedFields: FPrefetchedFields = Value.AsString(); return true;
    case prLiveBlockOnSmartFetch: FLiveBlockOnSmartFetch = Value.AsBoolean(); return true;
    case prInsertAllSetFields: FInsertAllSetFields = Value.AsBoolean(); return true;
    default: RaiseUnknownProp(Prop);
  }
}

// Value is emptied before the lookup. Fewer options can be read than set: prFetchRows and
// prUniDirectional, for example, end in RaiseUnknownProp here.
bool TCRRecordSet::GetProp(TPropId Prop, rtl::Variant& Value) {
  Value = rtl::Variant();
  switch (Prop) {
    case prFetchAll: Value = FFetchAll; return true;
    case prReadOnly: Value = FReadOnly; return true;
    case prExtendedFieldsInfo: Value = FExtendedFieldsInfo; return true;
    case prDefaultValues: Value = FDefaultValues; return true;
    case prFieldOrigins: Value = static_cast<Integer>(FFieldOrigins); return true;
    case prFullRefresh: Value = FFullRefresh; return true;
    case prSetFieldsReadOnly: Value = FSetFieldsReadOnly; return true;
    case prKeyFields: Value = FKeyFields; return true;
    case prInsertAllSetFields: Value = FInsertAllSetFields; return true;
    default: RaiseUnknownProp(Prop);
  }
}

// The store and the command each keep this flag and must agree, so both are set. The command has
// to exist by now.
void TCRRecordSet::SetTrimFixedChar(bool Value) {
  TMemData::SetTrimFixedChar(Value);
  FCommand->SetTrimFixedChar(Value);
}

bool TCRRecordSet::NeedConvertEOL() const {
  // The command is tested first because GetConnection dereferences it; without a command or a
  // connection the answer is false.
  return FCommand != nullptr && FCommand->GetConnection() != nullptr && FCommand->GetConnection()->ConvertEOL();
}

void TCRRecordSet::InitSortColumn(TSortColumn& SortColumn) {
  TMemData::InitSortColumn(SortColumn);
  // Runs after the base has filled the column, so that the connection's default sort type wins.
  if (GetConnection() != nullptr) SortColumn.SortType = GetConnection()->DefaultSortType();
}

// ---- Prepare, open, close ----

void TCRRecordSet::InternalPrepare() { FCommand->Prepare(); }

void TCRRecordSet::InternalUnPrepare() { FCommand->Unprepare(); }

// Does nothing when already prepared. A failure in the field description undoes the prepare as
// well: the flag is cleared and the command unprepared, so the next call starts over instead of
// returning at the first test.
void TCRRecordSet::Prepare() {
  if (Prepared()) return;
  try {
    TMemData::Prepare();
    if (NeedInitFieldsOnPrepare()) InitFields();
  } catch (...) {
    FPrepared = false;
    InternalUnPrepare();
    throw;
  }
}

void TCRRecordSet::UnPrepare() {
  TMemData::UnPrepare();
  FTablesInfo->Clear();
}

// Goes round UnPrepare, so FTablesInfo is not cleared by this call.
void TCRRecordSet::Disconnect() {
  InternalUnPrepare();
  FPrepared = false;
}

// The break and count flags are cleared before the base opens, so that nothing left from an
// earlier run affects this one. FEOF is cleared after the base call and before rows are fetched.
void TCRRecordSet::InternalOpen(bool DisableInitFields) {
  FWaitForFetchBreak = false;
  FNoCountData = false;
  TMemData::InternalOpen(DisableInitFields);
  FEOF = false;
  try {
    if (FSmartFetchState != sfNone) {
      openSmartFetch();
    } else {
      ExecFetch(DisableInitFields);
    }
  } catch (...) {
    // A set that was prepared beforehand stays prepared after a failed open; otherwise the command
    // is unprepared too. A cursor state of csExecuted or above then falls back to csPrepared or
    // csInactive accordingly, while lower states are left alone.
    if (!Prepared()) InternalUnPrepare();
    if (FCommand->GetCursorState() >= csExecuted) FCommand->SetCursorState(Prepared() ? csPrepared : csInactive);
    throw;
  }
}

void TCRRecordSet::InternalClose() {
  FNoCountData = false;
  FExtFieldsInfoInited = false;
  FreeFetchBuffer();
  // FOriginalSQL has text while smart fetch runs its own statement. The command then gets the
  // user's statement back, and the state returns to sfMetaInfo so that the next open goes through
  // smart fetch from its first stage.
  if (FSmartFetchState != sfNone && !FOriginalSQL.empty()) {
    FSmartFetchState = sfMetaInfo;
    restoreUserSQL();
  }
}

void TCRRecordSet::CloseCommand() {
  FCommand->Close();
  FCommand->SetCursorState(csInactive);
  // With the type unknown, the base versions of RowsReturn and NeedInitFieldsOnPrepare answer
  // false until the command gets a type again.
  FCommand->SetCommandType(ctUnknown);
}

// Smart fetch takes the full path through the base. Otherwise the command is run again with the
// field descriptions kept, which is why InternalOpen gets true. The old records are freed before
// FOnReopen is called, and the filter comes last because it needs the new rows.
void TCRRecordSet::Reopen() {
  if (IsFullReopen()) {
    TMemData::Reopen();
    return;
  }
  // Lowering the state makes the command count as prepared but not yet executed; a state at or
  // below csPrepared is kept.
  if (FCommand->GetCursorState() > csPrepared) FCommand->SetCursorState(csPrepared);
  FreeData();
  InitData();
  if (FOnReopen) FOnReopen();
  InternalOpen(true);
  if (FilterNeeded()) FilterUpdated();
}

void TCRRecordSet::ClearFields() {
  // The forced request can be dropped, because an empty field list alone makes
  // NeedInitFieldsOnFetch true.
  FForceInitFieldsOnFetch = false;
  TMemData::ClearFields();
}

bool TCRRecordSet::NeedInitFieldsOnFetch() const { return FForceInitFieldsOnFetch || Fields().Count() == 0; }

// Between csInactive and csFetched the result may still have rows to deliver, so the connection
// must be kept.
bool TCRRecordSet::CanDisconnect() const {
  const TCursorState state = FCommand->GetCursorState();
  return state == csInactive || state == csFetched;
}

// ---- Record layout ----

void TCRRecordSet::InitRecordLayout() {
  // The base layout must be complete first, since the added areas begin right behind its data and
  // null indicators. Their order is changed bits, encryption state, then smart fetch.
  TMemData::InitRecordLayout();
  Integer offset = DataSize() + GetIndicatorSize();
  FChangedIndicatorOffset = offset;
  // One bit per field, rounded up to whole bytes: 8 fields give 7 / 8 + 1 = 1 byte, 9 fields give
  // 8 / 8 + 1 = 2. ClearChangedIndicators uses the same formula, so the two must change together.
  if (FInsertAllSetFields) offset += (Fields().Count() - 1) / 8 + 1;
  // The encryption-state and smart-fetch areas are sized by the features that use them.
  FEncryptStateOffset = offset;
  offset += FEncryptStateSize;
  // Without smart fetch these three offsets stay equal and no bytes are reserved behind them, so
  // they may be used only when FSmartFetchState is not sfNone.
  FFetchStateOffset = offset;
  FRefCountOffset = offset;
  FItemPtrOffset = offset;
  if (FSmartFetchState != sfNone) {
    // The record's fetch state, its reference slot, then a pointer back to its item.
    offset += 1;
    // Rounds up so that the slot is aligned within the record. With a 4-byte Integer and 8-byte
    // pointers, a state byte at 41 moves the offset to 42, the slot goes to 44, the pointer to 48,
    // and the area ends at 56.
    offset = (offset + Integer(sizeof(Integer)) - 1) / Integer(sizeof(Integer)) * Integer(sizeof(Integer));
    FRefCountOffset = offset;
    offset += Integer(sizeof(Integer));
    offset = (offset + Integer(sizeof(void*)) - 1) / Integer(sizeof(void*)) * Integer(sizeof(void*));
    FItemPtrOffset = offset;
    offset += Integer(sizeof(void*));
  }
  // Keeps the record size even: 57 becomes 58.
  if (offset % 2 != 0) ++offset;
  SetRecordSize(offset);
}

void TCRRecordSet::InitRecord(Byte* RecBuf, bool WithCalcArea) {
  TMemData::InitRecord(RecBuf, WithCalcArea);
  ClearChangedIndicators(RecBuf);
  // Past this point the writes go to bytes that the layout reserves only for smart fetch.
  if (FSmartFetchState == sfNone) return;
  // A new record counts as a full row that no buffer holds, so reading it does not call for a
  // fetch by key.
  RecBuf[FFetchStateOffset] = 1;
  setRefSlot(RecBuf, -1);
}

// FInsertAllSetFields must still have the value it had when InitRecordLayout ran, because the bits
// have room in the record only if it was set then.
void TCRRecordSet::ClearChangedIndicators(Byte* RecBuf) {
  if (!FInsertAllSetFields) return;
  std::memset(RecBuf + FChangedIndicatorOffset, 0, static_cast<std::size_t>((Fields().Count() - 1) / 8 + 1));
}

// Field numbers start at 1: field 10 is bit 9, so byte 1 with mask 2. When changes are not tracked
// the answer is false, which cannot be told from an unchanged field.
bool TCRRecordSet::GetChanged(const TFieldDesc& Field, const Byte* RecBuf) const {
  if (!FInsertAllSetFields) return false;
  const Integer bit = Field.FieldNo() - 1;
  return (RecBuf[FChangedIndicatorOffset + bit / 8] & (1 << (bit % 8))) != 0;
}

// Changes just the field's own bit and leaves its neighbours in the byte alone; without tracking
// the call has no effect.
void TCRRecordSet::SetChanged(const TFieldDesc& Field, Byte* RecBuf, bool Value) {
  if (!FInsertAllSetFields) return;
  const Integer bit = Field.FieldNo() - 1;
  Byte& slot = RecBuf[FChangedIndicatorOffset + bit / 8];
  if (Value) {
    slot = static_cast<Byte>(slot | (1 << (bit % 8)));
  } else {
    slot = static_cast<Byte>(slot & ~(1 << (bit % 8)));
  }
}

// ---- Data mapping ----

TCRMapRule* TCRRecordSet::GetMapRule(const TCRFieldDesc& Field) const {
  return GetMapRule(Field.Name(), Field.FDBType, Field.FDBScale, Field.FDBLength);
}

// A rule for a field name beats a rule for a type, and at each level the record set's own rules
// come before the connection's. So a connection rule naming the field wins over a type rule of
// this set. Scale comes before length here, the reverse of the Detect calls; both are Integer, so
// swapped arguments would still compile.
TCRMapRule* TCRRecordSet::GetMapRule(const String& FieldName, Word DBType, Integer DBScale, Integer DBLength) const {
  TCRMapRules* connectionRules = GetConnection() != nullptr ? &GetConnection()->DataTypeMap() : nullptr;
  if (TCRMapRule* rule = FDataTypeMap->DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale)) return rule;
  if (connectionRules != nullptr)
    if (TCRMapRule* rule = connectionRules->DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale)) return rule;
  if (TCRMapRule* rule = FDataTypeMap->DetectDBTypeMapRule(DBType, DBLength, DBScale)) return rule;
  if (connectionRules != nullptr) return connectionRules->DetectDBTypeMapRule(DBType, DBLength, DBScale);
  return nullptr;
}

// A length or scale of -1 in the rule matches anything. Length counts for strings, bytes and BCD
// types, scale for BCD types only: a dtBCD rule with length -1 and scale 2 differs from a field
// with scale 4. The range tests depend on the numeric order of the type constants.
bool TCRRecordSet::IsEqualDataTypes(const TCRFieldDesc& Field, const TCRMapRule& MapRule) {
  if (Field.DataType() != MapRule.DataType()) return false;
  const Word type = Field.DataType();
  const bool sized = (type >= dtAStr && type <= dtExtWStr) || (type >= dtBytes && type <= dtExtVarBytes);
  if (sized || type == dtBCD || type == dtFMTBCD)
    if (MapRule.FieldLength() != -1 && MapRule.FieldLength() != Field.Length()) return false;
  if (type == dtBCD || type == dtFMTBCD)
    if (MapRule.FieldScale() != -1 && MapRule.FieldScale() != Field.Scale()) return false;
  return true;
}

TOnDemandConverter* TCRRecordSet::GetMapOnDemandConverter(const TCRFieldDesc& Field, TCRMapRule*& MapRule) const {
  return GetMapOnDemandConverter(Field.Name(), Field.DataType(), Field.FDBType, Field.FDBLength, Field.FDBScale,
                                 MapRule);
}

// There are three outcomes. No rule, or one that changes nothing, gives null for both rule and
// result; a rule without a suitable converter is returned in MapRule with a null result; otherwise
// both are set. Callers must therefore look at MapRule as well as the result.
TOnDemandConverter* TCRRecordSet::GetMapOnDemandConverter(const String& FieldName, Word DataType, Word DBType,
                                                          Integer DBLength, Integer DBScale,
                                                          TCRMapRule*& MapRule) const {
  MapRule = GetMapRule(FieldName, DBType, DBScale, DBLength);
  if (MapRule == nullptr) return nullptr;
  const Word ruleType = MapRule->DataType();
  // A dtAStr rule is also met by dtExtAStr, and dtWStr by dtExtWStr; the opposite pairs count as a
  // change.
  const bool sameType = ruleType == DataType || (ruleType == dtAStr && DataType == dtExtAStr) ||
                        (ruleType == dtWStr && DataType == dtExtWStr);
  // Compared with the database length, while IsEqualDataTypes compares with the length of the
  // described field; initMappedFields applies both tests.
  const bool sameLength = MapRule->FieldLength() == -1 || MapRule->FieldLength() == DBLength;
  const bool sameScale = MapRule->FieldScale() == -1 || MapRule->FieldScale() == DBScale;
  // A rule that changes nothing costs nothing.
  if (sameType && sameLength && sameScale) {
    MapRule = nullptr;
    return nullptr;
  }
  TConverterManager* manager = FDataTypeMap->GetConverterManager();
  // The connection's converters serve only when this set's rules have no manager of their own.
  if (manager == nullptr && GetConnection() != nullptr) manager = GetConnection()->DataTypeMap().GetConverterManager();
  return manager != nullptr ? manager->DetectOnDemandConverter(DataType, ruleType) : nullptr;
}

TFetchConverter* TCRRecordSet::GetMapFetchConverter(const String& FieldName, Word DBType, Integer DBLength,
                                                    Integer DBScale) const {
  // A field with a decryptor gets no fetch converter, because its fetched value is still encrypted
  // and DecryptRecord decrypts it in the record afterwards.
  if (TFieldDesc* field = FindField(FieldName)) {
    if (auto* crField = dynamic_cast<TCRFieldDesc*>(field); crField != nullptr && crField->FDecryptor) return nullptr;
  }
  TCRMapRule* rule = GetMapRule(FieldName, DBType, DBScale, DBLength);
  if (rule == nullptr) return nullptr;
  TConverterManager* manager = FDataTypeMap->GetConverterManager();
  if (manager == nullptr && GetConnection() != nullptr) manager = GetConnection()->DataTypeMap().GetConverterManager();
  // Chosen by the database type, length and scale, unlike the on-demand converter, which starts
  // from the described field type.
  return manager != nullptr ? manager->DetectFetchConverter(DBType, DBLength, DBScale, rule->DataType()) : nullptr;
}

// Only variable-length text and bytes, blobs and memos qualify; numbers, dates and dtBytes fall to
// the default.
bool TCRRecordSet::IsEncryptableDataType(Word DataType) const {
  switch (DataType) {
    case dtAStr:
    case dtExtAStr:
    case dtWStr:
    case dtExtWStr:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtBlob:
    case dtMemo:
    case dtWideMemo: return true;
    default: return false;
  }
}

void TCRRecordSet::InternalInitFieldDescs() {
  // The base step comes first because mapping and encryption both work on the field list.
  TMemData::InternalInitFieldDescs();
  initMappedFields();
  InitEncryptedFields();
}

void TCRRecordSet::initMappedFields() {
  const bool anyRules =
      FDataTypeMap->Count() > 0 || (GetConnection() != nullptr && GetConnection()->DataTypeMap().Count() > 0);
  // The record set's own Enabled flag governs the connection's rules too: when it is off, neither
  // set of rules is applied.
  if (!FDataTypeMap->Enabled() || !anyRules) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[i]);
    if (field == nullptr) continue;
    // Clears what an earlier description left, since the tests below can skip the field without
    // assigning anything.
    field->FMapRule = nullptr;
    field->FOnDemandConverter = nullptr;
    TCRMapRule* rule = nullptr;
    TOnDemandConverter* converter = GetMapOnDemandConverter(*field, rule);
    if (rule == nullptr || IsEqualDataTypes(*field, *rule)) continue;
    // The rule is recorded even if no converter exists; such a field keeps its own type, and its
    // data takes the base path.
    field->FMapRule = rule;
    if (converter == nullptr) continue;
    field->FOnDemandConverter = converter;
    const Word dest = converter->DestDataType();
    const bool sizedDest = (dest >= dtAStr && dest <= dtExtWStr) || (dest >= dtBytes && dest <= dtExtVarBytes);
    // The rule's length wins, then the converter's own calculation. With neither, a string or
    // bytes target gets 20 and other targets keep the field's length: a dtAStr target with rule
    // length -1 and no CalcLength ends up with 20.
    if (rule->FieldLength() >= 0) {
      field->FMapLength = rule->FieldLength();
    } else if (converter->CalcLength() != nullptr) {
      field->FMapLength = converter->CalcLength()(field->Length());
    } else {
      field->FMapLength = sizedDest ? 20 : field->Length();
    }
    // Follows the same order as the length, but the last resort is always the field's own scale.
    if (rule->FieldScale() >= 0) {
      field->FMapScale = rule->FieldScale();
    } else if (converter->CalcScale() != nullptr) {
      field->FMapScale = converter->CalcScale()(field->Scale());
    } else {
      field->FMapScale = field->Scale();
    }
  }
}

namespace {

// The value of a field buffer as text for a conversion error.
String valueText(TData& data, const TFieldDesc& field, const Byte* buffer) {
  rtl::Variant value;
  data.GetDataAsVariant(buffer, field.DataType(), field.SubDataType(), field.Length(), field.Fixed(), value, false);
  return rtl::VarToStr(value);
}

bool isDateKind(Word type) { return type == dtDate || type == dtTime || type == dtDateTime; }

// Every type other than dtDate and dtTime yields dfDateTime, so callers test isDateKind first.
TDateFormat dateFormatOf(Word type) { return type == dtDate ? dfDate : type == dtTime ? dfTime : dfDateTime; }

}  // namespace

// Converts from the stored type to the mapped one. Without a request to convert, or without a
// converter, the base handles the field as it is.
void TCRRecordSet::GetFieldData(const TFieldDesc& Field, const Byte* FieldBuf, void* Dest, bool NeedConvert) {
  const auto* field = dynamic_cast<const TCRFieldDesc*>(&Field);
  if (!NeedConvert || field == nullptr || field->FOnDemandConverter == nullptr) {
    TMemData::GetFieldData(Field, FieldBuf, Dest, NeedConvert);
    return;
  }
  // Dates are first unpacked from their stored form into this aligned scratch buffer; other types
  // are read by the converter straight from the record.
  alignas(8) Byte date[8] = {};
  const void* source = FieldBuf;
  if (isDateKind(Field.DataType())) {
    GetDateFromBuf(FieldBuf, date, Field.HasParent(), dateFormatOf(Field.DataType()));
    source = date;
  }
  TConvertInfo info;
  info.StringHeap = &StringHeap();
  // The converter receives a non-const pointer that may lead into the record, so it must not write
  // through Source.
  info.Source = const_cast<void*>(source);
  info.SourceLen = Field.Length();
  info.SourceScale = Field.Scale();
  info.Dest = Dest;
  info.DestLen = field->FMapLength;
  info.DestScale = field->FMapScale;
  info.IgnoreConvertErrors = field->FMapRule != nullptr && field->FMapRule->IgnoreErrors();
  info.Format = field->FMapRule != nullptr ? field->FMapRule->Format() : String();
  const TConvertStatus status = field->FOnDemandConverter->GetDataConverter()(info);
  // With IgnoreErrors set in the rule a failed conversion passes silently, and Dest keeps whatever
  // the converter left there.
  if (status != csSuccess && !info.IgnoreConvertErrors)
    throw MakeDataMappingError(Field.Name(), status, valueText(*this, Field, FieldBuf));
}

Byte* TCRRecordSet::GetMappedFieldBuf(Byte* RecBuf, const TFieldDesc& Field, bool& NativeBuffer, bool& IsBlank,
                                      bool& IsFixed, bool& HasParent, Integer& FieldLength, Word& DataType) {
  const auto* field = dynamic_cast<const TCRFieldDesc*>(&Field);
  DataType = Field.MappedDataType();
  FieldLength = Field.Length();
  IsFixed = Field.Fixed();
  HasParent = Field.HasParent();
  // A child field is read through its parent, which settles NativeBuffer and IsBlank; no
  // conversion happens in this branch.
  if (HasParent) return GetChildField(Field, RecBuf, NativeBuffer, IsBlank);
  NativeBuffer = true;
  IsBlank = GetNull(Field, RecBuf);
  const Word type = Field.DataType();
  const bool heapKind = type == dtExtAStr || type == dtExtWStr || type == dtExtVarBytes;
  // A null value yields no buffer, except for complex types other than the three heap kinds: their
  // slot in the record is returned even when blank, with IsBlank set.
  if (IsBlank && !(Field.IsComplex() && !heapKind)) return nullptr;
  // This pointer leads into RecBuf itself. NativeBuffer stays true, which tells the caller not to
  // free it.
  if (field == nullptr || field->FOnDemandConverter == nullptr) return RecBuf + Field.Offset();
  const Integer size = RecordSetClass()->GetBufferSize(DataType, field->FMapLength);
  // The holder frees the buffer if the conversion throws; release at the end passes it to the
  // caller. calloc zeroes it, including two bytes past the computed size, so a size of 20
  // allocates 22.
  std::unique_ptr<Byte, decltype(&std::free)> buffer(
      static_cast<Byte*>(std::calloc(static_cast<std::size_t>(size) + 2, 1)), &std::free);
  if (buffer == nullptr) throw rtl::EOutOfMemory(u"Out of memory");
  GetFieldData(Field, RecBuf + Field.Offset(), buffer.get(), true);
  FieldLength = field->FMapLength;
  NativeBuffer = false;
  IsFixed = false;
  HasParent = false;
  return buffer.release();
}

// The reverse of GetFieldData: Source has the mapped type, length and scale, and the result takes
// the field's own.
void TCRRecordSet::PutFieldData(const TFieldDesc& Field, Byte* FieldBuf, void* Source, bool NeedConvert,
                                bool IsDatabaseValue) {
  const auto* field = dynamic_cast<const TCRFieldDesc*>(&Field);
  if (!NeedConvert || field == nullptr || field->FOnDemandConverter == nullptr) {
    TMemData::PutFieldData(Field, FieldBuf, Source, NeedConvert, IsDatabaseValue);
    return;
  }
  alignas(8) Byte date[8] = {};
  const bool dateKind = isDateKind(Field.DataType());
  TConvertInfo info;
  info.StringHeap = &StringHeap();
  info.Source = Source;
  info.SourceLen = field->FMapLength;
  info.SourceScale = field->FMapScale;
  // A converted date goes to the scratch buffer, because the record keeps dates in another form;
  // other types are written straight into the field.
  info.Dest = dateKind ? static_cast<void*>(date) : static_cast<void*>(FieldBuf);
  info.DestLen = Field.Length();
  info.DestScale = Field.Scale();
  info.IgnoreConvertErrors = field->FMapRule != nullptr && field->FMapRule->IgnoreErrors();
  info.Format = field->FMapRule != nullptr ? field->FMapRule->Format() : String();
  const TConvertStatus status = field->FOnDemandConverter->PutDataConverter()(info);
  if (status != csSuccess && !info.IgnoreConvertErrors) {
    rtl::Variant value;
    // The error text is read from Source with the mapped type and length, since that is the form
    // the rejected value has.
    GetDataAsVariant(static_cast<const Byte*>(Source), field->GetMappedDataType(), Field.SubDataType(),
                     field->FMapLength, Field.Fixed(), value, false);
    throw MakeDataMappingError(Field.Name(), status, rtl::VarToStr(value));
  }
  // Packs the date into its stored form. A reported error throws before this point, so the record
  // then keeps its previous date.
  if (dateKind) PutDateToBuf(FieldBuf, date, Field.HasParent(), dateFormatOf(Field.DataType()));
}

}  // namespace velmora::dac
