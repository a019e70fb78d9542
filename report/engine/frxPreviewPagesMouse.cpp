// Pointer events of the preview on prepared pages: the object under the pointer, its
// enter and leave events, clicks, links and drill-down headers.

#include <cmath>
#include <functional>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassViews.h"
#include "report/engine/frxPreview.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report {

namespace {

constexpr Extended kPixelsPerMm = 3.77953;

// The innermost object holding the point: children from the topmost down, null bands
// never; the object itself when it holds the point.
TfrxComponent* containedComponent(TfrxComponent* component, Extended x, Extended y) {
  const bool inside = component->IsContain(x, y);
  rtl::TList& children = component->Objects();
  if (inside || children.Count() > 0) {
    for (Integer i = children.Count() - 1; i >= 0; --i) {
      auto* child = static_cast<TfrxComponent*>(children.Items(i));
      if (TfrxComponent* found = containedComponent(child, x, y);
          found != nullptr && dynamic_cast<TfrxNullBand*>(found) == nullptr) {
        return found;
      }
    }
  }
  return inside ? component : nullptr;
}

// A report's data never opens a local file or a script: web and mail addresses only.
bool isOpenableLink(const String& value) {
  for (const char16_t* scheme : {u"http://", u"https://", u"mailto:"}) {
    const String prefix(scheme);
    if (value.size() > prefix.size() && rtl::SameText(value.substr(0, prefix.size()), prefix)) return true;
  }
  return false;
}

// A detail report or page is prepared under the preview's lock: the run lets the message
// queue turn, and the window's commands (a print, the link again) would build the report
// under it, and closing the window would free what the run works on.
void preparedLocked(TfrxPreview& preview, const std::function<void()>& prepare) {
  preview.Lock();
  try {
    prepare();
  } catch (...) {
    preview.Unlock();
    throw;
  }
  preview.Unlock();
}

}  // namespace

