#pragma once
// The PDF export filter: turns prepared pages, object by object, into one PDF 1.7 file,
// written front to back in one pass. Only the current page's content is held in memory;
// fonts, the page tree, the document information, the catalog, the cross-reference table
// and the trailer are written at Finish.
//
// Output goes to the caller's stream (Stream) or to the stream the transport hands out for
// FileName. A file transport writes a temporary file beside the target; Finish puts it in
// place only when the whole export succeeded, so a failed or stopped export leaves the
// previous file (or none) under the target's name.
//
// Text output takes the text-layout lock first and the process-wide PDF lock inside it,
// and releases them in that order, also on exceptions.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "report/core/frxClass.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxVectorCanvas.h"
#include "report/pdf/frxExportBaseDialog.h"
#include "report/pdf/frxExportPDFFonts.h"
#include "report/pdf/frxExportPDFHelpers.h"
#include "report/pdf/frxExportPDFHelpersWriters.h"
#include "report/pdf/frxExportPDFSecurity.h"

namespace velmora::rtl {
class TMemoryStream;
}
namespace velmora::graphics {
class TPngImage;
}

namespace velmora::report {

class TfrxCheckBoxView;
class TfrxCustomMemoView;
class TfrxPictureView;
class TPdfDeflateWorker;

// A picture view with Transparent set whose graphic is a PNG with transparency of its own.
bool IsTransparentPNG(TfrxView* view);

VELMORA_ENUM_TYPE(TfrxPDFEncBit, ePrint, eModify, eCopy, eAnnot)

// How an embedded file relates to the document; written as /AFRelationship.
enum TEmbeddedRelation { erData, erSource, erAlternative, erSupplement, erUnspecified };
// The conformance level an embedded invoice claims.
enum TZUGFeRD_ConformanceLevel { clBASIC, clCOMFORT, clEXTENDED };

using TfrxPDFXObjectHash = std::array<rtl::Byte, 16>;

// The document's bookkeeping: cross-reference offsets and fonts. Entry n-1 of the offsets
// belongs to object n.
class TPDFObjectsHelper {
 public:
  TPDFObjectsHelper() = default;
  ~TPDFObjectsHelper() { Clear(); }
  TPDFObjectsHelper(const TPDFObjectsHelper&) = delete;
  TPDFObjectsHelper& operator=(const TPDFObjectsHelper&) = delete;

  // Frees the fonts and empties the fonts, page fonts and offsets.
  void Clear();
  // Appends the output's position and returns the number of the object about to be written.
  Integer UpdateXRef();
  // Binds a reserved number to the output's current position.
  void SetXRef(Integer number);
  // The document's font of that name and style, made (with its metrics loaded) and named
  // "/F<index>" on first use.
  TfrxPDFFont* GetGlobalFont(const graphics::TFont& font);
  // The index among the fonts the pages name; a new font is appended.
  Integer GetObjFontNumber(const graphics::TFont& font);

  Integer FontsCount() const { return static_cast<Integer>(FFonts.size()); }
  TfrxPDFFont* GetFonts(Integer index) const { return FFonts[static_cast<std::size_t>(index)].get(); }
  Integer PageFontsCount() const { return static_cast<Integer>(FPageFonts.size()); }
  TfrxPDFFont* GetPageFonts(Integer index) const { return FPageFonts[static_cast<std::size_t>(index)]; }
  const std::vector<rtl::AnsiString>& XRef() const { return FXRef; }

  rtl::TStream* pdfStream() const { return FpdfStream; }
  void SetpdfStream(rtl::TStream* value) { FpdfStream = value; }
  bool Protection() const { return FProtection; }
  void SetProtection(bool value) { FProtection = value; }
  bool Embedded() const { return FEmbedded; }
  void SetEmbedded(bool value) { FEmbedded = value; }
  Integer Quality() const { return FQuality; }
  void SetQuality(Integer value) { FQuality = value; }

