#pragma once
// The report object tree: TfrxComponent, the base of every object of a report layout, with
// its layout tree beside framework ownership, geometry in report pixels, a font children may
// inherit, a name index that keeps names unique per report, report-XML streaming of a
// subtree and the difference texts prepared pages store. Also the small classes other parts
// build on: the notification and selection lists, the page base, the transport node tree
// and the bare report that the tree and the serializer consult.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "report/core/frxClassEditors.h"
#include "report/core/frxClassOptions.h"
#include "report/core/frxUtils.h"
#include "script/fsInterpreter.h"

namespace velmora::rtl {
class TStream;
class TCustomIniFile;
}

namespace velmora::ui {
class TTimer;
}

namespace velmora::report {

using rtl::Extended;
using rtl::Integer;
using rtl::NativeInt;
using rtl::String;

// Report units: pixels at 96 per inch.
inline constexpr Extended PixelsPerMillimetre = 3.77953L;
inline constexpr Extended PixelsPerCentimetre = 37.7953L;
inline constexpr Extended PixelsPerTenthInch = 9.6L;
inline constexpr Extended DotMatrixCharWidth = 9.6L;
inline constexpr Integer DotMatrixCharHeight = 17;

enum TfrxComponentStyleItem {
  csContainer,
  csPreviewVisible,
  csDefaultDiff,
  csHandlesNestedProperties,
  csContained,
  csAcceptsFrxComponents,
  csObjectsContainer
};
using TfrxComponentStyle = rtl::EnumSet<TfrxComponentStyleItem, csObjectsContainer>;

enum TfrxRestriction { rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit, rfDontEditInPreview, rfDontCopy };
VELMORA_ENUM_TYPE(TfrxRestriction, rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit, rfDontEditInPreview,
                  rfDontCopy)
using TfrxRestrictions = rtl::EnumSet<TfrxRestriction, rfDontCopy>;

enum TfrxAnchorsKind { fraLeft, fraTop, fraRight, fraBottom };
VELMORA_ENUM_TYPE(TfrxAnchorsKind, fraLeft, fraTop, fraRight, fraBottom)
using TfrxAnchors = rtl::EnumSet<TfrxAnchorsKind, fraBottom>;

// How a view places itself inside its parent's client area.
enum TfrxAlign { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden };
VELMORA_ENUM_TYPE(TfrxAlign, baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden)

class TfrxComponent;
class TfrxPage;
class TfrxReport;
class TfrxVariables;
class TfrxXMLItem;
class TfrxXMLSerializer;
class TfrxWideStrings;
class TfrxCustomExportFilter;
class TfrxDrawText;
class TfrxDataSet;
class TfrxReportDataSets;
class TfrxExpressionCache;
class TfrxCustomEngine;
class TfrxCustomPreviewPages;
class TfrxCustomPreview;
class TfrxProgressWindow;
class TfrxReportPage;
class TfrxStyles;
class TfrxCustomDesigner;

// Names the current contents of an owner's per-thread caches. Renewing it, from any thread,
// makes every thread's cache filled under the old value start afresh; values are never
// reused, so neither a renewal nor a new owner at a freed owner's address meets old entries.
class TfrxCacheStamp {
 public:
  TfrxCacheStamp() : value_(next()) {}
  TfrxCacheStamp(const TfrxCacheStamp&) = delete;
  TfrxCacheStamp& operator=(const TfrxCacheStamp&) = delete;
  std::uint64_t Value() const { return value_.load(std::memory_order_acquire); }
  void Renew() { value_.store(next(), std::memory_order_release); }

 private:
  static std::uint64_t next() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::atomic<std::uint64_t> value_;
};

// A list that reports every insertion and removal (added, extracted, deleted).
class TfrxObjectsNotifyList : public rtl::TList {
  VELMORA_CLASS(TfrxObjectsNotifyList, rtl::TList)

 public:
  using TfrxObjectsNotifyEvent = std::function<void(void* ptr, rtl::TListNotification action)>;
  ~TfrxObjectsNotifyList() override;
  TfrxObjectsNotifyEvent OnNotifyList;

 protected:
  void Notify(void* item, rtl::TListNotification action) override;
};

// The objects selected in a preview or designer, kept in step with each object's own
// selection link, and the plain list an object inspector reads.
class TfrxSelectedObjectsList : public rtl::TList {
  VELMORA_CLASS(TfrxSelectedObjectsList, rtl::TList)

 public:
  ~TfrxSelectedObjectsList() override;
  rtl::TList& InspSelectedObjects() { return FInspSelectedObjects; }
  void ClearInspectorList() { FInspSelectedObjects.Clear(); }
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }

 protected:
  void Notify(void* item, rtl::TListNotification action) override;

 private:
  rtl::TList FInspSelectedObjects;
  bool FUpdated = false;
};

class TfrxComponent : public rtl::TComponent {
  VELMORA_CLASS(TfrxComponent, rtl::TComponent)

 public:
  // A layout object as owner makes the report its framework owner and the object its
  // layout parent; any other owner stays the framework owner.
  explicit TfrxComponent(rtl::TComponent* owner);
  ~TfrxComponent() override;
  void BeforeDestruction() override;

  // From another report component: its own properties (not its children) replace this
  // object's, and this object's children are removed. Other sources are ignored.
  void Assign(rtl::TPersistent* source) override;
  // The whole subtree of source.
  void AssignAll(TfrxComponent* source, bool streaming = false);
  void AssignAllWithOriginals(TfrxComponent* source, bool streaming = false);
  void SetBounds(Extended left, Extended top, Extended width, Extended height);
  // Frees the children, except those inherited from an ancestor report, which are cleared.
  virtual void Clear();
  // What the designer runs on an object it has just made: the object is designed from
  // now on, and a class reads flags of its own (a line's arrows, a shape's kind).
  virtual void DesignCreate(Integer flags);

  // Renaming keeps names unique within the report: EDuplicateName with the "prDupl" text,
  // or an exception with "clCantRen" for an object of an ancestor report.
  void SetName(const String& value) override;
  // BaseName + the first free number.
  void CreateUniqueName(TfrxReport* defaultReport = nullptr);
  // The first descendant of that name ignoring case; nullptr when none.
  TfrxComponent* FindObject(const String& name);

  // Report XML of the subtree; errors of the load go to the report's error list.
  virtual void LoadFromStream(rtl::TStream* stream);
  virtual void SaveToStream(rtl::TStream* stream, bool saveChildren = true, bool saveDefaultValues = false,
                            bool streaming = false);

  // Difference texts: " name=\"value\"" attributes against a reference object.
  virtual String Diff(TfrxComponent* component);
  String AllDiff(TfrxComponent* component);
  // The base difference text against a reference object (position, size, visibility,
  // font, tag): what prepared pages store outside the final pass.
  String BaseDiff(TfrxComponent* reference);
  // Prepared pages keep an object's template text here.
  void SetBaseName(const String& value) { FBaseName = value; }

