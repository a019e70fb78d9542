/*
 * Shows the pages of a prepared report and carries out the user's commands on them. TfrxPageList
 * holds zoomed page rectangles laid out in rows; TfrxPreviewWorkspace scrolls, paints and searches
 * over such a list and passes the mouse on, once for the pages and once as the thumbnail strip.
 * TfrxPreview owns both, with the outline, tabs and message panel, and rebuilds the two layouts in
 * UpdatePages. Long operations run between Lock and Unlock, while a kept picture is shown. Page
 * numbers count from 1 in the preview and from 0 in the list and the prepared pages.
 */
#include "report/engine/frxPreview.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxRes.h"
#include "report/engine/frxIOTransportDialog.h"
#include "report/engine/frxPageSettingsForm.h"
#include "report/engine/frxPreviewForm.h"
#include "report/engine/frxSearchDialog.h"

namespace velmora::report {

using graphics::TPoint;
using graphics::TRect;
using ui::TShiftState;

namespace {

// The lowest zoom the preview shows.
constexpr Extended kMinZoom = 0.25;

// Screen pixels per millimetre, as page margins are converted everywhere.
constexpr Extended kPixelsPerMm = 3.77953;

// Reduces a wheel turn to its direction, so that a step has the same length however large the
// delta is.
Integer sign(Integer value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

// The outline, the thumbnail strip and their splitter stand at the right edge when the
// pages read right to left or the controls are laid out right to left.
void placePanes(TfrxPreview& preview) {
  const ui::TAlign side =
      preview.Workspace()->RTLLanguage() || ui::UseRightToLeftAlignment() ? ui::alRight : ui::alLeft;
  preview.OutlineTree()->SetAlign(side);
  preview.Thumbnail()->SetAlign(side);
  preview.Splitter()->SetAlign(side);
}

// The message of a long operation stands over the pages: it paints its own face with a
// raised frame.
class TfrxMessagePanel : public ui::TPanel {
  VELMORA_CLASS(TfrxMessagePanel, ui::TPanel)

 public:
  explicit TfrxMessagePanel(rtl::TComponent* owner) : ui::TPanel(owner) {}

 protected:
  void Paint() override {
    graphics::TCanvas& canvas = *Canvas();
    canvas.Brush().SetStyle(graphics::bsSolid);
    canvas.Brush().SetColor(graphics::clBtnFace);
    canvas.FillRect(TRect{0, 0, Width(), Height()});
    canvas.Pen().SetStyle(graphics::psSolid);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetColor(graphics::clBtnHighlight);
    // Light on the left and top, dark on the right and bottom: this is what makes the panel look
    // raised.
    canvas.Polyline({{0, Height() - 1}, {0, 0}, {Width() - 1, 0}});
    canvas.Pen().SetColor(graphics::clBtnShadow);
    canvas.Polyline({{Width() - 1, 0}, {Width() - 1, Height() - 1}, {0, Height() - 1}});
  }
};

}  // namespace

// --- TfrxPageList ------------------------------------------------------------------------

void TfrxPageList::AddPage(Integer width, Integer height, Extended zoom) {
  // Sizes are stored zoomed and rounded, so 800 by 1100 at zoom 0.5 is kept as 400 by 550. A new
  // zoom therefore needs the list filled again, and the offsets stay 0 until CalcBounds.
  FItems.push_back({rtl::RoundInt(zoom * height), rtl::RoundInt(zoom * width), 0, 0});
}

void TfrxPageList::Clear() {
  FItems.clear();
  FMaxWidth = 0;
}

// Fills rows from left to right with gaps of 10 and centres each. With a width of 1000 and pages
// 400 wide, two pages fit: their offsets start as 0 and 410 and the sum is 820. The shift is (1000
// - 820 + 10) / 2 + 10 = 105, so they end at 105 and 515, and the third page opens the next row.
void TfrxPageList::CalcBounds(Integer clientWidth) {
  FMaxWidth = 0;
  Integer y = 10;
  std::size_t i = 0;
  while (i < FItems.size()) {
    const std::size_t rowStart = i;
    Integer sum = 0;
    Integer rowHeight = 0;
    // The first page of a row is taken whatever its width; otherwise a page wider than the window
    // would never be placed and the outer loop would not end.
    while (i < FItems.size() && (sum == 0 || sum + FItems[i].Width <= clientWidth)) {
      TfrxPageItem& item = FItems[i];
      item.OffsetX = sum;
      item.OffsetY = y;
      rowHeight = std::max(rowHeight, item.Height);
      sum += item.Width + 10;
      ++i;
    }
    FMaxWidth = std::max(FMaxWidth, sum);
    // The sum ends with a gap after the last page, which the 10 takes back out. A row wider than
    // the window gets a negative shift, held to 0, and starts at the left margin.
    Integer shift = (clientWidth - sum + 10) / 2;
    if (shift < 0) shift = 0;
    shift += 10;
    for (std::size_t j = rowStart; j < i; ++j) FItems[j].OffsetX += shift;
    y += rowHeight + 10;
  }
}

// Binary search for the last page that starts at or above the offset; it gives -1 for an empty
// list or a point above the first page. With no x the question is which page is current, and a
// page counts from a fifth of its height early: one 1000 high that starts at 1020 is found from
// offset 820 on.
Integer TfrxPageList::FindPage(Integer offsetY, Integer offsetX) const {
  Integer lo = 0;
  Integer hi = Count() - 1;
  while (hi >= lo) {
    const Integer mid = (lo + hi) / 2;
    const TfrxPageItem& item = GetItems(mid);
    const Integer slack = offsetX == 0 ? rtl::RoundInt(item.Height / 5.0) : 0;
    if (item.OffsetY > offsetY + slack) hi = mid - 1;
    else lo = mid + 1;
  }
  if (offsetX == 0) return hi;
  // Pages of one row share their top, so the search ends on the row's last page. The 20 neighbours
  // on either side are tested for the one that really holds the point; a point in a gap falls back
  // to the search result.
  for (Integer i = std::max(0, hi - 20); i <= std::min(Count() - 1, hi + 20); ++i) {
    const TfrxPageItem& item = GetItems(i);
    if (offsetX >= item.OffsetX && offsetX < item.OffsetX + item.Width && offsetY >= item.OffsetY &&
        offsetY < item.OffsetY + item.Height) {
      return i;
    }
  }
  return hi;
}

TRect TfrxPageList::GetPageBounds(Integer index, Integer clientWidth, Extended scale, bool rtl) const {
  // An index outside the list still gives a rectangle, a sheet of 794 by 1123 in the middle: at
  // scale 1 and width 1000 it runs from 103 to 897 and from 10 to 1133. Callers can so ask for
  // page 0 of an empty preview.
  if (index < 0 || index >= Count()) {
    const Extended w = scale * 794;
    TRect result;
    result.Left = clientWidth >= w ? rtl::RoundInt((clientWidth - w) / 2) : 10;
    result.Top = rtl::RoundInt(scale * 10);
    result.Right = rtl::RoundInt(result.Left + w);
    result.Bottom = rtl::RoundInt(result.Top + scale * 1123);
    return result;
  }
  const TfrxPageItem& item = GetItems(index);
  // Offsets are kept for left-to-right reading and mirrored here: a page 400 wide at offset 105 in
  // a width of 1000 starts at 495.
  const Integer left = rtl ? clientWidth - item.Width - item.OffsetX : item.OffsetX;
  return {left, item.OffsetY, left + item.Width, item.OffsetY + item.Height};
}

TPoint TfrxPageList::GetMaxBounds() const {
  if (FItems.empty()) return {0, 0};
  return {FMaxWidth, FItems.back().OffsetY + FItems.back().Height};
}

// --- TfrxPreviewWorkspace ----------------------------------------------------------------

TfrxPreviewWorkspace::TfrxPreviewWorkspace(rtl::TComponent* owner) : TfrxScrollWin(owner) {
  SetLargeChange(300);
  SetSmallChange(8);
}

TfrxPreviewWorkspace::~TfrxPreviewWorkspace() = default;

// The room left for rows of pages. UpdatePages takes the same 26 off when it fits a page to the
// window; the two numbers have to agree, or a fitted page would not match its row.
Integer TfrxPreviewWorkspace::LayoutWidth() const { return viewWidth() - 26; }

Integer TfrxPreviewWorkspace::viewWidth() const { return ClientArea().Right - ClientArea().Left; }

Integer TfrxPreviewWorkspace::viewHeight() const { return ClientArea().Bottom - ClientArea().Top; }

void TfrxPreviewWorkspace::ClientAreaChanged() {
  SetHorzPage(viewWidth());
  SetVertPage(viewHeight());
}

// From layout to control coordinates: a page that starts at 1000, seen with a scroll offset of 900
// in a client area that begins at 2, is drawn at 102.
TRect TfrxPreviewWorkspace::clientPageRect(Integer index) const {
  const TRect area = ClientArea();
  TRect r = FPageList.GetPageBounds(index, viewWidth(), FZoom, FRTLLanguage);
  r.Left += area.Left - FOffset.X;
  r.Right += area.Left - FOffset.X;
  r.Top += area.Top - FOffset.Y;
  r.Bottom += area.Top - FOffset.Y;
  return r;
}

void TfrxPreviewWorkspace::SetPosition(Integer pageN, Integer top) {
  if (FPreviewPages == nullptr) return;
  TfrxReportPage* page = FPreviewPages->GetPage(pageN - 1);
  if (page == nullptr) return;
  // A top of 0 means the edge of the sheet, any other value counts from the top margin. With a
  // margin of 10 mm, top 100 and zoom 1 the extra is 37.8 + 100 = 137.8 pixels.
  const Extended extra = top == 0 ? 0 : (page->TopMargin() * kPixelsPerMm + top) * FZoom;
  const TRect bounds = FPageList.GetPageBounds(pageN - 1, viewWidth(), FZoom, FRTLLanguage);
  // A top from a prepared-report file may lie far beyond the page: the position is held to
  // what an Integer takes (and then to the scroll range) before it is rounded.
  const Extended wanted = std::clamp<Extended>(bounds.Top + extra - 10, INT_MIN, INT_MAX);
  SetVertPosition(rtl::RoundInt(wanted));
}

Integer TfrxPreviewWorkspace::GetTopPosition() {
  if (FPreviewPages == nullptr || FPreview == nullptr) return 0;
  const Integer index = FPreview->PageNo() - 1;
  TfrxReportPage* page = FPreviewPages->GetPage(index);
  if (page == nullptr) return 0;
  const TRect bounds = FPageList.GetPageBounds(index, viewWidth(), FZoom, FRTLLanguage);
  // The inverse of SetPosition for a top other than 0: position 138 on a page that starts at 10,
  // with a margin of 10 mm at zoom 1, gives 138 - 10 + 10 - 37.8, rounded to 100.
  return rtl::RoundInt((VertPosition() - bounds.Top + 10) / FZoom - page->TopMargin() * kPixelsPerMm);
}

void TfrxPreviewWorkspace::ScrollToPage(Integer pageNo) {
  // Scrolling sets the page number, and setting the page number scrolls. While the flag is up,
  // that second step is left out, so a view moved by the user does not jump to the top of the
  // page.
  if (FDisableUpdate) return;
  SetVertPosition(FPageList.GetPageBounds(pageNo - 1, viewWidth(), FZoom, FRTLLanguage).Top - 10);
}

void TfrxPreviewWorkspace::UpdateScrollBars() {
  const TPoint bounds = FPageList.GetMaxBounds();
  SetHorzRange(bounds.X + 10);
  SetVertRange(bounds.Y + 10);
}

void TfrxPreviewWorkspace::SetLocked(bool value) {
  if (value && !FLocked) {
    // The picture is painted before FLocked is set, because a locked workspace draws this picture
    // instead of its pages. Locking again keeps the first one. The size is held to at least 1 by 1
    // for a control without area.
    FCachedView = std::make_unique<graphics::TBitmap>();
    FCachedView->SetPixelFormat(graphics::pf24bit);
    FCachedView->SetSize(std::max(1, Width()), std::max(1, Height()));
    PaintTo(FCachedView->Canvas());
  } else if (!value) {
    FCachedView.reset();
  }
  FLocked = value;
}

// Asks for a repaint of just the current page's frame. The request counts while InvalidateCount
// stays at the value noted here: painted at 7 and noted at 8, a later Invalidate makes it 9 and
// Paint draws everything. If a full repaint is already pending, nothing is noted, so it is not cut
// down to the frames.
void TfrxPreviewWorkspace::InvalidateFrames() {
  const bool wholePending = FPaintedAt != InvalidateCount();
  Invalidate();
  if (!wholePending) FFramesOnlyAt = InvalidateCount();
}

void TfrxPreviewWorkspace::Paint() {
  graphics::TCanvas& canvas = *Canvas();
  // The kept picture serves again when nothing but the frame was asked for and size, scroll offset
  // and zoom are those it was painted with; otherwise it would show pages in the wrong place.
  const bool framesOnly = FFramesOnlyAt == InvalidateCount() && FLastPaint != nullptr &&
                          FLastPaint->Width() == Width() && FLastPaint->Height() == Height() &&
                          FLastPaintOffset == FOffset && FLastPaintZoom == FZoom;
  FPaintedAt = InvalidateCount();
  FFramesOnlyAt = -1;
  if (framesOnly) {
    canvas.Draw(0, 0, *FLastPaint);
    // The old frame disappears without redrawing a page, since it lies around its page and
    // DrawPages first fills the background there.
    DrawPages(canvas, true);
  } else {
    // Painted aside and kept, so that a move of the current page's frame needs no page drawn.
    if (FLastPaint == nullptr) {
      FLastPaint = std::make_unique<graphics::TBitmap>();
      FLastPaint->SetPixelFormat(graphics::pf24bit);
    }
    FLastPaint->SetSize(std::max(1, Width()), std::max(1, Height()));
    DrawPages(FLastPaint->Canvas(), false);
    canvas.Draw(0, 0, *FLastPaint);
    FLastPaintOffset = FOffset;
    FLastPaintZoom = FZoom;
  }
  // The rubber band is drawn on the screen canvas after the kept picture, not into it, so the next
  // paint starts without the old band.
  if (!selectionAllowed() || !FDown || FSelectRect.Width() == 0 || FSelectRect.Height() == 0) return;
  canvas.Pen().SetMode(graphics::pmXor);
  canvas.Pen().SetStyle(graphics::psDot);
  canvas.Pen().SetColor(static_cast<graphics::TColor>(0xC0C0C0));
  canvas.Pen().SetWidth(1);
  canvas.Brush().SetStyle(graphics::bsClear);
  canvas.Rectangle(FSelectRect.Left, FSelectRect.Top, FSelectRect.Right, FSelectRect.Bottom);
  canvas.Pen().SetMode(graphics::pmCopy);
  canvas.Pen().SetStyle(graphics::psSolid);
}

bool TfrxPreviewWorkspace::selectionAllowed() const {
  return FPreview != nullptr && FPreview->Report() != nullptr &&
         FPreview->Report()->PreviewOptions()->Buttons().Contains(pbSelection);
}

namespace {

// Depth first, the views of a container lying wholly inside a rectangle of page units.
void collectViews(TfrxComponent& parent, const TfrxRect& rect, TfrxSelectedObjectsList& selection) {
  rtl::TList& children = parent.Objects();
  for (Integer i = 0; i < children.Count(); ++i) {
    auto* child = static_cast<TfrxComponent*>(children.Items(i));
    // A view inside the rectangle is taken whole and its children are not looked at; one that is
    // partly outside is searched for children that fit. The index test keeps an object from being
    // listed twice when bands overlap.
    if (dynamic_cast<TfrxView*>(child) != nullptr && child->IsInRect(rect)) {
      if (selection.IndexOf(child) < 0) selection.Add(child);
    } else {
      collectViews(*child, rect, selection);
    }
  }
}

}  // namespace

// Adds to the selection what the rubber band encloses on one page. FPreview is used without a
// test, so the caller must have asked selectionAllowed first.
void TfrxPreviewWorkspace::selectInRect(Integer index) {
  if (FPreviewPages == nullptr) return;
  TfrxReportPage* page = FPreviewPages->GetPage(index);
  if (page == nullptr) return;
  const TRect bounds = clientPageRect(index);
  // Objects are placed from the inner corner of the margins. With mirrored margins every second
  // page, index 1, 3 and so on, has its right margin on the left side.
  const Extended margin = page->MirrorMargins() && index % 2 == 1 ? page->RightMargin() : page->LeftMargin();
  const Extended originX = bounds.Left + margin * kPixelsPerMm * FZoom;
  const Extended originY = bounds.Top + page->TopMargin() * kPixelsPerMm * FZoom;
  collectViews(*page, ScreenToPageRect(FSelectRect, originX, originY, FZoom), FPreview->SelectionList());
  Invalidate();
}

// A corner at 300 with the origin at 100 and scale 2 is 100 in page units. A band drawn upwards or
// to the left has its corners swapped, so the smaller value is taken for left and top.
TfrxRect TfrxPreviewWorkspace::ScreenToPageRect(const TRect& rect, Extended offsetX, Extended offsetY,
                                                Extended scale) {
  const Extended left = (rect.Left - offsetX) / scale;
  const Extended right = (rect.Right - offsetX) / scale;
  const Extended top = (rect.Top - offsetY) / scale;
  const Extended bottom = (rect.Bottom - offsetY) / scale;
  return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

void TfrxPreviewWorkspace::DrawPages(graphics::TCanvas& canvas, bool borderOnly) {
  if (!Visible()) return;
  const TRect client = ClientArea();
  auto fillBackground = [&] {
    canvas.Brush().SetStyle(graphics::bsSolid);
    canvas.Brush().SetColor(FBackColor);
    canvas.FillRect(client);
  };
  const Integer count = FPageList.Count();
  // While locked, the pages may be changing, so they are not touched: the picture taken by
  // SetLocked is shown, or plain background when there is none.
  if (FLocked || count == 0 || FPreviewPages == nullptr) {
    if (FCachedView != nullptr && count > 0) canvas.Draw(0, 0, *FCachedView);
    else fillBackground();
    PaintFrame(canvas);
    return;
  }
  const Integer first = std::max(0, FPageList.FindPage(FOffset.Y));
  // In a long report just the pages around the first visible one are considered, 60 before and 340
  // after, and those outside the client area are then skipped one by one. The earlier ones are
  // needed because FindPage gives the last page of a row.
  const Integer from = std::max(0, first - 60);
  const Integer to = std::min(count - 1, first + 340);
  // The background once, around the pages.
  const Integer saved = canvas.SaveDC();
  for (Integer i = from; i <= to; ++i) {
    const TRect r = clientPageRect(i);
    if (r.Top <= client.Bottom && r.Bottom >= client.Top && canvas.RectVisible(r)) canvas.ExcludeClipRect(r);
  }
  fillBackground();
  // Gives the page areas back to the clip; without it nothing of the pages could be drawn below.
  canvas.RestoreDC(saved);

  const TRect current = clientPageRect(FPageNo - 1);
  // Drawn before the pages and one pixel outside the sheet. Without pages in range no frame
  // appears.
  if (FPageNo >= 1 && FPageNo <= count) {
    canvas.Pen().SetStyle(graphics::psSolid);
    canvas.Pen().SetMode(graphics::pmCopy);
    canvas.Pen().SetColor(FActiveFrameColor);
    canvas.Pen().SetWidth(2);
    canvas.Polyline({{current.Left - 1, current.Top - 1},
                     {current.Right + 1, current.Top - 1},
                     {current.Right + 1, current.Bottom + 1},
                     {current.Left - 1, current.Bottom + 1},
                     {current.Left - 1, current.Top - 2}});
  }
  if (!borderOnly) {
    for (Integer i = from; i <= to; ++i) {
      const TRect r = clientPageRect(i);
      const TRect extended{r.Left, r.Top, r.Right, r.Bottom + 1};
      if (r.Top > client.Bottom || extended.Bottom < client.Top || !canvas.RectVisible(extended)) continue;
      canvas.Pen().SetWidth(1);
      canvas.Pen().SetMode(graphics::pmCopy);
      canvas.Pen().SetStyle(graphics::psSolid);
      canvas.Pen().SetColor(FFrameColor);
      canvas.Brush().SetStyle(graphics::bsSolid);
      canvas.Brush().SetColor(graphics::clWhite);
      canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom - 1);
      FPreviewPages->DrawPage(i, &canvas, FZoom, FZoom, r.Left, r.Top, FHighlightEditable);
      // The hit was recorded at scale 1, so its edges are multiplied by the zoom: a left edge of
      // 100 at zoom 1.5 lies 150 pixels from the edge of the page. Drawing white in xor mode
      // inverts what is there and keeps the text readable.
      if (FFound && i == FLastFoundPage) {
        // The hit, inverted row by row.
        const Integer left = rtl::RoundInt(FFoundRect.Left * FZoom);
        const Integer right = rtl::RoundInt(FFoundRect.Right * FZoom);
        canvas.Pen().SetMode(graphics::pmXor);
        canvas.Pen().SetColor(graphics::clWhite);
        for (Integer y = rtl::RoundInt(FFoundRect.Top * FZoom); y <= rtl::RoundInt(FFoundRect.Bottom * FZoom); ++y) {
          canvas.MoveTo(r.Left + left - 1, r.Top + y);
          canvas.LineTo(r.Left + right + 1, r.Top + y);
        }
        canvas.Pen().SetMode(graphics::pmCopy);
      }
      if (FIsThumbnail) {
        canvas.Font().SetName(u"Arial");
        canvas.Font().SetSize(8);
        canvas.Font().SetColor(graphics::clWhite);
        canvas.Brush().SetColor(FBackColor);
        canvas.TextOut(r.Left + 1, r.Top + 1, u" " + rtl::IntToStr(i + 1) + u" ");
      }
    }
  }
  PaintFrame(canvas);
}

// Sets where the next SearchText begins without searching yet. The page counts from 0, and record
// -1 stands before the first record, so that record 0 is looked at too.
void TfrxPreviewWorkspace::StartSearch(const String& text, bool caseSensitive, Integer fromPage) {
  FSearchText = text;
  FCaseSensitive = caseSensitive;
  FLastFoundPage = fromPage;
  FLastFoundRecord = -1;
  FFound = false;
}

// Finds the next hit after the last one and scrolls to it. Each page is drawn into a metafile and
// its text records are compared. Page and record of the last hit are kept: after a hit in record
// 12, the next call on that page goes on with record 13. A hit must lie within one record, and the
// whole record is marked.
void TfrxPreviewWorkspace::SearchText() {
  FFound = false;
  if (FPreviewPages == nullptr) return;
  const String wanted = FCaseSensitive ? FSearchText : rtl::AnsiUpperCase(FSearchText);
  const Integer count = FPreviewPages->GetCount();
  for (; FLastFoundPage < count; ++FLastFoundPage) {
    // The recording is kept while the search stays on the page, so further hits there need no
    // drawing. UpdatePages drops it, as the pages may have changed.
    if (FEMFImagePage != FLastFoundPage) {
      FEMFImage.Clear();
      {
        // The inner block destroys the recorder before the records are read from the metafile.
        graphics::TMetafileCanvas recorder(FEMFImage, 0);
        FPreviewPages->DrawPage(FLastFoundPage, &recorder, 1, 1, 0, 0, false);
      }
      FEMFImagePage = FLastFoundPage;
    }
    const auto& records = FEMFImage.Records();
    Integer counter = 0;
    for (const graphics::TDrawRecord& record : records) {
      // Records of every kind are counted, not just text, so the number kept for the last hit
      // means the same place on the next call.
      const Integer number = counter++;
      if (record.Kind != graphics::TDrawKind::ExtTextOut || number <= FLastFoundRecord) continue;
      const String text = FCaseSensitive ? record.Text : rtl::AnsiUpperCase(record.Text);
      if (text.find(wanted) == String::npos) continue;
      FFound = true;
      FFoundRect = record.Bounds;
      FLastFoundRecord = number;
      break;
    }
    if (FFound) {
      // Scroll only as far as needed to show the hit.
      const TRect page = FPageList.GetPageBounds(FLastFoundPage, viewWidth(), FZoom, FRTLLanguage);
      const Integer top = page.Top + rtl::RoundInt(FFoundRect.Top * FZoom);
      const Integer bottom = page.Top + rtl::RoundInt(FFoundRect.Bottom * FZoom);
      const Integer left = page.Left + rtl::RoundInt(FFoundRect.Left * FZoom);
      const Integer right = page.Left + rtl::RoundInt(FFoundRect.Right * FZoom);
      // Puts the lower edge of the hit 20 pixels above the bottom of the view: a bottom at 2000 in
      // a view 600 high scrolls to 1420.
      if (top < FOffset.Y || bottom > FOffset.Y + viewHeight()) SetVertPosition(bottom - viewHeight() + 20);
      if (left < FOffset.X || right > FOffset.X + viewWidth()) SetHorzPosition(right - viewWidth() + 20);
      Invalidate();
      return;
    }
    // The next page is searched from its first record; the old number belongs to the page just
    // left.
    FLastFoundRecord = -1;
  }
  ui::ShowMessage(GetResources().Get(u"clStrNotFound"));
}

void TfrxPreviewWorkspace::HorzPositionChanged() {
  FOffset.X = HorzPosition();
  Invalidate();
}

void TfrxPreviewWorkspace::VertPositionChanged() {
  FOffset.Y = VertPosition();
  Invalidate();
  if (FIsThumbnail || FPreview == nullptr) return;
  // SetPageNo would scroll this workspace to the top of the page it is given. The flag holds that
  // off while the user scrolls, and the thumbnail strip still follows.
  ui::TScopedValue<bool> disable(FDisableUpdate, true);
  const Integer saved = FPreview->SavedPageNo();
  // A saved page number other than -1 wins over the page worked out from the scroll offset.
  FPreview->SetPageNo(saved != -1 ? saved : FPageList.FindPage(FOffset.Y) + 1);
}

Integer TfrxPreviewWorkspace::pageAt(Integer x, Integer y) const {
  const TRect area = ClientArea();
  return FPageList.FindPage(y - area.Top + FOffset.Y, x - area.Left + FOffset.X);
}

// Tells the object under the pointer about a mouse event and brings its answer back in
// eventParams, where callers read the cursor and whether the event was taken. A page index outside
// the list sends nothing.
void TfrxPreviewWorkspace::sendMouseEvent(TfrxPreviewIntEventParams& eventParams, Integer index,
                                          ui::TMouseButton button, TShiftState shift, Integer x, Integer y) {
  if (FPreviewPages == nullptr || index < 0 || index >= FPageList.Count()) return;
  const TRect r = clientPageRect(index);
  eventParams.Sender = FPreview;
  // Set before the objects hear of the event, because a hint they raise through SetStatusTexts is
  // placed at this point.
  if (FPreview != nullptr) FPreview->SetHintPointer(ClientToForm({x, y}));
  FPreviewPages->ObjectOver(index, x, y, button, shift, FZoom, r.Left, r.Top, eventParams);
}

void TfrxPreviewWorkspace::MouseDown(ui::TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // The frame and the square between the bars are no part of the view: what starts there
  // goes nowhere.
  FPressedOutside = !InClientArea(x, y);
  if (FPressedOutside) return;
  TfrxScrollWin::MouseDown(button, shift, x, y);
  // The preview control's OnMouseDown belongs to its pages: it hears the presses on them.
  if (!FIsThumbnail && FPreview != nullptr && FPreview->OnMouseDown) {
    // The handler may destroy this control. The id is taken beforehand and looked up after, and no
    // member is touched when the control is gone.
    const std::uint64_t id = ObjectId();
    FPreview->OnMouseDown(this, button, shift, x, y);
    if (rtl::TObject::FindLiveObject(id) != this) return;
  }
  if (FPageList.Count() == 0 || FLocked) return;
  TfrxPreviewIntEventParams eventParams;
  if (!FIsThumbnail && button != rtl::mbRight) {
    eventParams.MouseEventType = meMouseDown;
    eventParams.Cursor = FDefaultCursor;
    sendMouseEvent(eventParams, pageAt(x, y), button, shift, x, y);
  }
  // An object that took the press keeps it: neither dragging nor a rubber band begins. With Shift
  // the press sets both corners of the band to the same point, which is still no area.
  if (button == rtl::mbLeft && !eventParams.RetResult) {
    FDown = true;
    FLastPoint = {x, y};
    if (shift.Contains(rtl::ssShift)) FSelectRect = {x, y, x, y};
  }
}

void TfrxPreviewWorkspace::MouseMove(TShiftState shift, Integer x, Integer y) {
  // A drag that began in the view goes on when the pointer leaves it, while plain moves outside
  // the view are ignored.
  if (FPressedOutside || (!FDown && !InClientArea(x, y))) return;
  TfrxScrollWin::MouseMove(shift, x, y);
  if (FPageList.Count() == 0 || FLocked || FIsThumbnail) return;
  if (FDown) {
    if (shift.Contains(rtl::ssShift)) {
      // The rubber band's far corner follows the pointer.
      FSelectRect.Right = x;
      FSelectRect.Bottom = y;
      Invalidate();
      return;
    }
    // Dragging moves the view with the pointer.
    SetHorzPosition(HorzPosition() + FLastPoint.X - x);
    SetVertPosition(VertPosition() + FLastPoint.Y - y);
    // Moved along at every step, so the next move adds just the new distance and not the whole way
    // since the press.
    FLastPoint = {x, y};
    return;
  }
  TfrxPreviewIntEventParams eventParams;
  eventParams.MouseEventType = meMouseMove;
  // Starting from the default cursor brings it back as soon as no object under the pointer asks
  // for another.
  eventParams.Cursor = FDefaultCursor;
  sendMouseEvent(eventParams, pageAt(x, y), rtl::mbLeft, shift, x, y);
  SetCursor(eventParams.Cursor);
}

void TfrxPreviewWorkspace::MouseUp(ui::TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // A press that began on the frame or between the bars ends here, and the flag is cleared so that
  // the next press is judged afresh.
  if (FPressedOutside || (!FDown && !InClientArea(x, y))) {
    FPressedOutside = false;
    return;
  }
  TfrxScrollWin::MouseUp(button, shift, x, y);
  if (!FIsThumbnail && FPreview != nullptr && FPreview->OnClick) FPreview->OnClick(FPreview);
  if (FPageList.Count() == 0 || FLocked) return;
  FDown = false;
  const TRect area = ClientArea();
  // FindPage compares with unmirrored offsets, so for right-to-left pages x is counted from the
  // right edge: with a width of 1000, no scrolling and x at 600, the value looked up is 400.
  const Integer px = FRTLLanguage ? viewWidth() - FOffset.X - (x - area.Left) : x - area.Left + FOffset.X;
  const Integer index = FPageList.FindPage(y - area.Top + FOffset.Y, px);
  if (FPreview != nullptr && index >= 0) {
    // The clicked page becomes the current one, but the view stays where it is instead of jumping
    // to that page's top.
    ui::TScopedValue<bool> disable(FDisableUpdate, true);
    FPreview->SetPageNo(index + 1);
  }
  if (FIsThumbnail || button == rtl::mbRight) return;
  if (FHighlightEditable) shift.Include(rtl::ssAlt);
  // The selection has to be made before the rectangle is emptied in the next step; a click without
  // dragging has no area and selects nothing.
  if (FSelectRect.Width() != 0 && FSelectRect.Height() != 0 && selectionAllowed()) selectInRect(index);
  FSelectRect = {};
  TfrxPreviewIntEventParams eventParams;
  eventParams.MouseEventType = meMouseUp;
  eventParams.Cursor = FDefaultCursor;
  InitMouseEventParams(eventParams);
  // The objects hear of a release twice: first as the release itself, then as a click or double
  // click.
  sendMouseEvent(eventParams, index, button, shift, x, y);
  // The second release within the double-click time is a double click; the third starts over.
  const rtl::Cardinal now = ui::InputTickCount();
  // FTimeOffset is the time of the first click, and 0 means there is none, which is why a clock
  // reading of 0 is stored as 1. With a double-click time of 500, releases at 1000, 1300 and 1500
  // count as click, double click and click. The unsigned difference stays right when the clock
  // wraps round.
  if (FTimeOffset == 0 || now - FTimeOffset > ui::GetDoubleClickTime()) {
    eventParams.MouseEventType = meClick;
    FTimeOffset = now == 0 ? 1 : now;
  } else {
    eventParams.MouseEventType = meDbClick;
    FTimeOffset = 0;
  }
  sendMouseEvent(eventParams, index, button, shift, x, y);
}

void TfrxPreviewWorkspace::InitMouseEventParams(TfrxPreviewIntEventParams& eventParams) const {
  eventParams.EditMode = FHighlightEditable ? dtEditor : dtHand;
}

void TfrxPreviewWorkspace::DblClick() {
  if (!FIsThumbnail && FPreview != nullptr && FPreview->OnDblClick) FPreview->OnDblClick(this);
}

// A result of true tells MouseWheelScroll that the turn is used up, so it neither scrolls nor
// zooms. The base class is asked first, then the object under the corner of the view; the
// thumbnail strip goes no further than the base class.
bool TfrxPreviewWorkspace::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
  if (TfrxScrollWin::DoMouseWheel(shift, wheelDelta, mousePos) || FIsThumbnail) return true;
  if (FPageList.Count() == 0 || FLocked) return false;
  // An object under the view's corner may take the wheel for itself.
  TfrxPreviewIntEventParams eventParams;
  eventParams.MouseEventType = meMouseWheel;
  eventParams.Cursor = FDefaultCursor;
  eventParams.WheelDelta = wheelDelta;
  eventParams.MousePos = mousePos;
  sendMouseEvent(eventParams, pageAt(0, 0), rtl::mbLeft, shift, 0, 0);
  return eventParams.RetResult;
}

bool TfrxPreviewWorkspace::MouseWheelHandler(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
  if (FIsThumbnail || FPreview == nullptr) return DoMouseWheel(shift, wheelDelta, mousePos);
  // The preview runs this workspace's handling first, then scrolls or zooms.
  FPreview->MouseWheelScroll(wheelDelta, shift, false, mousePos);
  return true;
}

// --- TfrxPreview -------------------------------------------------------------------------

TfrxPreview::TfrxPreview(rtl::TComponent* owner) : TfrxCustomPreview(owner) {
  SetBounds(0, 0, 100, 100);
  FTabItems = std::make_unique<TfrxPreviewTabs>(this);
  FTabs = newTabStrip(this);
  FTabs->SetParent(this);
  FTabs->SetVisible(false);
  FTabs->SetHeight(ui::TPageControl::kTabHeight);
  FTabs->SetAlign(ui::alTop);
  // Another tab may not be chosen while a report is built into this one or the pages are walked.
  FTabs->OnChanging = [this](rtl::TObject*, bool& allowChange) { allowChange = !busy(); };
  FTabs->OnChange = [this](rtl::TObject*) { tabsChange(); };
  FTabs->OnMouseUp = [this](rtl::TObject*, ui::TMouseButton button, TShiftState, Integer x, Integer y) {
    tabsMouseUp(button, x, y);
  };
  FThumbnail = new TfrxPreviewWorkspace(this);
  FThumbnail->SetParent(this);
  FThumbnail->SetVisible(false);
  FThumbnail->SetIsThumbnail(true);
  FThumbnail->SetZoom(0.1);
  FThumbnail->SetPreview(this);
  FThumbnail->SetWidth(120);
  FThumbnail->SetAlign(ui::alLeft);
  FOutline = new ui::TTreeView(this);
  FOutline->SetParent(this);
  FOutline->SetVisible(false);
  FOutline->SetWidth(120);
  FOutline->SetAlign(ui::alLeft);
  FOutline->OnChange = [this](rtl::TObject*, ui::TTreeNode* node) { outlineGoTo(node); };
  // A click on the row already selected changes nothing in the tree, and still goes there.
  FOutline->OnMouseDown = [this](rtl::TObject*, ui::TMouseButton button, TShiftState, Integer x, Integer y) {
    // Just the left button is remembered; any other press clears the node, so the click that
    // follows goes nowhere.
    outlinePressed_ = button == rtl::mbLeft ? FOutline->GetNodeAt(x, y) : nullptr;
  };
  FOutline->OnClick = [this](rtl::TObject*) {
    // Cleared before use, so one press serves one click. The jump is made when the row pressed is
    // also the selected one.
    ui::TTreeNode* node = outlinePressed_;
    outlinePressed_ = nullptr;
    if (node == nullptr || node != FOutline->Selected()) return;
    outlineGoTo(node);
    if (CanFocus()) SetFocus();
  };
  // The outline's own menu: the whole tree collapsed or expanded, the pages focused after.
  FOutlinePopup = new ui::TPopupMenu(this);
  FOutlinePopup->SetName(u"OutlinePopup");
  FOutlinePopup->SetImages(&GetResources().PreviewButtonImages());
  const auto outlineItem = [this](const String& name, Integer resource, Integer image, bool expand) {
    auto* item = new ui::TMenuItem(nullptr);
    item->SetName(name);
    item->SetCaption(ResourceText(resource));
    item->SetImageIndex(image);
    item->OnClick = [this, expand](rtl::TObject*) {
      if (expand) {
        FOutline->FullExpand();
        if (FOutline->RootCount() > 0) FOutline->SetTopItem(FOutline->Root(0));
      } else {
        FOutline->FullCollapse();
      }
      if (FWorkspace->CanFocus()) FWorkspace->SetFocus();
    };
    FOutlinePopup->Items()->Add(item);
  };
  outlineItem(u"CollapseAllMI", 601, 13, false);
  outlineItem(u"ExpandAllMI", 600, 14, true);
  FOutline->SetPopupMenu(FOutlinePopup);
  // Between the outline or thumbnail pane and the pages, shown with the pane.
  FSplitter = new ui::TSplitter(this);
  FSplitter->SetParent(this);
  FSplitter->SetVisible(false);
  FSplitter->SetAlign(ui::alLeft);
  FSplitter->SetWidth(4);
  // Moving the splitter changes the width of the workspace, so fitted zooms and rows of pages must
  // be worked out again.
  FSplitter->OnMoved = [this](rtl::TObject*) { UpdatePages(); };
  FWorkspace = new TfrxPreviewWorkspace(this);
  FWorkspace->SetParent(this);
  FWorkspace->SetPreview(this);
  FWorkspace->SetAlign(ui::alClient);
  // The message panel of long operations, hidden until one starts; made after the
  // workspace, so that it stands over the pages.
  FMessagePanel = new TfrxMessagePanel(this);
  FMessagePanel->SetParent(this);
  FMessagePanel->SetName(u"MessagePanel");
  FMessagePanel->SetVisible(false);
  FMessagePanel->SetBounds(0, 0, 260, 75);
  FMessageLabel = new ui::TLabel(FMessagePanel);
  FMessageLabel->SetParent(FMessagePanel);
  FMessageLabel->SetAlignment(ui::taCenter);
  FMessageLabel->SetBounds(4, 20, 255, 20);
  FCancelButton = new ui::TButton(FMessagePanel);
  FCancelButton->SetParent(FMessagePanel);
  FCancelButton->SetName(u"CancelButton");
  FCancelButton->SetVisible(false);
  FCancelButton->SetBounds(92, 44, 75, 25);
  FCancelButton->SetCaption(GetResources().Get(u"clCancel"));
  FCancelButton->OnClick = [this](rtl::TObject*) { Cancel(); };
  FPageNo = 1;
  SetUseReportHints(true);
  SetTabStop(true);
  FInPlaceditorsList = GetComponentEditorsRegistry().CreateEditorsInstances(evPreview, FWorkspace);
}

TfrxPreview::~TfrxPreview() {
  ClearAllTabs();
  // The editors work in the workspace: they go before it.
  FInPlaceditorsList.reset();
}

void TfrxPreview::SetStatusTexts(const String& linkText, const String& hintText) {
  // The mouse can report the same texts at every move; unchanged ones neither raise the event nor
  // start the hint again. A new link text alone raises the event but leaves the hint.
  if (linkText == FLinkText && hintText == FHintText) return;
  const bool hintChanged = hintText != FHintText;
  FLinkText = linkText;
  FHintText = hintText;
  if (OnStatusTextsChanged) OnStatusTextsChanged(this);
  ui::TCustomForm* form = ParentForm();
  if (!hintChanged || ui::Application == nullptr || form == nullptr) return;
  const Integer below = HasVisibleTabs() ? kTabsHintOffset : 0;
  ui::Application->ActivateHint(*form, hintText, {FHintPointer.X, FHintPointer.Y + below});
}

Integer TfrxPreview::PageCount() { return PreviewPages() != nullptr ? PreviewPages()->GetCount() : 0; }

// Attaches a report and its pages. The result is true when the control itself has taken them and
// shows the first page; false when the preview started the run itself or the report went into a
// tab of its own.
bool TfrxPreview::Init(TfrxReport* report, TfrxCustomPreviewPages* previewPages) {
  if (FCalledFromPreview) return false;
  if (FInitialized && FEachReportInTab) {
    SetReport(report);
    SetPreviewPages(previewPages);
    AddPreviewTabOrSwitch(report, String(), String(), false, String());
    return false;
  }
  SetReport(report);
  SetPreviewPages(previewPages);
  // The report is about to be run or shown anew: the groups "Expand all" or "Collapse all"
  // changed get their own setting back before the report saves its definition for the run.
  restoreDrillDownDesign();
  // Inside a preview window the report's progress messages go to its status bar.
  if (auto* form = dynamic_cast<TfrxPreviewForm*>(Parent())) FPreviewForm = form;
  FWorkspace->SetPreviewPages(previewPages);
  FThumbnail->SetPreviewPages(previewPages);
  // The search position belongs to the pages shown before, so it is dropped and F3 waits for a new
  // search.
  FWorkspace->StartSearch(String(), false, 0);
  FAllowF3 = false;
  if (FInitialized && FTabItems->Count() > 0) {
    TfrxPreviewTabItem& first = FTabItems->Items(0);
    first.Report = report;
    first.PreviewPages = previewPages;
    SwitchToTab(report);
  }
  // Zoom, pane widths and visible panes come from the report's options the first time. Later runs
  // skip this block and keep what the user has set, until UnInit clears the flag.
  if (!FInitialized) {
    const TfrxPreviewOptions& options = *report->PreviewOptions();
    // A zoom mode other than the default wins; the zoom number counts just without one, and is
    // held between the lowest zoom and maxZoom.
    if (options.ZoomMode() != zmDefault) FZoomMode = options.ZoomMode();
    else FZoom = std::min(std::max<Extended>(options.Zoom(), kMinZoom), maxZoom());
    FInitialized = true;
    FThumbnail->SetWidth(options.OutlineWidth());
    FOutline->SetWidth(options.OutlineWidth());
    // The window mirrors its own controls; a control placed by an application does it here.
    if (dynamic_cast<TfrxPreviewForm*>(Owner()) == nullptr && ui::UseRightToLeftAlignment()) {
      ui::FlipChildren(*this, false);
    }
    placePanes(*this);
    FOutline->SetVisible(options.OutlineVisible());
    // Outline and thumbnails share one place, so when the options ask for both, the outline is
    // shown.
    FThumbnail->SetVisible(options.ThumbnailVisible() && !options.OutlineVisible());
    FTabItems->ClearItems();
    if (FTabItems->Count() == 0) {
      const String name =
          report->FileName().empty() ? report->ReportOptions()->Name() : rtl::ExtractFileName(report->FileName());
      auto* sheet = new ui::TTabSheet(FTabs);
      sheet->SetCaption(name);
      sheet->SetPageControl(FTabs);
      FTabItems->AddTab(report, String(), true, name);
    }
    FSplitter->SetVisible(FOutline->Visible() || FThumbnail->Visible());
  }
  UpdatePages();
  UpdateOutline();
  First();
  return true;
}

// Called for pages that are not the ones shown, it does nothing, so a report that goes away does
// not empty the view of its successor. The workspaces let go of the pages before the control does.
void TfrxPreview::UnInit(TfrxCustomPreviewPages* previewPages) {
  if (previewPages != PreviewPages()) return;
  FWorkspace->SetPreviewPages(nullptr);
  FThumbnail->SetPreviewPages(nullptr);
  FWorkspace->ClearPageList();
  FThumbnail->ClearPageList();
  SetPreviewPages(nullptr);
  SetReport(nullptr);
  FInitialized = false;
  Invalidate();
}

void TfrxPreview::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TfrxCustomPreview::Notification(component, operation);
  if (operation == rtl::opRemove && component != nullptr) reportGone(component);
}

