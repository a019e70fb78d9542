/*
 * Applies changed records of a TMemDataSet and derives field settings for it. The updater wraps
 * PerformAppend, PerformUpdate and PerformDelete so that the dataset's Modified flag is put back
 * afterwards, whether the call returns or throws. DoAppend, DoUpdate and DoDelete serve a single
 * change, while DoApplyRecord adds the OnUpdateRecord and OnUpdateError events and batching, and
 * DoAfterApplyUpdates flushes in batch mode once the pass is over. The service owns the updater
 * and sets number limits, field classes and updateable flags from the column descriptions.
 */
#include <cmath>
#include <limits>

#include "dac/core/MemDS.h"

namespace velmora::dac {

// ---------------------------------------------------------------------------------------
// Updater

TDataSetUpdater::TDataSetUpdater(TDataSetService* AOwner)
    : FDataSet(nullptr), FDataSetService(AOwner) {
  // AOwner is dereferenced only after this check, so FDataSet starts as null and is filled on the
  // next line.
  VELMORA_ASSERT(AOwner != nullptr, u"MemDS: an updater needs its service");
  FDataSet = AOwner->DataSet();
}

// With LocalUpdate on, Perform is skipped altogether. Its bool result is dropped, so a failure
// reaches the caller only as an exception.
void TDataSetUpdater::performWithModified(bool (TDataSetUpdater::*Perform)()) {
  const bool modified = FDataSet->Modified();
  try {
    if (!FDataSet->LocalUpdate()) (this->*Perform)();
  } catch (...) {
    FDataSet->RestoreModified(modified);
    throw;
  }
  FDataSet->RestoreModified(modified);
}

void TDataSetUpdater::DoAppend() {
  // After a deferred post the record is already in the database.
  performWithModified(FDataSet->InDeferredPost() ? &TDataSetUpdater::PerformUpdate : &TDataSetUpdater::PerformAppend);
}

void TDataSetUpdater::DoDelete() { performWithModified(&TDataSetUpdater::PerformDelete); }

void TDataSetUpdater::DoUpdate() { performWithModified(&TDataSetUpdater::PerformUpdate); }

void TDataSetUpdater::DoAfterApplyUpdates() {
  if (IsBatchUpdate()) FlushBatch();
}

void TDataSetUpdater::DoApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem) {
  const bool modified = FDataSet->Modified();
  db::TUpdateKind kind = UpdateKind == ukUpdate ? db::ukModify : UpdateKind == ukInsert ? db::ukInsert : db::ukDelete;
  // Failure is the starting value: an OnUpdateRecord handler that leaves the action alone ends in
  // the "Update failed" error, and it has to set uaDefault to get the built-in update.
  db::TUpdateAction action = db::uaFail;
  bool suspended = false;
  try {
    try {
      bool useDefault = true;
      if (FDataSet->OnUpdateRecord) {
        FDataSet->OnUpdateRecord(FDataSet, kind, action);
        useDefault = action == db::uaDefault;
        if (!useDefault) {
          if (action == db::uaFail) db::DatabaseError(u"Update failed", FDataSet);
          if (action == db::uaAbort) rtl::Abort();
        }
      }
      if (useDefault) {
        switch (kind) {
          case db::ukModify: PerformUpdate(); break;
          case db::ukInsert: PerformAppend(); break;
          case db::ukDelete: PerformDelete(); break;
        }
        // With three records and a batch that does not fill up, the first two come back as
        // urSuspended and the third, being LastItem, triggers the flush.
        if (IsBatchUpdate() && !IsBatchFull() && !LastItem) suspended = true;
        else if (IsBatchUpdate()) FlushBatch();
        action = db::uaApplied;
      }
    } catch (db::EDatabaseError& error) {
      if (!FDataSet->OnUpdateError) throw;
      // uaDefault only asked for the built-in update; once that has failed, the error handler
      // starts from uaFail instead.
      if (action == db::uaDefault) action = db::uaFail;
      // The handler browses the dataset as usual, not the item being applied.
      TData* data = FDataSet->Data();
      const bool previous = data->InCacheProcessing();
      data->SetInCacheProcessing(false);
      try {
        FDataSet->OnUpdateError(FDataSet, error, kind, action);
      } catch (...) {
        data->SetInCacheProcessing(previous);
        throw;
      }
      data->SetInCacheProcessing(previous);
      // Other answers swallow the error and travel on through Action.
      if (action == db::uaFail) throw;
      if (action == db::uaAbort) rtl::Abort();
    }
  } catch (...) {
    FDataSet->RestoreModified(modified);
    throw;
  }
  FDataSet->RestoreModified(modified);
  // Reached only without an exception, so a failure leaves the caller's Action untouched. The cast
  // needs both enums to number their shared outcomes alike.
  Action = suspended ? urSuspended : static_cast<TUpdateRecAction>(action);
}

