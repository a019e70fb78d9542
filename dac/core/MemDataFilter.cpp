// Filter and constraint expressions: the parser over the lexer and the evaluation against
// the record in FilterRecBuf.

#include <string_view>
#include <vector>

#include "dac/core/MemData.h"
#include "dac/core/MemDataOrder.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Turns filter and constraint text into an expression tree and answers it for one record at a
// time. The lexer hands codes to a recursive descent parser in TCondition, which builds nodes that
// it owns through an allocation list. A filter's tree is also compiled into steps that read common
// fields in place and pass the rest to TData::Eval, while constraints go straight to Eval. Both
// ways read the record at FilterRecBuf, so that pointer must be set before an expression is run.
// FreeExpression must drop the steps before the nodes, since steps point at nodes.
constexpr Integer symEqual = 1, symMore = 2, symLess = 3, symMoreEqual = 4, symLessEqual = 5, symNoEqual = 6,
                  symLeftParen = 7, symRightParen = 8, symMinus = 9, symPlus = 10, symLeftBracket = 11,
                  symRightBracket = 12;
// Numbering continues after the symbols because FCode holds either kind, and the parser's switches
// mix both with the lexer's own Lex codes. Two equal values would make one lexem pass for another.
constexpr Integer kwAnd = 13, kwFalse = 14, kwIs = 15, kwLike = 16, kwNot = 17, kwNull = 18, kwOr = 19, kwTrue = 20,
                  kwIn = 21, kwLower = 22, kwUpper = 23, kwBetween = 24;

struct FilterTables {
  // Filled and sorted once in the constructor. A symbol that is missing here, such as "." or ",",
  // reaches the parser as LexSymbol and is told apart by its text.
  TLexemList symbols, keywords;
  FilterTables() {
    const std::pair<const char16_t*, Integer> symbolCodes[] = {
        {u"=", symEqual},     {u">", symMore},         {u"<", symLess},         {u">=", symMoreEqual},
        {u"<=", symLessEqual}, {u"<>", symNoEqual},    {u"(", symLeftParen},    {u")", symRightParen},
        {u"-", symMinus},     {u"+", symPlus},         {u"[", symLeftBracket},  {u"]", symRightBracket}};
    for (const auto& [key, code] : symbolCodes) symbols.Add(key, code);
    symbols.Sort();
    const std::pair<const char16_t*, Integer> keywordCodes[] = {
        {u"AND", kwAnd}, {u"FALSE", kwFalse}, {u"IS", kwIs}, {u"LIKE", kwLike},   {u"NOT", kwNot},
        {u"NULL", kwNull}, {u"OR", kwOr},     {u"TRUE", kwTrue}, {u"IN", kwIn},   {u"LOWER", kwLower},
        {u"UPPER", kwUpper}, {u"BETWEEN", kwBetween}};
    for (const auto& [key, code] : keywordCodes) keywords.Add(key, code);
    keywords.Sort();
  }
};

FilterTables& filterTables() {
  // Built on the first call and kept until the program ends, so the list pointers handed to
  // parsers stay valid and belong to no caller.
  static FilterTables tables;
  return tables;
}

bool isDateKind(Word type) { return type == dtDate || type == dtTime || type == dtDateTime; }

// Undoes the doubling that SkipToQuote steps over and leaves in the lexem: 'O''Neil' is lexed with
// both quotes and becomes O'Neil here.
String reduceQuotes(const String& Text) { return StringReplace(Text, u"''", u"'", rfReplaceAll); }

// A LIKE pattern as elements: a wildcard run, any one character, or one literal character.
struct LikeElement {
  enum Kind { anyRun, anyOne, literal } kind;
  // Read for a literal element; the two wildcard kinds store 0 here.
  Char c;
};

// "%" and "*" match any run ("*" only literally at the end when partial matching is off),
// "_" one character, and "\_" a literal "_".
std::vector<LikeElement> compileLike(const String& Pattern, bool NoPartialCompare) {
  std::vector<LikeElement> elements;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    const Char c = Pattern[i];
    // With partial matching off, "a*b*" gives a, a run, b and a literal "*", since just the last
    // character is exempt. A "%" stays a run in that place too.
    if (c == u'%' || (c == u'*' && !(NoPartialCompare && i + 1 == Pattern.size())))
      elements.push_back({LikeElement::anyRun, 0});
    else if (c == u'_')
      elements.push_back({LikeElement::anyOne, 0});
    else if (c == u'\\' && i + 1 < Pattern.size() && Pattern[i + 1] == u'_')
      elements.push_back({LikeElement::literal, Pattern[++i]});
    else
      elements.push_back({LikeElement::literal, c});
  }
  return elements;
}

// Whether the elements match the whole value. Literals before the first run are checked
// first; a later mismatch resumes after the last run with its match one character longer,
// which finds a match whenever one exists for runs and single characters.
bool matchLike(const std::vector<LikeElement>& Elements, std::u16string_view Value) {
  std::size_t at = 0, element = 0;
  // runElement equal to Elements.size() means no run has been met yet, so a mismatch is final.
  // runEnd is the position in Value just past what the latest run has taken.
  std::size_t runElement = Elements.size(), runEnd = 0;
  while (at < Value.size()) {
    if (element < Elements.size() && Elements[element].kind != LikeElement::anyRun &&
        (Elements[element].kind == LikeElement::anyOne || Elements[element].c == Value[at])) {
      ++at;
      ++element;
    } else if (element < Elements.size() && Elements[element].kind == LikeElement::anyRun) {
      // The run first takes nothing, and the elements after it are tried from the same position.
      runElement = element++;
      runEnd = at;
    } else if (runElement != Elements.size()) {
      // Example: "a%bc" against "abbc". The run starts empty at 1, b matches at 1, then c meets
      // the second b. The run grows to end at 2, and b and c match at 2 and 3. Each retry moves
      // runEnd forward, so the loop ends without recursion.
      element = runElement + 1;
      at = ++runEnd;
    } else {
      return false;
    }
  }
  while (element < Elements.size() && Elements[element].kind == LikeElement::anyRun) ++element;
  // Runs left over at the end of the value match nothing and were skipped above; any other
  // leftover element still needs a character, so "ab_" does not match "ab".
  return element == Elements.size();
}

}  // namespace