// Each call needs its own Unlock, on failure too, which is why callers here catch, unlock and
// throw on. Open edits are closed at the first level, before anything is locked.
void TfrxPreview::Lock() {
  if (lockDepth_ == 0) finishInPlaceEdits();
  if (lockDepth_++ > 0) return;
  FLocked = true;
  FWorkspace->SetLocked(true);
  FThumbnail->SetLocked(true);
  if (auto* form = dynamic_cast<TfrxPreviewForm*>(Owner())) form->BusyChanged();
}

// An edit box left open over a page would store into the pages while a long operation
// writes or rebuilds them; it is closed first, keeping what was typed.
void TfrxPreview::finishInPlaceEdits() {
  TfrxComponentEditorsList* editors = InPlaceEditorsList();
  if (editors == nullptr) return;
  for (Integer i = 0; i < editors->Count(); ++i) {
    TfrxComponentEditorsManager& manager = *editors->Editors(i);
    for (Integer j = 0; j < manager.Count(); ++j) manager.Editors(j)->EditInPlaceDone();
  }
}

void TfrxPreview::Unlock() {
  // Locks nest: an export locks the control around its refresh, which locks it again, and
  // the inner unlock must not free the pages to commands while the export still runs.
  if (lockDepth_ > 1) {
    --lockDepth_;
    return;
  }
  lockDepth_ = 0;
  HideMessage();
  // Must be false before UpdatePages below, which returns at once while the control is locked;
  // layouts put off during the lock are made up for there.
  FLocked = false;
  FWorkspace->SetLocked(false);
  FThumbnail->SetLocked(false);
  UpdatePages();
  FWorkspace->Invalidate();
  FThumbnail->Invalidate();
  if (auto* form = dynamic_cast<TfrxPreviewForm*>(Owner())) form->BusyChanged();
}