// ---------------------------------------------------------------------------------------
// Service

TDataSetService::TDataSetService(TMemDataSet* AOwner) : FDataSet(AOwner) {}

TDataSetService::~TDataSetService() = default;

void TDataSetService::CreateUpdater() { SetDataSetUpdater(std::make_unique<TDataSetUpdater>(this)); }

void TDataSetService::SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value) {
  // The old updater is destroyed while FUpdater is already null, before the new one takes its
  // place.
  FUpdater.reset();
  FUpdater = std::move(Value);
}

void TDataSetService::SetNumberRange(db::TFieldDef& FieldDef) {
  const db::TFieldType type = FieldDef.DataType();
  if (type != db::ftSmallint && type != db::ftInteger && type != db::ftFloat && type != db::ftLargeint) return;
  db::TField* field = FDataSet->FindField(FieldDef.Name());
  if (field == nullptr) return;
  TFieldDesc* desc = FDataSet->GetFieldDesc(FieldDef.Name());
  const int length = desc->Length();
  // 10^Length - 1 would overflow for long columns: the type's own limit is the bound then.
  auto decimalMax = [length](double limit) {
    // A smallint of length 3 gets 999; length 5 would give 99999 and is cut to 32767.
    const double value = std::pow(10.0, length) - 1;
    return value >= limit ? limit : value;
  };
  switch (type) {
    case db::ftSmallint:
    case db::ftInteger: {
      auto* integer = dynamic_cast<db::TIntegerField*>(field);
      VELMORA_ASSERT(integer != nullptr, u"MemDS: an integer definition without an integer field");
      const double limit = type == db::ftSmallint ? 32767.0 : 2147483647.0;
      const auto maxValue = static_cast<rtl::Int64>(decimalMax(limit));
      integer->SetMaxValue(maxValue);
      integer->SetMinValue(-maxValue);
      break;
    }
    case db::ftLargeint: {
      auto* large = dynamic_cast<db::TIntegerField*>(field);
      VELMORA_ASSERT(large != nullptr, u"MemDS: a large integer definition without a large integer field");
      rtl::Int64 maxValue = std::numeric_limits<rtl::Int64>::max();
      // Counted in integers because a double cannot hold 10^18 - 1 exactly. 10^18 still fits into
      // Int64 and 10^19 does not, so from length 19 on the type's maximum is the bound.
      if (length < 19) {
        maxValue = 1;
        for (int i = 0; i < length; ++i) maxValue *= 10;
        maxValue -= 1;
      }
      large->SetMaxValue(maxValue);
      large->SetMinValue(-maxValue);
      break;
    }
    case db::ftFloat: {
      // Any other length leaves the field's precision and limits as they are.
      if (length < 1 || length > 15) break;
      auto* number = dynamic_cast<db::TFloatField*>(field);
      VELMORA_ASSERT(number != nullptr, u"MemDS: a float definition without a float field");
      number->SetPrecision(length);
      // Length 5 and scale 2 give 10^3 - 10^-2, so the bound is 999.99.
      const double maxValue = static_cast<double>(static_cast<float>(std::pow(10.0, length - desc->Scale()))) -
                              std::pow(10.0, -static_cast<double>(desc->Scale()));
      number->SetMaxValue(maxValue);
      number->SetMinValue(-maxValue);
      break;
    }
    default: break;
  }
}

db::TFieldClass TDataSetService::ResolveFieldClass(db::TFieldType FieldType, Word) const {
  if (static_cast<int>(FieldType) == ftTimeStampOffsetPseudo) return &db::TSQLTimeStampOffsetField::StaticClass();
  return db::DefaultFieldClass(FieldType);
}

// Works only with persistent fields; otherwise the flags stay as they were. A column is updateable
// when the dataset has a field for it, and a child column is looked up by its ActualName.
void TDataSetService::InitUpdateableFields() {
  if (FDataSet->DefaultFields() || FDataSet->Fields().Count() == 0) return;
  TData* data = FDataSet->Data();
  if (data == nullptr) return;
  for (Integer i = 0; i < data->Fields().Count(); ++i) {
    TFieldDesc* desc = data->Fields().Items(i);
    const String& name = desc->HasParent() ? desc->ActualName() : desc->Name();
    desc->SetUpdateable(FDataSet->FindField(name) != nullptr);
  }
}

// No property is known at this level, so any call trips the assertion.
bool TDataSetService::SetProp(Integer, const rtl::Variant&) {
  VELMORA_ASSERT(false, u"MemDS: a property the service does not know");
  return false;
}

bool TDataSetService::GetProp(Integer, rtl::Variant&) {
  VELMORA_ASSERT(false, u"MemDS: a property the service does not know");
  return false;
}

}  // namespace velmora::dac
