/*
 * Adapts GTK's CLIPBOARD selection to the TClipboardMirror interface, exchanging text as UTF-8 and
 * pictures as PNG bytes. Writes pass the data straight to GTK, while reads wait for the
 * selection's owner and give nullopt when nothing usable comes back. The clipboard pointer is
 * fetched once and belongs to GTK, so it is never released here.
 */
#include "platform/ui/gtk/GtkClipboard.h"

#include <gtk/gtk.h>

namespace velmora::ui::gtk {

namespace {

class GtkClipboardMirror : public TClipboardMirror {
 public:
  GtkClipboardMirror() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {}

  void SetText(const std::string& utf8) override {
    gtk_clipboard_set_text(clipboard_, utf8.data(), static_cast<gint>(utf8.size()));
  }

  void SetPng(const std::string& png) override {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    // Closing the loader ends the decoding, so the picture is taken only after write and close
    // have both succeeded; bytes that fail to decode leave the clipboard as it was.
    const bool read = loader != nullptr &&
                      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                              nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    if (read) {
      // The pixbuf belongs to the loader. The clipboard takes its own reference, which is why the
      // loader can be released below.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_clipboard_set_image(clipboard_, pixbuf);
    }
    if (loader != nullptr) g_object_unref(loader);
  }

  std::optional<std::string> Text() override {
    // The UTF-8 target as sent: the toolkit's text conversion would turn CR LF into LF,
    // and pasting into a group of objects splits rows at CR LF.
    const GdkAtom utf8Target = gdk_atom_intern_static_string("UTF8_STRING");
    if (GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard_, utf8Target)) {
      const gint length = gtk_selection_data_get_length(data);
      std::optional<std::string> raw;
      // An owner that holds no text may answer with data of another type.
      if (length >= 0 && gtk_selection_data_get_data_type(data) == utf8Target) raw = std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                         static_cast<std::size_t>(length));
      gtk_selection_data_free(data);
      // An empty UTF-8 string still counts as an answer and skips the converted-text fallback.
      if (raw.has_value()) return raw;
    }
    gchar* text = gtk_clipboard_wait_for_text(clipboard_);
    if (text == nullptr) return std::nullopt;
    std::string result(text);
    g_free(text);
    return result;
  }

  std::optional<std::string> Png() override {
    GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard_);
    if (pixbuf == nullptr) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    // PNG data contains zero bytes, so the copy goes by size and not by terminator.
    std::string result(buffer, size);
    g_free(buffer);
    return result;
  }

  void Clear() override { gtk_clipboard_clear(clipboard_); }

 private:
  GtkClipboard* clipboard_;
};

}  // namespace

std::unique_ptr<TClipboardMirror> MakeGtkClipboardMirror() { return std::make_unique<GtkClipboardMirror>(); }

}  // namespace velmora::ui::gtk