// Runs the report again in place and returns to the same page, scroll position and zoom.
// FRefreshing keeps the progress handlers from clearing the pages.
void TfrxPreview::RefreshReport() {
  if (Report() == nullptr) return;
  const Integer pageNo = FPageNo;
  const Integer top = FWorkspace->VertPosition();
  const Integer left = FWorkspace->HorzPosition();
  const Extended zoom = FZoom;
  const TfrxZoomMode mode = FZoomMode;
  Lock();
  {
    ui::TScopedValue<bool> refreshing(FRefreshing, true);
    // The control already shows this report: the run does not attach it again.
    ui::TScopedValue<bool> called(FCalledFromPreview, true);
    try {
      const Integer tab = FTabItems->CurTab();
      // The first tab holds the main report and is prepared as a whole; a later tab with a detail
      // page takes the other way.
      const bool detailTab = FTabItems->Count() >= 2 && tab > 0 && !FTabItems->Items(tab).DetailPage.empty();
      if (!detailTab) {
        Report()->PrepareReport(true);
      } else {
        // A detail tab is its one page prepared again into the tab's own pages.
        TfrxPreviewTabItem& item = FTabItems->Items(tab);
        item.PreviewPages->Clear();
        Report()->SetPreviewPages(item.PreviewPages);
        if (auto* page = dynamic_cast<TfrxPage*>(Report()->FindObject(item.DetailPage))) Report()->PreparePage(page);
      }
    } catch (...) {
      Unlock();
      throw;
    }
  }
  // Put back before Unlock, because the layout made there is worked out with them.
  FZoom = zoom;
  FZoomMode = mode;
  Unlock();
  // The new run may have fewer pages: with 3 left, a preview that stood on page 5 goes to page 3.
  UpdatePageNo(std::min(pageNo, PageCount()));
  UpdateOutline();
  // Scrolled back last, once the ranges of the new layout are known; positions set earlier would
  // be clamped to other ranges.
  FWorkspace->SetHorzPosition(left);
  FWorkspace->SetVertPosition(top);
}

