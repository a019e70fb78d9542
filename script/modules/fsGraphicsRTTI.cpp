// The graphics module. Every handler starts from the integer 0, picks the branch by the
// class the member was registered under and then by the upper-cased member name.
#include "script/modules/fsGraphicsRTTI.h"

#include "script/modules/fsModuleTools.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"

namespace velmora::script::graphics {

using namespace velmora::rtl;
using namespace velmora::graphics;

namespace {

// Gives scripts the drawing classes, from fonts and pens to metafiles and bitmaps, with the colour
// and style names they need. The TFunctions constructor registers the members and binds them to
// its three handlers, so the module must outlive the script's use of them. A method call reaches
// CallMethod, which reads its arguments by position through intArg and graphicArg and forwards to
// the object. Constructor calls branch off first, into construct, which picks the object to build
// from the class it is given. Property access goes through GetProp and SetProp, and RegisterModule
// adds the factory to the module list.
Integer intArg(const Variant& params, Integer index) { return ModuleArg(params, index).AsInteger(); }

// Drawing a nil graphic is refused with a clear message rather than dereferenced.
const TGraphic& graphicArg(const Variant& params, Integer index) {
  // The cast is not checked at run time; it relies on the argument having the declared type
  // TGraphic or a descendant of it.
  auto* graphic = static_cast<TGraphic*>(InstanceOf(ModuleArg(params, index)));
  if (graphic == nullptr) throw Exception(u"Graphic is nil");
  return *graphic;
}

// What a script gets when it constructs the abstract graphic class: an object of that
// class whose abstract members raise EAbstractError.
class AbstractGraphic final : public TGraphic {
 public:
  // Reports TGraphic, so scripts and class tests see the registered class and not this helper,
  // which has no class information of its own.
  const TClassInfo* ClassType() const override { return &TGraphic::StaticClass(); }
  // No return statement is needed, because RaiseAbstractError raises instead of coming back.
  Integer Width() const override { RaiseAbstractError(); }
  void SetWidth(Integer) override { RaiseAbstractError(); }
  Integer Height() const override { RaiseAbstractError(); }
  void SetHeight(Integer) override { RaiseAbstractError(); }
  void LoadFromStream(TStream&) override { RaiseAbstractError(); }
  void SaveToStream(TStream&) const override { RaiseAbstractError(); }
  void Draw(TCanvas&, const TRect&) const override { RaiseAbstractError(); }
};

// Tries the special cases before the general one. A metafile canvas cannot be made without its
// metafile, so it takes argument 0 and refuses nil. In the branches that use make_unique, release
// gives up C++ ownership and leaves the variant with the bare pointer.
Variant construct(const TClassInfo* named, const Variant& params) {
  if (named->InheritsFrom(&TMetafileCanvas::StaticClass())) {
    auto* metafile = static_cast<TMetafile*>(InstanceOf(ModuleArg(params, 0)));
    if (metafile == nullptr) throw Exception(u"Metafile is nil");
    // The reference device names a Windows screen; it has no meaning here and is ignored.
    return Variant::FromObject(std::make_unique<TMetafileCanvas>(*metafile, 0).release());
  }
  // Tests for equality and not descent: TBitmap and TMetafile are graphics too, but must go on to
  // the next line and be created as their own class.
  if (named == &TGraphic::StaticClass()) return Variant::FromObject(std::make_unique<AbstractGraphic>().release());
  return Variant::FromObject(named->Create());
}

}  // namespace

TFunctions::TFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  TfsCallMethodEvent call(this, &TFunctions::CallMethod);
  TfsGetValueEvent get(this, &TFunctions::GetProp);
  TfsSetValueEvent set(this, &TFunctions::SetProp);

  // The colour names come from the graphics library, so the list is not repeated here. A name that
  // IdentToColor cannot resolve is left out, and the initial 0 is never published for it.
  GetColorValues([AScript](const String& name) {
    TColor color = 0;
    if (IdentToColor(name, color)) AScript->AddConst(name, u"Integer", static_cast<Integer>(color));
  });