  // Images and masks written in the document, in order; an image's resource name is "/Im"
  // and its index here. Records are blanked after every page, so images are shared within
  // one page only.
  Integer AddXObject(Integer id, const TfrxPDFXObjectHash& hash);
  // The index of the record with that digest, else -1.
  Integer FindXObject(const TfrxPDFXObjectHash& hash) const;
  Integer XObjectId(Integer index) const { return FXObjects[static_cast<std::size_t>(index)].ObjId; }
  void ClearXObject();
  void AddUsedObject(Integer index) { FUsedXObjects.push_back(index); }
  void ClearUsedXObjects() { FUsedXObjects.clear(); }
  // The page's "/XObject << ... >>" line; empty when the page placed no image.
  rtl::AnsiString OutUsedXObjects() const;

 private:
  struct TfrxPDFXObject {
    Integer ObjId = 0;
    TfrxPDFXObjectHash Hash{};
  };
  std::vector<TfrxPDFXObject> FXObjects;
  std::vector<Integer> FUsedXObjects;
  std::vector<std::unique_ptr<TfrxPDFFont>> FFonts;
  std::vector<TfrxPDFFont*> FPageFonts;
  std::vector<rtl::AnsiString> FXRef;
  rtl::TStream* FpdfStream = nullptr;
  bool FProtection = false;
  bool FEmbedded = false;
  Integer FQuality = 95;
};

// The process-wide PDF writer lock (re-entrant); taken only inside the text-layout lock.
std::recursive_mutex& PDFExportLock();

// A clock reading for the document dates: local time and its offset from UTC in minutes.
struct TfrxPDFClockReading {
  rtl::TDateTime Local = 0;
  Integer UtcOffsetMinutes = 0;
};

// What a memo gives the text writer: its text and the layout settings the report's text
// engine lays it out with. Geometry, frame and fill come from the view itself.
struct TfrxPDFTextBlock {
  TfrxWideStrings* Lines = nullptr;
  const graphics::TFont* Font = nullptr;
  TfrxHAlign HAlign = haLeft;
  TfrxVAlign VAlign = vaTop;
  Extended GapX = 2, GapY = 1;
  Extended CharSpacing = 0, LineSpacing = 2, ParagraphGap = 0;
  bool WordWrap = true, WordBreak = false, Clipped = true, Wysiwyg = true, RTLReading = false;
  bool Underlines = false;
  // Tags in the text are read as tags, not written as letters.
  bool AllowHTMLTags = false;
  // A part of a split memo: its first paragraph goes on from the part before, its last
  // goes on in the part after.
  bool FirstParaBreak = false, LastParaBreak = false;
  // Degrees, reduced to 0..359.
  Integer Rotation = 0;
  // What the memo's own drawing recorded (GetVectorCanvas), positions relative to the
  // view: rotated memos, and memos with a negative gap, are written from these records.
  const TVectorCanvas* VectorText = nullptr;
};

class TfrxPDFExport : public TfrxBaseDialogExportFilter {
  VELMORA_CLASS(TfrxPDFExport, TfrxBaseDialogExportFilter)

 public:
  explicit TfrxPDFExport(rtl::TComponent* owner);
  ~TfrxPDFExport() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  String GetDescription() override;
  // False, writing nothing, without a file name and a caller's stream. With a password
  // (and without PdfA) the document is encrypted: the keys are made here.
  bool Start() override;
  void StartPage(TfrxReportPage* page, Integer index) override;
  void ExportObject(TfrxComponent* obj) override;
  void FinishPage(TfrxReportPage* page, Integer index) override;
  void Finish() override;
  // Opens the file only when this export wrote it.
  void AfterFinish() override;

  // A file carried inside PDF/A documents as an associated file; the filter takes the
  // stream over. Written by the next PdfA export, which consumes it; other exports leave it.
  void AddEmbeddedFile(const String& name, const String& description, rtl::TDateTime modDate,
                       TEmbeddedRelation relation, const String& mime, std::unique_ptr<rtl::TStream> fileStream);
  // An invoice's XML: embedded as "text/xml", the alternative form of the document, and
  // described in the document's metadata.
  void AddEmbeddedXML(const String& name, const String& description, rtl::TDateTime modDate,
                      std::unique_ptr<rtl::TStream> fileStream, TZUGFeRD_ConformanceLevel level = clBASIC);