// Sets the current page, scrolls both workspaces to it and raises the event. With 5 pages a
// request for 7 gives 5; without pages the second test turns 1 into 0.
void TfrxPreview::SetPageNo(Integer value) {
  if (value < 1) value = 1;
  if (value > PageCount()) value = PageCount();
  UpdatePageNo(value);
  FWorkspace->ScrollToPage(value);
  FThumbnail->ScrollToPage(value);
  DoPageChanged();
}

// Changes the number and the frames, but neither scrolls nor raises the event. It is for callers
// that place the view themselves, such as outlineGoTo and RefreshReport.
void TfrxPreview::UpdatePageNo(Integer value) {
  const bool changed = value != FPageNo;
  FPageNo = value;
  FWorkspace->SetPageNo(value);
  FThumbnail->SetPageNo(value);
  if (changed) {
    FWorkspace->InvalidateFrames();
    FThumbnail->InvalidateFrames();
  }
}

void TfrxPreview::DoPageChanged() {
  if (OnPageChanged) OnPageChanged(this, FPageNo);
}

void TfrxPreview::outlineGoTo(ui::TTreeNode* node) {
  // Going to a page reads it into the page cache, which may let go of the page a print, an
  // export or a save is writing.
  if (busy() || node == nullptr || node->ImageIndex < 1) return;
  SetPosition(node->ImageIndex, node->StateIndex);
  // The scrolling in SetPosition picks a page number from the offset, and near the foot of a page
  // that is already the next one. The node's own page is therefore set afterwards.
  UpdatePageNo(std::max(1, std::min(node->ImageIndex, PageCount())));
  DoPageChanged();
}

