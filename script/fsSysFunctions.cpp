/*
 * Gives a script its built-in types, constants and functions, and carries out the calls to those
 * functions. The constructor registers everything with the script and ties each function's
 * declaration to one of the Call handlers. A handler receives the function's name and the call's
 * helper, finds the branch for that name, reads the arguments by index through GetVParam and
 * returns the result. Procedures that change an argument write it back through SetVParam and
 * return an empty Variant, as does a name that no branch matches.
 */
#include "script/fsSysFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Mask.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::script {

using namespace velmora::rtl;
// Each call compares its function's name with the literals in turn: as views their lengths are
// known, and most differ from the name by length alone.
using namespace std::string_view_literals;

namespace {

// The argument as a float the way the math functions take it: times 1.0 by the "*"
// operator, so integers and numeric texts convert by the engine's own rules.
double asFloat(const Variant& value) { return (value * Variant(1.0)).AsDouble(); }

// Round and Trunc keep the low 32 bits of the 64-bit result, as declared.
Variant low32(Int64 value) { return static_cast<Integer>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value))); }

// Only a blank starts a new word: "JOHN O'NEIL-SMITH" becomes "John O'neil-smith". The whole text
// is lowered first, so capitals inside words are lost.
String nameCase(const String& text) {
  if (text.empty()) return text;
  String result = LowerCase(text);
  result[0] = UpperCase(result.substr(0, 1))[0];
  // Stops one short of the end, because a blank in the last place has no letter after it to raise.
  for (std::size_t i = 1; i + 1 < result.size(); ++i)
    if (result[i] == u' ') result[i + 1] = UpperCase(result.substr(i + 1, 1))[0];
  return result;
}

// Keeps the separator: "C:\dir\a.txt" gives "C:\dir\" and "C:a.txt" gives "C:". A forward slash
// does not separate, so "dir/a.txt" gives an empty text, as a bare file name does.
String extractFilePath(const String& fileName) {
  std::size_t at = fileName.find_last_of(u"\\:");
  return at == String::npos ? String() : fileName.substr(0, at + 1);
}

}  // namespace

// Turns a script array into the argument list that Format takes. Elements are read from index 0 to
// the high bound of the first dimension, so the array is expected to start at 0; a high bound of
// -1 gives an empty list.
std::vector<Variant> VariantArrayToArgs(const Variant& array) {
  if (!VarIsArray(array)) throw EVariantInvalidArgError(u"Invalid argument");
  std::vector<Variant> args;
  int high = VarArrayHighBound(array, 1);
  for (int i = 0; i <= high; ++i) {
    Variant element = VarArrayGet(array, {i});
    // Reduces the many variant types to a few: whole numbers, floats, texts and booleans. Currency
    // and date values go on as plain floats.
    switch (element.VarType()) {
      case varSmallint:
      case varInteger:
      case varShortInt:
      case varByte:
      case varWord:
      case varLongWord: args.emplace_back(element.AsInt64()); break;
      case varSingle:
      case varDouble:
      case varCurrency:
      case varDate: args.emplace_back(element.AsDouble()); break;
      case varOleStr:
      case varString:
      case varUString: args.emplace_back(element.AsString()); break;
      case varBoolean: args.emplace_back(element.AsBoolean()); break;
      case varInt64: args.emplace_back(static_cast<long long>(element.AsInt64())); break;
      // Any other type, Null and empty included, becomes 0 instead of being left out, so the
      // arguments after it keep their places in the format text.
      default: args.emplace_back(0); break;
    }
  }
  return args;
}

// Creating the module is what performs the registration; the returned pointer owns it, while the
// script is passed on as a plain pointer.
std::unique_ptr<TfsRTTIModule> TfsSysFunctions::Make(TfsScript* script) { return std::make_unique<TfsSysFunctions>(script); }