TLexemList* FilterSymbolLexems() { return &filterTables().symbols; }
TLexemList* FilterKeywordLexems() { return &filterTables().keywords; }

// The lists are installed from this constructor because the object is not yet a TBoolParser while
// TParser's own constructor runs.
TBoolParser::TBoolParser(const String& Text) : TParser(Text) { TBoolParser::InitParser(); }

void TBoolParser::InitParser() {
  TParser::InitParser();
  FSymbolLexems = FilterSymbolLexems();
  FKeywordLexems = FilterKeywordLexems();
}

// While parseArgument reads a bracketed name it sets FOmitStringQuote, which makes an apostrophe
// in the name an ordinary character instead of the start of a string.
bool TBoolParser::IsStringQuote(Char c) const { return !FOmitStringQuote && TParser::IsStringQuote(c); }

// Moves Pos to the closing quote c. The doubled quote is tested before c, otherwise the first half
// of a pair would end the string. Without a closing quote, Pos runs past TextLength.
void TBoolParser::SkipToQuote(Char c) {
  while (Pos <= TextLength) {
    const Char ch = CharAt(Pos);
    if (ch == u'\'' && CharAt(Pos + 1) == u'\'') {
      Pos += 2;
      continue;
    }
    if (ch == c) return;
    ++Pos;
  }
}

// ---- TCondition ----

TCondition::TCondition(TData* Data, const String& Text) : FData(Data), FText(Text) {}

TCondition::~TCondition() { TCondition::FreeExpression(); }

// Parsing resolves names through this method, so a descendant can give names another meaning, as
// TFieldConstraint does. A null result makes the parser raise "Field not found".
TFieldDesc* TCondition::GetField(const String& FieldName) { return FData->FindField(FieldName); }

// Deletes along the allocation list, not the tree. BETWEEN hangs one left operand under two nodes,
// so a walk of the tree would delete it twice, and a failed parse leaves nodes that no root
// reaches.
void TCondition::FreeExpression() {
  while (FFirstAlloc != nullptr) {
    TExpressionNode* next = FFirstAlloc->NextAlloc;
    delete FFirstAlloc;
    FFirstAlloc = next;
  }
  FExpression = nullptr;
}

TExpressionNode* TCondition::newNode(TExpressionType Type) {
  auto* node = new TExpressionNode;
  node->NodeType = Type;
  // Linking the node before it is returned gives it an owner at once, so an exception later in the
  // parse cannot leak it.
  node->NextAlloc = FFirstAlloc;
  FFirstAlloc = node;
  return node;
}

// Both the code and the text of the current lexem are replaced, so a parse method must use
// FStrLexem before it advances. Each parse method leaves FCode on the first lexem after what it
// consumed.
void TCondition::next() { FCode = FParser->GetNext(FStrLexem); }

void TCondition::fail() {
  ExpressionError();
  // Every descendant raises there; one that returned would leave the parser lost.
  AssertFailed(u"MemData: ExpressionError returned", __FILE__, __LINE__);
}

void TCondition::CreateExpression() {
  FreeExpression();
  // Blank text is accepted and leaves no expression, which the constraint checks take as nothing
  // to check.
  if (Trim(FText).empty()) return;
  TBoolParser parser(FText);
  FParser = &parser;
  // Reset for each parse, because an exception inside parentheses skips the decrement and leaves
  // the count raised.
  FDepth = 0;
  try {
    next();
    TExpressionNode* root = parseExpression();
    // The whole text must be used up: in "a = 1 b" the grammar stops at b, and the filter is
    // refused instead of ignoring the rest.
    if (FCode != LexEnd) fail();
    // Walking the allocation list finds calculated fields at any depth without recursion. The flag
    // is put on the root, so a caller need look at that one node.
    for (TExpressionNode* node = FFirstAlloc; node != nullptr; node = node->NextAlloc)
      if (node->NodeType == ntField && node->FieldDesc != nullptr && node->FieldDesc->FieldDescKind() == fdkCalculated)
        root->UseCalculatedFields = true;
    FExpression = root;
  } catch (...) {
    // FParser points at the local parser, which goes away with this call, so it is cleared on both
    // ways out.
    FParser = nullptr;
    FreeExpression();
    throw;
  }
  FParser = nullptr;
}

// OR binds loosest because its operands are whole terms: "a OR b AND c" becomes Or(a, And(b, c)).
// Chains lean left, "a OR b OR c" giving Or(Or(a, b), c), and both compile and Eval rely on that
// shape to walk them in a loop.
TExpressionNode* TCondition::parseExpression() {
  TExpressionNode* left = parseTerm();
  while (FCode == kwOr) {
    next();
    TExpressionNode* node = newNode(ntOr);
    node->LeftOperand = left;
    node->RightOperand = parseTerm();
    left = node;
  }
  return left;
}

TExpressionNode* TCondition::parseTerm() {
  TExpressionNode* left = parseCondition();
  while (FCode == kwAnd) {
    next();
    TExpressionNode* node = newNode(ntAnd);
    node->LeftOperand = left;
    node->RightOperand = parseCondition();
    left = node;
  }
  return left;
}

// Rejects lexems that cannot open a comparison, such as NULL, a comma or the end of the text.
// TRUE, FALSE, NOT and "(" are taken earlier by parseCondition. A code let through here that
// parseArgument has no case for still fails there.
bool TCondition::isArgumentStart() const {
  switch (FCode) {
    case symMinus:
    case symPlus:
    case symLeftBracket:
    case symRightBracket:
    case kwLower:
    case kwUpper:
    case kwBetween:
    case LexString:
    case LexNumber:
    case LexIdentifier:
      return true;
    default:
      return false;
  }
}