void TfrxPreview::SetPosition(Integer pageN, Integer top) {
  pageN = std::max(1, std::min(pageN, PageCount()));
  FWorkspace->SetPosition(pageN, top);
}

void TfrxPreview::SetZoom(Extended value) {
  // Written as a negated comparison so that a value that is not a number is also replaced by the
  // lowest zoom.
  if (!(value >= kMinZoom)) value = kMinZoom;
  // Held here as well: without pages, or while locked, no layout follows to hold it.
  FZoom = std::min(value, maxZoom());
  // A chosen number ends fitting to page or width; otherwise UpdatePages would replace it at once.
  FZoomMode = zmDefault;
  UpdatePages();
}

void TfrxPreview::SetZoomMode(TfrxZoomMode value) {
  FZoomMode = value;
  UpdatePages();
}

void TfrxPreview::SetThumbnailVisible(bool value) {
  // Done before the early return, as the reading direction may have changed while the visibility
  // has not.
  placePanes(*this);
  if (value == FThumbnail->Visible()) return;
  FThumbnail->SetVisible(value);
  // The two panes take the same place, so showing one hides the other, and the splitter is there
  // while either shows.
  if (value) FOutline->SetVisible(false);
  FSplitter->SetVisible(FOutline->Visible() || FThumbnail->Visible());
  UpdatePages();
  if (OnPanesChanged) OnPanesChanged(this);
}

