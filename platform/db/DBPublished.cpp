// What the framework's classes publish, with their defaults and stored rules, and how
// persistent fields nest in their dataset in a stored form. Descendants add only their own.

#include "platform/db/DB.h"

namespace velmora::db {

using rtl::TPublishedTable;

// ChildDefs goes in by a getter and an assign function instead of the property macro, because
// reading it may have to create the collection and writing it goes through Assign. Whether it is
// stored is asked of HasChildDefs, not of the getter, which would create the collection.
void TFieldDef::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TFieldDef, Name);
  VELMORA_PROPERTY(table, TFieldDef, Attributes).Default(TFieldAttributes{});
  table.Add(u"ChildDefs", &TFieldDef::childDefsObject, &TFieldDef::assignChildDefs).Stored(&TFieldDef::HasChildDefs);
  VELMORA_PROPERTY(table, TFieldDef, DataType).Default(ftUnknown);
  VELMORA_PROPERTY(table, TFieldDef, Precision).Default(0);
  VELMORA_PROPERTY(table, TFieldDef, Size).Default(0);
}

// Child definitions come into being when first asked for, as the reader does.
TFieldDefs* TFieldDef::childDefsObject() const { return &const_cast<TFieldDef*>(this)->ChildDefs(); }

// ChildDefs() brings this definition's own collection into being if need be, and Assign then fills
// it. The pointer passed in is not kept, so this definition does not come to share the other
// collection.
void TFieldDef::assignChildDefs(TFieldDefs* defs) { ChildDefs().Assign(defs); }

// Holds what is common to the field classes. The functions of the descendants below do not call
// this one and list only their own entries, so a property that every field needs goes here and is
// not repeated further down.
void TField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TField, Alignment).Default(taLeftJustify);
  VELMORA_PROPERTY(table, TField, AutoGenerateValue).Default(arNone);
  VELMORA_PROPERTY(table, TField, ConstraintErrorMessage);
  VELMORA_PROPERTY(table, TField, CustomConstraint);
  VELMORA_PROPERTY(table, TField, DefaultExpression);
  // The label and the width have no fixed default that would fit every field, so a member function
  // decides for each field whether the value is stored.
  VELMORA_PROPERTY(table, TField, DisplayLabel).Stored(&TField::IsDisplayLabelStored);
  VELMORA_PROPERTY(table, TField, DisplayWidth).Stored(&TField::IsDisplayWidthStored);
  VELMORA_PROPERTY(table, TField, FieldKind).Default(fkData);
  VELMORA_PROPERTY(table, TField, FieldName);
  // The order of the stored fields gives the index.
  VELMORA_PROPERTY(table, TField, Index).Stored(false);
  VELMORA_PROPERTY(table, TField, KeyFields);
  VELMORA_PROPERTY(table, TField, LookupDataSet);
  VELMORA_PROPERTY(table, TField, LookupKeyFields);
  VELMORA_PROPERTY(table, TField, LookupResultField);
  VELMORA_PROPERTY(table, TField, Origin);
  // The default set does not contain pfInKey, and PSGetKeyFields lists only fields that have it,
  // so a key field needs the flag set explicitly.
  VELMORA_PROPERTY(table, TField, ProviderFlags).Default(TProviderFlags{pfInUpdate, pfInWhere});
  VELMORA_PROPERTY(table, TField, ReadOnly).Default(false);
  VELMORA_PROPERTY(table, TField, Required).Default(false);
  VELMORA_PROPERTY(table, TField, Visible).Default(true);
  VELMORA_EVENT(table, TField, OnChange);
  VELMORA_EVENT(table, TField, OnGetText);
  VELMORA_EVENT(table, TField, OnSetText);
  VELMORA_EVENT(table, TField, OnValidate);
}

// The parent is the dataset, which need not be the owner: GetChildren compares the owner with the
// root separately. The result is null while dataSet_ is null.
TComponent* TField::GetParentComponent() const { return dataSet_; }

