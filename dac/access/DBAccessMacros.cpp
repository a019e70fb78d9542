// Macros: scanning SQL for references, expanding them, and the owner notification.
#include "dac/access/DBAccessMacros.h"

#include <algorithm>
#include <functional>

#include "dac/access/CRAccessSQLInfo.h"
#include "dac/access/DBAccessCommand.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Longest name or value the legacy "Data" reader takes.
constexpr Integer legacyDataMaxLength = 1000;

// Text of one string literal with its enclosing quotes gone and doubled quotes undone.
String stripQuotes(const String& Value) {
  // Trimming comes before the quotes are removed, so blanks inside the quotes survive. Each end is
  // checked on its own, and the second test for empty covers a text that was a single quote.
  String text = Trim(Value);
  if (!text.empty() && text.front() == u'\'') text.erase(0, 1);
  if (!text.empty() && text.back() == u'\'') text.pop_back();
  String result;
  // Skips the second quote of each pair: 'O''Brien' has become O''Brien by now and leaves as
  // O'Brien.
  for (std::size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    if (text[i] == u'\'' && i + 1 < text.size() && text[i + 1] == u'\'') ++i;
  }
  return result;
}

bool isNameToken(Integer Code, bool NumericAllowed) {
  return Code == LexIdentifier || Code >= 100 || (NumericAllowed && Code == LexNumber);
}

// Walks SQL token by token: Text receives every piece outside a reference exactly as
// written, Reference the name of each reference.
void walkReferences(const String& SQL, TSQLParserClass ParserClass, const std::function<void(const String&)>& Text,
                    const std::function<void(const String&)>& Reference) {
  // Blanks, comments, letter case and quotes must all be kept, because Expand rebuilds the
  // statement by joining the pieces it is handed.
  std::unique_ptr<TSQLParser> parser = ParserClass(SQL);
  parser->SetOmitBlank(false);
  parser->SetOmitComment(false);
  parser->SetUppered(false);
  parser->SetQuotedString(true);
  const bool numericAllowed = parser->IsNumericMacroNameAllowed();
  String lexem;
  Integer code = parser->GetNext(lexem);
  while (code != LexEnd) {
    if (lexem.size() != 1 || lexem[0] != MacroChar || !parser->IsMacroAllowed(code)) {
      Text(lexem);
      code = parser->GetNext(lexem);
      continue;
    }
    String next;
    const Integer nextCode = parser->GetNext(next);
    // A macro character not followed directly by a name is ordinary text. Blanks are tokens here,
    // so "a & b" passes through unchanged.
    if (nextCode == LexEnd || !isNameToken(nextCode, numericAllowed)) {
      Text(lexem);
      if (nextCode != LexEnd) Text(next);
      code = parser->GetNext(lexem);
      continue;
    }
    String name = next;
    code = parser->GetNext(lexem);
    // A name that starts with digits arrives as two tokens: "&1abc" gives the number 1 and then
    // abc, joined here to 1abc. In either case lexem already holds the token after the name, so
    // the loop goes on without reading another.
    if (nextCode == LexNumber && code != LexEnd && (code == LexIdentifier || code >= 100)) {
      name += lexem;
      code = parser->GetNext(lexem);
    }
    Reference(name);
  }
}

// The provider command of the macros' owner: its dialect and session decide how the text is
// read and how a literal is quoted. Nil for a list without an owner command.
TCRCommand* ownerCommand(const TMacros& Macros) {
  if (auto* sql = dynamic_cast<TCustomDASQL*>(Macros.Owner())) return sql->GetICommand();
  return nullptr;
}

// The owner command's dialect takes precedence; the class set with SetParserClass serves only
// while there is no command.
TSQLParserClass parserClassOf(const TMacros& Macros) {
  TCRCommand* command = ownerCommand(Macros);
  return command != nullptr ? command->GetParserClass() : Macros.ParserClass();
}

}  // namespace

// ---- TMacro ----

void TMacro::DefinePublished(TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMacro, Name);
  VELMORA_PROPERTY(Table, TMacro, Value);
  VELMORA_PROPERTY(Table, TMacro, Active).Default(true);
}

void TMacro::SetValue(const String& Value) {
  // The same text still goes through when the macro was a literal, since the flag must be cleared
  // for the expansion to insert the text as it stands.
  if (Value == FValue && !literal_) return;
  FValue = Value;
  literal_ = false;
  Changed(false);
}