void TfrxPreview::SetOutlineVisible(bool value) {
  placePanes(*this);
  if (value == FOutline->Visible()) return;
  FOutline->SetVisible(value);
  if (value) FThumbnail->SetVisible(false);
  FSplitter->SetVisible(FOutline->Visible() || FThumbnail->Visible());
  UpdatePages();
  if (OnPanesChanged) OnPanesChanged(this);
}

namespace {

// The outline's items under its current level as nodes under parent. The levels being
// read stand in a list, not on the stack: an outline nests as deep as a script makes it.
// A node's image index is its page number; 0 for a page the report does not have, which a
// prepared-report file may name.
void addOutlineLevel(TfrxCustomOutline& outline, ui::TTreeView& tree, ui::TTreeNode* parent, Integer pageCount) {
  struct TLevel {
    ui::TTreeNode* node;
    Integer next, count;
  };
  // Walks the outline depth first: for items A with a child A1 and then B, the nodes come as A,
  // A1, B. Each entry keeps its node, the next item to read and the number of items at its level.
  std::vector<TLevel> levels{{parent, 0, outline.GetCount()}};
  while (!levels.empty()) {
    TLevel& level = levels.back();
    if (level.next >= level.count) {
      levels.pop_back();
      // Takes back the LevelDown made when this level was entered. The starting level was not
      // entered that way, so no step up follows it.
      if (!levels.empty()) outline.LevelUp();
      continue;
    }
    const Integer i = level.next++;
    String text;
    Integer page = 0;
    Integer top = 0;
    outline.GetItem(i, text, page, top);
    ui::TTreeNode* node = tree.AddChild(level.node, text);
    node->ImageIndex = page >= 0 && page < pageCount ? page + 1 : 0;
    node->StateIndex = top;
    outline.LevelDown(i);
    // The count is read after LevelDown and so belongs to the new level. Adding an entry may move
    // the list in memory, so the reference level must not be used after this line.
    levels.push_back({node, 0, outline.GetCount()});
  }
}

}  // namespace

void TfrxPreview::UpdateOutline() {
  // The remembered node belongs to the tree that is about to be emptied, and a click arriving
  // later must not find it.
  outlinePressed_ = nullptr;
  FOutline->Clear();
  if (PreviewPages() == nullptr || PreviewPages()->Outline() == nullptr) return;
  TfrxCustomOutline& outline = *PreviewPages()->Outline();
  outline.LevelRoot();
  addOutlineLevel(outline, *FOutline, nullptr, PreviewPages()->GetCount());
  if (Report() != nullptr && Report()->PreviewOptions()->OutlineExpand()) FOutline->FullExpand();
  if (FOutline->RootCount() > 0) FOutline->SetTopItem(FOutline->Root(0));
}

Extended TfrxPreview::maxZoom() {
  // Offsets add up page heights and gaps; the bottom of the last page, plus the scroll
  // range's margin, must stay a 32-bit value.
  Extended heights = 0;
  Extended widest = 0;
  const Integer count = PageCount();
  for (Integer i = 0; i < count; ++i) {
    const TfrxPoint size = PreviewPages()->GetPageSize(i);
    heights += size.Y;
    widest = std::max(widest, size.X);
  }
  // Sets aside 11 pixels for each page, a gap of 10 and the rounding of its height, with three
  // more for the ends. For one page 1123 high, room is 2147483603 and the limit about 1.9 million.
  const Extended room = static_cast<Extended>(INT_MAX) - 11.0 * (count + 3);
  Extended limit = heights > 0 ? room / heights : room;
  // Twice the widest page, because CalcBounds adds the width of the next page to a row that may
  // already hold one as wide.
  if (widest > 0) limit = std::min(limit, room / (2 * widest));
  return limit;
}

// Rebuilds a workspace's layout from nothing: sizes, then offsets, then scroll ranges, each step
// needing the one before. The workspace must already have its zoom, as sizes are stored zoomed.
// Without fill it is left empty, as the thumbnails are during a run.
void TfrxPreview::layoutWorkspace(TfrxPreviewWorkspace& workspace, bool fill) {
  workspace.ClearPageList();
  if (fill) {
    const Integer count = PageCount();
    for (Integer i = 0; i < count; ++i) {
      const TfrxPoint size = PreviewPages()->GetPageSize(i);
      workspace.AddPage(rtl::RoundInt(size.X), rtl::RoundInt(size.Y));
    }
  }
  workspace.CalcPageBounds(workspace.LayoutWidth());
  workspace.UpdateScrollBars();
}

// Works out the zoom and lays out both workspaces again; it is called after changes of zoom, size,
// panes or pages. While locked it does nothing, and Unlock calls it again.
void TfrxPreview::UpdatePages() {
  if (FLocked || PageCount() == 0) return;
  // The recorded page may be out of date now, and F3 waits until a new search is started.
  FAllowF3 = false;
  FWorkspace->ForgetMetafilePage();
  const TfrxPoint size = PreviewPages()->GetPageSize(std::max(FPageNo, 1) - 1);
  if (size.Y == 0) return;
  const Integer scrollBar = PageCount() >= 2 ? TfrxScrollWin::kScrollBarSize : 0;
  switch (FZoomMode) {
    case zmWholePage: {
      const Extended w = std::max(1, FWorkspace->Width() - scrollBar - 26);
      const Extended h = std::max(1, FWorkspace->Height() - 26);
      // Takes the smaller of the two ratios so that both sides fit. A page of 800 by 1000 in an
      // area of 400 by 400 needs 0.5 for the width and 0.4 for the height; 0.4 is used and it
      // shows as 320 by 400.
      FZoom = size.X / w > size.Y / h ? w / size.X : h / size.Y;
      break;
    }
    case zmPageWidth: {
      // An area narrower than the scroll bar and the margins leaves no room: the lowest zoom.
      const Extended room = FWorkspace->Width() - TfrxScrollWin::kScrollBarSize - 26;
      FZoom = room > 0 ? room / size.X : kMinZoom;
      break;
    }
    default:
      break;
  }
  // A page too wide or too tall for the area still shows, at the smallest zoom.
  if (!(FZoom >= kMinZoom)) FZoom = kMinZoom;
  FZoom = std::min(FZoom, maxZoom());
  // The zoom goes in before the layout, which stores zoomed sizes. The thumbnails keep their fixed
  // 0.1.
  FWorkspace->SetZoom(FZoom);
  FThumbnail->SetZoom(0.1);
  layoutWorkspace(*FWorkspace, true);
  layoutWorkspace(*FThumbnail, !FRunning);
  // Re-applied so that they are clamped to the new ranges.
  FWorkspace->SetHorzPosition(FWorkspace->HorzPosition());
  FWorkspace->SetVertPosition(FWorkspace->VertPosition());
  // In whole-page mode the current page is brought to the top again, since the old scroll offset
  // belonged to another zoom.
  if (FZoomMode == zmWholePage) FWorkspace->SetPosition(std::max(FPageNo, 1), 0);
  if (!FRefreshing) {
    FWorkspace->Invalidate();
    FThumbnail->Invalidate();
  }
  if (OnZoomChanged) OnZoomChanged(this);
}

void TfrxPreview::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TfrxCustomPreview::SetBounds(left, top, width, height);
  // The constructor sets bounds before it makes the workspace, so both tests are needed here.
  if (FWorkspace != nullptr && PreviewPages() != nullptr) UpdatePages();
}

void TfrxPreview::SetBorderStyle(ui::TBorderStyle value) {
  FBorderStyle = value == ui::bsSingle ? ui::bsSingle : ui::bsNone;
  AlignControls();
  Invalidate();
}

TRect TfrxPreview::AlignRect() const {
  const Integer edge = FBorderStyle == ui::bsSingle ? 2 : 0;
  // Keeps the rectangle from turning inside out in a tiny control: with a width of 3 and an edge
  // of 2, left and right are both 2.
  return {edge, edge, std::max(edge, Width() - edge), std::max(edge, Height() - edge)};
}

void TfrxPreview::Paint() {
  graphics::TCanvas& canvas = *Canvas();
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  if (FBorderStyle == ui::bsSingle) DrawSunkenEdge(canvas, ClientRect());
}

// The workspace gets the turn first. What it leaves zooms with Ctrl, by 0.1 a step and down to
// 0.3, or scrolls by 20 pixels. A positive delta enlarges or goes up: zoom 1.0 becomes 1.1,
// position 100 becomes 80.
void TfrxPreview::MouseWheelScroll(Integer wheelDelta, TShiftState shift, bool horizontal, TPoint mousePos) {
  if (FWorkspace->DoMouseWheel(shift, wheelDelta, mousePos) || wheelDelta == 0) return;
  if (shift.Contains(rtl::ssCtrl)) {
    SetZoom(std::max<Extended>(FZoom + sign(wheelDelta) / 10.0, 0.3));
  } else if (horizontal) {
    FWorkspace->SetHorzPosition(FWorkspace->HorzPosition() - sign(wheelDelta) * 20);
  } else {
    FWorkspace->SetVertPosition(FWorkspace->VertPosition() - sign(wheelDelta) * 20);
  }
}

bool TfrxPreview::DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
  if (TfrxCustomPreview::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
  MouseWheelScroll(wheelDelta, shift, false, mousePos);
  return true;
}