  // Hit tests in absolute coordinates; zero-width or zero-height objects get 4 pixels.
  virtual bool IsContain(Extended x, Extended y);
  virtual bool IsInRect(const TfrxRect& rect);
  virtual TfrxRect GetClientArea();
  // Places the aligned views among the children: left and width-aligned ones against their
  // left neighbours, right and width-aligned ones against their right neighbours, then
  // centred, bottom and client ones; each then aligns its own children.
  virtual void AlignChildren(bool ignoreInvisible = false);
  // The innermost object at the point that may take isCanContain as a child (any object
  // for nullptr), searching the children from the top of the z-order; null bands are
  // passed over. nullptr when none.
  virtual TfrxComponent* GetContainedComponent(Extended x, Extended y, TfrxComponent* isCanContain = nullptr);
  // Depth first, every object inside the rectangle of the class inheriteFrom or a
  // descendant. A container (an object that accepts children) is taken itself only with
  // selectContainers, by default only at the first level and only without
  // csObjectsContainer.
  virtual void GetContainedComponents(const TfrxRect& rect, const rtl::TClassInfo& inheriteFrom,
                                      rtl::TList& components, std::optional<bool> selectContainers = std::nullopt);
  virtual bool IsAcceptControls() const { return FComponentStyle.Contains(csAcceptsFrxComponents); }
  virtual bool IsAcceptAsChild(TfrxComponent*) { return false; }
  virtual bool IsAcceptControl(TfrxComponent* control);
  virtual bool ContainerAdd(TfrxComponent*) { return false; }

  // Child elements a component with csHandlesNestedProperties reads and writes itself.
  virtual bool ReadNestedProperty(TfrxXMLItem*) { return false; }
  virtual void WriteNestedProperties(TfrxXMLItem*, TfrxComponent*) {}
  virtual String GetDescription() { return ClassName(); }
  // The children a container shows; Objects unless a container keeps them elsewhere.
  virtual rtl::TList& GetContainerObjects() { return Objects(); }
  virtual TfrxRestrictions GetRestrictions() const { return FRestrictions; }
  // Notifications of the engine and the editors; the base has nothing to do for them.
  virtual void AddSourceObjects() {}
  virtual void BeforeStartReport() {}
  virtual void OnNotify(rtl::TObject*) {}
  virtual void OnPaste() {}
  virtual void UpdateBounds() {}
  // An object with an export of its own handles the filter and answers true.
  virtual bool ExportInternal(TfrxCustomExportFilter*) { return false; }

  void GetChildren(const rtl::TGetChildProc& proc, rtl::TComponent* root) override;
  rtl::TComponent* GetChildOwner() override { return this; }

  // Hooks for rules that name later classes.
  // A band writes its top in every difference text.
  virtual bool DiffAlwaysWritesTop() const { return false; }
  // A null band writes l and t at the end of AllDiff even when they are 0.
  virtual bool DiffAlwaysWritesPosition() const { return false; }
  // A memo with AutoWidth leaves its width out of difference texts.
  virtual bool DiffSkipsWidth() const { return false; }
  // A dialog page: its children's absolute positions are page-relative.
  virtual bool ChildrenArePageRelative() const { return false; }
  // A view's Align; objects that are not views never take part in AlignChildren.
  virtual TfrxAlign AlignInParent() const { return baHidden; }
  // A text object's lines, written and read as its "Text" attribute.
  virtual TfrxWideStrings* SerializedText() { return nullptr; }
  // A report page of a prepared report: the report it was prepared from.
  virtual TfrxReport* PageParentReport() const { return nullptr; }

  // Interactive events of the preview and the designer: the object is first bound to its
  // class's editors in EventParams.EditorsList, then the editors, the object's own handler
  // and, while FireParentEvent stays set and the parent holds the point, the parent get the
  // event. The preview's events stop at an object with rfDontEditInPreview (and, but for
  // MouseDown, at a restricted edit); drag events always run.
  bool MouseDown(Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                 TfrxInteractiveEventsParams& eventParams);
  void MouseUp(Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
               TfrxInteractiveEventsParams& eventParams);
  void MouseMove(Integer x, Integer y, rtl::TShiftState shift, TfrxInteractiveEventsParams& eventParams);
  bool MouseWheel(rtl::TShiftState shift, Integer wheelDelta, const graphics::TPoint& mousePos,
                  TfrxInteractiveEventsParams& eventParams);
  void MouseClick(bool isDouble, TfrxInteractiveEventsParams& eventParams);
  // Entering enters the parent first when the mouse was not in it; leaving leaves the
  // parent too when the point is outside it. The editors get InitializeUI and FinalizeUI.
  void MouseEnter(TfrxComponent* previousObject, TfrxInteractiveEventsParams& eventParams);
  void MouseLeave(Integer x, Integer y, TfrxComponent* nextObject, TfrxInteractiveEventsParams& eventParams);
  bool MouseInView() const { return FMouseInView; }
  bool DragOver(rtl::TObject* source, Integer x, Integer y, ui::TDragState state, bool& accept,
                TfrxInteractiveEventsParams& eventParams);
  bool DragDrop(rtl::TObject* source, Integer x, Integer y, TfrxInteractiveEventsParams& eventParams);
  // The editors serving the object now; set by the editors themselves.
  TfrxComponentEditorsManager* ComponentEditors() const { return FComponentEditors; }
  void SetComponentEditors(TfrxComponentEditorsManager* value) { FComponentEditors = value; }

  rtl::TList& Objects() { return FObjects; }
  // Refilled on every call: all descendants, depth first, the object itself excluded.
  rtl::TList& AllObjects();
  TfrxComponent* Parent() const { return FParent; }
  virtual void SetParent(TfrxComponent* value);
  TfrxPage* Page();
  TfrxReport* Report();
  // Report when there is one, else the parent report a page among the parents names;
  // nullptr when neither exists.
  TfrxReport* GetGlobalReport();
  // The global report's own text-layout object, the process-wide one without a report.
  TfrxDrawText* GetDrawTextObject();
  // The dataset of that user name for this object's report: through the global list when
  // the report's engine options say so, else among the report's enabled datasets. Without
  // a report, dataSet itself (nullptr for an empty name).
  TfrxDataSet* FindDataSet(TfrxDataSet* dataSet, const String& dsName);
  // The outermost ancestor; nullptr for a root.
  TfrxComponent* TopParent() const;
  bool IsAncestor() const;
  bool IsDesigning() const { return FIsDesigning; }
  void SetIsDesigning(bool value) { FIsDesigning = value; }
  bool IsLoading() const;
  void SetIsLoading(bool value) { FIsLoading = value; }
  bool IsPrinting() const { return FIsPrinting; }
  void SetIsPrinting(bool value) { FIsPrinting = value; }
  bool IsWriting() const { return FIsWriting; }
  void SetIsWriting(bool value) { FIsWriting = value; }
  // The class name without "Tfrx" and "View" unless a class sets its own.
  const String& BaseName() const;
  Integer GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(Integer value) { FGroupIndex = value; }
  TfrxComponentStyle frComponentStyle() const { return FComponentStyle; }
  void SetfrComponentStyle(TfrxComponentStyle value) { FComponentStyle = value; }
  bool AncestorOnlyStream() const { return FAncestorOnlyStream; }
  void SetAncestorOnlyStream(bool value) { FAncestorOnlyStream = value; }
  TfrxAnchors Anchors() const { return FAnchors; }
  virtual void SetAnchors(TfrxAnchors value) { FAnchors = value; }
  void LockAnchorsUpdate() { FAnchorsUpdating = true; }
  void UnlockAnchorsUpdate() { FAnchorsUpdating = false; }