// Reads one operand of AND: a group, a run of NOTs, a constant or a comparison. NOT takes just the
// condition after it, so "NOT a = 1 AND b = 2" is And(Not(a = 1), b = 2).
TExpressionNode* TCondition::parseCondition() {
  switch (FCode) {
    case symLeftParen: {
      // Each level of parentheses costs a few frames of the parser, the program and Eval;
      // deeper nesting than any written filter needs is refused, not followed off the stack.
      if (FDepth >= MaxFilterNesting) fail();
      ++FDepth;
      next();
      TExpressionNode* inner = parseExpression();
      if (FCode != symRightParen) fail();
      // The count is of groups open now, so groups side by side do not add up towards
      // MaxFilterNesting.
      --FDepth;
      next();
      return inner;
    }
    case kwNot: {
      // A run of NOTs is read in a loop: no frame per NOT.
      TExpressionNode* first = nullptr;
      TExpressionNode* last = nullptr;
      while (FCode == kwNot) {
        next();
        TExpressionNode* node = newNode(ntNot);
        if (last != nullptr)
          last->LeftOperand = node;
        else
          first = node;
        last = node;
      }
      // FCode is past the last NOT here, so this call cannot come back to the NOT case at once; it
      // reads the condition that the innermost NOT applies to.
      last->LeftOperand = parseCondition();
      return first;
    }
    case kwTrue:
    case kwFalse: {
      TExpressionNode* node = newNode(FCode == kwTrue ? ntTrue : ntFalse);
      next();
      return node;
    }
    default:
      break;
  }
  if (!isArgumentStart()) fail();
  TExpressionNode* left = parseArgument();
  TExpressionType type;
  switch (FCode) {
    case symEqual:
      type = ntEqual;
      break;
    case symMore:
      type = ntMore;
      break;
    case symLess:
      type = ntLess;
      break;
    case symMoreEqual:
      type = ntMoreEqual;
      break;
    case symLessEqual:
      type = ntLessEqual;
      break;
    case symNoEqual:
      type = ntNoEqual;
      break;
    case kwLike:
      type = ntLike;
      break;
    case kwBetween:
      type = ntBetween;
      break;
    case kwIn:
      // The "(" is checked but left as the current lexem, because parseArgument chooses parseList
      // by it.
      next();
      if (FCode != symLeftParen) fail();
      type = ntIn;
      break;
    case kwIs: {
      next();
      // IS NULL becomes an equality with a Null value and IS NOT NULL an inequality. The node is
      // returned from here since there is no right argument left to parse.
      type = ntEqual;
      if (FCode == kwNot) {
        next();
        type = ntNoEqual;
      }
      if (FCode != kwNull) fail();
      next();
      TExpressionNode* node = newNode(type);
      node->LeftOperand = left;
      node->RightOperand = newNode(ntValue);
      node->RightOperand->Value = Null();
      return node;
    }
    case kwNot:
      next();
      if (FCode == kwLike) {
        type = ntNotLike;
      } else if (FCode == kwIn) {
        next();
        if (FCode != symLeftParen) fail();
        type = ntNotIn;
      } else if (FCode == kwBetween) {
        next();
        if (FCode != LexString && FCode != LexNumber) fail();
        type = ntNotBetween;
      } else {
        fail();
      }
      break;
    default:
      fail();
  }
  // IN, NOT IN and NOT BETWEEN have already moved to the first lexem of their right side in order
  // to check it, and another step would skip it. The other cases, NOT LIKE included, still stand
  // on their operator.
  if (type != ntIn && type != ntNotIn && type != ntNotBetween) next();
  TExpressionNode* right = parseArgument();
  if (type == ntBetween || type == ntNotBetween) {
    // This AND belongs to BETWEEN and is consumed here, before parseTerm could take it as a
    // conjunction. The upper bound must start with a string or an unsigned number.
    if (FCode != kwAnd) fail();
    next();
    if (FCode != LexString && FCode != LexNumber) fail();
    TExpressionNode* upper = parseArgument();
    // "x BETWEEN 1 AND 5" becomes x >= 1 AND x <= 5, and NOT BETWEEN becomes x < 1 OR x > 5. The
    // bounds themselves count as between. A null x satisfies neither form, since no ordering holds
    // with null. Both comparisons share the same left node.
    TExpressionNode* low = newNode(type == ntBetween ? ntMoreEqual : ntLess);
    low->LeftOperand = left;
    low->RightOperand = right;
    TExpressionNode* high = newNode(type == ntBetween ? ntLessEqual : ntMore);
    high->LeftOperand = left;
    high->RightOperand = upper;
    TExpressionNode* node = newNode(type == ntBetween ? ntAnd : ntOr);
    node->LeftOperand = low;
    node->RightOperand = high;
    return node;
  }
  TExpressionNode* node = newNode(type);
  node->LeftOperand = left;
  node->RightOperand = right;
  return node;
}

TExpressionNode* TCondition::parseFieldName(const String& FirstPart) {
  // The copy has to come before next(), because callers pass FStrLexem itself and next()
  // overwrites it.
  String name = FirstPart;
  next();
  // A qualified name arrives as separate lexems and is joined again, so T . F is looked up as
  // "T.F". Each dot must be followed by an identifier.
  while (FCode == LexSymbol && FStrLexem == u".") {
    next();
    if (FCode != LexIdentifier) fail();
    name += u"." + FStrLexem;
    next();
  }
  TFieldDesc* field = GetField(name);
  if (field == nullptr) throw Exception(Format(u"Field %s not found", {name}));
  TExpressionNode* node = newNode(ntField);
  node->FieldDesc = field;
  node->Value = name;
  return node;
}

