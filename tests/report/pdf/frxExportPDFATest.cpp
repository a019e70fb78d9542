// PDF/A documents: the XMP packet against the information dictionary, the output intent's
// profile, the structure tree root, and embedded files as real readers list and extract them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClassShapes.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;
using velmora::testing::ReadFileBytes;
using velmora::testing::RunPython;
using velmora::testing::XmlLintAccepts;

// One page: a line of text and a shape linking to an address.
struct TPdfAPage {
  TTextPage text;
  TfrxShapeView link{nullptr};

  TPdfAPage() {
    link.SetBounds(10, 200, 100, 20);
    link.SetURL(u"https://example.ro/raport");
  }
  // The returned callback captures this, so the page has to outlive the export that runs it.
  PageContent Export() {
    return [this](TfrxPDFExport& filter) {
      text.Export()(filter);
      filter.ExportObject(&link);
    };
  }
};

// The texts hold what the two encodings treat differently: the ampersand and angle brackets are
// markup in XML, parentheses delimit a PDF literal string, and ă and ș lie outside Latin-1.
std::unique_ptr<TfrxPDFExport> pdfAFilter() {
  auto filter = MakeFilter(true);
  filter->SetPdfA(true);
  filter->SetTitle(u"Raport & <total> zilnic ăîș");
  filter->SetAuthor(u"Ana \"contabil\" (casa 2)");
  filter->SetSubject(u"Vânzări");
  filter->SetKeywords(u"zi;casă");
  filter->SetCreator(u"velmora");
  filter->SetProducer(u"Velmora > PDF");
  return filter;
}

// Builds a new page on each call, so a test can export the same filter several times and put any
// difference down to the filter's state.
std::string exportPage(TfrxPDFExport& filter) {
  TPdfAPage page;
  return ExportToMemory(filter, {page.Export()});
}

// Cuts the packet out of the raw bytes, both markers included, which works only while the stream
// is stored uncompressed. A missing marker gives an empty string.
std::string xmpPacket(const std::string& pdf) {
  const std::size_t begin = pdf.find("<?xpacket begin");
  const std::string trailer = "<?xpacket end=\"w\"?>";
  const std::size_t end = pdf.find(trailer);
  if (begin == std::string::npos || end == std::string::npos) return {};
  return pdf.substr(begin, end + trailer.size() - begin);
}

// The object number written right after the first occurrence of key; 0 when none.
int number(const std::string& text, const std::string& key) {
  // atoi stops at the first character that is no digit, so "/AF 12 0 R" with the key "/AF " gives
  // 12. The key has to reach up to the number, with any bracket before it.
  const std::size_t at = text.find(key);
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size());
}

// Reads the information dictionary from the file's bytes and the XMP packet with an XML
// parser, and prints every entry whose two values differ; "equal" when none does.
constexpr const char* kInfoAgainstXmp = R"py(
import re, sys, xml.etree.ElementTree as ET
data = open(PATH, 'rb').read()

def literal(at):
    out, depth, i = bytearray(), 1, at + 1
    escapes = {ord('n'): 10, ord('r'): 13, ord('t'): 9, ord('b'): 8, ord('f'): 12}
    while True:
        c = data[i]
        if c == 0x5C:
            n = data[i + 1]
            if n in escapes:
                out.append(escapes[n]); i += 2
            elif 0x30 <= n <= 0x37:
                j = i + 1
                while j < i + 4 and 0x30 <= data[j] <= 0x37: j += 1
                out.append(int(data[i + 1:j], 8) & 255); i = j
            else:
                out.append(n); i += 2
            continue
        if c == 0x28: depth += 1
        if c == 0x29:
            depth -= 1
            if depth == 0: return bytes(out)
        out.append(c); i += 1

def info(key):
    at = data.rfind(b'/' + key.encode() + b' (')
    raw = literal(data.index(b'(', at))
    return raw[2:].decode('utf-16-be') if raw[:2] == b'\xfe\xff' else raw.decode('latin-1')

def date(text):
    m = re.fullmatch(r"D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)([+-])(\d\d)'(\d\d)'", text)
    g = m.groups()
    return '%s-%s-%sT%s:%s:%s%s%s:%s' % g

