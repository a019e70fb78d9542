/*
 * Translates script source into an XML program tree by interpreting a grammar that is XML itself.
 * SelectLanguage compiles the grammar into linked elements and sets up the tokenizer; it has to
 * run before MakeILScript, which walks the elements from the program rule by recursive descent and
 * goes back in the source when an alternative fails. Output gathers as XML text in lines_, where a
 * finished rule wraps the lines written since it began, and is loaded into ilScript_ only on
 * success. Errors wait in pendingMsg_ and pendingPos_ until they are copied to program_. Units are
 * translated by a nested parser and spliced into lines_.
 */
#include "script/fsILParser.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "script/fsMessages.h"
#include "script/fsTools.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

// Rule nesting beyond this depth is refused as a syntax error instead of exhausting the stack.
// An else-if arm or a nested if costs 12 to 18 levels, so a few hundred of them pass; with the
// sanitizers' larger frames the main thread's stack held 8,000 to 12,000 levels, and several times
// as many without them.
constexpr int kMaxNesting = 6000;
constexpr char16_t kNestingTooDeep[] = u"Program nested too deeply";

struct NestingTooDeep {};

// Counts one level of evaluateElement for as long as it lives. depth is the parser's own counter,
// so unwinding brings it back to its value before the call.
class NestingGuard {
 public:
  explicit NestingGuard(int& depth) : depth_(depth) {
    if (++depth_ > kMaxNesting) {
      // A constructor that throws gets no destructor call, so the count is taken back here.
      --depth_;
      throw NestingTooDeep{};
    }
  }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& depth_;
};

std::istringstream utf8Stream(const String& text) { return std::istringstream(StringToUTF8(text)); }

// text comes before pos so that leafText finds the quote and blank that end the value.
String leafLine(const String& name, const String& value, const String& pos) {
  return u"<" + name + u" text=\"" + EscapeXMLText(value) + u"\" pos=\"" + pos + u"\"/>";
}

// The value of a leaf line's text attribute, up to the quote that a blank follows.
String leafText(const String& line) {
  std::size_t start = line.find(u"text=\"");
  if (start == String::npos) return String();
  start += 6;
  std::size_t end = line.find(u"\" ", start);
  if (end == String::npos) return String();
  return line.substr(start, end - start);
}

// Whether the lines from first on are exactly one element of that name. A rule that wraps
// such a line in the same name again (a statement keyword before an assignment) would nest
// an assignment in an assignment, which no loader reads.
bool isOneElement(const std::vector<String>& lines, std::size_t first, const String& name) {
  if (lines.size() < first + 2) return false;
  if (lines[first].rfind(u"<" + name + u" ", 0) != 0 || lines.back() != u"</" + name + u">") return false;
  for (std::size_t i = first + 1; i + 1 < lines.size(); ++i) {
    // Two elements side by side also begin and end with the right lines; the closing line between
    // them gives them away.
    if (lines[i] == u"</" + name + u">") return false;
  }
  return true;
}

enum class ElementKind {
  Rule, Char, Keyword, Ident, Number, String, FRString, Eol,
  Sequence, Switch, OptionalSwitch, Optional, Loop, OptionalLoop, Reference
};

ElementKind kindOf(const String& lowerName) {
  static const std::pair<const char16_t*, ElementKind> builtIns[] = {
      {u"char", ElementKind::Char},         {u"keyword", ElementKind::Keyword},
      {u"ident", ElementKind::Ident},       {u"number", ElementKind::Number},
      {u"string", ElementKind::String},     {u"frstring", ElementKind::FRString},
      {u"eol", ElementKind::Eol},           {u"sequence", ElementKind::Sequence},
      {u"switch", ElementKind::Switch},     {u"optionalswitch", ElementKind::OptionalSwitch},
      {u"optional", ElementKind::Optional}, {u"loop", ElementKind::Loop},
      {u"optionalloop", ElementKind::OptionalLoop},
  };
  for (const auto& [name, kind] : builtIns) {
    if (lowerName == name) return kind;
  }
  return ElementKind::Reference;
}

