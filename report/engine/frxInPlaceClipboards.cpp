/*
 * Copies and pastes report objects through the clipboard, a group of them as a grid of text and a
 * single one in its own form. Group copy and group paste both sort the selection by position and
 * walk it with the same row and column tests, so a copied grid and a pasted one are laid out
 * alike. During the walk the event's selection list is set to null, which makes each object's
 * editor take its single path and exchange text through a stream instead of the clipboard.
 * Pictures go through the clipboard itself.
 */
#include "report/engine/frxInPlaceClipboards.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/Clipbrd.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"

namespace velmora::report {

using namespace rtl;

namespace {

// Where an object lies on its page; a selection's cells are compared in these units.
struct TCell {
  Extended Left = 0, Top = 0, Right = 0, Bottom = 0;
};

TCell cellOf(TfrxComponent* component) {
  const Extended left = component->AbsLeft();
  const Extended top = component->AbsTop();
  return {left, top, left + component->Width(), top + component->Height()};
}

// The cell keeps its row and takes the object's columns.
void moveColumns(TCell& cell, TfrxComponent* component) {
  const TCell own = cellOf(component);
  cell.Left = own.Left;
  cell.Right = own.Right;
}

// The upper edge belongs to the row and the lower one does not: with Top 10 and Bottom 30 an
// object at 29 joins the row and one at 30 starts the next. Only the object's top is tested, so
// its height plays no part.
bool insideRow(const TCell& cell, Extended top) { return top >= cell.Top && top < cell.Bottom; }
bool insideColumn(const TCell& cell, Extended left) { return left >= cell.Left && left < cell.Right; }

// Top first, then left, through the text keys "0"/"1" (sign) + |value| as "%9.2f"; objects
// at the same place keep their selection order.
std::vector<TfrxComponent*> SortByPosition(const TfrxSelectedObjectsList& selection) {
  std::vector<std::pair<String, TfrxComponent*>> keyed;
  for (Integer i = 0; i < selection.Count(); ++i) {
    auto* component = static_cast<TfrxComponent*>(selection.Items(i));
    auto part = [](Extended value) {
      // Padding to nine characters makes text order follow number order, because a blank sorts
      // before a digit; without it 40.00 would come before 5.00. Positions are compared to two
      // decimals, so a smaller difference counts as the same place.
      return (value < 0 ? u"0" : u"1") + Format(u"%9.2f", {static_cast<double>(std::fabs(value))});
    };
    keyed.emplace_back(part(component->AbsTop()) + part(component->AbsLeft()), component);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TfrxComponent*> sorted;
  for (const auto& entry : keyed) sorted.push_back(entry.second);
  return sorted;
}

void appendUnits(TMemoryStream& buffer, const String& text) {
  buffer.Write(text.data(), static_cast<Integer>(text.size() * sizeof(char16_t)));
}

// The clipboard's text split into the fields of a grid: a field ends at a TAB or at a CR LF
// (the CR stays in the field); the last one runs to the end of the text.
class TFieldCursor {
 public:
  explicit TFieldCursor(String text) : text_(std::move(text)) {}

  String Next() {
    const std::size_t start = pos_;
    // Cleared first, so that only a field just ended by a TAB reports one. From A TAB B CR LF C
    // the calls return A, then B with its CR, then C, and EndedAtTab is true only after A.
    endedAtTab_ = false;
    for (std::size_t i = start; i < text_.size(); ++i) {
      if (text_[i] == u'\t') {
        endedAtTab_ = true;
        pos_ = i + 1;
        return text_.substr(start, i - start);
      }
      // A line feed without a carriage return before it is ordinary text and stays in the field.
      if (text_[i] == u'\n' && i > 0 && text_[i - 1] == u'\r') {
        pos_ = i + 1;
        return text_.substr(start, i - start);
      }
    }
    pos_ = text_.size();
    return text_.substr(start);
  }
  // Passes over the rest of the current row, TABs included.
  void SkipRow() {
    for (std::size_t i = pos_; i < text_.size(); ++i) {
      if (text_[i] == u'\n' && i > 0 && text_[i - 1] == u'\r') {
        pos_ = i + 1;
        return;
      }
    }
    pos_ = text_.size();
  }
  bool EndedAtTab() const { return endedAtTab_; }

 private:
  String text_;
  std::size_t pos_ = 0;
  bool endedAtTab_ = false;
};

// The manager of the object's class in the event's editors list, looked up again only
// when the class changes along the walk.
class TManagerWalk {
 public:
  explicit TManagerWalk(TfrxComponentEditorsList* editors) : editors_(editors) {}
  TfrxComponentEditorsManager* For(TfrxComponent* component) {
    if (component->ClassType() != lastClass_) {
      lastClass_ = component->ClassType();
      // A class without a manager is remembered as well, so its null answer is not looked up again
      // for the next object.
      manager_ = editors_ != nullptr ? editors_->FindEditorsManager(component) : nullptr;
    }
    return manager_;
  }

 private:
  TfrxComponentEditorsList* editors_;
  const TClassInfo* lastClass_ = nullptr;
  TfrxComponentEditorsManager* manager_ = nullptr;
};

bool isGroup(const TfrxInteractiveEventsParams& eventParams) {
  return eventParams.SelectionList != nullptr && eventParams.SelectionList->Count() > 1;
}

}  // namespace

// --- Groups -------------------------------------------------------------------------

void TfrxInPlaceBaseCopyPasteEditor::CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& eventParams,
                                                     TMemoryStream* buffer, TfrxCopyPasteType copyAs) {
  if (!isGroup(eventParams) || eventParams.EditorsList == nullptr) {
    TfrxInPlaceEditor::CopyGoupContent(copyFrom, eventParams, buffer, copyAs);
    return;
  }
  const std::vector<TfrxComponent*> sorted = SortByPosition(*eventParams.SelectionList);
  // Each object is copied as a single one.
  const ui::TScopedValue<TfrxSelectedObjectsList*> single(eventParams.SelectionList, nullptr);
  TManagerWalk managers(eventParams.EditorsList);
  TMemoryStream text;
  TCell cell = cellOf(sorted.front());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    TfrxComponent* component = sorted[i];
    if (i > 0) {
      // Row first: a new row takes its cell from this object, so the column test below finds an
      // object of positive width inside it and adds no TAB. Objects a and b side by side with c
      // below them give a TAB b CR LF c.
      if (!insideRow(cell, component->AbsTop())) {
        cell = cellOf(component);
        appendUnits(text, u"\r\n");
      }
      if (!insideColumn(cell, component->AbsLeft())) {
        moveColumns(cell, component);
        appendUnits(text, u"\t");
      }
    }
    // An object without a manager adds no text, but its separators are already written, so later
    // objects keep their columns.
    if (TfrxComponentEditorsManager* manager = managers.For(component)) {
      manager->CopyContent(component, eventParams, &text, cptText);
    }
  }
  ui::Clipboard().SetAsText(
      String(reinterpret_cast<const char16_t*>(text.Memory()), static_cast<std::size_t>(text.Size()) / 2));
}

