#pragma once
// Interactive in-place editors of report objects: the editor contract, the process-wide
// registry that says which editor classes serve which report object class in the preview
// and the designer, the per-view list of editor instances made from it, and the manager
// that fans one object's mouse, drag, draw, copy and paste events out to its editors.
//
// Lifetimes: an editors list lives as long as the view that made it and owns its managers
// and editor instances; managers only point at editors. An editor serves one object at a
// time and links that object to its manager; freeing either side unlinks the other.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Component.h"
#include "platform/ui/Controls.h"

namespace velmora::rtl {
class TCustomIniFile;
class TMemoryStream;
}  // namespace velmora::rtl

namespace velmora::report {

using rtl::Extended;
using rtl::Integer;
using rtl::String;

class TfrxComponent;
class TfrxComponentEditorsList;
class TfrxSelectedObjectsList;

enum TfrxCopyPasteType { cptDefault, cptText, cptImage, cptNative };
VELMORA_ENUM_TYPE(TfrxCopyPasteType, cptDefault, cptText, cptImage, cptNative)
enum TfrxComponentEditorVisibilityState { evPreview, evDesigner };
VELMORA_ENUM_TYPE(TfrxComponentEditorVisibilityState, evPreview, evDesigner)
// Stored as a small integer: 1 preview, 2 designer, 3 both.
using TfrxComponentEditorVisibility = rtl::EnumSet<TfrxComponentEditorVisibilityState, evDesigner>;
enum TfrxEventSender { esDesigner, esPreview };
VELMORA_ENUM_TYPE(TfrxEventSender, esDesigner, esPreview)
enum TfrxDesignTool { dtSelect, dtHand, dtZoom, dtText, dtFormat, dtEditor };
VELMORA_ENUM_TYPE(TfrxDesignTool, dtSelect, dtHand, dtZoom, dtText, dtFormat, dtEditor)
enum TfrxGridType { gt1pt, gt1cm, gt1in, gtDialog, gtChar, gtNone };
VELMORA_ENUM_TYPE(TfrxGridType, gt1pt, gt1cm, gt1in, gtDialog, gtChar, gtNone)

using TfrxOnFinishInPlaceEdit = std::function<void(rtl::TObject* sender, bool refresh, bool modified)>;

// Passed with every interactive event; handlers set Refresh, Modified and FireParentEvent.
struct TfrxInteractiveEventsParams {
  rtl::TObject* Sender = nullptr;
  bool Refresh = false;
  bool Modified = false;
  bool FireParentEvent = false;
  TfrxEventSender EventSender = esDesigner;
  TfrxOnFinishInPlaceEdit OnFinish;
  TfrxDesignTool EditMode = dtSelect;
  bool PopupVisible = false;
  bool EditRestricted = false;
  TfrxComponentEditorsList* EditorsList = nullptr;
  TfrxSelectedObjectsList* SelectionList = nullptr;
  Extended OffsetX = 0;
  Extended OffsetY = 0;
  Extended Scale = 0;
  bool GridAlign = false;
  TfrxGridType GridType = gt1pt;
  Extended GridX = 0;
  Extended GridY = 0;
};

// The base of in-place editors: every operation does nothing, and the event operations
// answer false ("not handled").
class TfrxInPlaceEditor : public rtl::TObject {
  VELMORA_CLASS(TfrxInPlaceEditor, rtl::TObject)

 public:
  using CreateArg = rtl::TComponent*;
  // owner: the window control the editor works in.
  explicit TfrxInPlaceEditor(rtl::TComponent* owner) : FOwner(owner) {}
  // Detaches from its object first.
  ~TfrxInPlaceEditor() override;

