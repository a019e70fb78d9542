// Dialect quoting and name normalisation, and the readers of a SELECT's FROM list and
// select list.
#include "dac/access/CRAccessSQLInfo.h"

#include <algorithm>

#include "dac/access/CRAccessLexems.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// Join words separate table references and can never be a table alias. In parseFromList a run such
// as LEFT OUTER JOIN is consumed one word at a time.
bool isJoinWord(Integer code) {
  return code == lexem::Full || code == lexem::Inner || code == lexem::Join || code == lexem::Left ||
         code == lexem::Outer || code == lexem::Right;
}

bool inRange(Char c, Char low, Char high) { return c >= low && c <= high; }

// A letter an unquoted identifier of that case may hold.
bool isIdentLetter(Char c, TIdentCase identCase) {
  // A letter of the other case counts as needing quotes: under icUpper "Emp" fails at "m". Both
  // mixed settings accept either case.
  switch (identCase) {
    case icUpper: return inRange(c, u'A', u'Z');
    case icLower: return inRange(c, u'a', u'z');
    default: return inRange(c, u'A', u'Z') || inRange(c, u'a', u'z');
  }
}

// Reads past a bracketed group whose "(" was just read.
void skipBrackets(TSQLParser& parser) {
  // Depth starts at 1 because the caller has already consumed the opening bracket. Nested groups
  // are counted rather than recursed into, and the end of the text also stops the loop, so an
  // unclosed bracket cannot make it run forever.
  Integer depth = 1;
  while (depth > 0) {
    const Integer code = parser.GetNextToken();
    if (code == LexEnd) return;
    if (code == lexem::LeftBracket) ++depth;
    if (code == lexem::RightBracket) --depth;
  }
}

}  // namespace

// ---- TCRTableInfo / TCRTablesInfo ----

void TCRTableInfo::SetTableName(const String& Value) {
  FTableName = Value;
  // The owner's sorted indexes hold copies of the name, so a rename must reach it. An entry
  // without an owner just stores the value.
  if (FOwner != nullptr) FOwner->Changed();
}

void TCRTableInfo::SetTableAlias(const String& Value) {
  FTableAlias = Value;
  if (FOwner != nullptr) FOwner->Changed();
}

TCRTablesInfo::TCRTablesInfo(TTableInfoClass TableInfoClass) : FTableInfoClass(TableInfoClass) {}

TCRTablesInfo::~TCRTablesInfo() = default;

// The factory decides the concrete entry class. The list owns the entry; the returned pointer
// survives later growth, because only the unique_ptr moves, but not Clear or a replacement through
// SetItems. No index is rebuilt here, since the name and alias setters do that.
TCRTableInfo* TCRTablesInfo::Add() {
  FList.push_back(FTableInfoClass(this));
  FList.back()->SetIndex(Count() - 1);
  return FList.back().get();
}

void TCRTablesInfo::Clear() {
  FList.clear();
  // The indexes store positions in FList, so they must be emptied along with it, even inside an
  // update.
  rebuildIndexes();
}

TCRTableInfo* TCRTablesInfo::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw rtl::EListError(rtl::Format(u"List index out of bounds (%d)", {Index}));
  return FList[static_cast<std::size_t>(Index)].get();
}

void TCRTablesInfo::SetItems(Integer Index, std::unique_ptr<TCRTableInfo> Value) {
  // Called only for its range check, which throws before the slot is touched.
  Items(Index);
  FList[static_cast<std::size_t>(Index)] = std::move(Value);
}

void TCRTablesInfo::EndUpdate() {
  // Updates nest, and only the outermost EndUpdate rebuilds. The guard keeps an unmatched call
  // from driving the count below zero.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) rebuildIndexes();
}

void TCRTablesInfo::Changed() {
  // Inside an update this does nothing, so filling in many entries costs one sort at the end
  // instead of one per setter call.
  if (FUpdateCount == 0) rebuildIndexes();
}

void TCRTablesInfo::SetCaseSensitive(bool Value) {
  FCaseSensitive = Value;
  // The sort order depends on the flag, and the binary search in lookup is only valid when it
  // compares in the same way as the sort.
  rebuildIndexes();
}

