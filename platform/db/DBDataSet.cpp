/*
 * Keeps a window of records in memory over a database cursor and moves it, edits through it and
 * reports changes. Slots 0 to recordCount_ - 1 of buffers_ hold rows and the slot after them is a
 * spare that the next read fills; activeRecord_ is the row the user stands on, currentRecord_ the
 * slot the cursor was last placed on. Moving and editing first settle a pending edit through
 * CheckBrowseMode, then change the ring, then send a data event that HandleDataEvent passes to the
 * data sources. Opening must build the ring before rows can be read, and Resync rebuilds it from
 * the cursor after a post, cancel, delete or refresh.
 */
#include <algorithm>

#include "platform/db/DB.h"
#include "platform/rtl/Strings.h"

namespace velmora::db {

using namespace velmora::rtl;

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      fields_(this),
      aggFields_(this),
      fieldList_(this),
      fieldDefs_(std::make_unique<TFieldDefs>(this)),
      constraints_(std::make_unique<TCheckConstraints>(this)) {}

TDataSet::~TDataSet() {
  // Also reached by a plain delete, without BeforeDestruction: fields and sources let go
  // of this dataset before its members are gone.
  state_ = dsInactive;
  // Fields may outlive the dataset, so they lose their pointer to it while the field lists still
  // exist.
  releaseFields();
  // Loops over a copy, because a source that detaches is erased from dataSources_ by
  // removeDataSource.
  for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) source->SetDataSet(nullptr);
  freeBuffers();
}

void TDataSet::BeforeDestruction() {
  Destroying();
  if (Active()) {
    // The object is still whole here: a derived dataset's cursor close runs, so it can free
    // what a pending insert or edit holds.
    state_ = dsInactive;
    // Closes directly instead of through SetActive, so neither close events nor a state change go
    // out from an object that is being destroyed.
    DeactivateCursor();
  }
  releaseFields();
  TComponent::BeforeDestruction();
}

void TDataSet::releaseFields() {
  // Walks the flat list, so that children of object fields let go of the dataset as well as the
  // top-level fields.
  for (TField* field : FieldList()) field->dataSet_ = nullptr;
  fields_.Clear();
  fieldList_.Clear();
  fieldListStale_ = true;
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  try {
    // SetActive stored the wish in streamedActive_ while properties were being read; the dataset
    // opens here, once its other properties are in place.
    if (streamedActive_) SetActive(true);
  } catch (Exception& error) {
    HandleOpenException(error);
  }
}

// A bare throw passes on the exception being handled, so this may run only inside a catch block,
// as in Loaded.
void TDataSet::HandleOpenException(Exception&) { throw; }

// ---------------------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool value) {
  // While the component is being read, opening would work with half-loaded properties, so the
  // value is kept for Loaded.
  if (ComponentState().Contains(csReading)) {
    streamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    doEvent(BeforeOpen);
    try {
      ActivateCursor(false);
    } catch (...) {
      // A failed open is undone by the normal close path. InternalClose therefore also runs after
      // an InternalOpen that threw, and has to cope with a partly opened cursor.
      SetState(dsInactive);
      DeactivateCursor();
      throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    // An empty dataset has no row to arrive on, so the scroll event is left out.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    bool destroying = ComponentState().Contains(csDestroying);
    if (!destroying) doEvent(BeforeClose);
    // The state changes before the cursor closes, so listeners hear of the closing while the
    // buffers still exist.
    SetState(dsInactive);
    DeactivateCursor();
    if (!destroying) doEvent(AfterClose);
  }
}

void TDataSet::ActivateCursor(bool infoQuery) {
  // An info query fills the field definitions and leaves the cursor closed and the ring unbuilt.
  if (infoQuery) {
    PrepareFieldDefs();
    return;
  }
  openCursor();
}

void TDataSet::DeactivateCursor() { closeCursor(); }

void TDataSet::DoAfterOpen() { doEvent(AfterOpen); }

void TDataSet::openCursor() {
  // Must be noted before InternalOpen: if opening creates fields, the count no longer tells
  // whether the dataset came with its own.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  // GetBookmark uses this as a vector size, so a negative value is raised to 0.
  bookmarkSize_ = std::max(bookmarkSize_, 0);
  updateBufferCount();
  // Set last, because filling the ring can go through ActivateBuffers, which clears bof_.
  bof_ = true;
}

