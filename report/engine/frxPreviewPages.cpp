/*
 * Prepared pages are kept as an XML document, in which a page is named after its source page and
 * an object after its alias in the dictionary, with the attributes that differ from the source.
 * While a report runs, its pages are first copied as source pages, then pages and objects are
 * appended at the current page, which is shared state that the anchor, outline and keep-together
 * calls also read. To show a page, GetPage merges those differences with the source templates into
 * live objects and puts the page in a small cache, from which DrawPage paints it. Live objects
 * point back into the XML items, so whatever removes or unloads items has to drop the cached pages
 * too. The outline keeps a cursor into the same document and has to be put back to its root when
 * items under it go.
 */
#include "report/engine/frxPreviewPages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxUtils.h"
#include "report/core/frxXMLSerializer.h"

namespace velmora::report {

using namespace rtl;

namespace {

// What one item costs in memory besides its texts, for the estimate that decides unloading.
constexpr Int64 kItemOverhead = static_cast<Int64>(sizeof(TfrxXMLItem)) + 16;

Integer intProp(const TfrxXMLItem* item, const String& name) { return StrToInt(item->Prop(name)); }

// Number attributes are written by the locale and read with either separator.
Extended floatProp(const TfrxXMLItem* item, const String& name) {
  // A missing or empty attribute counts as 0 and never reaches the conversion.
  const String text = item->Prop(name);
  return text.empty() ? 0 : StrToFloatAnySep(text);
}

bool isWholePageName(const String& name) { return name == u"TfrxReportPage" || name == u"TfrxDMPPage"; }

// A page of that class, made for showing prepared pages of the report: its objects find the
// report through it.
std::unique_ptr<TfrxReportPage> createPreviewPage(const TClassInfo& pageClass, TfrxReport* report) {
  // The result belongs to the caller. A class that is not a report page raises
  // TfrxInvalidXMLException.
  if (&pageClass == &TfrxReportPage::StaticClass()) return std::make_unique<TfrxReportPage>(nullptr, report);
  if (&pageClass == &TfrxDMPPage::StaticClass()) return std::make_unique<TfrxDMPPage>(nullptr, report);
  std::unique_ptr<TObject> made(pageClass.Create(nullptr));
  auto* page = dynamic_cast<TfrxReportPage*>(made.get());
  if (page == nullptr) throw TfrxInvalidXMLException();
  // The smart pointer lets go only after the cast has succeeded, so an object of a wrong class is
  // still freed when the exception leaves.
  made.release();
  return std::unique_ptr<TfrxReportPage>(page);
}

// Compares the bytes at once: the string's own comparison goes one UTF-16 unit at a time,
// and every rebuilt object checks its template text this way.
bool sameUnits(const String& a, const String& b) {
  // The sizes are compared first, so memcmp never reads past the shorter string.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Char)) == 0;
}

// Difference texts start with a blank; the XML writer puts its own.
String attributeText(String diff) {
  // Every leading unit up to the blank goes, tabs and line breaks included; a text of nothing but
  // blanks becomes empty.
  std::size_t blanks = 0;
  while (blanks < diff.size() && diff[blanks] <= u' ') ++blanks;
  diff.erase(0, blanks);
  return diff;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Dictionary

TfrxDictionary::TfrxDictionary() {
  // CreateUniqueName measures the distance between two positions in this list, which means
  // something only while the names are sorted.
  FNames.SetSorted(true);
  FNames.SetDuplicates(dupIgnore);
}

// The three go together: the numbers held in FNames and entryOf_ are positions in FSourceNames.
void TfrxDictionary::Clear() {
  FNames.Clear();
  FSourceNames.Clear();
  entryOf_.clear();
}

// A quick look-up by the exact spelling. A miss does not settle the matter: the callers then ask
// FNames.Find, whose own comparison decides.
std::optional<Integer> TfrxDictionary::exactEntry(const String& name) const {
  const auto found = entryOf_.find(name);
  if (found == entryOf_.end()) return std::nullopt;
  return found->second;
}

// The first entry of a name wins; adding the name again changes neither its source name nor its
// object. A name's position in the sorted FNames moves as others are added, so what is stored with
// it is the entry's position in FSourceNames, which is only appended to until Clear.
void TfrxDictionary::Add(const String& name, const String& sourceName, TObject* obj) {
  Integer at = 0;
  if (exactEntry(name) || FNames.Find(name, at)) return;
  const Integer entry = FSourceNames.AddObject(sourceName, obj);
  FNames.AddObject(name, ObjectFromInt(entry));
  entryOf_.emplace(name, entry);
}

String TfrxDictionary::AddUnique(const String& base, const String& sourceName, TObject* obj) {
  const String name = CreateUniqueName(base);
  Add(name, sourceName, obj);
  return name;
}

// Returns a free name without registering it; AddUnique does that. With m1 to m12 present, the
// probes m0 and mA have twelve names between them, so the search starts at 12, finds m12 taken and
// returns m13. With m1, m2 and m5 it starts at 3, steps down to 2 and returns m3. With four or
// more names but none of this base, the count is 0 and base + 0 is returned; with fewer than four,
// the numbering starts at 1.
String TfrxDictionary::CreateUniqueName(const String& base) {
  Integer n = 1;
  Integer at = 0;
  if (FNames.Count() >= 4) {
    // Two probes bracket the names base + digits; the count between them is where the
    // search starts. They leave again once the number is found.
    const String low = base + u"0";
    const String high = base + u"A";
    const bool lowExisted = FNames.Find(low, at);
    const bool highExisted = FNames.Find(high, at);
    if (!lowExisted) FNames.Add(low);
    if (!highExisted) FNames.Add(high);
    Integer lowAt = 0;
    Integer highAt = 0;
    FNames.Find(low, lowAt);
    FNames.Find(high, highAt);
    // Other names of the same base, such as one with letters after the digits, are counted too, so
    // n can be too high. The step down below brings it back to a number in use.
    n = highAt - lowAt - 1;
    while (n > 0 && !FNames.Find(base + IntToStr(n), at)) --n;
    // Only the probes added above are removed, and each is looked up afresh because adding and
    // deleting moves the positions.
    if (!lowExisted && FNames.Find(low, at)) FNames.Delete(at);
    if (!highExisted && FNames.Find(high, at)) FNames.Delete(at);
  }
  while (FNames.Find(base + IntToStr(n), at)) ++n;
  return base + IntToStr(n);
}

// An unknown name gives an empty string; GetObject gives nullptr for it.
String TfrxDictionary::GetSourceName(const String& name) const {
  if (const std::optional<Integer> entry = exactEntry(name)) return FSourceNames.Strings(*entry);
  Integer at = 0;
  if (!FNames.Find(name, at)) return String();
  return FSourceNames.Strings(static_cast<Integer>(IntFromObject(FNames.Objects(at))));
}

TObject* TfrxDictionary::GetObject(const String& name) const {
  if (const std::optional<Integer> entry = exactEntry(name)) return FSourceNames.Objects(*entry);
  Integer at = 0;
  if (!FNames.Find(name, at)) return nullptr;
  return FSourceNames.Objects(static_cast<Integer>(IntFromObject(FNames.Objects(at))));
}

// ---------------------------------------------------------------------------------------
// Outline

TfrxOutline::TfrxOutline(TfrxPreviewPages* previewPages) : TfrxCustomOutline(previewPages), pages_(previewPages) {}

// Looked up on each call and not kept, since Clear empties the document the item lives in.
TfrxXMLItem* TfrxOutline::Root() { return pages_->XMLDoc().Root()->FindItem(u"outline"); }

Integer TfrxOutline::GetCount() { return CurItem() != nullptr ? CurItem()->Count() : 0; }

// The new item becomes the current one, so a second AddItem nests under the first unless LevelUp
// or LevelRoot comes between. The page is stored zero-based, as CurPage counts it.
void TfrxOutline::AddItem(const String& text, Integer top) {
  // Clear leaves no current item, so the first item after it goes under the root.
  if (CurItem() == nullptr) LevelRoot();
  TfrxXMLItem* item = CurItem()->Add(u"item");
  item->SetText(u"text=\"" + XMLEscapeText(text) + u"\" page=\"" + IntToStr(pages_->CurPage()) + u"\" top=\"" +
                IntToStr(top) + u"\"");
  SetCurItem(item);
}

// Removes the siblings that follow `from` and keeps `from` itself. Null, as GetCurPosition returns
// for an empty level, removes nothing.
void TfrxOutline::DeleteItems(TfrxXMLItem* from) {
  if (from == nullptr || from->Parent() == nullptr) return;
  TfrxXMLItem* parent = from->Parent();
  const Integer at = parent->IndexOf(from);
  // From the end down, so that the positions still to be visited do not move.
  for (Integer i = parent->Count() - 1; i > at; --i) delete parent->Items(i);
}

// The index has to be below GetCount; it is not checked here.
void TfrxOutline::LevelDown(Integer index) { SetCurItem(CurItem()->Items(index)); }

void TfrxOutline::LevelRoot() { SetCurItem(Root()); }

void TfrxOutline::LevelUp() {
  // The cursor stops at the outline's root. One step further would reach the document's root,
  // whose children are no outline items.
  if (CurItem() != Root() && CurItem()->Parent() != nullptr) SetCurItem(CurItem()->Parent());
}

// The page and top arguments keep their values when the item lacks the attribute, so the caller
// sets them beforehand, as AddFrom does with 0.
void TfrxOutline::GetItem(Integer index, String& text, Integer& page, Integer& top) {
  TfrxXMLItem* item = CurItem()->Items(index);
  text = item->Prop(u"text");
  if (item->PropExists(u"page")) page = intProp(item, u"page");
  if (item->PropExists(u"top")) top = intProp(item, u"top");
}

// Moves the item after `from`, with its subtree, to the next page. With that item at top 700 and
// newTop 40 the difference is -660, so a child at 720 lands at 60, and each page number grows by
// one.
void TfrxOutline::ShiftItems(TfrxXMLItem* from, Integer newTop) {
  if (from == nullptr || from->Parent() == nullptr) return;
  TfrxXMLItem* parent = from->Parent();
  const Integer at = parent->IndexOf(from);
  if (at + 1 >= parent->Count()) return;
  TfrxXMLItem* sibling = parent->Items(at + 1);
  // Taken before the loop, because the loop rewrites the sibling's own top first.
  const Integer delta = newTop - intProp(sibling, u"top");
  // The subtree's items from a list, not by recursion: an outline nests as deep as a
  // script makes it.
  std::vector<TfrxXMLItem*> pending{sibling};
  while (!pending.empty()) {
    TfrxXMLItem* item = pending.back();
    pending.pop_back();
    item->SetProp(u"page", IntToStr(intProp(item, u"page") + 1));
    item->SetProp(u"top", IntToStr(intProp(item, u"top") + delta));
    for (Integer i = 0; i < item->Count(); ++i) pending.push_back(item->Items(i));
  }
}

// The last item of the current level, which serves as a mark: DeleteItems and ShiftItems act on
// what was added after it. An empty level gives nullptr, on which both do nothing.
TfrxXMLItem* TfrxOutline::GetCurPosition() {
  if (CurItem() == nullptr || CurItem()->Count() == 0) return nullptr;
  return CurItem()->Items(CurItem()->Count() - 1);
}

// ---------------------------------------------------------------------------------------
// Creation and reset

TfrxPreviewPages::TfrxPreviewPages(TfrxReport* report) : TfrxCustomPreviewPages(report) {
  SetOutline(std::make_unique<TfrxOutline>(this));
  FXMLDoc.Root()->SetName(u"preparedreport");
  // -1 stands for no current page; AddPage steps to 0 from it.
  SetCurPage(-1);
}

TfrxPreviewPages::~TfrxPreviewPages() {
  // Cleared directly, because ClearPageCache would consult the report's options and preview and
  // could unload pages to the file cache.
  FPageCache.clear();
  ClearSourcePages();
}

TfrxXMLItem* TfrxPreviewPages::rootItem(const String& name) { return FXMLDoc.Root()->FindItem(name); }

TfrxXMLItem* TfrxPreviewPages::pagesItem() {
  // The item is kept after the first look-up because nearly every method asks for it. Clear has to
  // reset the pointer, while ClearFirstPassPages may empty the item but leaves it in place.
  if (FPagesItem == nullptr) FPagesItem = rootItem(u"previewpages");
  return FPagesItem;
}

void TfrxPreviewPages::ClearPageCache() {
  // With the file cache, a page read back for the cache goes out again with it, so that
  // exporting or printing holds one page at a time.
  const bool unload = Report()->EngineOptions()->UseFileCache();
  // Comes before the pages are freed: the preview's selection and the last object under the
  // pointer refer to objects on them.
  forgetObjectsOf(nullptr);
  // Each page goes before its item is unloaded, since its objects point into that item. The index
  // is tested because DeletePage removes an item before calling this, so a cached index can lie
  // past the end.
  for (auto& [index, page] : FPageCache) {
    page.reset();
    if (unload && FPagesItem != nullptr && index < FPagesItem->Count()) FXMLDoc.UnloadItem(FPagesItem->Items(index));
  }
  FPageCache.clear();
}

// Null means every page. This has to run while the page still exists, because the selected objects
// are asked which page they are on.
void TfrxPreviewPages::forgetObjectsOf(const TfrxReportPage* page) {
  if (page == nullptr) keptDrawings_.clear();
  else keptDrawings_.erase(page);
  if (FLastObjectOver != nullptr && (page == nullptr || FLastObjectOver->Page() == page)) {
    FLastObjectOver = nullptr;
    FLastDrill = nullptr;
  }
  TfrxCustomPreview* preview = Report() != nullptr ? Report()->Preview() : nullptr;
  if (preview == nullptr) return;
  TfrxSelectedObjectsList& selection = preview->SelectionList();
  // Backwards, since Delete moves the later entries down.
  for (Integer i = selection.Count() - 1; i >= 0; --i)
    if (page == nullptr || static_cast<TfrxComponent*>(selection.Items(i))->Page() == page) selection.Delete(i);
}

void TfrxPreviewPages::ClearSourcePages() {
  // The templates and page forms are looked up by the address of a source object. They go with the
  // pages, or a new object at an old address would find the text of another.
  FBaseTemplates.clear();
  sourcePageForms_.clear();
  FSourcePages.clear();
}

void TfrxPreviewPages::Clear() {
  forgetObjectsOf(nullptr);
  // The pages are dropped without unloading their items, as the document is emptied two steps
  // later.
  FPageCache.clear();
  ClearSourcePages();
  FXMLDoc.Clear();
  FXMLDoc.Root()->SetName(u"preparedreport");
  FDictionary.Clear();
  FPictureCache.Clear();
  PostProcessor()->Clear();
  // The outline's current item was destroyed with the document; AddItem starts from the root when
  // it finds none.
  Outline()->SetCurItem(nullptr);
  SetCurPage(-1);
  FXMLSize = 0;
  FLastY = 0;
  FPagesItem = nullptr;
}

void TfrxPreviewPages::Initialize() {
  FPictureCache.SetUseFileCache(Report()->PreviewOptions()->PictureCacheInFile());
  FPictureCache.SetTempDir(Report()->EngineOptions()->TempDir());
  FXMLDoc.SetTempDir(Report()->EngineOptions()->TempDir());
  // A preview showing the run follows it page by page from here to Finish.
  Report()->InternalOnProgressStart(ptRunning);
}

Integer TfrxPreviewPages::GetCount() { return pagesItem()->Count(); }

// Null while no page is current, or when CurPage points past the last page; the callers test for
// it and then do nothing.
TfrxXMLItem* TfrxPreviewPages::CurPageItem() {
  const Integer index = CurPage();
  if (index < 0 || index >= GetCount()) return nullptr;
  return pagesItem()->Items(index);
}

TfrxComponent* TfrxPreviewPages::GetSourceObject(const String& name) {
  return detail::asClass<TfrxComponent>(FDictionary.GetObject(name));
}

bool TfrxPreviewPages::finalPass() const { return Engine() != nullptr && Engine()->FinalPass(); }

// True in the second of two passes. The page numbers written by the first pass are then left as
// they are, so that totals known only at its end can be printed.
bool TfrxPreviewPages::doublePassFinal() const { return finalPass() && Engine()->DoublePass(); }

// ---------------------------------------------------------------------------------------
// Passes

void TfrxPreviewPages::BeginPass() {
  // Marks what was there before this pass, so that ClearFirstPassPages can return to it. With
  // three pages already prepared the mark is page 2 with its object count, and the pass may go on
  // writing on that page; with none it is -1.
  FFirstPageIndex = GetCount() - 1;
  if (FFirstPageIndex >= 0) {
    FFirstObjectIndex = pagesItem()->Items(FFirstPageIndex)->Count();
    FFirstOutlineIndex = static_cast<TfrxOutline*>(Outline())->Root()->Count();
  }
  ResetLogicalPageNumber();
}

// Takes back what the pass since BeginPass has written, before the next pass writes it anew.
void TfrxPreviewPages::ClearFirstPassPages() {
  ClearPageCache();
  if (FFirstPageIndex == -1) {
    TfrxXMLItem* root = FXMLDoc.Root();
    for (Integer i = 0; i < root->Count(); ++i) {
      TfrxXMLItem* item = root->Items(i);
      // The anchors and the logical page numbers stay: the next pass reads from them the pages and
      // totals that the first could not know yet.
      if (item->Name() != u"anchors" && item->Name() != u"logicalpagenumbers") item->Clear();
    }
  } else {
    TfrxXMLItem* first = pagesItem()->Items(FFirstPageIndex);
    // The item has to be in memory before its objects are counted and cut back to the mark.
    FXMLDoc.LoadItem(first);
    while (first->Count() > FFirstObjectIndex) delete first->Items(first->Count() - 1);
    while (pagesItem()->Count() > FFirstPageIndex + 1) delete pagesItem()->Items(pagesItem()->Count() - 1);
    TfrxXMLItem* outline = static_cast<TfrxOutline*>(Outline())->Root();
    while (outline->Count() > FFirstOutlineIndex) delete outline->Items(outline->Count() - 1);
  }
  // The current outline item may be among those just deleted.
  Outline()->LevelRoot();
  // Comes before SetCurPage: it walks from the current page back to FFirstPageIndex, and once the
  // two are equal it would find nothing to number.
  ResetLogicalPageNumber();
  SetCurPage(FFirstPageIndex);
  FXMLSize = 0;
}

void TfrxPreviewPages::Finish() {
  FLastY = 0;
  ClearPageCache();
  // The links to the design pages end with the run. AddPage finds a source by this link, so a
  // further run has to add its source pages again.
  for (auto& page : FSourcePages) page->SetOriginalComponent(nullptr);
  Report()->InternalOnProgressStop(ptRunning);
}

// ---------------------------------------------------------------------------------------
// Pages and source pages

void TfrxPreviewPages::unloadPages() {
  if (!Report()->EngineOptions()->UseFileCache()) return;
  // MaxMemSize counts units of 1048576. The product is formed in 64 bits because 2048 of them
  // already exceed a 32-bit integer.
  if (FXMLSize <= Int64{Report()->EngineOptions()->MaxMemSize()} * 1048576) return;
  bool unloaded = false;
  // Starts at the page before the last, so that the last page, where the run is still writing,
  // stays in memory.
  for (Integer i = GetCount() - 2; i >= 0; --i) {
    TfrxXMLItem* item = pagesItem()->Items(i);
    // The first page found already out ends the walk, since an earlier call went over the ones
    // before it.
    if (item->Unloadable() && !item->Loaded()) break;
    if (item->Unloadable()) {
      FXMLDoc.UnloadItem(item);
      unloaded = true;
    }
  }
  // Cached pages point into the items just written out.
  if (unloaded) ClearPageCache();
  // From here the estimate counts what is added after this call, even if nothing could be
  // unloaded.
  FXMLSize = 0;
}

// Reads the number from a page item's name: "page12" gives 12. A whole page's class name, a name
// with anything but digits after "page", or a number without a source page gives -1.
Integer TfrxPreviewPages::sourcePageIndex(const TfrxXMLItem* pageItem) const {
  const String& name = pageItem->Name();
  if (name.size() <= 4 || name.compare(0, 4, u"page") != 0) return -1;
  Integer index = 0;
  for (std::size_t i = 4; i < name.size(); ++i) {
    // The limit keeps the next step in range: 100000000 * 10 + 9 still fits a 32-bit integer.
    if (name[i] < u'0' || name[i] > u'9' || index > 100000000) return -1;
    index = index * 10 + (name[i] - u'0');
  }
  return index < static_cast<Integer>(FSourcePages.size()) ? index : -1;
}

void TfrxPreviewPages::AddPage(TfrxReportPage* page) {
  pagesItem();
  unloadPages();
  SetCurPage(CurPage() + 1);
  // When a page already follows the current one and the action is not apAdd, that page just
  // becomes current and is written over; no item is made.
  if (CurPage() < GetCount() && AddPageAction() != apAdd) return;
  Integer source = -1;
  for (std::size_t i = 0; i < FSourcePages.size(); ++i) {
    if (FSourcePages[i]->OriginalComponent() == page) source = static_cast<Integer>(i);
  }
  // A page has to go through AddSourcePage before it can be added here.
  if (source < 0) throw Exception(u"The page " + page->Name() + u" was not added as a source page");
  // The name carries the source page's position, which sourcePageIndex reads back when the page is
  // shown.
  TfrxXMLItem* item = pagesItem()->Add(u"page" + IntToStr(source));
  // The count includes the page just added, so unloading starts with the third page and the first
  // two stay in memory.
  if (GetCount() > 2) item->SetUnloadable(true);
  Report()->InternalOnProgress(ptRunning, CurPage() + 1);
  SetAddPageAction(apWriteOver);
  // With apAdd the new item goes to the end even when the current page was further up, so the
  // current page moves there.
  SetCurPage(GetCount() - 1);
  IncLogicalPageNumber();
}

// Copies a design page and its objects as the source that prepared objects are compared with. The
// tree is copied first; then each pair is linked, given an alias and has its template text taken.
// Design and copy share the alias, under which AddObject later writes the design object's item.
void TfrxPreviewPages::AddSourcePage(TfrxReportPage* page) {
  std::unique_ptr<TfrxReportPage> copy = createPreviewPage(*page->ClassType(), nullptr);
  copy->Assign(page);
  copy->SetName(page->Name());
  std::vector<std::pair<TfrxComponent*, TfrxComponent*>> copied;
  std::vector<TfrxComponent*> leftOut;
  std::function<void(TfrxComponent*, TfrxComponent*)> copyChildren = [&](TfrxComponent* from, TfrxComponent* to) {
    for (Integer i = 0; i < from->Objects().Count(); ++i) {
      auto* c = static_cast<TfrxComponent*>(from->Objects().Items(i));
      if (!c->frComponentStyle().Contains(csPreviewVisible)) {
        // An object that does not show in the preview is left out with its children; it gets its
        // turn at the end of the method.
        leftOut.push_back(c);
        continue;
      }
      auto* made = dynamic_cast<TfrxComponent*>(c->ClassType()->Create(to));
      // The picture's bytes go to the picture cache, never into a template.
      auto* picture = dynamic_cast<TfrxPictureView*>(c);
      const bool stored = picture != nullptr && picture->IsPictureStored();
      // The flag is lowered on the design object for the length of the Assign and then put back,
      // so the design itself is left unchanged.
      if (picture != nullptr) picture->SetIsPictureStored(false);
      made->Assign(c);
      if (picture != nullptr) picture->SetIsPictureStored(stored);
      // A prepared text shows what the run gave it: its template keeps no field binding.
      if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(made)) {
        memo->SetDataSet(nullptr);
        memo->SetDataField(String());
      }
      made->SetName(c->Name());
      copied.emplace_back(c, made);
      copyChildren(c, made);
    }
  };
  copyChildren(page, copy.get());
  copy->SetOriginalComponent(page);
  const Integer n = static_cast<Integer>(FSourcePages.size());
  FSourcePages.push_back(std::move(copy));
  TfrxXMLSerializer serializer(nullptr);
  for (auto& [design, made] : copied) {
    design->SetOriginalComponent(made);
    made->SetOriginalComponent(design);
    // Has to be taken before BaseName is replaced two steps below. From there on BaseName holds
    // the serialized template, and its first letter would no longer give the alias.
    const String base =
        dynamic_cast<TfrxBand*>(made) != nullptr ? String(u"b") : LowerCase(made->BaseName().substr(0, 1));
    // An object Memo1 on the first source page whose base is m gets an alias such as m1 with the
    // source name Page0.Memo1.
    const String alias = FDictionary.AddUnique(base, u"Page" + IntToStr(n) + u"." + made->Name(), made);
    made->SetBaseName(serializer.WriteComponentStr(made));
    design->SetAliasName(alias);
    made->SetAliasName(alias);
  }
  // Runs last, when the copy is already the last source page, which is the one AddToSourcePage
  // adds to.
  for (TfrxComponent* c : leftOut) c->AddSourceObjects();
}

// Adds one object to the source page added last, so there has to be at least one. The object is
// then linked and named like those AddSourcePage copies.
void TfrxPreviewPages::AddToSourcePage(TfrxComponent* obj) {
  TfrxReportPage* page = FSourcePages.back().get();
  auto* made = dynamic_cast<TfrxComponent*>(obj->ClassType()->Create(page));
  made->Assign(obj);
  made->CreateUniqueName();
  const String alias =
      FDictionary.AddUnique(LowerCase(made->BaseName().substr(0, 1)),
                            u"Page" + IntToStr(static_cast<Integer>(FSourcePages.size()) - 1) + u"." + made->Name(), made);
  TfrxXMLSerializer serializer(nullptr);
  // An object with csDefaultDiff gets the bare class name as its template; in the final pass
  // addObjectItem writes such an object with AllDiff.
  made->SetBaseName(made->frComponentStyle().Contains(csDefaultDiff) ? made->ClassName()
                                                                     : serializer.WriteComponentStr(made));
  obj->SetOriginalComponent(made);
  obj->SetAliasName(alias);
  made->SetAliasName(alias);
}

// Writes an object and its children as items. One with a source goes under its alias with its
// differences; one without, or on a page stored whole, goes under its class name with its
// attributes in full, since nothing would supply the rest on reading. An invisible object leaves
// its children out as well.
void TfrxPreviewPages::addObjectItem(TfrxXMLItem* parentItem, TfrxComponent* obj, bool whole) {
  if (!obj->Visible() || !obj->frComponentStyle().Contains(csPreviewVisible)) return;
  if (auto* view = asClass<TfrxView>(obj); view != nullptr && view->IsPostProcessAllowed())
    view->SaveContentToDictionary(Report(), PostProcessor());
  TfrxComponent* original = obj->OriginalComponent();
  String name;
  String text;
  if (original == nullptr || whole) {
    name = obj->ClassName();
    text = obj->AllDiff(nullptr);
  } else {
    name = obj->AliasName();
    if (!finalPass()) text = obj->BaseDiff(original);
    else if (obj->frComponentStyle().Contains(csDefaultDiff)) text = obj->AllDiff(original);
    else text = obj->Diff(original);
  }
  // Counted before both strings are moved away below. It counts string units plus a fixed share
  // per item, so it is an estimate and not a size in bytes.
  FXMLSize += static_cast<Int64>(name.size() + text.size()) + kItemOverhead;
  TfrxXMLItem* item = parentItem->Add(std::move(name));
  item->SetText(attributeText(std::move(text)));
  item->ReserveItems(obj->Objects().Count());
  for (Integer i = 0; i < obj->Objects().Count(); ++i) {
    addObjectItem(item, static_cast<TfrxComponent*>(obj->Objects().Items(i)), whole);
  }
}

void TfrxPreviewPages::AddObject(TfrxComponent* obj) {
  // Without a current page the object is dropped silently.
  TfrxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  // The page may have been written out to the file cache; its objects have to be back before one
  // is appended.
  FXMLDoc.LoadItem(page);
  addObjectItem(page, obj, isWholePageName(page->Name()));
}

void TfrxPreviewPages::AddPicture(TfrxPictureView* picture) { FPictureCache.AddPicture(picture); }

// ---------------------------------------------------------------------------------------
// Logical page numbers

void TfrxPreviewPages::IncLogicalPageNumber() {
  if (doublePassFinal()) return;
  ++FLogicalPageN;
  // One entry is added per new page, so an entry's position matches the page's index, and the
  // methods below look it up by CurPage.
  rootItem(u"logicalpagenumbers")->Add(u"page")->SetText(u"n=\"" + IntToStr(FLogicalPageN) + u"\"");
}

// Closes a group of pages: the count reached is written as the total on each page back to the one
// numbered 1, and the next page starts at 1 again. Pages numbered 1, 2, 3 each get t = 3. The walk
// stops short of the pages that were there before the pass.
void TfrxPreviewPages::ResetLogicalPageNumber() {
  if (doublePassFinal()) return;
  TfrxXMLItem* numbers = rootItem(u"logicalpagenumbers");
  for (Integer i = CurPage(); i > FFirstPageIndex; --i) {
    if (i < 0 || i >= numbers->Count()) continue;
    TfrxXMLItem* item = numbers->Items(i);
    item->SetProp(u"t", IntToStr(FLogicalPageN));
    if (item->Prop(u"n") == u"1") break;
  }
  FLogicalPageN = 0;
}

Integer TfrxPreviewPages::GetLogicalPageNo() {
  TfrxXMLItem* numbers = rootItem(u"logicalpagenumbers");
  if (CurPage() >= 0 && CurPage() < numbers->Count()) return intProp(numbers->Items(CurPage()), u"n");
  // A page without an entry is counted from the first page: with FirstPage 2, page 4 is number 3.
  return CurPage() - FirstPage() + 1;
}

Integer TfrxPreviewPages::GetLogicalTotalPages() {
  TfrxXMLItem* numbers = rootItem(u"logicalpagenumbers");
  if (CurPage() >= 0 && CurPage() < numbers->Count()) {
    TfrxXMLItem* item = numbers->Items(CurPage());
    // The total is absent until ResetLogicalPageNumber closes the group; until then the answer is
    // 0.
    return item->PropExists(u"t") ? intProp(item, u"t") : 0;
  }
  return (Engine() != nullptr ? Engine()->TotalPages() : 0) - FirstPage();
}

// ---------------------------------------------------------------------------------------
// Anchors

TfrxXMLItem* TfrxPreviewPages::FindAnchorRoot() { return rootItem(u"anchors"); }

void TfrxPreviewPages::AddAnchor(const String& text) {
  const Extended y = Engine() != nullptr ? Engine()->CurY() : 0;
  FindAnchorRoot()->Add(u"item")->SetText(u"text=\"" + XMLEscapeText(text) + u"\" page=\"" + IntToStr(CurPage()) +
                                          u"\" top=\"" + IntToStr(static_cast<Int64>(std::nearbyint(y))) + u"\"");
}

TfrxXMLItem* TfrxPreviewPages::FindAnchor(const String& text) {
  TfrxXMLItem* anchors = FindAnchorRoot();
  // From the end, so that of several anchors with the same text the one added last is found.
  // Letter case does not matter.
  for (Integer i = anchors->Count() - 1; i >= 0; --i) {
    if (SameText(anchors->Items(i)->Prop(u"text"), text)) return anchors->Items(i);
  }
  return nullptr;
}

Integer TfrxPreviewPages::GetAnchorPage(const String& text) {
  TfrxXMLItem* anchor = FindAnchor(text);
  // The stored page is zero-based and the answer counts from 1; an unknown anchor answers 1.
  return anchor != nullptr ? intProp(anchor, u"page") + 1 : 1;
}

// The position of the last anchor, -1 when there is none. ShiftAnchors and DeleteAnchors act on
// the anchors after such a position.
Integer TfrxPreviewPages::GetAnchorCurPosition() { return FindAnchorRoot()->Count() - 1; }

// Moves the anchors after `from` to the next page and keeps the distances between them: with tops
// 700 and 750 and newTop 40 they end at 40 and 90.
void TfrxPreviewPages::ShiftAnchors(Integer from, Integer newTop) {
  TfrxXMLItem* anchors = FindAnchorRoot();
  if (from + 1 >= anchors->Count() || from + 1 < 0) return;
  // Read before the loop, which overwrites this first top.
  const Integer top0 = intProp(anchors->Items(from + 1), u"top");
  for (Integer i = from + 1; i < anchors->Count(); ++i) {
    TfrxXMLItem* item = anchors->Items(i);
    item->SetProp(u"page", IntToStr(intProp(item, u"page") + 1));
    item->SetProp(u"top", IntToStr(newTop + intProp(item, u"top") - top0));
  }
}

// Keeps the anchors up to `from`; -1 or less removes them all.
void TfrxPreviewPages::DeleteAnchors(Integer from) {
  TfrxXMLItem* anchors = FindAnchorRoot();
  while (anchors->Count() > std::max(from + 1, 0)) delete anchors->Items(anchors->Count() - 1);
}

// ---------------------------------------------------------------------------------------
// Keep-together

void TfrxPreviewPages::CutObjects(Integer position) {
  // Moves the objects from `position` on into a holding item in their order. The position stays
  // the same through the loop because each move takes one item off the page and the next slides
  // into its place.
  TfrxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  TfrxXMLItem* cutted = rootItem(u"cutted");
  while (position >= 0 && position < page->Count()) cutted->AddItem(page->Items(position));
}

void TfrxPreviewPages::PasteObjects(Extended x, Extended y) {
  TfrxXMLItem* cutted = rootItem(u"cutted");
  TfrxXMLItem* page = CurPageItem();
  if (cutted->Count() > 0 && page != nullptr) {
    // The first object cut lands at x, y and the others keep their distance to it: tops 700 and
    // 720 pasted at 40 become 40 and 60. Both origins are read before the loop rewrites that first
    // object.
    const Extended left0 = floatProp(cutted->Items(0), u"l");
    const Extended top0 = floatProp(cutted->Items(0), u"t");
    while (cutted->Count() > 0) {
      TfrxXMLItem* item = cutted->Items(0);
      item->SetProp(u"l", FloatToStr(floatProp(item, u"l") + x - left0));
      item->SetProp(u"t", FloatToStr(floatProp(item, u"t") + y - top0));
      page->AddItem(item);
    }
  }
  // The holding item goes in any case, so objects that found no page to go to are dropped with it
  // and do not turn up in the next paste.
  delete cutted;
}

// Removes the objects from `position` on; 0 or less empties the page.
void TfrxPreviewPages::DeleteObjects(Integer position) {
  TfrxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  while (page->Count() > std::max(position, 0)) delete page->Items(page->Count() - 1);
}

// The number of objects so far, which is the position the next one will get and what CutObjects
// and DeleteObjects take as their start.
Integer TfrxPreviewPages::GetCurPosition() {
  TfrxXMLItem* page = CurPageItem();
  return page != nullptr ? page->Count() : 0;
}

// ---------------------------------------------------------------------------------------
// The engine's questions

bool TfrxPreviewPages::BandExists(TfrxBand* band) {
  // The items hold aliases, so each is traced through the dictionary to its source and from there
  // to the design band. Page footers and column footers match by kind alone, so one that came from
  // another design page counts as well.
  TfrxXMLItem* page = CurPageItem();
  if (page == nullptr) return false;
  for (Integer i = 0; i < page->Count(); ++i) {
    TfrxComponent* source = GetSourceObject(page->Items(i)->Name());
    if (source == nullptr) continue;
    if (source->OriginalComponent() == band) return true;
    if (asClass<TfrxPageFooter>(band) != nullptr && asClass<TfrxPageFooter>(source) != nullptr) return true;
    if (asClass<TfrxColumnFooter>(band) != nullptr && asClass<TfrxColumnFooter>(source) != nullptr) {
      return true;
    }
  }
  return false;
}

// The bottom of the lowest band on the current page: a band at top 100 with height 20 gives 120.
// Page footers and overlays do not count. Column position 0 takes in each column; otherwise a band
// has to start within 0.001 of it, except page headers and report titles.
Extended TfrxPreviewPages::GetLastY(Extended columnPosition) {
  Extended result = 0;
  if (TfrxXMLItem* page = CurPageItem()) {
    for (Integer i = 0; i < page->Count(); ++i) {
      TfrxXMLItem* item = page->Items(i);
      auto* band = asClass<TfrxBand>(GetSourceObject(item->Name()));
      if (band == nullptr || asClass<TfrxPageFooter>(band) != nullptr || asClass<TfrxOverlay>(band) != nullptr) {
        continue;
      }
      // An attribute is missing when it equals the source's, so the source band supplies it.
      const Extended left = item->PropExists(u"l") ? floatProp(item, u"l") : band->Left();
      if (columnPosition == 0 || std::fabs(left - columnPosition) < 0.001L ||
          asClass<TfrxPageHeader>(band) != nullptr || asClass<TfrxReportTitle>(band) != nullptr) {
        const Extended top = item->PropExists(u"t") ? floatProp(item, u"t") : band->Top();
        const Extended height = item->PropExists(u"h") ? floatProp(item, u"h") : band->Height();
        result = std::max(result, top + height);
      }
    }
  }
  // FLastY is the bottom of the last page that AddFrom appended. Such pages are stored whole,
  // under class names instead of aliases, so the walk above can find no band on them.
  if (result == 0 && FLastY != 0) result = FLastY;
  return result;
}

// The column is kept on the page item itself. Zeros are written only on a reset, so an ordinary
// call with 0 leaves the earlier values standing.
void TfrxPreviewPages::UpdatePageLastColumn(Integer column, Extended columnPos, bool reset) {
  TfrxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  if (reset || column > 0) page->SetProp(u"c", IntToStr(column));
  if (reset || columnPos != 0) page->SetProp(u"cp", FloatToStr(columnPos));
}

// An attribute that was never written leaves the caller's variable as it was.
void TfrxPreviewPages::GetLastColumnPos(Integer& column, Extended& columnPos) {
  TfrxXMLItem* page = CurPageItem();
  if (page == nullptr) return;
  if (page->PropExists(u"c")) column = intProp(page, u"c");
  if (page->PropExists(u"cp")) columnPos = floatProp(page, u"cp");
}

// Changes one prepared page and not its source. The sizes are in millimetres, as GetPageSize
// multiplies them by PixelsPerMillimetre; UpdatePageDimensions below is given pixels and divides.
void TfrxPreviewPages::UpdatePageDimension(Integer index, Extended width, Extended height, TPrinterOrientation) {
  if (index < 0 || index >= GetCount()) return;
  TfrxXMLItem* page = pagesItem()->Items(index);
  page->SetProp(u"PaperSize", u"256");
  page->SetProp(u"PaperWidth", FloatToShortText(width));
  page->SetProp(u"PaperHeight", FloatToShortText(height));
}

void TfrxPreviewPages::UpdatePageDimensions(TfrxReportPage* page, Extended width, Extended height) {
  if (FSourcePages.empty()) return;
  // The last source page is used when none of them was copied from this design page.
  TfrxReportPage* source = FSourcePages.back().get();
  for (auto& candidate : FSourcePages) {
    if (candidate->OriginalComponent() == page) source = candidate.get();
  }
  source->SetPaperSize(kUserDefinedPaper);
  source->SetPaperWidth(width / PixelsPerMillimetre);
  source->SetPaperHeight(height / PixelsPerMillimetre);
  // The saved form still holds the old paper size; copySourcePage makes a new one when it finds
  // none.
  sourcePageForms_.erase(source);
  TfrxXMLSerializer serializer(nullptr);
  source->SetBaseName(serializer.WriteComponentStr(source));
}

// ---------------------------------------------------------------------------------------
// Rebuilding pages

TfrxAttributeTemplate& TfrxPreviewPages::baseTemplate(const TfrxComponent* source) {
  // Returns the parsed form of a source's template text, made on first use and made again once the
  // text has changed. RebuiltSources keeps the address of the result, so the container must not
  // move its entries when another is added.
  const String& text = source->BaseName();
  auto [at, added] = FBaseTemplates.try_emplace(source, text);
  if (!added && !sameUnits(at->second.Text(), text)) at->second = TfrxAttributeTemplate(text);
  return at->second;
}

void TfrxPreviewPages::copySourcePage(TfrxReportPage* source, TfrxReportPage* page) {
  // The source page is saved and parsed once, and each later page reads the attributes from the
  // kept form. UpdatePageDimensions and ClearSourcePages discard it.
  auto at = sourcePageForms_.find(source);
  if (at == sourcePageForms_.end()) {
    TMemoryStream saved;
    source->SaveToStream(&saved, false, true, false);
    saved.SetPosition(0);
    TfrxXMLDocument form;
    form.LoadFromStream(&saved);
    // Saved without its objects, a page is one element of its class holding its attributes.
    at = sourcePageForms_
             .emplace(source, SourcePageForm{TfrxAttributeTemplate(form.Root()->Name() + u" " + form.Root()->Text()),
                                             form.OldVersion()})
             .first;
  }
  // What the page's LoadFromStream does with that form, less the parsing.
  if (!page->AncestorOnlyStream()) page->Clear();
  TfrxReport* report = page->Report();
  TfrxXMLSerializer serializer(nullptr);
  serializer.SetHandleNestedProperties(true);
  serializer.SetOwner(report);
  serializer.SetOldFormat(at->second.OldFormat);
  TfrxReport::ReadWith(report, serializer, [&] { serializer.ReadRootComponent(page, at->second.Attributes); });
}

// A page names few sources many times over (the objects of every row of a band), so each
// name's source and template are kept for the rest of the page. Nothing changes the
// dictionary or a source's base name while a page is rebuilt. Names are short ("m12",
// "b12"): their length, first and last two units spread them over the slots.
struct TfrxPreviewPages::RebuiltSources {
  struct Entry {
    String name;
    TfrxComponent* source = nullptr;
    TfrxAttributeTemplate* base = nullptr;
  };
  // A slot holds one name at a time. When two names fall on the same slot, the later replaces the
  // earlier, which costs another look-up but gives no wrong source, since the name is compared
  // too.
  std::array<Entry, 64> slots;