// The cast gives null both for a null parent and for a component that is not a dataset. In either
// case the field stays with the dataset it has, so this call cannot be used to detach it.
void TField::SetParentComponent(TComponent* parent) {
  if (auto* dataSet = dynamic_cast<TDataSet*>(parent)) SetDataSet(dataSet);
}

void TStringField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TStringField, FixedChar).Default(false);
  VELMORA_PROPERTY(table, TStringField, Size).Default(20);
}

// Both formats are published at this level, so numeric descendants have no need to list them
// again.
void TNumericField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TNumericField, DisplayFormat);
  VELMORA_PROPERTY(table, TNumericField, EditFormat);
}

// Both limits default to 0, whereas the limits of the float and BCD fields are published without a
// default.
void TIntegerField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TIntegerField, MaxValue).Default(0);
  VELMORA_PROPERTY(table, TIntegerField, MinValue).Default(0);
}

void TFloatField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TFloatField, Currency).Default(false);
  VELMORA_PROPERTY(table, TFloatField, MaxValue);
  VELMORA_PROPERTY(table, TFloatField, MinValue);
  // A double carries 15 significant decimal digits reliably, which is also the number DoubleToBcd
  // keeps.
  VELMORA_PROPERTY(table, TFloatField, Precision).Default(15);
}

void TBooleanField::DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TBooleanField, DisplayValues); }

void TDateTimeField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TDateTimeField, DisplayFormat);
}

void TSQLTimeStampField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TSQLTimeStampField, DisplayFormat);
}

void TBCDField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TBCDField, Currency).Default(false);
  VELMORA_PROPERTY(table, TBCDField, MaxValue);
  VELMORA_PROPERTY(table, TBCDField, MinValue);
  VELMORA_PROPERTY(table, TBCDField, Precision).Default(0);
  VELMORA_PROPERTY(table, TBCDField, Size).Default(4);
}

// Differs from TBCDField in two ways: there is no Currency entry, and Size has no default, so the
// two lists cannot simply be merged.
void TFMTBCDField::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TFMTBCDField, MaxValue);
  VELMORA_PROPERTY(table, TFMTBCDField, MinValue);
  VELMORA_PROPERTY(table, TFMTBCDField, Precision).Default(0);
  VELMORA_PROPERTY(table, TFMTBCDField, Size);
}

void TBlobField::DefinePublished(TPublishedTable& table) {
  // No default is given for the blob type, unlike Size below it.
  VELMORA_PROPERTY(table, TBlobField, BlobType);
  VELMORA_PROPERTY(table, TBlobField, Size).Default(0);
}

// Constraints and FieldDefs are collections held by the dataset, so they are added with a getter
// and an assign function instead of the macro. Constraints are stored when IsConstraintsStored
// says so.
void TDataSet::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TDataSet, Active).Default(false);
  VELMORA_PROPERTY(table, TDataSet, AutoCalcFields).Default(true);
  table.Add(u"Constraints", &TDataSet::constraintsObject, &TDataSet::assignConstraints)
      .Stored(&TDataSet::IsConstraintsStored);
  // Definitions come from the data when the dataset opens.
  table.Add(u"FieldDefs", &TDataSet::fieldDefsObject, &TDataSet::assignFieldDefs).Stored(false);
  VELMORA_PROPERTY(table, TDataSet, Filter);
  VELMORA_PROPERTY(table, TDataSet, Filtered).Default(false);
  VELMORA_PROPERTY(table, TDataSet, FilterOptions).Default(TFilterOptions{});
  VELMORA_PROPERTY(table, TDataSet, ObjectView).Default(false);
  VELMORA_EVENT(table, TDataSet, BeforeOpen);
  VELMORA_EVENT(table, TDataSet, AfterOpen);
  VELMORA_EVENT(table, TDataSet, BeforeClose);
  VELMORA_EVENT(table, TDataSet, AfterClose);
  VELMORA_EVENT(table, TDataSet, BeforeInsert);
  VELMORA_EVENT(table, TDataSet, AfterInsert);
  VELMORA_EVENT(table, TDataSet, BeforeEdit);
  VELMORA_EVENT(table, TDataSet, AfterEdit);
  VELMORA_EVENT(table, TDataSet, BeforePost);
  VELMORA_EVENT(table, TDataSet, AfterPost);
  VELMORA_EVENT(table, TDataSet, BeforeCancel);
  VELMORA_EVENT(table, TDataSet, AfterCancel);
  VELMORA_EVENT(table, TDataSet, BeforeDelete);
  VELMORA_EVENT(table, TDataSet, AfterDelete);
  VELMORA_EVENT(table, TDataSet, BeforeScroll);
  VELMORA_EVENT(table, TDataSet, AfterScroll);
  VELMORA_EVENT(table, TDataSet, BeforeRefresh);
  VELMORA_EVENT(table, TDataSet, AfterRefresh);
  VELMORA_EVENT(table, TDataSet, OnCalcFields);
  VELMORA_EVENT(table, TDataSet, OnDeleteError);
  VELMORA_EVENT(table, TDataSet, OnEditError);
  VELMORA_EVENT(table, TDataSet, OnFilterRecord);
  VELMORA_EVENT(table, TDataSet, OnNewRecord);
  VELMORA_EVENT(table, TDataSet, OnPostError);
}

