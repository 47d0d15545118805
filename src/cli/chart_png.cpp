#include "cli/chart_png.h"

#ifdef KV_HAVE_PNG
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>
#endif

namespace kvtool {

#ifdef KV_HAVE_PNG

namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct HandleFree {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string takeMessage(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

}  // namespace

bool canWritePng() { return true; }

bool svgToPng(const std::string& svg, int width, int height, std::string& png, std::string& error) {
  GError* gerror = nullptr;
  std::unique_ptr<RsvgHandle, HandleFree> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerror));
  if (!handle) {
    error = "the chart's SVG could not be read: " + takeMessage(gerror);
    return false;
  }
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    error = "no image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels could be made";
    return false;
  }
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &gerror)) {
    error = "the chart could not be drawn: " + takeMessage(gerror);
    return false;
  }
  cr.reset();
  cairo_surface_flush(surface.get());
  png.clear();
  if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
    error = "the PNG image could not be encoded";
    return false;
  }
  return true;
}

#else

bool canWritePng() { return false; }

bool svgToPng(const std::string&, int, int, std::string&, std::string& error) {
  error = "this kvtool was built without PNG support (librsvg); write --svg instead";
  return false;
}

#endif

}  // namespace kvtool