void TMacro::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  Changed(false);
}

// The literal flag counts because two macros showing the same text can expand differently.
bool TMacro::IsEqual(const TMacro& Value) const {
  return FName == Value.FName && FValue == Value.FValue && FActive == Value.FActive && literal_ == Value.literal_;
}

// Undoes what SetAsString stored: it's is kept as 'it''s' and read back as it's.
String TMacro::AsString() const { return stripQuotes(FValue); }

void TMacro::SetAsString(const String& Value) {
  // How a backslash is written depends on the session, which may not be open yet: the text is
  // kept and quoted when the statement is built.
  const String shown = DefaultSQLInfo().ToStringConst(Value);
  // A plain value that happens to show the same text must still become a literal, so both the text
  // and the flag are compared.
  if (shown == FValue && literal_) return;
  FValue = shown;
  literal_ = true;
  Changed(false);
}

TDateTime TMacro::AsDateTime() const { return StrToDateTime(stripQuotes(FValue)); }

// The quotes are part of a plain value here, so the expansion inserts the date text unchanged and
// does not quote it for the session.
void TMacro::SetAsDateTime(TDateTime Value) { SetValue(u"'" + DateTimeToStr(Value) + u"'"); }

// The number conversions read the value as it stands; unlike AsDateTime they remove no quotes, so
// a quoted number does not convert.
double TMacro::AsFloat() const { return static_cast<double>(StrToFloat(FValue)); }

void TMacro::SetAsFloat(double Value) { SetValue(FloatToStr(Value)); }

Integer TMacro::AsInteger() const { return StrToInt(FValue); }

void TMacro::SetAsInteger(Integer Value) { SetValue(IntToStr(Value)); }

void TMacro::AssignTo(TPersistent* Dest) {
  auto* macro = dynamic_cast<TMacro*>(Dest);
  if (macro == nullptr) {
    TCollectionItem::AssignTo(Dest);
    return;
  }
  macro->FName = FName;
  // A literal is copied through SetAsString because SetValue would clear the flag, and the copy
  // would then no longer be quoted for its own session.
  if (literal_)
    macro->SetAsString(AsString());
  else
    macro->SetValue(FValue);
  macro->SetActive(FActive);
}

// ---- TMacros ----

TMacros::TMacros(TPersistent* Owner) : TCollection(TMacro::StaticClass()), FOwner(Owner) {}

// With duplicate names the first one in the collection wins.
TMacro* TMacros::FindMacro(const String& Value) const {
  const String wanted = AnsiUpperCase(Value);
  for (int i = 0; i < Count(); ++i)
    if (AnsiUpperCase(Items(i)->Name()) == wanted) return Items(i);
  return nullptr;
}

TMacro* TMacros::MacroByName(const String& Value) const {
  TMacro* macro = FindMacro(Value);
  // The error call does not return, so callers may use the result without a null check.
  if (macro == nullptr) db::DatabaseErrorFmt(SMacroNotFound, {Variant(Value)}, dynamic_cast<TComponent*>(FOwner));
  return macro;
}

// Macros are matched by name, and names missing here are skipped. Assign copies the active and
// literal states too, and the name in the source's letter case.
void TMacros::AssignValues(TMacros& Value) {
  for (int i = 0; i < Value.Count(); ++i)
    if (TMacro* macro = FindMacro(Value[i]->Name())) macro->Assign(Value[i]);
}

// Compares position by position, so the same macros in another order are not equal.
bool TMacros::IsEqual(const TMacros& Value) const {
  if (this == &Value) return true;
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->IsEqual(*Value[i])) return false;
  return true;
}

String TMacros::GetMacroValue(const TMacro& Macro) const {
  if (!Macro.Active()) return String();
  if (!Macro.IsStringLiteral()) return Macro.Value();
  // The stored text carries the default quoting, so AsString removes it before the command's SQL
  // info, or the default one without a command, quotes the text again.
  TCRCommand* command = ownerCommand(*this);
  return (command != nullptr ? command->SQLInfo() : DefaultSQLInfo()).ToStringConst(Macro.AsString());
}

