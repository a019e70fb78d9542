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
  // A text that is no page number links nowhere; a number before the first page links
  // to no page (and the smallest one has no number before it).
  Integer page = 0;
  if (rtl::TryStrToInt(number, page)) AddGoToAnnot(page > 0 ? page - 1 : -1, 0);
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
  annot.DestTop = y;
  FPageAnnots += ObjRef(annot.Number) + "\r\n";
  FAnnots.push_back(annot);
}

Integer TfrxPDFExport::ExportedPageIndex(Integer preparedPage) const {
  const auto at = std::find(FWrittenPages.begin(), FWrittenPages.end(), preparedPage);
  return at == FWrittenPages.end() ? -1 : static_cast<Integer>(at - FWrittenPages.begin());
}

void TfrxPDFExport::WriteAnnots() {
  for (TfrxPDFAnnot& annot : FAnnots) {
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
        // On the target page, which may be of another size than the link's.
        const auto at = static_cast<std::size_t>(page);
        annot.DestY = static_cast<Integer>(std::llround(FPages[at] - FPageMarginTops[at] - annot.DestTop * 0.75L));
        line("/Border [16 16 0]");
        line("/Dest [" + std::to_string(FPagesRef[at]) + " 0 R /XYZ null " + std::to_string(annot.DestY) + " null]");
      }
    }
    line(">>");
    line("endobj");
  }
}

// ---------------------------------------------------------------------------------------
// Outline

// The nodes stand in pre-order in one list, linked by their places in it, so neither
// building, writing nor freeing an outline recurses however deep a script nests it.
struct TfrxPDFExport::TfrxPDFOutlineNode {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  Integer Number = 0;
  Integer Dest = -1;
  Integer Top = 0;
  Integer CountTree = 0;
  Integer Count = 0;
  String Title;
  std::size_t Parent = kNone, First = kNone, Last = kNone, Next = kNone, Prev = kNone;
};

void TfrxPDFExport::BuildOutline(TfrxCustomOutline& outline, std::vector<TfrxPDFOutlineNode>& nodes, Integer counter) {
  struct TLevel {
    std::size_t parent;
    Integer next;
    Integer items;
  };
  std::vector<TLevel> levels{{0, 0, outline.GetCount()}};
  while (!levels.empty()) {
    TLevel& level = levels.back();
    if (level.next >= level.items) {
      levels.pop_back();
      if (!levels.empty()) outline.LevelUp();
      continue;
    }
    const Integer i = level.next++;
    String text;
    Integer page = 0, top = 0;
    outline.GetItem(i, text, page, top);
    if (ExportedPageIndex(page) == -1) continue;
    const std::size_t parent = level.parent, self = nodes.size();
    TfrxPDFOutlineNode& node = nodes.emplace_back();
    node.Title = text;
    node.Dest = page;
    node.Top = top;
    node.Parent = parent;
    node.Number = ++counter;
    TfrxPDFOutlineNode& up = nodes[parent];
    if (up.Last != TfrxPDFOutlineNode::kNone) {
      node.Prev = up.Last;
      nodes[up.Last].Next = self;
    } else {
      up.First = self;
    }
    up.Last = self;
    up.Count += 1;
    outline.LevelDown(i);
    levels.push_back({self, 0, outline.GetCount()});
  }
  // Children stand after their parents: counting from the end adds each subtree whole.
  for (std::size_t k = nodes.size(); k-- > 1;) nodes[nodes[k].Parent].CountTree += nodes[k].CountTree + 1;
}

void TfrxPDFExport::WriteOutlineNode(const std::vector<TfrxPDFOutlineNode>& nodes, std::size_t index, Integer root) {
  const TfrxPDFOutlineNode& node = nodes[index];
  constexpr std::size_t kNone = TfrxPDFOutlineNode::kNone;
  const Integer number = FPOH->UpdateXRef();
  line(ObjNumber(number));
  line("<<");
  line("/Title " + InfoString(node.Title, number));
  line("/Parent " + ObjRef(node.Parent == 0 ? root : nodes[node.Parent].Number));
  if (node.Prev != kNone) line("/Prev " + ObjRef(nodes[node.Prev].Number));
  if (node.Next != kNone) line("/Next " + ObjRef(nodes[node.Next].Number));
  if (node.First != kNone) {
    line("/First " + ObjRef(nodes[node.First].Number));
    line("/Last " + ObjRef(nodes[node.Last].Number));
    line("/Count " + std::to_string(node.Count));
  }
  const Integer page = ExportedPageIndex(node.Dest);
  if (page >= 0 && page < static_cast<Integer>(FPagesRef.size())) {
    const auto at = static_cast<std::size_t>(page);
    line("/Dest [" + std::to_string(FPagesRef[at]) + " 0 R /XYZ 0 " +
         std::to_string(std::llround(FPages[at] - node.Top * 0.75L)) + " 0]");
  }
  line(">>");
  line("endobj");
}

Integer TfrxPDFExport::WriteOutline() {
  TfrxCustomOutline* outline =
      Report() != nullptr && Report()->PreviewPages() != nullptr ? Report()->PreviewPages()->Outline() : nullptr;
  if (outline == nullptr) return 0;
  // The root first; every item after its parent, in pre-order.
  std::vector<TfrxPDFOutlineNode> nodes(1);
  outline->LevelRoot();
  const Integer objects = static_cast<Integer>(FPOH->XRef().size());
  BuildOutline(*outline, nodes, objects + 1);
  outline->LevelRoot();
  const TfrxPDFOutlineNode& root = nodes.front();
  if (root.CountTree == 0) return 0;
  const Integer number = FPOH->UpdateXRef();
  line(ObjNumber(number));
  line("<<");
  line("/Type /Outlines");
  line("/Count " + std::to_string(root.CountTree));
  line("/First " + ObjRef(nodes[root.First].Number));
  line("/Last " + ObjRef(nodes[root.Last].Number));
  line(">>");
  line("endobj");
  // Pre-order is the order of the numbers BuildOutline gave.
  for (std::size_t k = 1; k < nodes.size(); ++k) WriteOutlineNode(nodes, k, number);
  return number;
}

}  // namespace velmora::report
