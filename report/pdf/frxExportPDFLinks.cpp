// Link annotations: recorded while the views are drawn, written at the end of the document.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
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
  const TRectTexts& st = rectTexts();
  annot.Rect = st.Left + " " + st.Bottom + " " + st.Right + " " + st.Top;
  annot.Hyperlink = uriBytes(text);
  FPageAnnots += ObjRef(annot.Number) + "\r\n";
  FAnnots.push_back(annot);
}

void TfrxPDFExport::AddGoToAnnot(Integer page, Extended y) {
  TfrxPDFAnnot annot;
  annot.Number = FPOH->UpdateXRef();
  const TRectTexts& st = rectTexts();
  annot.Rect = st.Left + " " + st.Bottom + " " + st.Right + " " + st.Top;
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

// ---------------------------------------------------------------------------------------
// Outline

struct TfrxPDFExport::TfrxPDFOutlineNode {
  Integer Number = 0;
  Integer Dest = -1;
  Integer Top = 0;
  Integer CountTree = 0;
  Integer Count = 0;
  String Title;
  std::vector<std::unique_ptr<TfrxPDFOutlineNode>> Children;
  TfrxPDFOutlineNode* Parent = nullptr;
};

void TfrxPDFExport::BuildOutline(TfrxCustomOutline& outline, TfrxPDFOutlineNode& parent, Integer counter) {
  const Integer items = outline.GetCount();
  for (Integer i = 0; i < items; ++i) {
    String text;
    Integer page = 0, top = 0;
    outline.GetItem(i, text, page, top);
    if (ExportedPageIndex(page) == -1) continue;
    auto node = std::make_unique<TfrxPDFOutlineNode>();
    node->Title = text;
    node->Dest = page;
    node->Top = top;
    node->Parent = &parent;
    node->Number = ++counter;
    outline.LevelDown(i);
    BuildOutline(outline, *node, counter);
    outline.LevelUp();
    counter += node->CountTree;
    parent.Count += 1;
    parent.CountTree += node->CountTree + 1;
    parent.Children.push_back(std::move(node));
  }
}

void TfrxPDFExport::WriteOutlineNode(const TfrxPDFOutlineNode& node, Integer root) {
  const Integer number = FPOH->UpdateXRef();
  line(ObjNumber(number));
  line("<<");
  line("/Title " + InfoString(node.Title, number));
  line("/Parent " + ObjRef(node.Parent->Parent == nullptr ? root : node.Parent->Number));
  const auto& siblings = node.Parent->Children;
  const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& n) { return n.get() == &node; });
  if (at != siblings.begin()) line("/Prev " + ObjRef((*(at - 1))->Number));
  if (at + 1 != siblings.end()) line("/Next " + ObjRef((*(at + 1))->Number));
  if (!node.Children.empty()) {
    line("/First " + ObjRef(node.Children.front()->Number));
    line("/Last " + ObjRef(node.Children.back()->Number));
    line("/Count " + std::to_string(node.Count));
  }
  const Integer page = ExportedPageIndex(node.Dest);
  if (page >= 0 && page < static_cast<Integer>(FPagesRef.size())) {
    const auto index = static_cast<std::size_t>(page);
    line("/Dest [" + std::to_string(FPagesRef[index]) + " 0 R /XYZ 0 " +
         std::to_string(std::llround(FPages[index] - node.Top * 0.75L)) + " 0]");
  }
  line(">>");
  line("endobj");
  for (const auto& child : node.Children) WriteOutlineNode(*child, root);
}

Integer TfrxPDFExport::WriteOutline() {
  TfrxCustomOutline* outline =
      Report() != nullptr && Report()->PreviewPages() != nullptr ? Report()->PreviewPages()->Outline() : nullptr;
  if (outline == nullptr) return 0;
  TfrxPDFOutlineNode root;
  outline->LevelRoot();
  const Integer objects = static_cast<Integer>(FPOH->XRef().size());
  BuildOutline(*outline, root, objects + 1);
  outline->LevelRoot();
  if (root.CountTree == 0) return 0;
  const Integer number = FPOH->UpdateXRef();
  line(ObjNumber(number));
  line("<<");
  line("/Type /Outlines");
  line("/Count " + std::to_string(root.CountTree));
  line("/First " + ObjRef(root.Children.front()->Number));
  line("/Last " + ObjRef(root.Children.back()->Number));
  line(">>");
  line("endobj");
  for (const auto& node : root.Children) WriteOutlineNode(*node, number);
  return number;
}

}  // namespace velmora::report