TExpressionNode* TCondition::parseList() {
  const Char separator = FParser->DecSeparator();
  std::vector<Variant> items;
  try {
    // Inside a list the comma separates items, so "(1,5)" must be two numbers even where the comma
    // is the decimal separator. The change precedes next() so that it already holds for the first
    // item, and it is undone on both ways out.
    FParser->SetDecSeparator(u'.');
    next();
    while (FCode != LexEnd && FCode != symRightParen) {
      if (FCode == LexSymbol && FStrLexem == u",") {
        next();
        continue;
      }
      // The sign is joined to the digits before conversion, so the lowest Int64,
      // -9223372036854775808, converts; its digits alone would overflow.
      String sign;
      if (FCode == symMinus || FCode == symPlus) {
        if (FCode == symMinus) sign = u"-";
        next();
        if (FCode != LexNumber) fail();
      }
      if (FCode == LexNumber) {
        Int64 whole = 0;
        if (TryStrToInt64(sign + FStrLexem, whole)) {
          items.emplace_back(static_cast<long long>(whole));
        } else {
          // The lexem was read with "." as separator, but StrToFloat expects the one in
          // FormatSettings.
          const String text = StringReplace(sign + FStrLexem, u".", String(1, FormatSettings().DecimalSeparator));
          items.emplace_back(static_cast<double>(StrToFloat(text)));
        }
      } else if (FCode == LexString) {
        items.emplace_back(FStrLexem);
      } else {
        fail();
      }
      next();
    }
  } catch (...) {
    FParser->SetDecSeparator(separator);
    throw;
  }
  // Restored before the next() below, so the lexem after the list is read under the usual
  // separator again.
  FParser->SetDecSeparator(separator);
  // Refuses an empty list and one that the end of the text cut off.
  if (items.empty() || FCode != symRightParen) fail();
  next();
  TExpressionNode* node = newNode(ntValue);
  // The whole list becomes one array value, which Eval opens again for IN and NOT IN.
  node->Value = VarArrayOf(items);
  return node;
}

TExpressionNode* TCondition::parseArgument() {
  switch (FCode) {
    case LexString: {
      TExpressionNode* node = newNode(ntValue);
      node->Value = reduceQuotes(FStrLexem);
      next();
      return node;
    }
    case LexNumber: {
      TExpressionNode* node = newNode(ntValue);
      Int64 whole = 0;
      // Whole numbers are kept as Int64 and other numbers as double. The compiled filter looks at
      // this type to choose between an exact integer comparison and a floating one.
      if (TryStrToInt64(FStrLexem, whole))
        node->Value = static_cast<long long>(whole);
      else
        node->Value = static_cast<double>(StrToFloat(FStrLexem));
      next();
      return node;
    }
    case symMinus:
    case symPlus: {
      const bool negative = FCode == symMinus;
      next();
      if (FCode != LexNumber) fail();
      // A signed number outside a list is a double even when whole: "n = -5" holds -5.0, so an
      // integer field is compared with it as a float.
      const double number = static_cast<double>(StrToFloat(FStrLexem));
      TExpressionNode* node = newNode(ntValue);
      node->Value = negative ? -number : number;
      next();
      return node;
    }
    case LexIdentifier:
      return parseFieldName(FStrLexem);
    case symLeftBracket: {
      // Blanks must come through as lexems and quotes as plain characters, because the name is
      // rebuilt by joining lexem texts: [Order Date] gives "Order Date". The options are set
      // before next(), which already reads the first part.
      FParser->SetOmitBlank(false);
      FParser->SetOmitStringQuote(true);
      String name;
      try {
        next();
        while (FCode != LexEnd && FCode != symRightBracket) {
          name += FStrLexem;
          next();
        }
      } catch (...) {
        FParser->SetOmitBlank(true);
        FParser->SetOmitStringQuote(false);
        throw;
      }
      FParser->SetOmitBlank(true);
      FParser->SetOmitStringQuote(false);
      // The lexem after the bracket is read like the one after a plain name.
      TFieldDesc* field = GetField(name);
      if (field == nullptr) throw Exception(Format(u"Field %s not found", {name}));
      TExpressionNode* node = newNode(ntField);
      node->FieldDesc = field;
      node->Value = name;
      next();
      return node;
    }
    case kwTrue:
    case kwFalse: {
      TExpressionNode* node = newNode(ntValue);
      node->Value = FCode == kwTrue;
      next();
      return node;
    }
    case kwNull: {
      TExpressionNode* node = newNode(ntValue);
      node->Value = Null();
      next();
      return node;
    }
    case kwLower:
    case kwUpper: {
      const TExpressionType caseType = FCode == kwLower ? ntLower : ntUpper;
      next();
      if (FCode != symLeftParen) fail();
      next();
      TExpressionNode* node = nullptr;
      if (FCode == LexString) {
        node = newNode(ntValue);
        node->Value = reduceQuotes(FStrLexem);
        next();
      } else if (FCode == LexIdentifier) {
        node = parseFieldName(FStrLexem);
      } else {
        fail();
      }
      if (FCode != symRightParen) fail();
      next();
      // The case change hangs below the value or field it applies to, as its LeftOperand.
      // applyCase in Eval reads it there, and plainField and plainValue refuse such nodes, so
      // these comparisons stay with the tree.
      node->LeftOperand = newNode(caseType);
      return node;
    }
    case symLeftParen:
      return parseList();
    default:
      break;
  }
  fail();
}

// ---- The compiled filter ----

// The filter expression as steps over the record at FilterRecBuf. A comparison of a plain
// numeric field with a number, and a LIKE or an equality of a text field with a literal,
// read the field in place; every other node, a null met by a LIKE or an equality, and a
// text equality under FilterNoPartialCompare are handed to Eval, so each record gets the
// answer the tree gives.
class FilterProgram {
 public:
  // Keeps a reference to the data and pointers to the tree's nodes, so both must outlive the
  // program.
  FilterProgram(TData& Data, TExpressionNode* Root) : data_(Data) { root_ = compile(Root); }

  bool run() { return run(root_); }

 private:
  enum class Kind { And, Or, Not, Constant, IntegerField, FloatField, Like, Tree };

