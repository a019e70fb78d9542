// The preview's tabs: one per report or detail report shown in the same control, each
// remembering where its view stood.

#include <algorithm>

#include "platform/rtl/Files.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxRes.h"
#include "report/engine/frxPreview.h"

namespace velmora::report {

namespace {

// The report engine's preview button image a closable tab shows, and the colour around it.
constexpr Integer kTabImage = 17;
// AddTabImage fills the bitmap with this colour and then names it as the mask, so the two uses
// must stay the same or the square around the cross would show.
constexpr graphics::TColor kTabImageBack = static_cast<graphics::TColor>(0x008080);

// The tab strip; a tab that can be closed shows its image where a press closes it.
class TfrxPreviewTabStrip : public ui::TPageControl {
 public:
  explicit TfrxPreviewTabStrip(TfrxPreview* preview) : ui::TPageControl(preview), FPreview(preview) {}

 protected:
  void Paint() override {
    ui::TPageControl::Paint();
    graphics::TCanvas& canvas = *Canvas();
    // Starts at 1 because the first tab has no cross. Image i - 1 belongs to tab i, and
    // AddTabImage keeps the list long enough for that.
    for (Integer i = 1; i < PageCount(); ++i) {
      const graphics::TRect tab = TabRect(i);
      if (tab.Width() == 0) continue;
      // Over the press area of the close glyph (left + 8 to 18, 6 to 18).
      FPreview->TabImages().Draw(canvas, tab.Left + 5, 3, i - 1);
    }
  }

 private:
  TfrxPreview* FPreview;
};

// Hears of the tabs' reports going away, also of those no longer attached to the control.
class TfrxPreviewTabWatcher : public rtl::TComponent {
 public:
  explicit TfrxPreviewTabWatcher(TfrxPreview* preview) : rtl::TComponent(nullptr), FPreview(preview) {}

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override {
    rtl::TComponent::Notification(component, operation);
    // Passes on the bare address. By this time the component is being destroyed, so reportGone
    // must compare it and not call it.
    if (operation == rtl::opRemove && component != nullptr) FPreview->reportGone(component);
  }

