#include <algorithm>
#include <memory>
#include <vector>

#include "dac/core/MemDS.h"

namespace velmora::dac {

// ---------------------------------------------------------------------------------------
// New-record defaults

void TMemDataSet::ApplyDefaultExpressions() {
  // Read-only fields take their default too: nobody else can fill them in.
  FInSettingDefaultExpressionValues = true;
  try {
    for (db::TField* field : Fields()) {
      String text = field->DefaultExpression();
      if (text.empty()) continue;
      if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'') text = text.substr(1, text.size() - 2);
      field->SetAsString(text);
    }
  } catch (...) {
    FInSettingDefaultExpressionValues = false;
    throw;
  }
  FInSettingDefaultExpressionValues = false;
}

// ---------------------------------------------------------------------------------------
// Deferred post

void TMemDataSet::FreeDeferredPostBuf() {
  FInDeferredPost = false;
  if (FOldDeferredPostBuf.empty()) return;
  if (FData != nullptr) FData->FreeComplexFields(FOldDeferredPostBuf.data(), false);
  FOldDeferredPostBuf.clear();
}

void TMemDataSet::DoPerformUpdate() {
  TDataSetUpdater* updater = FDataSetService != nullptr ? FDataSetService->Updater() : nullptr;
  if (updater == nullptr) return;
  if (State() == db::dsEdit) updater->DoUpdate();
  else updater->DoAppend();
}

void TMemDataSet::DeferredPost() {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  // Cached changes reach the database only through ApplyUpdates.
  if (FCachedUpdates) return;
  UpdateRecord();
  if (State() != db::dsEdit && State() != db::dsInsert) return;
  DataEvent(db::deCheckBrowseMode, 0);
  // The framework's own post step is exactly the required-field check.
  db::TDataSet::PostData();
  UpdateCursorPos();
  DoPerformUpdate();

  // Old values now read as written, so that the next write finds the row it changed.
  if (FOldDeferredPostBuf.empty()) FOldDeferredPostBuf.assign(static_cast<std::size_t>(FRecBufSize), 0);
  else FData->FreeComplexFields(FOldDeferredPostBuf.data(), false);
  std::copy_n(ActiveBuffer(), FRecBufSize, FOldDeferredPostBuf.begin());
  FData->CreateComplexFields(FOldDeferredPostBuf.data(), false);
  FData->CopyComplexFields(ActiveBuffer(), FOldDeferredPostBuf.data(), false);
  FInDeferredPost = true;
}

// ---------------------------------------------------------------------------------------
// Local constraints

void TMemDataSet::CreateConstraints() {
  if (FData == nullptr || !FData->Active()) return;

  TCRObjectList& records = FData->Constraints();
  records.Clear();
  for (Integer i = 0; i < Constraints().Count(); ++i) {
    const db::TCheckConstraint& item = *Constraints().Items(i);
    if (item.CustomConstraint.empty()) continue;
    records.Add(new TConstraint(FData.get(), item.CustomConstraint, item.ErrorMessage, true));
  }

  // Descriptors keep their constraint between runs while the list owns it: the list is
  // emptied without freeing, the ones still in use go back, and only the rest is freed.
  TCRObjectList& fieldList = FData->FieldConstraints();
  std::vector<rtl::TObject*> previous;
  while (fieldList.Count() > 0) previous.push_back(fieldList.Extract(fieldList.Items(fieldList.Count() - 1)));
  auto takeBack = [&](TFieldConstraint* constraint) {
    auto at = std::find(previous.begin(), previous.end(), constraint);
    if (at == previous.end()) return false;
    previous.erase(at);
    return true;
  };
  const Integer descCount = FData->Fields().Count();
  try {
    for (db::TField* field : Fields()) {
      if (field->FieldNo() < 1 || field->FieldNo() > descCount) continue;
      TFieldDesc* desc = GetFieldDesc(static_cast<Integer>(field->FieldNo()));
      TFieldConstraint* current = desc->CustomConstraint();
      // Only a constraint of this list is the descriptor's own.
      if (current != nullptr && !takeBack(current)) {
        desc->SetCustomConstraint(nullptr);
        current = nullptr;
      }
      if (field->CustomConstraint().empty()) {
        if (current != nullptr) {
          current->EmptyConstraint();
          desc->SetCustomConstraint(nullptr);
          previous.push_back(current);
        }
      } else if (current != nullptr) {
        fieldList.Add(current);
        current->UpdateConstraint(field->CustomConstraint(), field->ConstraintErrorMessage(), desc);
      } else {
        std::unique_ptr<TFieldConstraint, rtl::FreeObject> created(new TFieldConstraint(
            FData.get(), field->CustomConstraint(), field->ConstraintErrorMessage(), desc, true));
        fieldList.Add(created.get());
        desc->SetCustomConstraint(created.release());
      }
    }
  } catch (...) {
    // A bad expression: the list keeps owning what it had.
    for (rtl::TObject* constraint : previous) fieldList.Add(constraint);
    throw;
  }
  // No descriptor may keep a constraint that is about to go.
  for (Integer i = 0; i < descCount; ++i) {
    TFieldDesc* desc = FData->Fields().Items(i);
    if (std::find(previous.begin(), previous.end(), desc->CustomConstraint()) != previous.end())
      desc->SetCustomConstraint(nullptr);
  }
  for (rtl::TObject* constraint : previous) rtl::TObject::Free(constraint);
}

}  // namespace velmora::dac
