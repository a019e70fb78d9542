/*
 * Keeps the rules by which a connection or dataset turns database types or named fields into
 * chosen field types. Rules arrive as text, which RuleReader parses and resolves to type numbers,
 * or as values through the AddDBTypeRule and AddFieldNameRule overloads; both ways end in the
 * eleven-argument AddRule, which runs CheckRule before it stores anything. WriteToRules later
 * hands the stored rules to the provider, with field types translated by GetDataType. A changed
 * rule leads to RulesChanged, which disconnects the connection or closes the dataset. Throughout,
 * -1 means a length, scale or bound that is not given, and database type 0 goes with rules that
 * name a field.
 */
#include "dac/access/DAMapRules.h"

#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/CRAccessLexems.h"
#include "dac/core/CRParser.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using db::TFieldType;

// ---- Field-type registry

TFieldTypeInfo::TFieldTypeInfo(TFieldType FieldType, const String& Name, bool Length, bool Scale)
    : FFieldType(FieldType), FName(Name), FLength(Length), FScale(Scale) {}

// The two flags say whether a rule may give a length and a scale, and Check enforces them. BCD(10,
// 2) passes, String(20) passes, String(20, 2) fails on the scale, and Integer(4) fails on the
// length.
TFieldTypeInfos::TFieldTypeInfos() {
  using namespace db;
  Add(ftBoolean, u"Boolean", false, false);
  Add(ftShortint, u"Shortint", false, false);
  Add(ftByte, u"Byte", false, false);
  Add(ftSmallint, u"Smallint", false, false);
  Add(ftWord, u"Word", false, false);
  Add(ftInteger, u"Integer", false, false);
  Add(ftLongWord, u"LongWord", false, false);
  Add(ftLargeint, u"Largeint", false, false);
  Add(ftFloat, u"Float", false, false);
  Add(ftExtended, u"Extended", false, false);
  Add(ftSingle, u"Single", false, false);
  Add(ftCurrency, u"Currency", false, false);
  Add(ftBCD, u"BCD", true, true);
  Add(ftFMTBcd, u"FMTBCD", true, true);
  Add(ftDate, u"Date", false, false);
  Add(ftTime, u"Time", false, false);
  Add(ftDateTime, u"DateTime", false, false);
  Add(ftTimeStamp, u"TimeStamp", false, false);
  Add(ftString, u"String", true, false);
  Add(ftWideString, u"WideString", true, false);
  Add(ftMemo, u"Memo", false, false);
  Add(ftWideMemo, u"WideMemo", false, false);
  Add(ftBytes, u"Bytes", true, false);
  Add(ftVarBytes, u"VarBytes", true, false);
  Add(ftBlob, u"Blob", false, false);
  Add(ftGuid, u"Guid", false, false);
}

// Duplicates are not looked for. Both FindTypeInfo methods return the first match, so a second
// entry for the same type or name stays hidden as long as the first one is there.
void TFieldTypeInfos::Add(TFieldType FieldType, const String& Name, bool Length, bool Scale) {
  FTypeInfos.Add(new TFieldTypeInfo(FieldType, Name, Length, Scale));
}

void TFieldTypeInfos::Delete(Integer Index) { FTypeInfos.Delete(Index); }

void TFieldTypeInfos::Clear() { FTypeInfos.Clear(); }

// The cast holds because Add is the only method that fills the list, and it stores nothing but
// TFieldTypeInfo objects.
TFieldTypeInfo* TFieldTypeInfos::TypeInfos(Integer Index) const {
  return static_cast<TFieldTypeInfo*>(FTypeInfos.Items(Index));
}

TFieldTypeInfo* TFieldTypeInfos::FindTypeInfo(TFieldType FieldType) const {
  for (Integer i = 0; i < Count(); ++i)
    if (TypeInfos(i)->FieldType() == FieldType) return TypeInfos(i);
  return nullptr;
}

// The trimming matters to RuleReader, which collects a name with the blanks around it: in "-> BCD
// , IgnoreErrors" the name arrives with a trailing blank.
TFieldTypeInfo* TFieldTypeInfos::FindTypeInfo(const String& Name) const {
  const String wanted = rtl::Trim(Name);
  for (Integer i = 0; i < Count(); ++i)
    if (rtl::SameText(TypeInfos(i)->Name(), wanted)) return TypeInfos(i);
  return nullptr;
}

