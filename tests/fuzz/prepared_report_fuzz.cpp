// Feeds mutated prepared-report files to the prepared pages, then rebuilds, draws and saves
// every page. Bad input must end in an exception of the system ("Invalid file format",
// conversion errors) with an empty, usable store, never in a crash or a leak.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClass.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPreviewPages.h"

using namespace velmora;
using namespace velmora::report;

namespace {

TfrxReport& sharedReport() {
  static TfrxReport* report = [] {
    StartReportEngine();
    auto* made = new TfrxReport(nullptr);
    made->EngineOptions()->SetNewSilentMode(simSilent);
    made->PreviewOptions()->SetPagesInCache(2);
    return made;
  }();
  return *report;
}

void loadAndDraw(TfrxPreviewPages& pages, const uint8_t* data, size_t size, bool partial) {
  rtl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<rtl::Integer>(size));
  stream.SetPosition(0);
  try {
    pages.LoadFromStream(&stream, partial);
    for (rtl::Integer i = 0; i < pages.GetCount(); ++i) {
      graphics::TMetafile metafile;
      {
        graphics::TMetafileCanvas canvas(metafile, 0);
        pages.DrawPage(i, &canvas, 1, 1, 0, 0, false);
      }
      (void)pages.GetPageSize(i);
    }
    rtl::TMemoryStream out;
    pages.SaveToStream(&out);
  } catch (const rtl::Exception&) {
    // The store must be usable afterwards.
  }
  pages.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  auto& pages = static_cast<TfrxPreviewPages&>(*sharedReport().PreviewPages());
  loadAndDraw(pages, data, size, false);
  loadAndDraw(pages, data, size, true);
  return 0;
}
