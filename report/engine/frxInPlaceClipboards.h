#pragma once
// Clipboard copy and paste of report objects in the preview: a text object's text, a
// picture, or a selection of text objects laid out as rows and columns of tab-separated
// text (CR LF between rows), read and written in reading order whatever the selection
// order.

#include "report/core/frxClassEditors.h"

namespace velmora::report {

// Copies and pastes a selection of two or more objects as one grid of text, each object
// through its own class's editors; a single object goes to the single forms.
class TfrxInPlaceBaseCopyPasteEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TfrxInPlaceBaseCopyPasteEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;

  void CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams,
                       rtl::TMemoryStream* buffer, TfrxCopyPasteType copyAs) override;
  void PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                        rtl::TMemoryStream* buffer, TfrxCopyPasteType pasteAs) override;
};

class TfrxCustomMemoView;
class TfrxPictureView;

// Copy and paste of one kind of object (View): other objects are passed over, and a paste
// asks the preview to redraw and marks the report modified.
template <class Base, class View>
class TfrxViewCopyPasteEditor : public Base {
 public:
  using Base::Base;

  void CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                   TfrxCopyPasteType copyAs) final;
  void PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                    TfrxCopyPasteType pasteAs) final;

 protected:
  virtual void copyView(View& view, rtl::TMemoryStream* buffer, TfrxCopyPasteType copyAs) = 0;
  virtual void pasteView(View& view, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer) = 0;
};

extern template class TfrxViewCopyPasteEditor<TfrxInPlaceBaseCopyPasteEditor, TfrxCustomMemoView>;
extern template class TfrxViewCopyPasteEditor<TfrxInPlaceEditor, TfrxPictureView>;

class TfrxInPlaceMemoCopyPasteEditor
    : public TfrxViewCopyPasteEditor<TfrxInPlaceBaseCopyPasteEditor, TfrxCustomMemoView> {
  VELMORA_CLASS(TfrxInPlaceMemoCopyPasteEditor, TfrxInPlaceBaseCopyPasteEditor)

 public:
  using TfrxViewCopyPasteEditor::TfrxViewCopyPasteEditor;

  bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                        TfrxCopyPasteType pasteAs) override;
  TfrxCopyPasteType DefaultContentType() override { return cptText; }

 protected:
  // As text only. Into a buffer: the lines joined with blanks, as UTF-16 code units; else
  // the text, lines joined with CR LF, to the clipboard.
  void copyView(TfrxCustomMemoView& memo, rtl::TMemoryStream* buffer, TfrxCopyPasteType copyAs) override;
  // The clipboard's text, or with a buffer and no selection the buffer's text (its
  // byte-order mark chooses the encoding).
  void pasteView(TfrxCustomMemoView& memo, TfrxInteractiveEventsParams& eventParams,
                 rtl::TMemoryStream* buffer) override;
};

class TfrxInPlacePictureCopyPasteEditor : public TfrxViewCopyPasteEditor<TfrxInPlaceEditor, TfrxPictureView> {
  VELMORA_CLASS(TfrxInPlacePictureCopyPasteEditor, TfrxInPlaceEditor)

 public:
  using TfrxViewCopyPasteEditor::TfrxViewCopyPasteEditor;

  bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                        TfrxCopyPasteType pasteAs) override;

 protected:
  // The picture to the clipboard; an empty picture raises EInvalidGraphic.
  void copyView(TfrxPictureView& picture, rtl::TMemoryStream* buffer, TfrxCopyPasteType copyAs) override;
  // The clipboard's picture into this picture, or into every selected picture when more
  // than one object is selected.
  void pasteView(TfrxPictureView& picture, TfrxInteractiveEventsParams& eventParams,
                 rtl::TMemoryStream* buffer) override;
};

// The copy and paste editors join the editors registry for text objects and pictures, in
// the preview and the designer.
void RegisterInPlaceClipboards();

}  // namespace velmora::report