  // A memo's text as PDF text objects, laid out by the report's text engine; the view
  // gives the rectangle, fill and frame.
  void ExportText(TfrxView* view, const TfrxPDFTextBlock& text);

  // Where the file identifier's GUID and the document dates come from; the platform's
  // by default. Tests set both to get stable files.
  std::function<rtl::TGUID()> GuidSource;
  std::function<TfrxPDFClockReading()> Clock;

  bool Compressed() const { return FCompressed; }
  void SetCompressed(bool value) { FCompressed = value; }
  bool EmbeddedFonts() const { return FEmbedded; }
  void SetEmbeddedFonts(bool value);
  bool EmbedFontsIfProtected() const { return FEmbedProt; }
  void SetEmbedFontsIfProtected(bool value) { FEmbedProt = value; }
  bool PrintOptimized() const { return FPrintOpt; }
  void SetPrintOptimized(bool value) { FPrintOpt = value; }
  bool Outline() const { return FOutline; }
  void SetOutline(bool value) { FOutline = value; }
  bool Background() const { return FBackground; }
  void SetBackground(bool value) { FBackground = value; }
  bool HTMLTags() const { return FTags; }
  void SetHTMLTags(bool value) { FTags = value; }
  Integer Quality() const { return FQuality; }
  void SetQuality(Integer value) { FQuality = value; }
  bool Transparency() const { return FTransparency; }
  void SetTransparency(bool value) { FTransparency = value; }
  const String& Title() const { return FTitle; }
  void SetTitle(const String& value) { FTitle = value; }
  const String& Author() const { return FAuthor; }
  void SetAuthor(const String& value) { FAuthor = value; }
  const String& Subject() const { return FSubject; }
  void SetSubject(const String& value) { FSubject = value; }
  const String& Keywords() const { return FKeywords; }
  void SetKeywords(const String& value) { FKeywords = value; }
  const String& Creator() const { return FCreator; }
  void SetCreator(const String& value) { FCreator = value; }
  const String& Producer() const { return FProducer; }
  void SetProducer(const String& value) { FProducer = value; }
  const String& UserPassword() const { return FUserPassword; }
  void SetUserPassword(const String& value) { FUserPassword = value; }
  const String& OwnerPassword() const { return FOwnerPassword; }
  void SetOwnerPassword(const String& value) { FOwnerPassword = value; }
  TfrxPDFEncBits ProtectionFlags() const { return FSecurity.ProtectionFlags(); }
  // Also recomputes the permission word.
  void SetProtectionFlags(TfrxPDFEncBits value) { FSecurity.SetProtectionFlags(value); }
  Integer EncBits() const { return FSecurity.EncBits(); }
  bool HideToolbar() const { return FHideToolbar; }
  void SetHideToolbar(bool value) { FHideToolbar = value; }
  bool HideMenubar() const { return FHideMenubar; }
  void SetHideMenubar(bool value) { FHideMenubar = value; }
  bool HideWindowUI() const { return FHideWindowUI; }
  void SetHideWindowUI(bool value) { FHideWindowUI = value; }
  bool FitWindow() const { return FFitWindow; }
  void SetFitWindow(bool value) { FFitWindow = value; }
  bool CenterWindow() const { return FCenterWindow; }
  void SetCenterWindow(bool value) { FCenterWindow = value; }
  bool PrintScaling() const { return FPrintScaling; }
  void SetPrintScaling(bool value) { FPrintScaling = value; }
  bool PdfA() const { return FPdfA; }
  void SetPdfA(bool value) { FPdfA = value; }
  bool SaveOriginalImages() const { return FSaveOriginalImages; }
  void SetSaveOriginalImages(bool value) { FSaveOriginalImages = value; }

  // The identifier of the last export: 32 lower-case hexadecimal digits.
  const rtl::AnsiString& FileID() const { return FFileID; }
  TPDFObjectsHelper& ObjectsHelper() { return *FPOH; }

