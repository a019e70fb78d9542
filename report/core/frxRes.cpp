/*
 * Keeps the engine's texts in a key-to-text table, fills it from XML or name=value lines, and
 * serves toolbar images and a help notice. Entries reach the table through AddW, which checks a
 * replacement against the text already stored, so the table loaded first sets the placeholders
 * that later ones must match. StartResources therefore has to run before a language file is
 * loaded. Loading XML also pushes the script engine's messages out of the table, while adding
 * single texts does not. Image lists are filled when first read and are shared by the getters, the
 * setters and SetGlyph.
 */
#include "report/core/frxRes.h"

#include <memory>
#include <span>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/ToolBars.h"
#include "report/core/frxXML.h"
#include "report/core/frxZLib.h"
#include "script/fsMessages.h"

namespace velmora::report {

// The preview tool-bar strip, drawn and packed at build time.
extern const unsigned char kPreviewButtonsImage[];
// The array above is declared without a bound, so sizeof cannot be used on it here and its length
// has to come separately.
extern const std::size_t kPreviewButtonsImageSize;

using namespace rtl;

namespace {

constexpr const char16_t* kEnglishResourceName = u"FRXRESOURCES";

// The format directives of a text, each as its argument index and type letter, so that a
// replacement can be checked for the arguments its callers pass.
std::vector<String> placeholders(const String& text) {
  // "%d of %-10.2f" gives {"D", "-10.2F"}. Order and width count when two results are compared, so
  // "%s %d" does not match "%d %s", nor "%2d" match "%d".
  std::vector<String> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    std::size_t j = i + 1;
    // A doubled percent sign is literal text; jumping to the second one keeps it from starting a
    // directive of its own, as in "%%d".
    if (j < text.size() && text[j] == u'%') {
      i = j;
      continue;
    }
    String spec;
    while (j < text.size() && (text[j] == u'-' || text[j] == u':' || text[j] == u'.' || text[j] == u'*' ||
                               (text[j] >= u'0' && text[j] <= u'9'))) {
      spec += text[j++];
    }
    // In "100% done" a space follows the sign, so nothing is recorded and the scan goes on right
    // after the sign.
    if (j < text.size() && String(u"dueEfgGnmpsxX").find(text[j]) != String::npos) {
      found.push_back(spec + static_cast<Char>(UpCase(text[j])));
      i = j;
    }
  }
  return found;
}

}  // namespace

TfrxResources::TfrxResources() {
  FNames.SetCompareMode(TStringCompare::Ascii);
  // Find in Get and AddW searches by order, so the list has to be sorted before the first key goes
  // in.
  FNames.SetSorted(true);
  FLanguages.SetSorted(true);
  TSearchRec found;
  if (FindFirst(ExtractFilePath(ExeName()) + u"*.frc", faAnyFile & ~faDirectory, found) == 0) {
    do {
      String name = LowerCase(ChangeFileExt(found.Name, String()));
      // The list shows the file name without its extension, first letter capital: "GERMAN.frc"
      // becomes "German".
      if (!name.empty()) name[0] = UpCase(name[0]);
      FLanguages.Add(name);
    } while (FindNext(found) == 0);
    FindClose(found);
  }
}

String TfrxResources::Get(const String& strName) const {
  Integer index = 0;
  String result = strName;
  if (FNames.Find(strName, index)) {
    // The object stored with a name is the position of its text in FValues, not a pointer.
    result = FValues.Strings(static_cast<Integer>(IntFromObject(FNames.Objects(index))));
  }
  // This also applies to a key that was not found: asking for a missing "!abc" returns "abc".
  if (!result.empty() && result[0] == u'!') result.erase(0, 1);
  return result;
}

void TfrxResources::Add(const String& ref, const AnsiString& str) { AddW(ref, AnsiToString(str, CP_ACP)); }

void TfrxResources::AddW(const String& ref, const String& str) {
  Integer index = 0;
  if (FNames.Find(ref, index)) {
    const Integer valueIndex = static_cast<Integer>(IntFromObject(FNames.Objects(index)));
    // A refused replacement leaves the old text in place without any error, so a translation that
    // seems to be ignored may have reordered its placeholders.
    if (placeholders(FValues.Strings(valueIndex)) != placeholders(str)) return;
    FValues.SetStrings(valueIndex, str);
    return;
  }
  // Texts are only appended, so a stored position stays valid while the sorted names move. Adding
  // "b", "a", "c" puts their texts at 0, 1, 2, and the names then read a, b, c with positions 1,
  // 0, 2.
  FNames.AddObject(ref, ObjectFromInt(FValues.Add(str)));
}

