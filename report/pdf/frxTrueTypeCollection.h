#pragma once
// A TrueType font file or collection in a caller-owned buffer: one face per font it
// holds, the choice of the face for a report font, and the packing of a subset.
//
// Errors are rtl::Exception: "TrueType font format error", "Unknown font collection
// version", "Font not found in collection" and those of TrueTypeFont. Faces verify
// their checksums with ChecksumFaultAction_Warn: faults go to Warnings().

#include <memory>
#include <utility>
#include <vector>

#include "report/pdf/frxTrueTypeFont.h"

namespace velmora::graphics {
class TFont;
}

namespace velmora::report {

// Report font names and the full names looked for in the file instead.
const std::vector<std::pair<String, String>>& FontNameSubstitutes();

class TrueTypeCollection {
 public:
  TrueTypeCollection();
  ~TrueTypeCollection();
  TrueTypeCollection(const TrueTypeCollection&) = delete;
  TrueTypeCollection& operator=(const TrueTypeCollection&) = delete;

  // Recognises the buffer (a TrueType face, a "ttcf" collection of version 1 or 2, or a
  // CFF face, which gives no face) and makes one unprepared face per font. The buffer
  // must outlive the collection.
  void Initialize(TFontBytes FD);
  // The face whose full name matches the font's name and style (or a substitute's),
  // prepared; faces after it stay unprepared. Without a match the first face, with
  // SubstitutionName set. nullptr for an empty collection.
  TrueTypeFont* LoadFont(const graphics::TFont& font);
  // The face at faceIndex, prepared; SubstitutionName set when its full name differs from
  // the one the font asks for. "Font not found in collection" for an index out of range.
  TrueTypeFont* LoadFont(const graphics::TFont& font, int faceIndex);
  // Packs the face to the glyph ids; see TrueTypeFont::PackFont.
  std::vector<Byte> PackFont(TrueTypeFont& ttf, const std::vector<std::uint16_t>& UsedAlphabet);

  const std::vector<std::unique_ptr<TrueTypeFont>>& FontCollection() const { return fonts_collection; }
  // The face whose name id 3 equals the text.
  TrueTypeFont& Item(const String& name);
  const std::vector<String>& Warnings() const { return warnings_; }

 private:
  static String requestedName(const graphics::TFont& font);
  TrueTypeFont* prepared(TrueTypeFont& face);

  std::vector<std::unique_ptr<TrueTypeFont>> fonts_collection;
  std::vector<String> warnings_;
};

}  // namespace velmora::report