TfsSysFunctions::TfsSysFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  TfsScript& s = *AScript;
  // The types go in before the constants and function declarations below, which refer to them by
  // name. Byte, Word and Integer share one type code, so their different widths are not recorded
  // here.
  for (const char16_t* name : {u"Byte", u"Word", u"Integer"}) s.AddType(name, fvtInt);
  s.AddType(u"Int64", fvtInt64);
  for (const char16_t* name : {u"Longint", u"Cardinal", u"TColor", u"TAlphaColor"}) s.AddType(name, fvtInt);
  s.AddType(u"Boolean", fvtBool);
  for (const char16_t* name : {u"Real", u"Single", u"Double", u"Extended", u"Currency", u"TDate", u"TTime", u"TDateTime"})
    s.AddType(name, fvtFloat);
  s.AddType(u"Char", fvtChar);
  s.AddType(u"String", fvtString);
  s.AddType(u"Variant", fvtVariant);
  s.AddType(u"Pointer", fvtVariant);
  s.AddType(u"Array", fvtArray);
  s.AddType(u"Constructor", fvtConstructor);

  s.AddConst(u"True", u"Boolean", true);
  s.AddConst(u"False", u"Boolean", false);
  // The two are different values: nil is the number 0, Null is the variant's own null.
  s.AddConst(u"nil", u"Variant", 0);
  s.AddConst(u"Null", u"Variant", Variant::Null());

  s.Add(u"__StringHelper", std::make_unique<TfsStringHelper>());
  s.Add(u"__ArrayHelper", std::make_unique<TfsArrayHelper>(u"__ArrayHelper", -1, fvtVariant, String()));

  s.AddVariable(u"ExceptionClassName", u"String", String());
  s.AddVariable(u"ExceptionMessage", u"String", String());

  TfsCallMethodNewEvent convTo(this, &TfsSysFunctions::CallConvTo);
  TfsCallMethodNewEvent convFrom(this, &TfsSysFunctions::CallConvFrom);
  TfsCallMethodNewEvent format(this, &TfsSysFunctions::CallFormat);
  TfsCallMethodNewEvent date(this, &TfsSysFunctions::CallDate);
  TfsCallMethodNewEvent str(this, &TfsSysFunctions::CallStr);
  TfsCallMethodNewEvent math(this, &TfsSysFunctions::CallMath);
  TfsCallMethodNewEvent other(this, &TfsSysFunctions::CallOther);
  // The members are references to the handler objects above and to the category texts, so the
  // table serves only within this constructor.
  struct Function {
    const char16_t* syntax;
    const TfsCallMethodNewEvent& event;
    const String& category;
  };
  // A new function needs a row here and a branch in the handler the row names. The handlers
  // compare with the name in capitals and compare exactly, so the branch must spell it that way.
  // The category is independent of the handler: VarToStr is listed with the conversions but
  // carried out by CallOther.
  const Function functions[] = {
      {u"function IntToStr(i: Integer): String", convTo, FCatConv},
      {u"function FloatToStr(e: Extended): String", convTo, FCatConv},
      {u"function DateToStr(e: Extended): String", convTo, FCatConv},
      {u"function TimeToStr(e: Extended): String", convTo, FCatConv},
      {u"function DateTimeToStr(e: Extended): String", convTo, FCatConv},
      {u"function BoolToStr(B: Boolean): string;", convTo, FCatConv},
      {u"function VarToStr(v: Variant): String", other, FCatConv},
      {u"function StrToInt(s: String): Integer", convFrom, FCatConv},
      {u"function StrToInt64(s: String): Int64", convFrom, FCatConv},
      {u"function StrToFloat(s: String): Extended", convFrom, FCatConv},
      {u"function StrToDate(s: String): Extended", convFrom, FCatConv},
      {u"function StrToTime(s: String): Extended", convFrom, FCatConv},
      {u"function StrToDateTime(s: String): Extended", convFrom, FCatConv},
      {u"function StrToBool(const S: string): Boolean;", convFrom, FCatConv},
      {u"function Format(Fmt: String; Args: array): String", format, FCatFormat},
      {u"function FormatFloat(Fmt: String; Value: Extended): String", format, FCatFormat},
      {u"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", format, FCatFormat},
      {u"function FormatMaskText(EditMask: string; Value: string): string", format, FCatFormat},
      {u"function EncodeDate(Year, Month, Day: Word): TDateTime", date, FCatDate},
      {u"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", date, FCatDate},
      {u"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", date, FCatDate},
      {u"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", date, FCatDate},
      {u"function Date: TDateTime", date, FCatDate},
      {u"function Time: TDateTime", date, FCatDate},
      {u"function Now: TDateTime", date, FCatDate},
      {u"function DayOfWeek(aDate: TDateTime): Integer", date, FCatDate},
      {u"function IsLeapYear(Year: Word): Boolean", date, FCatDate},
      {u"function DaysInMonth(nYear, nMonth: Integer): Integer", date, FCatDate},
      {u"function Length(s: Variant): Integer", str, FCatStr},
      {u"function Copy(s: String; from, count: Integer): String", str, FCatStr},
      {u"function Pos(substr, s: String): Integer", str, FCatStr},
      {u"procedure Delete(var s: String; from, count: Integer)", str, FCatStr},
      {u"procedure DeleteStr(var s: String; from, count: Integer)", str, FCatStr},
      {u"procedure Insert(s: String; var s2: String; pos: Integer)", str, FCatStr},
      {u"function Uppercase(s: String): String", str, FCatStr},
      {u"function Lowercase(s: String): String", str, FCatStr},
      {u"function Trim(s: String): String", str, FCatStr},
      {u"function NameCase(s: String): String", str, FCatStr},
      {u"function CompareText(s, s1: String): Integer", str, FCatStr},
      {u"function Chr(i: Integer): Char", str, FCatStr},
      {u"function Ord(ch: Char): Integer", str, FCatStr},
      {u"procedure SetLength(var S: Variant; L: Integer)", str, FCatStr},
      {u"function Round(e: Extended): Integer", math, FCatMath},
      {u"function Trunc(e: Extended): Integer", math, FCatMath},
      {u"function Int(e: Extended): Integer", math, FCatMath},
      {u"function Frac(X: Extended): Extended", math, FCatMath},
      {u"function Sqrt(e: Extended): Extended", math, FCatMath},
      {u"function Abs(e: Extended): Extended", math, FCatMath},
      {u"function Sin(e: Extended): Extended", math, FCatMath},
      {u"function Cos(e: Extended): Extended", math, FCatMath},
      {u"function ArcTan(X: Extended): Extended", math, FCatMath},
      {u"function Tan(X: Extended): Extended", math, FCatMath},
      {u"function Exp(X: Extended): Extended", math, FCatMath},
      {u"function Ln(X: Extended): Extended", math, FCatMath},
      {u"function Pi: Extended", math, FCatMath},
      {u"procedure Inc(var i: Integer; incr: Integer = 1)", other, FCatOther},
      {u"procedure Dec(var i: Integer; decr: Integer = 1)", other, FCatOther},
      {u"procedure RaiseException(Param: String)", other, FCatOther},
      {u"procedure ShowMessage(Msg: Variant)", other, FCatOther},
      {u"procedure Randomize", other, FCatOther},
      {u"function Random: Extended", other, FCatOther},
      {u"function ValidInt(cInt: String): Boolean", other, FCatOther},
      {u"function ValidFloat(cFlt: String): Boolean", other, FCatOther},
      {u"function ValidDate(cDate: String): Boolean", other, FCatOther},
      {u"function ExtractFilePath(const FileName: string): string;", other, FCatOther},
      {u"function CreateOleObject(ClassName: String): Variant", other, FCatOther},
      {u"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", other, FCatOther},
      {u"function VarType(V: Variant): Integer", other, FCatOther},
  };
  for (const Function& f : functions) s.AddMethod(f.syntax, f.event, f.category, String());

  // These constants let a script name the codes that VarType returns and that VarArrayCreate takes
  // as its element type.
  const std::pair<const char16_t*, int> codes[] = {
      {u"varEmpty", varEmpty},       {u"varNull", varNull},         {u"varSmallint", varSmallint},
      {u"varInteger", varInteger},   {u"varSingle", varSingle},     {u"varDouble", varDouble},
      {u"varCurrency", varCurrency}, {u"varDate", varDate},         {u"varOleStr", varOleStr},
      {u"varDispatch", varDispatch}, {u"varError", varError},       {u"varBoolean", varBoolean},
      {u"varVariant", varVariant},   {u"varUnknown", varUnknown},   {u"varShortInt", varShortInt},
      {u"varByte", varByte},         {u"varWord", varWord},         {u"varLongWord", varLongWord},
      {u"varInt64", varInt64},       {u"varStrArg", varStrArg},     {u"varString", varString},
      {u"varAny", varAny},           {u"varTypeMask", varTypeMask}, {u"varArray", varArray},
      {u"varByRef", varByRef}};
  for (const auto& [name, code] : codes) s.AddConst(name, u"Integer", code);
}

