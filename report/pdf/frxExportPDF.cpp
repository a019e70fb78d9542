/*
 * Builds a PDF document while the report is fed to it in the order Start, then StartPage,
 * ExportObject and FinishPage for a page, then Finish. Objects are tied together by numbers from
 * one shared offset list: a number can be reserved early, named by other objects, and bound to its
 * real position when the object is written. Page content collects in one buffer; a finished page
 * stays pending until the next page or Finish writes it, so that step has to come before the
 * buffer is touched. An error in a guarded step gives the output up and turns later steps into
 * no-ops.
 */
#include "report/pdf/frxExportPDF.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TimeZone.h"
#include "platform/ui/Forms.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"
#include "report/pdf/PdfDeflate.h"
#include "report/pdf/frxmd5.h"

namespace velmora::report {

using rtl::AnsiString;
using rtl::TMemoryStream;

// ---------------------------------------------------------------------------------------
// Document bookkeeping

void TPDFObjectsHelper::Clear() {
  // FPageFonts holds plain pointers to fonts that FFonts owns, so the two are emptied together.
  // Other holders of such pointers must let go as well, which is why ClearDocument also empties
  // textHeads_ and textFonts_.
  FPageFonts.clear();
  FFonts.clear();
  FXRef.clear();
  FXObjects.clear();
  FUsedXObjects.clear();
}

Integer TPDFObjectsHelper::UpdateXRef() {
  // The new size is the object's number, so the first call after Clear returns 1. When the object
  // is not written right here, the stored position is a placeholder until SetXRef replaces it.
  FXRef.push_back(XRefOffset(FpdfStream->Position()));
  return static_cast<Integer>(FXRef.size());
}

void TPDFObjectsHelper::SetXRef(Integer number) {
  // Numbers start at 1 and entries at 0. A number that was not handed out, 0 included, makes at()
  // throw instead of overwriting another object's offset.
  FXRef.at(static_cast<std::size_t>(number - 1)) = XRefOffset(FpdfStream->Position());
}

namespace {

// Size and colour are left out on purpose: the same face at 8 and at 12 points is one PDF font,
// and each use sets its own size and colour.
bool sameFont(const graphics::TFont& a, const graphics::TFont& b) {
  return a.Name() == b.Name() && a.Style() == b.Style();
}

}  // namespace

TfrxPDFFont* TPDFObjectsHelper::GetGlobalFont(const graphics::TFont& font) {
  for (const auto& known : FFonts)
    if (sameFont(known->SourceFont(), font)) return known.get();
  auto made = std::make_unique<TfrxPDFFont>(font);
  made->LoadTextMetric();
  // Named before it is appended, so the name carries the font's own index: the first is "/F0".
  made->Name = "/F" + std::to_string(FFonts.size());
  FFonts.push_back(std::move(made));
  return FFonts.back().get();
}

Integer TPDFObjectsHelper::GetObjFontNumber(const graphics::TFont& font) {
  // The list carries on from page to page, so a font met on page 1 keeps its index on page 2 and
  // is named in that page's resources too.
  for (std::size_t i = 0; i < FPageFonts.size(); ++i)
    if (sameFont(FPageFonts[i]->SourceFont(), font)) return static_cast<Integer>(i);
  FPageFonts.push_back(GetGlobalFont(font));
  return static_cast<Integer>(FPageFonts.size() - 1);
}

std::recursive_mutex& PDFExportLock() {
  // A function-local static is made once, on the first call, even when several threads arrive
  // together.
  static std::recursive_mutex lock;
  return lock;
}

// ---------------------------------------------------------------------------------------
// The font writer's view of the document

class TfrxPDFExport::ObjectWriter : public TfrxPDFObjectWriter {
 public:
  explicit ObjectWriter(TfrxPDFExport& owner) : owner_(owner) {}
  rtl::TStream* Output() override { return owner_.pdf; }
  Integer UpdateXRef() override { return owner_.FPOH->UpdateXRef(); }
  void SetXRef(Integer number) override { owner_.FPOH->SetXRef(number); }
  void WriteStream(TMemoryStream& data, Integer number) override {
    // The stream is encrypted with the key of the object number passed in, so the font writer must
    // pass the number of the object it is in the middle of writing.
    owner_.WriteStream(owner_.pdf, data, true, true, owner_.FProtection, owner_.FCompressed, number);
  }
  AnsiString LiteralString(const AnsiString& bytes, Integer number) override {
    return owner_.LiteralString(bytes, number);
  }