// A token element matches any token when it names no text; the grammar texts are ASCII.
bool tokenMatches(const String& token, const String& text, bool caseSensitive) {
  if (token.empty()) return false;
  if (text.empty()) return true;
  // text was lower-cased by compileGrammar, so in a case-sensitive language only a lower-case
  // token can match it.
  return caseSensitive ? token == text : SameText(token, text);
}

[[noreturn]] void raiseInvalidLanguage() { throw Exception(SInvalidLanguage); }

}  // namespace

// A grammar node with its attributes read once. elements_ owns the nodes, and the pointers between
// them hold until the next SelectLanguage clears it.
struct TfsILParser::GrammarElement {
  ElementKind kind = ElementKind::Reference;
  bool isRule = false;
  String name;     // lower-cased
  String text;     // lower-cased: the token's required text, or a loop's separator
  String node;     // lower-cased
  String add;
  String addText;
  bool hasAddText = false;
  String errorId;
  bool terminating = false;  // term="1"
  bool skipSpaces = true;    // a char without skip="0"
  bool clearsError = false;  // a loop with skip="1"
  // The rule definition a reference names; none when no rule bears the name, and reaching
  // such a reference raises.
  const GrammarElement* rule = nullptr;
  std::vector<const GrammarElement*> children;
};

TfsILParser::TfsILParser(TfsScriptContext& program) : program_(program) {}

TfsILParser::~TfsILParser() = default;

// Copies a grammar node and, by recursion, its children into elements_. Only the root's children
// are compiled with isRule set, and they are Rule whatever their name, even one such as "char".
TfsILParser::GrammarElement* TfsILParser::compileGrammar(TfsXMLItem* item, bool isRule) {
  auto element = std::make_unique<GrammarElement>();
  GrammarElement* e = element.get();
  elements_.push_back(std::move(element));
  e->isRule = isRule;
  e->name = LowerCase(item->Name());
  e->kind = isRule ? ElementKind::Rule : kindOf(e->name);
  e->text = LowerCase(item->Prop(u"text"));
  e->node = LowerCase(item->Prop(u"node"));
  e->add = item->Prop(u"add");
  e->hasAddText = item->PropExists(u"addtext");
  e->addText = item->Prop(u"addtext");
  e->errorId = item->Prop(u"err");
  e->terminating = item->Prop(u"term") == u"1";
  e->skipSpaces = item->Prop(u"skip") != u"0";
  e->clearsError = item->Prop(u"skip") == u"1";
  for (int i = 0; i < item->Count(); ++i) e->children.push_back(compileGrammar(item->Items(i), false));
  return e;
}

void TfsILParser::SelectLanguage(const String& languageName) {
  parser_.Clear();
  // Clear keeps these; a language named by a language line must not inherit them from the
  // language it replaces.
  parser_.SetCaseSensitive(false);
  parser_.SetCommentLine2(String());
  needDeclareVars_ = true;

  langName_ = languageName;
  String grammar = GetLanguageGrammar(languageName);
  std::istringstream stream = utf8Stream(grammar);
  grammar_.LoadFromStream(stream);
  root_ = grammar_.Root();
  // Without this, a grammar with no errors block would keep a pointer into the tree of the
  // language before.
  errors_ = nullptr;

  // Every child of the root is a rule definition by its position; references are bound to
  // them by name (ignoring case, the first of a name wins).
  elements_.clear();
  std::vector<GrammarElement*> rules;
  // rules runs parallel to the root's children, so an index from Find works for both. The parser
  // and types blocks are compiled as well, and children of theirs that name no rule do no harm, as
  // an unbound reference raises only when evaluated.
  for (int i = 0; i < root_->Count(); ++i) rules.push_back(compileGrammar(root_->Items(i), true));
  for (const auto& element : elements_) {
    if (element->kind != ElementKind::Reference) continue;
    int index = root_->Find(element->name);
    if (index >= 0) element->rule = rules[static_cast<std::size_t>(index)];
  }
  int programIndex = root_->Find(u"program");
  programRule_ = programIndex < 0 ? nullptr : rules[static_cast<std::size_t>(programIndex)];

  int parserIndex = root_->Find(u"parser");
  if (parserIndex >= 0) {
    TfsXMLItem* block = root_->Items(parserIndex);
    for (int i = 0; i < block->Count(); ++i) {
      TfsXMLItem* setting = block->Items(i);
      String name = LowerCase(setting->Name());
      String value = setting->Prop(u"text");
      if (name == u"identchars") {
        parser_.ConstructCharset(value);
      } else if (name == u"commentline1") {
        parser_.SetCommentLine1(value);
      } else if (name == u"commentline2") {
        parser_.SetCommentLine2(value);
      } else if (name == u"commentblock1") {
        parser_.SetCommentBlock1(value);
      } else if (name == u"commentblock2") {
        parser_.SetCommentBlock2(value);
      } else if (name == u"stringquotes") {
        parser_.SetStringQuotes(value);
      } else if (name == u"hexsequence") {
        parser_.SetHexSequence(value);
      } else if (name == u"specstrchar") {
        if (value == u"1") parser_.SetSpecStrChar(true);
      } else if (name == u"declarevars") {
        if (value == u"0") needDeclareVars_ = false;
      } else if (name == u"skipeol") {
        if (value == u"0") parser_.SetSkipEOL(false);
      } else if (name == u"skipchar") {
        parser_.SetSkiPChar(value);
      } else if (name == u"casesensitive") {
        if (value == u"1") parser_.SetCaseSensitive(true);
      } else if (name == u"keywords") {
        for (int k = 0; k < setting->Count(); ++k) parser_.AddKeyword(setting->Items(k)->Name());
      } else if (name == u"errors") {
        errors_ = setting;
      }
    }
  }
  // Done after the settings, because it extends the character set that an identchars entry may
  // just have built.
  if (program_.ExtendedCharset) {
    TfsIdentifierCharset charset = parser_.IdentifierCharset();
    for (int c = 128; c < 256; ++c) charset.set(static_cast<std::size_t>(c));
    parser_.SetIdentifierCharset(charset);
  }
}