  virtual graphics::TRect GetActiveRect() { return {}; }
  virtual bool HasInPlaceEditor() { return false; }
  virtual bool HasCustomEditor() { return false; }
  virtual void DrawCustomEditor(graphics::TCanvas*, const graphics::TRect&) {}
  virtual bool FillData() { return false; }
  virtual void EditInPlace(rtl::TComponent*, const graphics::TRect&) {}
  // Whether an edit was applied.
  virtual bool EditInPlaceDone() { return false; }
  // Calls OnFinishInPlace with the current object once, then clears it.
  virtual void DoFinishInPlace(rtl::TObject* sender, bool refresh, bool modified);
  virtual bool DoCustomDragOver(rtl::TObject*, Integer, Integer, ui::TDragState, bool&, TfrxInteractiveEventsParams&) {
    return false;
  }
  virtual bool DoCustomDragDrop(rtl::TObject*, Integer, Integer, TfrxInteractiveEventsParams&) { return false; }
  virtual bool DoMouseMove(Integer, Integer, rtl::TShiftState, TfrxInteractiveEventsParams&) { return false; }
  virtual bool DoMouseUp(Integer, Integer, rtl::TMouseButton, rtl::TShiftState, TfrxInteractiveEventsParams&) {
    return false;
  }
  virtual bool DoMouseDown(Integer, Integer, rtl::TMouseButton, rtl::TShiftState, TfrxInteractiveEventsParams&) {
    return false;
  }
  virtual bool DoMouseWheel(rtl::TShiftState, Integer, const graphics::TPoint&, TfrxInteractiveEventsParams&) {
    return false;
  }
  virtual void InitializeUI(TfrxInteractiveEventsParams&) {}
  virtual void FinalizeUI(TfrxInteractiveEventsParams&) {}
  // The group forms run the single forms unless an editor copies groups its own way.
  virtual void CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams,
                               rtl::TMemoryStream* buffer, TfrxCopyPasteType copyAs);
  virtual void PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                                rtl::TMemoryStream* buffer, TfrxCopyPasteType pasteAs);
  virtual void CopyContent(TfrxComponent*, TfrxInteractiveEventsParams&, rtl::TMemoryStream*, TfrxCopyPasteType) {}
  virtual void PasteContent(TfrxComponent*, TfrxInteractiveEventsParams&, rtl::TMemoryStream*, TfrxCopyPasteType) {}
  virtual bool IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&, TfrxCopyPasteType) { return false; }
  virtual TfrxCopyPasteType DefaultContentType() { return cptDefault; }

  void SetOffset(Extended offsetX, Extended offsetY, Extended scale);

  TfrxComponent* Component() const { return FComponent; }
  // Switches the object served: a locked editor keeps its object (the new one loses its
  // manager link); otherwise an edit in progress is closed, the old object unlinked and
  // the new one linked to its manager in the editor's list.
  void SetComponent(TfrxComponent* value);
  TfrxComponent* ParentComponent() const { return FParentComponent; }
  void SetParentComponent(TfrxComponent* value) { FParentComponent = value; }
  TfrxOnFinishInPlaceEdit OnFinishInPlace;
  bool Locked() const { return FLocked; }
  TfrxComponentEditorsList* Editors() const { return FEditors; }
  TfrxSelectedObjectsList* Components() const { return FComponents; }
  rtl::TPersistent* ClipboardObject() const { return FClipboardObject; }
  void SetClipboardObject(rtl::TPersistent* value) { FClipboardObject = value; }
  rtl::TComponent* Owner() const { return FOwner; }
  const rtl::TClassInfo* ClassRef() const { return FClassRef; }
  Extended OffsetX() const { return FOffsetX; }
  Extended OffsetY() const { return FOffsetY; }
  Extended Scale() const { return FScale; }

 protected:
  void SetLocked(bool value) { FLocked = value; }

 private:
  friend class TfrxComponent;
  friend class TfrxComponentEditorsList;
  friend class TfrxComponentEditorsManager;

  TfrxComponent* FComponent = nullptr;
  TfrxComponent* FParentComponent = nullptr;
  rtl::TComponent* FOwner;
  const rtl::TClassInfo* FClassRef = nullptr;
  Extended FOffsetX = 0;
  Extended FOffsetY = 0;
  Extended FScale = 0;
  bool FLocked = false;
  TfrxComponentEditorsList* FEditors = nullptr;
  TfrxSelectedObjectsList* FComponents = nullptr;
  rtl::TPersistent* FClipboardObject = nullptr;
};

struct TfrxComponentEditorsRegItem {
  std::vector<const rtl::TClassInfo*> FEditorsGlasses;
  std::vector<TfrxComponentEditorVisibility> FEditorsVisibility;
  const rtl::TClassInfo* FComponentClass = nullptr;
};

// Fans one object's events out to the editors of its class in one editors list.
class TfrxComponentEditorsManager {
 public:
  explicit TfrxComponentEditorsManager(const rtl::TClassInfo* componentClass) : FComponentClass(componentClass) {}

  // The first editor's object; nullptr without editors.
  TfrxComponent* Component() const;
  void SetComponent(TfrxComponent* value);
  Integer Count() const { return static_cast<Integer>(FEditorsGlasses.size()); }
  TfrxInPlaceEditor* Editors(Integer index) const { return FEditorsGlasses.at(static_cast<std::size_t>(index)); }
  const rtl::TClassInfo* ComponentClass() const { return FComponentClass; }

