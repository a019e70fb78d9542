#pragma once
// The desktop's clipboard (the CLIPBOARD selection) behind the program's Clipboard().

#include <memory>

#include "platform/ui/Clipbrd.h"

namespace velmora::ui::gtk {

// Reads wait in a nested iteration of the main context for the owner's answer, as the
// toolkit does; only call with the toolkit initialised.
std::unique_ptr<TClipboardMirror> MakeGtkClipboardMirror();

}  // namespace velmora::ui::gtk
