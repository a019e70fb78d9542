#pragma once
// The objects that represent one font of a PDF document: the embedded TrueType subset,
// the font descriptor, the ToUnicode map, the CIDSystemInfo dictionary, the CIDFontType2
// font with its widths and the Type0 font the pages name. The document writer supplies
// the output, the object numbers and its stream objects through TfrxPDFObjectWriter.

#include "platform/rtl/Types.h"
#include "report/pdf/frxExportPDFHelpers.h"

namespace velmora::rtl {
class TStream;
class TMemoryStream;
}  // namespace velmora::rtl

namespace velmora::report {

class TfrxPDFObjectWriter {
 public:
  virtual ~TfrxPDFObjectWriter() = default;
  virtual rtl::TStream* Output() = 0;
  // The number of the object about to be written at the current position of Output.
  virtual rtl::Integer UpdateXRef() = 0;
  // Binds a number reserved earlier to the current position of Output.
  virtual void SetXRef(rtl::Integer number) = 0;
  // After the object's header: the dictionary with /Length (and the document's filter),
  // the stream's bytes (compressed and encrypted with the object's key as the document
  // is), "endstream" and "endobj".
  virtual void WriteStream(rtl::TMemoryStream& data, rtl::Integer number) = 0;
  // Bytes as a literal string "(...)" of object number, encrypted as the document is.
  virtual rtl::AnsiString LiteralString(const rtl::AnsiString& bytes, rtl::Integer number) = 0;
};

// Six upper-case letters derived from the font's name and its set of glyphs, so that
// different subsets get different tags and the same subset always the same one.
rtl::AnsiString SubsetTag(const TfrxPDFFont& font);

// Writes the font's objects; the Type0 font goes under font.Reference, reserved earlier
// by the page that first used the font. Packs the subset first, so the font must have
// all its glyphs registered. A font without font data gets no font file.
void WriteFont(TfrxPDFFont& font, TfrxPDFObjectWriter& writer);

}  // namespace velmora::report