 private:
  TfrxPDFExport& owner_;
};

// ---------------------------------------------------------------------------------------
// Filter

TfrxPDFExport::TfrxPDFExport(rtl::TComponent* owner)
    : TfrxBaseDialogExportFilter(owner), FPOH(std::make_unique<TPDFObjectsHelper>()) {
  FAuthor = u"ZuroReviva";
  FSubject = u"ZuroReviva PDF export";
  // A program without a user interface may have no Application object; the creator then stays
  // empty.
  if (ui::Application != nullptr) FCreator = ui::Application->Name();
  SetFilterDesc(GetResources().Get(u"8707"));
  SetDefaultExt(GetResources().Get(u"8708"));
  GuidSource = [] { return rtl::CreateGUID(); };
  Clock = [] { return TfrxPDFClockReading{rtl::Now(), rtl::UtcOffsetMinutesNow()}; };
}

// An export dropped halfway can still have a page in compression; ClearDocument ends that before
// the members it works on are destroyed.
TfrxPDFExport::~TfrxPDFExport() { ClearDocument(); }

void TfrxPDFExport::DefinePublished(rtl::TPublishedTable& table) {
  // The defaults given here repeat the initial values of the filter's members, such as 95 for
  // Quality; change both together.
  VELMORA_PROPERTY(table, TfrxPDFExport, Compressed).Default(true);
  VELMORA_PROPERTY(table, TfrxPDFExport, EmbeddedFonts).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, EmbedFontsIfProtected).Default(true);
  VELMORA_PROPERTY(table, TfrxPDFExport, OpenAfterExport).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, PrintOptimized).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, Outline).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, Background).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, HTMLTags).Default(true);
  VELMORA_PROPERTY(table, TfrxPDFExport, Quality).Default(95);
  VELMORA_PROPERTY(table, TfrxPDFExport, Transparency).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, Title);
  VELMORA_PROPERTY(table, TfrxPDFExport, Author);
  VELMORA_PROPERTY(table, TfrxPDFExport, Subject);
  VELMORA_PROPERTY(table, TfrxPDFExport, Keywords);
  VELMORA_PROPERTY(table, TfrxPDFExport, Creator);
  VELMORA_PROPERTY(table, TfrxPDFExport, Producer);
  VELMORA_PROPERTY(table, TfrxPDFExport, UserPassword);
  VELMORA_PROPERTY(table, TfrxPDFExport, OwnerPassword);
  VELMORA_PROPERTY(table, TfrxPDFExport, ProtectionFlags).Default(TfrxPDFEncBits{ePrint, eModify, eCopy, eAnnot});
  VELMORA_PROPERTY(table, TfrxPDFExport, HideToolbar).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, HideMenubar).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, HideWindowUI).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, FitWindow).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, CenterWindow).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, PrintScaling).Default(false);
  VELMORA_PROPERTY(table, TfrxPDFExport, PdfA).Default(false);
}

String TfrxPDFExport::GetDescription() { return GetResources().Get(u"PDFexport"); }

void TfrxPDFExport::SetEmbeddedFonts(bool value) {
  FEmbedded = value;
  // The helper keeps its own copy of the flag, so a change made to FEmbedded alone would leave the
  // two apart. Start also comes through here when PDF/A or a password decides the embedding.
  FPOH->SetEmbedded(value);
}

void TfrxPDFExport::line(const AnsiString& text) { PdfWriteLn(pdf, text); }

void TfrxPDFExport::ClearDocument() {
  // A page still in compression belongs to the document given up.
  if (pageDeflater_) pageDeflater_->Drop();
  pendingPage_.reset();
  FPages.clear();
  FPageMarginTops.clear();
  FPOH->Clear();
  FPagesRef.clear();
  FWrittenPages.clear();
  FSubstitutedFonts.clear();
  FAnnots.clear();
  FPageAnnots.clear();
  // Released after the Drop above, because the worker was started on this buffer's memory.
  OutStream.reset();
  wrappedTexts_.clear();
  objectRectKnown_ = false;
  textHeads_.clear();
  textFonts_.clear();
}

