#pragma once
// The report engine's table of user-visible texts, looked up by key. One instance serves
// the process (GetResources); the English table is loaded into it at start-up and a
// language file may replace texts key by key.

#include <string_view>

#include "platform/rtl/StringList.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxUtils.h"

namespace velmora::rtl {
class TStream;
}
namespace velmora::ui {
class TSpeedButton;
}

namespace velmora::report {

class TfrxResources : public rtl::TObject {
  VELMORA_CLASS(TfrxResources, rtl::TObject)

 public:
  // Lists the language files ("*.frc") in the program's folder.
  TfrxResources();

  // The text of a key (ignoring case), or the key itself when it is missing; a leading
  // "!" is removed.
  String Get(const String& strName) const;
  // Sets a key's text, adding the key when it is new. A replacement whose format
  // placeholders ("%s", "%d", ...) differ from the current text's is refused, so a
  // language file cannot break a message that is formatted with arguments.
  void Add(const String& ref, const rtl::AnsiString& str);
  void AddW(const String& ref, const String& str);
  // "name=value" lines; lines without a name or a value are skipped.
  void AddStrings(const String& str);
  // The UTF-8 bytes of a table in the XML format.
  void AddXML(const rtl::AnsiString& str);
  // A missing file changes nothing.
  void LoadFromFile(const String& fileName);
  // Loads a table (root "Resources", children "StrRes" with Name and Text), then hands the
  // script engine its message texts, whether the root matched or not. A CodePage that is
  // not an integer raises EConvertError.
  void LoadFromStream(rtl::TStream* stream);
  void Clear();
  // Copies the 17 script-engine message texts from the table to the script engine.
  void UpdateFSResources();
  // Help files cannot be shown on this system: a notice says so, naming the help file and
  // the sender's topic, in a window of its own that does not wait to be closed. A second
  // call replaces the notice.
  void Help(rtl::TObject* sender);

  // The image lists (16 x 16, wizards 32 x 32). An empty list is filled when read from
  // its compiled-in strip ("DesgnButtons" for the main and grey buttons, "PreviewButtons",
  // "ObjectButtons", "WizardButtons"); a strip that is not compiled in leaves it empty.
  ImageList& MainButtonImages();
  ImageList& DisabledButtonImages();
  ImageList& PreviewButtonImages();
  ImageList& ObjectImages();
  ImageList& WizardImages();
  // Cut a strip into the list; with clear the list (for buttons the grey list too) is
  // emptied first. Button images also get their grey versions.
  void SetButtonImages(const graphics::TBitmap& images, bool clear = false);
  void SetObjectImages(const graphics::TBitmap& images, bool clear = false);
  void SetPreviewButtonImages(const graphics::TBitmap& images, bool clear = false);
  void SetWizardImages(const graphics::TBitmap& images, bool clear = false);
  // Gives the button a 32 x 16 glyph of two cells on an olive background (its transparent
  // colour): the main button image index at (0, 1) and its grey version at (16, 1).
  void SetGlyph(ui::TSpeedButton* button, Integer index);

  const rtl::TStringList& Languages() const { return FLanguages; }
  const String& HelpFile() const { return FHelpFile; }
  void SetHelpFile(const String& value) { FHelpFile = value; }
  Cardinal CodePage() const { return FCP; }

 private:
  rtl::TStringList FNames;
  TfrxWideStrings FValues;
  rtl::TStringList FLanguages;
  String FHelpFile = u"Reports.chm";
  Cardinal FCP = 0;
  ImageList FDisabledButtonImages{16, 16};
  ImageList FMainButtonImages{16, 16};
  ImageList FObjectImages{16, 16};
  ImageList FPreviewButtonImages{16, 16};
  ImageList FWizardImages{32, 32};
};

// The process-wide table, made on first use.
TfrxResources& GetResources();
// Get of the key N in decimal.
String ResourceText(Integer n);
// The XML text of the built-in English table.
std::string_view EnglishResourceTable();
// Registers the English table and the preview tool-bar strip as compiled-in resources
// and loads the table; start-up of frxRes.
void StartResources();

}  // namespace velmora::report
