#pragma once
// The preview control: prepared pages laid out in rows on a scrolling workspace, the
// current page and zoom, navigation by keys and wheel, and following a report while it
// is built into the control.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassOptions.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/ToolBars.h"
#include "platform/ui/TreeView.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxCtrls.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report {

using rtl::Extended;

class TfrxPreview;

// A page's size and place on the workspace, in pixels at the workspace's zoom.
struct TfrxPageItem {
  Integer Height = 0;
  Integer Width = 0;
  Integer OffsetX = 0;
  Integer OffsetY = 0;
};

class TfrxPageList {
 public:
  // Zoom × size, each rounded to the nearest integer, halves to even.
  void AddPage(Integer width, Integer height, Extended zoom);
  void Clear();
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  const TfrxPageItem& GetItems(Integer index) const { return FItems.at(static_cast<std::size_t>(index)); }
  // Centred rows with 10-pixel gaps; a row holds at least one page.
  void CalcBounds(Integer clientWidth);
  // The page reached by the top of the view at offsetY (a page counts once the view comes
  // within a fifth of its height above it); with offsetX the page containing the point
  // near there, else that bisection result. −1 above the first page.
  Integer FindPage(Integer offsetY, Integer offsetX = 0) const;
  // A listed page's rectangle on the surface (mirrored right-to-left); a substitute A4
  // rectangle at that scale for an index outside the list.
  graphics::TRect GetPageBounds(Integer index, Integer clientWidth, Extended scale, bool rtl) const;
  // (0, 0) for an empty list, else the widest row and the bottom of the last page.
  graphics::TPoint GetMaxBounds() const;
  Integer MaxWidth() const { return FMaxWidth; }

 private:
  std::vector<TfrxPageItem> FItems;
  Integer FMaxWidth = 0;
};

// The scrolling surface a preview shows pages on; the thumbnail strip is a second one at
// zoom 0.1.
class TfrxPreviewWorkspace : public TfrxScrollWin {
  VELMORA_CLASS(TfrxPreviewWorkspace, TfrxScrollWin)

 public:
  explicit TfrxPreviewWorkspace(rtl::TComponent* owner);
  ~TfrxPreviewWorkspace() override;

  void AddPage(Integer width, Integer height) { FPageList.AddPage(width, height, FZoom); }
  void CalcPageBounds(Integer clientWidth) { FPageList.CalcBounds(clientWidth); }
  void ClearPageList() { FPageList.Clear(); }
  const TfrxPageList& PageList() const { return FPageList; }
  // Scrolls so that the point Top (page units below the top margin) of page pageN comes
  // to the top; nothing when the prepared pages have no such page.
  void SetPosition(Integer pageN, Integer top);
  Integer GetTopPosition();
  void ScrollToPage(Integer pageNo);
  void UpdateScrollBars();
  // Background with the visible pages clipped out, the current page's frame, and unless
  // borderOnly the pages themselves through DrawPage.
  void DrawPages(graphics::TCanvas& canvas, bool borderOnly);
  // Asks for a repaint of the background and the frames only: the pages are shown as last
  // painted, neither rebuilt nor drawn again. A whole repaint still pending, or a view
  // moved, zoomed or resized since, makes it a whole one.
  void InvalidateFrames();

  graphics::TColor ActiveFrameColor() const { return FActiveFrameColor; }
  void SetActiveFrameColor(graphics::TColor value) { FActiveFrameColor = value; }
  graphics::TColor BackColor() const { return FBackColor; }
  void SetBackColor(graphics::TColor value) { FBackColor = value; }
  graphics::TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(graphics::TColor value) { FFrameColor = value; }
  bool IsThumbnail() const { return FIsThumbnail; }
  void SetIsThumbnail(bool value) { FIsThumbnail = value; }
  bool Locked() const { return FLocked; }
  // True takes a snapshot of the current look, which stands for the pages until False.
  void SetLocked(bool value);
  Integer PageNo() const { return FPageNo; }
  void SetPageNo(Integer value) { FPageNo = value; }
  TfrxPreview* Preview() const { return FPreview; }
  void SetPreview(TfrxPreview* value) { FPreview = value; }
  TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
  void SetPreviewPages(TfrxCustomPreviewPages* value) { FPreviewPages = value; }
  Extended Zoom() const { return FZoom; }
  void SetZoom(Extended value) { FZoom = value; }
  bool RTLLanguage() const { return FRTLLanguage; }
  void SetRTLLanguage(bool value) { FRTLLanguage = value; }
  bool HighlightEditable() const { return FHighlightEditable; }
  void SetHighlightEditable(bool value) { FHighlightEditable = value; }
  // The surface width rows are laid out in: the client area's width less 26.
  Integer LayoutWidth() const;