void TfrxPDFExport::abandonOutput() {
  // Set first, so the steps that still arrive for this export return at once from guarded. A
  // caller's own stream is not closed here: it belongs to the caller and keeps what was already
  // written.
  failed_ = true;
  if (Stream() == nullptr && pdf != nullptr && IOTransport() != nullptr) {
    // The file transport removes its temporary file; the target stays as it was.
    IOTransport()->CloseFilter();
  }
  pdf = nullptr;
  ClearDocument();
}

bool TfrxPDFExport::Start() {
  failed_ = false;
  // A slave export without a name gets one in the temporary folder, taken from the report's file
  // name with the PDF extension, or a unique one when the report has no file.
  if (SlaveExport() && FileName().empty()) {
    const String ext = GetResources().Get(u"8708");
    if (Report() != nullptr && !Report()->FileName().empty()) {
      SetFileName(TempFolderPath() + rtl::ChangeFileExt(rtl::ExtractFileName(Report()->FileName()), ext));
    } else {
      // Only the unique name is wanted, with the PDF extension.
      const String unique = NewTempFileName();
      rtl::DeleteFile(unique);
      SetFileName(rtl::ChangeFileExt(unique, ext));
    }
  }
  if (FileName().empty() && Stream() == nullptr) return false;
  // A bare name such as "out.pdf" is placed in the default folder; a name that has a folder of its
  // own is left alone.
  if (!DefaultPath().empty() && rtl::ExtractFilePath(FileName()).empty())
    SetFileName(DefaultPath() + u"/" + FileName());

  FProtection = !FOwnerPassword.empty() || !FUserPassword.empty();
  // PDF/A forbids encryption and demands embedded fonts, so it overrides both the passwords and
  // the embedding setting. This has to be settled before the helper is told and any key is made.
  if (FPdfA) {
    FProtection = false;
    SetEmbeddedFonts(true);
  }
  FPOH->SetProtection(FProtection);

  // Thrown before a stream is opened, so there is no output to give up yet.
  if (Stream() == nullptr && IOTransport() == nullptr)
    throw rtl::Exception(u"TfrxPDFExport has no I/O transport to write " + FileName());
  pdf = Stream() != nullptr ? Stream() : IOTransport()->GetStream(FileName());
  FPOH->SetpdfStream(pdf);
  FPOH->SetQuality(FQuality);
  // Empties the offset list before the first number is taken, so numbering starts at 1. The
  // stream, quality and protection just given to the helper are not touched by its Clear.
  ClearDocument();

  guarded([&] {
    // The identifier takes part in making the encryption keys, and the trailer writes the same
    // value as /ID for readers to repeat the calculation. It must therefore exist before
    // PrepareSecurity and stay unchanged until the end.
    FFileID = MD5String(rtl::StringToAnsi(rtl::GUIDToString(GuidSource())));
    if (FProtection) {
      FSecurity.PrepareSecurity(PasswordBytes(FOwnerPassword), PasswordBytes(FUserPassword), FFileID);
      SetEmbeddedFonts(FEmbedProt);
    }
    line("%PDF-1.7");
    // A comment line with four bytes above 127, by which transfer tools recognise the file as
    // binary.
    line("\x25\xE2\xE3\xCF\xD3");
    // Reserves object 1 for the page tree. Pages name it as their parent long before Finish knows
    // all the pages and writes it.
    FPOH->UpdateXRef();
  });
  return true;
}