// Only -1 counts as not given, so a length of 0 for Integer is refused just as 4 is. The first
// problem found is the one reported: type, then length, then scale. The length and scale values
// themselves are not compared with any limit.
std::unique_ptr<EInvalidFieldTypeMapping> TFieldTypeInfos::Check(TFieldType FieldType, Integer Length,
                                                                 Integer Scale) const {
  if (FieldType == db::ftUnknown) return std::make_unique<EInvalidFieldTypeMapping>(u"Field type is not defined");
  const TFieldTypeInfo* info = FindTypeInfo(FieldType);
  // The message carries the type's number, since an unregistered type has no name here to show.
  if (info == nullptr)
    return std::make_unique<EInvalidFieldTypeMapping>(
        rtl::Format(u"Unsupported field type: %s", {rtl::Variant(rtl::IntToStr(FieldType))}));
  if (Length != -1 && !info->Length())
    return std::make_unique<EInvalidFieldTypeMapping>(
        rtl::Format(u"Length cannot be specified for the \"%s\" field type", {rtl::Variant(info->Name())}));
  if (Scale != -1 && !info->Scale())
    return std::make_unique<EInvalidFieldTypeMapping>(
        rtl::Format(u"Scale cannot be specified for the \"%s\" field type", {rtl::Variant(info->Name())}));
  return nullptr;
}

// The registry is built on the first call, and later calls return the same object. An Add, Delete
// or Clear through this reference therefore affects all who use the shared registry.
TFieldTypeInfos& FieldTypeInfos() {
  static TFieldTypeInfos infos;
  return infos;
}

// Connection and dataset rules fetch their registry through this virtual method, so an override
// changes both the names the rule language accepts and the outcome of CheckRule.
TFieldTypeInfos& TDAFieldTypeMap::GetFieldTypeInfos() const { return FieldTypeInfos(); }

// ---- Rules

namespace {

// The framework's own field types end below this; larger values travel as "ExtFieldType".
constexpr int FirstExtFieldType = 52;

}  // namespace

TDAMapRule::TDAMapRule(rtl::TCollection* Owner) : TMapRule(Owner) {}

// Decides between the two stored forms, exactly one of which applies: type 51 goes out as
// FieldType, type 52 as ExtFieldType. DefineProperties uses the negated result, so the two
// conditions must stay opposites.
bool TDAMapRule::IsFieldTypeStored() const { return FFieldType < FirstExtFieldType; }

// Each Default has to agree with the value a new rule starts with, as ftUnknown does with the
// initial FFieldType; otherwise a value that is skipped as default would not come back on loading.
void TDAMapRule::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMapRule, FieldName);
  VELMORA_PROPERTY(Table, TMapRule, DBType).Default(0);
  VELMORA_PROPERTY(Table, TMapRule, DBLengthMin).Default(-1);
  VELMORA_PROPERTY(Table, TMapRule, DBLengthMax).Default(-1);
  VELMORA_PROPERTY(Table, TMapRule, DBScaleMin).Default(-1);
  VELMORA_PROPERTY(Table, TMapRule, DBScaleMax).Default(-1);
  VELMORA_PROPERTY(Table, TDAMapRule, FieldType).Default(db::ftUnknown).Stored(&TDAMapRule::IsFieldTypeStored);
  VELMORA_PROPERTY(Table, TMapRule, FieldLength).Default(-1);
  VELMORA_PROPERTY(Table, TMapRule, FieldScale).Default(-1);
  VELMORA_PROPERTY(Table, TMapRule, IgnoreErrors).Default(false);
  VELMORA_PROPERTY(Table, TMapRule, Format);
}

// The field type is written straight into the member, past the report that SetFieldType makes, so
// RulesChanged is called here by hand. A destination outside a TDAMapRules collection gets the
// values without that call.
void TDAMapRule::AssignTo(rtl::TPersistent* Dest) {
  TMapRule::AssignTo(Dest);
  auto* rule = dynamic_cast<TDAMapRule*>(Dest);
  if (rule == nullptr) return;
  rule->FFieldType = FFieldType;
  if (auto* rules = dynamic_cast<TDAMapRules*>(rule->Collection())) rules->RulesChanged();
}