const TfsILParser::GrammarElement& TfsILParser::programRule() const {
  if (programRule_ == nullptr) raiseInvalidLanguage();
  return *programRule_;
}

String TfsILParser::errorText(const String& id) const {
  if (errors_ == nullptr) return String();
  int index = errors_->Find(id);
  return index < 0 ? String() : errors_->Items(index)->Prop(u"text");
}

// Resets the state of the last run, follows an optional #language line, evaluates the program rule
// and publishes the outcome in program_. usesList_ is not reset, which lets includeUnit fill it
// beforehand.
bool TfsILParser::MakeILScript(const String& text) {
  lines_.clear();
  pendingMsg_.clear();
  pendingPos_.clear();
  terminating_ = false;
  unitFailed_ = false;
  if (root_ == nullptr) raiseInvalidLanguage();

  parser_.SetText(text);
  int start = 1;
  if (parser_.GetChar() == u"#" && SameText(parser_.GetIdent(), u"language")) {
    // The language line may end in CR LF, CR or LF.
    auto from = static_cast<std::size_t>(parser_.Position() - 1);
    std::size_t lineEnd = text.find_first_of(u"\r\n", from);
    SelectLanguage(Trim(text.substr(from, lineEnd == String::npos ? String::npos : lineEnd - from)));
    if (lineEnd == String::npos) {
      start = static_cast<int>(text.size()) + 1;
    } else {
      bool crlf = text[lineEnd] == u'\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == u'\n';
      // With "#language X\r\nbegin" lineEnd is 11, the CR, and start becomes 14, the position of
      // the b; with a lone LF it becomes 13.
      start = static_cast<int>(lineEnd) + (crlf ? 3 : 2);
    }
  }

  bool succeeded = false;
  try {
    parser_.SetPosition(start);
    succeeded = evaluateElement(programRule());
    if (pendingMsg_.empty()) {
      if (succeeded) {
        checkTrailingText(static_cast<int>(text.size()));
      } else {
        // A start rule that fails without a message still says where the source went wrong.
        parser_.SetPosition(start);
        parser_.SkipSpaces();
        if (parser_.Position() <= static_cast<int>(text.size())) {
          pendingMsg_ = errorText(u"err3");
          pendingPos_ = parser_.GetXYPosition();
        }
      }
    }
  } catch (const NestingTooDeep&) {
    succeeded = false;
    pendingMsg_ = kNestingTooDeep;
    pendingPos_ = parser_.GetXYPosition();
  }

  // A pending message fails the program even when the rules matched. unitFailed_ is checked apart
  // because a loop may have cleared the message of a failed unit.
  bool result = succeeded && pendingMsg_.empty() && !unitFailed_;
  if (result) {
    // Loops clear only the message, so a position may be left over.
    pendingPos_.clear();
    buildILDocument();
  }
  program_.ErrorPos = pendingPos_;
  program_.ErrorMsg = pendingMsg_;
  return result;
}