void TfrxPDFExport::StartPage(TfrxReportPage* page, Integer index) {
  guarded([&] {
    // Has to come before OutStream is cleared below: the previous page's content is still in it,
    // either waiting to be written as it is or being compressed.
    writePendingPage();
    // From the paper, not the page's size in whole pixels, so A4 is 595.28 x 841.89 points.
    FWidth = page->PaperWidth() * PixelsPerMillimetre * 0.75L;
    FHeight = page->PaperHeight() * PixelsPerMillimetre * 0.75L;
    FPages.push_back(FHeight);
    FWrittenPages.push_back(index);
    FMarginLeft = page->LeftMargin() * 0.05L;
    FMarginTop = page->TopMargin() * 0.05L;
    FPageMarginTops.push_back(FMarginTop);
    // One content buffer serves every page, so its memory is grown once.
    if (OutStream) {
      OutStream->Clear();
    } else {
      OutStream = std::make_unique<TMemoryStream>();
    }
    FPOH->ClearUsedXObjects();
    constexpr Extended k = 72.0L / 25.4L;
    Extended left = page->LeftMargin(), right = page->RightMargin();
    // The index counts from 0, so with mirrored margins the second, fourth and further even pages
    // swap left and right.
    if (page->MirrorMargins() && index % 2 == 1) std::swap(left, right);
    FPageRect.Left = left * k + 0.5L;
    // PDF's y axis points up, so Top is the larger number: on A4 with 10 mm margins Top is 841.89
    // - 28.35 = 813.54 and Bottom is 28.35.
    FPageRect.Top = FHeight - page->TopMargin() * k;
    FPageRect.Right = FWidth - right * k + 0.5L;
    FPageRect.Bottom = page->BottomMargin() * k;
    // The background goes before the frame and before the page's objects, since later operators
    // paint over earlier ones.
    if (FBackground && page->Color() != graphics::clNone) FilledRectCmd(FPageRect, page->Color());
    ExportFrame(*page->Frame(), FPageRect);
  });
}

namespace {

// Readers take positions of some twenty digits; a report file can place or size a view at
// 1e300, whose numbers they refuse and which no page shows. Those views are left out; what
// is not finite at all is refused when written.
constexpr Extended kFarthestPixel = 1e20L;

bool WrittenPositionsFit(TfrxView* view) {
  for (const Extended value : {view->AbsLeft(), view->AbsTop(), view->Width(), view->Height()})
    if (std::isfinite(value) && std::fabs(value) > kFarthestPixel) return false;
  return true;
}

}  // namespace

void TfrxPDFExport::ExportObject(TfrxComponent* obj) {
  auto* view = rtl::asClass<TfrxView>(obj);
  if (view == nullptr) return;
  // A view is written when its visibility includes vsExport. With ExportNotPrintable set, a view
  // that is not printable is written whatever its visibility says.
  if (!((ExportNotPrintable() && !view->Printable()) || view->Visibility().Contains(vsExport))) return;
  if (!WrittenPositionsFit(view)) return;
  guarded([&] { ExportView(view); });
}

void TfrxPDFExport::FinishPage(TfrxReportPage*, Integer) {
  guarded([&] {
    // Numbers now, in the order the objects are made; the offsets when they are written.
    TPendingPage finished;
    // On a first page with two new fonts and no images or links, the content becomes object 2, the
    // fonts 3 and 4 and the page 5.
    finished.Content = FPOH->UpdateXRef();
    for (Integer i = 0; i < FPOH->PageFontsCount(); ++i) {
      TfrxPDFFont* font = FPOH->GetPageFonts(i);
      // Saved marks a font that already has its number; without the check a later page would
      // reserve another one for the same font. The font itself is written in Finish, when no more
      // text can use it.
      if (font->Saved) continue;
      font->Reference = FPOH->UpdateXRef();
      font->Saved = true;
    }
    finished.Page = FPOH->UpdateXRef();
    FPagesRef.push_back(finished.Page);
    AnsiString& object = finished.Object;
    const auto add = [&object](const AnsiString& text) {
      object += text;
      object += "\r\n";
    };
    add(ObjNumber(finished.Page));
    add("<<");
    add("/Type /Page");
    add("/Parent " + ObjRef(1));
    add("/MediaBox [0 0 " + PdfFixed(FWidth) + " " + PdfFixed(FHeight) + " ]");
    if (!FPageAnnots.empty()) {
      add("/Annots [" + FPageAnnots + "]");
      FPageAnnots.clear();
    }
    add("/Group << /Type /Group /S /Transparency /CS /DeviceRGB >>");
    add("/Resources <<");
    AnsiString fonts = "/Font << ";
    for (Integer i = 0; i < FPOH->PageFontsCount(); ++i) {
      const TfrxPDFFont* font = FPOH->GetPageFonts(i);
      fonts += font->Name + " " + ObjRef(font->Reference) + " ";
    }
    add(fonts + ">>");
    const AnsiString images = FPOH->OutUsedXObjects();
    if (!images.empty()) add(images);
    if (pageBlendModes_)
      add("/ExtGState << /GSMultiply << /BM /Multiply >> /GSLighten << /BM /Lighten >> /GSDifference << /BM /Difference >> >>");
    pageBlendModes_ = false;
    add("/ProcSet [/PDF /Text /ImageC ]");
    add(">>");
    add("/Contents " + ObjRef(finished.Content));
    add(">>");
    add("endobj");
    // Blanked after the resources have named the page's images, because their object numbers are
    // in these records.
    FPOH->ClearXObject();
    // The choice is stored with the page, so changing Compressed before the page is written cannot
    // make its body and its filter entry disagree.
    finished.Deflated = FCompressed;
    if (finished.Deflated) {
      if (!pageDeflater_) pageDeflater_ = std::make_unique<TPdfDeflateWorker>();
      // The worker is handed a view of OutStream's memory, so the buffer must not change until
      // writePendingPage has taken the result.
      pageDeflater_->Start({OutStream->Memory(), static_cast<std::size_t>(OutStream->Size())});
    }
    pendingPage_ = std::move(finished);
  });
}