void TDAMapRule::DefineProperties(rtl::TFiler& Filer) {
  TMapRule::DefineProperties(Filer);
  Filer.DefineProperty(
      u"ExtFieldType",
      [this](rtl::TReader& Reader) {
        const Integer value = Reader.ReadInteger();
        // The range is tested on the raw integer, before the cast to TFieldType: 255 is accepted,
        // 256 raises EReadError. Numbers below 52 are read as well, although the writer is active
        // only from 52 upwards.
        if (value < 0 || value > 255)
          throw rtl::EReadError(rtl::Format(u"Invalid ExtFieldType value: %d", {rtl::Variant(value)}));
        FFieldType = static_cast<TFieldType>(value);
      },
      [this](rtl::TWriter& Writer) { Writer.WriteInteger(FFieldType); }, !IsFieldTypeStored());
}

namespace {

// Raises the checked error as its own class.
[[noreturn]] void raiseMappingError(const EDataTypeMappingError& Error) {
  // A throw copies the static type of its operand, so throwing Error directly would cut it down to
  // EDataTypeMappingError and handlers for the specific classes would miss it. A new error class
  // returned by CheckRule needs its own test here.
  if (auto* field = dynamic_cast<const EInvalidFieldTypeMapping*>(&Error)) throw EInvalidFieldTypeMapping(*field);
  if (auto* db = dynamic_cast<const EInvalidDBTypeMapping*>(&Error)) throw EInvalidDBTypeMapping(*db);
  throw EDataTypeMappingError(Error);
}

}  // namespace

// The class passed on is the one the collection creates its items from. The static_casts in Items
// and AddRule depend on it being TDAMapRule or a descendant.
TDAMapRules::TDAMapRules() : TMapRules(GetMapRuleClass()) {}

void TDAMapRules::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TDAMapRules, IgnoreInvalidRules).Default(false);
}

// The collection calls this for a changed item and at the end of an update batch, so changes made
// between BeginUpdate and EndUpdate lead to a single RulesChanged.
void TDAMapRules::Update(rtl::TCollectionItem* Item) {
  TMapRules::Update(Item);
  RulesChanged();
}

void TDAMapRules::WriteToRules(TCRMapRules& Rules) const {
  // Emptying the target first lets the same object be filled again on a later connect without
  // piling up old rules. The flag goes over before the rules so that it is already in force while
  // they are added.
  Rules.Clear();
  Rules.SetIgnoreInvalidRules(FIgnoreInvalidRules);
  for (int i = 0; i < Count(); ++i) {
    const TDAMapRule& rule = *Items(i);
    // The provider's rules work with its own data type numbers, so the field type is translated
    // here, at hand-over; the stored rule keeps the component's field type.
    Rules.AddRule(rule.FieldName(), rule.DBType(), rule.DBLengthMin(), rule.DBLengthMax(), rule.DBScaleMin(),
                  rule.DBScaleMax(), GetDataType(rule.FieldType()), rule.FieldLength(), rule.FieldScale(),
                  rule.IgnoreErrors(), rule.Format());
  }
}

// The base check looks only at the target side, which is why the source parameters have no names.
// The connection and dataset classes add the check of the database type.
std::unique_ptr<EDataTypeMappingError> TDAMapRules::CheckRule(const String&, Word, Integer, Integer, Integer,
                                                              Integer, TFieldType FieldType, Integer FieldLength,
                                                              Integer FieldScale) const {
  return GetFieldTypeInfos().Check(FieldType, FieldLength, FieldScale);
}

