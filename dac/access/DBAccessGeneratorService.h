#pragma once
// The generator's view of a query dataset: its record buffers, parameters and SQL texts.
// Generator errors become the framework's database error.

#include "dac/access/DASQLGenerator.h"

namespace velmora::dac {

class TCustomDADataSet;

class TDASQLGeneratorService : public TSQLGeneratorService {
 public:
  [[noreturn]] void RaiseError(const String& Message) override;
  Byte* GetOldRecBuf() override;
  Byte* GetNewRecBuf() override;
  bool BlobFieldModified(const TFieldDesc& FieldDesc) override;
  TSharedObject* GetFieldObject(const TFieldDesc& FieldDesc) override;
  bool ParamExists(const String& ParamName) override;
  // The dataset's texts: its statement before clause edits, conditions, filter and
  // master/detail link; the statement it runs; its server filter.
  String BaseSQL() override;
  String FinalSQL() override;
  String FilterSQL() override;

  TCustomDADataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TCustomDADataSet* Value) { FDataSet = Value; }

 private:
  TCustomDADataSet* FDataSet = nullptr;
};

}  // namespace velmora::dac