 private:
  class ObjectWriter;
  friend class ObjectWriter;

  // --- document (frxExportPDF.cpp)
  void ClearDocument();
  // After the object's header: the dictionary's /Length (and filter), the bytes (encrypted
  // with the key of object number when encrypt is set), the end.
  void WriteStream(rtl::TStream* target, rtl::TMemoryStream& data, bool closeDictionary, bool openDictionary,
                   bool encrypt, bool compress, Integer number);
  // The same for a body that is already what goes into the file: deflated names the filter.
  void writeStreamBody(rtl::TStream* target, rtl::TMemoryStream& body, bool closeDictionary, bool openDictionary,
                       bool encrypt, bool deflated, Integer number);
  // Writes the finished page that waited for its content stream's compression, if any.
  void writePendingPage();
  void WriteInformation(Integer number);
  // /Keywords as written: the property with the substituted faces appended.
  String WrittenKeywords() const;
  // A text of the document information as written: with PDF/A, the characters XML can
  // hold, so that the information and the metadata say the same.
  String InformationText(const String& text) const;
  void WriteEncryption(Integer number);
  void WriteCatalog(Integer number, Integer outline);
  void WriteXRefAndTrailer(Integer root, Integer info, Integer encryption);
  // The text as a PDF text string of object number, encrypted when the document is.
  rtl::AnsiString InfoString(const String& text, Integer number) const;
  // Bytes as a literal string of object number, encrypted when the document is.
  rtl::AnsiString LiteralString(const rtl::AnsiString& bytes, Integer number) const;
  // Runs one step of the protocol; an escaping error marks the export failed, so Finish
  // never puts a partial file in place, and drops the transport's temporary file.
  // A template, not a std::function: it runs for every object of every page.
  template <class Step>
  void guarded(Step&& step) {
    if (failed_) return;
    try {
      step();
    } catch (...) {
      abandonOutput();
      throw;
    }
  }
  void abandonOutput();
  void line(const rtl::AnsiString& text);

  // --- graphics (frxExportPDFGraphics.cpp)
  Extended ToPdfX(Extended x) const { return x * 0.75L + FMarginLeft; }
  Extended ToPdfY(Extended y) const { return FHeight - FMarginTop - y * 0.75L; }
  rtl::AnsiString GetPDFColor(graphics::TColor color) { return FColorCache.GetPDFColor(color); }
  TfrxRect GetObjectRect(TfrxView* view) const;
  TfrxRect GetFrameRect(TfrxView* view, bool inward) const;
  void setObjectRect(TfrxView* view);
  void ExportView(TfrxView* view);
  void ExportFill(TfrxView* view);
  // True when ExportFill / ExportFrame would write only "q" and "Q".
  static bool fillIsEmpty(TfrxView* view);
  static bool frameIsEmpty(const TfrxFrame& frame);
  void ExportHatch(TfrxView* view, graphics::TColor color, graphics::TBrushStyle style);
  void ExportGradient(TfrxView* view, const TfrxGradientFill& fill);
  void ExportFrame(const TfrxFrame& frame, const TfrxRect& rect);
  void DrawFrameLine(const TfrxFrameLine& frameLine, TfrxFrameType side, const TfrxRect& rect);
  void ExportLine(TfrxCustomLineView* view);
  void AddArrowHead(TfrxCustomLineView* view, TfrxPoint tip, TfrxPoint other);
  void ExportShape(TfrxShapeView* view);
  void ExportCheckBox(TfrxCheckBoxView* view);
  void AddShapePath(TfrxView* view);
  void ClipToShape(TfrxView* view);
  void FillShape(TfrxView* view, graphics::TColor color);
  void FilledRectCmd(const TfrxRect& rect, graphics::TColor color);
  void PathMoveTo(Extended x, Extended y);
  void PathLineTo(Extended x, Extended y);
  void PathCurveTo(Extended x1, Extended y1, Extended x2, Extended y2, Extended x3, Extended y3);
  void SetLineWidth(Extended width);
  void SetFillColor(graphics::TColor color);
  void SetStrokeColor(graphics::TColor color);
  void Stroke();