TDAMapRule* TDAMapRules::AddRule(const String& FieldName, Word DBType, Integer DBLengthMin, Integer DBLengthMax,
                                 Integer DBScaleMin, Integer DBScaleMax, TFieldType FieldType, Integer FieldLength,
                                 Integer FieldScale, bool IgnoreErrors, const String& Format) {
  // The check comes before BeginUpdate and Add, so a refused rule leaves the collection as it was
  // and does not disconnect or close anything.
  if (std::unique_ptr<EDataTypeMappingError> error = CheckRule(
          FieldName, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType, FieldLength, FieldScale)) {
    // Both text forms of rule adding ignore the returned pointer, so with the flag set AddRules
    // simply goes on to the next rule. Other callers must expect null.
    if (FIgnoreInvalidRules) return nullptr;
    raiseMappingError(*error);
  }
  // Without the batch, the Add and the setters below would report one by one, and the owner would
  // be told of a half-filled rule.
  BeginUpdate();
  TDAMapRule* rule = nullptr;
  try {
    rule = static_cast<TDAMapRule*>(Add());
    rule->SetFieldName(FieldName);
    rule->SetDBType(DBType);
    rule->SetDBLengthMin(DBLengthMin);
    rule->SetDBLengthMax(DBLengthMax);
    rule->SetDBScaleMin(DBScaleMin);
    rule->SetDBScaleMax(DBScaleMax);
    rule->SetFieldType(FieldType);
    rule->SetFieldLength(FieldLength);
    rule->SetFieldScale(FieldScale);
    rule->SetIgnoreErrors(IgnoreErrors);
    rule->SetFormat(Format);
  } catch (...) {
    // EndUpdate has to run on this path too; otherwise the collection would stay in its update
    // state and hold back the reports of later changes.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return rule;
}

// An empty field name makes this a rule by database type alone, with both column ranges left open
// and no field length or scale set.
void TDAMapRules::AddDBTypeRule(Word DBType, TFieldType FieldType, bool IgnoreErrors, const String& Format) {
  AddRule({}, DBType, -1, -1, -1, -1, FieldType, -1, -1, IgnoreErrors, Format);
}

// An integer third argument such as 20 matches this overload exactly and becomes the field length,
// while true matches the bool of the shorter overload and becomes IgnoreErrors.
void TDAMapRules::AddDBTypeRule(Word DBType, TFieldType FieldType, Integer FieldLength, bool IgnoreErrors,
                                const String& Format) {
  AddRule({}, DBType, -1, -1, -1, -1, FieldType, FieldLength, -1, IgnoreErrors, Format);
}

void TDAMapRules::AddDBTypeRule(Word DBType, TFieldType FieldType, Integer FieldLength, Integer FieldScale,
                                bool IgnoreErrors, const String& Format) {
  AddRule({}, DBType, -1, -1, -1, -1, FieldType, FieldLength, FieldScale, IgnoreErrors, Format);
}

void TDAMapRules::AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, TFieldType FieldType,
                                bool IgnoreErrors, const String& Format) {
  AddRule({}, DBType, DBLengthMin, DBLengthMax, -1, -1, FieldType, -1, -1, IgnoreErrors, Format);
}

// Integers before the field type bound the database column, those after it describe the field:
// (type, 1, 10, ftString, 20) gives DBLengthMin 1, DBLengthMax 10 and FieldLength 20.
void TDAMapRules::AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, TFieldType FieldType,
                                Integer FieldLength, bool IgnoreErrors, const String& Format) {
  AddRule({}, DBType, DBLengthMin, DBLengthMax, -1, -1, FieldType, FieldLength, -1, IgnoreErrors, Format);
}

void TDAMapRules::AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
                                Integer DBScaleMax, TFieldType FieldType, bool IgnoreErrors, const String& Format) {
  AddRule({}, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType, -1, -1, IgnoreErrors, Format);
}

void TDAMapRules::AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
                                Integer DBScaleMax, TFieldType FieldType, Integer FieldLength, Integer FieldScale,
                                bool IgnoreErrors, const String& Format) {
  AddRule({}, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType, FieldLength, FieldScale,
          IgnoreErrors, Format);
}

// The database type stays 0, since the field name alone selects the column. An empty name would
// turn this into a type rule with no type.
void TDAMapRules::AddFieldNameRule(const String& FieldName, TFieldType FieldType, bool IgnoreErrors,
                                   const String& Format) {
  AddRule(FieldName, 0, -1, -1, -1, -1, FieldType, -1, -1, IgnoreErrors, Format);
}

void TDAMapRules::AddFieldNameRule(const String& FieldName, TFieldType FieldType, Integer FieldLength,
                                   bool IgnoreErrors, const String& Format) {
  AddRule(FieldName, 0, -1, -1, -1, -1, FieldType, FieldLength, -1, IgnoreErrors, Format);
}

void TDAMapRules::AddFieldNameRule(const String& FieldName, TFieldType FieldType, Integer FieldLength,
                                   Integer FieldScale, bool IgnoreErrors, const String& Format) {
  AddRule(FieldName, 0, -1, -1, -1, -1, FieldType, FieldLength, FieldScale, IgnoreErrors, Format);
}

// ---- Rule language