void TDataSet::closeCursor() {
  blockReadSize_ = 0;
  // The rows are forgotten and their memory freed before InternalClose, while the cursor is still
  // open.
  ClearBuffers();
  freeBuffers();
  bufferCount_ = 0;
  InternalClose();
}

void TDataSet::freeBuffers() {
  for (TRecordBuffer& buffer : buffers_)
    if (buffer != nullptr) FreeDataSetBuffer(buffer);
  buffers_.clear();
  bufferCount_ = 0;
}

TRecordBuffer TDataSet::AllocDataSetBuffer() {
  // Released by FreeDataSetBuffer when the ring shrinks or the dataset closes.
  return new std::uint8_t[static_cast<std::size_t>(RecordBufferSize())]();
}

void TDataSet::FreeDataSetBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// ---------------------------------------------------------------------------------------
// The ring

void TDataSet::updateBufferCount() {
  // The ring is as large as the greediest link wants, and at least one row. Links asking for 1, 5
  // and 12 rows give 12, which SetBufferCount turns into 13 buffers with the spare.
  Integer count = 1;
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->links_) count = std::max(count, link->bufferCount_);
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(Integer count) {
  // The size already fits, so it is enough to top up the ring with rows that can still be fetched.
  if (count == bufferCount_ && !buffers_.empty()) {
    if (IsDataOpen()) GetNextRecords();
    return;
  }
  if (count < bufferCount_ && recordCount_ > 0 && activeRecord_ >= count) {
    // Keep the active record inside the smaller ring by dropping the oldest rows.
    Integer drop = activeRecord_ - count + 1;
    std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.begin() + recordCount_ + 1);
    recordCount_ -= drop;
    activeRecord_ -= drop;
    // Links count their first visible row in ring slots, so they shift by the same number to keep
    // showing the same records.
    for (TDataSource* source : dataSources_)
      for (TDataLink* link : source->links_) link->firstRecord_ -= drop;
    CursorPosChanged();
  }
  if (recordCount_ > count) {
    // The rows beyond the new end move behind the spare buffer and are freed with it.
    std::swap(buffers_[static_cast<std::size_t>(count)], buffers_[static_cast<std::size_t>(recordCount_)]);
    recordCount_ = count;
    CursorPosChanged();
  }
  // One more than the row count, because a read needs a free buffer even when the ring is full.
  std::size_t wanted = static_cast<std::size_t>(count) + 1;
  while (buffers_.size() > wanted) {
    FreeDataSetBuffer(buffers_.back());
    buffers_.pop_back();
  }
  while (buffers_.size() < wanted) buffers_.push_back(AllocDataSetBuffer());
  bufferCount_ = count;
  if (IsDataOpen()) GetNextRecords();
  // Runs after the ring has its new size and rows, since links derive their visible range from
  // both.
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->links_) link->updateRange();
}

TRecordBuffer TDataSet::ActiveBuffer() const { return Buffers(activeRecord_); }