bool TCRTablesInfo::sameName(const String& A, const String& B) const {
  return FCaseSensitive ? A == B : rtl::SameText(A, B);
}

void TCRTablesInfo::rebuildIndexes() {
  FTableNameList.clear();
  FTableAliasList.clear();
  for (Integer i = 0; i < Count(); ++i) {
    const TCRTableInfo& info = *FList[static_cast<std::size_t>(i)];
    // Empty names and aliases are left out, so outside an update an empty key finds nothing.
    if (!info.TableName().empty()) FTableNameList.emplace_back(info.TableName(), i);
    if (!info.TableAlias().empty()) FTableAliasList.emplace_back(info.TableAlias(), i);
  }
  const bool caseSensitive = FCaseSensitive;
  auto less = [caseSensitive](const std::pair<String, Integer>& a, const std::pair<String, Integer>& b) {
    const int c = caseSensitive ? a.first.compare(b.first) : rtl::CompareText(a.first, b.first);
    // Equal names are ordered by list position, so the lower_bound in lookup lands on the earliest
    // entry among duplicates.
    return c != 0 ? c < 0 : a.second < b.second;
  };
  std::stable_sort(FTableNameList.begin(), FTableNameList.end(), less);
  std::stable_sort(FTableAliasList.begin(), FTableAliasList.end(), less);
}

Integer TCRTablesInfo::lookup(const std::vector<std::pair<String, Integer>>& Index, const String& Key,
                              bool ByAlias) const {
  // During an update the sorted indexes may be stale, so the list itself is scanned. It returns
  // the first match, the same entry the index would give for a duplicated name.
  if (FUpdateCount > 0) {
    for (Integer i = 0; i < Count(); ++i) {
      const TCRTableInfo& info = *FList[static_cast<std::size_t>(i)];
      if (sameName(ByAlias ? info.TableAlias() : info.TableName(), Key)) return i;
    }
    return -1;
  }
  const bool caseSensitive = FCaseSensitive;
  auto it = std::lower_bound(
      Index.begin(), Index.end(), Key, [caseSensitive](const std::pair<String, Integer>& entry, const String& key) {
        return (caseSensitive ? entry.first.compare(key) : rtl::CompareText(entry.first, key)) < 0;
      });
  // lower_bound gives the first entry not less than the key, which may be a different, later name,
  // hence the equality test.
  if (it != Index.end() && sameName(it->first, Key)) return it->second;
  return -1;
}

Integer TCRTablesInfo::IndexOf(const TCRTableInfo* TableInfo) const {
  for (Integer i = 0; i < Count(); ++i)
    if (FList[static_cast<std::size_t>(i)].get() == TableInfo) return i;
  return -1;
}

Integer TCRTablesInfo::IndexByName(const String& Name) const { return lookup(FTableNameList, Name, false); }

Integer TCRTablesInfo::IndexByAlias(const String& Alias) const { return lookup(FTableAliasList, Alias, true); }

TCRTableInfo* TCRTablesInfo::FindByName(const String& Name) const {
  const Integer index = IndexByName(Name);
  return index >= 0 ? Items(index) : nullptr;
}

// Scans the list directly, so it also works during an update, which parseFromList relies on to
// skip duplicates. A stored entry without an alias matches on its name alone, whatever Alias is
// passed.
TCRTableInfo* TCRTablesInfo::FindByNameAndAlias(const String& Name, const String& Alias) const {
  for (const auto& info : FList)
    if (sameName(info->TableName(), Name) && (info->TableAlias().empty() || sameName(info->TableAlias(), Alias)))
      return info.get();
  return nullptr;
}

// ---- TSQLInfo: quoting and names ----

bool TSQLInfo::IsFirstCharQuoteNeeded(Char Ch, TIdentCase IdCase) const { return !isIdentLetter(Ch, IdCase); }

bool TSQLInfo::IsNextCharQuoteNeeded(Char Ch, TIdentCase IdCase) const {
  // Digits, "$" and "_" are accepted only after the first character: "a1" can stay bare, while
  // "1a" and "_a" need quotes.
  if (Ch == u'$' || Ch == u'_' || inRange(Ch, u'0', u'9')) return false;
  return !isIdentLetter(Ch, IdCase);
}