namespace {

[[noreturn]] void raiseExpression(const String& Message) { throw EInvalidMapRuleExpression(Message); }

// Reads rules of the form
//   rule    := source "->" target [ options ] ( ";" | end )
//   source  := "[" field name "]" | dbtype [ "(" num ".." num [ "," num ".." num ] ")" ]
//   target  := fieldtype [ "(" num [ "," num ] ")" ]
//   options := "," [ string [ "," [ IGNOREERRORS ] ] | IGNOREERRORS ]
//   num     := integer | ANY
// Blanks separate lexems but belong to the names they stand in.
class RuleReader {
 public:
  RuleReader(const String& Text, const TFieldTypeInfos& FieldTypes) : parser_(Text), fieldTypes_(FieldTypes) {
    // Blanks and comments must come through as lexems because names are put together from raw
    // lexems: "[Unit Price]" would otherwise become "UnitPrice". The price is that blanks have to
    // be skipped by hand wherever the grammar allows them.
    parser_.SetOmitBlank(false);
    parser_.SetOmitComment(false);
    parser_.SetQuotedString(false);
    parser_.SetUppered(false);
    // Reads one lexem ahead, so that code_ describes the lexem not yet consumed. A text that is
    // empty or holds only blanks is then at its end at once, and nothing is read from it.
    next();
    skipBlanks();
  }

  bool AtEnd() const { return code_ == LexEnd; }

  // One rule, up to and past its ";" or the end of the text.
  void Read(TDAMapRules& Rules) {
    // These start values stand for parts the rule leaves out. "[Price] -> BCD(10, 2)" ends with
    // fieldName "Price", dbType 0, all four bounds -1, fieldLength 10 and fieldScale 2.
    String fieldName;
    Word dbType = 0;
    Integer lengthMin = -1, lengthMax = -1, scaleMin = -1, scaleMax = -1;
    // An empty rule is an error: in a text with ";;" between two rules, the second semicolon
    // raises here.
    checkNotEnd();
    if (isSymbol(lexem::LeftSquareBracket)) {
      next();
      while (!isSymbol(lexem::RightSquareBracket)) {
        // Stops the loop when the closing bracket is missing. It treats a semicolon as the end of
        // the rule, so a field name in a rule text cannot contain one.
        checkNotEnd();
        fieldName += parser_.Lexem();
        next();
      }
      next();
    } else {
      String typeName;
      // The name runs up to the range or the arrow, so a type name of several words is possible,
      // but one with "(" or "-" in it is not.
      while (!isSymbol(lexem::LeftBracket) && !isSymbol(lexem::Minus)) {
        checkNotEnd();
        typeName += parser_.Lexem();
        next();
      }
      const TDBTypeInfo* info = GlobalDBTypeInfos().FindTypeInfo(typeName, 0);
      // Raised whatever IgnoreInvalidRules says, because that flag is consulted only in AddRule,
      // after parsing. The same goes for an unknown field type name below.
      if (info == nullptr)
        throw EInvalidDBTypeMapping(
            rtl::Format(u"Unsupported database type: %s", {rtl::Variant(rtl::Trim(typeName))}));
      dbType = info->DBType();
      if (isSymbol(lexem::LeftBracket)) {
        next();
        // The first range is the length, the optional second one the scale: "(1..10, 0..2)" gives
        // 1, 10, 0 and 2.
        readRange(lengthMin, lengthMax);
        if (nextIsSymbol(lexem::Comma)) {
          next();
          readRange(scaleMin, scaleMax);
        }
        expect(lexem::RightBracket, u")");
      }
    }
    // The arrow is read as two separate symbols, and expect skips blanks before each, so "- >" is
    // accepted like "->".
    expect(lexem::Minus, u"-");
    expect(lexem::Greater, u">");

    skipBlanks();
    String typeName;
    // Unlike the source name, the target name may run to the end of the rule, as in "-> Memo", so
    // reaching the end here is no error.
    while (!AtRuleEnd() && !isSymbol(lexem::LeftBracket) && !isSymbol(lexem::Comma)) {
      typeName += parser_.Lexem();
      next();
    }
    // Gives a missing target its own message. With "-> (20)" the rule has not ended, so the empty
    // name goes on to the lookup and is reported as unsupported.
    if (rtl::Trim(typeName).empty()) checkNotEnd();
    const TFieldTypeInfo* fieldType = fieldTypes_.FindTypeInfo(typeName);
    if (fieldType == nullptr)
      throw EInvalidFieldTypeMapping(
          rtl::Format(u"Unsupported field type: %s", {rtl::Variant(rtl::Trim(typeName))}));
    Integer fieldLength = -1, fieldScale = -1;
    if (isSymbol(lexem::LeftBracket)) {
      next();
      fieldLength = readNumber();
      if (nextIsSymbol(lexem::Comma)) {
        next();
        fieldScale = readNumber();
      }
      expect(lexem::RightBracket, u")");
    }

    String format;
    bool ignoreErrors = false;
    if (nextIsSymbol(lexem::Comma)) {
      next();
      skipBlanks();
      // After a format string, IGNOREERRORS needs a comma of its own. In ", 'x' IgnoreErrors" this
      // turns false, the word is left unread, and the end-of-rule test below reports it. A comma
      // with nothing after it is accepted.
      bool wordMayFollow = true;
      if (code_ == LexString) {
        format = parser_.Lexem();
        next();
        wordMayFollow = nextIsSymbol(lexem::Comma);
        if (wordMayFollow) {
          next();
          skipBlanks();
        }
      }
      if (wordMayFollow && isWord(u"IGNOREERRORS")) {
        ignoreErrors = true;
        next();
      } else if (wordMayFollow && !AtRuleEnd()) {
        expected(u"IgnoreErrors");
      }
    }
    skipBlanks();
    if (!AtRuleEnd()) expected(u"End of Rule");
    // Steps over the semicolon, but not beyond the end of the text.
    if (!AtEnd()) next();
    // Needed for AddRules: with a line break after the last semicolon, AtEnd would still be false
    // and another Read would fail on the missing rule.
    skipBlanks();

    // The rule is added only once it has been read to its end, so a syntax error never leaves a
    // partly read rule behind.
    Rules.AddRule(rtl::Trim(fieldName), dbType, lengthMin, lengthMax, scaleMin, scaleMax, fieldType->FieldType(),
                  fieldLength, fieldScale, ignoreErrors, format);
  }