packet = data[data.index(b'<x:xmpmeta'):data.index(b'</x:xmpmeta>') + 12].decode('utf-8')
root = ET.fromstring(packet)
ns = {'rdf': 'http://www.w3.org/1999/02/22-rdf-syntax-ns#', 'dc': 'http://purl.org/dc/elements/1.1/',
      'xmp': 'http://ns.adobe.com/xap/1.0/', 'pdf': 'http://ns.adobe.com/pdf/1.3/'}
def xmp(path):
    found = root.findall('.//' + path, ns)
    return found[0].text or '' if len(found) == 1 else '<%d found>' % len(found)

pairs = [('Title', xmp('dc:title/rdf:Alt/rdf:li')), ('Author', xmp('dc:creator/rdf:Seq/rdf:li')),
         ('Subject', xmp('dc:description/rdf:Alt/rdf:li')), ('Keywords', xmp('pdf:Keywords')),
         ('Creator', xmp('xmp:CreatorTool')), ('Producer', xmp('pdf:Producer'))]
differ = ['%s: %r != %r' % (key, info(key), value) for key, value in pairs if info(key) != value]
for key, field in (('CreationDate', 'xmp:CreateDate'), ('ModDate', 'xmp:ModifyDate')):
    if date(info(key)) != xmp(field): differ.append('%s: %r != %r' % (key, info(key), xmp(field)))
print('\n'.join(differ) if differ else 'equal')
)py";

// The path becomes a Python literal in single quotes ahead of the script, so it must hold no quote
// or backslash. Python's print ends the output with a line break, hence the "equal\n" the callers
// expect.
std::string infoAgainstXmp(const std::string& path) {
  return RunPython("PATH = '" + path + "'\n" + kInfoAgainstXmp).output;
}

TEST(frxExportPDFA, MetadataEqualsTheInformationAndTheOutputIntentCarriesTheProfile) {
  auto filter = pdfAFilter();
  // PDF/A forbids encryption, so a password set on the filter must leave no trace in the file.
  filter->SetUserPassword(u"citire");
  const std::string pdf = exportPage(*filter);
  const std::string path = WriteTemp(pdf);

  // Never encrypted, fonts embedded, links printable.
  EXPECT_EQ(pdf.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(ExpectFontsEmbeddedSubsets(path), 1);
  // Flag value 4 is the annotation's Print bit, which PDF/A demands. The shape with the URL is
  // what puts a link on the page.
  EXPECT_NE(pdf.find("/Subtype /Link\r\n/F 4\r\n"), std::string::npos);
  ExpectReadersAccept(path);

  // The packet: one line of well-formed UTF-8 XML, stored as it is.
  const std::string xmp = xmpPacket(pdf);
  ASSERT_FALSE(xmp.empty());
  EXPECT_EQ(xmp.find('\n'), std::string::npos);
  EXPECT_TRUE(XmlLintAccepts(xmp)) << xmp;
  // Markup characters are escaped, while letters such as ă stay as UTF-8 bytes and do not become
  // character references.
  EXPECT_NE(xmp.find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Raport &amp; &lt;total&gt; zilnic ăîș"),
            std::string::npos);
  EXPECT_NE(xmp.find("<pdf:PDFVersion>1.7</pdf:PDFVersion>"), std::string::npos);
  // Without attachments the document claims part 2. With them it must claim part 3, as the next
  // test checks, because PDF/A-2 admits only PDF/A files as attachments.
  EXPECT_NE(xmp.find("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"),
            std::string::npos);
  // XMP writes the zone as +02:00, the information dictionary as +02'00', so the script rewrites
  // the dictionary's dates before it compares them.
  EXPECT_NE(xmp.find("<xmp:CreateDate>2026-12-13T10:20:30+02:00</xmp:CreateDate>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmpMM:DocumentID>uuid:" + filter->FileID() + "</xmpMM:DocumentID>"), std::string::npos);
  EXPECT_EQ(infoAgainstXmp(path), "equal\n");

  // The catalog names the metadata, the output intent and the structure tree root.
  const int metadata = number(pdf, "\r\n/Metadata ");
  // The dictionary closes right after the length, so it has no /Filter entry, and the length
  // equals the packet's byte count, markers included.
  EXPECT_NE(pdf.find(std::to_string(metadata) + " 0 obj\r\n<< /Type /Metadata /Subtype /XML /Length " +
                     std::to_string(xmp.size()) + ">>"),
            std::string::npos);
  const int intent = number(pdf, "/OutputIntents [ ");
  // GTS_PDFA1 is the output intent's subtype in every part of PDF/A, so it does not contradict the
  // part 2 claimed above.
  EXPECT_NE(pdf.find(std::to_string(intent) +
                     " 0 obj\r\n<<\r\n/Type /OutputIntent\r\n/S /GTS_PDFA1\r\n/OutputCondition (sRGB IEC61966-2.1)"),
            std::string::npos);
  const int profile = number(pdf, "/DestOutputProfile ");
  // qpdf undoes the stream's filters here, so the comparison with the profile on disk holds
  // whether or not the stream is compressed.
  const auto bytes =
      RunCommand("qpdf --show-object=" + std::to_string(profile) + " --filtered-stream-data '" + path + "'");
  EXPECT_EQ(bytes.output, ReadFileBytes(VELMORA_SOURCE_DIR "/report/pdf/frxExportPDFProfile.icc"));
  const int structRoot = number(pdf, "/StructTreeRoot ");
  EXPECT_NE(pdf.find(std::to_string(structRoot) + " 0 obj\r\n<<\r\n/Type /StructTreeRoot\r\n/RoleMap "),
            std::string::npos);
  EXPECT_EQ(pdf.find("/AF "), std::string::npos);
}

// Ownership passes to the caller. Nothing here rewinds the stream after the write, so the
// extraction checks also cover that the filter reads it from its start.
std::unique_ptr<rtl::TStream> streamOf(const std::string& bytes) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  return stream;
}

