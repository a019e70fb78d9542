// The ini-file module. The method handler starts from the integer 0, picks the branch by the
// class the member was registered under and then by the upper-cased name.
#include "script/modules/fsIniRTTI.h"

#include "script/modules/fsModuleTools.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::script::ini {

using namespace velmora::rtl;

namespace {


// What a script gets when it constructs the common base: the typed members work through
// the abstract ones, which raise EAbstractError.
class AbstractIniFile final : public TCustomIniFile {
 public:
  using TCustomIniFile::TCustomIniFile;
  // Reports the registered base rather than this helper, which no AddClass call names, so code
  // that asks the object for its class gets TCustomIniFile.
  const TClassInfo* ClassType() const override { return &TCustomIniFile::StaticClass(); }
  // RaiseAbstractError is declared noreturn, so a String function can end in it without returning
  // a value.
  String ReadString(const String&, const String&, const String&) override { RaiseAbstractError(); }
  void WriteString(const String&, const String&, const String&) override { RaiseAbstractError(); }
  void ReadSection(const String&, TStrings*) override { RaiseAbstractError(); }
  void ReadSections(TStrings*) override { RaiseAbstractError(); }
  void ReadSectionValues(const String&, TStrings*) override { RaiseAbstractError(); }
  void EraseSection(const String&) override { RaiseAbstractError(); }
  void DeleteKey(const String&, const String&) override { RaiseAbstractError(); }
  void UpdateFile() override { RaiseAbstractError(); }
};

// Makes the C++ object for the class named. The comparisons are by class-info address, so each
// branch matches that exact class and no descendant. release() hands on the bare pointer, so
// nothing in this function deletes the new object afterwards.
Variant construct(const TClassInfo* named, const String& fileName) {
  if (named == &TMemIniFile::StaticClass()) return Variant::FromObject(std::make_unique<TMemIniFile>(fileName).release());
  if (named == &TIniFile::StaticClass()) return Variant::FromObject(std::make_unique<TIniFile>(fileName).release());
  if (named == &TCustomIniFile::StaticClass())
    return Variant::FromObject(std::make_unique<AbstractIniFile>(fileName).release());
  // Only the three registered classes can be named in a script.
  return Variant::FromObject(named->Create());
}

// One key per line, "Items0", "Items1", ..., then "Count". A file-backed ini reads and
// rewrites its whole file at every key, so its list is written in memory and the file once.
void writeTStrings(TCustomIniFile& ini, const String& section, TStrings* value, bool isClear) {
  // A TIniFile is diverted through a TMemIniFile on the same file name. The inner call gets an
  // object that is no TIniFile, so it passes this test and does the writing below.
  if (ini.InheritsFrom(&TIniFile::StaticClass())) {
    // Starts from the file's present content, so the other sections are still there when
    // UpdateFile writes everything back.
    TMemIniFile memory(ini.FileName());
    writeTStrings(memory, section, value, isClear);
    // Until this call the keys exist in memory only. Three lines mean four key writes (Items0 to
    // Items2 and Count) but one write of the file. A TMemIniFile passed in by the caller gets no
    // UpdateFile here; its change stays in the object.
    memory.UpdateFile();
    return;
  }
  // Without the clear, older keys stay. Writing 2 lines over an earlier 5 replaces Items0 and
  // Items1, leaves Items2 to Items4 in the section and sets Count to 2, so readTStrings stops
  // after Items1.
  if (isClear) ini.EraseSection(section);
  // A nil list is written as an empty one: no Items keys and a Count of 0.
  Integer count = value != nullptr ? value->Count() : 0;
  for (Integer i = 0; i < count; ++i) ini.WriteString(section, u"Items" + IntToStr(i), value->Strings(i));
  ini.WriteInteger(section, u"Count", count);
}

// Reads back what writeTStrings stored. With isClear false the lines are added after those the
// list already has.
void readTStrings(TCustomIniFile& ini, const String& section, TStrings* value, bool isClear) {
  if (ini.InheritsFrom(&TIniFile::StaticClass())) {
    // The copy is only read, so unlike in writeTStrings no UpdateFile follows.
    TMemIniFile memory(ini.FileName());
    readTStrings(memory, section, value, isClear);
    return;
  }
  // A section without a Count key reads as 0 lines, which passes the check below and leaves the
  // list empty, or unchanged when isClear is false.
  Integer count = ini.ReadInteger(section, u"Count", 0);
  if (value == nullptr) return;
  // The count is the file's word: one past the keys its section holds is no list this
  // module wrote, and adding that many empty lines could take all the memory.
  TStringList keys;
  // The keys include Count itself, so the limit is one looser than the number of lines: a 3-line
  // list has 4 keys and its count of 3 passes, while a count of 5 over the same keys raises the
  // exception.
  ini.ReadSection(section, &keys);
  if (count > keys.Count())
    throw EIniFileException(u"Section " + section + u" holds " + IntToStr(keys.Count()) + u" keys but counts " +
                            IntToStr(count) + u" lines");
  // Clearing waits until the count has been checked, so a refused section leaves the caller's list
  // as it was. A negative count gets this far too, but the loop then adds nothing.
  if (isClear) value->Clear();
  // A missing Items key adds an empty line instead of being skipped, so the lines after it keep
  // their positions.
  for (Integer i = 0; i < count; ++i) value->Add(ini.ReadString(section, u"Items" + IntToStr(i), String()));
}

// The values of a section's lines, each looked up by its name, so a repeated name gives
// the first value again.
void readSectionValuesEx(TCustomIniFile& ini, const String& section, TStrings* strings) {
  // The section is read into a list of its own as name=value lines, since the names are needed to
  // look up the values but must not reach the caller's list.
  TStringList lines;
  ini.ReadSectionValues(section, &lines);
  strings->Clear();
  // Adds one entry for each line, in the section's order: a=1, b=2, a=3 come out as 1, 2, 1.
  for (Integer i = 0; i < lines.Count(); ++i) strings->Add(lines.Values(lines.Names(i)));
}

// Copies the whole ini as text to the stream. A nil stream, or an ini that is neither of the two
// file classes, writes nothing.
void saveIniFileToStream(TCustomIniFile& ini, TStream* stream) {
  if (stream == nullptr) return;
  TStringList lines;
  // A TIniFile is copied from its file line by line, so lines that are neither sections nor keys
  // go along. A TMemIniFile gives its present content instead, including changes not yet written
  // to its file.
  if (ini.InheritsFrom(&TIniFile::StaticClass())) lines.LoadFromFile(ini.FileName());
  else if (auto* memory = dynamic_cast<TMemIniFile*>(&ini)) memory->GetStrings(&lines);
  else return;
  lines.SaveToStream(stream);
}

// The reverse of saveIniFileToStream: the stream's lines replace the whole content and are not
// merged with it.
void loadIniFileFromStream(TCustomIniFile& ini, TStream* stream) {
  if (stream == nullptr) return;
  TStringList lines;
  // The stream is read to the end before the target is touched, so a failed read leaves the ini as
  // it was.
  lines.LoadFromStream(stream);
  // For a TIniFile this overwrites the file at once. For a TMemIniFile only the object changes, as
  // no UpdateFile is called here.
  if (ini.InheritsFrom(&TIniFile::StaticClass())) lines.SaveToFile(ini.FileName());
  else if (auto* memory = dynamic_cast<TMemIniFile*>(&ini)) memory->SetStrings(&lines);
}

// The members TMemIniFile and TIniFile both register.
Variant callFileMember(TCustomIniFile& ini, const String& name, const Variant& params) {
  Variant result = 0;
  // Names are compared exactly, so they must arrive in upper case. Arguments are taken by their
  // position in the declaration: section, key, then the value or default. The calls go through
  // TCustomIniFile's virtual members, which lets one chain serve both classes.
  if (name == u"WRITESTRING") ini.WriteString(ModuleArg(params, 0).AsString(), ModuleArg(params, 1).AsString(), ModuleArg(params, 2).AsString());
  else if (name == u"READSTRING") result = ini.ReadString(ModuleArg(params, 0).AsString(), ModuleArg(params, 1).AsString(), ModuleArg(params, 2).AsString());
  else if (name == u"READSECTIONVALUESEX") readSectionValuesEx(ini, ModuleArg(params, 0).AsString(), ModuleObjectArg<TStrings>(params, 1));
  else if (name == u"DELETEKEY") ini.DeleteKey(ModuleArg(params, 0).AsString(), ModuleArg(params, 1).AsString());
  else if (name == u"READSECTION") ini.ReadSection(ModuleArg(params, 0).AsString(), ModuleObjectArg<TStrings>(params, 1));
  else if (name == u"READSECTIONS") ini.ReadSections(ModuleObjectArg<TStrings>(params, 0));
  else if (name == u"READSECTIONVALUES") ini.ReadSectionValues(ModuleArg(params, 0).AsString(), ModuleObjectArg<TStrings>(params, 1));
  else if (name == u"ERASESECTION") ini.EraseSection(ModuleArg(params, 0).AsString());
  else if (name == u"SAVEINIFILETOSTREAM") saveIniFileToStream(ini, ModuleObjectArg<TStream>(params, 0));
  else if (name == u"LOADINIFILEFROMSTREAM") loadIniFileFromStream(ini, ModuleObjectArg<TStream>(params, 0));
  return result;
}

}  // namespace