void TfrxPDFExport::writePendingPage() {
  if (!pendingPage_) return;
  const TPendingPage finished = std::move(*pendingPage_);
  // Moving the value out leaves the optional engaged; without the reset the same page would be
  // written again by the next call.
  pendingPage_.reset();
  TMemoryStream& body = finished.Deflated ? pageDeflater_->Take() : *OutStream;
  // The position noted in FinishPage was a placeholder. Both objects are bound right before their
  // own header is written, or the cross-reference table would point elsewhere.
  FPOH->SetXRef(finished.Content);
  line(ObjNumber(finished.Content));
  writeStreamBody(pdf, body, true, true, FProtection, finished.Deflated, finished.Content);
  FPOH->SetXRef(finished.Page);
  // The text already ends in a line break and starts with the object's header, so it goes out
  // unchanged.
  PdfWrite(pdf, finished.Object);
}

void TfrxPDFExport::Finish() {
  if (failed_ || pdf == nullptr) return;
  // A stopped export leaves no document behind.
  if (Report() != nullptr && Report()->Terminated()) {
    abandonOutput();
    return;
  }
  guarded([&] {
    // The last page has no following StartPage to write it.
    writePendingPage();
    // Read once, so the dates in the information and in the metadata cannot differ by a second.
    date_ = Clock();
    ObjectWriter writer(*this);
    for (Integer i = 0; i < FPOH->FontsCount(); ++i) {
      TfrxPDFFont& font = *FPOH->GetFonts(i);
      WriteFont(font, writer);
      for (const String& warning : font.Warnings())
        if (Report() != nullptr) Report()->Errors().Add(warning);
    }

    // Object 1 was reserved in Start; its real offset is known only here, after the pages.
    FPOH->SetXRef(1);
    line(ObjNumber(1));
    line("<<");
    line("/Type /Pages");
    AnsiString kids = "/Kids [";
    for (const Integer page : FPagesRef) kids += std::to_string(page) + " 0 R ";
    line(kids + "]");
    line("/Count " + std::to_string(FPagesRef.size()));
    line(">>");
    line("endobj");

    // These come before the catalog, which names their objects by number.
    if (FPdfA) {
      WriteEmbeddedFiles();
      WriteStructTree();
      WriteMetadata();
      WriteOutputIntent();
      // The files and their description went into this document.
      FEmbeddedFiles.clear();
      FZUGFeRDDescription.clear();
    }

    // Taken immediately before the object is written, so the position noted is already right and
    // no SetXRef is needed. The number is also passed on because the strings inside are encrypted
    // under it.
    const Integer info = FPOH->UpdateXRef();
    WriteInformation(info);
    Integer encryption = 0;
    if (FProtection) {
      encryption = FPOH->UpdateXRef();
      WriteEncryption(encryption);
    }
    const Integer outline = FOutline ? WriteOutline() : 0;
    // Links wait until here because a link may lead to a later page, whose height and margin are
    // needed for its target.
    WriteAnnots();
    const Integer root = FPOH->UpdateXRef();
    WriteCatalog(root, outline);
    WriteXRefAndTrailer(root, info, encryption);

    // The pointer is kept aside because the document is cleared before the stream is handed over;
    // with pdf null, a second Finish returns at once.
    rtl::TStream* written = pdf;
    pdf = nullptr;
    ClearDocument();
    if (Stream() == nullptr) {
      IOTransport()->DoFilterSave(written);
      IOTransport()->FreeStream(written);
      // Commit comes last, after the stream is saved and freed, and applies to the file transport
      // alone. A caller's stream skips this whole branch and stays open.
      if (auto* file = dynamic_cast<TfrxIOTransportFile*>(IOTransport())) file->Commit();
    }
  });
}