void TfrxPreview::KeyDown(ui::Word& key, TShiftState shift) {
  TfrxCustomPreview::KeyDown(key, shift);
  TfrxPreviewWorkspace& ws = *FWorkspace;
  const bool ctrl = shift.Contains(rtl::ssCtrl);
  switch (key) {
    // Arrow and page keys move by 8 and 300, the same steps the workspace gives its scroll bars.
    case ui::VK_UP: ws.SetVertPosition(ws.VertPosition() - 8); break;
    case ui::VK_DOWN: ws.SetVertPosition(ws.VertPosition() + 8); break;
    case ui::VK_LEFT: ws.SetHorzPosition(ws.HorzPosition() - 8); break;
    case ui::VK_RIGHT: ws.SetHorzPosition(ws.HorzPosition() + 8); break;
    case ui::VK_PRIOR:
      if (ctrl) Prior();
      else ws.SetVertPosition(ws.VertPosition() - 300);
      break;
    case ui::VK_NEXT:
      if (ctrl) Next();
      else ws.SetVertPosition(ws.VertPosition() + 300);
      break;
    case ui::VK_HOME: First(); break;
    case ui::VK_END: Last(); break;
    case ui::VK_F3:
      if (Report() != nullptr && Report()->PreviewOptions()->Buttons().Contains(pbFind)) FindNext();
      break;
    case 'P':
    case 'S':
    case 'F':
    case 'O': {
      // The letters act with Ctrl, and each only when the report offers the matching button, so a
      // command hidden from the toolbar cannot be reached by key.
      if (!ctrl || Report() == nullptr) break;
      const auto buttons = Report()->PreviewOptions()->Buttons();
      if (key == 'P' && buttons.Contains(pbPrint)) Print();
      else if (key == 'S' && buttons.Contains(pbSave)) SaveToFile();
      else if (key == 'F' && buttons.Contains(pbFind)) Find();
      else if (key == 'O' && buttons.Contains(pbLoad)) LoadFromFile();
      break;
    }
    default: break;
  }
}

void TfrxPreview::AddPage() {
  if (busy() || PreviewPages() == nullptr) return;
  PreviewPages()->AddEmptyPage(FPageNo - 1);
  UpdatePages();
  SetPageNo(FPageNo);
}

void TfrxPreview::DeletePage() {
  if (busy() || PreviewPages() == nullptr) return;
  PreviewPages()->DeletePage(FPageNo - 1);
  if (FPageNo >= PageCount()) UpdatePageNo(FPageNo - 1);
  UpdatePages();
  DoPageChanged();
}

void TfrxPreview::Clear() {
  if (busy() || PreviewPages() == nullptr) return;
  // The lock shows the old view while the pages go; it must be given back when clearing fails as
  // well.
  Lock();
  try {
    PreviewPages()->Clear();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  // The layout made by Unlock is skipped when no page is left, so the old rectangles have to be
  // removed here. SetPageNo then arrives at 0, as there is nothing to show.
  FWorkspace->ClearPageList();
  FThumbnail->ClearPageList();
  // An earlier run's entries are not listed while the next one runs.
  UpdateOutline();
  SetPageNo(1);
  FWorkspace->SetHorzRange(0);
  FWorkspace->SetVertRange(0);
  if (FThumbnail->Visible()) {
    FThumbnail->SetHorzRange(0);
    FThumbnail->SetVertRange(0);
  }
}

// A search draws pages into the page cache, which lets go of older ones: while a print, an
// export or a save walks the pages it would free the page being written, so it waits, as
// the Find button does.
bool TfrxPreview::FindText(const String& searchString, bool fromTop, bool isCaseSensitive) {
  if (busy()) return false;
  // The search starts at page index 0 or at the current page, whose index is one less than its
  // number; page number 0 is read as the first page.
  FWorkspace->StartSearch(searchString, isCaseSensitive, fromTop ? 0 : std::max(FPageNo, 1) - 1);
  FWorkspace->SearchText();
  FAllowF3 = true;
  return FWorkspace->Found();
}

void TfrxPreview::FindNext() {
  // The flag is set by a search and cleared by UpdatePages and Init, so F3 does not go on over
  // pages that have been laid out anew.
  if (FAllowF3 && !busy()) FWorkspace->SearchText();
}

void TfrxPreview::Find() {
  if (busy()) return;
  auto* dialog = ui::TCustomForm::CreateNew<TfrxSearchDialog>(ui::Application);
  std::unique_ptr<TfrxSearchDialog, void (*)(TfrxSearchDialog*)> owned(
      dialog, [](TfrxSearchDialog* form) { rtl::TObject::Free(form); });
  if (dialog->ShowModal() == ui::mrOk) {
    FWorkspace->StartSearch(dialog->TextE().Text(), dialog->CaseCB().Checked(),
                            dialog->TopCB().Checked() ? 0 : std::max(FPageNo, 1) - 1);
    FWorkspace->SearchText();
  }
  FAllowF3 = true;
}

// Runs one long operation under the lock, with its message shown. The result is false when nothing
// was started and true otherwise, even after a cancel; whether the operation succeeded must be
// reported by the operation itself, as outputPages does.
bool TfrxPreview::runLocked(const String& message, bool canCancel, const std::function<void()>& operation) {
  if (busy() || PreviewPages() == nullptr) return false;
  Lock();
  cancellableLock_ = canCancel;
  // An earlier cancel would stop this operation at once, so the mark is cleared, and before the
  // message appears, as a click on its Cancel button must count.
  if (Report() != nullptr) Report()->SetTerminated(false);
  ShowMessage(message, canCancel);
  // Shared by the normal and the failing way out. The flag goes first, so that Cancel has no
  // effect once the operation is over.
  const auto end = [this] {
    cancellableLock_ = false;
    Unlock();
  };
  try {
    // Cancel may come while the message is painted, before the first page is written.
    if (Report() == nullptr || !Report()->Terminated()) operation();
  } catch (const EExportTerminated&) {
    // Cancelled: what was being written was left as it was.
  } catch (...) {
    end();
    throw;
  }
  end();
  return true;
}

bool TfrxPreview::outputPages(const String& message, const std::function<bool(TfrxCustomPreviewPages&)>& output) {
  // Stays false when the preview was busy, when the user cancelled before the start and when the
  // output was broken off by a cancel.
  bool done = false;
  runLocked(message, true, [&] {
    PreviewPages()->SetCurPreviewPage(FPageNo);
    done = output(*PreviewPages());
  });
  return done;
}

bool TfrxPreview::Print() {
  return outputPages(GetResources().Get(u"clPrinting"), [](TfrxCustomPreviewPages& pages) { return pages.Print(); });
}

bool TfrxPreview::Export(TfrxCustomExportFilter* filter) {
  if (filter == nullptr) return false;
  return outputPages(GetResources().Get(u"clSaving"),
                     [filter](TfrxCustomPreviewPages& pages) { return pages.Export(filter); });
}

void TfrxPreview::PageSetupDlg() {
  if (busy() || PreviewPages() == nullptr || Report() == nullptr) return;
  // The dialog writes into the cached page as it closes. Locked, the window draws no pages
  // while it is open, which could push that page out of the cache.
  Lock();
  // Lets every way out share one unlock: the flag keeps the catch block from unlocking a second
  // time when the lock was already given back.
  bool locked = true;
  const auto unlock = [&] {
    if (locked) Unlock();
    locked = false;
  };
  try {
    TfrxReportPage* page = PreviewPages()->GetPage(FPageNo - 1);
    if (page == nullptr) {
      unlock();
      return;
    }
    auto* dialog = ui::TCustomForm::CreateNew<TfrxPageSettingsForm>(ui::Application);
    std::unique_ptr<TfrxPageSettingsForm, void (*)(TfrxPageSettingsForm*)> owned(
        dialog, [](TfrxPageSettingsForm* form) { rtl::TObject::Free(form); });
    dialog->SetReport(Report());
    dialog->SetPage(page);
    if (dialog->ShowModal() != ui::mrOk) {
      unlock();
      return;
    }
    if (!dialog->NeedRebuild()) {
      // For this page alone the changed page is written back into the prepared pages, and the
      // report is not run again.
      PreviewPages()->ModifyPage(FPageNo - 1, page);
      unlock();
      return;
    }
    // For all pages the settings go to the report's own pages, not the prepared ones, which the
    // run below makes anew. Objects that are not report pages are passed over.
    rtl::TList& objects = Report()->Objects();
    for (Integer i = 0; i < objects.Count(); ++i) {
      auto* target = dynamic_cast<TfrxReportPage*>(static_cast<TfrxComponent*>(objects.Items(i)));
      if (target == nullptr) continue;
      target->SetOrientation(page->Orientation());
      target->SetPaperWidth(page->PaperWidth());
      target->SetPaperHeight(page->PaperHeight());
      target->SetPaperSize(page->PaperSize());
      target->SetLeftMargin(page->LeftMargin());
      target->SetRightMargin(page->RightMargin());
      target->SetTopMargin(page->TopMargin());
      target->SetBottomMargin(page->BottomMargin());
    }
  } catch (...) {
    unlock();
    throw;
  }
  // The run clears the pages, which it may not do under the lock.
  unlock();
  Report()->PrepareReport(true);
  UpdatePages();
  UpdateOutline();
  SetPageNo(FPageNo);
}

namespace {

// The prepared page made editable: the objects of its bands stand on the page where they
// were shown, with their own fonts, bound to no data and free of restrictions; the bands go.
void flattenForEditing(TfrxReportPage& page) {
  // Both lists are copied first, because moving a child to the page and freeing a band change the
  // lists being walked.
  std::vector<TfrxComponent*> bands;
  for (Integer i = 0; i < page.Objects().Count(); ++i)
    bands.push_back(static_cast<TfrxComponent*>(page.Objects().Items(i)));
  for (TfrxComponent* band : bands) {
    if (dynamic_cast<TfrxBand*>(band) == nullptr) continue;
    std::vector<TfrxComponent*> children;
    for (Integer i = 0; i < band->Objects().Count(); ++i)
      children.push_back(static_cast<TfrxComponent*>(band->Objects().Items(i)));
    for (TfrxComponent* child : children) {
      // Read while the object still hangs in its band. Once the page is its parent, the same place
      // is given by these absolute values: an object at 20 in a band at 300 has to stand at 320.
      const Extended left = child->AbsLeft();
      const Extended top = child->AbsTop();
      child->SetParent(&page);
      child->SetLeft(left);
      child->SetTop(top);
      child->SetParentFont(false);
    }
    // Freed after its objects have moved out, so that they do not go with it.
    rtl::TObject::Free(band);
  }
  rtl::TList& all = page.AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    auto* component = static_cast<TfrxComponent*>(all.Items(i));
    component->SetRestrictions({});
    auto* view = dynamic_cast<TfrxView*>(component);
    if (view == nullptr) continue;
    view->SetDataField(String());
    view->SetDataSet(nullptr);
    // Such an alignment was meant for the band; with the page as parent it would pull the object
    // to the page's foot or over the whole page.
    if (view->Align() == baBottom || view->Align() == baClient) view->SetAlign(baNone);
  }
}

}  // namespace

