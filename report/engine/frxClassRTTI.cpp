/*
 * Opens the report classes to scripts. The TFunctions constructor declares constants,
 * enumerations, classes and their members to a script and binds the members to three handlers:
 * CallMethod for methods, constructors and indexed properties, GetProp and SetProp for plain
 * properties. A handler picks a branch by the class that declares the member, then by the member's
 * upper-case name, so a declaration and its branch have to change together. Values travel as
 * Variants, with objects wrapped by ObjectValue and unwrapped by objectOf. RegisterModule puts the
 * module's maker into the list of script modules.
 */
#include "report/engine/frxClassRTTI.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/graphics/Colors.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Controls.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassDialogs.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassFrames.h"
#include "report/core/frxClassOptions.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassPostProcessor.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxClassStyles.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxVariables.h"
#include "report/engine/frxEngine.h"
#include "report/engine/frxPreviewPages.h"
#include "script/modules/fsModuleTools.h"

namespace velmora::report::rtti {

using namespace rtl;
using script::ModuleArg;
using script::ObjectValue;
using script::TfsCallMethodEvent;
using script::TfsClassVariable;
using script::TfsGetValueEvent;
using script::TfsSetValueEvent;

namespace {

// The ancestor is given by its script name, which need not be the C++ base: TfrxFrame is declared
// under TPersistent. In the tables an ancestor stands above the classes that name it.
struct ClassEntry {
  const TClassInfo& Class;
  const char16_t* Ancestor;
};

// The classes scripts know without members of their own here, with the ancestor each is
// given; the ones with members are added beside their members.
const ClassEntry kPlainClassesFirst[] = {
    {graphics::TJPEGImage::StaticClass(), u"TGraphic"},
    {graphics::TPngImage::StaticClass(), u"TGraphic"},
    {TfrxHyperlink::StaticClass(), u"TPersistent"},
    {TfrxCustomFill::StaticClass(), u"TPersistent"},
    {TfrxBrushFill::StaticClass(), u"TfrxCustomFill"},
    {TfrxGradientFill::StaticClass(), u"TfrxCustomFill"},
    {TfrxGlassFill::StaticClass(), u"TfrxCustomFill"},
    {TfrxFillGaps::StaticClass(), u"TPersistent"},
};

// Added right after TfrxDataSet, which both entries name as ancestor.
const ClassEntry kPlainDataSets[] = {
    {TfrxUserDataSet::StaticClass(), u"TfrxDataSet"},
    {TfrxCustomDBDataset::StaticClass(), u"TfrxDataSet"},
};

const ClassEntry kPlainFrames[] = {
    {TfrxFrameLine::StaticClass(), u"TPersistent"},
    {TfrxFrame::StaticClass(), u"TPersistent"},
};

const ClassEntry kPlainHighlightAndFormat[] = {
    {TfrxHighlight::StaticClass(), u"TPersistent"},
    {TfrxFormat::StaticClass(), u"TPersistent"},
};

// Added after TfrxCustomMemoView and TfrxStretcheable. TfrxCustomLineView has to stay above the
// two line classes that name it.
const ClassEntry kPlainMemosAndLines[] = {
    {TfrxMemoView::StaticClass(), u"TfrxCustomMemoView"},
    {TfrxSysMemoView::StaticClass(), u"TfrxCustomMemoView"},
    {TfrxDMPMemoView::StaticClass(), u"TfrxCustomMemoView"},
    {TfrxCustomLineView::StaticClass(), u"TfrxStretcheable"},
    {TfrxLineView::StaticClass(), u"TfrxCustomLineView"},
    {TfrxDMPLineView::StaticClass(), u"TfrxCustomLineView"},
    {TfrxDMPCommand::StaticClass(), u"TfrxView"},
};

// TfrxDataBand comes before the data bands that derive from it. TfrxPage is no band, but it is
// declared here because the report page and the dialog page, added after this table, name it as
// ancestor.
const ClassEntry kPlainBands[] = {
    {TfrxDataBand::StaticClass(), u"TfrxBand"},
    {TfrxHeader::StaticClass(), u"TfrxBand"},
    {TfrxFooter::StaticClass(), u"TfrxBand"},
    {TfrxMasterData::StaticClass(), u"TfrxDataBand"},
    {TfrxDetailData::StaticClass(), u"TfrxDataBand"},
    {TfrxSubdetailData::StaticClass(), u"TfrxDataBand"},
    {TfrxDataBand4::StaticClass(), u"TfrxDataBand"},
    {TfrxDataBand5::StaticClass(), u"TfrxDataBand"},
    {TfrxDataBand6::StaticClass(), u"TfrxDataBand"},
    {TfrxPageHeader::StaticClass(), u"TfrxBand"},
    {TfrxPageFooter::StaticClass(), u"TfrxBand"},
    {TfrxColumnHeader::StaticClass(), u"TfrxBand"},
    {TfrxColumnFooter::StaticClass(), u"TfrxBand"},
    {TfrxGroupHeader::StaticClass(), u"TfrxBand"},
    {TfrxGroupFooter::StaticClass(), u"TfrxBand"},
    {TfrxReportTitle::StaticClass(), u"TfrxBand"},
    {TfrxReportSummary::StaticClass(), u"TfrxBand"},
    {TfrxChild::StaticClass(), u"TfrxBand"},
    {TfrxOverlay::StaticClass(), u"TfrxBand"},
    {TfrxPage::StaticClass(), u"TfrxComponent"},
};

// TfrxCustomPreviewPages has to be known before TfrxPreviewPages is added with its members.
const ClassEntry kPlainPreview[] = {
    {TfrxCustomPreview::StaticClass(), u"TCustomControl"},
    {TfrxCustomPreviewPages::StaticClass(), u"TObject"},
};

// The first entry derives from TfrxReportPage, so this table can be added only after that class.
const ClassEntry kPlainPages[] = {
    {TfrxDMPPage::StaticClass(), u"TfrxReportPage"},
    {TfrxDataPage::StaticClass(), u"TfrxPage"},
};

const ClassEntry kPlainOptions[] = {
    {TfrxPrintOptions::StaticClass(), u"TPersistent"},
    {TfrxPreviewOptions::StaticClass(), u"TPersistent"},
    {TfrxReportOptions::StaticClass(), u"TPersistent"},
    {TfrxVariable::StaticClass(), u"TCollectionItem"},
};

void addClasses(script::TfsScript* script, std::span<const ClassEntry> classes) {
  for (const ClassEntry& entry : classes) script->AddClass(&entry.Class, entry.Ancestor);
}

// The platform's wide string list is its string list; scripts know it by its own name,
// with the members a wide list offers, and as a string list where one is asked for.
const TClassInfo& WideStringsClass() {
  // The handlers recognise this class by the address of its info, so there must be exactly one
  // object. As a function-local static it is made at the first call and stays in place.
  static const TClassInfo info(u"TWideStrings", &TStrings::StaticClass(), nullptr);
  return info;
}

// The object value as a T: nil gives nullptr, a number that is no live object raises
// "Class type required", a live object of another class "Invalid class typecast".
template <class T>
T* objectOf(const Variant& value) {
  // A nil result is left to the caller, and most callers below skip the call for it. The cast is
  // checked because a script can put any object where a certain class is wanted.
  TObject* object = script::InstanceOf(value);
  return object == nullptr ? nullptr : &detail::checkedCast<T>(*object);
}

template <class T>
T* objectArg(const Variant& params, Integer index) {
  return objectOf<T>(ModuleArg(params, index));
}

// Report lists keep numbers in their items' object slots (line flags, final marks): a slot
// below the lowest address an object can have reads as that number, not as an object.
Variant itemObject(const TStrings& strings, Integer index) {
  // An object slot holding 2 comes back as the Integer 2 and is never followed as a pointer. An
  // empty slot is below the limit as well, so it reads as 0 and not as nil.
  constexpr NativeInt kLowestObjectAddress = 65536;
  TObject* object = strings.Objects(index);
  const NativeInt raw = IntFromObject(object);
  if (raw >= 0 && raw < kLowestObjectAddress) return static_cast<Integer>(raw);
  return ObjectValue(object);
}

// The date's day, month or year as its format gives it.
Variant datePart(const Variant& date, const char16_t* format) {
  // The format does the calendar work and the text is read back as a number: for 5 March 2024, "d"
  // gives 5, "m" gives 3 and "yyyy" gives 2024.
  return StrToInt(FormatDateTime(format, date.AsDouble()));
}

}  // namespace

// Declares everything in one pass, in an order that keeps ancestors ahead of the classes derived
// from them. The three events are bound to this object, so it has to live as long as the script
// may use the members declared here.
TFunctions::TFunctions(script::TfsScript* AScript) : TfsRTTIModule(AScript) {
  const TfsCallMethodEvent call(this, &TFunctions::CallMethod);
  const TfsGetValueEvent get(this, &TFunctions::GetProp);
  const TfsSetValueEvent set(this, &TFunctions::SetProp);

  // The four lengths share one scale of 96 units to the inch: 96 / 2.54 = 37.7953 for fr1cm, while
  // fr01cm and fr01in are a tenth of fr1cm and fr1in.
  AScript->AddConst(u"fr01cm", u"Extended", 3.77953);
  AScript->AddConst(u"fr1cm", u"Extended", 37.7953);
  AScript->AddConst(u"fr01in", u"Extended", 9.6);
  AScript->AddConst(u"fr1in", u"Extended", 96.0);
  AScript->AddConst(u"fr1CharX", u"Extended", 9.6);
  AScript->AddConst(u"fr1CharY", u"Extended", 17.0);
  // Scripts get the value of clNone under this name, cast because the constant is declared as an
  // Integer.
  AScript->AddConst(u"clTransparent", u"Integer", static_cast<Integer>(graphics::clNone));
  AScript->AddConst(u"crHand", u"Integer", 150);
  AScript->AddConst(u"crZoom", u"Integer", 151);
  AScript->AddConst(u"crFormat", u"Integer", 152);

  // The lists carry names without numbers, so the order of the names is what ties them to the C++
  // values. DataSet.FieldType, for example, hands a script the bare integer of the C++
  // enumeration. A name inserted in the middle would shift the meaning of those behind it.
  AScript->AddEnum(u"TfrxStretchMode", u"smDontStretch, smActualHeight, smMaxHeight");
  AScript->AddEnum(u"TfrxShiftMode", u"smDontShift, smAlways, smWhenOverlapped");
  AScript->AddEnum(u"TfrxDuplexMode", u"dmNone, dmVertical, dmHorizontal, dmSimplex");
  AScript->AddEnum(u"TfrxAlign", u"baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden");
  AScript->AddEnum(u"TfrxFrameStyle", u"fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble");
  // AddEnumSet is for types where a property can hold several of the names at once, such as a
  // frame with a left and a top line; AddEnum is for a single choice.
  AScript->AddEnumSet(u"TfrxFrameTypes", u"ftLeft, ftRight, ftTop, ftBottom");
  AScript->AddEnumSet(u"TfrxAnchors", u"fraLeft, fraTop, fraRight, fraBottom");
  AScript->AddEnum(u"TfrxHAlign", u"haLeft, haRight, haCenter, haBlock");
  AScript->AddEnum(u"TfrxVAlign", u"vaTop, vaBottom, vaCenter");
  AScript->AddEnumSet(u"TfrxRestrictions",
                      u"rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit, rfDontEditInPreview, "
                      u"rfDontCopy");
  AScript->AddEnum(u"TfrxShapeKind",
                   u"skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2");
  AScript->AddEnumSet(u"TfrxPreviewButtons",
                      u"pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, "
                      u"pbEdit, pbNavigator, pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail, pbCopy, pbPaste, "
                      u"pbSelection, pbInplaceEdit");
  AScript->AddEnum(u"TfrxZoomMode", u"zmDefault, zmWholePage, zmPageWidth, zmManyPages");
  AScript->AddEnum(u"TfrxPrintPages", u"ppAll, ppOdd, ppEven");
  AScript->AddEnumSet(u"TfrxDMPFontStyles",
                      u"fsxBold, fsxItalic, fsxUnderline, fsxSuperScript, fsxSubScript, fsxCondensed, fsxWide, "
                      u"fsx12cpi, fsx15cpi");
  AScript->AddEnum(u"TfrxRangeBegin", u"rbFirst, rbCurrent");
  AScript->AddEnum(u"TfrxRangeEnd", u"reLast, reCurrent, reCount");
  AScript->AddEnum(u"TfrxFieldType", u"fftNumeric, fftString, fftBoolean");
  AScript->AddEnum(u"TfrxFormatKind", u"fkText, fkNumeric, fkDateTime, fkBoolean");
  AScript->AddEnum(u"TfrxFillType", u"ftBrush, ftGradient, ftGlass");
  AScript->AddEnum(u"TfrxPrintMode", u"pmDefault, pmSplit, pmJoin, pmScale");
  AScript->AddEnumSet(u"TfrxVisibilityTypes", u"vsPreview, vsExport, vsPrint");
  AScript->AddEnum(u"TfrxUnderlinesTextMode",
                   u"ulmNone, ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines");

  addClasses(AScript, kPlainClassesFirst);
  TfsClassVariable* c = nullptr;
  // The wide list needs TPersistent as its ancestor, so without that class neither the list nor
  // the report's own list class is declared.
  if (AScript->FindClass(u"TPersistent") != nullptr) {
    c = AScript->AddClass(&WideStringsClass(), u"TPersistent");
    // Create goes through the same handler as the methods and arrives in CallMethod as "CREATE".
    c->AddConstructor(u"constructor Create", call);
    c->AddMethod(u"function Add(const S: string): Integer", call);
    c->AddMethod(u"function AddObject(const S: string; AObject: TObject): Integer", call);
    c->AddMethod(u"procedure Clear", call);
    c->AddMethod(u"procedure Delete(Index: Integer)", call);
    c->AddMethod(u"function IndexOf(const S: string): Integer", call);
    c->AddMethod(u"procedure Insert(Index: Integer; const S: string)", call);
    c->AddMethod(u"procedure LoadFromFile(const FileName: string)", call);
    c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", call);
    c->AddMethod(u"procedure SaveToFile(const FileName: string)", call);
    c->AddMethod(u"procedure SaveToStream(Stream: TStream)", call);
    c->AddProperty(u"Count", u"Integer", get);
    // Indexed properties use the method handler because they carry an index: a read arrives in
    // CallMethod as "OBJECTS.GET" with the index, a write as "OBJECTS.SET" with the index and then
    // the value. The default property Strings works in the same way.
    c->AddIndexProperty(u"Objects", u"Integer", u"TObject", call);
    c->AddDefaultProperty(u"Strings", u"Integer", u"string", call);
    c->AddProperty(u"Text", u"string", get, set);
    // Languages without declared types find members by the object's own class: memo lines
    // and macro lists are report lists.
    AScript->AddClass(&TfrxWideStrings::StaticClass(), u"TWideStrings");
  }

  // Members declared here serve the derived report classes as well. Their calls reach the handlers
  // with TfrxComponent as the class, whatever the object is, so the branches for these members are
  // written once.
  c = AScript->AddClass(&TfrxComponent::StaticClass(), u"TComponent");
  c->AddMethod(u"procedure Clear", call);
  c->AddMethod(u"function FindObject(s: String): TfrxComponent", call);
  c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", call);
  // SaveChildren has a default in the declaration; CallMethod reads it as parameter 1.
  c->AddMethod(u"procedure SaveToStream(Stream: TStream; SaveChildren: Boolean = True)", call);
  c->AddMethod(u"procedure SetBounds(ALeft, ATop, AWidth, AHeight: Extended)", call);
  c->AddProperty(u"Objects", u"TList", get);
  c->AddProperty(u"AllObjects", u"TList", get);
  c->AddProperty(u"Parent", u"TfrxComponent", get, set);
  // Properties with only the get event are read-only to scripts, and SetProp accordingly has no
  // branch for them.
  c->AddProperty(u"Page", u"TfrxPage", get);
  c->AddProperty(u"AbsLeft", u"Extended", get);
  c->AddProperty(u"AbsTop", u"Extended", get);
  AScript->AddClass(&TfrxReportComponent::StaticClass(), u"TfrxComponent");
  AScript->AddClass(&TfrxDialogComponent::StaticClass(), u"TfrxReportComponent");

  // Like the component members, these are declared on the base class, so user and database
  // datasets share one branch in each handler.
  c = AScript->AddClass(&TfrxDataSet::StaticClass(), u"TfrxDialogComponent");
  c->AddMethod(u"procedure Open", call);
  c->AddMethod(u"procedure Close", call);
  c->AddMethod(u"procedure First", call);
  c->AddMethod(u"procedure Next", call);
  c->AddMethod(u"procedure Prior", call);
  c->AddMethod(u"function Eof: Boolean", call);
  c->AddMethod(u"function FieldsCount: Integer", call);
  c->AddMethod(u"function HasField(const fName: String): Boolean", call);
  c->AddMethod(u"function IsBlobField(const fName: String): Boolean", call);
  c->AddMethod(u"function RecordCount: Integer", call);
  c->AddMethod(u"procedure GetFieldList(List: TStrings)", call);
  c->AddProperty(u"RecNo", u"Integer", get);
  // The last argument, true, marks the four field properties as read-only, and CallMethod knows
  // only their ".GET" names. The index is the field's name, not a number.
  c->AddIndexProperty(u"DisplayText", u"String", u"String", call, true);
  c->AddIndexProperty(u"DisplayWidth", u"String", u"Integer", call, true);
  c->AddIndexProperty(u"FieldType", u"String", u"TfrxFieldType", call, true);
  c->AddIndexProperty(u"Value", u"String", u"Variant", call, true);
  // Must follow the declaration of TfrxDataSet above.
  addClasses(AScript, kPlainDataSets);

  c = AScript->AddClass(&TfrxDialogControl::StaticClass(), u"TfrxReportComponent");
  c->AddMethod(u"procedure SetFocus", call);
  addClasses(AScript, kPlainFrames);
  c = AScript->AddClass(&TfrxView::StaticClass(), u"TfrxReportComponent");
  c->AddProperty(u"TagStr", u"String", get, set);
  AScript->AddClass(&TfrxShapeView::StaticClass(), u"TfrxView");
  // CalcHeight is declared on the stretchable base, so it is handled under TfrxStretcheable even
  // when the object is a memo.
  c = AScript->AddClass(&TfrxStretcheable::StaticClass(), u"TfrxView");
  c->AddMethod(u"function CalcHeight: Extended", call);
  addClasses(AScript, kPlainHighlightAndFormat);
  // The text members stand on the common memo class, so the plain, system and dot-matrix memos
  // added below share them.
  c = AScript->AddClass(&TfrxCustomMemoView::StaticClass(), u"TfrxStretcheable");
  c->AddMethod(u"function CalcWidth: Extended", call);
  c->AddProperty(u"Text", u"String", get, set);
  // The same text in 8-bit form. It has its own name so that a script can pass bytes without the
  // conversion that writing Text may apply.
  c->AddProperty(u"AnsiText", u"String", get, set);
  // Refers by name to the list class declared above. Reading gives the memo's own list; writing
  // goes through Assign in SetProp.
  c->AddProperty(u"Lines", u"TWideStrings", get, set);
  c->AddProperty(u"Value", u"Variant", get);
  addClasses(AScript, kPlainMemosAndLines);
  c = AScript->AddClass(&TfrxPictureView::StaticClass(), u"TfrxView");
  c->AddMethod(u"procedure LoadFromFile(filename: String)", call);
  AScript->AddClass(&TfrxSubreport::StaticClass(), u"TfrxView");

  c = AScript->AddClass(&TfrxBand::StaticClass(), u"TfrxReportComponent");
  c->AddProperty(u"Overflow", u"Boolean", get);
  // Declared for bands and again for report pages below, because the two have no common script
  // ancestor that offers it. CallMethod serves both in one branch.
  c->AddMethod(u"procedure AlignChildren", call);
  addClasses(AScript, kPlainBands);
  c = AScript->AddClass(&TfrxReportPage::StaticClass(), u"TfrxPage");
  c->AddMethod(u"procedure AlignChildren", call);
  addClasses(AScript, kPlainPreview);
  // Count and CurPage are plain properties served by GetProp and SetProp, while Page takes an
  // index and so ends up in CallMethod.
  c = AScript->AddClass(&TfrxPreviewPages::StaticClass(), u"TfrxCustomPreviewPages");
  c->AddMethod(u"procedure ModifyObject(Component: TfrxComponent)", call);
  c->AddProperty(u"Count", u"Integer", get);
  c->AddProperty(u"CurPage", u"Integer", get, set);
  // Writable to scripts, but only reading is handled: a write changes nothing.
  c->AddIndexProperty(u"Page", u"Integer", u"TfrxReportPage", call);
  c = AScript->AddClass(&TfrxDialogPage::StaticClass(), u"TfrxPage");
  c->AddMethod(u"function ShowModal: Integer", call);
  c->AddProperty(u"ModalResult", u"Integer", get, set);
  addClasses(AScript, kPlainPages);

  c = AScript->AddClass(&TfrxEngineOptions::StaticClass(), u"TPersistent");
  c->AddProperty(u"DestroyForms", u"Boolean", get, set);
  addClasses(AScript, kPlainOptions);
  // Variables is the default property and is indexed by the variable's name. TfrxArray below
  // declares the same property with a Variant index, so its keys need not be strings.
  c = AScript->AddClass(&TfrxVariables::StaticClass(), u"TCollection");
  c->AddConstructor(u"constructor Create", call);
  c->AddDefaultProperty(u"Variables", u"String", u"Variant", call);
  AScript->AddClass(&TfrxStyleItem::StaticClass(), u"TCollectionItem");
  c = AScript->AddClass(&TfrxStyles::StaticClass(), u"TCollection");
  // Unlike the other constructors here it takes a parameter, the report, which CallMethod unwraps
  // before it makes the object.
  c->AddConstructor(u"constructor Create(AReport: TfrxReport)", call);
  // As the prepared pages' Page: a write changes nothing.
  c->AddDefaultProperty(u"Items", u"Integer", u"TfrxStyleItem", call);
  c->AddMethod(u"function Add: TfrxStyleItem", call);
  c->AddMethod(u"function Find(const Name: String): TfrxStyleItem", call);
  c->AddMethod(u"procedure Apply", call);
  c->AddMethod(u"procedure GetList(List: TStrings)", call);
  c->AddMethod(u"procedure LoadFromFile(const FileName: String)", call);
  c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", call);
  c->AddMethod(u"procedure SaveToFile(const FileName: String)", call);
  c->AddMethod(u"procedure SaveToStream(Stream: TStream)", call);
  c = AScript->AddClass(&TfrxArray::StaticClass(), u"TCollection");
  c->AddConstructor(u"constructor Create", call);
  c->AddDefaultProperty(u"Variables", u"Variant", u"Variant", call);
  // The report's variables and styles are read-only as properties: a script works on the objects
  // it gets and cannot put others in their place.
  c = AScript->AddClass(&TfrxReport::StaticClass(), u"TfrxComponent");
  c->AddMethod(u"function Calc(const Expr: String): Variant", call);
  c->AddMethod(u"function GetDataset(const Alias: String): TfrxDataset", call);
  c->AddMethod(u"function LoadFromFile(const FileName: String): Boolean", call);
  c->AddMethod(u"procedure SaveToFile(const FileName: String)", call);
  c->AddMethod(u"procedure ShowReport", call);
  c->AddProperty(u"Terminated", u"Boolean", get, set);
  c->AddProperty(u"Variables", u"TfrxVariables", get);
  c->AddProperty(u"Styles", u"TfrxStyles", get);

  c = AScript->AddClass(&TfrxPostProcessor::StaticClass(), u"TPersistent");
  c->AddMethod(u"function GetMacroList(const MacroName: String): TWideStrings", call);
  // Declared on the abstract engine class, so that TfrxEngine below needs no members of its own
  // and the handler depends only on the base interface.
  c = AScript->AddClass(&TfrxCustomEngine::StaticClass(), u"TPersistent");
  c->AddMethod(u"procedure AddAnchor(const Text: String)", call);
  c->AddMethod(u"procedure NewPage", call);
  c->AddMethod(u"procedure NewColumn", call);
  c->AddMethod(u"procedure ShowBand(Band: TfrxBand)", call);
  c->AddMethod(u"procedure StopReport", call);
  c->AddMethod(u"function FreeSpace: Extended", call);
  c->AddMethod(u"function GetAnchorPage(const Text: String): Integer", call);
  c->AddMethod(u"function GetPostProcessor: TfrxPostProcessor", call);
  c->AddMethod(u"procedure ProcessObject(ReportObject: TfrxView)", call);
  AScript->AddClass(&TfrxEngine::StaticClass(), u"TfrxCustomEngine");
  // The outline follows the pattern of the engine: members on the base class, the concrete class
  // added without any.
  c = AScript->AddClass(&TfrxCustomOutline::StaticClass(), u"TPersistent");
  c->AddMethod(u"procedure AddItem(const Text: String)", call);
  c->AddMethod(u"procedure LevelRoot", call);
  c->AddMethod(u"procedure LevelUp", call);
  AScript->AddClass(&TfrxOutline::StaticClass(), u"TfrxCustomOutline");

  // Passes the address of the global object, so scripts share the one set of variables and a
  // change made by one is seen by the others.
  AScript->AddObject(u"frxGlobalVariables", &frxGlobalVariables());
  // Functions declared on the script itself belong to no class, so they arrive in CallMethod with
  // a null ClassType.
  AScript->AddMethod(u"function DayOf(Date: TDateTime): Integer", call, u"ctDate");
  AScript->AddMethod(u"function MonthOf(Date: TDateTime): Integer", call, u"ctDate");
  AScript->AddMethod(u"function YearOf(Date: TDateTime): Integer", call, u"ctDate");
  // Declared for the function lists; a report's own functions of these names evaluate them.
  AScript->AddMethod(u"function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", call, u"ctOther");
  // These four share one parameter list. COUNT is declared apart because it has no expression and
  // starts with the band.
  for (const char16_t* aggregate : {u"SUM", u"AVG", u"MIN", u"MAX"})
    AScript->AddMethod(u"function " + String(aggregate) + u"(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                       call, u"ctAggregate");
  AScript->AddMethod(u"function COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", call, u"ctAggregate");
}

// The maker kept in the module list. Each call builds a new module, as its constructor binds the
// events to one object and fills one script.
std::unique_ptr<script::TfsRTTIModule> TFunctions::Make(script::TfsScript* script) {
  return std::make_unique<TFunctions>(script);
}

// ClassType is the class that declares the member, compared by address, and MethodName comes in
// upper case. The result starts as Null and stays so for procedures and for names without a
// branch, so an unhandled name raises no error here. Parameters are read with ModuleArg by 0-based
// position.
Variant TFunctions::CallMethod(TObject* Instance, const TClassInfo* ClassType, const String& MethodName,
                               Variant& Params) {
  Variant result = Variant::Null();
  if (ClassType == nullptr) {
    // The parameter is a date, of which datePart takes one part; names that match none of the
    // three leave the result Null.
    if (MethodName == u"DAYOF") result = datePart(ModuleArg(Params, 0), u"d");
    else if (MethodName == u"MONTHOF") result = datePart(ModuleArg(Params, 0), u"m");
    else if (MethodName == u"YEAROF") result = datePart(ModuleArg(Params, 0), u"yyyy");
  } else if (ClassType == &WideStringsClass()) {
    // A script's Create makes the platform's list; every other member reaches the list.
    if (MethodName == u"CREATE") return ObjectValue(std::make_unique<TStringList>().release());
    // Create has returned by now, so Instance is used only for a list that exists. The cast is
    // checked against TStrings, which covers both the platform's lists and the report's own list
    // class.
    auto& strings = detail::checkedCast<TStrings>(*Instance);
    if (MethodName == u"ADD") result = strings.Add(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"ADDOBJECT")
      result = strings.AddObject(ModuleArg(Params, 0).AsString(), objectArg<TObject>(Params, 1));
    else if (MethodName == u"CLEAR") strings.Clear();
    else if (MethodName == u"DELETE") strings.Delete(ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"INDEXOF") result = strings.IndexOf(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"INSERT") strings.Insert(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsString());
    else if (MethodName == u"LOADFROMFILE") strings.LoadFromFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"LOADFROMSTREAM") {
      // With a nil stream the call does nothing; an object of another class raises in objectOf.
      // The other stream and list parameters in this method follow the same rule.
      if (auto* stream = objectArg<TStream>(Params, 0)) strings.LoadFromStream(stream);
    } else if (MethodName == u"SAVETOFILE") strings.SaveToFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"SAVETOSTREAM") {
      if (auto* stream = objectArg<TStream>(Params, 0)) strings.SaveToStream(stream);
    } else if (MethodName == u"OBJECTS.GET") result = itemObject(strings, ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"OBJECTS.SET")
      strings.SetObjects(ModuleArg(Params, 0).AsInteger(), objectArg<TObject>(Params, 1));
    else if (MethodName == u"STRINGS.GET") result = strings.Strings(ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"STRINGS.SET") strings.SetStrings(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsString());
  } else if (ClassType == &TfrxComponent::StaticClass()) {
    // Not checked, so it relies on the caller passing an object of the declaring class or of one
    // derived from it. The branches below make the same assumption.
    auto* component = static_cast<TfrxComponent*>(Instance);
    if (MethodName == u"CLEAR") component->Clear();
    else if (MethodName == u"FINDOBJECT") result = ObjectValue(component->FindObject(ModuleArg(Params, 0).AsString()));
    else if (MethodName == u"LOADFROMSTREAM") {
      if (auto* stream = objectArg<TStream>(Params, 0)) component->LoadFromStream(stream);
    } else if (MethodName == u"SAVETOSTREAM") {
      // A script decides only whether the children are saved; the two remaining options are fixed
      // at false.
      if (auto* stream = objectArg<TStream>(Params, 0))
        component->SaveToStream(stream, ModuleArg(Params, 1).AsBoolean(), false, false);
    } else if (MethodName == u"SETBOUNDS")
      component->SetBounds(ModuleArg(Params, 0).AsDouble(), ModuleArg(Params, 1).AsDouble(),
                           ModuleArg(Params, 2).AsDouble(), ModuleArg(Params, 3).AsDouble());
  } else if (ClassType == &TfrxDataSet::StaticClass()) {
    // The dataset branch serves every declared dataset class. FieldType goes back as a plain
    // integer, which the script sees as TfrxFieldType by its declaration.
    auto* dataSet = static_cast<TfrxDataSet*>(Instance);
    if (MethodName == u"OPEN") dataSet->Open();
    else if (MethodName == u"CLOSE") dataSet->Close();
    else if (MethodName == u"FIRST") dataSet->First();
    else if (MethodName == u"NEXT") dataSet->Next();
    else if (MethodName == u"PRIOR") dataSet->Prior();
    else if (MethodName == u"EOF") result = dataSet->Eof();
    else if (MethodName == u"FIELDSCOUNT") result = dataSet->FieldsCount();
    else if (MethodName == u"HASFIELD") result = dataSet->HasField(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"ISBLOBFIELD") result = dataSet->IsBlobField(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"RECORDCOUNT") result = dataSet->RecordCount();
    else if (MethodName == u"GETFIELDLIST") {
      // The list belongs to the script and is filled in place, so nothing is returned.
      if (auto* list = objectArg<TStrings>(Params, 0)) dataSet->GetFieldList(*list);
    } else if (MethodName == u"DISPLAYTEXT.GET") result = dataSet->GetDisplayText(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"DISPLAYWIDTH.GET") result = dataSet->GetDisplayWidth(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"FIELDTYPE.GET")
      result = static_cast<Integer>(dataSet->GetFieldType(ModuleArg(Params, 0).AsString()));
    else if (MethodName == u"VALUE.GET") result = dataSet->GetValue(ModuleArg(Params, 0).AsString());
  } else if (ClassType == &TfrxDialogControl::StaticClass()) {
    // Only a control with a window of its own takes the focus.
    if (MethodName == u"SETFOCUS") {
      // The dynamic_cast also gives null when there is no control at all, so that case is passed
      // over as well.
      if (auto* control = dynamic_cast<ui::TWinControl*>(static_cast<TfrxDialogControl*>(Instance)->Control()))
        control->SetFocus();
    }
  } else if (ClassType == &TfrxBand::StaticClass() || ClassType == &TfrxReportPage::StaticClass()) {
    // Called through the common base, which is why a band and a page can share the branch although
    // their classes differ.
    if (MethodName == u"ALIGNCHILDREN") static_cast<TfrxComponent*>(Instance)->AlignChildren();
  } else if (ClassType == &TfrxDialogPage::StaticClass()) {
    if (MethodName == u"SHOWMODAL") result = static_cast<Integer>(static_cast<TfrxDialogPage*>(Instance)->ShowModal());
  } else if (ClassType == &TfrxCustomEngine::StaticClass()) {
    // Handles the calls a script makes while the report runs. ShowBand and ProcessObject pass
    // their object on as it is, so a script's nil reaches the engine as a null pointer.
    auto* engine = static_cast<TfrxCustomEngine*>(Instance);
    // Anchors live in the prepared pages the engine fills.
    auto* pages = dynamic_cast<TfrxPreviewPages*>(engine->PreviewPages());
    // pages is null when the engine has no prepared pages or they are of another class. AddAnchor
    // then does nothing and GetAnchorPage returns Null, not a page number.
    if (MethodName == u"ADDANCHOR") {
      if (pages != nullptr) pages->AddAnchor(ModuleArg(Params, 0).AsString());
    } else if (MethodName == u"GETANCHORPAGE") {
      if (pages != nullptr) result = pages->GetAnchorPage(ModuleArg(Params, 0).AsString());
    } else if (MethodName == u"GETPOSTPROCESSOR") {
      // Asks the base pointer and not pages, so it also works with prepared pages of another
      // class.
      if (engine->PreviewPages() != nullptr) result = ObjectValue(engine->PreviewPages()->PostProcessor());
    } else if (MethodName == u"NEWPAGE") engine->NewPage();
    else if (MethodName == u"NEWCOLUMN") engine->NewColumn();
    else if (MethodName == u"SHOWBAND") engine->ShowBand(objectArg<TfrxBand>(Params, 0));
    else if (MethodName == u"STOPREPORT") engine->StopReport();
    else if (MethodName == u"FREESPACE") result = static_cast<double>(engine->FreeSpace());
    else if (MethodName == u"PROCESSOBJECT") engine->ProcessObject(objectArg<TfrxView>(Params, 0));
  } else if (ClassType == &TfrxCustomOutline::StaticClass()) {
    auto* outline = static_cast<TfrxCustomOutline*>(Instance);
    if (MethodName == u"ADDITEM") {
      // At the engine's current position on the page.
      const TfrxCustomEngine* engine = outline->Engine();
      // Without an engine the item is placed at 0. The position is rounded to whole units, halves
      // away from zero, so 100.5 becomes 101.
      const Extended top = engine != nullptr ? engine->CurY() : 0;
      outline->AddItem(ModuleArg(Params, 0).AsString(), static_cast<Integer>(std::lround(top)));
    } else if (MethodName == u"LEVELROOT") outline->LevelRoot();
    else if (MethodName == u"LEVELUP") outline->LevelUp();
  } else if (ClassType == &TfrxStretcheable::StaticClass()) {
    // The height is cast to double for the Variant; the declared script type Extended does not add
    // precision here. CalcWidth and FreeSpace are treated alike.
    if (MethodName == u"CALCHEIGHT") result = static_cast<double>(static_cast<TfrxStretcheable*>(Instance)->CalcHeight());
  } else if (ClassType == &TfrxCustomMemoView::StaticClass()) {
    if (MethodName == u"CALCWIDTH") result = static_cast<double>(static_cast<TfrxCustomMemoView*>(Instance)->CalcWidth());
  } else if (ClassType == &TfrxPictureView::StaticClass()) {
    // Loads into the picture the view already has; the view itself is not replaced.
    if (MethodName == u"LOADFROMFILE") static_cast<TfrxPictureView*>(Instance)->Picture()->LoadFromFile(ModuleArg(Params, 0).AsString());
  } else if (ClassType == &TfrxPreviewPages::StaticClass()) {
    // The page comes back as an object that the prepared pages hand out, so the script gets no
    // copy to free.
    auto* pages = static_cast<TfrxPreviewPages*>(Instance);
    // Only reading: writing a page changes nothing.
    if (MethodName == u"PAGE.GET") result = ObjectValue(pages->GetPage(ModuleArg(Params, 0).AsInteger()));
    else if (MethodName == u"MODIFYOBJECT") {
      // A nil component is skipped, so ModifyObject is called only with an object.
      if (auto* component = objectArg<TfrxComponent>(Params, 0)) pages->ModifyObject(component);
    }
  } else if (ClassType == &TfrxStyles::StaticClass()) {
    // release gives up the C++ ownership, so from here on the new object is the script's to free.
    // Returning at once keeps the code below from using Instance, which is meant for calls on an
    // existing object.
    if (MethodName == u"CREATE") return ObjectValue(std::make_unique<TfrxStyles>(objectArg<TfrxReport>(Params, 0)).release());
    // Items, Add and Find all return style objects, wrapped so that the script can set their
    // properties directly.
    auto* styles = static_cast<TfrxStyles*>(Instance);
    // Only reading: writing an item changes nothing.
    if (MethodName == u"ITEMS.GET") result = ObjectValue(styles->Items(ModuleArg(Params, 0).AsInteger()));
    else if (MethodName == u"ADD") result = ObjectValue(styles->Add());
    else if (MethodName == u"FIND") result = ObjectValue(styles->Find(ModuleArg(Params, 0).AsString()));
    else if (MethodName == u"APPLY") styles->Apply();
    else if (MethodName == u"GETLIST") {
      // Fills the script's own list; nil leaves the call without effect.
      if (auto* list = objectArg<TStrings>(Params, 0)) styles->GetList(list);
    } else if (MethodName == u"LOADFROMFILE") styles->LoadFromFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"LOADFROMSTREAM") {
      if (auto* stream = objectArg<TStream>(Params, 0)) styles->LoadFromStream(stream);
    } else if (MethodName == u"SAVETOFILE") styles->SaveToFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"SAVETOSTREAM") {
      if (auto* stream = objectArg<TStream>(Params, 0)) styles->SaveToStream(stream);
    }
  } else if (ClassType == &TfrxPostProcessor::StaticClass()) {
    // The list is returned as an object, so what a script does to it acts on that list and not on
    // a copy made here.
    if (MethodName == u"GETMACROLIST")
      result = ObjectValue(static_cast<TfrxPostProcessor*>(Instance)->GetMacroList(ModuleArg(Params, 0).AsString()));
  } else if (ClassType == &TfrxVariables::StaticClass()) {
    // Here the cast stands in each branch and not at the top, so Create does not use Instance. As
    // with styles, release leaves the new object to the script.
    if (MethodName == u"CREATE") result = ObjectValue(std::make_unique<TfrxVariables>().release());
    else if (MethodName == u"VARIABLES.GET")
      result = static_cast<TfrxVariables*>(Instance)->Variables(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"VARIABLES.SET")
      static_cast<TfrxVariables*>(Instance)->SetVariables(ModuleArg(Params, 0).AsString(), ModuleArg(Params, 1));
  } else if (ClassType == &TfrxArray::StaticClass()) {
    // The key is passed on as the Variant it came as, so the array sees its type; TfrxVariables
    // above turns its index into a string.
    if (MethodName == u"CREATE") result = ObjectValue(std::make_unique<TfrxArray>().release());
    else if (MethodName == u"VARIABLES.GET") result = static_cast<TfrxArray*>(Instance)->Variables(ModuleArg(Params, 0));
    else if (MethodName == u"VARIABLES.SET")
      static_cast<TfrxArray*>(Instance)->SetVariables(ModuleArg(Params, 0), ModuleArg(Params, 1));
  } else if (ClassType == &TfrxReport::StaticClass()) {
    // LoadFromFile and ShowReport take a further argument that scripts cannot set: it is fixed at
    // false for the first and at true for the second.
    auto* report = static_cast<TfrxReport*>(Instance);
    if (MethodName == u"CALC") result = report->Calc(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"GETDATASET") result = ObjectValue(report->GetDataset(ModuleArg(Params, 0).AsString()));
    else if (MethodName == u"LOADFROMFILE") result = report->LoadFromFile(ModuleArg(Params, 0).AsString(), false);
    else if (MethodName == u"SAVETOFILE") report->SaveToFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"SHOWREPORT") report->ShowReport(true);
  }
  // Also reached by writes to the Page and Items properties, which have no ".SET" branch and so
  // end without effect.
  return result;
}