  Extended Left() const { return FLeft; }
  Extended Top() const { return FTop; }
  Extended Width() const { return FWidth; }
  Extended Height() const { return FHeight; }
  virtual void SetLeft(Extended value);
  virtual void SetTop(Extended value);
  virtual void SetWidth(Extended value);
  virtual void SetHeight(Extended value);
  Extended AbsLeft() const;
  Extended AbsTop() const;
  const String& Description() const { return FDescription; }
  void SetDescription(const String& value) { FDescription = value; }
  bool ParentFont() const { return FParentFont; }
  virtual void SetParentFont(bool value);
  TfrxRestrictions Restrictions() const { return FRestrictions; }
  void SetRestrictions(TfrxRestrictions value) { FRestrictions = value; }
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool value) { FVisible = value; }
  graphics::TFont* Font() const { return &FFont; }
  // Copies the value and clears ParentFont.
  virtual void SetFont(graphics::TFont* value);
  NativeInt IndexTag() const { return FIndexTag; }
  void SetIndexTag(NativeInt value) { FIndexTag = value; }
  const String& AliasName() const { return FAliasName; }
  void SetAliasName(const String& value) { FAliasName = value; }
  TfrxComponent* OriginalComponent() const { return FOriginalComponent; }
  void SetOriginalComponent(TfrxComponent* value) { FOriginalComponent = value; }
  TfrxXMLItem* SerializedItem() const { return FSerializedItem; }
  void SetSerializedItem(TfrxXMLItem* value) { FSerializedItem = value; }
  void SetAncestorFlag(bool value) { FAncestor = value; }
  bool IsSelected() const { return FSelectList != nullptr; }
  // True points the selection link at the report's designer or preview list when one
  // exists; False takes the object out of the list it is in.
  virtual void SetIsSelected(bool value);
  TfrxSelectedObjectsList* SelectList() const { return FSelectList; }
  void SetSelectList(TfrxSelectedObjectsList* value) { FSelectList = value; }

  virtual bool IsTopStored() const { return true; }
  virtual bool IsLeftStored() const { return true; }
  virtual bool IsWidthStored() const { return true; }
  virtual bool IsHeightStored() const { return true; }

 protected:
  virtual void FontChanged();
  // The object's own interactive handlers; the base handles nothing.
  virtual bool DoMouseDown(Integer, Integer, rtl::TMouseButton, rtl::TShiftState, TfrxInteractiveEventsParams&) {
    return false;
  }
  virtual void DoMouseUp(Integer, Integer, rtl::TMouseButton, rtl::TShiftState, TfrxInteractiveEventsParams&) {}
  virtual void DoMouseMove(Integer, Integer, rtl::TShiftState, TfrxInteractiveEventsParams&) {}
  virtual bool DoMouseWheel(rtl::TShiftState, Integer, const graphics::TPoint&, TfrxInteractiveEventsParams&) {
    return false;
  }
  virtual void DoMouseClick(bool, TfrxInteractiveEventsParams&) {}
  virtual void DoMouseEnter(TfrxComponent*, TfrxInteractiveEventsParams&) {}
  virtual void DoMouseLeave(TfrxComponent*, TfrxInteractiveEventsParams&) {}
  virtual bool DoDragOver(rtl::TObject*, Integer, Integer, ui::TDragState, bool&, TfrxInteractiveEventsParams&) {
    return false;
  }
  virtual bool DoDragDrop(rtl::TObject*, Integer, Integer, TfrxInteractiveEventsParams&) { return false; }
  virtual void UpdateAnchors(Extended deltaX, Extended deltaY);
  void ObjectListNotify(void* ptr, rtl::TListNotification action);
  void IncludeStyle(TfrxComponentStyleItem item) { FComponentStyle.Include(item); }
  void ExcludeStyle(TfrxComponentStyleItem item) { FComponentStyle.Exclude(item); }

  // Set while the object is a report (see TfrxReport): every cell of every row asks for its
  // report several times, each time up through its band and page.
  bool isReport_ = false;

 private:
  // The root's name index, built on first use; nullptr for a root being destroyed.
  rtl::TStringList* nameIndex();
  void addNames(rtl::TStringList& index, TfrxComponent* item);
  void removeNames(rtl::TStringList& index, TfrxComponent* item);
  void collectAll(rtl::TList& into);
  // Whether the preview ignores an event of this object.
  bool previewIgnores(const TfrxInteractiveEventsParams& eventParams, bool stopWhenRestricted) const;
  // Binds the object to its class's editors and hands them the event's placement.
  void bindEditors(const TfrxInteractiveEventsParams& eventParams);
  void detachEditors();
  // A member handler: a lambda one would cost a shared block per object.
  void onFontChange(rtl::TObject*) { FontChanged(); }

  // Held in the object: a rebuilt page makes hundreds of components. Mutable as the owning
  // pointer was: the const getter hands out the font to change.
  mutable graphics::TFont FFont;
  TfrxObjectsNotifyList FObjects;
  std::unique_ptr<rtl::TList> FAllObjects;
  std::unique_ptr<rtl::TStringList> FSortedObjects;
  Extended FLeft = 0;
  Extended FTop = 0;
  Extended FWidth = 0;
  Extended FHeight = 0;
  bool FParentFont = false;
  Integer FGroupIndex = 0;
  bool FIsDesigning = false;
  bool FIsLoading = false;
  bool FIsPrinting = false;
  bool FIsWriting = false;
  TfrxRestrictions FRestrictions;
  bool FVisible = true;
  String FDescription;
  TfrxComponentStyle FComponentStyle{csPreviewVisible};
  bool FAncestorOnlyStream = false;
  NativeInt FIndexTag = 0;
  TfrxAnchors FAnchors{fraLeft, fraTop};
  bool FAnchorsUpdating = false;
  TfrxComponent* FParent = nullptr;
  String FAliasName;
  mutable String FBaseName;
  bool FAncestor = false;
  TfrxComponent* FOriginalComponent = nullptr;
  TfrxXMLItem* FSerializedItem = nullptr;
  TfrxSelectedObjectsList* FSelectList = nullptr;
  TfrxComponentEditorsManager* FComponentEditors = nullptr;
  bool FMouseInView = false;
};

// The common base of report pages: accepts report components as children.
class TfrxPage : public TfrxComponent {
  VELMORA_CLASS(TfrxPage, TfrxComponent)

 public:
  explicit TfrxPage(rtl::TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  // A page draws nothing itself; an attached editors manager draws over the page
  // rectangle.
  virtual void Draw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY);
};

enum TfrxPrintOnType { ptFirstPage, ptLastPage, ptOddPages, ptEvenPages, ptRepeatedBand };
VELMORA_ENUM_TYPE(TfrxPrintOnType, ptFirstPage, ptLastPage, ptOddPages, ptEvenPages, ptRepeatedBand)
using TfrxPrintOnTypes = rtl::EnumSet<TfrxPrintOnType, ptRepeatedBand>;

// An object the report prints or shows. The engine runs BeforePrint, GetData and
// AfterPrint for each printed copy; AfterPrint puts back the geometry BeforePrint saw, so
// growth on one record never reaches the next.
class TfrxReportComponent;