// One filter goes through three exports, plain, PDF/A and PDF/A again, and the files may appear
// only in the second.
TEST(frxExportPDFA, EmbeddedFilesAreListedExtractedAndConsumed) {
  const std::string invoice = "<?xml version=\"1.0\"?><Invoice>Pâine & lapte</Invoice>";
  // The length has to be given because the NUL would otherwise end the literal: four ASCII
  // letters, two bytes for ă, the NUL and 0xFF make 8.
  const std::string note = std::string("anexă\0\xff", 8);
  auto filter = pdfAFilter();
  const rtl::TDateTime modified = rtl::EncodeDateTime(2026, 12, 1, 8, 5, 0, 0);
  // Adding factura before anexa gives the order checks below their meaning: a tree in order of
  // addition would fail them.
  filter->AddEmbeddedXML(u"factura (1).xml", u"Factura zilei", modified, streamOf(invoice), clCOMFORT);
  filter->AddEmbeddedFile(u"anexa.bin", u"Anexă", modified, erSupplement, u"application/octet-stream",
                          streamOf(note));

  // Without PdfA the files wait for a PDF/A export.
  filter->SetPdfA(false);
  EXPECT_EQ(exportPage(*filter).find("/EmbeddedFile"), std::string::npos);
  filter->SetPdfA(true);

  const std::string pdf = exportPage(*filter);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  const std::string xmp = xmpPacket(pdf);
  EXPECT_TRUE(XmlLintAccepts(xmp)) << xmp;
  EXPECT_NE(xmp.find("<pdfaid:part>3</pdfaid:part>"), std::string::npos);
  // The file name here has to match the attachment's, as it tells a reader which embedded file
  // holds the invoice. Parentheses stay plain in XML, unlike in the /F string below.
  EXPECT_NE(xmp.find("zf:ConformanceLevel=\"COMFORT\" zf:DocumentFileName=\"factura (1).xml\" "
                     "zf:DocumentType=\"INVOICE\" zf:Version=\"1.0\"/></rdf:RDF>"),
            std::string::npos);
  EXPECT_EQ(infoAgainstXmp(path), "equal\n");

  // The catalog's associated files and name tree; names escaped, the tree sorted.
  const int list = number(pdf, "/AF ");
  const int names = number(pdf, "/Names << /EmbeddedFiles ");
  EXPECT_NE(pdf.find("/AF " + std::to_string(list) + " 0 R /Names << /EmbeddedFiles " + std::to_string(names) +
                     " 0 R >>\r\n"),
            std::string::npos);
  EXPECT_NE(pdf.find(std::to_string(list) + " 0 obj\r\n[ "), std::string::npos);
  // /UF keeps the name in UTF-16.
  EXPECT_NE(pdf.find("/F (factura \\(1\\).xml)\r\n/Type /Filespec\r\n"
                     "/UF <FEFF00660061006300740075007200610020002800310029002E0078006D006C>"),
            std::string::npos);
  // AddEmbeddedXML takes no relationship argument, so Alternative is the filter's own choice for
  // the invoice; Supplement is the value passed for the other file.
  EXPECT_NE(pdf.find("<< /AFRelationship /Alternative\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("<< /AFRelationship /Supplement\r\n"), std::string::npos);
  // The size counts the bytes before any compression. The slash of text/xml would start a new PDF
  // name, so it is written as #2f.
  EXPECT_NE(pdf.find("/Params << /ModDate (D:20261201080500) /Size " + std::to_string(invoice.size()) +
                     " >>\r\n/Subtype /text#2fxml\r\n/Type /EmbeddedFile\r\n"),
            std::string::npos);
  const std::string tree = pdf.substr(pdf.find(std::to_string(names) + " 0 obj\r\n"));
  // The keys are UTF-16 with the high byte first, so "an" of anexa is the four bytes 0 a 0 n, and
  // the NULs again call for an explicit length.
  EXPECT_LT(tree.find(std::string("\0a\0n", 4)), tree.find(std::string("\0f\0a", 4)));

  const auto listed = RunCommand("qpdf --list-attachments '" + path + "' 2>&1");
  EXPECT_NE(listed.output.find("anexa.bin ->"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("factura (1).xml ->"), std::string::npos) << listed.output;
  EXPECT_LT(listed.output.find("anexa.bin"), listed.output.find("factura"));
  EXPECT_EQ(RunCommand("qpdf --show-attachment='factura (1).xml' '" + path + "'").output, invoice);
  EXPECT_EQ(RunCommand("qpdf --show-attachment=anexa.bin '" + path + "'").output, note);

  // Written once: the next export carries neither the files nor their description.
  const std::string again = exportPage(*filter);
  EXPECT_EQ(again.find("/EmbeddedFile"), std::string::npos);
  EXPECT_EQ(again.find("/AF "), std::string::npos);
  // With no files left to embed, the claim falls back to part 2.
  EXPECT_NE(xmpPacket(again).find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  EXPECT_EQ(xmpPacket(again).find("zf:DocumentFileName"), std::string::npos);
}

// Metadata holds what XML can: control characters, a lone surrogate and U+FFFE in the
// document's texts are left out of the packet, which xmllint then parses, and out of the
// information, which must say the same; a carriage return stays in both.
TEST(frxExportPDFA, TextsXmlCannotHoldAreLeftOutOfTheMetadata) {
  auto filter = pdfAFilter();
  // The NUL is appended on its own because it would end a literal converted to String. The literal
  // is split after \xD800 because a hex escape takes every hex digit that follows, and the f of
  // "final" is one.
  filter->SetTitle(String(u"Raport\u0007 zilnic") + u'\0' + u" \xD800" u"final\uFFFE \U0001F600");
  filter->SetCreator(u"velmora\u001B\u0008");
  filter->SetKeywords(u"zi\u0001;cas\u0103");
  // An XML parser turns a raw carriage return into a line feed, so the two values can be equal
  // only if the packet writes it as a character reference.
  filter->SetSubject(u"V\u00E2nz\u0103ri\rpe zi\n");
  const std::string pdf = exportPage(*filter);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  EXPECT_EQ(infoAgainstXmp(path), "equal\n");
  const std::string xmp = xmpPacket(pdf);
  EXPECT_TRUE(XmlLintAccepts(xmp)) << xmp;
  // Only the unpaired surrogate goes: U+1F600 is a valid pair in UTF-16 and arrives as its four
  // UTF-8 bytes. The blanks around the dropped characters stay.
  EXPECT_NE(xmp.find("<rdf:li xml:lang=\"x-default\">Raport zilnic final \xF0\x9F\x98\x80</rdf:li>"),
            std::string::npos)
      << xmp;
  EXPECT_NE(xmp.find("<xmp:CreatorTool>velmora</xmp:CreatorTool>"), std::string::npos) << xmp;
}

// A MIME type with parameters is one name: its blank, semicolon and other characters a
// name cannot hold are written as #xx, and the readers take the file.
TEST(frxExportPDFA, MimeTypesWithParametersStayOneName) {
  struct Case {
    const char16_t* mime;
    const char* name;
  };
  // The number sign is escaped too, so "#1" becomes "#231": #23 followed by the digit 1. Letters
  // outside ASCII are escaped byte by byte from UTF-8, â as #c3#a2 and ă as #c4#83.
  const Case cases[] = {{u"text/plain; charset=utf-8", "/text#2fplain;#20charset=utf-8"},
                        {u"application/x-velmora(raport)#1", "/application#2fx-velmora#28raport#29#231"},
                        {u"text/csv; name=\"v\u00E2nz\u0103ri\"", "/text#2fcsv;#20name=\"v#c3#a2nz#c4#83ri\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto filter = pdfAFilter();
    filter->AddEmbeddedFile(u"vanzari.txt", u"V\u00E2nz\u0103ri", rtl::EncodeDateTime(2026, 12, 1, 8, 5, 0, 0),
                            erData, c.mime, streamOf("125 porții"));
    const std::string pdf = exportPage(*filter);
    const std::string path = WriteTemp(pdf);
    ExpectReadersAccept(path);
    // Matching through the line break and the next key shows where the name ends; an unescaped
    // blank would have split it into two tokens.
    EXPECT_NE(pdf.find(std::string(" >>\r\n/Subtype ") + c.name + "\r\n/Type /EmbeddedFile\r\n"), std::string::npos);
    EXPECT_EQ(RunCommand("qpdf --show-attachment=vanzari.txt '" + path + "'").output, "125 porții");
  }
}

// Files given one name are listed and extracted each on its own: the later ones are
// numbered before the extension, and a name given that way already stays its file's.
TEST(frxExportPDFA, AttachmentsOfOneNameAreEachListedAndExtracted) {
  auto filter = pdfAFilter();
  const rtl::TDateTime modified = rtl::EncodeDateTime(2026, 12, 1, 8, 5, 0, 0);
  // "orders (2).csv" arrives after the second orders.csv, so numbering has to respect names given
  // later as well as earlier ones.
  const struct {
    const char16_t* name;
    const char* bytes;
  } files[] = {{u"orders.csv", "luni;12\n"}, {u"orders.csv", "marti;9\n"}, {u"orders (2).csv", "numbered\n"},
               {u"orders.csv", "miercuri;14\n"}, {u"README", "a\n"}, {u"README", "b\n"}};
  for (const auto& file : files)
    filter->AddEmbeddedFile(file.name, u"Comenzi", modified, erData, u"text/csv", streamOf(file.bytes));
  const std::string pdf = exportPage(*filter);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  // In order of addition: the second orders.csv skips the taken (2) and becomes (3), the fourth
  // file becomes (4), and README, having no extension, gets its number at the end.
  const std::pair<const char*, const char*> expected[] = {
      {"orders.csv", "luni;12\n"},      {"orders (3).csv", "marti;9\n"}, {"orders (2).csv", "numbered\n"},
      {"orders (4).csv", "miercuri;14\n"}, {"README", "a\n"},            {"README (2)", "b\n"}};
  const auto listed = RunCommand("qpdf --list-attachments '" + path + "' 2>&1").output;
  // The arrow stands once for each listed attachment, so the count catches a lost or an extra
  // entry that the lookups by name would miss.
  EXPECT_EQ(count(listed, " -> "), 6u) << listed;
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    // With the arrow in the search, "README" cannot be satisfied by the entry of "README (2)".
    EXPECT_NE(listed.find(std::string(name) + " -> "), std::string::npos) << listed;
    EXPECT_EQ(RunCommand("qpdf --show-attachment='" + std::string(name) + "' '" + path + "'").output, bytes);
  }
}

}  // namespace
}  // namespace velmora::report