TRecordBuffer TDataSet::Buffers(int index) const {
  // The bound is the number of buffers, not of rows, so the spare slot can be asked for too.
  // Outside it, or with the ring freed, the result is null.
  if (index < 0 || index >= static_cast<int>(buffers_.size())) return nullptr;
  return buffers_[static_cast<std::size_t>(index)];
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  // No slot has index -1, so the next SetCurrentRecord really moves the cursor instead of taking
  // it as already there.
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  // Expects the record just read to lie in slot 0. With no rows the spare is slot 0; Resync moves
  // it there first.
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::moveBuffer(int from, int to) {
  if (from == to) return;
  auto first = buffers_.begin();
  // Only the pointers move, not the record contents. From A, B, C, D, moving 0 to 3 gives B, C, D,
  // A, and moving 3 to 0 gives D, A, B, C.
  if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
  else std::rotate(first + to, first + from, first + from + 1);
}

void TDataSet::SetCurrentRecord(Integer index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = Buffers(index);
  // The flag tells how to find the place again: a row with a position of its own is looked up,
  // while one marked bfBOF or bfEOF, as beginInsertAppend does, stands for an end of the data.
  switch (ReadBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      SetToRecordData(buffer);
      break;
    case bfBOF:
      GoToFirstData();
      break;
    case bfEOF:
      GoToLastData();
      break;
  }
  // Noted after the move, so that a move that throws does not leave the slot marked as reached.
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // A record just inserted at the end is not yet behind the cursor.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ && ReadBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // Reads into the spare, so a failed read leaves the rows as they were.
  bool ok = ReadRecordData(buffers_[static_cast<std::size_t>(recordCount_)], mode, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // The ring is full: the oldest row moves to the end and becomes the spare. With room for 3, A,
    // B, C and the new D become B, C, D and spare A. activeRecord_ keeps its index and so now
    // points at the following record.
    moveBuffer(0, recordCount_);
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  bool ok = ReadRecordData(buffers_[static_cast<std::size_t>(recordCount_)], gmPrior, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The new row goes in front. If there is room, the active index moves up with its record: A, B
    // with A active becomes Z, A, B with index 1. If the ring is full, the last row becomes the
    // spare and the index stays, now naming the record before.
    moveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

Integer TDataSet::GetNextRecords() {
  Integer count = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
  return count;
}

Integer TDataSet::GetPriorRecords() {
  Integer count = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
  // With rmExact the record under the cursor must still exist, or an error is raised. Otherwise
  // the following and then the preceding record may take its place, as after a delete, and the
  // ring is emptied when neither can be read.
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (ReadRecordData(spare, gmCurrent, true) != grOK) DatabaseError(u"Record not found", this);
  } else if (ReadRecordData(spare, gmCurrent, false) != grOK && ReadRecordData(spare, gmNext, false) != grOK &&
             ReadRecordData(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows to fetch above the found one: half the ring when centring, so 5 of 11,
  // otherwise as many as stood above before, which keeps the row on its screen line. It must be
  // worked out before ActivateBuffers resets activeRecord_.
  Integer count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  moveBuffer(recordCount_, 0);
  ActivateBuffers();
  // The destructor sends the change event on the way out, also when a fetch below throws, since
  // the ring has already changed by then.
  struct Notify {
    TDataSet* self;
    ~Notify() { self->DataEvent(deDataSetChange, 0); }
  } notify{this};
  while (count > 0 && GetPriorRecord()) --count;
  // Fills downwards first. Close to the end of the data too few rows follow, and the remaining
  // room is filled from above.
  GetNextRecords();
  GetPriorRecords();
}

// ---------------------------------------------------------------------------------------
// Moving

bool TDataSet::IsEmpty() const { return activeRecord_ >= recordCount_; }

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // Has to leave the cursor before the first record, because the gmNext read that follows is
    // expected to deliver that record.
    GoToFirstData();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // The first row read cleared bof_ in ActivateBuffers, so it is set again after the fetch.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // The counterpart of First: the cursor must stand behind the last record, so that the first
    // gmPrior read delivers it. GetPriorRecord then raises activeRecord_ with each row put in
    // front, which keeps the last record active.
    GoToLastData();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

Integer TDataSet::MoveNextRecord(Integer distance) {
  // Posts or cancels a pending edit even if the move then turns out to be impossible.
  CheckBrowseMode();
  Integer moved = 0;
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    DoBeforeScroll();
    // Counts how far the rows shifted within the ring: down to negative when moving forward, up
    // when moving back. In a full ring of 3 with row 2 active, moving by 2 reads two records,
    // leaves activeRecord_ at 2 and reports -2.
    Integer scroll = 0;
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          // Taken before the fetch, which may itself fill the last free slot.
          bool full = recordCount_ == bufferCount_;
          if (!GetNextRecord()) {
            // Standing on the last record does not set eof_; a failed attempt to go past it does.
            eof_ = true;
            break;
          }
          if (full) --scroll;
          else ++activeRecord_;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          bool full = recordCount_ == bufferCount_;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          ++scroll;
          // While there was room, GetPriorRecord moved the active index along with the old record,
          // so it is taken back to slot 0, where the new one lies.
          if (!full) --activeRecord_;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scroll);
      throw;
    }
    DataEvent(deDataSetScroll, scroll);
    DoAfterScroll();
  }
  // Signed, and nearer to zero than the request when an end of the data was reached.
  return moved;
}

void TDataSet::Refresh() {
  doEvent(BeforeRefresh);
  CheckBrowseMode();
  // Places the cursor on the active record, so that Resync looks for that record again after the
  // data were reloaded.
  UpdateCursorPos();
  try {
    RefreshData();
  } catch (...) {
    // A refresh that failed may have closed the dataset: there is nothing to show then.
    if (Active()) Resync({});
    throw;
  }
  Resync({});
  doEvent(AfterRefresh);
}

TBookmark TDataSet::GetBookmark() const {
  TBookmark bookmark;
  // A row not yet posted is flagged other than bfCurrent and yields an empty bookmark, which
  // GotoBookmark ignores.
  if ((state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
      ReadBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    bookmark.resize(static_cast<std::size_t>(bookmarkSize_));
    ReadBookmarkData(ActiveBuffer(), bookmark);
  }
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  GoToBookmarkData(bookmark);
  // Without rmExact a neighbouring record is accepted if the one at the bookmark cannot be read.
  Resync({rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

Integer TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

void TDataSet::DisableControls() {
  // Calls nest. The outermost one notes the state and the event with which EnableControls will
  // bring the links up to date.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  // Events held back meanwhile are not replayed; one catch-up event replaces them. It is
  // deDataSetChange, or deLayoutChange if the layout changed or the dataset closed in between, so
  // closing and reopening ends in a layout event.
  if (--disableCount_ == 0) {
    if (disableState_ != state_) DataEvent(deUpdateState, 0);
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
  }
}

// ---------------------------------------------------------------------------------------
// States

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  // A new state starts unmodified. The early return above means that setting the same state again
  // keeps the flag.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  // Changes state_ without an event, and a depth above zero keeps HandleDataEvent from passing
  // events on to sources. Callers must pair it with RestoreState, on exceptions too.
  TDataSetState previous = state_;
  state_ = state;
  ++tempStateDepth_;
  return previous;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  if (tempStateDepth_ > 0) --tempStateDepth_;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(u"Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(u"Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(u"Cannot modify a read-only dataset", this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Asks for values still held in controls first. Writing them can set modified_ through
      // deFieldChange, so the choice between Post and Cancel has to come after it.
      UpdateRecord();
      if (modified_) Post();
      else Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Editing

void TDataSet::runWithErrorLoop(void (TDataSet::*operation)(), const TDataSetErrorEvent& handler) {
  // Each attempt puts the cursor back on the active record first. The handler decides after a
  // database error: daFail, also the default without a handler, rethrows, daAbort ends through
  // Abort, and another answer tries again. Other exceptions pass straight through.
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (handler) handler(this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::beginInsertAppend(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  doEvent(BeforeInsert);
  DoBeforeScroll();
  if (append) {
    // Appending gives up the current window. The new row takes slot 0 and is marked bfEOF, so
    // GetPriorRecords starts from the end of the data and pushes the new row down below the last
    // records.
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitBuffer(buffer);
    WriteBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
  } else {
    // Must be read before the shift, since the active slot then holds the new row.
    TBookmark current = GetBookmark();
    // The spare slides into the active place: A, B, C with B active becomes A, new, B, C. In a
    // full ring of 3, C drops out and becomes the spare.
    moveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitBuffer(buffer);
    if (recordCount_ == 0) WriteBookmarkFlag(buffer, bfBOF);
    else WriteBookmarkData(buffer, current);
    if (recordCount_ < bufferCount_) ++recordCount_;
  }
  InsertData();
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The new-record event failed: back to browsing, where Resync rebuilds the ring from the
    // cursor and so drops the unfinished row.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Default values set during DoOnNewRecord may have marked the row as modified. Clearing the flag
  // lets CheckBrowseMode cancel a row the user has not touched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  doEvent(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() { beginInsertAppend(false); }

void TDataSet::Append() { beginInsertAppend(true); }

void TDataSet::InitBuffer(TRecordBuffer buffer) {
  InitRecordData(buffer);
  ResetCalcFields(buffer);
  // InitBuffer leaves the row marked bfInserted; beginInsertAppend replaces the mark where the row
  // stands for an end of the data.
  WriteBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { doEvent(OnNewRecord); }

void TDataSet::DoBeforeScroll() { doEvent(BeforeScroll); }

void TDataSet::DoAfterScroll() { doEvent(AfterScroll); }

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // There is no record to edit, so a new one is started.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  doEvent(BeforeEdit);
  runWithErrorLoop(&TDataSet::EditData, OnEditError);
  // Also points calcBuffer_ at the active row, whether or not there are calculated fields.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  doEvent(AfterEdit);
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(u"Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::PostData() {
  for (TField* field : fields_) {
    // Calculated, lookup and read-only fields are exempt, because the user cannot fill them in.
    // The focus moves to the empty field before the error is raised.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(u"Field '%s' must have a value", {field->DisplayName()}, this);
    }
  }
}

void TDataSet::Post() {
  UpdateRecord();
  // UpdateRecord also accepts dsSetKey, where there is no record to write.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  doEvent(BeforePost);
  // If this fails, the state has not changed yet, so the row stays in edit or insert and can be
  // corrected.
  runWithErrorLoop(&TDataSet::PostData, OnPostError);
  SetState(dsBrowse);
  Resync({});
  doEvent(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  doEvent(BeforeCancel);
  UpdateCursorPos();
  CancelData();
  SetState(dsBrowse);
  // Reads the row again from the cursor, which overwrites the values typed into its buffer.
  Resync({});
  doEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A row still being inserted is not in the data yet, so giving it up is enough.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(u"Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode, 0);
  doEvent(BeforeDelete);
  DoBeforeScroll();
  runWithErrorLoop(&TDataSet::DeleteData, OnDeleteError);
  SetState(dsBrowse);
  // When the deleted record can no longer be read, the one after it takes its place, or the one
  // before if it was the last.
  Resync({});
  doEvent(AfterDelete);
  DoAfterScroll();
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  // Values go to fields by position. Surplus values are ignored, and fields without a value keep
  // what the new-record event gave them.
  for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(fields_.Count()); ++i)
    fields_[static_cast<int>(i)]->AssignValue(values[i]);
  Post();
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(fields_.Count()); ++i)
    fields_[static_cast<int>(i)]->AssignValue(values[i]);
  Post();
}

TUpdateStatus TDataSet::UpdateStatus() const { return state_ == dsInsert ? usInserted : usUnmodified; }

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TDataSetState saved = SetTempState(state);
  try {
    field->SetAsVariant(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

Variant TDataSet::FieldValue(TField* field) {
  // A field being validated reads the value on its way in, which only the field knows.
  if (field->dataSet_ != this || field->validating_) return field->GetAsVariant();
  return ReadFieldValue(field);
}

Variant TDataSet::ReadFieldValue(TField* field) { return field->GetAsVariant(); }

void TDataSet::ReadStateFieldValue(TDataSetState state, TField* field, Variant& value) {
  TDataSetState saved = SetTempState(state);
  try {
    value = field->GetAsVariant();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

void TDataSet::SetBlockReadSize(Integer value) {
  if (value > 0) {
    CheckActive();
    // In this state HandleDataEvent sends nothing to the sources, so links are not updated for
    // each record; returning to dsBrowse announces the new state again.
    SetState(dsBlockRead);
  } else if (state_ == dsBlockRead) {
    SetState(dsBrowse);
  }
  blockReadSize_ = value;
}

// ---------------------------------------------------------------------------------------
// Events to sources and links

void TDataSet::HandleDataEvent(TDataEvent event, NativeInt info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      // Calculated and lookup fields are not stored with the record, so changing them does not
      // make it count as modified.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      if (state_ != dsSetKey && autoCalcFields_) GetCalcFields(ActiveBuffer());
      if (field->OnChange) field->OnChange(field);
      break;
    }
    case deFieldListChange:
      fieldListStale_ = true;
      break;
    case dePropertyChange:
      fieldDefs_->SetUpdated(false);
      break;
    default:
      break;
  }
  if (event == deDataSetChange || event == deDataSetScroll) {
    // Comes before the checks below, so nested datasets follow their parent even while controls
    // are disabled.
    for (TDataSet* nested : nestedDataSets_)
      if (nested->Active()) nested->DataEvent(deParentScroll, 0);
  }
  if (tempStateDepth_ > 0) return;
  if (disableCount_ == 0 && state_ != dsBlockRead) {
    // Iterates over a copy, as a source may attach or detach while it handles the event.
    for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) source->dataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // Other events are dropped while controls are off, but a closing or a layout change is
    // remembered for EnableControls.
    enableEvent_ = deLayoutChange;
  }
}

void TDataSet::addDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  // The new source may bring links that show more rows, so the ring is measured again; removing a
  // source can shrink it.
  if (Active()) updateBufferCount();
}

void TDataSet::removeDataSource(TDataSource* source) {
  std::erase(dataSources_, source);
  if (Active()) updateBufferCount();
}

bool TDataSet::IsLinkedTo(TDataSource* source) const {
  // Follows the chain from source to dataset to that dataset's own source. If the source shows a
  // detail whose master is this dataset, the second step finds it, which reveals a circular link.
  while (source != nullptr) {
    TDataSet* dataSet = source->DataSet();
    if (dataSet == nullptr) return false;
    if (dataSet == this) return true;
    source = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>&, std::vector<TField*>&) {}

// ---------------------------------------------------------------------------------------
// Calculated fields

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (buffer == nullptr) return;
  // The buffer is what the calculated-fields state reads, calculated fields or not.
  calcBuffer_ = buffer;
  // calcFieldsSize_ covers calculated and lookup fields; internally calculated ones have no share
  // in it and are looked for separately.
  bool anyCalc = calcFieldsSize_ > 0 ||
                 std::any_of(fields_.begin(), fields_.end(), [](TField* f) { return f->FieldKind() == fkInternalCalc; });
  if (!anyCalc) return;
  TDataSetState saved = SetTempState(dsCalcFields);
  try {
    // Old results are cleared first and lookups filled next, so an OnCalcFields handler can
    // already use the lookup values.
    ResetCalcFields(buffer);
    for (TField* field : fields_)
      if (field->FieldKind() == fkLookup) calculateLookup(field);
    doEvent(OnCalcFields);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

void TDataSet::calculateLookup(TField* field) {
  TDataSet* lookup = field->LookupDataSet();
  // Without an open lookup dataset, or with a null key, the field keeps the value ResetCalcFields
  // left.
  if (lookup == nullptr || !lookup->Active()) return;
  Variant keys = GetFieldValue(field->KeyFields());
  if (VarIsNull(keys)) return;
  field->SetAsVariant(lookup->Lookup(field->LookupKeyFields(), keys, field->LookupResultField()));
}

// ---------------------------------------------------------------------------------------
// Fields

TField* TDataSet::FieldByName(const String& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(u"Field '%s' not found", {name}, this);
  return field;
}

namespace {
std::vector<String> splitNames(const String& names) {
  std::vector<String> result;
  std::size_t start = 0;
  // Runs up to and including the end, where the part is empty and skipped. "Id; Name;" gives Id,
  // then Name with its blank trimmed, and nothing for the closing semicolon.
  while (start <= names.size()) {
    std::size_t end = names.find(u';', start);
    if (end == String::npos) end = names.size();
    String name = Trim(names.substr(start, end - start));
    if (!name.empty()) result.push_back(name);
    start = end + 1;
  }
  return result;
}
}  // namespace

Variant TDataSet::GetFieldValue(const String& fieldNames) const {
  std::vector<String> names = splitNames(fieldNames);
  // One name gives the plain value, several give an array in the order of the names; SetFieldValue
  // takes the same two shapes.
  if (names.size() == 1) return FieldByName(names[0])->AsVariant();
  std::vector<Variant> values;
  for (const String& name : names) values.push_back(FieldByName(name)->AsVariant());
  return VarArrayOf(values);
}

void TDataSet::SetFieldValue(const String& fieldNames, const Variant& value) {
  std::vector<String> names = splitNames(fieldNames);
  if (names.size() == 1) {
    FieldByName(names[0])->SetAsVariant(value);
    return;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    FieldByName(names[i])->SetAsVariant(VarArrayGet(value, {static_cast<Integer>(i)}));
}

std::vector<String> TDataSet::GetFieldNames() const {
  std::vector<String> names;
  for (TField* field : fields_) names.push_back(field->FieldName());
  return names;
}

TFieldDefList& TDataSet::FieldDefList() {
  if (!fieldDefList_) fieldDefList_ = std::make_unique<TFieldDefList>(this);
  return *fieldDefList_;
}

namespace {
void addFlat(TFields& list, TField* field) {
  // The parent is added before its children. DestroyFields relies on this order when it frees
  // backwards.
  list.Add(field);
  if (auto* object = dynamic_cast<TObjectField*>(field))
    for (TField* child : object->Fields()) addFlat(list, child);
}
}  // namespace

TFields& TDataSet::FieldList() {
  if (fieldListStale_) {
    fieldList_.Clear();
    for (TField* field : fields_) addFlat(fieldList_, field);
    fieldListStale_ = false;
  }
  return fieldList_;
}

TField* TDataSet::FindField(const String& name) const {
  if (TField* field = fields_.FindField(name)) return field;
  // Children of object fields are found by their full name only. The cast is needed because the
  // lookup may rebuild the cached flat list.
  for (TField* field : const_cast<TDataSet*>(this)->FieldList())
    if (field->ParentField() != nullptr && SameText(field->FullName(), name)) return field;
  return nullptr;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_->Count(); ++i) {
    TFieldDef* def = fieldDefs_->Items(i);
    if (def->DataType() == ftUnknown || def->Attributes().Contains(faHiddenCol) || def->FieldClass() == nullptr)
      continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  // Works on a copy, since the lists may change while fields are freed.
  std::vector<TField*> owned(FieldList().begin(), FieldList().end());
  // Sub-fields go before the object fields that hold them.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) TObject::Free(*it);
  fields_.Clear();
  fieldListStale_ = true;
}

void TDataSet::BindFields(bool binding) {
  // Also zeroed when unbinding, so GetCalcFields no longer counts on space for calculated fields.
  calcFieldsSize_ = 0;
  for (TField* field : FieldList()) {
    if (!binding) {
      field->SetFieldNo(0);
      continue;
    }
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      field->SetFieldNo(0);
      field->SetOffset(calcFieldsSize_);
      // Each field takes its data plus one byte: sizes 4 and 10 give offsets 0 and 5 and a total
      // of 16.
      calcFieldsSize_ += field->DataSize() + 1;
    } else {
      TFieldDef* def = FieldDefList().Find(field->FullName());
      if (def == nullptr) DatabaseErrorFmt(u"Field '%s' not found", {field->DisplayName()}, this);
      field->SetFieldNo(def->FieldNo());
      CheckFieldCompatibility(field, *def);
    }
  }
}

namespace {
int typeFamily(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return 1;
    case ftWideString:
    case ftFixedWideChar:
      return 2;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
      return 3;
    default:
      // Types outside the families match only themselves; the 100 keeps them apart from family
      // numbers 1 to 3. A memo field thus fits a blob column, but a string field does not fit a
      // wide string column.
      return 100 + type;
  }
}
}  // namespace

void TDataSet::CheckFieldCompatibility(TField* field, const TFieldDef& def) {
  if (typeFamily(field->DataType()) != typeFamily(def.DataType()))
    DatabaseErrorFmt(u"Type mismatch for field '%s', expecting: %s actual: %s",
                     {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def.DataType())}, this);
}

// ---------------------------------------------------------------------------------------
// Value forms

namespace {
bool needsConversion(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftBCD;
}
}  // namespace

bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  // A null buffer only asks whether there is a value, so there is nothing to convert.
  if (nativeFormat || buffer == nullptr || !needsConversion(field->DataType())) return GetFieldData(field, buffer);
  std::vector<std::uint8_t> native(static_cast<std::size_t>(field->ValueBufferSize()), 0);
  bool hasValue = GetFieldData(field, native.data());
  // Without a value the caller's buffer stays untouched.
  if (hasValue) ConvertData(field, native.data(), buffer, false);
  return hasValue;
}

bool TDataSet::GetFieldData(int fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  return field != nullptr && GetFieldData(field, buffer);
}

bool TDataSet::GetFieldData(TField* field, TBytes& buffer) {
  // The buffer grows to the needed size but is not cut down, so its size does not tell the length
  // of the value.
  buffer.resize(std::max(buffer.size(), static_cast<std::size_t>(field->ValueBufferSize())));
  return GetFieldData(field, buffer.data());
}

bool TDataSet::GetFieldData(int fieldNo, TBytes& buffer) {
  TField* field = FieldByNumber(fieldNo);
  return field != nullptr && GetFieldData(field, buffer);
}

bool TDataSet::GetFieldData(TField* field, TBytes& buffer, bool nativeFormat) {
  buffer.resize(std::max(buffer.size(), static_cast<std::size_t>(field->ValueBufferSize())));
  return GetFieldData(field, buffer.data(), nativeFormat);
}

void TDataSet::WriteFieldData(TField* field, const void* buffer, bool nativeFormat) {
  if (nativeFormat || buffer == nullptr || !needsConversion(field->DataType())) {
    WriteFieldData(field, buffer);
    return;
  }
  std::vector<std::uint8_t> native(static_cast<std::size_t>(field->ValueBufferSize()), 0);
  ConvertData(field, buffer, native.data(), true);
  WriteFieldData(field, native.data());
}

void TDataSet::WriteFieldData(TField* field, const TBytes& buffer) {
  // An empty array is passed as null, as the data pointer of an empty vector need not be null.
  WriteFieldData(field, buffer.empty() ? nullptr : buffer.data());
}

void TDataSet::WriteFieldData(TField* field, const TBytes& buffer, bool nativeFormat) {
  WriteFieldData(field, buffer.empty() ? nullptr : buffer.data(), nativeFormat);
}

void TDataSet::ConvertData(TField* field, const void* source, void* dest, bool toNative) {
  // Both spans use this size, so source and dest must each hold at least ValueBufferSize bytes,
  // even for a shorter value.
  auto size = static_cast<std::size_t>(field->ValueBufferSize());
  std::span<const std::uint8_t> in(static_cast<const std::uint8_t*>(source), size);
  std::span<std::uint8_t> out(static_cast<std::uint8_t*>(dest), size);
  switch (field->DataType()) {
    case ftDate:
      // The native form is a whole day number, so a time of day is lost on the way in.
      if (toNative) WriteValue<Integer>(out, 0, DateTimeToTimeStamp(ReadValue<double>(in)).Date);
      else WriteValue<double>(out, 0, TimeStampToDateTime(TTimeStamp{0, ReadValue<Integer>(in)}));
      break;
    case ftTime:
      // The native form counts milliseconds since midnight: 0.25, which is 6:00, becomes 21600000.
      // On the way back DateDelta serves as the date, so the day part of the result is 0.
      if (toNative) WriteValue<Integer>(out, 0, DateTimeToTimeStamp(ReadValue<double>(in)).Time);
      else WriteValue<double>(out, 0, TimeStampToDateTime(TTimeStamp{ReadValue<Integer>(in), DateDelta}));
      break;
    case ftDateTime:
      // The native form is a count of milliseconds kept in a double, so finer fractions are lost.
      if (toNative)
        WriteValue<double>(out, 0, static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(ReadValue<double>(in)))));
      else
        WriteValue<double>(out, 0, TimeStampToDateTime(MSecsToTimeStamp(static_cast<Int64>(ReadValue<double>(in)))));
      break;
    case ftBCD:
      if (toNative) {
        TBcd bcd;
        // The field's Size gives the number of decimals. A value that does not fit raises an error
        // instead of being stored cut off.
        if (!CurrToBCD(ReadValue<Currency>(in), bcd, 32, field->Size())) throw EBcdOverflowException(u"BCD overflow");
        WriteValue<TBcd>(out, 0, bcd);
      } else {
        Currency value;
        if (!BCDToCurr(ReadValue<TBcd>(in), value)) throw EBcdOverflowException(u"BCD overflow");
        WriteValue<Currency>(out, 0, value);
      }
      break;
    default:
      std::memmove(dest, source, static_cast<std::size_t>(field->DataSize()));
      break;
  }
}

void TDataSet::ConvertData(TField* field, const TBytes& source, TBytes& dest, bool toNative) {
  // The copy can be padded to the size the spans need without touching the caller's data, and
  // source and dest may be the same array.
  TBytes input = source;
  input.resize(std::max(input.size(), static_cast<std::size_t>(field->ValueBufferSize())));
  dest.resize(std::max(dest.size(), static_cast<std::size_t>(field->ValueBufferSize())));
  ConvertData(field, input.data(), dest.data(), toNative);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  DatabaseError(u"Data type is not supported", this);
}

bool TDataSet::Locate(const String&, const Variant&, TLocateOptions) { return false; }

// With no search at this level, Null is the answer for a key that was not found, and
// calculateLookup stores it as the field's value.
Variant TDataSet::Lookup(const String&, const Variant&, const String&) { return Null(); }

bool TDataSet::FindFilteredRecord(bool, bool) { return false; }

}  // namespace velmora::db
