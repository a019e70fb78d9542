#pragma once
// Editing a text object's content in place: a borderless edit box over the object as the
// page is drawn. Alt+click in the preview (or the text tool) opens it; leaving it or
// Ctrl+Enter stores a changed text and reports the change once, Esc leaves the text as it
// was. Also the two editors registered for the designer only.

#include <memory>

#include "report/core/frxClassEditors.h"

namespace velmora::ui {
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

// Registered for the designer only. No designer exists in this system, so no view ever
// makes one; the classes hold their place in the registry and its settings file.
class TfrxInPlaceDataFiledEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TfrxInPlaceDataFiledEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;
};

class TfrxInPlaceBandEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TfrxInPlaceBandEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;
};

// The in-place memo editor (preview and designer) and the designer-only editors join the
// editors registry, after the clipboard editors.
void RegisterInPlaceEditors();

}  // namespace velmora::report