  // Text search over the pages' text output, each page replayed once into a metafile.
  // A hit is highlighted and scrolled into view; a search continues after its last hit,
  // on the same page first; past the last page it says "Text not found".
  void StartSearch(const String& text, bool caseSensitive, Integer fromPage);
  // The same text from the first page again, nothing found yet.
  void ResetSearch() { StartSearch(FSearchText, FCaseSensitive, 0); }
  void SearchText();
  bool Found() const { return FFound; }
  Integer LastFoundPage() const { return FLastFoundPage; }
  // Where the hit lies on its page, in pixels at zoom 1.
  const graphics::TRect& FoundRect() const { return FFoundRect; }
  // The cached page replay is stale once the pages change.
  void ForgetMetafilePage() { FEMFImagePage = -1; }

  void MouseDown(ui::TMouseButton button, ui::TShiftState shift, Integer x, Integer y) override;
  void MouseMove(ui::TShiftState shift, Integer x, Integer y) override;
  void MouseUp(ui::TMouseButton button, ui::TShiftState shift, Integer x, Integer y) override;
  // The strip takes the wheel; the main workspace hands it to an object under the view's
  // top-left corner and answers whether the object took it.
  bool DoMouseWheel(ui::TShiftState shift, Integer wheelDelta, graphics::TPoint mousePos) override;
  // A wheel over the main workspace goes to the preview's MouseWheelScroll.
  bool MouseWheelHandler(ui::TShiftState shift, Integer wheelDelta, graphics::TPoint mousePos) override;
  // Unless this is the thumbnail strip, the preview's OnDblClick with this as sender.
  void DblClick() override;
  // The tool a release over a page stands for: the hand, or the editor while editable
  // objects are highlighted.
  void InitMouseEventParams(TfrxPreviewIntEventParams& eventParams) const;
  // The rubber band a Shift+drag spans, in client pixels; empty when none is drawn.
  const graphics::TRect& SelectRect() const { return FSelectRect; }
  // Client pixels to page units from an origin at a scale, ordered so left <= right and
  // top <= bottom.
  static TfrxRect ScreenToPageRect(const graphics::TRect& rect, Extended offsetX, Extended offsetY, Extended scale);
  // The cursor over pages when no object asks for another.
  ui::TCursor DefaultCursor() const { return FDefaultCursor; }
  void SetDefaultCursor(ui::TCursor value) { FDefaultCursor = value; }

 protected:
  void Paint() override;
  void HorzPositionChanged() override;
  void VertPositionChanged() override;
  // The pages of the scroll model are the client area's size.
  void ClientAreaChanged() override;

 private:
  Integer viewWidth() const;
  Integer viewHeight() const;
  graphics::TRect clientPageRect(Integer index) const;
  // Hands a pointer event to the prepared pages for the page at (x, y) and answers the
  // cursor and result they set; nothing without such a page.
  void sendMouseEvent(TfrxPreviewIntEventParams& eventParams, Integer index, ui::TMouseButton button,
                      ui::TShiftState shift, Integer x, Integer y);
  Integer pageAt(Integer x, Integer y) const;
  // The views of page index lying wholly inside the rubber band join the preview's selection.
  void selectInRect(Integer index);
  // The report's preview buttons hold pbSelection.
  bool selectionAllowed() const;