void TfrxResources::AddStrings(const String& str) {
  TStringList lines;
  lines.SetText(str);
  for (Integer i = 0; i < lines.Count(); ++i) {
    const String line = lines.Strings(i);
    const std::size_t equals = line.find(u'=');
    // The first equals sign divides the line, so "a=b=c" sets key "a" to "b=c". Spaces around the
    // sign are kept as part of the key or text.
    if (equals == String::npos || equals == 0 || equals + 1 == line.size()) continue;
    AddW(line.substr(0, equals), line.substr(equals + 1));
  }
}

void TfrxResources::AddXML(const AnsiString& str) {
  TMemoryStream stream;
  if (!str.empty()) stream.WriteBuffer(str.data(), static_cast<Integer>(str.size()));
  // Writing left the position at the end; the parser has to start from the first byte.
  stream.SetPosition(0);
  LoadFromStream(&stream);
}

void TfrxResources::LoadFromFile(const String& fileName) {
  if (!FileExists(fileName)) return;
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TfrxResources::LoadFromStream(TStream* stream) {
  TfrxXMLDocument document;
  document.LoadFromStream(stream);
  TfrxXMLItem* root = document.Root();
  if (SameText(root->Name(), u"Resources")) {
    // Converted before any entry is added, so a bad CodePage raises with the texts unchanged and
    // the script messages not refreshed.
    FCP = static_cast<Cardinal>(StrToInt(root->Prop(u"CodePage")));
    for (Integer i = 0; i < root->Count(); ++i) {
      TfrxXMLItem* item = root->Items(i);
      if (!SameText(item->Name(), u"StrRes")) continue;
      String text = item->Prop(u"Text");
      // In the old format the UTF-8 bytes were read as one ANSI character each. Turning them back
      // into bytes and decoding those restores the text; under code page 1252 the two characters
      // "Ã©" become "é" again.
      if (document.OldVersion()) text = UTF8ToString(StringToAnsi(text, CP_ACP));
      AddW(item->Prop(u"Name"), XMLUnescapeText(text));
    }
  }
  UpdateFSResources();
}

// Both lists go together because the names hold positions in the values. With the old texts gone,
// the next text for a key is accepted whatever its placeholders. The script engine keeps its
// messages until UpdateFSResources runs.
void TfrxResources::Clear() {
  FNames.Clear();
  FValues.Clear();
}

void TfrxResources::UpdateFSResources() {
  struct Message {
    const char16_t* key;
    String* text;
  };
  const Message messages[] = {{u"SLangNotFound", &script::SLangNotFound},
                              {u"SInvalidLanguage", &script::SInvalidLanguage},
                              {u"SIdRedeclared", &script::SIdRedeclared},
                              {u"SUnknownType", &script::SUnknownType},
                              {u"SIncompatibleTypes", &script::SIncompatibleTypes},
                              {u"SIdUndeclared", &script::SIdUndeclared},
                              {u"SClassRequired", &script::SClassRequired},
                              {u"SIndexRequired", &script::SIndexRequired},
                              {u"SStringError", &script::SStringError},
                              {u"SClassError", &script::SClassError},
                              {u"SArrayRequired", &script::SArrayRequired},
                              {u"SVarRequired", &script::SVarRequired},
                              {u"SNotEnoughParams", &script::SNotEnoughParams},
                              {u"STooManyParams", &script::STooManyParams},
                              {u"SLeftCantAssigned", &script::SLeftCantAssigned},
                              {u"SForError", &script::SForError},
                              {u"SEventError", &script::SEventError}};
  // A key absent from the table comes back as its own name, so the script engine would then report
  // "SForError" literally. Callers that change these texts through AddW or AddStrings have to call
  // this method themselves.
  for (const Message& message : messages) *message.text = Get(message.key);
}

namespace {

struct HelpTopic {
  const char16_t* formClass;
  const char16_t* topic;
};

constexpr HelpTopic kHelpTopics[] = {
    {u"TfrxDesignerForm", u"Designer.htm"},
    {u"TfrxOptionsEditor", u"Designer_options.htm"},
    {u"TfrxReportEditorForm", u"Report_options.htm"},
    {u"TfrxPageEditorForm", u"Page_options.htm"},
    {u"TfrxCrossEditorForm", u"Cross_tab_reports.htm"},
    {u"TfrxChartEditorForm", u"Diagrams.htm"},
    {u"TfrxSyntaxMemo", u"Script.htm"},
    {u"TfrxDialogPage", u"Dialogue_forms.htm"},
    {u"TfrxDialogComponent", u"Data_access_components.htm"},
    {u"TfrxVarEditorForm", u"Variables.htm"},
    {u"TfrxHighlightEditorForm", u"Conditional_highlighting.htm"},
    {u"TfrxSysMemoEditorForm", u"Inserting_aggregate_function.htm"},
    {u"TfrxFormatEditorForm", u"Values_formatting.htm"},
    {u"TfrxGroupEditorForm", u"Report_with_groups.htm"},
    {u"TfrxPictureEditorForm", u"Picture_object.htm"},
    {u"TfrxMemoEditorForm", u"Text_object.htm"},
    {u"TfrxSQLEditorForm", u"TfrxADOQuery.htm"},
};

// The one help notice on the screen; nullptr while none is shown.
ui::TForm* helpNotice = nullptr;

// A small window that says so, shown beside the window that asked and left to the user to
// close: the program goes on at once, and a modal window under it keeps its input.
void showHelpNotice(const String& text) {
  if (ui::Application == nullptr) return;
  // Asked again while it shows: the shown window takes the new text, as a second one of
  // the same name beside it (the first is freed only later) cannot be made.
  if (helpNotice != nullptr) {
    // Control 0 is the label, because it is given its parent before the button below; keep that
    // order.
    helpNotice->Controls(0)->SetCaption(text);
    return;
  }
  auto* form = ui::TCustomForm::CreateNew<ui::TForm>(ui::Application);
  form->SetName(u"HelpNotice");
  form->SetCaption(u"Help");
  form->SetBorderStyle(ui::bsDialog);
  form->SetFormStyle(ui::fsStayOnTop);
  form->SetPosition(ui::poScreenCenter);
  form->SetBounds(0, 0, 420, 110);
  auto* message = new ui::TLabel(form);
  message->SetParent(form);
  message->SetWordWrap(true);
  message->SetBounds(12, 12, 396, 52);
  message->SetCaption(text);
  auto* ok = new ui::TButton(form);
  ok->SetParent(form);
  ok->SetName(u"OkB");
  ok->SetCaption(u"OK");
  ok->SetBounds(172, 74, 75, 25);
  ok->SetDefault(true);
  // Enter and Escape both press this button once the notice has the keyboard.
  ok->SetCancel(true);
  ok->OnClick = [form](TObject*) { form->Close(); };
  // Closed, it is freed only later: it is forgotten and gives up its name at once, so an F1
  // meanwhile makes a new notice.
  form->OnClose = [form](TObject*, ui::TCloseAction& action) {
    action = rtl::caFree;
    if (helpNotice == form) helpNotice = nullptr;
    form->SetName(u"");
  };
  form->OnDestroy = [form](TObject*) {
    // Covers destruction without a close, such as by the owning application. The comparison keeps
    // a late destruction of an old notice from forgetting a newer one.
    if (helpNotice == form) helpNotice = nullptr;
  };
  helpNotice = form;
  // The window that asked keeps the keyboard (a modal dialog under the notice goes on
  // taking Escape and Enter): showing a form makes it active, so the activation goes back
  // at once; a click gives the notice its keys.
  ui::TCustomForm* asking = ui::Screen().ActiveForm();
  form->Show();
  if (asking != nullptr && asking->Visible()) asking->Show();
}

}  // namespace

void TfrxResources::Help(TObject* sender) {
  String path = ExtractFilePath(ExeName()) + FHelpFile;
  if (sender != nullptr) {
    for (const HelpTopic& entry : kHelpTopics) {
      // Matches the exact class name, so a descendant of a listed form gets no topic. For
      // TfrxDesignerForm the path ends in "Reports.chm::/Designer.htm".
      if (SameText(sender->ClassName(), entry.formClass)) path += String(u"::/") + entry.topic;
    }
  }
  showHelpNotice(u"Help cannot be shown on this system: there is no viewer for the help file " + path + u".");
}

TfrxResources& GetResources() {
  static const std::unique_ptr<TfrxResources> resources = std::make_unique<TfrxResources>();
  return *resources;
}

String ResourceText(Integer n) { return GetResources().Get(IntToStr(n)); }

namespace {

// Fills an empty list from the compiled-in strip of that name.
void loadStrip(const String& resourceName, ImageList& list, ImageList* greyList) {
  // Images put in by a setter count too: a list filled before its first read never receives the
  // compiled-in strip.
  if (list.Count() > 0) return;
  const auto bytes = FindResource(RT_RCDATA, resourceName);
  if (!bytes) return;
  TMemoryStream packed;
  packed.WriteBuffer(bytes->data(), static_cast<Integer>(bytes->size()));
  packed.SetPosition(0);
  TMemoryStream unpacked;
  String name;
  UnpackImageResource(&packed, &unpacked, name);
  unpacked.SetPosition(0);
  graphics::TBitmap strip;
  strip.LoadFromStream(unpacked);
  // The list's own cell size sets how the strip is cut, 16 x 16 or 32 x 32 for wizards.
  LoadImageStrip(strip, list.Width(), list.Height(), greyList, list);
}

void setImages(const graphics::TBitmap& images, bool clear, ImageList& list, ImageList* greyList) {
  if (clear) {
    list.Clear();
    if (greyList != nullptr) greyList->Clear();
  }
  LoadImageStrip(images, list.Width(), list.Height(), greyList, list);
}

}  // namespace

ImageList& TfrxResources::MainButtonImages() {
  loadStrip(u"DesgnButtons", FMainButtonImages, &FDisabledButtonImages);
  return FMainButtonImages;
}

ImageList& TfrxResources::DisabledButtonImages() {
  // The grey images are made along with the main ones, so this getter loads the same strip and the
  // main list alone decides whether that is still due.
  loadStrip(u"DesgnButtons", FMainButtonImages, &FDisabledButtonImages);
  return FDisabledButtonImages;
}

ImageList& TfrxResources::PreviewButtonImages() {
  loadStrip(u"PreviewButtons", FPreviewButtonImages, nullptr);
  return FPreviewButtonImages;
}

ImageList& TfrxResources::ObjectImages() {
  loadStrip(u"ObjectButtons", FObjectImages, nullptr);
  return FObjectImages;
}

ImageList& TfrxResources::WizardImages() {
  loadStrip(u"WizardButtons", FWizardImages, nullptr);
  return FWizardImages;
}

void TfrxResources::SetButtonImages(const graphics::TBitmap& images, bool clear) {
  setImages(images, clear, FMainButtonImages, &FDisabledButtonImages);
}

void TfrxResources::SetObjectImages(const graphics::TBitmap& images, bool clear) {
  setImages(images, clear, FObjectImages, nullptr);
}

void TfrxResources::SetPreviewButtonImages(const graphics::TBitmap& images, bool clear) {
  setImages(images, clear, FPreviewButtonImages, nullptr);
}

void TfrxResources::SetGlyph(ui::TSpeedButton* button, Integer index) {
  graphics::TBitmap glyph;
  glyph.SetPixelFormat(graphics::pf24bit);
  glyph.SetSize(32, 16);
  glyph.Canvas().Brush().SetColor(graphics::clOlive);
  glyph.Canvas().FillRect({0, 0, 32, 16});
  // Reading the lists through their getters makes sure they are filled before drawing. The same
  // index serves both, since a grey image sits at the position of its coloured one.
  MainButtonImages().Draw(glyph.Canvas(), 0, 1, index);
  DisabledButtonImages().Draw(glyph.Canvas(), 16, 1, index);
  button->SetGlyph(&glyph);
  // Two glyphs in a 32-pixel bitmap make cells 16 wide: the left one is the normal face, the right
  // one the disabled face.
  button->SetNumGlyphs(2);
}

void TfrxResources::SetWizardImages(const graphics::TBitmap& images, bool clear) {
  setImages(images, clear, FWizardImages, nullptr);
}

void StartResources() {
  RegisterResource(RT_RCDATA, u"PreviewButtons", std::span<const Byte>(kPreviewButtonsImage, kPreviewButtonsImageSize));
  const std::string_view table = EnglishResourceTable();
  RegisterResource(RT_RCDATA, kEnglishResourceName,
                   std::span<const Byte>(reinterpret_cast<const Byte*>(table.data()), table.size()));
  // The table is opened by the name registered just above, so registration has to come first.
  TResourceStream stream(kEnglishResourceName, RT_RCDATA);
  GetResources().LoadFromStream(&stream);
}

}  // namespace velmora::report