Variant TfsSysFunctions::CallConvTo(TObject*, const TClassInfo*, const String& name, TfsMethodHelper* caller) {
  Variant a = caller->GetVParam(0);
  // Read as 64 bits although the parameter is declared Integer, so a larger value is not cut to 32
  // bits before it is written.
  if (name == u"INTTOSTR"sv) return IntToStr(a.AsInt64());
  if (name == u"FLOATTOSTR"sv) return FloatToStr(a.AsDouble());
  if (name == u"DATETOSTR"sv) return DateToStr(a.AsDouble());
  if (name == u"TIMETOSTR"sv) return TimeToStr(a.AsDouble());
  if (name == u"DATETIMETOSTR"sv) return DateTimeToStr(a.AsDouble());
  // True is written as "-1" and false as "0", not as words.
  if (name == u"BOOLTOSTR"sv) return a.AsBoolean() ? String(u"-1") : String(u"0");
  return Variant();
}

Variant TfsSysFunctions::CallConvFrom(TObject*, const TClassInfo*, const String& name, TfsMethodHelper* caller) {
  String a = caller->GetVParam(0).AsString();
  if (name == u"STRTOINT"sv) return StrToInt(a);
  if (name == u"STRTOINT64"sv) return static_cast<long long>(StrToInt64(a));
  if (name == u"STRTOFLOAT"sv) return static_cast<double>(StrToFloat(a));
  if (name == u"STRTODATE"sv) return Variant::FromDate(StrToDate(a));
  if (name == u"STRTOTIME"sv) return Variant::FromDate(StrToTime(a));
  if (name == u"STRTODATETIME"sv) return Variant::FromDate(StrToDateTime(a));
  // Uses the argument itself rather than its text, so the variant's own boolean conversion
  // decides, and a value that is already boolean needs no parsing.
  if (name == u"STRTOBOOL"sv) return caller->GetVParam(0).AsBoolean();
  return Variant();
}