void TfrxPreview::Edit() {
  if (busy() || Report() == nullptr || PreviewPages() == nullptr) return;
  TfrxReportPage* shown = PreviewPages()->GetPage(FPageNo - 1);
  if (shown == nullptr) return;
  try {
    TfrxReport scratch(nullptr);
    // The copy has the class of the shown page and belongs to the scratch report, so it goes away
    // with it. The shown page is not altered while the user edits.
    auto* page = dynamic_cast<TfrxReportPage*>(shown->ClassType()->Create(&scratch));
    if (page == nullptr) return;
    page->AssignAll(shown);
    flattenForEditing(*page);
    if (!scratch.DesignPreviewPage()) return;
    // Reached when the designer reports a change to keep. The lock holds off painting while the
    // page is replaced, and the unlock lays the pages out again.
    Lock();
    PreviewPages()->ModifyPage(FPageNo - 1, page);
    Unlock();
  } catch (...) {
    // Editing is an offer: whatever fails in it leaves the page as it was.
    if (FLocked) Unlock();
  }
}

void TfrxPreview::ShowTemplate() {
  if (busy() || Report() == nullptr) return;
  // The designer would show the source pages in a report of its own; there is none, so
  // the pages stay with the prepared report.
  TfrxReport scratch(nullptr);
  scratch.DesignReport(true, false);
}

void TfrxPreview::SaveToFile() {
  if (busy() || PreviewPages() == nullptr) return;
  const rtl::TClassInfo* transportClass = TfrxIOTransportFileDialog::DefaultDialogTransportClass();
  // The transport registered for file dialogs is preferred, with the general default as the second
  // choice.
  if (transportClass == nullptr) transportClass = TfrxCustomIOTransport::DefaultIOTransportClass();
  std::unique_ptr<TfrxCustomIOTransport> transport(TfrxCustomIOTransport::CreateNoRegister(*transportClass));
  transport->SetCreatedFrom(fvPreview);
  transport->SetDefaultExt(u".fp3");
  transport->SetFilterString(GetResources().Get(u"clFP3files") + u" (*.fp3)|*.fp3");
  SaveToFilter(transport.get());
  FWorkspace->Invalidate();
}

void TfrxPreview::SaveToFilter(TfrxCustomIOTransport* transport) {
  runLocked(GetResources().Get(u"clSaving"), true,
            [&] { PreviewPages()->SaveToFilter(transport, String()); });
}

void TfrxPreview::SaveToFile(const String& fileName) {
  runLocked(GetResources().Get(u"clSaving"), true, [&] { PreviewPages()->SaveToFile(fileName); });
}

void TfrxPreview::LoadFromFile() {
  if (busy() || PreviewPages() == nullptr) return;
  ui::TOpenDialog dialog(nullptr);
  dialog.SetFilter(GetResources().Get(u"clFP3files") + u" (*.fp3)|*.fp3");
  if (!dialog.Execute()) return;
  FWorkspace->Invalidate();
  LoadFromFile(dialog.FileName());
}

void TfrxPreview::LoadFromFile(const String& fileName) {
  if (busy() || PreviewPages() == nullptr) return;
  // Reading a file does not stop halfway: the message shows no Cancel.
  Lock();
  ShowMessage(GetResources().Get(u"clLoading"), false);
  // Runs after success and failure alike, so the view matches whatever the pages hold by then. The
  // page number is set back before the unlock, whose layout reads the size of the current page:
  // page 9 may not exist in the new file.
  auto settle = [this] {
    FPageNo = 1;
    Unlock();
    UpdateOutline();
    SetPageNo(1);
  };
  try {
    PreviewPages()->LoadFromFile(fileName);
  } catch (...) {
    settle();
    throw;
  }
  settle();
}

// Just leaves a mark that the running work looks at; nothing is stopped here. During a lock that
// cannot be cancelled, such as loading, it has no effect.
void TfrxPreview::Cancel() {
  if (Report() == nullptr) return;
  if (FRunning || (FLocked && cancellableLock_)) Report()->SetTerminated(true);
}

void TfrxPreview::ShowMessage(const String& text, bool showCancel) {
  // Centred across and a third of the way down: in a control of 860 by 675 the panel stands at
  // 300, 200.
  FMessagePanel->SetBounds((Width() - 260) / 2, (Height() - 75) / 3, 260, 75);
  FMessageLabel->SetCaption(text);
  FCancelButton->SetVisible(showCancel);
  FMessagePanel->SetVisible(true);
  FMessagePanel->Invalidate();
  // Lets the panel be painted before the work begins. Clicks and keys are handled here too, which
  // is why callers lock the control first.
  ui::ProcessMessages();
}

void TfrxPreview::HideMessage() {
  FMessagePanel->SetVisible(false);
  FCancelButton->SetVisible(false);
}

void TfrxPreview::FindTextClear() {
  // F3 goes on working: it searches the same text from the first page again.
  FWorkspace->ResetSearch();
  Invalidate();
  FWorkspace->Invalidate();
}

// Both panes get the width, so switching from one to the other does not move the pages.
void TfrxPreview::SetOutlineWidth(Integer value) {
  FOutline->SetWidth(value);
  FThumbnail->SetWidth(value);
}

void TfrxPreview::SetHighlightEditable(bool value) {
  FWorkspace->SetHighlightEditable(value);
  FWorkspace->Invalidate();
}

void TfrxPreview::InternalPaste() {
  if (!busy()) TfrxCustomPreview::InternalPaste();
}

bool TfrxPreview::InternalIsPasteAvailable() { return !busy() && TfrxCustomPreview::InternalIsPasteAvailable(); }

void TfrxPreview::ObjectChanged(TfrxComponent* obj, bool modified) {
  TfrxCustomPreview::ObjectChanged(obj, modified);
  auto* component = dynamic_cast<TfrxReportComponent*>(obj);
  if (Report() != nullptr && component != nullptr) Report()->DoNotifyEvent(component, component->OnContentChanged);
}

void TfrxPreview::SetDrillDownsExpanded(bool expand) {
  if (Report() == nullptr) return;
  rtl::TList& objects = Report()->AllObjects();
  for (Integer i = 0; i < objects.Count(); ++i) {
    auto* header = dynamic_cast<TfrxGroupHeader*>(static_cast<rtl::TObject*>(objects.Items(i)));
    if (header == nullptr || !header->DrillDown()) continue;
    // Keeps the first value seen for each header, so Expand followed by Collapse still remembers
    // the designed setting and not that of the last command.
    designedExpand_.try_emplace(header->Name(), header->ExpandDrillDown());
    header->SetExpandDrillDown(expand);
  }
  // Groups opened or closed singly are forgotten, so that they follow the new setting. The pages
  // are not prepared again here.
  Report()->DrillState().Clear();
}

void TfrxPreview::restoreDrillDownDesign() {
  if (Report() == nullptr) return;
  for (const auto& [name, expand] : designedExpand_) {
    // Headers are remembered by name and looked up again, so one that is no longer in the report
    // is passed over.
    if (auto* header = dynamic_cast<TfrxGroupHeader*>(Report()->FindObject(name))) header->SetExpandDrillDown(expand);
  }
  designedExpand_.clear();
}

// A refresh keeps its old view, so nothing is cleared then. Otherwise the pages are emptied first
// and FRunning is raised after that, because Clear refuses to work on a busy preview.
void TfrxPreview::InternalOnProgressStart(TfrxReport*, TfrxProgressType, Integer) {
  if (FRefreshing) return;
  Clear();
  if (Report() != nullptr) Report()->DrillState().Clear();
  restoreDrillDownDesign();
  FRunning = true;
  if (auto* form = dynamic_cast<TfrxPreviewForm*>(Owner())) form->UpdateControls();
}

void TfrxPreview::InternalOnProgress(TfrxReport* sender, TfrxProgressType, Integer progress) {
  if (FRefreshing) {
    DoPageChanged();
    return;
  }
  const bool finalPass = sender != nullptr && sender->Engine() != nullptr && sender->Engine()->FinalPass();
  // Progress serves as the index of the page just made. The first 50 pages of the final pass are
  // added one by one; later ones appear when the run stops and the layout is built from all pages.
  if (finalPass && progress < 50 && PreviewPages() != nullptr && progress < PageCount()) {
    // The first pages appear one by one while the report runs.
    const TfrxPoint size = PreviewPages()->GetPageSize(progress);
    FWorkspace->AddPage(rtl::RoundInt(size.X), rtl::RoundInt(size.Y));
    FWorkspace->CalcPageBounds(FWorkspace->LayoutWidth());
  }
  // The step from progress 0 to 1 is timed to see how fast pages come, and both steps show page 1
  // with a full layout.
  if (progress == 0) {
    SetPageNo(1);
    if (finalPass) UpdatePages();
    FTick = ui::InputTickCount();
  } else if (progress == 1) {
    const rtl::Cardinal elapsed = ui::InputTickCount() - FTick;
    // The faster the pages come, the rarer the updates, so that they do not slow the run: 3 ticks
    // a page give an update every 50 pages, 7 ticks every 20, and 30 ticks every 5. It is set at
    // progress 1, before the division below uses it.
    FRefreshInterval = elapsed < 5 ? 50 : elapsed < 10 ? 20 : 5;
    SetPageNo(1);
    if (finalPass) UpdatePages();
  } else if (progress % static_cast<Integer>(FRefreshInterval) == 0) {
    DoPageChanged();
    if (finalPass) FWorkspace->UpdateScrollBars();
  }
  // Keeps the window alive during the run and lets a click on Cancel through, which marks the
  // report as terminated.
  ui::ProcessMessages();
}

void TfrxPreview::InternalOnProgressStop(TfrxReport*, TfrxProgressType, Integer) {
  if (FRefreshing) return;
  // Lowered before UpdatePages, which leaves the thumbnail strip empty while a report is running.
  FRunning = false;
  DoPageChanged();
  FWorkspace->UpdateScrollBars();
  FThumbnail->UpdateScrollBars();
  UpdatePages();
  // The outline was read while the report had no pages yet.
  UpdateOutline();
  if (auto* form = dynamic_cast<TfrxPreviewForm*>(Owner())) form->RunStopped();
}

}  // namespace velmora::report