bool TSQLInfo::IsQuoted(const String& Value) const {
  // The length test stops a single quote character from counting as both its own opening and
  // closing quote, and keeps the length in UnQuote from going below zero.
  return Value.size() >= 2 && Value.front() == LeftQuote() && Value.back() == RightQuote();
}

String TSQLInfo::Quote(const String& Value, Char LeftQ, Char RightQ) const {
  // Quoting is idempotent: a name already in the dialect's quotes is returned unchanged rather
  // than wrapped twice.
  if (IsQuoted(Value)) return Value;
  return String(1, LeftQ) + Value + String(1, RightQ);
}

String TSQLInfo::UnQuote(const String& Value) const {
  return IsQuoted(Value) ? Value.substr(1, Value.size() - 2) : Value;
}

bool TSQLInfo::QuotesNeeded(const String& Value) const {
  if (Value.empty()) return false;
  const TIdentCase identCase = IdentCase();
  if (IsFirstCharQuoteNeeded(Value[0], identCase)) return true;
  for (std::size_t i = 1; i < Value.size(); ++i)
    if (IsNextCharQuoteNeeded(Value[i], identCase)) return true;
  return false;
}

String TSQLInfo::ToStringConst(const String& Value) const {
  String result = u"'";
  for (Char c : Value) {
    // An embedded quote is doubled: O'Brien becomes 'O''Brien'.
    if (c == u'\'') result += u'\'';
    result += c;
  }
  return result + u"'";
}

String TSQLInfo::NormalizeName(const String& Value, bool QuoteNames, bool UnQuoteNames) const {
  return NormalizeName(Value, LeftQuote(), RightQuote(), QuoteNames, UnQuoteNames);
}

// Peels off the leading part, normalises it and recurses on the rest, so each part of a dotted
// name is folded and quoted on its own.
String TSQLInfo::NormalizeName(const String& Value, Char LeftQ, Char RightQ, bool QuoteNames, bool UnQuoteNames) const {
  if (Value.empty()) return Value;
  std::size_t split = String::npos;
  if (Value[0] == LeftQ) {
    // A quoted part ends only at a right quote directly followed by a dot, so dots inside the
    // quotes are kept. For "a.b".c the quote is at index 4 and split becomes 5, giving "a.b" and
    // c.
    for (std::size_t i = 1; i + 1 < Value.size(); ++i)
      if (Value[i] == RightQ && Value[i + 1] == u'.') {
        split = i + 1;
        break;
      }
  } else {
    split = Value.find(u'.');
  }
  if (split != String::npos)
    return normalizePart(Value.substr(0, split), LeftQ, RightQ, QuoteNames, UnQuoteNames) + u"." +
           NormalizeName(Value.substr(split + 1), LeftQ, RightQ, QuoteNames, UnQuoteNames);
  return normalizePart(Value, LeftQ, RightQ, QuoteNames, UnQuoteNames);
}

String TSQLInfo::normalizePart(const String& Value, Char LeftQ, Char RightQ, bool QuoteNames, bool UnQuoteNames) const {
  String part = Value;
  // Only bare names are folded to the dialect's case; quoted ones keep their spelling because
  // their case is significant.
  if (!QuoteNames && !IsQuoted(part)) {
    if (IdentCase() == icUpper) part = rtl::UpperCase(part);
    if (IdentCase() == icLower) part = rtl::LowerCase(part);
  }
  // With both flags false, quotes survive only where they matter. Under icUpper, emp becomes EMP
  // and "EMP" loses its quotes, but "emp" keeps them, since its bare form would mean EMP.
  // UnQuoteNames alone always strips them; with QuoteNames as well, they return only where needed.
  if (UnQuoteNames || (!QuoteNames && !QuotesNeeded(UnQuote(part)))) {
    part = UnQuote(part);
    if (QuoteNames && QuotesNeeded(part)) part = Quote(part, LeftQ, RightQ);
    return part;
  }
  return Quote(part, LeftQ, RightQ);
}