void TfrxPreviewPages::ObjectOver(Integer index, Integer x, Integer y, rtl::TMouseButton button,
                                  rtl::TShiftState shift, Extended scale, Extended offsetX, Extended offsetY,
                                  TfrxPreviewIntEventParams& eventParams) {
  if (index < 0 || index >= GetCount() || (Engine() != nullptr && Engine()->Running())) return;
  TfrxReportPage* page = GetPage(index);
  if (page == nullptr || scale <= 0) return;
  // The report's events below may change any cached page's objects.
  keptDrawings_.clear();
  TfrxReport* report = Report();
  // The control the event came from; a preview window's control is not the report's
  // attached one.
  auto* preview = dynamic_cast<TfrxPreview*>(eventParams.Sender);
  if (preview == nullptr) preview = dynamic_cast<TfrxPreview*>(report->Preview());

  const Extended margin = page->MirrorMargins() && index % 2 == 1 ? page->RightMargin() : page->LeftMargin();
  offsetX += margin * kPixelsPerMm * scale;
  offsetY += page->TopMargin() * kPixelsPerMm * scale;
  const Extended px = (x - offsetX) / scale;
  const Extended py = (y - offsetY) / scale;
  const Integer hx = x - static_cast<Integer>(std::lround(offsetX));
  const Integer hy = y - static_cast<Integer>(std::lround(offsetY));

  TfrxInteractiveEventsParams params;
  params.EventSender = esPreview;
  if (preview != nullptr) preview->SetDefaultEventParams(params);
  params.OffsetX = offsetX;
  params.OffsetY = offsetY;
  params.Scale = scale;
  params.EditMode = eventParams.EditMode;

  TfrxView* target = nullptr;
  if (eventParams.MouseEventType != meMouseMove && FLastObjectOver != nullptr) {
    target = FLastObjectOver;
  } else {
    // A header the pointer has left is no longer a drill-down target.
    if (eventParams.MouseEventType == meMouseMove) FLastDrill = nullptr;
    TfrxComponent* found = containedComponent(page, px, py);
    if (auto* header = dynamic_cast<TfrxGroupHeader*>(found); header != nullptr && header->DrillDown()) {
      FLastDrill = header;
    } else if (auto* view = dynamic_cast<TfrxView*>(found); view != nullptr && view->IsContain(px, py)) {
      target = view;
    }
  }

  // With the selection button a press clears the selection unless Shift adds to it.
  const bool selecting = preview != nullptr && report->PreviewOptions()->Buttons().Contains(pbSelection);
  if (selecting && eventParams.MouseEventType == meMouseDown && (target == nullptr || !shift.Contains(rtl::ssShift))) {
    if (preview->SelectionList().Count() > 0) params.Refresh = true;
    preview->SelectionList().Clear();
  }

  if (target != nullptr) {
    if (FLastObjectOver != nullptr && FLastObjectOver != target)
      report->DoMouseLeave(FLastObjectOver, hx, hy, target, params);
    if (target != FLastObjectOver) {
      report->DoMouseEnter(target, FLastObjectOver, params);
      FLastObjectOver = target;
    }
    if (auto* header = dynamic_cast<TfrxGroupHeader*>(target->Parent()); header != nullptr && header->DrillDown())
      FLastDrill = header;
    const bool drill = FLastDrill != nullptr;

    if (target->Cursor() != ui::crDefault) eventParams.Cursor = target->Cursor();
    String linkText;
    if (!target->Hyperlink()->Value().empty()) {
      linkText = target->Hyperlink()->Value();
      if (target->Cursor() == ui::crDefault) eventParams.Cursor = ui::crHandPoint;
    }
    String hintText;
    if (!target->Hint().empty() && target->ShowHint() && preview != nullptr && preview->UseReportHints())
      hintText = target->Hint();
    if (preview != nullptr) preview->SetStatusTexts(linkText, hintText);

    switch (eventParams.MouseEventType) {
      case meClick:
      case meDbClick: {
        bool modified = params.Modified;
        report->DoPreviewClick(target, button, shift, modified, params, eventParams.MouseEventType == meDbClick);
        params.Modified = modified;
        break;
      }
      case meMouseMove: target->MouseMove(hx, hy, shift, params); break;
      case meMouseUp: report->DoMouseUp(target, hx, hy, button, shift, params); break;
      case meMouseDown:
        eventParams.RetResult = target->MouseDown(hx, hy, button, shift, params);
        if (selecting && shift.Contains(rtl::ssShift)) {
          TfrxSelectedObjectsList& selection = preview->SelectionList();
          if (selection.IndexOf(target) >= 0) selection.Remove(target);
          else selection.Add(target);
          params.Refresh = true;
        }
        break;
      case meDragOver:
        eventParams.RetResult =
            target->DragOver(eventParams.Sender, hx, hy, eventParams.State, eventParams.Accept, params);
        break;
      case meDragDrop: eventParams.RetResult = target->DragDrop(eventParams.Sender, hx, hy, params); break;
      case meMouseWheel:
        eventParams.RetResult = target->MouseWheel(shift, eventParams.WheelDelta, eventParams.MousePos, params);
        break;
    }

    const bool clicked = eventParams.MouseEventType == meClick || eventParams.MouseEventType == meDbClick;
    if (clicked && !drill && FLastObjectOver != nullptr) {
      const TfrxHyperlink& link = *FLastObjectOver->Hyperlink();
      const String value = link.Value();
      switch (link.Kind()) {
        case hkAnchor:
          if (!value.empty() && preview != nullptr) {
            // A prepared-report file may name any page: one the report lacks is no target.
            const TfrxXMLItem* anchor = FindAnchor(value);
            const Integer page = anchor != nullptr ? rtl::StrToIntDef(anchor->Prop(u"page"), -1) : -1;
            if (page >= 0 && page < GetCount()) {
              preview->SetPosition(page + 1, rtl::StrToIntDef(anchor->Prop(u"top"), 0));
            }
          }
          break;
        case hkPageNumber:
          if (Integer pageNo = 0; preview != nullptr && rtl::TryStrToInt(value, pageNo)) preview->SetPageNo(pageNo);
          break;
        case hkURL:
          if (isOpenableLink(value)) rtl::ShellExecute(u"open", value);
          break;
        case hkDetailReport:
          if (preview != nullptr) openDetailReport(*preview, link);
          break;
        case hkDetailPage:
          if (preview != nullptr) openDetailPage(*preview, link);
          break;
        case hkCustom: break;
      }
    } else if (report->OnMouseOverObject) {
      report->OnMouseOverObject(target);
    }

    if (params.Modified && FLastObjectOver != nullptr) {
      ModifyObject(FLastObjectOver);
      FLastDrill = nullptr;
    }
  } else if (FLastObjectOver != nullptr) {
    leaveObject(preview, hx, hy, params);
  }

  if ((params.Refresh || params.Modified) && preview != nullptr) {
    preview->Invalidate();
    // The pages, and so the selection's highlight, are the workspace's own drawing.
    preview->Workspace()->Invalidate();
  }

  if (FLastDrill != nullptr) {
    eventParams.Cursor = ui::crHandPoint;
    if (eventParams.MouseEventType == meClick && button == rtl::mbLeft) {
      const String name = FLastDrill->DrillName();
      rtl::TStrings& state = report->DrillState();
      if (const Integer at = state.IndexOf(name); at >= 0) state.Delete(at);
      else state.Add(name);
      FLastObjectOver = nullptr;
      FLastDrill = nullptr;
      if (preview != nullptr) preview->RefreshReport();
    }
  }
}

