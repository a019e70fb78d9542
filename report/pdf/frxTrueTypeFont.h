#pragma once
// One TrueType face inside a caller-owned font buffer: its table directory and tables,
// checksum verification, the lookups subset packing rests on, and the packing itself,
// which rewrites the buffer in place.
//
// Errors are rtl::Exception with these texts: "TrueType font format error" (a read
// outside the buffer or a broken head, hhea, hmtx, maxp, loca, glyf or cmap table),
// "Unsupported Index to Location format", "Format error" (SetUsedGlyphs), the checksum
// text (ChecksumFaultAction_ThrowException), "Glyph table not found", "Unknown IndexToLoc
// value" and "Align error" (packing). A damaged table of another kind is left out with a
// warning, and checksum faults under ChecksumFaultAction_Warn are warnings too.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "report/pdf/frxCmapTableClass.h"
#include "report/pdf/frxFontHeaderClass.h"
#include "report/pdf/frxGlyphSubstitutionClass.h"
#include "report/pdf/frxGlyphTableClass.h"
#include "report/pdf/frxHorizontalHeaderClass.h"
#include "report/pdf/frxHorizontalMetrixClass.h"
#include "report/pdf/frxIndexToLocationClass.h"
#include "report/pdf/frxKerningTableClass.h"
#include "report/pdf/frxMaximumProfileClass.h"
#include "report/pdf/frxNameTableClass.h"
#include "report/pdf/frxOS2WindowsMetricsClass.h"
#include "report/pdf/frxPostScriptClass.h"
#include "report/pdf/frxPreProgramClass.h"
#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// Tables dropped from every face the collection prepares: embedded bitmaps, device
// metrics and the digital signature, which a subset would make wrong.
const std::vector<std::uint32_t>& SkipTables();

// Families whose checksums are never verified (case-insensitive).
void AddChecksumSkipFamily(const String& family);
bool IsChecksumSkipFamily(const String& family);

class TrueTypeFont {
 public:
  // bgn: the whole file; font: offset of the face's offset table; warnings: where faults
  // that do not stop the work are written (owned by the caller, outlives the face).
  TrueTypeFont(TFontBytes bgn, std::uint32_t font, ChecksumFaultAction action, std::vector<String>& warnings);
  ~TrueTypeFont();
  TrueTypeFont(const TrueTypeFont&) = delete;
  TrueTypeFont& operator=(const TrueTypeFont&) = delete;

  // Reads the directory without the skipped tags, loads the tables and checks their
  // checksums. A second call does nothing.
  void PrepareFont(const std::vector<std::uint32_t>& skip_list);
  bool Prepared() const { return prepared_; }

  const TableDirectory& dir() const { return dir_; }
  const std::vector<std::unique_ptr<TrueTypeTable>>& ListOfTables() const { return ListOfTables_; }
  const NameTableClass* Names() const { return name_table; }
  // Name id 1; empty without a name table.
  String FamilyName() const;
  // Name id 4.
  String FullName() const;
  const String& SubstitutionName() const { return FSubstitutionName; }
  void SetSubstitutionName(const String& value) { FSubstitutionName = value; }
  std::uint16_t unitsPerEm() const { return font_header ? font_header->unitsPerEm() : 0; }

  // The glyph of a character through cmap; 0 without one.
  std::uint32_t GetGlyphIndex(std::uint32_t ch) const;
  // Advance of a glyph in thousandths of an em, rounded half to even; glyphs past
  // numberOfHMetrics take the last advance.
  Integer AdvanceWidth(std::uint32_t glyph) const;

  // The keep-list: 16-bit values without duplicates, in order of addition.
  void AddCharacterToKeepList(std::uint16_t ch);
  const std::vector<std::uint16_t>& UsedGlyphs() const { return ListOfUsedGlyphs; }
  // Replaces the keep-list; "Format error" for a value that does not fit 16 bits.
  void SetUsedGlyphs(const std::vector<Integer>& values);

  // Packs the face to the kept glyphs (glyph ids, or characters mapped through cmap)
  // with their composite components, in place, and returns a copy of the packed file.
  std::vector<Byte> PackFont(bool glyphIds);
  // After packing: the kept glyphs and their widths, and the width of one glyph (0 when
  // it was not kept).
  std::size_t GlyphCount() const { return Indices.size(); }
  std::uint16_t Glyph(std::size_t position) const { return Indices.at(position); }
  const std::vector<Integer>& Widths() const { return GlyphWidths; }
  Integer Width(std::uint16_t glyph) const;

 private:
  void ReadTableDirectory(const std::vector<std::uint32_t>& skip_list);
  void LoadTables();
  void loadTable(TrueTypeTable& table);
  void dropTable(const TrueTypeTable& table);
  void CheckTablesChecksum();
  void CollectGlyphs(const std::vector<std::uint16_t>& list, bool glyphIds);
  void collectComponents(std::uint16_t glyph, std::vector<std::uint16_t>& path);
  void addIndex(std::uint16_t glyph);
  void PackGlyphTable(bool glyphIds);
  void WriteTableDirectory();
  void SetChecksumAdjustment(std::uint32_t position);

  TFontBytes beginfile_ptr;
  ChecksumFaultAction checksum_action;
  std::uint32_t selector_ptr;
  std::vector<String>& warnings_;
  bool prepared_ = false;
  TableDirectory dir_;
  CmapTableClass* cmap_table = nullptr;
  FontHeaderClass* font_header = nullptr;
  GlyphTableClass* glyph_table = nullptr;
  GlyphSubstitutionClass* gsub_table = nullptr;
  HorizontalHeaderClass* horizontal_header = nullptr;
  HorizontalMetrixClass* horizontal_metrix_table = nullptr;
  IndexToLocationClass* index_to_location = nullptr;
  KerningTableClass* kerning_table = nullptr;
  NameTableClass* name_table = nullptr;
  PostScriptClass* postscript = nullptr;
  MaximumProfileClass* profile = nullptr;
  OS2WindowsMetricsClass* windows_metrix = nullptr;
  PreProgramClass* preprogram_table = nullptr;
  std::vector<std::unique_ptr<TrueTypeTable>> ListOfTables_;
  std::vector<std::uint16_t> ListOfUsedGlyphs;
  std::unordered_set<std::uint16_t> usedGlyphIndex_;
  std::vector<Integer> GlyphWidths;
  std::vector<std::uint16_t> Indices;
  std::unordered_map<std::uint16_t, Integer> widthIndex_;
  String FSubstitutionName;
};

}  // namespace velmora::report