// What the shift engine attaches to a report component while it moves objects below grown
// ones.
class TfrxShiftObject {
 public:
  virtual ~TfrxShiftObject() = default;
  // The component is being destroyed: the engine's item must drop every reference to it.
  virtual void ForgetObject(TfrxReportComponent* component) = 0;
};

class TfrxReportComponent : public TfrxComponent {
  VELMORA_CLASS(TfrxReportComponent, TfrxComponent)

 public:
  explicit TfrxReportComponent(rtl::TComponent* owner) : TfrxComponent(owner) {}
  // An attached shift item is told to forget this component.
  ~TfrxReportComponent() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  // Every drawn class draws itself; the base raises EAbstractError.
  virtual void Draw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY);
  // The designer's selection handles, drawn by inverting (so a second call takes them away)
  // and only for a selected object being designed, or when forced: squares of 3 pixels
  // below scale 0.7, 5 up to 1.7 and 7 above, at the corners (a line's two ends) and, when
  // forced or the object is the only one selected and no line, the middles of the edges.
  virtual void DrawSelection(graphics::TCanvas& canvas, Extended scale, Extended offsetX, Extended offsetY,
                             bool force = false);
  // Each child report component is drawn with its highlight unless it draws itself
  // through its parent; it takes isDesigning first.
  virtual void DrawChilds(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                          Extended offsetY, bool highlighted, bool isDesigning);
  // The highlight of an object the preview lets the user edit; the base has none.
  virtual void DrawHighlight(graphics::TCanvas&, Extended, Extended, Extended, Extended,
                             graphics::TColor = graphics::clNone) {}
  // Draw, then DrawHighlight when asked for, or when the object is selected and neither
  // designed nor printed.
  void InteractiveDraw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY,
                       bool highlighted, graphics::TColor hlColor = graphics::clNone);
  // InteractiveDraw, then DrawChilds.
  void DrawWithChilds(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                      Extended offsetY, bool highlighted, bool isDesigning);
  // True only while InteractiveDraw draws the object highlighted.
  bool Highlighted() const { return FHighlighted; }

  virtual void BeforePrint();
  virtual void GetData() {}
  virtual void AfterPrint();
  virtual String GetComponentText() { return {}; }
  // Absolute bounds.
  virtual TfrxRect GetRealBounds();
  // The object prepared pages store in place of this one.
  virtual TfrxReportComponent* GetSaveToComponent() { return this; }
  virtual bool IsOwnerDraw() const { return false; }

  // Script procedure names, empty when unset.
  String OnAfterData;
  String OnAfterPrint;
  String OnBeforePrint;
  String OnPreviewClick;
  String OnPreviewDblClick;
  String OnContentChanged;
  TfrxPrintOnTypes PrintOn() const { return FPrintOn; }
  void SetPrintOn(TfrxPrintOnTypes value) { FPrintOn = value; }
  Integer OriginalObjectsCount = -1;
  // The shift engine's item or structure for this component; nullptr when none.
  TfrxShiftObject* FShiftObject = nullptr;

 private:
  bool isIndexTagStored() const { return IndexTag() > 0; }

  TfrxPrintOnTypes FPrintOn;
  TfrxRect FOriginalRect;
  bool FHighlighted = false;
};

// A non-visual object of a report (data sets, databases): it wraps a framework component
// and never reaches prepared pages.
class TfrxDialogComponent : public TfrxReportComponent {
  VELMORA_CLASS(TfrxDialogComponent, TfrxReportComponent)

 public:
  explicit TfrxDialogComponent(rtl::TComponent* owner);
  ~TfrxDialogComponent() override;

  rtl::TComponent* Component() const { return FComponent.get(); }
  // Takes ownership; a previous component is freed.
  void SetComponent(rtl::TComponent* value) { FComponent.reset(value); }
  Integer ImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer value) { FImageIndex = value; }
  // The design view: a 28 x 28 raised button face at the component's place (the size is
  // forced), the class's registry picture inside, the name in Tahoma 8 below.
  void Draw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

 protected:
  // Inside a report, "pLeft" and "pTop" keep the design position in form descriptions.
  void DefineProperties(rtl::TFiler& filer) override;

 private:
  std::unique_ptr<rtl::TComponent> FComponent;
  Integer FImageIndex = 0;
};

// The page that holds a report's non-visual data components; always the report's first.
class TfrxDataPage : public TfrxPage {
  VELMORA_CLASS(TfrxDataPage, TfrxPage)

 public:
  explicit TfrxDataPage(rtl::TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;
};

enum TfrxFilterAccess { faRead, faWrite };
class TfrxCustomIOTransport;

// What a progress step belongs to: the engine's run, an export or printing.
enum TfrxProgressType { ptRunning, ptExporting, ptPrinting };
VELMORA_ENUM_TYPE(TfrxProgressType, ptRunning, ptExporting, ptPrinting)

VELMORA_EVENT_TYPE(TfrxProgressEvent, void(TfrxReport* sender, TfrxProgressType progressType, Integer progress))
VELMORA_EVENT_TYPE(TfrxBeforePrintEvent, void(TfrxReportComponent* sender))
}  // namespace velmora::report

// Their signatures name only runtime types, so their type names live where type information
// looks for such signatures.
namespace velmora::rtl {
VELMORA_EVENT_TYPE(TfrxGetValueEvent, void(const String& varName, Variant& value))
VELMORA_EVENT_TYPE(TfrxNewGetValueEvent, void(TObject* sender, const String& varName, Variant& value))
// A connection string in, the edited one out.
VELMORA_EVENT_TYPE(TfrxEditConnectionEvent, String(const String& connection))
// A function the program added to the report's script: its name in capitals and its
// arguments in, its result out.
VELMORA_EVENT_TYPE(TfrxUserFunctionEvent, Variant(const String& methodName, Variant& params))
}  // namespace velmora::rtl

namespace velmora::report {
using rtl::TfrxEditConnectionEvent;
using rtl::TfrxGetValueEvent;
using rtl::TfrxNewGetValueEvent;
using rtl::TfrxUserFunctionEvent;
// Custom data a report keeps in its XML: the item to read from or to write into.
VELMORA_EVENT_TYPE(TfrxGetCustomDataEvent, void(TfrxXMLItem* item))
VELMORA_EVENT_TYPE(TfrxLoadTemplateEvent, void(TfrxReport* report, const String& templateName))
// Loads a detail report (a hyperlink's DetailReport) into the given report; answers whether
// it did, so that the file is read otherwise.
VELMORA_EVENT_TYPE(TfrxLoadDetailTemplateEvent, bool(TfrxReport* report, const String& templateName))

// What InheritFromTemplate does with objects of the report named like the template's.
enum TfrxInheriteMode { imDefault, imDelete, imRename };
// The answer of the inherit-error window: Cancel, or OK deleting or renaming the duplicates.
enum class TfrxInheritErrorChoice { Cancel, DeleteDuplicates, RenameDuplicates };
// Asked by InheritFromTemplate in imDefault mode when names clash. The user interface
// installs it at start-up; without one nobody can answer, and the inheritance is cancelled.
using TfrxInheritErrorPrompt = std::function<TfrxInheritErrorChoice(TfrxReport* report)>;
// Returns the prompt installed before.
TfrxInheritErrorPrompt SetInheritErrorPrompt(TfrxInheritErrorPrompt prompt);
VELMORA_EVENT_TYPE(TfrxManualBuildEvent, void(TfrxPage* page))
VELMORA_EVENT_TYPE(TfrxPrintPageEvent, void(TfrxReportPage* page, Integer copyNo))
class TfrxView;
VELMORA_EVENT_TYPE(TfrxClickObjectEvent, void(TfrxView* view, rtl::TMouseButton button, rtl::TShiftState shift,
                                               bool& modified))
VELMORA_EVENT_TYPE(TfrxMouseOverObjectEvent, void(TfrxView* view))

// The report as far as the tree and the serializer consult it: its error list, how errors
// are shown, and the serializer of a load in progress. The report component completes it.
class TfrxReport : public TfrxComponent {
  VELMORA_CLASS(TfrxReport, TfrxComponent)