void TfrxPreviewPages::leaveObject(TfrxPreview* preview, Integer x, Integer y, TfrxInteractiveEventsParams& params) {
  if (FLastObjectOver != nullptr) Report()->DoMouseLeave(FLastObjectOver, x, y, nullptr, params);
  FLastObjectOver = nullptr;
  FLastDrill = nullptr;
  if (preview != nullptr) preview->SetStatusTexts(String(), String());
}

void TfrxPreviewPages::openDetailReport(TfrxPreview& preview, const TfrxHyperlink& link) {
  const String value = link.Value();
  if (preview.HasTab(value)) {
    preview.SwitchToTab(value);
    return;
  }
  TfrxInteractiveEventsParams params;
  leaveObject(&preview, 0, 0, params);
  TfrxReport& report = *Report();
  auto* detail = new TfrxReport(&preview);
  detail->SetPreviewOptions(report.PreviewOptions());
  detail->SetEngineOptions(report.EngineOptions());
  detail->OnLoadTemplate = report.OnLoadTemplate;
  bool loaded = false;
  try {
    if (report.OnLoadDetailTemplate) loaded = report.OnLoadDetailTemplate(detail, link.DetailReport());
    if (!loaded) loaded = detail->LoadFromFile(link.DetailReport());
  } catch (...) {
    rtl::TObject::Free(detail);
    throw;
  }
  if (!loaded) {
    // A detail report that cannot be loaded opens no tab.
    rtl::TObject::Free(detail);
    return;
  }
  link.AssignVariables(detail);
  preparedLocked(preview, [detail] { detail->PrepareReport(true); });
  preview.AddPreviewTab(detail, value, String(), true, link.TabCaption());
}

void TfrxPreviewPages::openDetailPage(TfrxPreview& preview, const TfrxHyperlink& link) {
  const String value = link.Value();
  if (preview.HasTab(value)) {
    preview.SwitchToTab(value);
    return;
  }
  TfrxReport& report = *Report();
  auto* page = dynamic_cast<TfrxReportPage*>(report.FindObject(link.DetailPage()));
  if (page == nullptr) return;
  link.AssignVariables(&report);
  TfrxInteractiveEventsParams params;
  leaveObject(&preview, 0, 0, params);
  // The detail page's own pages, owned by its tab; the run must not reach the preview,
  // which still shows this report's pages.
  auto* pages = new TfrxPreviewPages(&report);
  report.SetPreviewPages(pages);
  report.SetPreview(nullptr);
  try {
    preparedLocked(preview, [&report, page] { report.PreparePage(page); });
  } catch (...) {
    report.SetPreviewPages(this);
    delete pages;
    preview.SwitchToTab(&report);
    throw;
  }
  preview.AddPreviewTab(&report, value, link.DetailPage(), true, link.TabCaption());
}

}  // namespace velmora::report
