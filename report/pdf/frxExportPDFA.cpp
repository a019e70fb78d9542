// What PDF/A documents carry besides the pages: embedded files, the structure tree root,
// the XMP metadata and the sRGB output intent.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/pdf/frxExportPDF.h"

namespace velmora::report {

using rtl::AnsiString;
using rtl::TMemoryStream;

namespace {

const char* relationName(TEmbeddedRelation relation) {
  static const char* const kNames[] = {"Data", "Source", "Alternative", "Supplement", "Unspecified"};
  return kNames[relation];
}

const char16_t* levelName(TZUGFeRD_ConformanceLevel level) {
  static const char16_t* const kNames[] = {u"BASIC", u"COMFORT", u"EXTENDED"};
  return kNames[level];
}

// Whether XML 1.0 can hold the character: tab, line ends and the rest from U+0020, less
// the surrogates (alone, they are none) and U+FFFE and U+FFFF.
bool xmlCharacter(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The characters XML can hold; the others are left out, as the metadata must parse.
String xmlCharacters(const String& text) {
  String kept;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
      kept.append(text, at, 2);
      ++at;
    } else if (xmlCharacter(unit)) {
      kept.push_back(unit);
    }
  }
  return kept;
}

// UTF-8 with the characters that would end or open markup written as references.
std::string xmlText(const String& text, bool attribute) {
  std::string escaped;
  for (const char c : rtl::StringToUTF8(xmlCharacters(text))) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      // A reader turns a bare carriage return into a line feed, and blanks in an
      // attribute into spaces: as references they read back as written.
      case '\r': escaped += "&#13;"; break;
      case '\n':
      case '\t':
        if (attribute) {
          escaped += c == '\n' ? "&#10;" : "&#9;";
          break;
        }
        escaped.push_back(c);
        break;
      case '"':
        if (attribute) {
          escaped += "&quot;";
          break;
        }
        [[fallthrough]];
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

// A name's bytes: "#", the delimiters, blanks, controls and bytes from 127 on as "#"
// and two lower-case hexadecimal digits, so "text/plain; charset=utf-8" stays one name.
AnsiString pdfNameBytes(const AnsiString& bytes) {
  static constexpr std::string_view kDelimiters = "#()<>[]{}/%";
  static constexpr char kHex[] = "0123456789abcdef";
  AnsiString name;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || kDelimiters.find(c) != std::string_view::npos) {
      name += '#';
      name += kHex[byte >> 4];
      name += kHex[byte & 15];
    } else {
      name += c;
    }
  }
  return name;
}