// Mirrors CallMethod for plain properties: the declaring class selects the branch, the upper-case
// name the value, and a property without a branch reads as Null. Object properties hand out the
// live object, so a script that changes the result changes the report.
Variant TFunctions::GetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName) {
  Variant result = Variant::Null();
  if (ClassType == &WideStringsClass()) {
    // Checked for the same reason as in CallMethod: lists of different classes are declared under
    // the one script name.
    const auto& strings = detail::checkedCast<TStrings>(*Instance);
    if (PropName == u"COUNT") result = strings.Count();
    else if (PropName == u"TEXT") result = strings.Text();
  } else if (ClassType == &TfrxComponent::StaticClass()) {
    auto* component = static_cast<TfrxComponent*>(Instance);
    // Takes the address of the component's own list. Adding to it or removing from it in a script
    // therefore works on the component and not on a snapshot.
    if (PropName == u"OBJECTS") result = ObjectValue(&component->Objects());
    else if (PropName == u"ALLOBJECTS") result = ObjectValue(&component->AllObjects());
    else if (PropName == u"PARENT") result = ObjectValue(component->Parent());
    else if (PropName == u"PAGE") result = ObjectValue(component->Page());
    else if (PropName == u"ABSLEFT") result = static_cast<double>(component->AbsLeft());
    else if (PropName == u"ABSTOP") result = static_cast<double>(component->AbsTop());
  } else if (ClassType == &TfrxDataSet::StaticClass()) {
    // Only RecNo is a plain property; the field properties need an index and are served by
    // CallMethod.
    if (PropName == u"RECNO") result = static_cast<TfrxDataSet*>(Instance)->RecNo();
  } else if (ClassType == &TfrxView::StaticClass()) {
    if (PropName == u"TAGSTR") result = static_cast<TfrxView*>(Instance)->TagStr();
  } else if (ClassType == &TfrxBand::StaticClass()) {
    if (PropName == u"OVERFLOW") result = static_cast<TfrxBand*>(Instance)->Overflow();
  } else if (ClassType == &TfrxDialogPage::StaticClass()) {
    if (PropName == u"MODALRESULT") result = static_cast<Integer>(static_cast<TfrxDialogPage*>(Instance)->ModalResult());
  } else if (ClassType == &TfrxCustomMemoView::StaticClass()) {
    auto* memo = static_cast<TfrxCustomMemoView*>(Instance);
    // Text leaves as a wide string and AnsiText as an 8-bit one. The difference matters when a
    // script writes the value back, because the Text branch of SetProp looks at the type of string
    // it gets.
    if (PropName == u"TEXT") result = memo->Text();
    else if (PropName == u"ANSITEXT") result = Variant::FromAnsiString(memo->AnsiText());
    else if (PropName == u"LINES") result = ObjectValue(memo->Lines());
    else if (PropName == u"VALUE") result = memo->Value();
  } else if (ClassType == &TfrxPreviewPages::StaticClass()) {
    auto* pages = static_cast<TfrxPreviewPages*>(Instance);
    // CurPage can be written as well, through SetProp; Count cannot.
    if (PropName == u"COUNT") result = pages->GetCount();
    else if (PropName == u"CURPAGE") result = pages->CurPage();
  } else if (ClassType == &TfrxEngineOptions::StaticClass()) {
    if (PropName == u"DESTROYFORMS") result = static_cast<TfrxEngineOptions*>(Instance)->DestroyForms();
  } else if (ClassType == &TfrxReport::StaticClass()) {
    auto* report = static_cast<TfrxReport*>(Instance);
    // Terminated is a plain flag, while the other two are objects the report holds and keeps.
    if (PropName == u"TERMINATED") result = report->Terminated();
    else if (PropName == u"VARIABLES") result = ObjectValue(report->Variables());
    else if (PropName == u"STYLES") result = ObjectValue(report->Styles());
  }
  return result;
}