Variant TfsSysFunctions::CallFormat(TObject*, const TClassInfo*, const String& name, TfsMethodHelper* caller) {
  String fmt = caller->GetVParam(0).AsString();
  // The script passes the arguments as one array in the second parameter; anything but an array
  // there raises an error in VariantArrayToArgs.
  if (name == u"FORMAT"sv) return Format(fmt, VariantArrayToArgs(caller->GetVParam(1)));
  // Going through asFloat lets a numeric text serve as the value, by the same rules as the
  // script's own multiplication.
  if (name == u"FORMATFLOAT"sv) return FormatFloat(fmt, asFloat(caller->GetVParam(1)));
  if (name == u"FORMATDATETIME"sv) return FormatDateTime(fmt, caller->GetVParam(1).AsDouble());
  if (name == u"FORMATMASKTEXT"sv) return FormatMaskText(fmt, caller->GetVParam(1).AsString());
  return Variant();
}

Variant TfsSysFunctions::CallDate(TObject*, const TClassInfo*, const String& name, TfsMethodHelper* caller) {
  // Narrowing keeps the low 16 bits without a check: -1 arrives as 65535 and 65537 as 1.
  auto word = [caller](int i) { return static_cast<Word>(caller->GetVParam(i).AsInteger()); };
  if (name == u"ENCODEDATE"sv) return Variant::FromDate(EncodeDate(word(0), word(1), word(2)));
  if (name == u"ENCODETIME"sv) return Variant::FromDate(EncodeTime(word(0), word(1), word(2), word(3)));
  // The results go back through the var parameters, whose indexes follow the declaration: 0 is the
  // date, 1 to 3 are year, month and day.
  if (name == u"DECODEDATE"sv) {
    Word y, m, d;
    DecodeDate(caller->GetVParam(0).AsDouble(), y, m, d);
    caller->SetVParam(1, y);
    caller->SetVParam(2, m);
    caller->SetVParam(3, d);
    return Variant();
  }
  if (name == u"DECODETIME"sv) {
    Word h, m, s, ms;
    DecodeTime(caller->GetVParam(0).AsDouble(), h, m, s, ms);
    caller->SetVParam(1, h);
    caller->SetVParam(2, m);
    caller->SetVParam(3, s);
    caller->SetVParam(4, ms);
    return Variant();
  }
  if (name == u"DATE"sv) return Variant::FromDate(Date());
  if (name == u"TIME"sv) return Variant::FromDate(Time());
  if (name == u"NOW"sv) return Variant::FromDate(Now());
  if (name == u"DAYOFWEEK"sv) return DayOfWeek(caller->GetVParam(0).AsDouble());
  if (name == u"ISLEAPYEAR"sv) return IsLeapYear(word(0));
  if (name == u"DAYSINMONTH"sv) {
    Integer month = caller->GetVParam(1).AsInteger();
    // Checked before the narrowing to Word, which would otherwise turn month 65537 into a valid
    // January.
    if (month < 1 || month > 12) throw ERangeError(u"Range check error");
    return static_cast<Integer>(DaysInMonth(word(0), static_cast<Word>(month)));
  }
  return Variant();
}