 private:
  // Marks the object as a report for Report() while its class is a report class: from
  // before the first member is made until after the last one is gone.
  struct ReportMark {
    explicit ReportMark(TfrxReport& report) : report_(report) { report_.isReport_ = true; }
    ~ReportMark() { report_.isReport_ = false; }
    ReportMark(const ReportMark&) = delete;
    ReportMark& operator=(const ReportMark&) = delete;
    TfrxReport& report_;
  };
  ReportMark reportMark_{*this};

 public:
  explicit TfrxReport(rtl::TComponent* owner);
  ~TfrxReport() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  // The layout and the cleared parts of the option records.
  void Clear() override;

  rtl::TStringList& Errors() { return FErrors; }
  // The report's variables, read by expressions after the dataset fields.
  TfrxVariables* Variables() const { return FVariables.get(); }
  // The datasets the report uses, and those enabled for it when the global list is off.
  TfrxReportDataSets* DataSets() const { return FDataSets.get(); }
  TfrxReportDataSets* EnabledDataSets() const { return FEnabledDataSets.get(); }
  // The style sheet. Setting copies the given sheet's styles (nullptr empties the sheet)
  // and applies them.
  TfrxStyles* Styles() const { return FStyles.get(); }
  void SetStyles(TfrxStyles* value);
  // The report's own text-layout object; text objects of this report lay out with it.
  TfrxDrawText* GetReportDrawText() const { return FDrawText.get(); }
  // Always "6.2.1": files of other versions load, and keep this one.
  String Version() const { return u"6.2.1"; }
  void SetVersion(const String&) {}
  TfrxSilentMode NewSilentMode() const { return FEngineOptions->NewSilentMode(); }
  void SetNewSilentMode(TfrxSilentMode value) { FEngineOptions->SetNewSilentMode(value); }

  // The option records; setting one copies the given record.
  TfrxEngineOptions* EngineOptions() const { return FEngineOptions.get(); }
  void SetEngineOptions(TfrxEngineOptions* value) { FEngineOptions->Assign(value); }
  TfrxPreviewOptions* PreviewOptions() const { return FPreviewOptions.get(); }
  void SetPreviewOptions(TfrxPreviewOptions* value) { FPreviewOptions->Assign(value); }
  TfrxPrintOptions* PrintOptions() const { return FPrintOptions.get(); }
  void SetPrintOptions(TfrxPrintOptions* value) { FPrintOptions->Assign(value); }
  TfrxReportOptions* ReportOptions() const { return FReportOptions.get(); }
  void SetReportOptions(TfrxReportOptions* value) { FReportOptions->Assign(value); }
  // Receives each connection string found for ReportOptions.ConnectionName.
  rtl::Event<void(const String& connectionString)> OnSetConnection;
  // Edits a connection string: the current one in, the edited one out.
  TfrxEditConnectionEvent OnEditConnection;
  // Custom data in report XML: read from an item while loading, written into one while
  // saving.
  TfrxGetCustomDataEvent OnGetCustomData;
  TfrxGetCustomDataEvent OnSaveCustomData;
  // The engine and the prepared pages the creation hooks made with the report; nullptr
  // when no hook was installed.
  TfrxCustomEngine* Engine() const { return FEngine.get(); }
  // The prepared pages in use: the report's own unless others were set.
  TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
  // Binds the pages and the engine to each other.
  void SetPreviewPages(TfrxCustomPreviewPages* value);
  bool Terminated() const { return FTerminated; }
  void SetTerminated(bool value);
  // The serializer of the load or save in progress, nullptr otherwise.
  TfrxXMLSerializer* XMLSerializer() const { return FSerializer; }
  void SetXMLSerializer(TfrxXMLSerializer* value) { FSerializer = value; }
  TfrxXMLSerializer* CurrentSerializer() const { return FSerializer; }
  void SetCurrentSerializer(TfrxXMLSerializer* value) { FSerializer = value; }
  // Runs read with serializer as the current one, then takes over the serializer's errors;
  // a read that throws leaves no current serializer behind. A null report only runs read.
  static void ReadWith(TfrxReport* report, TfrxXMLSerializer& serializer, const std::function<void()>& read);
  // The report's pages, in order.
  Integer PagesCount() const { return const_cast<TfrxReport*>(this)->Objects().Count(); }
  TfrxPage* Pages(Integer index) const;
  // The window showing the prepared pages while one is open; nullptr otherwise.
  rtl::TComponent* PreviewForm() const { return FPreviewForm; }
  // Called by a preview window once it exists and holds the report: it becomes
  // PreviewForm and OnPreview fires.
  void PreviewWindowCreated(rtl::TComponent* form);
  // The designer window editing the report; none exists in this system, so nullptr unless
  // a designer registers itself.
  TfrxCustomDesigner* Designer() const { return FDesigner; }
  void SetDesigner(TfrxCustomDesigner* value) { FDesigner = value; }
  // There is no designer: the entry points do nothing, DesignPreviewPage answers false.
  void DesignReport(bool modal = true, bool mdiChild = false);
  void DesignReportInPanel(rtl::TComponent* panel);
  bool DesignPreviewPage();
  // The program's folder with a trailing separator; the current folder while designing.
  String GetApplicationFolder() const;
  // A report lists its objects to form streaming only when asked to.
  bool StoreInDFM() const { return FStoreInDFM; }
  void SetStoreInDFM(bool value) { FStoreInDFM = value; }
  void GetChildren(const rtl::TGetChildProc& proc, rtl::TComponent* root) override;

  // --- Preparing and showing ---
  // Runs the engine over the report. With EngineOptions.DestroyForms the definition is
  // saved first and read back afterwards, whatever the run did (a definition that cannot be
  // read back leaves the report as the run left it, with an Errors line); Duplex keeps its
  // end-of-run value, SplicingLine, the password and the variables' values (with their
  // types) their designed ones. False when Errors is not empty; the errors are then shown
  // by NewSilentMode. Exceptions other than the framework's pass on after the read-back.
  bool PrepareReport(bool clearLastReport = true);
  // Nothing while the engine runs. Without OldStyleProgress the preview shows at once and
  // the preparation timer fills it; otherwise it shows after a successful preparation.
  void ShowReport(bool clearLastReport = true);
  // An attached preview control is initialised; otherwise the preview window hook shows
  // the pages. Without either, Exception "No preview window is available".
  void ShowPreparedReport();
  // The engine over one page only, without dialogs.
  bool PreparePage(TfrxPage* page);
  // The prepared pages through an export filter, or to the printer.
  bool Export(TfrxCustomExportFilter* filter);
  bool Print();
  // Makes PrintOptions.Printer the current printer when the printer list holds that name;
  // otherwise nothing.
  void SelectPrinter();

