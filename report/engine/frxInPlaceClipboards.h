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

class TfrxInPlaceMemoCopyPasteEditor : public TfrxInPlaceBaseCopyPasteEditor {
  VELMORA_CLASS(TfrxInPlaceMemoCopyPasteEditor, TfrxInPlaceBaseCopyPasteEditor)

 public:
  using TfrxInPlaceBaseCopyPasteEditor::TfrxInPlaceBaseCopyPasteEditor;

  // As text only. Into a buffer: the lines joined with blanks, as UTF-16 code units; else
  // the text, lines joined with CR LF, to the clipboard.
  void CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                   TfrxCopyPasteType copyAs) override;
  // The clipboard's text, or with a buffer and no selection the buffer's text (its
  // byte-order mark chooses the encoding).
  void PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                    TfrxCopyPasteType pasteAs) override;
  bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                        TfrxCopyPasteType pasteAs) override;
  TfrxCopyPasteType DefaultContentType() override { return cptText; }
};

class TfrxInPlacePictureCopyPasteEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TfrxInPlacePictureCopyPasteEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;

  // The picture to the clipboard; an empty picture raises EInvalidGraphic.
  void CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                   TfrxCopyPasteType copyAs) override;
  // The clipboard's picture into this picture, or into every selected picture when more
  // than one object is selected.
  void PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams, rtl::TMemoryStream* buffer,
                    TfrxCopyPasteType pasteAs) override;
  bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                        TfrxCopyPasteType pasteAs) override;
};

// The copy and paste editors join the editors registry for text objects and pictures, in
// the preview and the designer.
void RegisterInPlaceClipboards();

}  // namespace velmora::report