  struct Step {
    Kind kind = Kind::Tree;
    TExpressionNode* node = nullptr;
    // Operands are named by index, not by pointer, because steps_ may move its elements as it
    // grows.
    std::size_t left = 0;
    // The operands of an And or Or, in their order.
    std::vector<std::size_t> operands;
    // A Constant's answer; for a Not, whether it negates.
    bool constant = false;
    const TFieldDesc* field = nullptr;
    // Integer fields compare with an integer constant as integers, otherwise as floats.
    bool integerConstant = false;
    Int64 integer = 0;
    // As VarCompareValue widens numbers: to long double, exactly.
    long double real = 0;
    // The pattern's elements for the option values they were built with.
    std::vector<LikeElement> elements;
    // The options may change between records, so like() compares these with the current ones and
    // rebuilds the elements when they differ.
    bool built = false, builtNoPartial = false, builtCaseInsensitive = false;
  };

  // A field with a LOWER or UPPER below it, or one inside a parent field, needs work that the
  // in-place reads do not do, so it is left to Eval.
  static bool plainField(const TExpressionNode* Node) {
    return Node->NodeType == ntField && Node->LeftOperand == nullptr && Node->FieldDesc != nullptr &&
           !Node->FieldDesc->HasParent();
  }

  static bool plainValue(const TExpressionNode* Node) {
    return Node->NodeType == ntValue && Node->LeftOperand == nullptr;
  }

  // The unsigned types admitted are at most 32 bits wide, so all their values fit the Int64 that
  // relation() compares in.
  static bool isIntegerField(Word Type) {
    return Type == dtInt8 || Type == dtInt16 || Type == dtInt32 || Type == dtInt64 || Type == dtUInt8 ||
           Type == dtUInt16 || Type == dtUInt32;
  }

  static bool isFloatField(Word Type) { return Type == dtSingle || Type == dtFloat || Type == dtCurrency; }

  static bool isTextField(Word Type) {
    return Type == dtAStr || Type == dtExtAStr || Type == dtWStr || Type == dtExtWStr;
  }

  static bool isRelation(TExpressionType Type) {
    return Type == ntMore || Type == ntLess || Type == ntMoreEqual || Type == ntLessEqual;
  }

  static bool isEquality(TExpressionType Type) { return Type == ntEqual || Type == ntNoEqual; }

  std::size_t add(Step Step) {
    steps_.push_back(std::move(Step));
    return steps_.size() - 1;
  }

  // Adds the operands' steps first and then the node's own, and returns its index. The step is
  // built as a local because nested calls append to steps_ meanwhile.
  std::size_t compile(TExpressionNode* Node) {
    Step step;
    step.node = Node;
    switch (Node->NodeType) {
      case ntAnd:
      case ntOr: {
        // A chain a OR b OR c is parsed leaning left; it becomes one step over its operands
        // in their order, so a long chain costs no frame per term.
        step.kind = Node->NodeType == ntAnd ? Kind::And : Kind::Or;
        std::vector<TExpressionNode*> rights;
        TExpressionNode* leftmost = Node;
        // For "a OR b OR c" this collects c and b and stops at a; reading rights backwards then
        // gives a, b, c. The order matters because run() stops at the first operand that decides
        // the answer.
        while (leftmost->NodeType == Node->NodeType) {
          rights.push_back(leftmost->RightOperand);
          leftmost = leftmost->LeftOperand;
        }
        step.operands.push_back(compile(leftmost));
        for (auto it = rights.rbegin(); it != rights.rend(); ++it) step.operands.push_back(compile(*it));
        return add(std::move(step));
      }
      case ntNot: {
        // A run of NOTs is one step that negates or not by the run's parity.
        bool negate = false;
        TExpressionNode* inner = Node;
        while (inner->NodeType == ntNot) {
          negate = !negate;
          inner = inner->LeftOperand;
        }
        step.kind = Kind::Not;
        step.constant = negate;
        step.left = compile(inner);
        return add(std::move(step));
      }
      case ntTrue:
      case ntFalse:
        step.kind = Kind::Constant;
        step.constant = Node->NodeType == ntTrue;
        return add(std::move(step));
      default:
        break;
    }
    TExpressionNode* left = Node->LeftOperand;
    TExpressionNode* right = Node->RightOperand;
    // The step is still of kind Tree here, so whatever does not fit the cases below is answered by
    // Eval.
    if (left == nullptr || right == nullptr || !plainField(left) || !plainValue(right)) return add(std::move(step));
    const Word type = left->FieldDesc->DataType();
    const TVarType constantType = right->Value.VarType();
    const bool numericConstant = constantType == varInt64 || constantType == varDouble;
    // A currency field compares as a currency value only for equality, so that stays with Eval.
    const bool numericField =
        isIntegerField(type) || (isFloatField(type) && (type != dtCurrency || isRelation(Node->NodeType)));
    if ((isRelation(Node->NodeType) || isEquality(Node->NodeType)) && numericConstant && numericField) {
      step.kind = isIntegerField(type) ? Kind::IntegerField : Kind::FloatField;
      step.field = left->FieldDesc;
      step.integerConstant = constantType == varInt64;
      step.integer = step.integerConstant ? right->Value.AsInt64() : 0;
      step.real = step.integerConstant ? static_cast<long double>(step.integer) : right->Value.AsDouble();
    } else if ((Node->NodeType == ntLike || Node->NodeType == ntNotLike || isEquality(Node->NodeType)) &&
               VarIsStr(right->Value) && isTextField(type)) {
      step.kind = Kind::Like;
      step.field = left->FieldDesc;
    }
    return add(std::move(step));
  }

  // The relation of the step's comparison as VarCompareValue finds it, then the answer.
  static bool holds(TExpressionType Type, TVariantRelationship Relation) {
    switch (Type) {
      case ntMore:
        return Relation == vrGreaterThan;
      case ntLess:
        return Relation == vrLessThan;
      case ntMoreEqual:
        return Relation == vrGreaterThan || Relation == vrEqual;
      case ntEqual:
        return Relation == vrEqual;
      case ntNoEqual:
        return Relation != vrEqual;
      // What remains is ntLessEqual, since compile gives numeric steps to the six comparisons
      // alone.
      default:
        return Relation == vrLessThan || Relation == vrEqual;
    }
  }