Variant TfsSysFunctions::CallStr(TObject*, const TClassInfo*, const String& name, TfsMethodHelper* caller) {
  auto text = [caller](int i) { return caller->GetVParam(i).AsString(); };
  auto integer = [caller](int i) { return caller->GetVParam(i).AsInteger(); };
  if (name == u"LENGTH"sv) {
    Variant a = caller->GetVParam(0);
    // For an array the length is that of the first dimension, so bounds 1 to 5 give 5 - 1 + 1 = 5.
    if (VarIsArray(a)) return VarArrayHighBound(a, 1) - VarArrayLowBound(a, 1) + 1;
    // Other values are measured by their text, so the number 123 has length 3. The count is in
    // 16-bit units.
    return static_cast<Integer>(a.AsString().size());
  }
  if (name == u"COPY"sv) return Copy(text(0), integer(1), integer(2));
  // An empty search text is answered with 0 here, without asking Pos.
  if (name == u"POS"sv) return text(0).empty() ? 0 : Pos(text(0), text(1));
  if (name == u"DELETE"sv || name == u"DELETESTR"sv) {
    String s = text(0);
    Integer from = integer(1), count = integer(2);
    // A start outside the text or a count below 1 leaves the text as it was: with "abc", a start
    // of 4 deletes nothing and raises no error.
    if (from >= 1 && static_cast<std::size_t>(from) <= s.size() && count > 0) Delete(s, from, count);
    caller->SetVParam(0, s);
    return Variant();
  }
  if (name == u"INSERT"sv) {
    String s2 = text(1);
    Integer at = integer(2);
    // The position is brought into range instead of being refused. For "abc", 0 becomes 1 and
    // inserts in front, while 10 becomes 4 and appends; an empty target gives 1.
    if (at < 1) at = 1;
    if (static_cast<std::size_t>(at) > s2.size()) at = static_cast<Integer>(s2.size()) + 1;
    Insert(text(0), s2, at);
    caller->SetVParam(1, s2);
    return Variant();
  }
  if (name == u"UPPERCASE"sv) return UpperCase(text(0));
  if (name == u"LOWERCASE"sv) return LowerCase(text(0));
  if (name == u"TRIM"sv) return Trim(text(0));
  if (name == u"NAMECASE"sv) return nameCase(text(0));
  if (name == u"COMPARETEXT"sv) return CompareText(text(0), text(1));
  // Codes above 65535 keep their low 16 bits, so 65601 gives the same character as 65, "A".
  if (name == u"CHR"sv) return String(1, static_cast<Char>(integer(0) & 0xFFFF));
  if (name == u"ORD"sv) {
    String s = text(0);
    // The first character is read below, so an empty text has to be refused before that.
    if (s.empty()) throw EConvertError(u"Ord of an empty text");
    return static_cast<Integer>(s[0]);
  }
  if (name == u"SETLENGTH"sv) {
    Variant s = caller->GetVParam(0);
    Integer length = integer(1);
    // Must come before the string branch, where the cast to an unsigned size would turn a negative
    // length into a huge one.
    if (length < 0) throw ERangeError(u"Range check error");
    TVarType type = s.VarType();
    if (type == varString || type == varUString || type == varOleStr) {
      String value = s.AsString();
      // A shorter length cuts the text; a longer one fills it up with zero characters, not blanks.
      value.resize(static_cast<std::size_t>(length), Char(0));
      caller->SetVParam(0, value);
    } else {
      // The last dimension is the one that changes, from its own low bound; the others keep
      // their lengths, and the elements are allocated at once.
      const int last = VarArrayDimCount(s);
      const Int64 low = VarArrayLowBound(s, last);
      // The new length stands in for the last dimension and is multiplied by the lengths of the
      // others: a 2 by 3 array set to length 5 needs 5 * 2 = 10 elements. The loop ends once the
      // limit is passed, so the product grows no further.
      Int64 elements = length;
      for (int d = 1; d < last && elements <= kMaxArrayElements; ++d)
        elements *= Int64{VarArrayHighBound(s, d)} - VarArrayLowBound(s, d) + 1;
      // The new high bound is tested in 64 bits, because a low bound above 1 with a large length
      // can exceed what the Integer cast below can hold.
      if (elements > kMaxArrayElements || low + length - 1 > std::numeric_limits<Integer>::max())
        throw ERangeError(u"Range check error");
      // The high bound follows from the dimension's own low bound: low 1 and length 4 end at 4.
      // Length 0 puts the high bound one below the low one.
      VarArrayRedim(s, static_cast<Integer>(low + length - 1));
      caller->SetVParam(0, s);
    }
    return Variant();
  }
  return Variant();
}