void TfrxInPlaceBaseCopyPasteEditor::PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                                                      TMemoryStream* buffer, TfrxCopyPasteType pasteAs) {
  if (!isGroup(eventParams)) {
    TfrxInPlaceEditor::PasteGoupContent(pasteTo, eventParams, buffer, pasteAs);
    return;
  }
  const std::vector<TfrxComponent*> sorted = SortByPosition(*eventParams.SelectionList);
  TFieldCursor fields(ui::Clipboard().AsText());
  const ui::TScopedValue<TfrxSelectedObjectsList*> single(eventParams.SelectionList, nullptr);
  TManagerWalk managers(eventParams.EditorsList);
  TMemoryStream field;
  TCell cell = cellOf(sorted.front());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    TfrxComponent* component = sorted[i];
    String value;
    if (i == 0) {
      value = fields.Next();
    } else if (insideRow(cell, component->AbsTop())) {
      // An object in the column of the one before gets nothing, and so does one beyond the end of
      // a shorter clipboard row. With three objects in a row and the text A TAB B CR LF C, the
      // third keeps its text and C goes to the next row.
      if (!insideColumn(cell, component->AbsLeft()) && fields.EndedAtTab()) {
        moveColumns(cell, component);
        value = fields.Next();
      }
    } else {
      cell = cellOf(component);
      // A clipboard row wider than the selection's row: its rest belongs to no object.
      if (fields.EndedAtTab()) fields.SkipRow();
      value = fields.Next();
    }
    TfrxComponentEditorsManager* manager = managers.For(component);
    // An empty field leaves the object's text as it was.
    if (manager == nullptr || value.empty()) continue;
    // The byte-order mark tells the loading side that UTF-16 follows.
    appendUnits(field, u"\xFEFF");
    appendUnits(field, value);
    manager->PasteContent(component, eventParams, &field, cptText);
    field.Clear();
  }
}