void decode(rtl::TDateTime time, rtl::Word (&parts)[7]) {
  rtl::DecodeDateTime(time, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
}

// "yyyymmddhhnnss".
std::string compactDate(rtl::TDateTime time) {
  rtl::Word p[7];
  decode(time, p);
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", p[0], p[1], p[2], p[3], p[4], p[5]);
  return text;
}

// "yyyy-MM-ddTHH:mm:ss" and the reading's offset as +HH:MM: the instant the information's
// dates name.
std::string xmpDate(const TfrxPDFClockReading& reading) {
  rtl::Word p[7];
  decode(reading.Local, p);
  const int offset = std::abs(reading.UtcOffsetMinutes);
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02d:%02d", p[0], p[1], p[2], p[3], p[4], p[5],
                reading.UtcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

// The template on one line: every line break goes with the blanks that follow it.
std::string compacted(std::span<const rtl::Byte> bytes) {
  std::string text;
  bool lineStart = false;
  for (const rtl::Byte b : bytes) {
    const char c = static_cast<char>(b);
    if (c == '\r' || c == '\n') {
      lineStart = true;
    } else if (lineStart && (c == ' ' || c == '\t')) {
      continue;
    } else {
      lineStart = false;
      text.push_back(c);
    }
  }
  return text;
}

// "{n}" replaced by values[n] in one pass, so substituted text is never read again.
std::string substituted(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      const std::size_t close = text.find('}', i);
      if (close != std::string::npos && close > i + 1 && close - i <= 3 &&
          std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      text.begin() + static_cast<std::ptrdiff_t>(close), [](char c) { return c >= '0' && c <= '9'; })) {
        const auto n = static_cast<std::size_t>(std::stoi(text.substr(i + 1, close - i - 1)));
        if (n < values.size()) {
          out += values[n];
          i = close;
          continue;
        }
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Each file's name in the document, unique as the name tree's keys must be: the first
// file of a name keeps it, a later one gets " (2)", " (3)" ... before its extension.
std::vector<String> uniqueNames(std::vector<String> names) {
  std::set<String> taken;
  std::vector<std::size_t> again;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!taken.insert(names[i]).second) again.push_back(i);
  for (const std::size_t i : again) {
    const String name = names[i];
    const std::size_t dot = name.rfind(u'.');
    const bool extension = dot != String::npos && dot > 0;
    const String stem = extension ? name.substr(0, dot) : name;
    const String tail = extension ? name.substr(dot) : String();
    for (int k = 2;; ++k) {
      String candidate = stem + u" (" + rtl::UTF8ToString(std::to_string(k)) + u")" + tail;
      if (taken.insert(candidate).second) {
        names[i] = std::move(candidate);
        break;
      }
    }
  }
  return names;
}

}  // namespace

String TfrxPDFExport::InformationText(const String& text) const { return FPdfA ? xmlCharacters(text) : text; }

void TfrxPDFExport::AddEmbeddedFile(const String& name, const String& description, rtl::TDateTime modDate,
                                    TEmbeddedRelation relation, const String& mime,
                                    std::unique_ptr<rtl::TStream> fileStream) {
  TEmbeddedFile file;
  file.FName = name;
  file.FDescription = description;
  file.FModDate = modDate;
  file.FRelation = relation;
  file.FMIME = mime;
  file.FFileStream = std::move(fileStream);
  FEmbeddedFiles.push_back(std::move(file));
}

void TfrxPDFExport::AddEmbeddedXML(const String& name, const String& description, rtl::TDateTime modDate,
                                   std::unique_ptr<rtl::TStream> fileStream, TZUGFeRD_ConformanceLevel level) {
  FZUGFeRDDescription = u"<rdf:Description xmlns:zf=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\" "
                        u"rdf:about=\"\" zf:ConformanceLevel=\"" +
                        String(levelName(level)) + u"\" zf:DocumentFileName=\"" +
                        rtl::UTF8ToString(xmlText(name, true)) +
                        u"\" zf:DocumentType=\"INVOICE\" zf:Version=\"1.0\"/>";
  AddEmbeddedFile(name, description, modDate, erAlternative, u"text/xml", std::move(fileStream));
  FEmbeddedFiles.back().FZUGFeRD_ConformanceLevel = level;
}

void TfrxPDFExport::WriteEmbeddedFiles() {
  FAttachmentsNamesId = 0;
  FAttachmentsListId = 0;
  if (FEmbeddedFiles.empty()) return;
  std::vector<String> given;
  for (const TEmbeddedFile& file : FEmbeddedFiles) given.push_back(file.FName);
  const std::vector<String> names = uniqueNames(std::move(given));
  for (std::size_t i = 0; i < FEmbeddedFiles.size(); ++i) {
    TEmbeddedFile& file = FEmbeddedFiles[i];
    TMemoryStream data;
    if (file.FFileStream != nullptr) {
      file.FFileStream->SetPosition(0);
      data.CopyFrom(file.FFileStream.get(), file.FFileStream->Size());
    }
    const Integer a = FPOH->UpdateXRef();
    line(ObjNumber(a));
    AnsiString mime = pdfNameBytes(rtl::StringToUTF8(file.FMIME));
    line("<< /Params << /ModDate (D:" + compactDate(file.FModDate) + ") /Size " + std::to_string(data.Size()) +
         " >>");
    line("/Subtype /" + mime);
    line("/Type /EmbeddedFile");
    WriteStream(pdf, data, true, false, FProtection, FCompressed, a);
    // The data is written: the document no longer needs it.
    file.FFileStream.reset();

    file.FXRef = FPOH->UpdateXRef();
    line(ObjNumber(file.FXRef));
    line(AnsiString("<< /AFRelationship /") + relationName(file.FRelation));
    line("/Desc " + InfoString(file.FDescription, file.FXRef));
    line("/EF << /F " + ObjRef(a) + " /UF " + ObjRef(a) + " >>");
    line("/F " + LiteralString(rtl::StringToUTF8(names[i]), file.FXRef));
    line("/Type /Filespec");
    line("/UF <" + UnicodeBOMHex(names[i]) + ">");
    line(">>");
    line("endobj");
  }

  // Name trees are sorted by their keys.
  std::vector<std::size_t> byName;
  for (std::size_t i = 0; i < FEmbeddedFiles.size(); ++i) byName.push_back(i);
  std::stable_sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  FAttachmentsNamesId = FPOH->UpdateXRef();
  line(ObjNumber(FAttachmentsNamesId));
  AnsiString tree = "<< /Names [";
  for (const std::size_t i : byName)
    tree += " " + InfoString(names[i], FAttachmentsNamesId) + " " + ObjRef(FEmbeddedFiles[i].FXRef);
  line(tree + " ] >>");
  line("endobj");

  FAttachmentsListId = FPOH->UpdateXRef();
  line(ObjNumber(FAttachmentsListId));
  AnsiString list = "[ ";
  for (const TEmbeddedFile& file : FEmbeddedFiles) list += ObjRef(file.FXRef) + " ";
  line(list + "]");
  line("endobj");
}

void TfrxPDFExport::WriteStructTree() {
  const Integer roleMap = FPOH->UpdateXRef();
  line(ObjNumber(roleMap));
  for (const char* entry : {"<<", "/Footnote /Note", "/Endnote /Note", "/Textbox /Sect", "/Header /Sect",
                            "/Footer /Sect", "/InlineShape /Sect", "/Annotation /Sect", "/Artifact /Sect",
                            "/Workbook /Document", "/Worksheet /Part", "/Macrosheet /Part", "/Chartsheet /Part",
                            "/Dialogsheet /Part", "/Slide /Part", "/Chart /Sect", "/Diagram /Figure", ">>", "endobj"})
    line(entry);
  FStructId = FPOH->UpdateXRef();
  line(ObjNumber(FStructId));
  line("<<");
  line("/Type /StructTreeRoot");
  line("/RoleMap " + ObjRef(roleMap));
  line(">>");
  line("endobj");
}

void TfrxPDFExport::WriteMetadata() {
  const std::string date = xmpDate(date_);
  const std::string id = FFileID;
  // The values equal the information dictionary's: dc:creator is the author, pdf:Keywords
  // the keywords as written. The content is not tagged, so the conformance is B.
  const std::vector<std::string> values = {xmlText(FCreator, false),
                                           xmlText(FSubject, false),
                                           xmlText(FTitle, false),
                                           date,
                                           xmlText(WrittenKeywords(), false),
                                           xmlText(FProducer, false),
                                           id,
                                           id,
                                           FAttachmentsListId != 0 ? "3" : "2",
                                           "B",
                                           rtl::StringToUTF8(FZUGFeRDDescription),
                                           xmlText(FAuthor, false)};
  const std::string packet = substituted(compacted(rtl::LoadResource(rtl::RT_RCDATA, u"Metafile")), values);
  TMemoryStream data;
  data.WriteBuffer(packet.data(), static_cast<Integer>(packet.size()));
  FMetaFileId = FPOH->UpdateXRef();
  line(ObjNumber(FMetaFileId));
  PdfWrite(pdf, "<< /Type /Metadata /Subtype /XML ");
  // Readers find the packet by scanning, so it is never compressed.
  WriteStream(pdf, data, true, false, FProtection, false, FMetaFileId);
}

void TfrxPDFExport::WriteOutputIntent() {
  const std::span<const rtl::Byte> bytes = rtl::LoadResource(rtl::RT_RCDATA, u"Profile");
  TMemoryStream profile;
  profile.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  const Integer number = FPOH->UpdateXRef();
  line(ObjNumber(number));
  line("<<");
  line("/N 3");
  WriteStream(pdf, profile, true, false, FProtection, FCompressed, number);
  FColorProfileId = FPOH->UpdateXRef();
  line(ObjNumber(FColorProfileId));
  line("<<");
  line("/Type /OutputIntent");
  line("/S /GTS_PDFA1");
  line("/OutputCondition (sRGB IEC61966-2.1)");
  line("/OutputConditionIdentifier (sRGB IEC61966-2.1)");
  line("/Info (sRGB IEC61966-2.1)");
  line("/DestOutputProfile " + ObjRef(number));
  line(">>");
  line("endobj");
}

}  // namespace velmora::report