// Declares the three classes to the script. Each declared name needs a branch under the same class
// in CallMethod or callFileMember, spelled in upper case; a name without one would do nothing and
// return 0.
TFunctions::TFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // One handler serves all the methods and constructors. It is bound to this module object, so the
  // module has to live as long as the script can call it.
  TfsCallMethodEvent call(this, &TFunctions::CallMethod);
  TfsGetValueEvent get(this, &TFunctions::GetProp);

  // The base comes first because the two classes below name it as their parent.
  TfsClassVariable* c = AScript->AddClass(&TCustomIniFile::StaticClass(), u"TObject");
  c->AddConstructor(u"constructor Create(const FileName: String)", call);
  c->AddMethod(u"function ReadInteger(const Section, Ident: String; Default: LongInt): LongInt", call);
  c->AddMethod(u"procedure WriteInteger(const Section, Ident: String; Value: LongInt)", call);
  c->AddMethod(u"function ReadBool(const Section, Ident: String; Default: Boolean): Boolean", call);
  c->AddMethod(u"procedure WriteBool(const Section, Ident: String; Value: Boolean)", call);
  c->AddMethod(u"function ReadDate(const Section, Name: String; Default: TDateTime): TDateTime", call);
  c->AddMethod(u"procedure WriteDate(const Section, Name: String; Value: TDateTime)", call);
  c->AddMethod(u"function ReadDateTime(const Section, Name: String; Default: TDateTime): TDateTime", call);
  c->AddMethod(u"procedure WriteDateTime(const Section, Name: String; Value: TDateTime)", call);
  c->AddMethod(u"function ReadFloat(const Section, Name: String; Default: Double): Double", call);
  c->AddMethod(u"procedure WriteFloat(const Section, Name: String; Value: Double)", call);
  c->AddMethod(u"function ReadTime(const Section, Name: String; Default: TDateTime): TDateTime", call);
  c->AddMethod(u"procedure WriteTime(const Section, Name: String; Value: TDateTime);", call);
  c->AddMethod(u"function ReadBinaryStream(const Section, Name: String; Value: TStream): Integer", call);
  c->AddMethod(u"procedure WriteBinaryStream(const Section, Name: String; Value: TStream)", call);
  c->AddMethod(u"function SectionExists(const Section: String): Boolean", call);
  c->AddMethod(u"function ValueExists(const Section, Ident: String): Boolean", call);
  // The handler reads IsClear as argument 2 with no fallback of its own, so a script's
  // two-argument call depends on the default declared here.
  c->AddMethod(u"procedure WriteTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True)", call);
  c->AddMethod(u"function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): String;", call);
  // Only a getter is given, so scripts can read the file name but not set it.
  c->AddProperty(u"FileName", u"String", get);

  c = AScript->AddClass(&TMemIniFile::StaticClass(), u"TCustomIniFile");
  c->AddConstructor(u"constructor Create(const FileName: String)", call);
  c->AddMethod(u"procedure WriteString(const Section, Ident, Value: String)", call);
  c->AddMethod(u"function ReadString(const Section, Ident, Default: String): String;", call);
  c->AddMethod(u"procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)", call);
  c->AddMethod(u"procedure DeleteKey(const Section, Ident: String)", call);
  c->AddMethod(u"procedure ReadSection(const Section: String; Strings: TStrings)", call);
  c->AddMethod(u"procedure ReadSections(Strings: TStrings)", call);
  c->AddMethod(u"procedure ReadSectionValues(const Section: String; Strings: TStrings)", call);
  c->AddMethod(u"procedure EraseSection(const Section: String)", call);
  // Clear, GetStrings and SetStrings are declared for this class alone; CallMethod handles them
  // itself, as callFileMember sees no more than a TCustomIniFile.
  c->AddMethod(u"procedure Clear", call);
  c->AddMethod(u"procedure GetStrings(List: TStrings)", call);
  c->AddMethod(u"procedure SetStrings(List: TStrings)", call);
  c->AddMethod(u"procedure SaveIniFileToStream(oStream: TStream)", call);
  c->AddMethod(u"procedure LoadIniFileFromStream(oStream: TStream)", call);

  // The shared file members are declared again here, since CallMethod passes them to
  // callFileMember only under this class or TMemIniFile, not under the base.
  c = AScript->AddClass(&TIniFile::StaticClass(), u"TCustomIniFile");
  c->AddMethod(u"procedure WriteString(const Section, Ident, Value: String)", call);
  c->AddMethod(u"function ReadString(const Section, Ident, Default: String): String;", call);
  c->AddMethod(u"procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)", call);
  c->AddMethod(u"procedure DeleteKey(const Section, Ident: String)", call);
  c->AddMethod(u"procedure ReadSection(const Section: String; Strings: TStrings)", call);
  c->AddMethod(u"procedure ReadSections(Strings: TStrings)", call);
  c->AddMethod(u"procedure ReadSectionValues(const Section: String; Strings: TStrings)", call);
  c->AddMethod(u"procedure EraseSection(const Section: String)", call);
  c->AddMethod(u"procedure SaveIniFileToStream(oStream: TStream)", call);
  c->AddMethod(u"procedure LoadIniFileFromStream(oStream: TStream)", call);
}

