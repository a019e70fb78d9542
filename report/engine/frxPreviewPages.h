#pragma once
// The store of a prepared report: the pages the engine fills and the preview, the printer
// and export filters read back. Pages live as XML items of one document, each placed object
// as the attributes in which it differs from a source object (a copy of its design object
// kept once per design page). GetPage turns a page back into live objects on demand; pages
// not in use can move out to the document's temporary file. Also the outline of the
// prepared pages, the dictionary of aliases, the prepared-report file form and the export
// and print drivers.
//
// Loading raises TfrxInvalidXMLException "Invalid file format" for a malformed document and
// for page names, dictionary entries, picture data or indexes that do not fit the file;
// the store is empty and usable afterwards. Objects returned by GetPage belong to the page
// cache and stay valid until the cache is cleared or evicts them.

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/rtl/StringList.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"
#include "report/engine/frxPictureCache.h"

namespace velmora::report {

class TfrxHyperlink;
class TfrxPreview;
class TfrxPreviewPages;
class TfrxPrintRun;
class TfrxGroupHeader;
class TfrxView;

// Short aliases under which prepared pages store their objects, each mapped to the source
// name (Page0.Memo1) and the source object. Owns neither.
class TfrxDictionary {
 public:
  TfrxDictionary();

  void Clear();
  // A name already present keeps its first entry.
  void Add(const String& name, const String& sourceName, rtl::TObject* obj);
  String AddUnique(const String& base, const String& sourceName, rtl::TObject* obj);
  // base followed by the first number not taken.
  String CreateUniqueName(const String& base);
  // Empty for an absent name.
  String GetSourceName(const String& name) const;
  // nullptr for an absent name.
  rtl::TObject* GetObject(const String& name) const;

  // Sorted aliases; each one's object is the index of its entry in SourceNames.
  const rtl::TStringList& Names() const { return FNames; }
  // Source names in insertion order, each with its source object.
  const rtl::TStringList& SourceNames() const { return FSourceNames; }

 private:
  // The entry of a name by exact spelling, one per name in FNames: rebuilding a page looks
  // up every object's alias, and the sorted list compares through the collator.
  std::optional<Integer> exactEntry(const String& name) const;

  rtl::TStringList FNames;
  rtl::TStringList FSourceNames;
  std::unordered_map<String, Integer> entryOf_;
};

// The bookmark tree of the prepared pages, kept in their document's "outline" element:
// nested "item" elements with text, page (0-based) and top (pixels).
class TfrxOutline : public TfrxCustomOutline {
  VELMORA_CLASS(TfrxOutline, TfrxCustomOutline)

 public:
  explicit TfrxOutline(TfrxPreviewPages* previewPages);

  Integer GetCount() override;
  // Appends an entry to the current level at the pages' CurPage and descends into it.
  void AddItem(const String& text, Integer top) override;
  void DeleteItems(TfrxXMLItem* from) override;
  void LevelDown(Integer index) override;
  void LevelRoot() override;
  void LevelUp() override;
  // Page and top stay unchanged when the entry lacks them; malformed numbers raise
  // EConvertError.
  void GetItem(Integer index, String& text, Integer& page, Integer& top) override;
  // The next sibling of from and everything below it move one page on, tops shifted so
  // that the sibling's top becomes newTop.
  void ShiftItems(TfrxXMLItem* from, Integer newTop) override;
  TfrxXMLItem* GetCurPosition() override;

  // The "outline" element, made when absent.
  TfrxXMLItem* Root();

 private:
  TfrxPreviewPages* pages_;
};

// The print dialog: true when confirmed, with the chosen duplex mode in duplex. It may
// change the report's PrintOptions for this print run. Without one a dialog counts as
// cancelled.
using TfrxPrintDialogHook = std::function<bool(TfrxReport* report, TfrxDuplexMode& duplex)>;
void SetPrintDialogHook(TfrxPrintDialogHook hook);

class TfrxPreviewPages : public TfrxCustomPreviewPages {
  VELMORA_CLASS(TfrxPreviewPages, TfrxCustomPreviewPages)

 public:
  explicit TfrxPreviewPages(TfrxReport* report);
  ~TfrxPreviewPages() override;