  // --- Datasets of the report ---
  // The report's main dataset; setting it names it in DataSetName.
  TfrxDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TfrxDataSet* value);
  // The set dataset's user name; setting it looks the dataset up among those the report
  // reaches.
  String DataSetName() const;
  void SetDataSetName(const String& value);
  // Clears the list, then the user name and object of every dataset DataSets lists; with
  // onlyDB user datasets are left out.
  void GetDataSetList(rtl::TStrings& list, bool onlyDB = false);
  // The enabled datasets of the global list when EngineOptions.UseGlobalDataSetList is on,
  // else those of EnabledDataSets.
  void GetActiveDataSetList(rtl::TStrings& list);
  bool DotMatrixReport() const { return FDotMatrixReport; }
  void SetDotMatrixReport(bool value) { FDotMatrixReport = value; }
  // Drill-down groups the user opened in the preview.
  rtl::TStrings& DrillState() { return FDrillState; }

  // --- Progress of runs, exports and printing ---
  // Each fires its event and lets the message queue run; with ShowProgress a progress
  // window (for a run only with OldStyleProgress) shows the page being worked on, and its
  // Cancel sets Terminated. Nothing at all with EngineOptions.EnableThreadSafe.
  void InternalOnProgressStart(TfrxProgressType progressType);
  void InternalOnProgress(TfrxProgressType progressType, Integer progress);
  void InternalOnProgressStop(TfrxProgressType progressType);
  // The progress window's text during an old-style run, and the status text (or hint) of
  // an open preview window; handleMessage lets the message queue run.
  void SetProgressMessage(const String& value, bool isHint = false, bool handleMessage = true);
  // The window of the progress under way; nullptr when none is shown.
  TfrxProgressWindow* ProgressWindow() const { return FProgress.get(); }
  TfrxProgressEvent OnProgressStart;
  TfrxProgressEvent OnProgress;
  TfrxProgressEvent OnProgressStop;
  // Fired for each object the engine prints, before and after its value is set.
  TfrxBeforePrintEvent OnBeforePrint;
  TfrxBeforePrintEvent OnAfterPrint;
  void DoBeforePrint(TfrxReportComponent* component);
  void DoAfterPrint(TfrxReportComponent* component);
  TfrxManualBuildEvent OnManualBuild;
  TfrxPrintPageEvent OnPrintPage;

  // --- Interactive events of the preview ---
 protected:
  // The report's own handlers of these names stay reachable beside the ones below.
  using TfrxComponent::DoMouseEnter;
  using TfrxComponent::DoMouseLeave;
  using TfrxComponent::DoMouseUp;

 public:
  // The view's own click handling, then OnDblClickObject or OnClickObject; handlers may
  // set modified.
  void DoPreviewClick(TfrxView* view, rtl::TMouseButton button, rtl::TShiftState shift, bool& modified,
                      TfrxInteractiveEventsParams& eventParams, bool dblClick);
  // The view's own MouseEnter or MouseLeave, then OnMouseEnter or OnMouseLeave.
  void DoMouseEnter(TfrxView* sender, TfrxComponent* previousObject, TfrxInteractiveEventsParams& eventParams);
  void DoMouseLeave(TfrxView* sender, Integer x, Integer y, TfrxComponent* nextObject,
                    TfrxInteractiveEventsParams& eventParams);
  void DoMouseUp(TfrxView* sender, Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                 TfrxInteractiveEventsParams& eventParams);
  TfrxClickObjectEvent OnClickObject;
  TfrxClickObjectEvent OnDblClickObject;
  TfrxMouseOverObjectEvent OnMouseOverObject;
  TfrxMouseOverObjectEvent OnMouseEnter;
  TfrxMouseOverObjectEvent OnMouseLeave;
  // A dataset's user name when DataSets lists it, else the "clDSNotIncl" text; empty for
  // nullptr.
  String GetAlias(TfrxDataSet* dataSet);
  // A settings store the caller frees: the registry-backed one for an IniFile under
  // "\Software\", else the ini file of that name.
  std::unique_ptr<rtl::TCustomIniFile> GetIniFile();
  ui::TTimer* Timer() const { return FTimer.get(); }

  rtl::TNotifyEvent OnBeginDoc;
  rtl::TNotifyEvent OnEndDoc;
  rtl::TNotifyEvent OnPreview;
  rtl::TNotifyEvent OnPrintReport;
  rtl::TNotifyEvent OnAfterPrintReport;
  rtl::TNotifyEvent OnClosePreview;
  rtl::TNotifyEvent OnBeforeConnect;
  rtl::TNotifyEvent OnAfterDisconnect;
  rtl::TNotifyEvent OnAfterScriptCompile;
  // Names of script procedures; stored and loaded, never run.
  const String& OnRunDialogs() const { return FOnRunDialogs; }
  void SetOnRunDialogs(const String& value) { FOnRunDialogs = value; }
  const String& OnStartReport() const { return FOnStartReport; }
  void SetOnStartReport(const String& value) { FOnStartReport = value; }
  const String& OnStopReport() const { return FOnStopReport; }
  void SetOnStopReport(const String& value) { FOnStopReport = value; }
  const String& OnReportPrint() const { return FOnReportPrint; }
  void SetOnReportPrint(const String& value) { FOnReportPrint = value; }