  // --- images (frxExportPDFImages.cpp)
  // The view drawn into a bitmap, JPEG-encoded and placed, with a soft mask when transparent.
  void ExportViaImage(TfrxView* view);
  // The mask object registered under the digest of its bytes, or the one written before.
  Integer OutMask(const rtl::AnsiString& mask, Integer width, Integer height);
  // The image object for the key, written once per page; its index.
  Integer OutImage(const TfrxPDFXObjectHash& key, const rtl::AnsiString& jpeg, Integer width, Integer height,
                   Integer mask);
  // The JPEG's image object, masked by the bytes when there are any: both shared by digest
  // within the page. The image's index.
  Integer OutMaskedImage(const rtl::AnsiString& jpeg, Integer width, Integer height, const rtl::AnsiString* mask);
  // A PNG with its own alpha, placed where the preview draws it, the part inside the view.
  void ExportTransparentPNG(TfrxPictureView* view);
  // The PNG stretched over drawn (pixels of the width x height bitmap, reaching past it
  // where only part of the picture shows): its alpha the mask, its colour the image; the
  // index.
  Integer OutTransparentPNG(const graphics::TPngImage& png, Integer width, Integer height, const graphics::TRect& drawn);
  void PlaceImage(Integer index, Extended width, Extended height, Extended left, Extended top);
  // A picture holding a metafile, as vector paths: its drawing recorded finer than report
  // pixels and every record written as PDF operators; text and bitmaps become small images.
  void ExportMetafilePicture(TfrxPictureView* view);
  // clip follows the records' clip and saved states; the clip they settle on is written
  // whole before the next drawing record, inside a fresh graphics state, since a PDF clip
  // only ever narrows.
  void writeMetafileRecord(const graphics::TDrawRecord& record, Extended unit, graphics::TCanvas& clip);
  // The record's bitmap, the part of it inside shown (record units), at most 4000 pixels a
  // side.
  void placeRecordImage(const graphics::TDrawRecord& record, Extended unit, const graphics::TRect& shown);
  // While a metafile picture is written: its view in record units, and whether its records
  // changed the clip since the clip was last written.
  graphics::TRect metafileView_{};
  bool metafileClipPending_ = false;
  void writePatBlt(const graphics::TDrawRecord& record, Extended unit);
  // The rectangle filled with color in its own graphics state, through the blend mode's
  // state when blend is set (an inversion is white under "/GSDifference").
  void fillBlended(Extended left, Extended top, Extended right, Extended bottom, const char* blend, TColor color);
  // A metafile's text record as PDF text in the record's font, each unit at the place its
  // advances give, with its background, clip, turn, underline and strike-out.
  void writeMetafileText(const graphics::TDrawRecord& record, Extended unit);

  // --- PDF/A (frxExportPDFA.cpp)
  void WriteEmbeddedFiles();
  void WriteStructTree();
  void WriteMetadata();
  void WriteOutputIntent();

  // --- links (frxExportPDFLinks.cpp)
  // Records the view's link: its hyperlink when it has a value, else its URL.
  void AddViewLink(TfrxView* view);
  void AddHyperlinkAnnot(const TfrxHyperlink& hyperlink);
  void AddURLAnnot(const String& text);
  void AddURIAnnot(const String& text);
  void AddGoToAnnot(Integer page, Extended y);
  void AddAnchorAnnot(const String& name);
  void AddPageNumberAnnot(const String& number);
  // The PDF page (0-based) on which a prepared page was first written, or -1.
  Integer ExportedPageIndex(Integer preparedPage) const;
  void WriteAnnots();