 private:
  // The lexer refuses characters it has no class for.
  void next() {
    // Turns a lexer failure into EInvalidMapRuleExpression, so callers handle unreadable text
    // through one exception class.
    try {
      code_ = parser_.GetNextToken();
    } catch (const Exception& E) {
      raiseExpression(E.Message());
    }
  }
  void skipBlanks() {
    while (code_ == LexBlank || code_ == LexComment) next();
  }
  bool isSymbol(Integer Code) const { return code_ == Code; }
  bool isWord(const String& Word) const {
    // Quoted text is ruled out, so 'IGNOREERRORS' in quotes counts as a format and not as the
    // option. The comparison ignores case.
    return code_ != LexString && code_ != LexSymbol && rtl::SameText(parser_.Lexem(), Word);
  }
  bool AtRuleEnd() const { return AtEnd() || isSymbol(lexem::Semicolon); }
  bool nextIsSymbol(Integer Code) {
    skipBlanks();
    return isSymbol(Code);
  }
  void checkNotEnd() const {
    if (AtRuleEnd()) raiseExpression(u"Unexpected end of data type map rule expression");
  }
  [[noreturn]] void expected(const String& What) const {
    // At an empty lexem there is nothing to quote after "instead of", so the general message is
    // used.
    if (parser_.Lexem().empty()) raiseExpression(u"Invalid data type map rule expression");
    raiseExpression(rtl::Format(u"Expected \"%s\" instead of \"%s\" in data type map rule expression",
                                {rtl::Variant(What), rtl::Variant(parser_.Lexem())}));
  }
  void expect(Integer Code, const String& Symbol) {
    skipBlanks();
    // Tested before the symbol itself, so that a rule breaking off before ")" is reported as an
    // unexpected end and not as a wrong symbol.
    checkNotEnd();
    if (!isSymbol(Code)) expected(Symbol);
    next();
  }
  Integer readNumber() {
    skipBlanks();
    checkNotEnd();
    // ANY leaves this value untouched and so yields -1, the marker for not given: "(ANY..10)"
    // becomes minimum -1 and maximum 10. A number that does not convert to an integer is reported.
    Integer value = -1;
    if (!isWord(u"ANY") && (code_ != LexNumber || !rtl::TryStrToInt(parser_.Lexem(), value)))
      expected(u"Integer value");
    next();
    return value;
  }
  void readRange(Integer& Min, Integer& Max) {
    Min = readNumber();
    skipBlanks();
    checkNotEnd();
    if (!isSymbol(lexem::Dot)) expected(u"..");
    next();
    // The two dots arrive as separate lexems and no blanks are skipped between them, so "1 .. 5"
    // is read but "1 . . 5" is refused.
    if (!isSymbol(lexem::Dot)) {
      checkNotEnd();
      expected(u"..");
    }
    next();
    Max = readNumber();
  }