// Constructing the module is what declares its classes, so the script knows them once this
// returns.
std::unique_ptr<TfsRTTIModule> TFunctions::Make(TfsScript* script) { return std::make_unique<TFunctions>(script); }

Variant TFunctions::CallMethod(TObject* Instance, const TClassInfo* ClassType, const String& MethodName,
                               Variant& Params) {
  Variant result = 0;
  // Construction is settled before the class branches because it uses ClassType to choose what to
  // make and never reads Instance.
  if (MethodName == u"CREATE") return construct(ClassType, ModuleArg(Params, 0).AsString());

  // The cast is unchecked: it relies on the interpreter passing an instance of the class the
  // member was declared for.
  auto* ini = static_cast<TCustomIniFile*>(Instance);
  // ReadInteger on a TMemIniFile or TIniFile also lands here, because ClassType is the class that
  // declared the member, not the object's own.
  if (ClassType == &TCustomIniFile::StaticClass()) {
    auto text = [&](Integer index) { return ModuleArg(Params, index).AsString(); };
    // Dates are passed in as doubles but returned through FromDate, so the script gets a date
    // value; ReadFloat returns the plain number.
    if (MethodName == u"READINTEGER") result = ini->ReadInteger(text(0), text(1), ModuleArg(Params, 2).AsInteger());
    else if (MethodName == u"WRITEINTEGER") ini->WriteInteger(text(0), text(1), ModuleArg(Params, 2).AsInteger());
    else if (MethodName == u"READBOOL") result = ini->ReadBool(text(0), text(1), ModuleArg(Params, 2).AsBoolean());
    else if (MethodName == u"WRITEBOOL") ini->WriteBool(text(0), text(1), ModuleArg(Params, 2).AsBoolean());
    else if (MethodName == u"READDATE") result = Variant::FromDate(ini->ReadDate(text(0), text(1), ModuleArg(Params, 2).AsDouble()));
    else if (MethodName == u"WRITEDATE") ini->WriteDate(text(0), text(1), ModuleArg(Params, 2).AsDouble());
    else if (MethodName == u"READDATETIME")
      result = Variant::FromDate(ini->ReadDateTime(text(0), text(1), ModuleArg(Params, 2).AsDouble()));
    else if (MethodName == u"WRITEDATETIME") ini->WriteDateTime(text(0), text(1), ModuleArg(Params, 2).AsDouble());
    else if (MethodName == u"READFLOAT") result = ini->ReadFloat(text(0), text(1), ModuleArg(Params, 2).AsDouble());
    else if (MethodName == u"WRITEFLOAT") ini->WriteFloat(text(0), text(1), ModuleArg(Params, 2).AsDouble());
    else if (MethodName == u"READTIME") result = Variant::FromDate(ini->ReadTime(text(0), text(1), ModuleArg(Params, 2).AsDouble()));
    else if (MethodName == u"WRITETIME") ini->WriteTime(text(0), text(1), ModuleArg(Params, 2).AsDouble());
    else if (MethodName == u"READBINARYSTREAM") result = ini->ReadBinaryStream(text(0), text(1), ModuleObjectArg<TStream>(Params, 2));
    else if (MethodName == u"WRITEBINARYSTREAM") ini->WriteBinaryStream(text(0), text(1), ModuleObjectArg<TStream>(Params, 2));
    else if (MethodName == u"SECTIONEXISTS") result = ini->SectionExists(text(0));
    else if (MethodName == u"VALUEEXISTS") result = ini->ValueExists(text(0), text(1));
    else if (MethodName == u"WRITETSTRINGS") writeTStrings(*ini, text(0), ModuleObjectArg<TStrings>(Params, 1), ModuleArg(Params, 2).AsBoolean());
    // Declared to return a text, it returns the integer 0 as the module always has.
    else if (MethodName == u"READTSTRINGS") readTStrings(*ini, text(0), ModuleObjectArg<TStrings>(Params, 1), ModuleArg(Params, 2).AsBoolean());
  } else if (ClassType == &TMemIniFile::StaticClass()) {
    auto* memory = static_cast<TMemIniFile*>(Instance);
    // The three members that need the concrete type are tried first, and any other name falls
    // through to the shared chain.
    if (MethodName == u"CLEAR") memory->Clear();
    else if (MethodName == u"GETSTRINGS") memory->GetStrings(ModuleObjectArg<TStrings>(Params, 0));
    else if (MethodName == u"SETSTRINGS") memory->SetStrings(ModuleObjectArg<TStrings>(Params, 0));
    else result = callFileMember(*memory, MethodName, Params);
  } else if (ClassType == &TIniFile::StaticClass()) {
    result = callFileMember(*ini, MethodName, Params);
  }
  return result;
}

// FileName is the one property declared, under the base class; any other class or name gives 0.
Variant TFunctions::GetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName) {
  Variant result = 0;
  if (ClassType == &TCustomIniFile::StaticClass() && PropName == u"FILENAME")
    result = static_cast<TCustomIniFile*>(Instance)->FileName();
  return result;
}

// Make's address identifies the module in the list, so calling this again adds no second entry.
void RegisterModule() { AppendRTTIModule(&TFunctions::Make, TfsIniRTTI::StaticClass()); }

}  // namespace velmora::script::ini
