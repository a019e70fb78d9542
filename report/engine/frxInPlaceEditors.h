#pragma once
// Editing a text object's content in place: a borderless edit box over the object as the
// page is drawn. Alt+click in the preview (or the text tool) opens it; leaving it or
// Ctrl+Enter stores a changed text and reports the change once, Esc leaves the text as it
// was. Also the two editors registered for the designer only: a data-field drop-down and
// a drop target for fields dragged onto objects and master data bands.

#include <cstdint>
#include <memory>

#include "report/core/frxClassEditors.h"

namespace velmora::ui {
class TListBox;
class TMemo;
}

namespace velmora::report {

class TfrxInPlaceMemoEditorBase : public TfrxInPlaceEditor {
  VELMORA_CLASS(TfrxInPlaceMemoEditorBase, TfrxInPlaceEditor)

 public:
  explicit TfrxInPlaceMemoEditorBase(rtl::TComponent* owner);
  ~TfrxInPlaceMemoEditorBase() override;

  bool HasCustomEditor() override { return true; }
  // The edit box over the object at the current scale and page offsets, filled from the
  // object, focused.
  void EditInPlace(rtl::TComponent* parent, const graphics::TRect& rect) override;
  // Closes an open edit; whether it stored a changed text.
  bool EditInPlaceDone() override;
  // Closes any open edit, then opens one for the text tool, or for Alt in the preview on an
  // object that allows editing there. Never reports the event handled.
  bool DoMouseUp(Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                 TfrxInteractiveEventsParams& eventParams) override;
  // The page does not scroll under an open edit.
  bool DoMouseWheel(rtl::TShiftState shift, Integer wheelDelta, const graphics::TPoint& mousePos,
                    TfrxInteractiveEventsParams& eventParams) override;
  // Closing an applied edit asks for a refresh.
  void FinalizeUI(TfrxInteractiveEventsParams& eventParams) override;

  ui::TMemo* InPlaceMemo() const { return FInPlaceMemo.get(); }
  // Whether the box's text changed since it was filled.
  bool MemoModified() const { return FModified; }

 protected:
  virtual void LoadEditText() {}
  virtual void StoreEditText() {}
  virtual std::unique_ptr<ui::TMemo, rtl::FreeObject> CreateMemoControl() = 0;
  // Makes the box through CreateMemoControl (which a constructor cannot reach in its own
  // base) and wires its keys and exit; the derived constructor calls it.
  void SetUpMemoControl();
  void SetMemoModified(bool value) { FModified = value; }

 private:
  void closeEdit();

  std::unique_ptr<ui::TMemo, rtl::FreeObject> FInPlaceMemo;
  bool FEdited = false;
  bool FModified = false;
  bool FLoading = false;
  bool FClosing = false;
};

class TfrxInPlaceTextEditorBase : public TfrxInPlaceMemoEditorBase {
  VELMORA_CLASS(TfrxInPlaceTextEditorBase, TfrxInPlaceMemoEditorBase)

 public:
  explicit TfrxInPlaceTextEditorBase(rtl::TComponent* owner);

 protected:
  std::unique_ptr<ui::TMemo, rtl::FreeObject> CreateMemoControl() override;
};

class TfrxInPlaceMemoEditor : public TfrxInPlaceTextEditorBase {
  VELMORA_CLASS(TfrxInPlaceMemoEditor, TfrxInPlaceTextEditorBase)

 public:
  using TfrxInPlaceTextEditorBase::TfrxInPlaceTextEditorBase;

 protected:
  // The object's text without its final line break, its font at the current scale, its
  // word wrap, and its horizontal alignment (a justified text shows centred).
  void LoadEditText() override;
  void StoreEditText() override;
};

class TfrxPopupForm;
class TfrxDataSet;

// For the designer: a drop-down of the data set's fields at the top right of a text object
// or picture inside a data band with a data set, and a drop target for fields dragged from
// a data tree (a tree view whose nodes carry their data set in Data and the field name as
// text; a node without data set stands for its text).
class TfrxInPlaceDataFiledEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TfrxInPlaceDataFiledEditor, TfrxInPlaceEditor)

 public:
  static constexpr Integer kButtonSize = 16;
  // The image of the field list's items in the main button images.
  static constexpr Integer kFieldImage = 54;
  static constexpr Integer kDropImage = 111;

  using TfrxInPlaceEditor::TfrxInPlaceEditor;
  ~TfrxInPlaceDataFiledEditor() override;

  // The button shows while the object lies in a data band with a data set.
  void InitializeUI(TfrxInteractiveEventsParams& eventParams) override;
  void FinalizeUI(TfrxInteractiveEventsParams& eventParams) override;
  bool HasCustomEditor() override { return true; }
  void DrawCustomEditor(graphics::TCanvas* canvas, const graphics::TRect& rect) override;
  // A press on the button opens the field list under it.
  bool DoMouseDown(Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                   TfrxInteractiveEventsParams& eventParams) override;
  bool DoCustomDragOver(rtl::TObject* source, Integer x, Integer y, ui::TDragState state, bool& accept,
                        TfrxInteractiveEventsParams& eventParams) override;
  bool DoCustomDragDrop(rtl::TObject* source, Integer x, Integer y, TfrxInteractiveEventsParams& eventParams) override;

  // The open field list; nullptr when closed.
  TfrxPopupForm* PopupForm() const { return FPopupForm; }
  ui::TListBox* ListBox() const { return FListBox; }
  // The button's place at the top right of the object, in the page's pixels (as the mouse
  // events come).
  graphics::TRect ButtonRect() const;

 private:
  void openPopup(TfrxInteractiveEventsParams& eventParams);
  void chooseField();

  TfrxPopupForm* FPopupForm = nullptr;
  std::uint64_t FPopupId = 0;
  ui::TListBox* FListBox = nullptr;
  TfrxDataSet* FDataSet = nullptr;
  bool FDrawDropDown = false;
  bool FDrawButton = false;
  bool FDRawDragDrop = false;
  graphics::TRect FRect{};
};

// For the designer: fields dragged from a data tree over the strip above a master data
// band go, one node each, to the band's objects tagged with the node's place in the
// selection (IndexTag 1 for the first).
class TfrxInPlaceBandEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TfrxInPlaceBandEditor, TfrxInPlaceEditor)

 public:
  static constexpr Integer kDropImage = 112;

  using TfrxInPlaceEditor::TfrxInPlaceEditor;

  void FinalizeUI(TfrxInteractiveEventsParams& eventParams) override;
  bool HasCustomEditor() override { return true; }
  void DrawCustomEditor(graphics::TCanvas* canvas, const graphics::TRect& rect) override;
  bool DoCustomDragOver(rtl::TObject* source, Integer x, Integer y, ui::TDragState state, bool& accept,
                        TfrxInteractiveEventsParams& eventParams) override;
  bool DoCustomDragDrop(rtl::TObject* source, Integer x, Integer y, TfrxInteractiveEventsParams& eventParams) override;

  // Whether a point in the page's pixels lies on the strip above the band: from its top
  // less its header height to its top, within its width.
  bool InDropStrip(Integer x, Integer y) const;

 private:
  bool FDrawDragDrop = false;
};

// The in-place memo editor (preview and designer) and the designer-only editors join the
// editors registry, after the clipboard editors.
void RegisterInPlaceEditors();

}  // namespace velmora::report