Variant TfsSysFunctions::CallMath(TObject*, const TClassInfo*, const String& name, TfsMethodHelper* caller) {
  // Pi takes no parameter, so it has to be answered before the first argument is read.
  if (name == u"PI"sv) return std::numbers::pi;
  double x = asFloat(caller->GetVParam(0));
  // Only the low 32 bits survive, so large values wrap: Trunc of 4294967301 gives 5, and of
  // 3000000000 gives -1294967296.
  if (name == u"ROUND"sv) return low32(Round(x));
  if (name == u"TRUNC"sv) return low32(Trunc(x));
  if (name == u"INT"sv) return static_cast<double>(Int(x));
  if (name == u"FRAC"sv) return static_cast<double>(Frac(x));
  if (name == u"SQRT"sv) return std::sqrt(x);
  // The result is a float even for a whole number, as every argument has passed through asFloat.
  if (name == u"ABS"sv) return std::fabs(x);
  if (name == u"SIN"sv) return std::sin(x);
  if (name == u"COS"sv) return std::cos(x);
  if (name == u"ARCTAN"sv) return std::atan(x);
  if (name == u"TAN"sv) return std::sin(x) / std::cos(asFloat(caller->GetVParam(0)));
  if (name == u"EXP"sv) return std::exp(x);
  if (name == u"LN"sv) return std::log(x);
  return Variant();
}