void TfsILParser::checkTrailingText(int textSize) {
  // A program closed by its own end mark (as "end." is) ignores what follows it; any other
  // text that the start rule left unread is an error.
  const GrammarElement& program = programRule();
  if (!program.children.empty() && program.children.back()->kind == ElementKind::Char) return;
  int end = parser_.Position();
  parser_.SkipSpaces();
  if (parser_.Position() <= textSize) {
    pendingMsg_ = errorText(u"err3");
    pendingPos_ = parser_.GetXYPosition();
  }
  parser_.SetPosition(end);
}

void TfsILParser::buildILDocument() {
  String document = u"<?xml version=\"1.0\"?>\r\n<program>\r\n";
  for (const String& line : lines_) document += line + u"\r\n";
  document += u"</program>\r\n";
  std::istringstream stream = utf8Stream(document);
  ilScript_.LoadFromStream(stream);
  auto types = std::make_unique<TfsXMLItem>();
  // Copied, so that the program tree has its own types and does not depend on the grammar.
  types->Assign(root_->FindItem(u"types"));
  ilScript_.Root()->AddItem(std::move(types));
}

String TfsILParser::readToken(const GrammarElement& element) {
  switch (element.kind) {
    case ElementKind::Char:
      if (element.skipSpaces) parser_.SkipSpaces();
      return parser_.GetChar();
    case ElementKind::Keyword:
      return parser_.GetWord();
    case ElementKind::Ident:
      return parser_.GetIdent();
    case ElementKind::Number:
      return parser_.GetNumber();
    case ElementKind::String:
      return parser_.GetString();
    default: {
      String raw = parser_.GetFRString();
      emitFRString(raw);
      return raw;
    }
  }
}

// Tries one element at the current position. A match leaves the position after what was read, and
// false leaves it where it was, so callers can try the next alternative at once. Switches,
// optionals and loops return from their case and thus skip the node and add handling below.
bool TfsILParser::evaluateElement(const GrammarElement& element) {
  NestingGuard guard(depth_);
  const int startPos = parser_.Position();
  const std::size_t startLine = lines_.size();

  bool matched = false;
  String token;
  switch (element.kind) {
    case ElementKind::Rule:
    case ElementKind::Sequence:
      matched = true;
      break;
    case ElementKind::Char:
    case ElementKind::Keyword:
    case ElementKind::Ident:
    case ElementKind::Number:
    case ElementKind::String:
    case ElementKind::FRString:
      token = readToken(element);
      matched = tokenMatches(token, element.text, parser_.CaseSensitive());
      break;
    case ElementKind::Eol:
      matched = parser_.GetEOL();
      break;
    case ElementKind::Switch:
    case ElementKind::OptionalSwitch:
      return evaluateSwitch(element, startPos);
    case ElementKind::Optional:
      // All children or none: with the second of three failing, the position goes back to before
      // the first, and the optional still succeeds.
      for (const GrammarElement* child : element.children) {
        if (!evaluateElement(*child)) {
          parser_.SetPosition(startPos);
          break;
        }
      }
      return true;
    case ElementKind::Loop:
    case ElementKind::OptionalLoop:
      return evaluateLoop(element);
    case ElementKind::Reference:
      if (element.rule == nullptr) raiseInvalidLanguage();
      matched = evaluateElement(*element.rule);
      break;
  }

  if (!matched) {
    recordError(element, startPos);
  } else {
    // A reference with a node wraps the output of its rule here, before its own leaf and children
    // are added, so those follow the wrapper. A rule is wrapped only at the end and encloses them.
    if (!element.isRule) closeRuleOutput(element, startPos, startLine, true);
    if (!element.add.empty()) emitLeaf(element, token);
    for (const GrammarElement* child : element.children) {
      if (!evaluateElement(*child)) {
        matched = false;
        break;
      }
    }
  }

  if (!matched) parser_.SetPosition(startPos);
  if (element.isRule) closeRuleOutput(element, startPos, startLine, matched);
  return matched;
}