  Integer GetCount() override;
  // nullptr when there are no pages or the index is outside them.
  TfrxReportPage* GetPage(Integer index) override;
  TfrxPoint GetPageSize(Integer index) override;
  void Clear() override;
  void Initialize() override;
  void AddObject(TfrxComponent* obj) override;
  void AddPage(TfrxReportPage* page) override;
  void AddSourcePage(TfrxReportPage* page) override;
  void AddToSourcePage(TfrxComponent* obj) override;
  void BeginPass() override;
  void ClearFirstPassPages() override;
  void CutObjects(Integer position) override;
  void DeleteObjects(Integer position) override;
  void DeleteAnchors(Integer from) override;
  void Finish() override;
  void IncLogicalPageNumber() override;
  void ResetLogicalPageNumber() override;
  void PasteObjects(Extended x, Extended y) override;
  void ShiftAnchors(Integer from, Integer newTop) override;
  void AddPicture(TfrxPictureView* picture) override;
  bool BandExists(TfrxBand* band) override;
  Integer GetCurPosition() override;
  Integer GetAnchorCurPosition() override;
  Extended GetLastY(Extended columnPosition = 0) override;
  Integer GetLogicalPageNo() override;
  Integer GetLogicalTotalPages() override;
  void AddEmptyPage(Integer index) override;
  void DeletePage(Integer index) override;
  void ModifyPage(Integer index, TfrxReportPage* page) override;
  void ModifyObject(TfrxComponent* component) override;
  void DrawPage(Integer index, graphics::TCanvas* canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                Extended offsetY, bool highlightEditable) override;
  void AddFrom(TfrxReport* report) override;
  // File form (frxPreviewPagesFile.cpp).
  void LoadFromStream(rtl::TStream* stream, bool allowPartialLoading = false) override;
  // Between pages the message queue runs (unless EnableThreadSafe); the report's
  // Terminated stops the save with EExportTerminated.
  void SaveToStream(rtl::TStream* stream) override;
  bool SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName) override;
  // False for a missing file (unless exceptionIfNotFound) and after a failed decompression.
  bool LoadFromFile(const String& fileName, bool exceptionIfNotFound = false) override;
  // Written beside the target and renamed over it once complete.
  void SaveToFile(const String& fileName) override;
  // Drivers (frxPreviewPagesDrivers.cpp).
  bool Print() override;
  bool Export(TfrxCustomExportFilter* filter) override;

  // A pointer event at (x, y) on the preview over page index, whose top-left corner lies at
  // (offsetX, offsetY) at zoom scale: finds the object under the pointer, pairs enter and
  // leave events, raises the report's interactive events, shows link texts and follows
  // links and drill-down headers (frxPreviewPagesMouse.cpp).
  void ObjectOver(Integer index, Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                  Extended scale, Extended offsetX, Extended offsetY, TfrxPreviewIntEventParams& eventParams) override;
  // The view the pointer is over, kept between events; nullptr when none.
  TfrxView* LastObjectOver() const { return FLastObjectOver; }

  void AddAnchor(const String& text);
  // The last anchor of that text ignoring case; nullptr when none.
  TfrxXMLItem* FindAnchor(const String& text);
  TfrxXMLItem* FindAnchorRoot();
  // page + 1 of the anchor; 1 when none.
  Integer GetAnchorPage(const String& text);
  void UpdatePageDimensions(TfrxReportPage* page, Extended width, Extended height);
  void UpdatePageDimension(Integer index, Extended width, Extended height, TPrinterOrientation orientation);
  void UpdatePageLastColumn(Integer column, Extended columnPos, bool reset);
  void GetLastColumnPos(Integer& column, Extended& columnPos);

  std::vector<std::unique_ptr<TfrxReportPage>>& SourcePages() { return FSourcePages; }
  TfrxDictionary& Dictionary() { return FDictionary; }
  TfrxPictureCache& PictureCache() { return FPictureCache; }
  TfrxXMLDocument& XMLDoc() { return FXMLDoc; }
  Integer CopyNo() const { return FCopyNo; }
  Extended PrintScale() const { return FPrintScale; }
  Extended LastY() const { return FLastY; }

  void ClearPageCache();
  void ClearSourcePages();
  // The item of page CurPage; nullptr when there is none.
  TfrxXMLItem* CurPageItem();
  TfrxComponent* GetSourceObject(const String& name);