  AScript->AddEnumSet(u"TFontStyles", u"fsBold, fsItalic, fsUnderline, fsStrikeout");
  AScript->AddEnum(u"TFontPitch", u"fpDefault, fpVariable, fpFixed");
  AScript->AddEnum(u"TPenStyle", u"psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame");
  AScript->AddEnum(u"TPenMode",
                   u"pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, "
                   u"pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor");
  AScript->AddEnum(u"TBrushStyle", u"bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross");

  // Fonts, pens and brushes match no special case in construct, so their constructor ends in the
  // Create of the class itself.
  AScript->AddClass(&TFont::StaticClass(), u"TPersistent")->AddConstructor(u"constructor Create", call);
  AScript->AddClass(&TPen::StaticClass(), u"TPersistent")->AddConstructor(u"constructor Create", call);
  AScript->AddClass(&TBrush::StaticClass(), u"TPersistent")->AddConstructor(u"constructor Create", call);

  TfsClassVariable* c = AScript->AddClass(&TCanvas::StaticClass(), u"TPersistent");
  c->AddConstructor(u"constructor Create", call);
  // The order of the parameters in these declarations fixes the positions CallMethod reads:
  // Graphic is argument 2 here but argument 4 in StretchDraw, behind the four coordinates. Change
  // both places together.
  c->AddMethod(u"procedure Draw(X, Y: Integer; Graphic: TGraphic)", call);
  c->AddMethod(u"procedure Ellipse(X1, Y1, X2, Y2: Integer)", call);
  c->AddMethod(u"procedure LineTo(X, Y: Integer)", call);
  c->AddMethod(u"procedure MoveTo(X, Y: Integer)", call);
  c->AddMethod(u"procedure Rectangle(X1, Y1, X2, Y2: Integer)", call);
  c->AddMethod(u"procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)", call);
  c->AddMethod(u"procedure StretchDraw(X1, Y1, X2, Y2: Integer; Graphic: TGraphic)", call);
  c->AddMethod(u"function TextHeight(const Text: string): Integer", call);
  c->AddMethod(u"procedure TextOut(X, Y: Integer; const Text: string)", call);
  c->AddMethod(u"function TextWidth(const Text: string): Integer", call);
  // With two indexes, CallMethod finds X at 0 and Y at 1; for PIXELS.SET the new colour follows at
  // 2.
  c->AddIndexProperty(u"Pixels", u"Integer, Integer", u"TColor", call);

  c = AScript->AddClass(&TGraphic::StaticClass(), u"TPersistent");
  // TMetafile and TBitmap below register no constructor of their own.
  c->AddConstructor(u"constructor Create", call);
  c->AddMethod(u"procedure LoadFromFile(const Filename: string)", call);
  c->AddMethod(u"procedure SaveToFile(const Filename: string)", call);
  c->AddProperty(u"Height", u"Integer", get, set);
  c->AddProperty(u"Width", u"Integer", get, set);

  c = AScript->AddClass(&TPicture::StaticClass(), u"TPersistent");
  c->AddMethod(u"procedure LoadFromFile(const Filename: string)", call);
  c->AddMethod(u"procedure SaveToFile(const Filename: string)", call);
  // Unlike those of TGraphic, the sizes of a picture have no setter and are read-only.
  c->AddProperty(u"Height", u"Integer", get);
  c->AddProperty(u"Width", u"Integer", get);

  AScript->AddClass(&TMetafile::StaticClass(), u"TGraphic");

  c = AScript->AddClass(&TMetafileCanvas::StaticClass(), u"TCanvas");
  c->AddConstructor(u"constructor Create(AMetafile: TMetafile; ReferenceDevice: Integer)", call);

  c = AScript->AddClass(&TBitmap::StaticClass(), u"TGraphic");
  c->AddProperty(u"Canvas", u"TCanvas", get);
}

std::unique_ptr<TfsRTTIModule> TFunctions::Make(TfsScript* script) { return std::make_unique<TFunctions>(script); }