  static TVariantRelationship floatRelation(long double a, long double b) {
    if (a < b) return vrLessThan;
    if (a > b) return vrGreaterThan;
    // A NaN is neither less, greater nor equal, so it yields vrNotEqual: the orderings and "="
    // fail and "<>" holds.
    return a == b ? vrEqual : vrNotEqual;
  }

  bool relation(const Step& Step) {
    Word type = 0;
    bool isNull = false;
    bool native = true;
    const Byte* value = data_.GetFieldBuf(data_.FilterRecBuf, *Step.field, type, isNull, native);
    // Null equals nothing and differs from everything; no relation holds with it.
    if (isNull) return Step.node->NodeType == ntNoEqual;
    if (Step.kind == Kind::IntegerField) {
      // Unsigned slots need their own read: a byte of 200 taken as signed would come out as -56
      // and sort below zero.
      const Int64 number = type == dtUInt8 || type == dtUInt16 || type == dtUInt32
                               ? static_cast<Int64>(ReadUnsignedSlot(value, type))
                               : ReadSignedSlot(value, type);
      if (Step.integerConstant) {
        const Integer order = OrderOf(number, Step.integer);
        return holds(Step.node->NodeType, order < 0 ? vrLessThan : (order > 0 ? vrGreaterThan : vrEqual));
      }
      return holds(Step.node->NodeType, floatRelation(static_cast<long double>(number), Step.real));
    }
    // A single is widened, not rounded to the constant: a stored 0.1 becomes about 0.10000000149,
    // which is greater than the constant 0.1 and not equal to it.
    const double number = type == dtSingle ? ReadSlotValue<float>(value) : ReadSlotValue<double>(value);
    return holds(Step.node->NodeType, floatRelation(number, Step.real));
  }

  // An equality with a text reads as a LIKE with it as the pattern, except under
  // FilterNoPartialCompare.
  bool like(Step& Step) {
    const TExpressionType nodeType = Step.node->NodeType;
    if (isEquality(nodeType) && data_.FilterNoPartialCompare()) return data_.Eval(Step.node);
    Word type = 0;
    bool isNull = false;
    bool native = true;
    const Byte* value = data_.GetFieldBuf(data_.FilterRecBuf, *Step.field, type, isNull, native);
    if (isNull) return data_.Eval(Step.node);
    const bool caseInsensitive = data_.FilterCaseInsensitive();
    const bool noPartial = data_.FilterNoPartialCompare();
    // The pattern is compiled on the first record that needs it and reused after that. Case
    // folding changes its literals and noPartial changes a trailing "*", so a change in either
    // makes the elements stale.
    if (!Step.built || Step.builtCaseInsensitive != caseInsensitive || Step.builtNoPartial != noPartial) {
      const String pattern = VarToStr(Step.node->RightOperand->Value);
      Step.elements = compileLike(caseInsensitive ? AnsiUpperCase(pattern) : pattern, noPartial);
      Step.built = true;
      Step.builtCaseInsensitive = caseInsensitive;
      Step.builtNoPartial = noPartial;
    }
    if (type == dtWStr || type == dtExtWStr) {
      // Read as GetDataAsVariant reads it, into storage kept from record to record.
      ReadWideSlotText(value, type, text_);
      if (Step.field->Fixed() ? data_.TrimFixedChar() : data_.TrimVarChar()) TrimTrailingBlanks(text_);
    } else {
      Variant text;
      data_.GetDataAsVariant(value, type, Step.field->SubDataType(), Step.field->Length(), Step.field->Fixed(), text,
                             false);
      text_ = VarToStr(text);
    }
    // matchLike takes a view, and the String this conditional yields lives until the statement
    // ends, which is long enough for the call. The pattern was upper-cased under the same option,
    // so both sides agree.
    const bool matched = matchLike(Step.elements, caseInsensitive ? AnsiUpperCase(text_) : text_);
    return nodeType == ntNotLike || nodeType == ntNoEqual ? !matched : matched;
  }

  bool run(std::size_t Index) {
    // steps_ does not change after construction, so the reference holds through nested calls.
    // like() writes its cache into the step and uses text_, so one program cannot serve two
    // evaluations at once.
    Step& step = steps_[Index];
    switch (step.kind) {
      case Kind::And:
        for (const std::size_t operand : step.operands)
          if (!run(operand)) return false;
        return true;
      case Kind::Or:
        for (const std::size_t operand : step.operands)
          if (run(operand)) return true;
        return false;
      case Kind::Not:
        // The constant is true for an odd run of NOTs, and "!=" then flips the answer; for an even
        // run it passes unchanged.
        return run(step.left) != step.constant;
      case Kind::Constant:
        return step.constant;
      case Kind::IntegerField:
      case Kind::FloatField:
        return relation(step);
      case Kind::Like:
        return like(step);
      case Kind::Tree:
        break;
    }
    return data_.Eval(step.node);
  }

  TData& data_;
  std::vector<Step> steps_;
  std::size_t root_ = 0;
  String text_;
};

TFilter::TFilter(TData* Data, const String& Text) : TCondition(Data, Text) {}

// Destroys program_ before the base destructor frees the nodes its steps point at. It is defined
// here, where FilterProgram is a complete type.
TFilter::~TFilter() = default;

void TFilter::ExpressionError() { throw Exception(u"Illegal filter expression"); }

void TFilter::CreateExpression() {
  TCondition::CreateExpression();
  // Compiled after the parse has succeeded, since the steps are built from the finished tree.
  if (Expression() != nullptr) program_ = std::make_unique<FilterProgram>(*FData, Expression());
}

void TFilter::FreeExpression() {
  // The program goes first, as its steps would otherwise hold pointers to deleted nodes.
  program_.reset();
  TCondition::FreeExpression();
}

// FilterRecBuf must already point at the record. With no expression there is no program either,
// and Eval asserts on the null node, so a caller has to check Expression() first.
bool TFilter::Matches() { return program_ != nullptr ? program_->run() : FData->Eval(Expression()); }

// ---- Constraints ----