void TSQLInfo::SplitObjectName(const String& Name, TSQLObjectInfo& Info) const {
  Info.Name.clear();
  Info.Schema.clear();
  Info.Catalog.clear();
  std::vector<String> parts;
  bool inQuotes = false;
  std::size_t end = Name.size();
  // Reading from the right makes the last part the name however many qualifiers precede it. For
  // sch.tbl the dot at index 3 yields tbl, and the remainder sch is pushed after the loop. The
  // decrement inside the condition lets the unsigned index reach 0 without wrapping.
  for (std::size_t i = Name.size(); i-- > 0;) {
    const Char c = Name[i];
    // Read backwards, a right quote opens a quoted part and a left quote closes it.
    if (!inQuotes && c == RightQuote()) {
      inQuotes = true;
    } else if (inQuotes && c == LeftQuote()) {
      inQuotes = false;
    } else if (!inQuotes && c == u'.') {
      parts.push_back(Name.substr(i + 1, end - i - 1));
      end = i;
    }
  }
  parts.push_back(Name.substr(0, end));
  // Parts are stored last first, so cat.sch.tbl fills Name, Schema and Catalog in that order.
  // Further parts on the left are dropped, quotes are kept, and DBLink, Synonym and Flag are left
  // as they were.
  if (parts.size() > 0) Info.Name = parts[0];
  if (parts.size() > 1) Info.Schema = parts[1];
  if (parts.size() > 2) Info.Catalog = parts[2];
}

String TSQLInfo::NamesFromList(const rtl::TStrings& List, bool NormalizedName, const String& Delimiter) const {
  String result;
  for (Integer i = 0; i < List.Count(); ++i) {
    if (i > 0) result += Delimiter;
    result += NormalizedName ? NormalizeName(List.Strings(i), false, false) : List.Strings(i);
  }
  return result;
}

void TSQLInfo::NamesToList(const String& Value, rtl::TStrings& List, bool NormalizedName) const {
  List.Clear();
  std::size_t start = 0;
  // Running one step past the end flushes the last item without a separator after it. "a; b,,c"
  // gives a, b and c, since blank items are skipped.
  for (std::size_t i = 0; i <= Value.size(); ++i) {
    if (i < Value.size() && Value[i] != u',' && Value[i] != u';') continue;
    String item = rtl::Trim(Value.substr(start, i - start));
    start = i + 1;
    if (item.empty()) continue;
    // Quotes are stripped here, whereas NamesFromList keeps those a name needs.
    List.Add(NormalizedName ? NormalizeName(item, false, true) : item);
  }
}

// ---- TSQLInfo: statement readers ----

void TSQLInfo::ParseTablesInfo(const String& SQL, TCRTablesInfo& TablesInfo) const {
  VELMORA_ASSERT(FParserClass != nullptr, u"The dialect has no parser class");
  std::unique_ptr<TSQLParser> parser = FParserClass(SQL);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  parser->SetUppered(false);
  // Holding the update open avoids a sort for every table added. The list is not cleared first, so
  // new tables join those already present.
  TablesInfo.BeginUpdate();
  try {
    if (FindMainSelect(*parser) && parser->ToLexem(lexem::From, true) == lexem::From)
      parseFromList(*parser, TablesInfo, 0);
  } catch (...) {
    // The update must be closed on this path too, or the count would stay raised and the indexes
    // would never be rebuilt. Tables read before the error remain in the list.
    TablesInfo.EndUpdate();
    throw;
  }
  TablesInfo.EndUpdate();
}