 private:
  // Named root children, made on first use.
  TfrxXMLItem* rootItem(const String& name);
  TfrxXMLItem* pagesItem();
  void unloadPages();
  void addObjectItem(TfrxXMLItem* parentItem, TfrxComponent* obj, bool whole);
  // The sources and templates of the names met while one page is rebuilt.
  struct RebuiltSources;
  void rebuildObjects(TfrxXMLItem* item, TfrxComponent* parent, TfrxXMLSerializer& serializer,
                      RebuiltSources& sources);
  TfrxAttributeTemplate& baseTemplate(const TfrxComponent* source);
  // page made what Assign(source) makes it.
  void copySourcePage(TfrxReportPage* source, TfrxReportPage* page);
  // The source page index of a "page" + N item; -1 for any other name.
  Integer sourcePageIndex(const TfrxXMLItem* pageItem) const;
  void cachePage(Integer index, TfrxReportPage* page);
  // What a cached page's drawing read besides the page's objects: a page drawn twice in a
  // row with the same, on a screen canvas, keeps the calls of the second drawing and
  // replays them while it stays the same. The first drawing is not kept: a text sized to
  // its content moves while it is first drawn.
  struct DrawingKey {
    Extended ScaleX = 0, ScaleY = 0, OffsetX = 0, OffsetY = 0;
    bool HighlightEditable = false;
    const graphics::TCanvas* Canvas = nullptr;
    Integer PixelsPerInchX = 0, PixelsPerInchY = 0;
    Integer SavedDepth = 0;
    graphics::TRect Clip;
    graphics::TCanvasAttributes Attributes;
    Integer TotalPages = 0, CopyNo = 0;
    Extended PrintScale = 0;
    friend bool operator==(const DrawingKey&, const DrawingKey&) = default;
  };
  struct KeptDrawing {
    DrawingKey Key;
    bool Kept = false;
    std::vector<graphics::TDrawRecord> Calls;
    graphics::TCanvasAttributes Left;
  };
  // Drops every pointer the pointer state, the preview's selection and the kept drawings
  // hold into a cached page about to be freed; nullptr stands for every cached page.
  void forgetObjectsOf(const TfrxReportPage* page);
  bool finalPass() const;
  bool doublePassFinal() const;
  // File form.
  bool doLoadFromStream(rtl::TStream* stream, bool allowPartialLoading);
  void readXMLParts();
  void writeXMLParts();
  void ReadDictionary();
  void RebuildBaseNames(TfrxReportPage* page);
  // Drivers.
  void exportPage(TfrxCustomExportFilter* filter, Integer index, const rtl::TStringList& pageList);
  void exportObject(TfrxCustomExportFilter* filter, TfrxComponent* obj);
  // Mouse (frxPreviewPagesMouse.cpp): the pointer leaves the object it was over.
  void leaveObject(TfrxPreview* preview, Integer x, Integer y, TfrxInteractiveEventsParams& params);
  // A detail report loaded and prepared, or a page of this report prepared alone, in a
  // new tab of the preview named after the link's value; an existing tab of that name is
  // shown instead.
  void openDetailReport(TfrxPreview& preview, const TfrxHyperlink& link);
  void openDetailPage(TfrxPreview& preview, const TfrxHyperlink& link);
  friend class TfrxPrintRun;

  bool FAllowPartialLoading = false;
  Integer FCopyNo = 0;
  TfrxDictionary FDictionary;
  Integer FFirstObjectIndex = 0;
  Integer FFirstPageIndex = -1;
  Integer FFirstOutlineIndex = 0;
  Integer FLogicalPageN = 0;
  // Most recently used first: page index and its rebuilt page.
  std::vector<std::pair<Integer, std::unique_ptr<TfrxReportPage>>> FPageCache;
  // By cached page; dropped with the page, and all of them when a page's objects may have
  // changed in place (ModifyObject, the pointer's events).
  std::unordered_map<const TfrxReportPage*, KeptDrawing> keptDrawings_;
  TfrxXMLItem* FPagesItem = nullptr;
  TfrxPictureCache FPictureCache;
  Extended FPrintScale = 1;
  std::vector<std::unique_ptr<TfrxReportPage>> FSourcePages;
  // Each source object's base text as read back into the pages' objects, by source object;
  // a source whose base text changed gets a new one.
  std::unordered_map<const TfrxComponent*, TfrxAttributeTemplate> FBaseTemplates;
  // Each source page's attributes as Assign saves them, taken on its first copy: every
  // rebuilt page starts from them. A source page changes only through
  // UpdatePageDimensions, which drops its form.
  struct SourcePageForm {
    TfrxAttributeTemplate Attributes;
    bool OldFormat = false;
  };
  std::unordered_map<const TfrxReportPage*, SourcePageForm> sourcePageForms_;
  TfrxXMLDocument FXMLDoc;
  Int64 FXMLSize = 0;
  Extended FLastY = 0;
  // Objects of cached pages: forgotten with the cache.
  TfrxView* FLastObjectOver = nullptr;
  TfrxGroupHeader* FLastDrill = nullptr;
};

}  // namespace velmora::report
