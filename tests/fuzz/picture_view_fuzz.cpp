// A picture view loading whatever a BLOB field may hold: the optional length header, the
// signature table and every decoder behind it. Each run must answer S_OK with a picture
// or E_INVALIDARG with the picture cleared, and never raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/rtl/Streams.h"
#include "report/core/frxClass.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  rtl::TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<rtl::Integer>(size));
  report::TfrxPictureView view(nullptr);
  const rtl::HRESULT result = view.LoadPictureFromStream(stream, true);
  const bool loaded = view.Picture()->Graphic() != nullptr;
  if (!(result == rtl::S_OK && loaded) && !(result == report::E_INVALIDARG && !loaded)) std::abort();
  return 0;
}