// FROM list grammar, read until ")" or (outside brackets) a clause keyword:
//   list      := reference { (join-word | ",") reference | ON condition }
//   reference := "(" SELECT ... ")" alias | "(" list ")" | name [AS] [alias]
void TSQLInfo::parseFromList(TSQLParser& Parser, TCRTablesInfo& TablesInfo, Integer Depth) const {
  // One call per bracket level: a bound keeps hostile text from exhausting the stack.
  if (Depth > kMaxFromListDepth)
    throw rtl::Exception(u"Brackets in the FROM list are nested deeper than " + rtl::IntToStr(kMaxFromListDepth));
  const bool InBrackets = Depth > 0;
  Integer code = Parser.GetNextToken();
  for (;;) {
    while (isJoinWord(code) || code == lexem::Comma) code = Parser.GetNextToken();
    // The closing bracket is consumed here, so the caller one level up continues with the token
    // after it.
    if (code == LexEnd || code == lexem::RightBracket) return;
    if (!InBrackets && Parser.IsClauseLexem(code)) return;
    if (code == lexem::LeftBracket) {
      // One token of lookahead tells a subselect from a bracketed join. A subselect is skipped
      // whole and its tables are not reported.
      const Integer next = Parser.GetNextToken();
      if (next == lexem::Select || next == lexem::With) {
        skipBrackets(Parser);
      } else {
        // The token belongs to the inner list, whose first action is to read it.
        Parser.Back();
        parseFromList(Parser, TablesInfo, Depth + 1);
      }
      code = Parser.GetNextToken();
    } else {
      // For dialects that allow a keyword before the table name, that keyword is passed over so it
      // does not become the name.
      if (SkipTableKeyword() && lexem::IsKeyword(code)) code = Parser.GetNextToken();
      String name;
      while (code == LexIdentifier || lexem::IsKeyword(code)) {
        name += Parser.Lexem();
        code = Parser.GetNextToken();
        // Without a dot the name is complete. Stopping here keeps the alias in "a.b T" from being
        // glued to the name.
        if (code != lexem::Dot) break;
        name += u".";
        code = Parser.GetNextToken();
      }
      if (code == lexem::As && IsTableAliasASAllowed()) code = Parser.GetNextToken();
      // Dialect hook: it may read further tokens and change both code and name, so everything
      // below uses their updated values. The base version does nothing.
      ParseTableNameExt(Parser, code, name);
      String alias;
      if (code == LexIdentifier ||
          (lexem::IsKeyword(code) && !isJoinWord(code) && code != lexem::On && !Parser.IsClauseLexem(code))) {
        alias = Parser.Lexem();
        code = Parser.GetNextToken();
      }
      // A name followed by a bracket, as in f(1), is not recorded as a table; the loop below skips
      // its arguments.
      if (code != lexem::LeftBracket && !name.empty()) {
        const String normalName = NormalizeName(name, false, false);
        const String normalAlias = NormalizeName(alias, false, false);
        // Names are normalised before the search, so spellings that differ only in redundant
        // quotes or folded case yield one entry.
        if (TablesInfo.FindByNameAndAlias(normalName, normalAlias) == nullptr) {
          TCRTableInfo* info = TablesInfo.Add();
          info->SetTableName(normalName);
          info->SetTableAlias(normalAlias);
        }
      }
    }
    // Up to the next reference: skip ON conditions and bracketed groups.
    for (;;) {
      if (code == LexEnd || code == lexem::RightBracket) return;
      if (!InBrackets && Parser.IsClauseLexem(code)) return;
      if (isJoinWord(code) || code == lexem::Comma) break;
      // Skipping the whole group hides its commas, so in "ON f(a, b) = 1 JOIN U" the next
      // reference starts at JOIN and not at b.
      if (code == lexem::LeftBracket) skipBrackets(Parser);
      code = Parser.GetNextToken();
    }
  }
}