void TfrxPDFExport::AfterFinish() {
  // A failed or stopped export wrote nothing worth opening; the target may be an older file.
  if (!failed_) TfrxBaseDialogExportFilter::AfterFinish();
}

void TfrxPDFExport::WriteStream(rtl::TStream* target, TMemoryStream& data, bool closeDictionary,
                                bool openDictionary, bool encrypt, bool compress, Integer number) {
  if (!compress) {
    writeStreamBody(target, data, closeDictionary, openDictionary, encrypt, false, number);
    return;
  }
  // Deflated into memory first because /Length stands before the data and must give the compressed
  // size.
  TMemoryStream deflated;
  PdfDeflateFastest({data.Memory(), static_cast<std::size_t>(data.Size())}, deflated);
  writeStreamBody(target, deflated, closeDictionary, openDictionary, encrypt, true, number);
}

void TfrxPDFExport::writeStreamBody(rtl::TStream* target, TMemoryStream& body, bool closeDictionary,
                                    bool openDictionary, bool encrypt, bool deflated, Integer number) {
  if (openDictionary) PdfWrite(target, "<<");
  // The length is that of the body before encryption, which holds because the cipher declared in
  // WriteEncryption works byte for byte. A deflated body of 120 bytes gives "/Length
  // 120/Filter/FlateDecode".
  PdfWrite(target, "/Length " + std::to_string(body.Size()) + (deflated ? "/Filter/FlateDecode" : ""));
  PdfWriteLn(target, closeDictionary ? ">>" : "");
  PdfWriteLn(target, "stream");
  // Encryption is applied to the already deflated bytes; a reader decrypts first and then
  // inflates.
  if (encrypt) {
    CryptStream(&body, target, FSecurity.EncKey(), number);
  } else if (body.Size() > 0) {
    target->WriteBuffer(body.Memory(), static_cast<Integer>(body.Size()));
  }
  // This line break separates the data from "endstream" and is not counted in /Length.
  PdfWrite(target, "\n");
  PdfWriteLn(target, "endstream");
  PdfWriteLn(target, "endobj");
}

AnsiString TfrxPDFExport::InfoString(const String& text, Integer number) const {
  return LiteralString(ToUTF16BE(text), number);
}

AnsiString TfrxPDFExport::LiteralString(const AnsiString& bytes, Integer number) const {
  // The key depends on the object number, so it must be the number of the object that holds the
  // string; with another one the text decrypts to garbage.
  if (FProtection) return CryptString(bytes, FSecurity.EncKey(), number);
  return "(" + EscapeString(bytes) + ")";
}