Variant TFunctions::CallMethod(TObject* Instance, const TClassInfo* ClassType, const String& MethodName,
                               Variant& Params) {
  Variant result = 0;
  // Has to come before the class branches: with TCanvas as ClassType, CREATE would enter the
  // canvas branch, match no name and return 0 instead of a new object. Instance is not used on
  // this path.
  if (MethodName == u"CREATE") return construct(ClassType, Params);

  if (ClassType == &TCanvas::StaticClass()) {
    auto* canvas = static_cast<TCanvas*>(Instance);
    auto p = [&](Integer index) { return intArg(Params, index); };
    if (MethodName == u"DRAW") canvas->Draw(p(0), p(1), graphicArg(Params, 2));
    else if (MethodName == u"ELLIPSE") canvas->Ellipse(p(0), p(1), p(2), p(3));
    else if (MethodName == u"LINETO") canvas->LineTo(p(0), p(1));
    else if (MethodName == u"MOVETO") canvas->MoveTo(p(0), p(1));
    else if (MethodName == u"RECTANGLE") canvas->Rectangle(p(0), p(1), p(2), p(3));
    else if (MethodName == u"ROUNDRECT") canvas->RoundRect(p(0), p(1), p(2), p(3), p(4), p(5));
    else if (MethodName == u"STRETCHDRAW") canvas->StretchDraw(TRect{p(0), p(1), p(2), p(3)}, graphicArg(Params, 4));
    else if (MethodName == u"TEXTHEIGHT") result = canvas->TextHeight(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"TEXTOUT") canvas->TextOut(p(0), p(1), ModuleArg(Params, 2).AsString());
    else if (MethodName == u"TEXTWIDTH") result = canvas->TextWidth(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"PIXELS.GET") result = static_cast<Integer>(canvas->Pixels(p(0), p(1)));
    else if (MethodName == u"PIXELS.SET") canvas->SetPixels(p(0), p(1), static_cast<TColor>(p(2)));
  } else if (ClassType == &TGraphic::StaticClass()) {
    auto* graphic = static_cast<TGraphic*>(Instance);
    if (MethodName == u"LOADFROMFILE") graphic->LoadFromFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"SAVETOFILE") graphic->SaveToFile(ModuleArg(Params, 0).AsString());
  } else if (ClassType == &TPicture::StaticClass()) {
    auto* picture = static_cast<TPicture*>(Instance);
    if (MethodName == u"LOADFROMFILE") picture->LoadFromFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"SAVETOFILE") picture->SaveToFile(ModuleArg(Params, 0).AsString());
  }
  // Still 0 after a procedure; the text measurements and PIXELS.GET put their own value in.
  return result;
}

Variant TFunctions::GetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName) {
  Variant result = 0;
  // Width and Height of a bitmap or metafile are served here too, since TGraphic is the class that
  // registers them. The TBitmap branch below handles just Canvas.
  if (ClassType == &TGraphic::StaticClass()) {
    auto* graphic = static_cast<TGraphic*>(Instance);
    if (PropName == u"HEIGHT") result = graphic->Height();
    else if (PropName == u"WIDTH") result = graphic->Width();
  } else if (ClassType == &TPicture::StaticClass()) {
    auto* picture = static_cast<TPicture*>(Instance);
    if (PropName == u"HEIGHT") result = picture->Height();
    else if (PropName == u"WIDTH") result = picture->Width();
  } else if (ClassType == &TBitmap::StaticClass()) {
    // Passes the address of the canvas the bitmap hands out, not a new canvas, so the script must
    // not use it after the bitmap is gone.
    if (PropName == u"CANVAS") result = Variant::FromObject(&static_cast<TBitmap*>(Instance)->Canvas());
  }
  return result;
}

// Height and Width of TGraphic are the only properties registered with set in this module, so one
// branch is enough.
void TFunctions::SetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName, const Variant& Value) {
  if (ClassType == &TGraphic::StaticClass()) {
    auto* graphic = static_cast<TGraphic*>(Instance);
    if (PropName == u"HEIGHT") graphic->SetHeight(Value.AsInteger());
    else if (PropName == u"WIDTH") graphic->SetWidth(Value.AsInteger());
  }
}

void RegisterModule() { AppendRTTIModule(&TFunctions::Make, TfsGraphicsRTTI::StaticClass()); }

}  // namespace velmora::script::graphics