void TSQLInfo::ParseColumnsInfo(const String& SQL, TCRColumnsInfo& ColumnsInfo) const {
  VELMORA_ASSERT(FParserClass != nullptr, u"The dialect has no parser class");
  std::unique_ptr<TSQLParser> parser = FParserClass(SQL);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  parser->SetQuotedString(true);
  parser->SetUppered(false);
  // Without a main SELECT the list is left untouched.
  if (!FindMainSelect(*parser)) return;
  // Keywords are accepted as column names and aliases, except FROM, which has to end the select
  // list.
  auto isName = [](Integer code) { return code == LexIdentifier || (lexem::IsKeyword(code) && code != lexem::From); };
  bool last = false;
  while (!last) {
    Integer code = parser->GetNextToken();
    while (parser->IsSelectModifier(code)) code = parser->GetNextToken();
    if (code == LexEnd || code == lexem::From) break;
    String name, table, alias, expr;
    bool isExpr = false;
    // First tries the item as a plain column of up to three parts with an optional alias: s.t.c AS
    // x gives table s.t, name c and alias x. A fourth part leaves a dot unread, which turns the
    // item into an expression below.
    if (isName(code) || code == lexem::Star) {
      std::vector<String> parts{parser->Lexem()};
      code = parser->GetNextToken();
      while (code == lexem::Dot && parts.size() < 3) {
        code = parser->GetNextToken();
        if (!isName(code) && code != lexem::Star) break;
        parts.push_back(parser->Lexem());
        code = parser->GetNextToken();
      }
      name = parts.back();
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) table += (i > 0 ? u"." : u"") + parts[i];
      ParseExtColumnName(*parser, code, name);
      if (code == lexem::As) code = parser->GetNextToken();
      if (isName(code)) {
        alias = parser->Lexem();
        code = parser->GetNextToken();
      }
    } else {
      isExpr = true;
    }
    // A plain column must be followed by a comma, FROM or the end. Anything else, such as the "+"
    // in "a + 1", shows that what was read is only the start of an expression.
    if (code != lexem::Comma && code != lexem::From && code != LexEnd) isExpr = true;
    if (isExpr) {
      // Everything at the outer level up to "," or FROM; a name right after an operand
      // is the alias unless more follows.
      expr = table.empty() ? name : table + u"." + name;
      if (!alias.empty()) expr += alias;
      alias.clear();
      String heldAlias;
      bool afterOperand = !expr.empty();
      Integer depth = 0;
      // Commas and FROM inside brackets belong to the expression, as in f(a, b) or EXTRACT(YEAR
      // FROM d), so only those at depth 0 end it.
      while (code != LexEnd && !(depth == 0 && (code == lexem::Comma || code == lexem::From))) {
        if (code == lexem::LeftBracket) ++depth;
        if (code == lexem::RightBracket) --depth;
        if (code != lexem::As) {
          // Another token after the held name means it was not the alias, so it returns to the
          // expression.
          if (!heldAlias.empty()) {
            expr += heldAlias;
            heldAlias.clear();
          }
          // For "a + 1 x", the "+" clears afterOperand, the 1 sets it again, and x is held, giving
          // expression a+1 with alias x. For "COUNT(*) AS n", AS is passed over without changing
          // the state set by the closing bracket, so n is held.
          if (depth == 0 && afterOperand && isName(code)) {
            heldAlias = parser->Lexem();
          } else {
            expr += parser->Lexem();
          }
          afterOperand = code == LexIdentifier || code == LexNumber || code == LexString || lexem::IsKeyword(code) ||
                         code == lexem::RightBracket;
          // The token after a held name must be appended, not held as a second alias.
          if (!heldAlias.empty()) afterOperand = false;
        }
        code = parser->GetNextToken();
      }
      alias = heldAlias;
      name.clear();
      table.clear();
    } else if (table.empty() && FParserClass != nullptr && parser->IsFunctionOrConst(rtl::UpperCase(name))) {
      // A lone word that the parser knows as a function or constant is stored as an expression,
      // not as a column name.
      expr = name;
      name.clear();
    }
    auto* column = new TCRColumnInfo;
    // A column carries either Expr or Name with Table, never both kinds, so callers can tell them
    // apart by whether Expr is empty.
    if (!expr.empty()) {
      column->Expr = expr;
    } else {
      column->Name = name == u"*" ? name : NormalizeName(name, false, true);
      column->Table = NormalizeName(table, false, true);
    }
    column->Alias = NormalizeName(alias, false, true);
    ColumnsInfo.Add(column);
    // The loop ends on the token that closed this item, so a SELECT without FROM still yields its
    // last column.
    last = code == lexem::From || code == LexEnd;
  }
}

TSQLInfo& DefaultSQLInfo() {
  // Created on the first call and shared by all callers. With no parser class, its ParseTablesInfo
  // and ParseColumnsInfo fail their opening assertion, so only the quoting and name methods are
  // usable.
  static TSQLInfo info(nullptr);
  return info;
}

}  // namespace velmora::dac