  TParser parser_;
  // Held by reference, so the registry must outlive the reader. AddRule and AddRules keep the
  // reader only for the length of one call.
  const TFieldTypeInfos& fieldTypes_;
  Integer code_ = LexEnd;
};

}  // namespace

// Text after the first rule is not parsed as a rule, though the reader has already looked at the
// first lexem that follows it.
void TDAMapRules::AddRule(const String& Rule) {
  RuleReader reader(Rule, GetFieldTypeInfos());
  if (!reader.AtEnd()) reader.Read(*this);
}

// Rules are added one at a time, so when one fails, those before it stay in the collection. Each
// added rule closes its own update batch; a caller who wants a single RulesChanged has to put
// BeginUpdate and EndUpdate around the call.
void TDAMapRules::AddRules(const String& Rules) {
  RuleReader reader(Rules, GetFieldTypeInfos());
  while (!reader.AtEnd()) reader.Read(*this);
}

// ---- Connection rules

namespace {
// The common checks, then the database type against the provider registry.
std::unique_ptr<EDataTypeMappingError> checkWithRegistry(const TDAMapRules& Rules, const String& FieldName,
                                                         Word DBType, Integer DBLengthMin, Integer DBLengthMax,
                                                         Integer DBScaleMin, Integer DBScaleMax, TFieldType FieldType,
                                                         Integer FieldLength, Integer FieldScale) {
  // The qualified name switches off virtual dispatch. A plain Rules.CheckRule would reach the
  // override that called this function, and the two would call each other without end.
  if (auto error = Rules.TDAMapRules::CheckRule(FieldName, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax,
                                                FieldType, FieldLength, FieldScale))
    return error;
  // The last argument is true for a rule without a field name, which lets the registry tell a type
  // rule from a field rule whose type is 0. This runs only if the target side passed.
  return GlobalDBTypeInfos().Check(DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldName.empty());
}
}  // namespace

TDAConnectionMapRules::TDAConnectionMapRules(TCustomDAConnection* Connection) : FConnection(Connection) {}

// The field type map is asked for on each call and not kept, so the answer follows the
// connection's current map.
Word TDAConnectionMapRules::GetDataType(TFieldType FieldType) const {
  return FConnection->GetFieldTypeMapClass().GetDataType(FieldType, 0);
}

TFieldTypeInfos& TDAConnectionMapRules::GetFieldTypeInfos() const {
  return FConnection->GetFieldTypeMapClass().GetFieldTypeInfos();
}

std::unique_ptr<EDataTypeMappingError> TDAConnectionMapRules::CheckRule(
    const String& FieldName, Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
    Integer DBScaleMax, TFieldType FieldType, Integer FieldLength, Integer FieldScale) const {
  return checkWithRegistry(*this, FieldName, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType,
                           FieldLength, FieldScale);
}

// An open connection works with the rules handed over when it connected, so it is dropped and
// takes the new ones at its next connect. Adding a rule to a connected component therefore ends
// its session.
void TDAConnectionMapRules::RulesChanged() { FConnection->Disconnect(); }

TDADataSetMapRules::TDADataSetMapRules(TCustomDADataSet* DataSet) : FDataSet(DataSet) {}

Word TDADataSetMapRules::GetDataType(TFieldType FieldType) const {
  return FDataSet->GetFieldTypeMapClass().GetDataType(FieldType, 0);
}

TFieldTypeInfos& TDADataSetMapRules::GetFieldTypeInfos() const {
  return FDataSet->GetFieldTypeMapClass().GetFieldTypeInfos();
}

std::unique_ptr<EDataTypeMappingError> TDADataSetMapRules::CheckRule(
    const String& FieldName, Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
    Integer DBScaleMax, TFieldType FieldType, Integer FieldLength, Integer FieldScale) const {
  return checkWithRegistry(*this, FieldName, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType,
                           FieldLength, FieldScale);
}

// Closing is enough here, since a dataset picks up its rules when it opens; the connection stays
// as it is.
void TDADataSetMapRules::RulesChanged() { FDataSet->Close(); }

}  // namespace velmora::dac