// Fills the collection the dataset already holds and does not take over the one passed in, so
// pointers to the dataset's collection stay good. Unlike assignChildDefs it creates nothing:
// constraints_ must exist by now.
void TDataSet::assignConstraints(TCheckConstraints* value) { constraints_->Assign(value); }

// The same rule as for the constraints: fieldDefs_ must already exist, and its object is kept
// while Assign changes what is in it.
void TDataSet::assignFieldDefs(TFieldDefs* value) { fieldDefs_->Assign(value); }

// Hands over the fields in the order of fields_. That order matters, because Index is published as
// not stored and has to follow from the position of the fields.
void TDataSet::GetChildren(const rtl::TGetChildProc& proc, TComponent* root) {
  for (TField* field : fields_) {
    // Only fields owned by the root are reported. A field with another owner, such as one created
    // at run time and owned by something else, is passed over even though it belongs to this
    // dataset.
    if (field->Owner() == root) proc(field);
  }
}

// DataSet refers to another component and has no default here, while both switches default to
// true.
void TDataSource::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TDataSource, AutoEdit).Default(true);
  VELMORA_PROPERTY(table, TDataSource, DataSet);
  VELMORA_PROPERTY(table, TDataSource, Enabled).Default(true);
  VELMORA_EVENT(table, TDataSource, OnStateChange);
  VELMORA_EVENT(table, TDataSource, OnDataChange);
  VELMORA_EVENT(table, TDataSource, OnUpdateData);
}

// Name and Value have no default; the type, direction and sizes start from unknown or 0.
void TParam::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TParam, DataType).Default(ftUnknown);
  VELMORA_PROPERTY(table, TParam, Name);
  VELMORA_PROPERTY(table, TParam, NumericScale).Default(0);
  VELMORA_PROPERTY(table, TParam, ParamType).Default(ptUnknown);
  VELMORA_PROPERTY(table, TParam, Precision).Default(0);
  VELMORA_PROPERTY(table, TParam, Size).Default(0);
  VELMORA_PROPERTY(table, TParam, Value);
}

// Connected and LoginPrompt both default to false, so a connection is opened or asks for a login
// only when that is set.
void TCustomConnection::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TCustomConnection, Connected).Default(false);
  VELMORA_PROPERTY(table, TCustomConnection, LoginPrompt).Default(false);
  VELMORA_EVENT(table, TCustomConnection, AfterConnect);
  VELMORA_EVENT(table, TCustomConnection, AfterDisconnect);
  VELMORA_EVENT(table, TCustomConnection, BeforeConnect);
  VELMORA_EVENT(table, TCustomConnection, BeforeDisconnect);
  VELMORA_EVENT(table, TCustomConnection, OnLogin);
}

}  // namespace velmora::db