Variant TfsSysFunctions::CallOther(TObject*, const TClassInfo*, const String& name, TfsMethodHelper* caller) {
  if (name == u"INC"sv) {
    // Works on variants, so a float counter keeps its fraction: 1.5 becomes 2.5. The default step
    // of 1 comes from the declaration in the constructor's table, not from this branch.
    caller->SetVParam(0, caller->GetVParam(0) + caller->GetVParam(1));
    return Variant();
  }
  if (name == u"DEC"sv) {
    caller->SetVParam(0, caller->GetVParam(0) - caller->GetVParam(1));
    return Variant();
  }
  // Raises the base Exception class with the argument as its text, so nothing after this line runs
  // for the call.
  if (name == u"RAISEEXCEPTION"sv) throw Exception(caller->GetVParam(0).AsString());
  if (name == u"SHOWMESSAGE"sv) {
    // The platform's box: a recorded or logged message when nobody can answer it.
    MessageBox(caller->GetVParam(0).AsString(), String(), MB_OK);
    return Variant();
  }
  if (name == u"RANDOMIZE"sv) {
    Randomize();
    return Variant();
  }
  if (name == u"RANDOM"sv) return static_cast<double>(Random());
  if (name == u"VALIDINT"sv) {
    Integer value;
    // Only the success of the conversion is returned; the parsed value is dropped. The float and
    // date checks below work the same way.
    return TryStrToInt(caller->GetVParam(0).AsString(), value);
  }
  if (name == u"VALIDFLOAT"sv) {
    Extended value;
    return TryStrToFloat(caller->GetVParam(0).AsString(), value);
  }
  if (name == u"VALIDDATE"sv) {
    Variant a = caller->GetVParam(0);
    // A value that already is a date is first written out by DateToStr, so that it passes the same
    // text test as a date typed in.
    String text = a.VarType() == varDate ? DateToStr(a.AsDouble()) : a.AsString();
    TDateTime value;
    return TryStrToDate(text, value);
  }
  // No object is created: the class name is only handed on for the error.
  if (name == u"CREATEOLEOBJECT"sv) RaiseAutomationUnavailable(caller->GetVParam(0).AsString());
  if (name == u"VARARRAYCREATE"sv) {
    Variant bounds = caller->GetVParam(0);
    std::vector<Integer> list;
    // The bounds are copied by the array's own low and high bound, so it need not start at 0. They
    // come in pairs of low and high, one pair for each dimension.
    if (VarIsArray(bounds))
      for (int i = VarArrayLowBound(bounds, 1); i <= VarArrayHighBound(bounds, 1); ++i)
        list.push_back(VarArrayGet(bounds, {i}).AsInteger());
    Int64 elements = 1;
    for (std::size_t b = 0; b + 1 < list.size(); b += 2) {
      // Computed in 64 bits, since the distance between two 32-bit bounds can exceed 32 bits.
      // Bounds 0, 4, 1, 3 give 5 * 3 = 15 elements; a high bound well below its low one counts as
      // 0 instead of turning the product negative.
      elements *= std::max<Int64>(Int64{list[b + 1]} - list[b] + 1, 0);
      // Tested after each pair rather than at the end, so an oversized product stops the loop
      // before another dimension multiplies it.
      if (elements > kMaxArrayElements) throw Exception(u"Invalid array bounds");
    }
    return VarArrayCreate(list, static_cast<TVarType>(caller->GetVParam(1).AsInteger()));
  }
  if (name == u"VARTOSTR"sv) return VarToStr(caller->GetVParam(0));
  // Returned as a plain Integer, which a script can compare with the var constants registered in
  // the constructor.
  if (name == u"VARTYPE"sv) return static_cast<Integer>(caller->GetVParam(0).VarType());
  if (name == u"EXTRACTFILEPATH"sv) return extractFilePath(caller->GetVParam(0).AsString());
  return Variant();
}

}  // namespace velmora::script