TConstraint::TConstraint(TData* Data, const String& Text, const String& ConstraintErrorMessage,
                         bool UseCreateExpression)
    : TCondition(Data, Text), FErrorMessage(ConstraintErrorMessage) {
  if (UseCreateExpression) CreateExpression();
}

void TConstraint::ExpressionError() { throw Exception(u"Illegal constraint expression"); }

void TConstraint::CreateExpression() {
  // Cleared before the parse because GetField may set it while names are being resolved.
  FComplexConstraint = false;
  TCondition::CreateExpression();
}

void TConstraint::FreeExpression() {
  TCondition::FreeExpression();
  FComplexConstraint = false;
  // The alias was taken from the old text; the next text must be free to choose its own.
  FAlias.clear();
}

void TConstraint::EmptyConstraint() {
  FreeExpression();
  FErrorMessage.clear();
  FText.clear();
}

void TConstraint::UpdateConstraint(const String& Text, const String& ConstraintErrorMessage) {
  // The text is stored first because CreateExpression parses FText. If it raises, the new text and
  // message stay but no expression is left.
  FText = Text;
  FErrorMessage = ConstraintErrorMessage;
  CreateExpression();
}

void TConstraint::ConstraintError() { throw Exception(FErrorMessage); }

TFieldConstraint::TFieldConstraint(TData* Data, const String& Text, const String& ConstraintErrorMessage,
                                   TFieldDesc* Field, bool UseCreateExpression)
    : TConstraint(Data, Text, ConstraintErrorMessage, false), FField(Field) {
  // The base constructor is told not to parse: while it runs, virtual calls do not reach this
  // class, so names would not go through the GetField below and FField would not be set yet.
  if (UseCreateExpression) CreateExpression();
}

TFieldDesc* TFieldConstraint::GetField(const String& FieldName) {
  if (TFieldDesc* field = FData->FindField(FieldName)) {
    // A reference to a field other than the constrained one, or to any known field when there is
    // none, marks the constraint as complex.
    if (FField == nullptr || !AnsiSameText(FieldName, FField->Name())) FComplexConstraint = true;
    return field;
  }
  if (FAlias.empty()) FAlias = FieldName;
  return AnsiSameText(FieldName, FAlias) ? FField : nullptr;
}

void TFieldConstraint::EmptyConstraint() {
  TConstraint::EmptyConstraint();
  FField = nullptr;
}

void TFieldConstraint::UpdateConstraint(const String& Text, const String& ConstraintErrorMessage, TFieldDesc* Field) {
  // Set before the parse, during which GetField compares names with this field and returns it for
  // the alias.
  FField = Field;
  TConstraint::UpdateConstraint(Text, ConstraintErrorMessage);
}

// ---- Evaluation ----

bool TData::MatchLikePattern(const String& Value, const String& Pattern) const {
  // Compiles the pattern on each call; the filter program keeps its elements instead.
  return matchLike(compileLike(Pattern, FFilterNoPartialCompare), Value);
}