  graphics::TColor FActiveFrameColor = static_cast<graphics::TColor>(0x3CC7FF);
  graphics::TColor FBackColor = static_cast<graphics::TColor>(0x808080);
  bool FDisableUpdate = false;
  bool FDown = false;
  // The last press fell on the frame or the square between the bars.
  bool FPressedOutside = false;
  graphics::TColor FFrameColor = static_cast<graphics::TColor>(0x606060);
  bool FIsThumbnail = false;
  graphics::TPoint FLastPoint;
  bool FLocked = false;
  graphics::TPoint FOffset;
  TfrxPageList FPageList;
  Integer FPageNo = 0;
  TfrxPreview* FPreview = nullptr;
  TfrxCustomPreviewPages* FPreviewPages = nullptr;
  Extended FZoom = 1;
  bool FRTLLanguage = false;
  bool FHighlightEditable = false;
  std::unique_ptr<graphics::TBitmap> FCachedView;
  // The last whole paint, with the scroll position and zoom it was painted at.
  std::unique_ptr<graphics::TBitmap> FLastPaint;
  graphics::TPoint FLastPaintOffset;
  Extended FLastPaintZoom = 0;
  // InvalidateCount when the last paint began, and after the last frames-only request.
  Integer FPaintedAt = -1;
  Integer FFramesOnlyAt = -1;
  graphics::TMetafile FEMFImage;
  Integer FEMFImagePage = -1;
  Integer FLastFoundPage = 0;
  String FSearchText;
  bool FCaseSensitive = false;
  bool FFound = false;
  graphics::TRect FFoundRect;
  Integer FLastFoundRecord = -1;
  rtl::Cardinal FTimeOffset = 0;
  ui::TCursor FDefaultCursor = crHand;
  graphics::TRect FSelectRect;
};

// What one tab of a preview shows, and where the view stood when the tab was left.
struct TfrxPreviewTabItem {
  String Name;
  Integer Top = 0;
  Integer Left = 0;
  Integer PageNo = 0;
  Integer ThumbTop = 0;
  TfrxReport* Report = nullptr;
  TfrxCustomPreviewPages* PreviewPages = nullptr;
  // The report page a detail tab was prepared from; empty for other tabs.
  String DetailPage;
  Extended Zoom = 1;
  TfrxZoomMode ZoomMode = zmDefault;
  Integer OutlineItem = 0;
  // The tab owns what it shows: a detail report it opened, or the pages made for a detail page.
  bool FreeObjects = false;
};

// The tabs of a preview control: each tab's report, prepared pages and view state.
class TfrxPreviewTabs {
 public:
  explicit TfrxPreviewTabs(TfrxPreview* preview);
  ~TfrxPreviewTabs();
  TfrxPreviewTabs(const TfrxPreviewTabs&) = delete;
  TfrxPreviewTabs& operator=(const TfrxPreviewTabs&) = delete;

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TfrxPreviewTabItem& Items(Integer index) { return *FItems.at(static_cast<std::size_t>(index)); }
  Integer CurTab() const { return FCurTab; }
  // A new tab on the report's current prepared pages, at page 1 with the preview's zoom.
  void AddTab(TfrxReport* report, const String& detailPage, bool freeObjects, const String& name);
  // Saves the view of the tab being left and shows the tab's report and pages in the
  // preview; nothing for an index beyond the tabs.
  void SetCurrentTab(Integer index);
  // Detaches the tab's report from the preview and frees what the tab owns; the first
  // tab's report, and a report another tab shows, stay.
  void DeleteTab(Integer index);
  // Every tab but the first.
  void ClearItems();
  // Forgets the tabs of a report that goes away, freeing only pages made for them.
  void ForgetReport(rtl::TComponent* report);

 private:
  friend class TfrxPreview;
  std::vector<std::unique_ptr<TfrxPreviewTabItem>> FItems;
  TfrxPreview* FPreview;
  std::unique_ptr<rtl::TComponent, rtl::FreeObject> FWatcher;
  Integer FCurTab = 0;
};

using TfrxPageChangedEvent = std::function<void(TfrxPreview* sender, Integer pageNo)>;
// The mouse tool the owner chose; the control only holds it.
enum TfrxPreviewTool { ptHand, ptZoom };

class TfrxPreview : public TfrxCustomPreview {
  VELMORA_CLASS(TfrxPreview, TfrxCustomPreview)

 public:
  explicit TfrxPreview(rtl::TComponent* owner);
  ~TfrxPreview() override;

  bool Init(TfrxReport* report, TfrxCustomPreviewPages* previewPages) override;
  // The report's pages go away: the control forgets them.
  void UnInit(TfrxCustomPreviewPages* previewPages) override;
  // Prepares the report again, keeping the page, zoom and scroll positions.
  void RefreshReport() override;
  void Lock() override;
  void Unlock() override;
  void InternalOnProgressStart(TfrxReport* sender, TfrxProgressType progressType, Integer progress) override;
  void InternalOnProgress(TfrxReport* sender, TfrxProgressType progressType, Integer progress) override;
  void InternalOnProgressStop(TfrxReport* sender, TfrxProgressType progressType, Integer progress) override;
  // The prepared page takes the change, then the object's OnContentChanged handler runs.
  void ObjectChanged(TfrxComponent* obj, bool modified) override;
  // A paste changes the pages: refused while a save, print or export walks them.
  void InternalPaste() override;
  bool InternalIsPasteAvailable() override;