namespace {

// "D:yyyymmddhhnnss" and the zone's offset as +HH'mm'.
AnsiString pdfDate(const TfrxPDFClockReading& reading) {
  rtl::Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeDateTime(reading.Local, year, month, day, hour, minute, second, msec);
  // The sign is written separately, so the hours and minutes come from the absolute value: -210
  // minutes gives -03'30'.
  const int offset = std::abs(reading.UtcOffsetMinutes);
  char text[64];
  std::snprintf(text, sizeof text, "D:%04u%02u%02u%02u%02u%02u%c%02d'%02d'", year, month, day, hour, minute, second,
                reading.UtcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

}  // namespace

String TfrxPDFExport::WrittenKeywords() const {
  // The substituted faces go into the written text only; the property stays as set.
  String keywords = FKeywords;
  // The list is filled while text is exported and emptied by ClearDocument, so the keywords are
  // complete only between the last page and the end of Finish.
  for (const String& face : FSubstitutedFonts) keywords += face + u";";
  return keywords;
}

void TfrxPDFExport::WriteInformation(Integer number) {
  const String keywords = WrittenKeywords();
  const AnsiString date = pdfDate(date_);
  line(ObjNumber(number));
  line("<<");
  line("/Title " + InfoString(InformationText(FTitle), number));
  line("/Author " + InfoString(InformationText(FAuthor), number));
  line("/Subject " + InfoString(InformationText(FSubject), number));
  line("/Keywords " + InfoString(InformationText(keywords), number));
  line("/Creator " + InfoString(InformationText(FCreator), number));
  line("/Producer " + InfoString(InformationText(FProducer), number));
  // Encrypted, the dates are text strings like the rest.
  const AnsiString dateString = FProtection ? InfoString(rtl::AnsiToString(date), number) : "(" + date + ")";
  line("/CreationDate " + dateString);
  line("/ModDate " + dateString);
  line(">>");
  line("endobj");
}

void TfrxPDFExport::WriteEncryption(Integer number) {
  const auto literal = [](const auto& bytes) {
    // These strings stay unencrypted, unlike those from LiteralString, because a reader needs them
    // to work out the key. The size is passed along so that a zero byte does not cut the value
    // short.
    return "(" + EscapeString(AnsiString(reinterpret_cast<const char*>(bytes.data()), bytes.size())) + ")";
  };
  line(ObjNumber(number));
  line("<<");
  line("/Filter /Standard");
  // Version 2, revision 3 and 128 bits name the standard RC4 handler. They must agree with how the
  // keys were made, as must the permission word in /P, which is part of the key.
  line("/V 2");
  line("/R 3");
  line("/Length 128");
  line("/P " + std::to_string(FSecurity.EncBits()));
  line("/O " + literal(FSecurity.OPass()));
  line("/U " + literal(FSecurity.UPass()));
  line(">>");
  line("endobj");
}

void TfrxPDFExport::WriteCatalog(Integer number, Integer outline) {
  line(ObjNumber(number));
  line("<<");
  line("/Type /Catalog");
  line("/Version /1.7");
  line("/MarkInfo << /Marked true >>");
  line("/Pages " + ObjRef(1));
  line(FOutline ? "/PageMode /UseOutlines" : "/PageMode /UseNone");
  // Without items there is no outline object to name.
  if (FOutline && outline != 0) line("/Outlines " + ObjRef(outline));
  if (FPdfA) {
    line("/Metadata " + ObjRef(FMetaFileId));
    // 0 means that no attachment was written, and the catalog then names none.
    if (FAttachmentsListId != 0)
      line("/AF " + ObjRef(FAttachmentsListId) + " /Names << /EmbeddedFiles " + ObjRef(FAttachmentsNamesId) + " >>");
    line("/OutputIntents [ " + ObjRef(FColorProfileId) + " ]");
    line("/StructTreeRoot " + ObjRef(FStructId));
  }
  line("/ViewerPreferences <<");
  if (!FTitle.empty()) line("/DisplayDocTitle true");
  if (FHideToolbar) line("/HideToolbar true");
  if (FHideMenubar) line("/HideMenubar true");
  if (FHideWindowUI) line("/HideWindowUI true");
  if (FFitWindow) line("/FitWindow true");
  if (FCenterWindow) line("/CenterWindow true");
  if (!FPrintScaling) line("/PrintScaling false");
  line(">>");
  line(">>");
  line("endobj");
}

void TfrxPDFExport::WriteXRefAndTrailer(Integer root, Integer info, Integer encryption) {
  // Taken before "xref" is written, since startxref must give the offset of that very word.
  const rtl::Int64 startXRef = pdf->Position();
  // One more than the objects written, for the free entry of object 0: five objects give "0 6" and
  // /Size 6.
  const std::size_t entries = FPOH->XRef().size() + 1;
  line("xref");
  line("0 " + std::to_string(entries));
  line("0000000000 65535 f");
  // The format fixes an entry at 20 bytes: ten digits, a space, five digits, a space, the letter
  // and a two-byte line end. Readers jump to entries by that width.
  for (const AnsiString& offset : FPOH->XRef()) line(offset + " 00000 n");
  line("trailer");
  line("<<");
  line("/Size " + std::to_string(entries));
  line("/Root " + ObjRef(root));
  line("/Info " + ObjRef(info));
  // Both halves are equal, as is usual for a file newly written rather than updated.
  line("/ID [<" + FFileID + "><" + FFileID + ">]");
  if (encryption != 0) line("/Encrypt " + ObjRef(encryption));
  line(">>");
  line("startxref");
  line(std::to_string(startXRef));
  line("%%EOF");
}

}  // namespace velmora::report