  // --- outline (frxExportPDFLinks.cpp)
  struct TfrxPDFOutlineNode;
  // Appends, after the root nodes[0], the items under the outline's current level whose
  // pages are exported, in pre-order and numbered from counter + 1; items of other pages
  // are left out with their children.
  void BuildOutline(TfrxCustomOutline& outline, std::vector<TfrxPDFOutlineNode>& nodes, Integer counter);
  void WriteOutlineNode(const std::vector<TfrxPDFOutlineNode>& nodes, std::size_t index, Integer root);
  // The outline root's number; 0 when no item was written.
  Integer WriteOutline();

  // --- text (frxExportPDFText.cpp)
  // True when the memo's text is written as an image: its tags are in use.
  bool UsesHTMLTags(TfrxCustomMemoView* memo) const;
  // ExportView calls it, having set the object rectangle.
  void ExportMemo(TfrxCustomMemoView* memo);
  // ExportText; objectRectSet when setObjectRect(view) was the last call of it.
  void exportText(TfrxView* view, const TfrxPDFTextBlock& text, bool objectRectSet);
  // The rectangle a memo's text is cut to (PDF units), from the view's GetObjectRect.
  TfrxRect TextBox(TfrxView* view, TfrxRect rect) const;
  // The class TextBox asked about last, and whether it is a dot-matrix memo's.
  mutable const rtl::TClassInfo* textBoxClass_ = nullptr;
  mutable bool textBoxDotMatrix_ = false;
  void ClipToObject(TfrxView* view);
  // The clip to the box: rectangle, W, n.
  void appendClip(rtl::AnsiString& out, const TfrxRect& box);
  // The layout lock, then the PDF lock inside it, taken when a memo's text first needs the
  // layout engine, a font not yet in use or shaping; released in the same order. A memo
  // met before needs none of them: what it reads then is this export's own, besides a flag
  // of the layout object that only its setup sets.
  class TTextLocks {
   public:
    explicit TTextLocks(TfrxDrawText& drawText) : drawText_(drawText) {}
    ~TTextLocks();
    TTextLocks(const TTextLocks&) = delete;
    TTextLocks& operator=(const TTextLocks&) = delete;
    void Take();

   private:
    TfrxDrawText& drawText_;
    bool held_ = false;
  };
  // The lines' operators appended to out, after setObjectRect(view); box is the memo's TextBox.
  void ExportTextLines(TfrxView* view, const TfrxPDFTextBlock& text, TfrxDrawText& drawText, TTextLocks& locks,
                       const TfrxRect& box, rtl::AnsiString& out);
  // A font as one text uses it: the page's PDF font, which all sizes and colours of a face
  // share, and this use's size in points and fill colour.
  struct TPageFontUse {
    TfrxPDFFont* Font = nullptr;
    double Size = 0;
    graphics::TColor Color = graphics::clBlack;
  };
  // "BT", the font, an empty dash, the fill colour and, when not 0, the character spacing:
  // what each text line's object starts with. Valid until the next call.
  const rtl::AnsiString& textHead(const TPageFontUse& use, Extended charSpacing);
  struct TWrappedLine {
    String Text;
    // kLineStartsParagraph, kLineEndsParagraph.
    Integer Flags = 0;
    // The line as RemappedFont keeps it remapped, while its kept lines are of
    // RemappedGeneration; see remappedLine.
    mutable const TRemapedString* Remapped = nullptr;
    mutable const TfrxPDFFont* RemappedFont = nullptr;
    mutable unsigned RemappedGeneration = 0;
    // The glyphs' show operator and the end of the text object, made from Remapped.
    mutable rtl::AnsiString Shown;
  };
  // SoftRemapString of a wrapped line in the document's PDF/A mode, asked of the font once
  // while it keeps the result.
  const TRemapedString& remappedLine(TfrxPDFFont& font, const TWrappedLine& line, bool rtl, TTextLocks& locks);
  struct TWrappedText {
    std::vector<TWrappedLine> Lines;
    // drawText's LineHeight with the memo's font and line spacing.
    Extended LineHeight = 0;
    // Where the preview draws each line's top below the first line's, and the block's
    // height, in whole pixels.
    std::vector<Integer> LineTops;
    Integer BlockHeight = 0;
  };
  // The memo's lines as the text engine wraps them in the layout rectangle. A text met
  // before is not laid out again, and then drawText is left as it was. Valid until the
  // next call.
  const TWrappedText& WrappedLines(TfrxDrawText& drawText, TTextLocks& locks, const TfrxPDFTextBlock& text,
                                   const graphics::TRect& layout);
  void ExportTextRecord(TfrxView* view, const TfrxPDFTextBlock& text, const TVector_ExtTextOut& record);
  TPageFontUse GetPageFont(const graphics::TFont& font);
  // A memo font's use as GetPageFont gives it, and its bold and italic simulations.
  struct TTextFont {
    String Name;
    graphics::TFontStyles Style;
    Integer Height = 0, PixelsPerInch = 0;
    graphics::TColor Color = 0;
    Integer Size = 0;
    TPageFontUse Use;
    rtl::AnsiString Bold, Italic;
    // How far the font's glyphs reach above and below the baseline, in ems.
    Extended Ascent = 0, Descent = 0;
  };
  // GetPageFont for a memo's lines, with the font's texts kept for the document: a report
  // uses a few fonts. Valid until the next call.
  const TTextFont& textFont(const graphics::TFont& font, TTextLocks& locks);
  void rememberSubstitution(TfrxPDFFont& font);