// Answers a condition node for the record at FilterRecBuf. When ValuePtr is given, ConstraintField
// takes its value from there, so a new value can be tested against the rest of the record.
// Recursion follows nesting, not the length of a chain.
bool TData::Eval(TExpressionNode* Node, const TFieldDesc* ConstraintField, const void* ValuePtr) {
  VELMORA_ASSERT(Node != nullptr, u"MemData: an empty expression node");
  switch (Node->NodeType) {
    case ntAnd:
    case ntOr: {
      // The chain leaning left is walked in a loop, its operands taken in their order.
      const bool isAnd = Node->NodeType == ntAnd;
      std::vector<TExpressionNode*> rights;
      TExpressionNode* leftmost = Node;
      while (leftmost->NodeType == Node->NodeType) {
        rights.push_back(leftmost->RightOperand);
        leftmost = leftmost->LeftOperand;
      }
      // isAnd is also the answer that keeps the chain going: AND stops at the first false and
      // returns false, OR stops at the first true and returns true.
      if (Eval(leftmost, ConstraintField, ValuePtr) != isAnd) return !isAnd;
      for (auto it = rights.rbegin(); it != rights.rend(); ++it)
        if (Eval(*it, ConstraintField, ValuePtr) != isAnd) return !isAnd;
      return isAnd;
    }
    case ntNot: {
      bool negate = false;
      while (Node->NodeType == ntNot) {
        negate = !negate;
        Node = Node->LeftOperand;
      }
      return Eval(Node, ConstraintField, ValuePtr) != negate;
    }
    case ntTrue:
      return true;
    case ntFalse:
      return false;
    case ntEqual:
    case ntMore:
    case ntLess:
    case ntMoreEqual:
    case ntLessEqual:
    case ntNoEqual:
    case ntLike:
    case ntNotLike:
    case ntIn:
    case ntNotIn:
      break;
    default:
      VELMORA_ASSERT(false, u"MemData: a value node used as a condition");
  }
  TExpressionNode* left = Node->LeftOperand;
  TExpressionNode* right = Node->RightOperand;
  VELMORA_ASSERT(left != nullptr && right != nullptr, u"MemData: a comparison without operands");
  auto operand = [&](TExpressionNode* node) {
    Variant value;
    if (node->NodeType == ntField) {
      const TFieldDesc& field = *node->FieldDesc;
      // Fields are matched by descriptor address, so ConstraintField must be the same object that
      // GetField put in the tree.
      if (ValuePtr != nullptr && &field == ConstraintField) {
        // The value being put is in the framework layout: dates are day or millisecond
        // counts there and a Variant is the Variant itself, not the slot's object.
        Word type = field.DataType();
        const Byte* buffer = static_cast<const Byte*>(ValuePtr);
        // Holds a date converted to the record's form. It is declared outside the branch because
        // buffer still points at it when GetDataAsVariant reads.
        Byte stamp[sizeof(double)] = {};
        if (type == dtExtAStr) type = dtAStr;
        if (type == dtExtWStr) type = dtWStr;
        if (type == dtExtVarBytes) type = dtVarBytes;
        if (isDateKind(type)) {
          PutDateToBuf(stamp, ValuePtr, field.HasParent(),
                       type == dtDate ? dfDate : (type == dtTime ? dfTime : dfMSecs));
          buffer = stamp;
        }
        if (type == dtVariant)
          value = *static_cast<const Variant*>(ValuePtr);
        else
          GetDataAsVariant(buffer, type, field.SubDataType(), field.Length(), field.Fixed(), value,
                           FFilterUseRollBack);
      } else {
        GetMappedFieldAsVariant(field, FilterRecBuf, value, FFilterUseRollBack);
      }
    } else if (node->NodeType == ntValue) {
      value = node->Value;
    }
    return value;
  };
  Variant a = operand(left);
  Variant b = operand(right);
  auto asDate = [](const Variant& text) {
    TDateTime date = 0;
    if (TryStrToDateTime(text.AsString(), date)) return Variant::FromDate(date);
    return Variant::FromDate(VarToDateTime(text));
  };
  const bool leftIsDate = left->NodeType == ntField && isDateKind(left->FieldDesc->DataType());
  const bool rightIsDate = right->NodeType == ntField && isDateKind(right->FieldDesc->DataType());
  // A text opposite a date field is turned into a date first, so the two compare as moments and
  // not as strings.
  if (leftIsDate && VarIsStr(b)) b = asDate(b);
  if (rightIsDate && VarIsStr(a)) a = asDate(a);
  if (FFilterCaseInsensitive) {
    if (VarIsStr(a)) a = AnsiUpperCase(a.AsString());
    if (VarIsStr(b)) b = AnsiUpperCase(b.AsString());
    if (VarIsArray(b)) {
      // The elements of an IN list are folded too, otherwise an upper-cased field value would miss
      // its lower-case items.
      for (Integer i = VarArrayLowBound(b, 1); i <= VarArrayHighBound(b, 1); ++i) {
        const Variant element = VarArrayGet(b, {i});
        if (VarIsStr(element)) VarArrayPut(b, Variant(AnsiUpperCase(element.AsString())), {i});
      }
    }
  }
  auto applyCase = [](TExpressionNode* node, Variant& value) {
    if (node->NodeType != ntField && node->NodeType != ntValue) return;
    // A null is left as it is, so the null rules below still apply under LOWER and UPPER.
    if (node->LeftOperand == nullptr || VarIsNull(value)) return;
    if (node->LeftOperand->NodeType == ntLower) value = AnsiLowerCase(value.AsString());
    if (node->LeftOperand->NodeType == ntUpper) value = AnsiUpperCase(value.AsString());
  };
  applyCase(left, a);
  applyCase(right, b);

  const TExpressionType type = Node->NodeType;
  switch (type) {
    case ntMore:
    case ntLess:
    case ntMoreEqual:
    case ntLessEqual: {
      // No ordering holds with a null on either side, which is also what relation() answers.
      if (VarIsNull(a) || VarIsNull(b)) return false;
      const TVariantRelationship relation = VarCompareValue(a, b);
      if (type == ntMore) return relation == vrGreaterThan;
      if (type == ntLess) return relation == vrLessThan;
      if (type == ntMoreEqual) return relation == vrGreaterThan || relation == vrEqual;
      return relation == vrLessThan || relation == vrEqual;
    }
    default:
      break;
  }
  // Equality, LIKE and IN share one loop: IN supplies each element of its list, the others their
  // single right value, and one match is enough.
  std::vector<Variant> candidates;
  if ((type == ntIn || type == ntNotIn) && VarIsArray(b)) {
    for (Integer i = VarArrayLowBound(b, 1); i <= VarArrayHighBound(b, 1); ++i) candidates.push_back(VarArrayGet(b, {i}));
  } else {
    candidates.push_back(b);
  }
  const bool boolField = (left->NodeType == ntField && left->FieldDesc->DataType() == dtBool) ||
                         (right->NodeType == ntField && right->FieldDesc->DataType() == dtBool);
  const bool patternKind = type == ntLike || type == ntNotLike;
  bool matched = false;
  for (const Variant& candidate : candidates) {
    // Text is matched as a pattern, so name = 'ab*' accepts "abc" unless FilterNoPartialCompare is
    // set; LIKE and NOT LIKE ignore that option here. A number on the left is compared through its
    // text, as in 123 LIKE '1%', but not for "=".
    if ((!FFilterNoPartialCompare || patternKind) && (VarIsStr(a) || (VarIsStr(candidate) && type != ntEqual)))
      matched = MatchLikePattern(VarToStr(a), VarToStr(candidate));
    else if (boolField && !VarIsNull(a) && !VarIsNull(candidate))
      matched = a.AsBoolean() == candidate.AsBoolean();
    else
      matched = a == candidate;
    if (matched) break;
  }
  // The negative forms invert the combined result, so NOT IN holds when no element matched. A null
  // field differs from a given number for the same reason.
  return type == ntNoEqual || type == ntNotLike || type == ntNotIn ? !matched : matched;
}

void TData::CheckConstraint(const TFieldDesc& Field, Byte* RecBuf, const void* ValuePtr, TFieldConstraint& Constraint) {
  // Eval reads the other fields of the constraint from this record; FilterRecBuf keeps pointing at
  // it afterwards.
  FilterRecBuf = RecBuf;
  if (Constraint.Expression() != nullptr && !Eval(Constraint.Expression(), &Field, ValuePtr))
    Constraint.ConstraintError();
}

void TData::CheckConstraints(Byte* RecBuf, TCRObjectList& ConstraintList) {
  for (Integer i = 0; i < ConstraintList.Count(); ++i) {
    // The cast is unchecked, so the list may hold nothing but TConstraint objects. ConstraintError
    // raises, so the first constraint that fails in list order decides the message and the later
    // ones are not evaluated.
    auto* constraint = static_cast<TConstraint*>(ConstraintList.Items(i));
    FilterRecBuf = RecBuf;
    if (constraint->Expression() != nullptr && !Eval(constraint->Expression())) constraint->ConstraintError();
  }
}

}  // namespace velmora::dac