bool TfsILParser::evaluateSwitch(const GrammarElement& element, int startPos) {
  // The first match wins, so the order in the grammar decides. No reset is needed between tries,
  // since a failed child has restored the position itself.
  for (const GrammarElement* child : element.children) {
    if (evaluateElement(*child)) return true;
  }
  if (element.kind == ElementKind::OptionalSwitch) return true;
  recordError(element, startPos);
  parser_.SetPosition(startPos);
  return false;
}

// Repeats the children as a group. A failure in the first round fails the loop, while one in a
// later round just ends it. With the separator ";" and a child that does not match "end", the text
// "a; b; end" takes three rounds: the third fails, the loop succeeds and the last ";" stays read.
bool TfsILParser::evaluateLoop(const GrammarElement& element) {
  const int loopStart = parser_.Position();
  int iterations = 0;
  bool lastResult = false;
  int afterPos = loopStart;
  for (;;) {
    ++iterations;
    const int iterationStart = parser_.Position();
    lastResult = true;
    for (const GrammarElement* child : element.children) {
      if (!evaluateElement(*child)) {
        lastResult = false;
        break;
      }
    }
    afterPos = parser_.Position();
    if (!lastResult) break;
    if (!element.text.empty()) {
      parser_.SkipSpaces();
      if (parser_.GetChar() != element.text) {
        parser_.SetPosition(afterPos);
        break;
      }
    }
    if (parser_.Position() == iterationStart) break;  // an iteration that reads nothing ends the loop
  }

  bool result = lastResult;
  if (iterations > 1) {
    result = true;
    parser_.SetPosition(afterPos);
    // The error of the element that ended a list is no error of the program.
    if (element.clearsError || terminating_) pendingMsg_.clear();
  }
  if (!result) {
    parser_.SetPosition(loopStart);
    if (element.kind == ElementKind::OptionalLoop) return true;
  }
  return result;
}

// hasAddText is tested rather than the text itself, so an empty addtext still replaces the token.
// The position is the one after the token.
void TfsILParser::emitLeaf(const GrammarElement& element, const String& token) {
  lines_.push_back(leafLine(element.add, element.hasAddText ? element.addText : token, parser_.GetXYPosition()));
}

// Keeps the first message while one is pending. A message recorded in an alternative that is given
// up later still fails the program, unless a loop clears it, so err suits elements that come after
// the point where the alternative is certain.
void TfsILParser::recordError(const GrammarElement& element, int startPos) {
  if (element.errorId.empty() || !pendingMsg_.empty()) return;
  String message = errorText(element.errorId);
  if (message.empty()) return;
  pendingMsg_ = message;
  int current = parser_.Position();
  // The message points at the first text after blanks where the element began, not at where
  // reading stopped.
  parser_.SetPosition(startPos);
  parser_.SkipSpaces();
  pendingPos_ = parser_.GetXYPosition();
  parser_.SetPosition(current);
  terminating_ = element.terminating;
}

// Wraps the lines from startLine on in the element's node, or drops them if the rule failed. It
// works afterwards since only then is the outcome known, and with it the end position that an expr
// stores as pos1. Inserting at startLine shifts only lines at or after it, so the startLine of
// enclosing rules stays right.
void TfsILParser::closeRuleOutput(const GrammarElement& element, int startPos, std::size_t startLine,
                                  bool success) {
  const String& node = element.node;
  if (node == u"uses") {
    includeUnits(startLine);
    return;
  }
  if (node.empty()) return;
  if (!success) {
    lines_.resize(startLine);
    return;
  }
  if (node == u"assignstmt" && isOneElement(lines_, startLine, node)) return;
  int current = parser_.Position();
  parser_.SetPosition(startPos);
  parser_.SkipSpaces();
  String opening = u"<" + node + u" pos=\"" + parser_.GetXYPosition() + u"\"";
  parser_.SetPosition(current);
  if (node == u"expr") opening += u" pos1=\"" + parser_.GetXYPosition() + u"\"";
  opening += u">";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(startLine), opening);
  lines_.push_back(u"</" + node + u">");
}

