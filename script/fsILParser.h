#pragma once
// Translation of script source into the intermediate program: the selected language's grammar
// is interpreted over the tokenizer, and the lines its rules emit become an XML document.

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Types.h"
#include "script/fsParser.h"
#include "script/fsXML.h"

namespace velmora::script {

using rtl::String;

// What a translation reads from the script it works for, and where it leaves its errors.
class TfsScript;
class TfsCustomVariable;
class TfsDesignator;
class TfsExpression;
class TfsSetExpression;
class TfsStatement;
class TfsCaseSelector;
class TfsCaseStmt;
class TfsProcVariable;
class TfsWithStmt;

// How a designator ends: plain, as the class and constructor of a "new", or as the object
// and destructor of a "delete".
enum TfsEmitOp { emNone, emCreate, emFree };

struct TfsScriptContext {
  bool ExtendedCharset = false;
  // Folders searched in order for a used unit's file.
  std::vector<String> IncludePath;
  // Supplies the text of a used unit; when unset the unit is read from IncludePath.
  std::function<void(const String& unitName, String& unitText)> GetUnitText;
  String ErrorMsg;
  String ErrorPos;
  String ErrorUnit;
};

class TfsILParser {
 public:
  explicit TfsILParser(TfsScriptContext& program);
  // A parser that can also build the program objects into the script.
  explicit TfsILParser(TfsScript& program);
  ~TfsILParser();
  TfsILParser(const TfsILParser&) = delete;
  TfsILParser& operator=(const TfsILParser&) = delete;

  // Loads the language's grammar and configures the tokenizer from it. An unregistered
  // name raises SLangNotFound.
  void SelectLanguage(const String& languageName);
  // True when the program was translated into ILScript without a syntax error. Either way the
  // first error's text and "line:column" are left in the context (empty on success).
  // An invalid grammar and a unit file that cannot be opened raise.
  bool MakeILScript(const String& text);

  // Builds the program objects of ILScript into the script. A semantic error stops loading
  // and is left in ErrorMsg, ErrorPos (the element being read) and ErrorUnit; what was built
  // before it stays in the script.
  void ParseILScript();
  // The designator of a "dsgn" element, resolved against prog's names.
  std::unique_ptr<TfsDesignator> DoDesignator(TfsXMLItem* xi, TfsScript* prog, TfsEmitOp emitOp);

  TfsXMLDocument& ILScript() { return ilScript_; }
  const String& LangName() const { return langName_; }
  bool NeedDeclareVars() const { return needDeclareVars_; }
  // Units already translated, each once per program.
  std::vector<String>& UsesList() { return usesList_; }

 private:
  // A grammar element with its attributes read once, so that the recursive interpreter keeps
  // small frames and does not parse attribute texts on every visit.
  struct GrammarElement;

  GrammarElement* compileGrammar(TfsXMLItem* item, bool isRule);
  const GrammarElement& programRule() const;
  String errorText(const String& id) const;
  bool evaluateElement(const GrammarElement& element);
  bool evaluateSwitch(const GrammarElement& element, int startPos);
  bool evaluateLoop(const GrammarElement& element);
  String readToken(const GrammarElement& element);
  void emitLeaf(const GrammarElement& element, const String& token);
  void recordError(const GrammarElement& element, int startPos);
  void closeRuleOutput(const GrammarElement& element, int startPos, std::size_t startLine, bool success);
  void emitFRString(const String& rawText);
  void includeUnits(std::size_t startLine);
  bool includeUnit(const String& name, std::size_t lineIndex);
  String readUnitFile(const String& name) const;
  void checkTrailingText(int textSize);
  void buildILDocument();