  Entry& slotOf(const String& name) {
    // For "m12" this gives (3 * 31 + 109) * 31 + 50 = 6312, then 6312 * 31 + 49 = 195721, which is
    // slot 9 of 64; "m13" goes to slot 40.
    std::size_t hash = name.size();
    if (!name.empty()) hash = (hash * 31 + name.front()) * 31 + name.back();
    if (name.size() > 1) hash = hash * 31 + name[name.size() - 2];
    return slots[hash % slots.size()];
  }
};

// Turns the children of an item into objects under `parent`, level by level.
void TfrxPreviewPages::rebuildObjects(TfrxXMLItem* item, TfrxComponent* parent, TfrxXMLSerializer& serializer,
                                      RebuiltSources& sources) {
  for (Integer i = 0; i < item->Count(); ++i) {
    TfrxXMLItem* child = item->Items(i);
    TfrxComponent* obj = nullptr;
    TfrxCustomMemoView* memo = nullptr;
    RebuiltSources::Entry& known = sources.slotOf(child->Name());
    if (known.source == nullptr || known.name != child->Name()) {
      known.source = GetSourceObject(child->Name());
      known.base = known.source != nullptr ? &baseTemplate(known.source) : nullptr;
      known.name = child->Name();
    }
    if (TfrxComponent* source = known.source) {
      // The source's template supplies the attributes and the item's text is laid over it.
      obj = serializer.ReadComponentStr(parent, *known.base, child->Text(), true);
      obj->SetName(source->Name());
      // Most objects are memos, which are no pictures.
      memo = detail::asClass<TfrxCustomMemoView>(obj);
      auto* picture = memo == nullptr ? detail::asClass<TfrxPictureView>(obj) : nullptr;
      // The template was written without the picture's bytes, so they come from the picture cache
      // unless the object already has a graphic.
      if (picture != nullptr && picture->Picture()->Graphic() == nullptr) FPictureCache.GetPicture(picture);
    } else {
      // Like the serializer, an element of an unknown class is left out with what it holds.
      const TClassInfo* objectClass = GetClass(child->Name());
      // Pages and reports are components too, but they cannot stand as objects inside a page, so
      // they are refused like an unknown class.
      if (objectClass == nullptr || !objectClass->InheritsFrom(&TfrxComponent::StaticClass()) ||
          objectClass->InheritsFrom(&TfrxPage::StaticClass()) || objectClass->InheritsFrom(&TfrxReport::StaticClass())) {
        serializer.Errors().Add(u"Cannot find class " + child->Name());
        continue;
      }
      obj = serializer.ReadComponentStr(parent, child->Name() + u" " + child->Text(), true);
      if (obj != nullptr) memo = detail::asClass<TfrxCustomMemoView>(obj);
    }
    if (obj == nullptr) continue;
    // A repeated value that is hidden or merged leaves its object off the page.
    if (PostProcessor()->LoadValue(obj)) {
      // Its children have not been built yet, so leaving it out here leaves them out as well.
      TObject::Free(obj);
      continue;
    }
    // Made with the parent as owner, an object is mostly its child already: setting the
    // same parent again would only compare the fonts once more.
    if (obj->Parent() != parent) obj->SetParent(parent);
    // The way back for ModifyObject, which writes an edited object into this item. It is also why
    // a cached page must not outlive its items.
    obj->SetSerializedItem(child);
    if (memo != nullptr) memo->ApplyPreviewHighlight();
    // The call may refill the slot that `known` refers to, so `known` must not be read after it.
    rebuildObjects(child, obj, serializer, sources);
    obj->UpdateBounds();
  }
}

// Takes ownership of the page and puts it in front. If that exceeds PagesInCache, the page at the
// back goes, which is the one unused for the longest time. The newest page stays even with a limit
// of 0, because GetPage is about to return it.
void TfrxPreviewPages::cachePage(Integer index, TfrxReportPage* page) {
  FPageCache.insert(FPageCache.begin(), {index, std::unique_ptr<TfrxReportPage>(page)});
  const auto limit = static_cast<std::size_t>(std::max(Report()->PreviewOptions()->PagesInCache(), 0));
  if (FPageCache.size() > 1 && FPageCache.size() > limit) {
    const Integer evicted = FPageCache.back().first;
    if (Report()->EngineOptions()->UseFileCache() && evicted < GetCount()) {
      TfrxXMLItem* item = pagesItem()->Items(evicted);
      // Another cached page of the same index still points into the item.
      const bool shared = std::count_if(FPageCache.begin(), FPageCache.end(),
                                        [&](const auto& entry) { return entry.first == evicted; }) > 1;
      if (item->Unloadable() && !shared) FXMLDoc.UnloadItem(item);
    }
    // Before pop_back, which frees the page the selection and the kept drawings refer to.
    forgetObjectsOf(FPageCache.back().second.get());
    FPageCache.pop_back();
  }
}

// The page returned belongs to the cache and lives until it is pushed out or the cache is cleared,
// so a caller must not hold it across further GetPage calls.
TfrxReportPage* TfrxPreviewPages::GetPage(Integer index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  // While the engine runs, a page's items can still change, so the cached copy is passed over and
  // the page is built anew. The cache can then hold the same index twice.
  if (Engine() == nullptr || !Engine()->Running()) {
    for (std::size_t i = 0; i < FPageCache.size(); ++i) {
      if (FPageCache[i].first != index) continue;
      // Moves the page found to the front and keeps the order of the others, so the back stays the
      // least recently used.
      std::rotate(FPageCache.begin(), FPageCache.begin() + static_cast<std::ptrdiff_t>(i),
                  FPageCache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return FPageCache.front().second.get();
    }
  }
  TfrxXMLItem* item = pagesItem()->Items(index);
  FXMLDoc.LoadItem(item);
  TfrxXMLSerializer serializer(nullptr);
  serializer.SetOldFormat(FXMLDoc.OldVersion());
  std::unique_ptr<TfrxReportPage> page;
  // A page stored whole, as ModifyPage and AddFrom write it, is read without any source page.
  if (isWholePageName(item->Name())) {
    const TClassInfo* pageClass = GetClass(item->Name());
    if (pageClass == nullptr) throw TfrxInvalidXMLException();
    page = createPreviewPage(*pageClass, Report());
    serializer.ReadRootComponent(page.get(), item);
  } else {
    const Integer source = sourcePageIndex(item);
    if (source < 0) throw TfrxInvalidXMLException();
    TfrxReportPage* sourcePage = FSourcePages[static_cast<std::size_t>(source)].get();
    page = createPreviewPage(*sourcePage->ClassType(), Report());
    copySourcePage(sourcePage, page.get());
    page->SetName(sourcePage->Name());
    // The page's own attributes, such as a changed paper size, are laid over the copy of the
    // source. A text of ten characters or fewer, such as a lone column number, is not parsed.
    if (item->Text().size() > 10) serializer.XMLToObj(item->Text(), page.get());
    RebuiltSources sources;
    rebuildObjects(item, page.get(), serializer, sources);
  }
  page->AlignChildren(false);
  TfrxReportPage* result = page.get();
  cachePage(index, page.release());
  PostProcessor()->ResetSuppressed();
  return result;
}

// The size comes from the source page where there is one, so a page need not be rebuilt for it; a
// page stored whole has to go through GetPage. A wrong index gives an empty size.
TfrxPoint TfrxPreviewPages::GetPageSize(Integer index) {
  if (index < 0 || index >= GetCount()) return TfrxPoint{};
  TfrxXMLItem* item = pagesItem()->Items(index);
  TfrxPoint result;
  const Integer source = sourcePageIndex(item);
  if (source >= 0) {
    TfrxReportPage* page = FSourcePages[static_cast<std::size_t>(source)].get();
    result = TfrxPoint{std::nearbyint(page->Width()), std::nearbyint(page->Height())};
  } else if (TfrxReportPage* page = GetPage(index)) {
    result = TfrxPoint{std::nearbyint(page->Width()), std::nearbyint(page->Height())};
  }
  if (item->Text().size() > 10) {
    // A paper size set on this page by UpdatePageDimension overrides the source's.
    const String width = item->Prop(u"PaperWidth");
    const String height = item->Prop(u"PaperHeight");
    if (!width.empty()) result.X = std::nearbyint(StrToFloatAnySep(width) * PixelsPerMillimetre);
    if (!height.empty()) result.Y = std::nearbyint(StrToFloatAnySep(height) * PixelsPerMillimetre);
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Drawing

namespace {

// sizeof the object's class when that is one of Classes itself, not a class derived from
// one; 0 otherwise.
template <class... Classes>
std::size_t sizeOfPlainClass(const TfrxComponent& object) {
  // The class descriptors themselves are compared, so a derived class does not match. The fold
  // stops at the first match, and the comma makes the assignment count as true.
  const rtl::TClassInfo* type = object.ClassType();
  std::size_t size = 0;
  (void)((type == &Classes::StaticClass() && (size = sizeof(Classes), true)) || ...);
  return size;
}

}  // namespace

// Paints a page on a screen, metafile or printer canvas. The state it changes on the shared cached
// page and on the canvas is put back on each way out.
void TfrxPreviewPages::DrawPage(Integer index, graphics::TCanvas* canvas, Extended scaleX, Extended scaleY,
                                Extended offsetX, Extended offsetY, bool highlightEditable) {
  TfrxReportPage* page = GetPage(index);
  if (page == nullptr) return;
  // The index counts from 0, so the second, fourth and later even pages have their margins
  // swapped.
  const bool mirrored = page->MirrorMargins() && index % 2 == 1;
  const Extended left = page->LeftMargin();
  const Extended right = page->RightMargin();
  if (mirrored) {
    page->SetLeftMargin(right);
    page->SetRightMargin(left);
  }
  const bool printing = dynamic_cast<TfrxPrinterCanvas*>(canvas) != nullptr;
  const bool metafile = dynamic_cast<graphics::TMetafileCanvas*>(canvas) != nullptr;
  Integer saved = 0;
  // Except on a printer, drawing is limited to the sheet, so that nothing spills over onto what
  // lies beside the page.
  if (!printing) {
    saved = canvas->SaveDC();
    canvas->IntersectClipRect(graphics::TRect{
        static_cast<Integer>(std::nearbyint(offsetX)), static_cast<Integer>(std::nearbyint(offsetY)),
        static_cast<Integer>(std::nearbyint(page->PaperWidth() * PixelsPerMillimetre * scaleX + offsetX)) - 1,
        static_cast<Integer>(std::nearbyint(page->PaperHeight() * PixelsPerMillimetre * scaleY + offsetY)) - 1});
  }
  // Called on three ways out: after a replay, after an exception and at the normal end. Without it
  // a mirrored page would stay swapped in the cache and be swapped back on the next draw.
  auto restore = [&] {
    if (!printing) canvas->RestoreDC(saved);
    if (mirrored) {
      page->SetLeftMargin(left);
      page->SetRightMargin(right);
    }
  };
  // A selection is drawn with its objects and changes without the page knowing.
  TfrxCustomPreview* preview = Report() != nullptr ? Report()->Preview() : nullptr;
  KeptDrawing* kept = nullptr;
  if (!printing && !metafile && !canvas->OnChange && canvas->ClipIsRect() &&
      (preview == nullptr || preview->SelectionList().Count() == 0)) {
    // What the drawing depends on besides the page's objects. Changes to the objects are not seen
    // here, which is why ModifyObject discards the kept drawings itself.
    DrawingKey key{scaleX,
                   scaleY,
                   offsetX,
                   offsetY,
                   highlightEditable,
                   canvas,
                   canvas->GetDeviceCaps(graphics::LOGPIXELSX),
                   canvas->GetDeviceCaps(graphics::LOGPIXELSY),
                   saved,
                   canvas->ClipRect(),
                   canvas->Attributes(),
                   GetCount(),
                   FCopyNo,
                   FPrintScale};
    // The first draw with a given key only notes the key, the second records the canvas calls and
    // the third replays them. A view that is scrolling changes its offsets each time and so never
    // pays for a recording.
    KeptDrawing& drawing = keptDrawings_[page];
    if (drawing.Key == key) {
      kept = &drawing;
    } else {
      drawing = KeptDrawing{};
      drawing.Key = std::move(key);
    }
  }
  try {
    if (kept != nullptr && kept->Kept) {
      page->SetIsPrinting(printing);
      canvas->Replay(kept->Calls);
      // A replay has to leave the canvas with the attributes the recorded drawing left it with.
      canvas->SetAttributes(kept->Left);
      restore();
      return;
    }
    if (kept != nullptr) canvas->KeepPerformed(&kept->Calls);
    page->SetIsPrinting(printing);
    page->Draw(*canvas, scaleX, scaleY, offsetX, offsetY);
    // The page itself is drawn from the corner of the sheet; its objects are placed from inside
    // the margins, so the offsets move only after that.
    offsetX += page->LeftMargin() * PixelsPerMillimetre * scaleX;
    offsetY += page->TopMargin() * PixelsPerMillimetre * scaleY;
    const auto dx = static_cast<Integer>(std::nearbyint(offsetX));
    const auto dy = static_cast<Integer>(std::nearbyint(offsetY));
    // The page's objects in the order of its all-objects list, walked in place: the list
    // would be gathered anew on every draw.
    const auto drawView = [&](TfrxView* view) {
      if (!view->Visibility().Contains(printing ? vsPrint : vsPreview)) return;
      if (!metafile) {
        // An unclipped text draws past its bottom: its whole text decides whether it shows.
        auto* memo = detail::asClass<TfrxMemoView>(view);
        const Extended height = memo != nullptr && !memo->Clipped() ? memo->CalcHeight() : view->Height();
        // rnd: the same halves to even as nearbyint, without a library call per view.
        const Extended left = view->AbsLeft(), top = view->AbsTop();
        // The area is 20 pixels wider on each side than the object: top 100 and height 20 at scale
        // 1 give 80 to 140. Objects out of view are skipped, but not for a metafile, which takes
        // them regardless.
        const graphics::TRect area{detail::rnd(left * scaleX) - 20 + dx, detail::rnd(top * scaleY) - 20 + dy,
                                   detail::rnd((left + view->Width()) * scaleX + 20) + dx,
                                   detail::rnd((top + height) * scaleY + 20) + dy};
        if (!canvas->RectVisible(area)) return;
      }
      view->SetIsPrinting(printing);
      if (auto* text = detail::asClass<TfrxCustomMemoView>(view)) {
        // Set at each draw and not when the page is built, because the page count, the copy number
        // and the print scale can change while the page stays in the cache.
        text->SetTotalPages(GetCount());
        text->SetCopyNo(FCopyNo);
        text->SetPrintScale(FPrintScale);
      }
      if (!view->IsOwnerDraw()) {
        view->InteractiveDraw(*canvas, scaleX, scaleY, offsetX, offsetY,
                              highlightEditable && !view->Restrictions().Contains(rfDontEditInPreview));
      }
      // The object stays in the cache, so it goes back to its preview state.
      view->SetIsPrinting(false);
    };
    // A page's objects lie apart in memory and drawing one reads much of it, which left
    // the drawing waiting on memory most of its time: the objects ahead are read in while
    // one draws. The one after next gets its first line, which names its class; the next
    // one, its class known by then, as much as its class holds. An object of a class not
    // named here gets the size of a text object, the largest a page usually holds.
    const auto prefetchObject = [](const TfrxComponent* object) {
      constexpr std::size_t kCacheLine = 64;
      std::size_t size = sizeOfPlainClass<TfrxMemoView, TfrxSysMemoView, TfrxLineView, TfrxShapeView, TfrxPageHeader,
                                          TfrxPageFooter, TfrxReportTitle, TfrxReportSummary, TfrxHeader, TfrxFooter,
                                          TfrxMasterData, TfrxDetailData, TfrxGroupHeader, TfrxGroupFooter, TfrxChild,
                                          TfrxColumnHeader, TfrxColumnFooter>(*object);
      if (size == 0) size = sizeof(TfrxMemoView);
      const auto* bytes = reinterpret_cast<const char*>(object);
      // Starts at the second cache line, since the first was requested one step earlier.
      for (std::size_t at = kCacheLine; at < size; at += kCacheLine) __builtin_prefetch(bytes + at);
    };
    // Draws a parent before its children and siblings in list order, so later ones cover earlier
    // ones. The lambda gets itself as an argument because it cannot name itself. Children are
    // visited even when drawView has skipped their parent.
    const auto drawAll = [&](const auto& self, TfrxComponent& parent) -> void {
      const TList& children = parent.Objects();
      // The loop asks for the object two places ahead, which would leave out the second one.
      if (children.Count() > 1) __builtin_prefetch(children.Items(1));
      for (Integer i = 0; i < children.Count(); ++i) {
        auto* child = static_cast<TfrxComponent*>(children.Items(i));
        if (i + 2 < children.Count()) __builtin_prefetch(children.Items(i + 2));
        if (i + 1 < children.Count()) prefetchObject(static_cast<const TfrxComponent*>(children.Items(i + 1)));
        if (auto* view = detail::asClass<TfrxView>(child)) drawView(view);
        self(self, *child);
      }
    };
    drawAll(drawAll, *page);
  } catch (...) {
    // Recording stops before the entry is erased, since the canvas is still writing into its list
    // of calls. A half-made drawing must not be replayed later.
    canvas->KeepPerformed(nullptr);
    keptDrawings_.erase(page);
    restore();
    throw;
  }
  if (kept != nullptr) {
    canvas->KeepPerformed(nullptr);
    kept->Kept = true;
    // Taken before restore, which puts back the canvas state saved at the start.
    kept->Left = canvas->Attributes();
  }
  restore();
}

// ---------------------------------------------------------------------------------------
// Editing

void TfrxPreviewPages::ModifyObject(TfrxComponent* component) {
  // Comes before the early returns, because an object without an item has changed on the screen as
  // well.
  keptDrawings_.clear();
  TfrxXMLItem* item = component->SerializedItem();
  if (item == nullptr) return;
  TfrxComponent* source = GetSourceObject(item->Name());
  if (source == nullptr) return;
  // These are written in full and not as differences from the source.
  if (component->frComponentStyle().Contains(csDefaultDiff) || asClass<TfrxPictureView>(component) != nullptr) {
    item->SetText(attributeText(component->AllDiff(nullptr)));
  } else {
    item->SetText(attributeText(component->Diff(source)));
  }
  TfrxXMLItem* page = item;
  while (page->Parent() != nullptr && page->Parent() != pagesItem()) page = page->Parent();
  // unloadPages and cachePage pass over a page that is not unloadable, so the edited one stays in
  // memory.
  page->SetUnloadable(false);
}

// Stores the page whole, so it no longer depends on its source page.
void TfrxPreviewPages::ModifyPage(Integer index, TfrxReportPage* page) {
  if (index < 0 || index >= GetCount()) return;
  TfrxXMLItem* item = pagesItem()->Items(index);
  FXMLDoc.LoadItem(item);
  item->Clear();
  item->SetText(String());
  item->SetUnloadable(false);
  TfrxXMLSerializer serializer(nullptr);
  serializer.WriteRootComponent(page, true, item);
  // Comes last: the given page may itself be a cached one, which is freed here, so the caller must
  // not use it afterwards.
  ClearPageCache();
}

void TfrxPreviewPages::AddEmptyPage(Integer index) {
  if (GetCount() == 0 || index < 0 || index >= GetCount()) return;
  auto item = std::make_unique<TfrxXMLItem>();
  // Only the name is taken over: the new page has the same source as the page it goes in front of,
  // but none of its objects or own attributes.
  item->SetName(pagesItem()->Items(index)->Name());
  pagesItem()->InsertItem(index, item.release());
  // The cache knows pages by index, and the indices from here on have moved by one.
  ClearPageCache();
}

void TfrxPreviewPages::DeletePage(Integer index) {
  // The last remaining page cannot be deleted.
  if (GetCount() < 2 || index < 0 || index >= GetCount()) return;
  delete pagesItem()->Items(index);
  ClearPageCache();
}

// ---------------------------------------------------------------------------------------
// Appending another report

void TfrxPreviewPages::AddFrom(TfrxReport* report) {
  auto* other = dynamic_cast<TfrxPreviewPages*>(report->PreviewPages());
  if (other == nullptr) return;
  // Taken before anything is appended; it is what the other report's page numbers are raised by.
  // With five pages here, their page 2 becomes page 7.
  const Integer first = GetCount();
  TfrxXMLSerializer serializer(nullptr);
  for (Integer i = 0; i < other->GetCount(); ++i) {
    // Used at once, since the next GetPage may push it out of the other report's cache. It is
    // written whole because its source page stays with the other report.
    TfrxReportPage* page = other->GetPage(i);
    serializer.WriteRootComponent(page, true, pagesItem()->Add());
  }
  TfrxXMLItem* theirAnchors = other->FindAnchorRoot();
  for (Integer i = 0; i < theirAnchors->Count(); ++i) {
    TfrxXMLItem* anchor = FindAnchorRoot()->Add(u"item");
    anchor->SetText(theirAnchors->Items(i)->Text());
    anchor->SetProp(u"page", IntToStr(intProp(theirAnchors->Items(i), u"page") + first));
  }
  TfrxCustomOutline* mine = Outline();
  TfrxCustomOutline* theirs = other->Outline();
  mine->LevelRoot();
  theirs->LevelRoot();
  // The levels being copied stand in a list (the next item and the count of each), not on
  // the stack: an outline nests as deep as a script makes it.
  std::vector<std::pair<Integer, Integer>> levels{{0, theirs->GetCount()}};
  while (!levels.empty()) {
    // Both are references into the vector, and the emplace_back at the end of the loop may move
    // its elements. Therefore the position is copied to `i` first and neither is read after that
    // call.
    auto& [next, count] = levels.back();
    if (next >= count) {
      levels.pop_back();
      if (!levels.empty()) {
        theirs->LevelUp();
        mine->LevelUp();
      }
      continue;
    }
    const Integer i = next++;
    String text;
    Integer page = 0;
    Integer top = 0;
    theirs->GetItem(i, text, page, top);
    // AddItem stamps the current page on the item, so it is moved to the copied item's page first.
    SetCurPage(first + page);
    mine->AddItem(text, top);
    // mine->AddItem has already gone down into the new item; this takes the other cursor down as
    // well, and the two LevelUp calls bring both back together.
    theirs->LevelDown(i);
    levels.emplace_back(0, theirs->GetCount());
  }
  if (other->GetCount() > 0) {
    // GetLastY works on the current page, so the other report is set to its last page for the call
    // and then back to none.
    other->SetCurPage(other->GetCount() - 1);
    FLastY = other->GetLastY(0);
    other->SetCurPage(-1);
  }
  ClearPageCache();
}

}  // namespace velmora::report