// Has a branch for each property declared with a set event; for other names it returns without
// doing anything. A property that becomes writable needs both the event in the constructor and a
// branch here.
void TFunctions::SetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName,
                         const Variant& Value) {
  if (ClassType == &WideStringsClass()) {
    if (PropName == u"TEXT") detail::checkedCast<TStrings>(*Instance).SetText(Value.AsString());
  } else if (ClassType == &TfrxComponent::StaticClass()) {
    // A nil value is passed on as a null parent. A number that is no live object, or an object
    // that is no component, raises before SetParent is reached.
    if (PropName == u"PARENT") static_cast<TfrxComponent*>(Instance)->SetParent(objectOf<TfrxComponent>(Value));
  } else if (ClassType == &TfrxView::StaticClass()) {
    if (PropName == u"TAGSTR") static_cast<TfrxView*>(Instance)->SetTagStr(Value.AsString());
  } else if (ClassType == &TfrxCustomMemoView::StaticClass()) {
    auto* memo = static_cast<TfrxCustomMemoView*>(Instance);
    // Needed only by the Text branch, which has to know how to read 8-bit text. DEFAULT_CHARSET
    // names no code page of its own, so such text takes the AsString path like wide text.
    const Cardinal charset = memo->Font()->Charset();
    if (PropName == u"TEXT") {
      // 8-bit text is in the code page of the font's character set.
      if (Value.VarType() == varString && charset != graphics::DEFAULT_CHARSET)
        memo->SetText(AnsiToWideByCharset(Value.AsAnsiString(), charset));
      else
        memo->SetText(Value.AsString());
    } else if (PropName == u"ANSITEXT") {
      // The bytes are handed over as they are, with no look at the font's character set here.
      memo->SetAnsiText(Value.AsAnsiString());
    } else if (PropName == u"LINES") {
      // The memo keeps its own list object and takes over the contents through Assign, so a list a
      // script got earlier from Lines stays valid. With nil the lines remain as they were.
      if (auto* lines = objectOf<TStrings>(Value)) memo->Lines()->Assign(lines);
    }
  } else if (ClassType == &TfrxPreviewPages::StaticClass()) {
    // The number is passed on without a range test here.
    if (PropName == u"CURPAGE") static_cast<TfrxPreviewPages*>(Instance)->SetCurPage(Value.AsInteger());
  } else if (ClassType == &TfrxDialogPage::StaticClass()) {
    if (PropName == u"MODALRESULT")
      static_cast<TfrxDialogPage*>(Instance)->SetModalResult(static_cast<ui::TModalResult>(Value.AsInteger()));
  } else if (ClassType == &TfrxEngineOptions::StaticClass()) {
    if (PropName == u"DESTROYFORMS") static_cast<TfrxEngineOptions*>(Instance)->SetDestroyForms(Value.AsBoolean());
  } else if (ClassType == &TfrxReport::StaticClass()) {
    if (PropName == u"TERMINATED") static_cast<TfrxReport*>(Instance)->SetTerminated(Value.AsBoolean());
  }
}

// The static object makes this safe to call more than once: its constructor runs at the first call
// only, so the maker is appended once.
void RegisterModule() {
  // The list is made before this guard, so it still exists when the guard takes the
  // module out at shutdown.
  static const struct Registration {
    Registration() { script::AppendRTTIModule(&TFunctions::Make, TfrxClassRTTI::StaticClass()); }
    ~Registration() {
      auto& modules = script::GetRTTIModuleClasses();
      // remove moves the remaining makers together and erase cuts off the tail. If the maker is no
      // longer in the list, the range is empty and nothing happens.
      modules.erase(std::remove(modules.begin(), modules.end(), &TFunctions::Make), modules.end());
    }
  } registration;
}

}  // namespace velmora::report::rtti