  // --- Persistence ---
  // Report XML. Errors of the read go to Errors and are reported by NewSilentMode; options
  // a load may not change keep their values; the password is asked for unless Reloading.
  void LoadFromStream(rtl::TStream* stream) override;
  // The password is stored lowered by 10 per code unit (a scramble, no protection) and
  // comes back, as does Preview, also when writing fails.
  void SaveToStream(rtl::TStream* stream, bool saveChildren = true, bool saveDefaultValues = false,
                    bool useGetAncestor = false) override;
  // Whether the file exists. A missing file changes nothing: False, or the file stream's
  // error with exceptionIfNotFound.
  bool LoadFromFile(const String& fileName, bool exceptionIfNotFound = false);
  void SaveToFile(const String& fileName);
  bool LoadFromFilter(TfrxCustomIOTransport* filter, const String& fileName);
  bool SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName);
  // Reads or writes the named stream of the filter; the filter is closed in every case.
  // The result is whether the last read got through the component tree.
  bool ProcessIOTransport(TfrxCustomIOTransport* filter, const String& fileName, TfrxFilterAccess access);
  // One data page named "Data", first among the pages, holding every dialog component.
  void CheckDataPage();
  // The parent report's object of that name (the parent report itself for the report's
  // own name); ancestor is left alone without a parent report.
  void GetAncestor(const String& name, rtl::TPersistent*& ancestor);
  bool ReadNestedProperty(TfrxXMLItem* item) override;
  void WriteNestedProperties(TfrxXMLItem* item, TfrxComponent* ancestor) override;

  // The parent report's file; setting it loads the parent into this report and keeps a
  // copy as ParentReportObject. A parent already being loaded (a cycle) is refused with
  // an Errors line.
  const String& ParentReport() const { return FParentReport; }
  void SetParentReport(const String& value);
  TfrxReport* ParentReportObject() const { return FParentReportObject.get(); }
  // Makes the template (a report file) this report's parent and keeps this report's own
  // objects, datasets, variables, styles and script on top of it. False, with the report
  // unchanged, for the report's own file, a template that cannot be loaded, or a name
  // clash the inherit-error window cancels.
  bool InheritFromTemplate(const String& templName, TfrxInheriteMode inheriteMode = imDefault);
  // Loads a parent report by name instead of the file lookup; answers whether it did.
  TfrxLoadTemplateEvent OnLoadTemplate;
  // Loads the report of a detail link before its file is tried.
  TfrxLoadDetailTemplateEvent OnLoadDetailTemplate;
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& value) { FFileName = value; }
  // True only while PrepareReport reads its saved definition back.
  bool Reloading() const { return FReloading; }
  TfrxCustomPreview* Preview() const { return FPreview; }
  // Attaching a control initialises it with the report and its prepared pages.
  void SetPreview(TfrxCustomPreview* value);
  const String& IniFile() const { return FIniFile; }
  void SetIniFile(const String& value) { FIniFile = value; }
  bool OldStyleProgress() const { return FOldStyleProgress; }
  void SetOldStyleProgress(bool value) { FOldStyleProgress = value; }
  bool ShowProgress() const { return FShowProgress; }
  void SetShowProgress(bool value) { FShowProgress = value; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  // --- Expressions and the script name space (frxClassScript.cpp) ---
  // Calc's script argument for calls a script makes through Report.Calc: errors then read
  // "Error in Calc expression:" and do not reach Errors.
  static script::TfsScript* const CalcFromScript;
  // Sets up the script for a run: the report's objects under their names, "Report",
  // "PreviewPages", "Engine", "Outline", "Value", "Self" and the functions Get, Set, IIF,
  // SUM, AVG, MIN, MAX and COUNT served by activeReport (nullptr: this report). Nothing is
  // compiled. False when a parent report's script fails.
  bool PrepareScript(TfrxReport* activeReport = nullptr);
  // Points the script's object items, "Value" and "Self" at the objects of the tree now
  // loaded, after the tree was replaced (a reload); a parent report object read with the
  // tree gets its objects' names in its script again, as the preparation gave them.
  void UpdateScriptObjects();
  // The value of an expression: a dataset field, system variable or variable directly,
  // anything else through a cached wrapper function. Errors go to Errors after the
  // current object's name and raise an exception with that text.
  rtl::Variant Calc(const String& expr, script::TfsScript* aScript = nullptr);
  // The direct name lookup of Calc and Get; false when nothing answers.
  bool GetNamedValue(const String& name, rtl::Variant& value);
  // funcName is a full declaration ("function F(X: Integer): Integer"); calls reach
  // OnUserFunction.
  void AddFunction(const String& funcName, const String& category = {}, const String& description = {});
  // The dataset of DataSets with that user name, ignoring case; nullptr when none.
  TfrxDataSet* GetDataset(const String& alias);
  // Splits alias."field": the alias before the first full stop followed by a double quote,
  // the field between the quotes. Without such a pair nullptr and an empty field.
  void GetDatasetAndField(const String& complexName, TfrxDataSet*& dataSet, String& field);

  script::TfsScript* Script() const { return FScript; }
  TfrxExpressionCache* ExpressionCache() const { return FExpressionCache.get(); }
  bool CaseSensitiveExpressions() const;
  void SetCaseSensitiveExpressions(bool value);
  const String& CurObject() const { return FCurObject; }
  void SetCurObject(const String& value) { FCurObject = value; }
  // The names of the system variables; the position selects the value.
  rtl::TStrings& SysVariables() { return FSysVariables; }
  // The script variables "Value" and "Self" of the last preparation.
  rtl::Variant LocalValue() const;
  void SetLocalValue(const rtl::Variant& value);
  TfrxComponent* SelfValue() const;
  // The object is forgotten when it is freed.
  void SetSelfValue(TfrxComponent* value);
  const String& ScriptLanguage() const { return FScriptLanguage; }
  void SetScriptLanguage(const String& value) { FScriptLanguage = value; }
  // While the report is written with StoreInDFM off: an empty list, so no script is stored.
  rtl::TStrings* ScriptText() const;
  void SetScriptText(rtl::TStrings* value) { FScriptText.Assign(value); }
  TfrxGetValueEvent OnGetValue;
  TfrxNewGetValueEvent OnNewGetValue;
  TfrxUserFunctionEvent OnUserFunction;
  // Dispatch of the script procedure an object names for an event. Script handlers never
  // run in this system, so both do nothing and params come back as passed; the notify
  // dispatch is the one point where every object event passes, open to a report that
  // watches them; the same holds for the events that hand their arguments over.
  virtual void DoNotifyEvent(rtl::TObject* obj, const String& eventName, bool runAlways = false);
  virtual void DoParamEvent(const String& eventName, rtl::Variant& params, bool runAlways = false);

 protected:
  // A freed dataset leaves the report's lists.
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  // "Datasets", "Variables" and "Style" in form descriptions, unless StoreInDFM is off.
  void DefineProperties(rtl::TFiler& filer) override;
  // After a form description was read: the datasets named by DataSets are found.
  void Loaded() override;

 private:
  void bindDataSets();
  // Path of a parent report named relative to this report's folder or the program's.
  String resolveParentPath(const String& value) const;
  // Puts back the state InheritFromTemplate started from.
  void restoreFrom(TfrxReport* copy, const String& parentReport, std::unique_ptr<TfrxReport> parentObject);
  // Flags as inherited the objects, variables and styles the parent report object holds.
  void markInherited();
  // Hands the parent report object over (to be freed or kept) and points the script back
  // at the outer name space it had before, so that it never reaches into a freed script;
  // the expressions compiled against the parent's script are dropped with it.
  std::unique_ptr<TfrxReport> takeParentReportObject();
  // UpdateScriptObjects for the report whose objects the names stand for: activeReport's
  // object of the same name where it has one (a parent report object's names serve its
  // derived report), else this report's own.
  void updateScriptObjects(TfrxReport* activeReport);
  bool iniFileStored() const { return FIniFile != u"\\Software\\Zari Razaziz"; }

 private:
  rtl::TStringList FErrors;
  std::unique_ptr<TfrxEngineOptions> FEngineOptions = std::make_unique<TfrxEngineOptions>();
  std::unique_ptr<TfrxPreviewOptions> FPreviewOptions = std::make_unique<TfrxPreviewOptions>();
  std::unique_ptr<TfrxPrintOptions> FPrintOptions = std::make_unique<TfrxPrintOptions>();
  std::unique_ptr<TfrxReportOptions> FReportOptions = std::make_unique<TfrxReportOptions>(this);
  std::unique_ptr<TfrxVariables> FVariables;
  std::unique_ptr<TfrxDrawText> FDrawText;
  std::unique_ptr<TfrxReportDataSets> FDataSets;
  std::unique_ptr<TfrxReportDataSets> FEnabledDataSets;
  std::unique_ptr<TfrxStyles> FStyles;
  TfrxXMLSerializer* FSerializer = nullptr;
  TfrxCustomDesigner* FDesigner = nullptr;
  rtl::TComponent* FPreviewForm = nullptr;
  bool FStoreInDFM = true;
  std::unique_ptr<TfrxCustomEngine> FEngine;
  std::unique_ptr<TfrxCustomPreviewPages> FMainPreviewPages;
  TfrxCustomPreviewPages* FPreviewPages = nullptr;
  bool FTerminated = false;
  String FParentReport;
  std::unique_ptr<TfrxReport> FParentReportObject;
  String FFileName;
  bool FReloading = false;
  bool FStreamLoaded = false;
  // Loads of this report in progress: more than one while a parent is read into it.
  Integer loadDepth_ = 0;
  TfrxCustomPreview* FPreview = nullptr;
  String FIniFile = u"\\Software\\Zari Razaziz";
  bool FOldStyleProgress = false;
  bool FShowProgress = true;
  bool FModified = false;
  std::unique_ptr<ui::TTimer> FTimer;
  String FOnRunDialogs;
  String FOnStartReport;
  String FOnStopReport;
  String FOnReportPrint;
  TfrxDataSet* FDataSet = nullptr;
  String FDataSetName;
  bool FDotMatrixReport = false;
  rtl::TStringList FDrillState;
  std::unique_ptr<TfrxProgressWindow> FProgress;
  rtl::TStringList FFakeScriptText;

  // Expressions.
  void resetScriptNames();
  void registerScriptFunctions(TfrxReport* activeReport);
  // Calls of functions AddFunction added: OnUserFunction.
  script::TfsCallMethodEvent userFunctionHandler();
  bool getSystemVariable(const String& name, rtl::Variant& value);
  rtl::Variant callGet(const String& name, rtl::Variant& params);
  rtl::Variant callMacro(const String& name, const rtl::Variant& params);
  // A script item naming a freed object is cleared.
  void forgetScriptObject(rtl::TComponent* component);

  std::unique_ptr<script::TfsScript, rtl::FreeObject> ownScript_;
  // The report's script; a parent report lends its own to a derived report's objects.
  script::TfsScript* FScript = nullptr;
  script::TfsScript* FSaveParentScript = nullptr;
  std::unique_ptr<TfrxExpressionCache> FExpressionCache;
  rtl::TStringList FSysVariables;
  // The per-thread indexes of the system variables asked for; renewed when the list changes.
  TfrxCacheStamp sysVariableIndexesStamp_;
  String FCurObject;
  script::TfsCustomVariable* FLocalValue = nullptr;
  script::TfsCustomVariable* FSelfValue = nullptr;
  String FScriptLanguage = u"RuzuzoZerize";
  rtl::TStringList FScriptText;
  // Variables whose expression is being evaluated: one met again refers to itself.
  std::vector<String> evaluatingVariables_;
};

