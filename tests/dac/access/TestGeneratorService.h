#pragma once
// A generator service whose buffers and SQL texts a test sets.

#include "dac/access/DASQLGenerator.h"

namespace velmora::dac::testing {

class TestGeneratorService : public TSQLGeneratorService {
 public:
  Byte* GetOldRecBuf() override { return oldBuf; }
  Byte* GetNewRecBuf() override { return newBuf; }
  bool ParamExists(const String& ParamName) override { return rtl::SameText(ParamName, existingParam); }
  String BaseSQL() override { return baseSQL; }
  String FinalSQL() override { return finalSQL; }
  String FilterSQL() override { return String(); }

  Byte* oldBuf = nullptr;
  Byte* newBuf = nullptr;
  String existingParam;
  String baseSQL;
  String finalSQL;
};

}  // namespace velmora::dac::testing