  void SetOffset(Extended offsetX, Extended offsetY, Extended scale);
  // Each editor in turn until one handles the event; the answer of the last one asked.
  bool DoMouseDown(Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                   TfrxInteractiveEventsParams& eventParams);
  bool DoMouseMove(Integer x, Integer y, rtl::TShiftState shift, TfrxInteractiveEventsParams& eventParams);
  bool DoMouseUp(Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                 TfrxInteractiveEventsParams& eventParams);
  bool DoMouseWheel(rtl::TShiftState shift, Integer wheelDelta, const graphics::TPoint& mousePos,
                    TfrxInteractiveEventsParams& eventParams);
  bool DoCustomDragOver(rtl::TObject* source, Integer x, Integer y, ui::TDragState state, bool& accept,
                        TfrxInteractiveEventsParams& eventParams);
  bool DoCustomDragDrop(rtl::TObject* source, Integer x, Integer y, TfrxInteractiveEventsParams& eventParams);
  void DrawCustomEditor(graphics::TCanvas* canvas, const graphics::TRect& rect);
  // Every editor; each takes the event's selection as its own.
  void InitializeUI(TfrxInteractiveEventsParams& eventParams);
  void FinalizeUI(TfrxInteractiveEventsParams& eventParams);
  // A selection of two or more objects is copied as a group whatever the object allows;
  // a single object that forbids editing in the preview, or a restricted edit, stops it.
  void CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                   TfrxCopyPasteType copyAs = cptDefault);
  void PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                    TfrxCopyPasteType pasteAs = cptDefault);
  bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                        TfrxCopyPasteType pasteAs = cptDefault);
  // One rectangle per editor: its active rectangle moved to the object's absolute place.
  std::vector<graphics::TRect> EditorsActiveRects(TfrxComponent* component);
  // Whether a non-empty active rectangle, moved by objectRect's corner, holds the point.
  bool IsContain(const graphics::TRect& objectRect, Integer x, Integer y);
  void SetClipboardObject(rtl::TPersistent* object);

 private:
  friend class TfrxComponentEditorsList;
  template <class Call>
  bool forwardUntilHandled(Call call);

  Extended FOffsetX = 0;
  Extended FOffsetY = 0;
  Extended FScale = 0;
  std::vector<TfrxInPlaceEditor*> FEditorsGlasses;
  const rtl::TClassInfo* FComponentClass;
};

// The editor instances one view made: a manager per report object class, sharing one
// instance of an editor class among the classes it serves.
class TfrxComponentEditorsList {
 public:
  TfrxComponentEditorsList() = default;
  // Frees the managers, then the editors.
  ~TfrxComponentEditorsList();
  TfrxComponentEditorsList(const TfrxComponentEditorsList&) = delete;
  TfrxComponentEditorsList& operator=(const TfrxComponentEditorsList&) = delete;

  // A manager for the item's class with an instance of every editor class visible there.
  void CreateInstanceFromItem(const TfrxComponentEditorsRegItem* item, rtl::TComponent* owner,
                              TfrxComponentEditorVisibilityState visibility);
  // The manager of the component's class; nullptr when the class is not listed or its
  // manager has no editors.
  TfrxComponentEditorsManager* FindEditorsManager(const TfrxComponent* component) const;
  Integer Count() const { return static_cast<Integer>(managers_.size()); }
  TfrxComponentEditorsManager* Editors(Integer index) const { return managers_.at(static_cast<std::size_t>(index)).second.get(); }
  Integer EditorsInstancesCount() const { return static_cast<Integer>(FEditorsInstances.size()); }

 private:
  std::vector<std::pair<String, std::unique_ptr<TfrxComponentEditorsManager>>> managers_;
  std::vector<std::unique_ptr<TfrxInPlaceEditor, rtl::FreeObject>> FEditorsInstances;
};

// Which editor classes serve which report object classes, filled by units at start-up.
class TfrxComponentEditorsClasses {
 public:
  // Nothing for an empty editor list. Editors without a visibility of their own get both.
  void Register(const rtl::TClassInfo& componentClass, const std::vector<const rtl::TClassInfo*>& componentEditors,
                const std::vector<TfrxComponentEditorVisibility>& editorsVisibility = {});
  void UnRegister(const rtl::TClassInfo& componentClass);
  // Takes the editor class out of every entry.
  void UnRegisterEditor(const rtl::TClassInfo& editorClass);
  // Section: object class name; key: editor class name; value: the visibility (1, 2, 3).
  void SaveToIni(rtl::TCustomIniFile& iniFile) const;
  // Values other than 0 to 3 keep the current visibility.
  void LoadFromIni(rtl::TCustomIniFile& iniFile);
  std::unique_ptr<TfrxComponentEditorsList> CreateEditorsInstances(TfrxComponentEditorVisibilityState visibility,
                                                                   rtl::TComponent* owner) const;
  Integer Count() const { return static_cast<Integer>(items_.size()); }
  TfrxComponentEditorsRegItem* Editors(Integer index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
  // The entry of a class name (ignoring case); nullptr when none.
  TfrxComponentEditorsRegItem* Find(const String& className) const;

 private:
  std::vector<std::unique_ptr<TfrxComponentEditorsRegItem>> items_;
};

TfrxComponentEditorsClasses& GetComponentEditorsRegistry();

}  // namespace velmora::report