  // Loading (fsILParserLoad.cpp).
  struct WithEntry {
    String name;
    TfsWithStmt* statement;
  };
  void loadBlock(TfsXMLItem* block, TfsScript* script);
  void declareRoutines(TfsXMLItem* element, TfsScript* script);
  void declareRoutine(TfsXMLItem* element, TfsScript* script, bool isFunction);
  void loadParameters(TfsXMLItem* element, TfsProcVariable* proc);
  void loadStatement(TfsXMLItem* element, TfsScript* script, TfsStatement* list);
  // The parts of loadStatement that do not recurse; false when the element holds statements.
  [[gnu::noinline]] bool loadLeafStatement(TfsXMLItem* element, const String& kind, const String& pos,
                                           TfsScript* script, TfsStatement* list);
  [[gnu::noinline]] std::unique_ptr<TfsStatement> makeForStatement(TfsXMLItem* element, const String& kind,
                                                                   const String& pos, TfsScript* script, int& bodyIndex);
  [[gnu::noinline]] TfsCaseSelector* addCaseSelector(TfsXMLItem* selector, TfsScript* script, TfsCaseStmt* statement);
  [[gnu::noinline]] TfsScript* routineProgram(TfsXMLItem* element, const String& kind, TfsScript* script);
  void loadChildren(TfsXMLItem* element, TfsScript* script, TfsStatement* list, int from = 0);
  void loadWith(TfsXMLItem* element, TfsScript* script, TfsStatement* list);
  void loadUses(TfsXMLItem* element, TfsScript* script);
  std::unique_ptr<TfsCustomVariable> createVariable(TfsXMLItem* declaration, const String& name, bool isParam,
                                                    bool isVarParam, TfsStatement* list);
  std::unique_ptr<TfsExpression> compileExpression(TfsXMLItem* element, TfsScript* script);
  void addExpressionItems(TfsExpression& expression, TfsXMLItem* element, TfsScript* script);
  std::unique_ptr<TfsSetExpression> compileSet(TfsXMLItem* element, TfsScript* script);
  TfsCustomVariable* findOrDeclareVariable(TfsScript* script, const String& name);
  TfsCustomVariable* findClassType(const String& name);
  void checkRedeclared(TfsScript* script, const String& name);
  void checkTypes(const TfsCustomVariable& target, const TfsCustomVariable& source);
  int resolveType(String& name);
  bool withLookup(TfsDesignator& designator, TfsXMLItem* xi, const String& name, TfsScript* prog);
  // The parts of DoDesignator that do not recurse.
  [[gnu::noinline]] bool addNodeStep(TfsDesignator& designator, TfsXMLItem* xi, int i, TfsScript* prog, TfsEmitOp emitOp);
  [[gnu::noinline]] void addAddressStep(TfsDesignator& designator, TfsXMLItem* xi, TfsScript* prog);
  [[gnu::noinline]] std::unique_ptr<TfsDesignator> finishDesignator(std::unique_ptr<TfsDesignator> designator,
                                                                    TfsScript* prog, TfsEmitOp emitOp);
  void buildOLESteps(TfsDesignator& designator, TfsXMLItem* xi, int from, TfsScript* prog);
  void enterElement();

  TfsScript* loadProgram_ = nullptr;
  String errorPos_;
  TfsXMLItem* progRoot_ = nullptr;
  // The <types> child of progRoot_, once a type name was looked up in the block.
  TfsXMLItem* progTypes_ = nullptr;
  String loadUnitName_;
  std::vector<String> loadedUnits_;
  std::vector<WithEntry> withList_;
  int loadDepth_ = 0;

  TfsXMLDocument grammar_;
  TfsXMLDocument ilScript_;
  String langName_;
  bool needDeclareVars_ = true;
  TfsParser parser_;
  TfsScriptContext& program_;
  TfsXMLItem* root_ = nullptr;
  TfsXMLItem* errors_ = nullptr;
  std::vector<std::unique_ptr<GrammarElement>> elements_;
  GrammarElement* programRule_ = nullptr;
  // The used unit this parser translates; empty for the main text.
  String unitName_;
  std::vector<String> usesList_;

  // State of one MakeILScript call.
  std::vector<String> lines_;
  String pendingMsg_;
  String pendingPos_;
  bool terminating_ = false;
  bool unitFailed_ = false;
  int depth_ = 0;
};

}  // namespace velmora::script