 private:
  TfrxPreview* FPreview;
};

// Room before a closable tab's caption for its cross.
const String kGlyphRoom = u"    ";

}  // namespace

// --- TfrxPreviewTabs ---------------------------------------------------------------------

TfrxPreviewTabs::TfrxPreviewTabs(TfrxPreview* preview)
    : FPreview(preview), FWatcher(new TfrxPreviewTabWatcher(preview)) {}

TfrxPreviewTabs::~TfrxPreviewTabs() = default;

// Records the pages the report holds at this moment, so a caller opening a detail page must give
// the report its new pages first. The zoom is taken over from the view now shown, and nothing is
// displayed until SetCurrentTab runs.
void TfrxPreviewTabs::AddTab(TfrxReport* report, const String& detailPage, bool freeObjects, const String& name) {
  auto item = std::make_unique<TfrxPreviewTabItem>();
  item->Name = name;
  item->ZoomMode = FPreview->ZoomMode();
  item->Zoom = FPreview->Zoom();
  item->Report = report;
  item->PreviewPages = report->PreviewPages();
  item->PageNo = 1;
  item->FreeObjects = freeObjects;
  item->DetailPage = detailPage;
  // A report freed elsewhere takes its tabs along.
  FWatcher->FreeNotification(report);
  FItems.push_back(std::move(item));
}

// Stores the view of the tab being left in its item, then points report, workspace and thumbnail
// at the new tab's pages and restores its view. The order matters: page count, zoom and scrolling
// all depend on the pages already being in place.
void TfrxPreviewTabs::SetCurrentTab(Integer index) {
  if (index < 0 || index >= Count()) return;
  TfrxPreview& preview = *FPreview;
  // With FCurTab at -1, or with the same tab chosen again, nothing is stored. Callers that have
  // just removed the current tab set -1 so that its view is not written into a neighbour's item.
  if (index != FCurTab && FCurTab >= 0 && FCurTab < Count()) {
    TfrxPreviewTabItem& left = Items(FCurTab);
    left.ZoomMode = preview.ZoomMode();
    left.Zoom = preview.Zoom();
    left.Top = preview.Workspace()->VertPosition();
    left.Left = preview.Workspace()->HorzPosition();
    left.ThumbTop = preview.Thumbnail()->VertPosition();
    left.PageNo = preview.PageNo();
  }
  TfrxPreviewTabItem& tab = Items(index);
  FCurTab = index;
  // Tabs of detail pages share one report, so the report must get this tab's pages back before the
  // control shows it.
  tab.Report->SetPreviewPages(tab.PreviewPages);
  {
    ui::TScopedValue<bool> called(preview.FCalledFromPreview, true);
    tab.Report->SetPreview(&preview);
  }
  preview.SetReport(tab.Report);
  preview.SetPreviewPages(tab.PreviewPages);
  preview.FWorkspace->SetPreviewPages(tab.PreviewPages);
  preview.FThumbnail->SetPreviewPages(tab.PreviewPages);
  preview.SelectionList().Clear();
  Integer pageNo = tab.PageNo;
  if (pageNo == 0 && preview.PageCount() > 0) pageNo = 1;
  // The pages may have become fewer since the tab was left: a remembered page 7 of a report now
  // holding 3 gives 3, and an empty report gives 0.
  preview.FPageNo = std::min(pageNo, preview.PageCount());
  // zmDefault stands for a plain zoom factor, so only then is the stored number used. In the other
  // modes the mode itself is restored.
  if (tab.ZoomMode == zmDefault) preview.SetZoom(tab.Zoom);
  else preview.SetZoomMode(tab.ZoomMode);
  preview.UpdatePageNo(preview.FPageNo);
  preview.Workspace()->UpdateScrollBars();
  // Scroll positions come after the zoom, the page number and the scroll bar update, so that the
  // stored values are the last ones set.
  preview.Workspace()->SetHorzPosition(tab.Left);
  preview.Workspace()->SetVertPosition(tab.Top);
  preview.Thumbnail()->SetVertPosition(tab.ThumbTop);
  preview.UpdateOutline();
  preview.DoPageChanged();
}

// Removes the item only. The caller frees the matching sheet and picks the next tab, since FCurTab
// is shifted here just for a tab to its left: with tab 3 current, deleting tab 1 makes it 2.
void TfrxPreviewTabs::DeleteTab(Integer index) {
  if (index < 0 || index >= Count()) return;
  // The item leaves the list before its report is freed, so the notice that the free sends through
  // the watcher does not find this tab again.
  std::unique_ptr<TfrxPreviewTabItem> item = std::move(FItems[static_cast<std::size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  if (index < FCurTab) --FCurTab;
  TfrxReport* report = item->Report;
  if (report->Preview() == FPreview) {
    ui::TScopedValue<bool> called(FPreview->FCalledFromPreview, true);
    report->SetPreview(nullptr);
  }
  if (FPreview->Report() == report) {
    FPreview->SetReport(nullptr);
    FPreview->SetPreviewPages(nullptr);
  }
  // The first tab's report is not freed here, even with FreeObjects set.
  if (!item->FreeObjects || index == 0) return;
  // Several tabs may show one report, as detail pages do. The report is freed only when no
  // remaining tab refers to it; until then only the closed tab's own pages go.
  const bool shared = std::any_of(FItems.begin(), FItems.end(), [&](const auto& other) { return other->Report == report; });
  if (!shared) {
    rtl::TObject::Free(report);
  } else if (!item->DetailPage.empty()) {
    // Pages made for a detail page; the report itself goes back to the pages of another tab.
    if (report->PreviewPages() == item->PreviewPages) report->SetPreviewPages(nullptr);
    delete item->PreviewPages;
  }
}

void TfrxPreviewTabs::ClearItems() {
  while (Count() > 1) DeleteTab(Count() - 1);
}

// Called while the report is being destroyed, so it frees the detail pages and the sheets but not
// the report. It walks backwards because each erase moves the later items down.
void TfrxPreviewTabs::ForgetReport(rtl::TComponent* report) {
  for (Integer i = Count() - 1; i >= 0; --i) {
    TfrxPreviewTabItem& item = Items(i);
    if (static_cast<rtl::TComponent*>(item.Report) != report) continue;
    if (item.FreeObjects && !item.DetailPage.empty()) delete item.PreviewPages;
    FItems.erase(FItems.begin() + i);
    if (i < FPreview->FTabs->PageCount()) rtl::TObject::Free(FPreview->FTabs->Pages(i));
    if (i < FCurTab) --FCurTab;
  }
  // If the current tab was the last one and went, the index falls back: current 2 with two tabs
  // left becomes 1. With no tabs left it is 0.
  FCurTab = std::min(FCurTab, std::max(Count() - 1, 0));
}

// --- TfrxPreview ---------------------------------------------------------------------

void TfrxPreview::AddPreviewTab(TfrxReport* report, const String& tabName, const String& detailPage,
                                bool freeObjects, const String& tabCaption) {
  if (report == nullptr) return;
  // Must run before AddTab, because it compares the number of images with the number of tabs
  // before the new one.
  AddTabImage();
  auto* sheet = new ui::TTabSheet(FTabs);
  const String caption = tabCaption.empty() ? tabName : tabCaption;
  // Sheets and tab items are parallel lists with the same index. Only tabs after the first get the
  // room, as the first has no cross.
  sheet->SetCaption(FTabItems->Count() > 0 ? kGlyphRoom + caption : caption);
  sheet->SetPageControl(FTabs);
  FTabItems->AddTab(report, detailPage, freeObjects, tabName);
  FTabs->SetVisible(FTabItems->Count() > 1);
  FTabs->SetActivePageIndex(FTabItems->Count() - 1);
  tabsChange();
}

void TfrxPreview::AddPreviewTabOrSwitch(TfrxReport* report, const String& tabName, const String& detailPage,
                                        bool freeObjects, const String& tabCaption) {
  if (report == nullptr) return;
  if (HasTab(report)) {
    SwitchToTab(report);
    return;
  }
  String name = tabName;
  if (name.empty()) {
    name = report->FileName().empty() ? report->ReportOptions()->Name() : rtl::ExtractFileName(report->FileName());
  }
  AddPreviewTab(report, name, detailPage, freeObjects, tabCaption);
}

// The pages must match as well as the report, because a detail page's tab shares its report with
// the tab it was opened from.
bool TfrxPreview::HasTab(TfrxReport* report) const {
  for (Integer i = 0; i < FTabItems->Count(); ++i) {
    const TfrxPreviewTabItem& item = FTabItems->Items(i);
    if (item.Report == report && item.PreviewPages == report->PreviewPages()) return true;
  }
  return false;
}

bool TfrxPreview::HasTab(const String& tabName) const {
  for (Integer i = 0; i < FTabItems->Count(); ++i) {
    if (FTabItems->Items(i).Name == tabName) return true;
  }
  return false;
}

// Finds the tab by the pages the report holds now, so a caller that swapped them must put them
// back first. Without a match the view stays as it is.
void TfrxPreview::SwitchToTab(TfrxReport* report) {
  for (Integer i = 0; i < FTabItems->Count(); ++i) {
    const TfrxPreviewTabItem& item = FTabItems->Items(i);
    if (item.Report == report && item.PreviewPages == report->PreviewPages()) {
      FTabs->SetActivePageIndex(i);
      tabsChange();
      return;
    }
  }
}

void TfrxPreview::SwitchToTab(const String& tabName) {
  for (Integer i = 0; i < FTabItems->Count(); ++i) {
    if (FTabItems->Items(i).Name == tabName) {
      FTabs->SetActivePageIndex(i);
      tabsChange();
      return;
    }
  }
}

void TfrxPreview::tabsChange() {
  // Another tab's pages may not take the place of those a long operation walks.
  if (FLocked) {
    // The strip is set back to the tab still shown. A tab added while locked therefore exists but
    // is not displayed.
    FTabs->SetActivePageIndex(FTabItems->CurTab());
    return;
  }
  FTabItems->SetCurrentTab(FTabs->ActivePageIndex());
}

void TfrxPreview::RemoveTab(Integer tabIndex) {
  // The last remaining tab cannot be removed this way.
  if (busy() || tabIndex < 0 || tabIndex >= FTabItems->Count() || FTabItems->Count() < 2) return;
  rtl::TObject::Free(FTabs->Pages(tabIndex));
  FTabItems->DeleteTab(tabIndex);
  // Selects the left neighbour: closing tab 2 shows tab 1, and closing tab 0 shows the one that
  // moves into its place.
  const Integer selected = tabIndex == 0 ? 0 : tabIndex - 1;
  // The tab left is gone: nothing of it to save.
  FTabItems->FCurTab = -1;
  FTabs->SetActivePageIndex(selected);
  FTabs->SetVisible(FTabItems->Count() > 1);
  tabsChange();
}

void TfrxPreview::ClearAllTabs() {
  if (Report() != nullptr && Report()->Preview() == this) {
    ui::TScopedValue<bool> called(FCalledFromPreview, true);
    Report()->SetPreview(nullptr);
  }
  if (FTabItems->Count() > 0) {
    TfrxPreviewTabItem& first = FTabItems->Items(0);
    // Gives the first report its own pages back before the others are deleted. DeleteTab would
    // otherwise find it holding a detail page's pages and leave it with none.
    first.Report->SetPreviewPages(first.PreviewPages);
    if (first.Report->Preview() == this) {
      ui::TScopedValue<bool> called(FCalledFromPreview, true);
      first.Report->SetPreview(nullptr);
    }
  }
  // Deletes from the end so that the remaining indexes stay valid. The first item stays in the
  // list.
  while (FTabItems->Count() > 1) {
    const Integer last = FTabItems->Count() - 1;
    rtl::TObject::Free(FTabs->Pages(last));
    FTabItems->DeleteTab(last);
  }
  FTabItems->FCurTab = 0;
  FTabs->SetVisible(false);
  SetReport(nullptr);
  SetPreviewPages(nullptr);
}

void TfrxPreview::tabsMouseUp(ui::TMouseButton button, Integer x, Integer y) {
  const Integer selected = FTabs->ActivePageIndex();
  if (button != rtl::mbLeft || selected <= 0) return;
  const graphics::TRect tab = FTabs->TabRect(selected);
  // For a tab whose left edge is at 100, the cross answers from x 108 to 118 and y 6 to 18, edges
  // included. Only the active tab is tested. Keep this in step with where Paint draws the image.
  if (x >= tab.Left + 8 && x <= tab.Left + 18 && y >= 6 && y <= 18) RemoveTab(selected);
}

void TfrxPreview::reportGone(rtl::TComponent* component) {
  if (FTabItems == nullptr) return;
  // A report going away is no longer a report here: it is known by its address only.
  // The report may have let the control go itself, from its destructor, before this notice.
  const Integer shown = FTabItems->CurTab();
  const bool shownTabGone =
      shown < FTabItems->Count() && static_cast<rtl::TComponent*>(FTabItems->Items(shown).Report) == component;
  const bool current = component == Report() || (Report() == nullptr && shownTabGone);
  if (current) UnInit(PreviewPages());
  // Its tabs go with it; the control shows what is left.
  const Integer before = FTabItems->Count();
  FTabItems->ForgetReport(component);
  // The report was neither shown nor in any tab, so nothing has to change.
  if (!current && FTabItems->Count() == before) return;
  FTabs->SetVisible(FTabItems->Count() > 1);
  if (FTabItems->Count() == 0) {
    FInitialized = false;
  } else if (current) {
    FInitialized = true;
    // Read before the reset to -1, which keeps SetCurrentTab from storing the vanished report's
    // view in the tab that took its index.
    const Integer next = FTabItems->CurTab();
    FTabItems->FCurTab = -1;
    FTabs->SetActivePageIndex(next);
    tabsChange();
  } else {
    // The shown report is unchanged, but its index may have shifted, so only the strip's selection
    // follows.
    FTabs->SetActivePageIndex(FTabItems->CurTab());
  }
}

ui::TPageControl* TfrxPreview::newTabStrip(TfrxPreview* owner) { return new TfrxPreviewTabStrip(owner); }

void TfrxPreview::AddTabImage() {
  // Images left over from closed tabs are used again: with 3 images and 2 tabs none is added,
  // while 1 image and 1 tab adds the second.
  if (FTabImgList.Count() > FTabItems->Count()) return;
  graphics::TBitmap image;
  image.SetPixelFormat(graphics::pf24bit);
  image.SetSize(16, 16);
  image.Canvas().Brush().SetColor(kTabImageBack);
  image.Canvas().FillRect(graphics::TRect{0, 0, 16, 16});
  GetResources().PreviewButtonImages().Draw(image.Canvas(), 0, 1, kTabImage);
  FTabImgList.AddMasked(image, kTabImageBack);
}

}  // namespace velmora::report