// Expressions compiled once as wrapper functions "fr3f" + number of the report's script
// language into a script of the cache's own, found again by their text.
class TfrxExpressionCache {
 public:
  explicit TfrxExpressionCache(script::TfsScript* mainScript);
  ~TfrxExpressionCache();
  TfrxExpressionCache(const TfrxExpressionCache&) = delete;
  TfrxExpressionCache& operator=(const TfrxExpressionCache&) = delete;

  // Forgets every wrapper; numbering starts again at 0.
  void Clear();
  // The expression's value with aScript as the parent name space. A compile error gives
  // Null and errorMsg "Error in expression '<expression>': <message>" and is not cached,
  // so the next new expression reuses its number; a run-time error gives its message.
  rtl::Variant Calc(const String& expression, String& errorMsg, script::TfsScript* aScript);
  bool CaseSensitive() const { return FCaseSensitive; }
  // Changing it forgets the wrappers, whose keys depend on it.
  void SetCaseSensitive(bool value);
  const String& ScriptLanguage() const { return FScriptLanguage; }
  void SetScriptLanguage(const String& value) { FScriptLanguage = value; }
  script::TfsScript* Script() const { return FScript.get(); }

 private:
  String key(const String& expression) const;

  std::map<String, script::TfsCustomVariable*> FExpressions;
  script::TfsScript* FMainScript;
  std::unique_ptr<script::TfsScript, rtl::FreeObject> FScript;
  String FScriptLanguage = u"RuzuzoZerize";
  bool FCaseSensitive = false;
  // The per-thread wrappers by exact text; renewed whenever the wrappers are freed.
  TfrxCacheStamp wrappersStamp_;
};

// A named-node tree on which transports keep their streams and containers.

class TfrxNode : public rtl::TObject {
  VELMORA_CLASS(TfrxNode, rtl::TObject)

 public:
  using TfrxNodeChanging = std::function<void(const String& name, bool useRemoveList, rtl::TObject* object)>;

  TfrxNode();
  // Leaves the parent, then frees the children and an owned object.
  ~TfrxNode() override;

  TfrxNode* Add(const String& name, rtl::TObject* object = nullptr);
  Integer Count() const { return FNodesList.Count(); }
  // In name order.
  TfrxNode* GetNode(Integer index) const;
  TfrxNode* Find(const rtl::TObject* object, bool searchInChilds = false) const;
  TfrxNode* Find(const String& name, bool searchInChilds = false) const;
  TfrxNode* GetRoot();
  // Takes a direct child out (the caller owns it) and lowers the file counts.
  void RemoveNode(TfrxNode* node);
  void Clear();

  TfrxNode* Parent() const { return FParent; }
  const rtl::Variant& Data() const { return FData; }
  void SetData(const rtl::Variant& value) { FData = value; }
  rtl::TObject* ObjectData() const { return FObjectData; }
  // A replaced object the node owns is freed.
  void SetObjectData(rtl::TObject* value);
  const String& Name() const { return FName; }
  // The parent lists the node under its new name.
  void SetName(const String& value);
  const String& OriginalName() const { return FOriginalName; }
  void SetOriginalName(const String& value);
  bool OwnObject() const { return FOwnObject; }
  void SetOwnObject(bool value) { FOwnObject = value; }
  TfrxFilterAccess FilterAccess() const { return FFilterAccess; }
  void SetFilterAccess(TfrxFilterAccess value) { FFilterAccess = value; }
  Integer FilesCount() const { return FFilesCount; }
  TfrxNodeChanging OnAddItem;
  TfrxNodeChanging OnRemoveItem;

 private:
  void addFiles(Integer delta);
  Integer indexOfNode(const TfrxNode* node) const;

  TfrxNode* FParent = nullptr;
  rtl::TStringList FNodesList;
  rtl::Variant FData;
  rtl::TObject* FObjectData = nullptr;
  String FName;
  String FOriginalName;
  bool FOwnObject = true;
  TfrxFilterAccess FFilterAccess = faWrite;
  Integer FFilesCount = 0;
};

// Registers the classes of this unit with the class registry; start-up of frxClass.
void RegisterReportClasses();

}  // namespace velmora::report

#include "report/core/frxClassViews.h"