  Integer PageCount();
  Integer PageNo() const { return FPageNo; }
  // Clamped to 1 … PageCount (0 without pages); scrolls both workspaces to it.
  void SetPageNo(Integer value);
  void UpdatePageNo(Integer value);
  void First() { SetPageNo(1); }
  void Prior() { SetPageNo(FPageNo - 1); }
  void Next() { SetPageNo(FPageNo + 1); }
  void Last() { SetPageNo(PageCount()); }
  void SetPosition(Integer pageN, Integer top);
  Integer GetTopPosition() { return FWorkspace->GetTopPosition(); }

  Extended Zoom() const { return FZoom; }
  // At least 0.25 (a value that is not a number too); the mode becomes zmDefault.
  void SetZoom(Extended value);
  TfrxZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TfrxZoomMode value);
  // The zoom by the mode, then both workspaces laid out again.
  void UpdatePages();
  // The workspace's own handling first; then Ctrl zooms by a tenth a notch (at least 0.3)
  // and otherwise the view scrolls 20 pixels against the wheel.
  void MouseWheelScroll(Integer wheelDelta, ui::TShiftState shift, bool horizontal, graphics::TPoint mousePos);

  void AddPage();
  void DeletePage();
  void Clear();
  // Searches from the first page or the current one; answers whether a hit was found.
  bool FindText(const String& searchString, bool fromTop, bool isCaseSensitive);
  // Continues the last search; nothing before any search.
  void FindNext();
  // The search dialog; on OK its text is searched for.
  void Find();
  // The prepared pages printed or exported from the current page on; nothing while a
  // report runs.
  bool Print();
  bool Export(TfrxCustomExportFilter* filter);
  // The prepared report to a file chosen in a save dialog (the report file's name with
  // ".fp3" proposed), or to fileName.
  void SaveToFile();
  void SaveToFile(const String& fileName);
  // The prepared report through a transport, under the name the transport gives it; a
  // Cancel during the save leaves the file as it was.
  void SaveToFilter(TfrxCustomIOTransport* transport);
  // A prepared report from a file chosen in an open dialog, or from fileName; page 1 and
  // the outline follow also after a failure.
  void LoadFromFile();
  void LoadFromFile(const String& fileName);
  // The page-settings dialog for the current page: its settings go to that prepared page,
  // or with "Apply to all pages" to every page of the report, which is prepared again.
  void PageSetupDlg();
  void PageSetupDialog() { PageSetupDlg(); }
  // The current page, or the source pages, offered to the report's designer; without a
  // designer the pages stay as they are.
  void Edit();
  void ShowTemplate();
  // The outline tree, filled from the prepared pages' outline; a click on an entry shows
  // its place.
  ui::TTreeView* OutlineTree() const { return FOutline; }
  // The outline tree's own menu: "Collapse all" and "Expand all".
  ui::TPopupMenu* OutlinePopup() const { return FOutlinePopup; }
  bool OutlineVisible() const { return FOutline->Visible(); }
  // Showing the outline hides the thumbnail strip, and the other way round.
  void SetOutlineVisible(bool value);
  void UpdateOutline();
  bool FindTextFound() const { return FWorkspace->Found(); }
  // Forgets the search: the next FindNext finds nothing until a new search.
  void FindTextClear();
  // Every drill-down group of the report shown open or closed from the next run on; the
  // groups' own setting comes back with a new run of the report.
  void SetDrillDownsExpanded(bool expand);
  // While a report is built into the control, or a save, export or print runs in it: sets
  // the report's Terminated, which stops it at its next page.
  void Cancel();
  // The panel in the middle that tells of a long operation ("Saving file..."), with a
  // Cancel button that sets the report's Terminated, shown when showCancel says the
  // operation can stop; painted at once. Unlock hides it.
  void ShowMessage(const String& text, bool showCancel = true);
  void HideMessage();
  ui::TPanel* MessagePanel() const { return FMessagePanel; }
  ui::TLabel* MessageLabel() const { return FMessageLabel; }
  ui::TButton* CancelButton() const { return FCancelButton; }

  graphics::TColor OutlineColor() const { return FOutline->Color(); }
  void SetOutlineColor(graphics::TColor value) { FOutline->SetColor(value); }
  Integer OutlineWidth() const { return FOutline->Width(); }
  // The thumbnail strip takes the width too.
  void SetOutlineWidth(Integer value);
  TfrxPreviewTool Tool() const { return FTool; }
  void SetTool(TfrxPreviewTool value) { FTool = value; }
  bool HighlightEditable() const { return FWorkspace->HighlightEditable(); }
  // A change repaints the pages.
  void SetHighlightEditable(bool value);
  graphics::TColor ActiveFrameColor() const { return FWorkspace->ActiveFrameColor(); }
  void SetActiveFrameColor(graphics::TColor value) { FWorkspace->SetActiveFrameColor(value); }
  graphics::TColor BackColor() const { return FWorkspace->BackColor(); }
  void SetBackColor(graphics::TColor value) { FWorkspace->SetBackColor(value); }
  graphics::TColor FrameColor() const { return FWorkspace->FrameColor(); }
  void SetFrameColor(graphics::TColor value) { FWorkspace->SetFrameColor(value); }
  bool Locked() const { return FLocked; }
  bool Running() const { return FRunning; }
  // The refresh interval, in pages, chosen by the first page's time while a report runs.
  rtl::Cardinal RefreshInterval() const { return FRefreshInterval; }

  // bsSingle (the default) draws a sunken edge two pixels wide; the panes and the pages lie
  // inside it.
  ui::TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(ui::TBorderStyle value);

  bool ThumbnailVisible() const { return FThumbnail->Visible(); }
  void SetThumbnailVisible(bool value);
  TfrxPreviewWorkspace* Workspace() const { return FWorkspace; }
  TfrxPreviewWorkspace* Thumbnail() const { return FThumbnail; }
  // Between the shown outline or thumbnails and the pages; hidden with them.
  ui::TSplitter* Splitter() const { return FSplitter; }
  Integer SavedPageNo() const { return FSavedPageNo; }
  void SetSavedPageNo(Integer value) { FSavedPageNo = value; }

  void KeyDown(ui::Word& key, ui::TShiftState shift) override;
  bool DoMouseWheel(ui::TShiftState shift, Integer wheelDelta, graphics::TPoint mousePos) override;
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

  // What the pointer is over: a link's address and an object's hint, for the window's
  // status bar.
  const String& LinkText() const { return FLinkText; }
  const String& HintText() const { return FHintText; }
  // A new hint text also shows in the hint window at the pointer (HintPointer), 22 pixels
  // lower while the tabs show; an empty one hides it.
  void SetStatusTexts(const String& linkText, const String& hintText);
  // The pointer's last place over the pages, in the form's client coordinates.
  graphics::TPoint HintPointer() const { return FHintPointer; }
  void SetHintPointer(graphics::TPoint value) { FHintPointer = value; }
  // How much lower than the pointer the hint window of a report object stands with tabs.
  static constexpr Integer kTabsHintOffset = 22;

  // --- Tabs ---
  // Every further report shown in this control gets a tab of its own.
  bool EachReportInTab() const { return FEachReportInTab; }
  void SetEachReportInTab(bool value) { FEachReportInTab = value; }
  // A tab titled tabCaption (else tabName) showing the report's current pages, selected
  // and shown; the strip shows from the second tab on.
  void AddPreviewTab(TfrxReport* report, const String& tabName, const String& detailPage, bool freeObjects,
                     const String& tabCaption);
  // Switches to the report's tab, else adds one named tabName, or after the report's file
  // (without folder), or its name.
  void AddPreviewTabOrSwitch(TfrxReport* report, const String& tabName, const String& detailPage, bool freeObjects,
                             const String& tabCaption);
  // A report's tab shows it with its current prepared pages; a name matches exactly.
  bool HasTab(TfrxReport* report) const;
  bool HasTab(const String& tabName) const;
  void SwitchToTab(TfrxReport* report);
  void SwitchToTab(const String& tabName);
  bool HasVisibleTabs() const { return FTabItems->Count() > 1; }
  // Closes a tab: the one before it (the second for the first) is shown.
  void RemoveTab(Integer tabIndex);
  // Detaches the reports, gives the first tab's report its pages back and closes every
  // other tab.
  void ClearAllTabs();
  ui::TPageControl* Tabs() const { return FTabs; }
  // The 16 × 16 images the strip shows as the closable tabs' close glyphs: tab i from 1 on
  // shows image i − 1.
  const ui::TImageList& TabImages() const { return FTabImgList; }
  // A report that goes away takes its tabs along; the control shows what is left.
  void reportGone(rtl::TComponent* component);
  TfrxPreviewTabs& TabItems() const { return *FTabItems; }

  TfrxPageChangedEvent OnPageChanged;
  // After the outline or the thumbnail strip was shown or hidden, for the window's buttons.
  ui::TNotifyEvent OnPanesChanged;
  // After each layout, for the window's zoom box.
  ui::TNotifyEvent OnZoomChanged;
  ui::TNotifyEvent OnStatusTextsChanged;

 protected:
  void DoPageChanged();
  void Paint() override;
  graphics::TRect AlignRect() const override;
  // A report freed while the control shows it takes its pages along: the control forgets both.
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  // The largest zoom at which every page rectangle still fits in 32 bits.
  Extended maxZoom();
  void layoutWorkspace(TfrxPreviewWorkspace& workspace, bool fill);
  static ui::TPageControl* newTabStrip(TfrxPreview* owner);
  // One more copy of the report image on the tabs' colour, while there are no more images
  // than tabs.
  void AddTabImage();
  void tabsChange();
  // The outline entry's page and place shown.
  void outlineGoTo(ui::TTreeNode* node);
  void tabsMouseUp(ui::TMouseButton button, Integer x, Integer y);
  // Prints or exports from the current page; the control is unlocked however it ends.
  bool outputPages(const String& message, const std::function<bool(TfrxCustomPreviewPages&)>& output);
  // Runs a long operation over the prepared pages under the lock with the message panel;
  // a Cancel (EExportTerminated) ends it quietly. False, doing nothing, while busy.
  bool runLocked(const String& message, bool canCancel, const std::function<void()>& operation);
  // A report is built into the control, or a long operation holds it locked.
  bool busy() const { return FRunning || FLocked; }
  void finishInPlaceEdits();
  // The groups SetDrillDownsExpanded changed get their own ExpandDrillDown back.
  void restoreDrillDownDesign();

  bool FAllowF3 = false;
  ui::TBorderStyle FBorderStyle = ui::bsSingle;
  ui::TButton* FCancelButton = nullptr;
  bool FLocked = false;
  bool cancellableLock_ = false;  // the locked operation stops at the report's Terminated
  bool cancelledInRebuild_ = false;  // Cancel came while a print or export rebuilt the report
  Integer lockDepth_ = 0;         // Lock calls not yet matched by Unlock
  ui::TLabel* FMessageLabel = nullptr;
  ui::TPanel* FMessagePanel = nullptr;
  Integer FPageNo = 0;
  Integer FSavedPageNo = -1;
  bool FRefreshing = false;
  bool FRunning = false;
  TfrxPreviewWorkspace* FThumbnail = nullptr;
  ui::TTreeView* FOutline = nullptr;
  ui::TPopupMenu* FOutlinePopup = nullptr;
  ui::TTreeNode* outlinePressed_ = nullptr;  // the outline row the left button went down on
  ui::TSplitter* FSplitter = nullptr;
  rtl::Cardinal FTick = 0;
  rtl::Cardinal FRefreshInterval = 5;
  TfrxPreviewTool FTool = ptHand;
  // The drill-down groups' own ExpandDrillDown, by name, while SetDrillDownsExpanded holds
  // them otherwise.
  std::map<String, bool> designedExpand_;
  TfrxPreviewWorkspace* FWorkspace = nullptr;
  Extended FZoom = 1;
  TfrxZoomMode FZoomMode = zmDefault;
  bool FInitialized = false;
  String FLinkText;
  String FHintText;
  graphics::TPoint FHintPointer{};
  ui::TPageControl* FTabs = nullptr;
  ui::TImageList FTabImgList{16, 16};
  std::unique_ptr<TfrxPreviewTabs> FTabItems;
  bool FCalledFromPreview = false;
  bool FEachReportInTab = false;
  friend class TfrxPreviewTabs;
};

}  // namespace velmora::report
