// Link annotations: recorded while the views are drawn, written at the end of the document.

#include <cmath>
#include <string>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/StringList.h"
#include "report/core/frxXML.h"
#include "report/engine/frxPreviewPages.h"
#include "report/pdf/frxExportPDF.h"

namespace velmora::report {

using rtl::AnsiString;

namespace {

// ASCII stays; every other character's UTF-8 bytes are percent-encoded, so the address
// is the ASCII string readers expect.
AnsiString uriBytes(const String& text) {
  static const char kHex[] = "0123456789ABCDEF";
  AnsiString ascii;
  for (const char c : rtl::StringToUTF8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ascii.push_back(c);
    } else {
      ascii.push_back('%');
      ascii.push_back(kHex[byte >> 4]);
      ascii.push_back(kHex[byte & 15]);
    }
  }
  return ascii;
}

}  // namespace

void TfrxPDFExport::AddViewLink(TfrxView* view) {
  if (!view->Hyperlink()->Value().empty()) {
    AddHyperlinkAnnot(*view->Hyperlink());
  } else if (!view->URL().empty()) {
    AddURLAnnot(view->URL());
  }
}

void TfrxPDFExport::AddHyperlinkAnnot(const TfrxHyperlink& hyperlink) {
  switch (hyperlink.Kind()) {
    case hkURL: AddURIAnnot(hyperlink.Value()); break;
    case hkAnchor: AddAnchorAnnot(hyperlink.Value()); break;
    case hkPageNumber: AddPageNumberAnnot(hyperlink.Value()); break;
    default: break;
  }
}

void TfrxPDFExport::AddURLAnnot(const String& text) {
  if (text.empty()) return;
  if (text[0] == u'#') {
    AddAnchorAnnot(text.substr(1));
  } else if (text[0] == u'@') {
    AddPageNumberAnnot(text.substr(1));
  } else {
    AddURIAnnot(text);
  }
}

void TfrxPDFExport::AddPageNumberAnnot(const String& number) {
  // A text that is no page number links nowhere.
  Integer page = 0;
  if (rtl::TryStrToInt(number, page)) AddGoToAnnot(page - 1, 0);
}

void TfrxPDFExport::AddAnchorAnnot(const String& name) {
  auto* pages = Report() != nullptr ? dynamic_cast<TfrxPreviewPages*>(Report()->PreviewPages()) : nullptr;
  TfrxXMLItem* anchor = pages != nullptr ? pages->FindAnchor(name) : nullptr;
  if (anchor == nullptr) return;
  Integer page = 0;
  Extended top = 0;
  if (rtl::TryStrToInt(anchor->Prop(u"page"), page) && rtl::TryStrToFloat(anchor->Prop(u"top"), top))
    AddGoToAnnot(page, top);
}

void TfrxPDFExport::AddURIAnnot(const String& text) {
  if (text.empty()) return;
  TfrxPDFAnnot annot;
  annot.Number = FPOH->UpdateXRef();
  annot.Rect = stLeft + " " + stBottom + " " + stRight + " " + stTop;
  annot.Hyperlink = uriBytes(text);
  FPageAnnots += ObjRef(annot.Number) + "\r\n";
  FAnnots.push_back(annot);
}

void TfrxPDFExport::AddGoToAnnot(Integer page, Extended y) {
  TfrxPDFAnnot annot;
  annot.Number = FPOH->UpdateXRef();
  annot.Rect = stLeft + " " + stBottom + " " + stRight + " " + stTop;
  annot.DestPage = page;
  annot.DestY = static_cast<Integer>(std::llround(ToPdfY(y)));
  FPageAnnots += ObjRef(annot.Number) + "\r\n";
  FAnnots.push_back(annot);
}

Integer TfrxPDFExport::ExportedPageIndex(Integer preparedPage) const {
  if (FExportedPages.empty()) return preparedPage;
  const String wanted = rtl::UTF8ToString(std::to_string(preparedPage + 1));
  for (std::size_t i = 0; i < FExportedPages.size(); ++i)
    if (FExportedPages[i] == wanted) return static_cast<Integer>(i);
  return -1;
}

void TfrxPDFExport::WriteAnnots() {
  for (const TfrxPDFAnnot& annot : FAnnots) {
    FPOH->SetXRef(annot.Number);
    line(ObjNumber(annot.Number));
    line("<<");
    line("/Type /Annot");
    line("/Subtype /Link");
    if (FPdfA) line("/F 4");
    line("/Rect [" + annot.Rect + "]");
    if (!annot.Hyperlink.empty()) {
      line("/BS << /W 0 >>");
      line("/A <<");
      // Encrypted like every other string of the object, or readers decrypt it to garbage.
      line("/URI " + LiteralString(annot.Hyperlink, annot.Number));
      line("/Type /Action");
      line("/S /URI");
      line(">>");
    } else {
      // Destinations count exported pages; a page that was not exported gets none.
      const Integer page = ExportedPageIndex(annot.DestPage);
      if (page >= 0 && page < static_cast<Integer>(FPagesRef.size())) {
        line("/Border [16 16 0]");
        line("/Dest [" + std::to_string(FPagesRef[static_cast<std::size_t>(page)]) + " 0 R /XYZ null " +
             std::to_string(annot.DestY) + " null]");
      }
    }
    line(">>");
    line("endobj");
  }
}

}  // namespace velmora::report