template <class Base, class View>
void TfrxViewCopyPasteEditor<Base, View>::CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams&,
                                                      TMemoryStream* buffer, TfrxCopyPasteType copyAs) {
  if (auto* view = dynamic_cast<View*>(copyFrom)) copyView(*view, buffer, copyAs);
}

template <class Base, class View>
void TfrxViewCopyPasteEditor<Base, View>::PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& eventParams,
                                                       TMemoryStream* buffer, TfrxCopyPasteType) {
  if (auto* view = dynamic_cast<View*>(pasteTo)) pasteView(*view, eventParams, buffer);
  eventParams.Refresh = true;
  eventParams.Modified = true;
}

// The member bodies stand in this file and the header declares these two instances extern, so they
// have to be instantiated here for other units to link. A new pair of base and view needs a line
// in both places.
template class TfrxViewCopyPasteEditor<TfrxInPlaceBaseCopyPasteEditor, TfrxCustomMemoView>;
template class TfrxViewCopyPasteEditor<TfrxInPlaceEditor, TfrxPictureView>;

// --- Text objects -------------------------------------------------------------------

void TfrxInPlaceMemoCopyPasteEditor::copyView(TfrxCustomMemoView& memo, TMemoryStream* buffer,
                                              TfrxCopyPasteType copyAs) {
  if (copyAs != cptText) return;
  const TfrxWideStrings& lines = *memo.Lines();
  String text;
  for (Integer i = 0; i < lines.Count(); ++i) {
    // Blanks in a buffer, because a CR LF inside an object's text would read as the end of a grid
    // row.
    if (i > 0) text += buffer != nullptr ? u" " : u"\r\n";
    text += lines.Strings(i);
  }
  if (buffer != nullptr) {
    // Moved to the end so that the texts and separators of earlier objects stay.
    buffer->SetPosition(buffer->Size());
    appendUnits(*buffer, text);
  } else {
    ui::Clipboard().SetAsText(text);
  }
}

void TfrxInPlaceMemoCopyPasteEditor::pasteView(TfrxCustomMemoView& memo, TfrxInteractiveEventsParams& eventParams,
                                               TMemoryStream* buffer) {
  // A selection, even of one object, means the text comes from the clipboard; the group paste
  // clears the selection and so reaches the buffer branch.
  if (buffer == nullptr || eventParams.SelectionList != nullptr) {
    memo.SetText(ui::Clipboard().AsText());
  } else {
    // The writer left the position behind the text, so reading has to start over from the first
    // byte.
    buffer->SetPosition(0);
    memo.Lines()->LoadFromStream(buffer);
  }
}

bool TfrxInPlaceMemoCopyPasteEditor::IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&,
                                                      TfrxCopyPasteType) {
  return ui::Clipboard().HasFormat(ui::CF_UNICODETEXT) || ui::Clipboard().HasFormat(ui::CF_TEXT);
}

// --- Pictures -----------------------------------------------------------------------

void TfrxInPlacePictureCopyPasteEditor::copyView(TfrxPictureView& picture, TMemoryStream*, TfrxCopyPasteType) {
  ui::Clipboard().Assign(picture.Picture());
}

void TfrxInPlacePictureCopyPasteEditor::pasteView(TfrxPictureView& picture, TfrxInteractiveEventsParams& eventParams,
                                                  TMemoryStream*) {
  if (!isGroup(eventParams)) {
    ui::Clipboard().AssignTo(*picture.Picture());
    return;
  }
  // The picture passed in gets the image here only as a member of the selection; selected objects
  // of other kinds are skipped.
  for (Integer i = 0; i < eventParams.SelectionList->Count(); ++i) {
    auto* selected = dynamic_cast<TfrxPictureView*>(static_cast<TfrxComponent*>(eventParams.SelectionList->Items(i)));
    if (selected != nullptr) ui::Clipboard().AssignTo(*selected->Picture());
  }
}

bool TfrxInPlacePictureCopyPasteEditor::IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&,
                                                         TfrxCopyPasteType) {
  ui::TClipboard& clipboard = ui::Clipboard();
  return clipboard.HasFormat(ui::CF_PICTURE) || clipboard.HasFormat(ui::CF_BITMAP) ||
         clipboard.HasFormat(ui::CF_METAFILEPICT);
}

void RegisterInPlaceClipboards() {
  TfrxComponentEditorsClasses& registry = GetComponentEditorsRegistry();
  registry.Register(TfrxMemoView::StaticClass(), {&TfrxInPlaceMemoCopyPasteEditor::StaticClass()});
  registry.Register(TfrxPictureView::StaticClass(), {&TfrxInPlacePictureCopyPasteEditor::StaticClass()});
}

}  // namespace velmora::report