void TfsILParser::emitFRString(const String& rawText) {
  // A call of Get with the raw text as its one string argument.
  String pos = u" pos=\"" + parser_.GetXYPosition() + u"\"";
  lines_.push_back(u"<dsgn" + pos + u">");
  lines_.push_back(u"<node text=\"Get\"" + pos + u"/>");
  lines_.push_back(u"<expr" + pos + u">");
  lines_.push_back(u"<string text=\"" + EscapeXMLText(u"'" + rawText + u"'") + u"\"" + pos + u"/>");
  lines_.push_back(u"</expr>");
  lines_.push_back(u"</dsgn>");
}

void TfsILParser::includeUnits(std::size_t startLine) {
  // The clause's file names, last first; each unit's program takes the place of the clause.
  std::vector<String> names;
  for (std::size_t i = lines_.size(); i > startLine; --i) {
    String quoted = UnescapeXMLText(leafText(lines_[i - 1]));
    // The leaf holds the name with its quotes, so 'a.pas' gives a.pas; anything shorter than two
    // characters gives an empty name.
    names.push_back(quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : String());
  }
  lines_.resize(startLine);
  std::size_t lineIndex = startLine;
  for (const String& name : names) {
    // An included unit takes three entries: opening, whole unit text, closing. A skipped one takes
    // none. For 'a', 'b' the result holds b and then a.
    if (includeUnit(name, lineIndex)) lineIndex += 3;
  }
}

bool TfsILParser::includeUnit(const String& name, std::size_t lineIndex) {
  for (const String& used : usesList_) {
    if (SameText(used, name)) return false;
  }
  // Listed before it is parsed, so units that use each other do not recurse without end.
  usesList_.push_back(name);

  String unitText;
  if (program_.GetUnitText) {
    program_.GetUnitText(name, unitText);
  } else {
    unitText = readUnitFile(name);
  }

  String unitIL;
  if (!unitText.empty()) {
    TfsILParser unitParser(program_);
    unitParser.unitName_ = name;
    // The unit is parsed on the same stack, so its nesting counts on from here.
    unitParser.depth_ = depth_;
    // The unit starts in this parser's language; a #language line of its own changes only
    // unitParser.
    unitParser.SelectLanguage(langName_);
    unitParser.usesList_ = usesList_;
    if (unitParser.MakeILScript(unitText)) {
      // Brings back the units included further down, so that a later clause does not repeat them.
      usesList_ = unitParser.usesList_;
      std::ostringstream saved;
      unitParser.ilScript_.SaveToStream(saved);
      String document = UTF8ToString(saved.str());
      std::size_t headerEnd = document.find(u"?>");
      // An XML declaration may stand only at the start of a document, and this text goes inside
      // another.
      unitIL = headerEnd == String::npos ? document : document.substr(headerEnd + 2);
    } else {
      // The nested run left its error in program_. It is taken over here because the end of the
      // outer run writes program_ again.
      pendingMsg_ = program_.ErrorMsg;
      pendingPos_ = program_.ErrorPos;
      unitFailed_ = true;
      // The innermost failing unit reports first, and its name is kept.
      if (program_.ErrorUnit.empty()) program_.ErrorUnit = name;
    }
  }
  auto at = lines_.begin() + static_cast<std::ptrdiff_t>(lineIndex);
  at = lines_.insert(at, u"<uses unit=\"" + EscapeXMLText(name) + u"\">");
  at = lines_.insert(at + 1, unitIL);
  lines_.insert(at + 1, u"</uses>");
  return true;
}

// Searches the include folders in order. If none has the file, folder is the last one tried, and
// the error names that path; with no folders the name is used as it is.
String TfsILParser::readUnitFile(const String& name) const {
  String folder;
  for (String entry : program_.IncludePath) {
    // An empty entry gets no slash, which would turn it into the root folder.
    if (!entry.empty() && entry.back() != u'/') entry += u'/';
    folder = entry;
    if (FileExists(entry + name)) break;
  }
  String fileName = folder + name;
  std::ifstream file(ToSystemPath(fileName), std::ios::binary);
  if (!file) {
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + UTF8ToString(std::strerror(errno)));
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return UTF8ToString(bytes);
}

}  // namespace velmora::script