void TMacros::Scan(const String& SQL) {
  if (SQL.find(MacroChar) == String::npos) {
    Clear();
    return;
  }
  // The new list is built apart and without an owner, so the SQL component hears of one finished
  // result and not of each macro added.
  TMacros found(nullptr);
  found.BeginUpdate();
  walkReferences(
      SQL, parserClassOf(*this), [](const String&) {},
      [&](const String& name) {
        // A repeated reference yields one macro, in order of first appearance and ignoring case:
        // "&a, &b, &A" gives a and b. A macro already held is copied whole, so its value and
        // states survive.
        if (found.FindMacro(name) != nullptr) return;
        TMacro* macro = found.Add();
        if (TMacro* old = FindMacro(name))
          macro->Assign(old);
        else
          macro->SetName(name);
      });
  // Without this test, scanning a statement whose macros are unchanged would notify the owner
  // again. Otherwise the assignment also drops macros the SQL no longer mentions.
  if (IsEqual(found)) return;
  Assign(&found);
}

void TMacros::Expand(String& SQL) const {
  if (SQL.find(MacroChar) == String::npos) return;
  // The result grows in its own string because SQL is still being parsed. Inserted values are not
  // scanned again, so a macro character inside a value stays as text.
  String result;
  walkReferences(
      SQL, parserClassOf(*this), [&](const String& text) { result += text; },
      [&](const String& name) {
        // With t set to emp, "from &t" becomes "from emp"; an unknown name leaves "from " with
        // nothing after it.
        if (TMacro* macro = FindMacro(name)) result += GetMacroValue(*macro);
      });
  SQL = std::move(result);
}

void TMacros::ReadBinaryData(TStream& Stream) {
  Byte format = 0;
  Stream.ReadBuffer(&format, 1);
  const bool withFlags = format == 'd';
  if (withFlags) {
    Byte ignored = 0;
    // The extra byte carries nothing used here, but it must be consumed so that the next read
    // starts at the first name length.
    Stream.ReadBuffer(&ignored, 1);
  }
  auto readText = [&](Integer length) {
    AnsiString bytes(static_cast<std::size_t>(std::min(length, legacyDataMaxLength)), '\0');
    if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return AnsiToString(bytes);
  };
  // Only macros the collection already holds are stored.
  for (int i = 0, count = Count(); i < count; ++i) {
    Byte nameLength = 0;
    Stream.ReadBuffer(&nameLength, 1);
    const String name = readText(nameLength);
    Byte valueLength[2] = {0, 0};
    Stream.ReadBuffer(valueLength, 2);
    // The low byte comes first: 44 followed by 1 gives 44 + 256 = 300 bytes.
    const String value = readText(valueLength[0] | (valueLength[1] << 8));
    // The entry is matched by its stored name and not by its position, so entries may come in
    // another order than the collection. An unknown name raises, and values set by earlier entries
    // remain.
    TMacro* macro = MacroByName(name);
    macro->SetValue(value);
    if (withFlags) {
      Byte active = 0;
      Stream.ReadBuffer(&active, 1);
      macro->SetActive(active != 0);
    }
  }
}

void TMacros::DefineProperties(TFiler& Filer) {
  TCollection::DefineProperties(Filer);
  // There is a reader but no writer, so old forms still load while "Data" itself is not written
  // again.
  Filer.DefineBinaryProperty(u"Data", [this](TStream& stream) { ReadBinaryData(stream); }, nullptr, false);
}

void TMacros::AssignTo(TPersistent* Dest) {
  if (auto* macros = dynamic_cast<TMacros*>(Dest)) {
    // Copies the items only; the destination keeps its own owner and parser class.
    macros->TCollection::Assign(this);
    return;
  }
  TCollection::AssignTo(Dest);
}

void TMacros::Update(TCollectionItem* Item) {
  TCollection::Update(Item);
  // The cast gives null for a temporary list or an owner of another kind, and the change then goes
  // no further. For an SQL component, a change to one macro counts as a change of the whole
  // statement.
  auto* sql = dynamic_cast<TCustomDASQL*>(FOwner);
  // Macros read with a form must not rebuild the parameters read beside them.
  if (sql != nullptr && !sql->ComponentState().Contains(csReading) && !sql->ComponentState().Contains(csLoading))
    sql->DoSQLChanged(true, true);
}

}  // namespace velmora::dac