  bool FCompressed = true;
  bool FEmbedded = false;
  bool FEmbedProt = true;
  bool FPrintOpt = false;
  bool FOutline = false;
  Integer FQuality = 95;
  String FSubject;
  String FAuthor;
  bool FBackground = false;
  String FCreator;
  bool FTags = true;
  bool FProtection = false;
  String FUserPassword;
  String FOwnerPassword;
  String FKeywords;
  String FTitle;
  String FProducer;
  bool FPrintScaling = false;
  bool FFitWindow = false;
  bool FHideMenubar = false;
  bool FCenterWindow = false;
  bool FHideWindowUI = false;
  bool FHideToolbar = false;
  bool FTransparency = false;
  bool FSaveOriginalImages = true;
  bool FPdfA = false;
  TfrxPDFSecurity FSecurity;

  rtl::TStream* pdf = nullptr;
  std::unique_ptr<TPDFObjectsHelper> FPOH;
  // Page object numbers and heights (points), in page order.
  std::vector<Integer> FPagesRef;
  std::vector<Extended> FPages;
  // The top margin in points of each written page, as ToPdfY takes it.
  std::vector<Extended> FPageMarginTops;
  std::vector<String> FSubstitutedFonts;
  Extended FWidth = 0, FHeight = 0, FMarginLeft = 0, FMarginTop = 0;
  rtl::AnsiString FFileID;
  TfrxPDFColorCache FColorCache;
  std::unique_ptr<rtl::TMemoryStream> OutStream;
  // A finished page goes to the file when the next page starts or the document ends, its
  // content stream compressed meanwhile from OutStream; nothing reaches the file between,
  // so its objects land where they always did.
  struct TPendingPage {
    Integer Content = 0;
    Integer Page = 0;
    bool Deflated = false;
    // The page object's lines.
    rtl::AnsiString Object;
  };
  std::optional<TPendingPage> pendingPage_;
  // Made by the first page that is compressed.
  std::unique_ptr<TPdfDeflateWorker> pageDeflater_;
  TfrxRect FPageRect;
  // The object rectangle's sides as PdfFixed texts, made when first asked for: only links,
  // lines and ruled memos use them.
  struct TRectTexts {
    rtl::AnsiString Left, Top, Right, Bottom;
  };
  const TRectTexts& rectTexts();
  TRectTexts rectTexts_;
  bool rectTextsMade_ = false;
  // Wrapped memo texts by what the wrapping reads (see WrappedLines): a report repeats its
  // texts in cells of the same width. Up to kWrappedTextsKept for one export.
  static constexpr std::size_t kWrappedTextsKept = 8192;
  // The keys are bytes, hashed sixteen at a time.
  struct TWrappedKeyHash {
    std::size_t operator()(const std::string& key) const;
  };
  std::unordered_map<std::string, TWrappedText, TWrappedKeyHash> wrappedTexts_;
  TWrappedText wrappedScratch_;
  std::string wrappedKey_;
  // A memo's operators before they go to the page; kept for its capacity.
  rtl::AnsiString textOut_;
  // Text heads and what each was made from: a report uses a few fonts and colours.
  struct TTextHead {
    const TfrxPDFFont* Font = nullptr;
    double Size = 0;
    graphics::TColor Color = 0;
    Extended CharSpacing = 0;
    rtl::AnsiString Text;
  };
  static constexpr std::size_t kTextHeadsKept = 32;
  std::vector<TTextHead> textHeads_;
  static constexpr std::size_t kTextFontsKept = 32;
  std::vector<TTextFont> textFonts_;
  // The rectangle of the view being written, which the texts above are made from.
  TfrxRect objectRect_;
  // The view's AbsLeft and AbsTop, which objectRect_ is made from.
  Extended objectLeft_ = 0, objectTop_ = 0;
  // Texts kept by place, in tables of kPlacesKept found from the bits of the place's
  // values: a page's memos share their row's and their column's, and pages repeat them.
  static constexpr std::size_t kPlacesKept = 64;
  // The slot of a place from the bits of its value, or of its two sides.
  static std::size_t placeSlot(Extended value, Extended other = 0);
  // A clip's start and length texts along one axis, as AppendRect writes them.
  struct TSpanTexts {
    Extended From = 0, To = 0;
    bool Made = false;
    TfrxPDFSpanTexts Texts;
  };
  const TfrxPDFSpanTexts& spanTexts(std::array<TSpanTexts, kPlacesKept>& table, Extended from, Extended to);
  std::array<TSpanTexts, kPlacesKept> clipColumns_, clipRows_;
  // A text line's x or y as its Td writes them.
  struct TFixedText {
    Extended Value = 0;
    bool Made = false;
    rtl::AnsiString Text;
  };
  const rtl::AnsiString& keptFixedText(std::array<TFixedText, kPlacesKept>& table, Extended value);
  std::array<TFixedText, kPlacesKept> lineColumns_, lineRows_;
  bool objectRectKnown_ = false;
  // Link annotations: the number reserved for each, where it points; the references of the
  // current page's links.
  struct TfrxPDFAnnot {
    Integer Number = 0;
    rtl::AnsiString Rect;
    // The address as ASCII bytes; empty for a page link.
    rtl::AnsiString Hyperlink;
    Integer DestPage = 0;
    Integer DestY = 0;
    // The place on the target page in report pixels; DestY follows from it once the
    // target page's height and margin are known.
    Extended DestTop = 0;
  };
  std::vector<TfrxPDFAnnot> FAnnots;
  rtl::AnsiString FPageAnnots;
  // Whether the page placed a picture by a blend mode: its resources then name them.
  bool pageBlendModes_ = false;
  // The prepared page (0-based) written as each PDF page, in writing order.
  std::vector<Integer> FWrittenPages;
  // The one clock reading of an export: the information's dates and the metadata's.
  TfrxPDFClockReading date_;
  struct TEmbeddedFile {
    Integer FXRef = 0;
    String FName;
    TZUGFeRD_ConformanceLevel FZUGFeRD_ConformanceLevel = clBASIC;
    std::unique_ptr<rtl::TStream> FFileStream;
    String FDescription;
    rtl::TDateTime FModDate = 0;
    TEmbeddedRelation FRelation = erAlternative;
    String FMIME = u"text/xml";
  };
  std::vector<TEmbeddedFile> FEmbeddedFiles;
  // The invoice's metadata block; empty unless AddEmbeddedXML was used.
  String FZUGFeRDDescription;
  // PDF/A objects of the export being written; 0 when absent.
  Integer FMetaFileId = 0, FStructId = 0, FColorProfileId = 0, FAttachmentsNamesId = 0, FAttachmentsListId = 0;
  // Set when a step of this export failed; the output is then never put in place.
  bool failed_ = false;
};

}  // namespace velmora::report
