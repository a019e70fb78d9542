/*
 * Reads the GSUB version and its three list offsets into header_, changing no table bytes.
 */
#include "report/pdf/frxGlyphSubstitutionClass.h"

namespace velmora::report {

void GlyphSubstitutionClass::Load() {
  header_.Version = U32(0);
  header_.ScriptList = U16(4);
  header_.FeatureList = U16(6);
  header_.LookupList = U16(8);
}

}  // namespace velmora::report
