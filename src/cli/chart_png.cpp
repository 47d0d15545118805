/*
 * Turns SVG text into PNG bytes in memory when KV_HAVE_PNG is defined, and otherwise only reports
 * that it cannot. The first conversion opens librsvg and looks up the functions it needs; later
 * calls share that table. A conversion parses the SVG, draws it on a cairo image of the asked size
 * and lets cairo pass the encoded bytes to a callback that appends them to the caller's string.
 * Failures return false with a text in error.
 */
#include "cli/chart_png.h"

#ifdef KV_HAVE_PNG
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <memory>
#include <string>
#include <type_traits>
#endif

namespace kvtool {

#ifdef KV_HAVE_PNG

namespace {

// librsvg and cairo are opened when a PNG is asked for, not at every start of kvtool: together with
// what they pull in (GLib, Pango, fontconfig, ...) they would add megabytes to every run, an import
// of a backup too. The headers give the functions' types; the libraries give the functions.
struct Rsvg {
  decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
  decltype(&rsvg_handle_render_document) renderDocument = nullptr;
  decltype(&g_object_unref) unref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&cairo_image_surface_create) surfaceCreate = nullptr;
  decltype(&cairo_surface_status) surfaceStatus = nullptr;
  decltype(&cairo_surface_flush) surfaceFlush = nullptr;
  decltype(&cairo_surface_destroy) surfaceDestroy = nullptr;
  decltype(&cairo_surface_write_to_png_stream) writePngStream = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  std::string error;  // why the libraries could not be used; empty when they can

  Rsvg() {
    // librsvg needs cairo and GObject itself, so its handle resolves their functions too.
    void* lib = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      error = std::string("librsvg cannot be loaded: ") + (why ? why : "unknown error");
      return;
    }
    bool all = true;
    auto take = [&](auto& fn, const char* name) {
      // The cast target comes from the member's own declared type, so each pointer keeps the
      // signature from the headers.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      if (!fn) all = false;
    };
    take(newFromData, "rsvg_handle_new_from_data");
    take(renderDocument, "rsvg_handle_render_document");
    take(unref, "g_object_unref");
    take(errorFree, "g_error_free");
    take(surfaceCreate, "cairo_image_surface_create");
    take(surfaceStatus, "cairo_surface_status");
    take(surfaceFlush, "cairo_surface_flush");
    take(surfaceDestroy, "cairo_surface_destroy");
    take(writePngStream, "cairo_surface_write_to_png_stream");
    take(create, "cairo_create");
    take(destroy, "cairo_destroy");
    if (!all) error = "librsvg lacks a function kvtool needs (librsvg 2.46 or newer is)";
  }
};

const Rsvg& rsvg() {
  // Loaded on the first call and kept for the process, a failure included, so a failed load is not
  // tried again. The library handle is never closed, which keeps the pointers valid.
  static const Rsvg loaded;
  return loaded;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Takes over e and frees it, so the caller must not use it afterwards; null gives "unknown error".
std::string takeMessage(const Rsvg& r, GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) r.errorFree(e);
  return text;
}

}  // namespace

// Says only that the support was built in; libraries missing at run time show up as an error from
// svgToPng.
bool canWritePng() { return true; }

bool svgToPng(const std::string& svg, int width, int height, std::string& png, std::string& error) {
  const Rsvg& r = rsvg();
  if (!r.error.empty()) {
    error = r.error;
    return false;
  }
  GError* gerror = nullptr;
  auto unref = [&r](RsvgHandle* h) { r.unref(h); };
  std::unique_ptr<RsvgHandle, decltype(unref)> handle(
      r.newFromData(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerror), unref);
  if (!handle) {
    error = "the chart's SVG could not be read: " + takeMessage(r, gerror);
    return false;
  }
  auto surfaceFree = [&r](cairo_surface_t* s) { r.surfaceDestroy(s); };
  // Declared after handle and before cr, so on every return the context goes first, then the
  // surface, then the SVG handle.
  std::unique_ptr<cairo_surface_t, decltype(surfaceFree)> surface(
      r.surfaceCreate(CAIRO_FORMAT_ARGB32, width, height), surfaceFree);
  // cairo returns an error surface rather than null, for a negative width for example, so the
  // status is tested and not the pointer.
  if (r.surfaceStatus(surface.get()) != CAIRO_STATUS_SUCCESS) {
    error = "no image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels could be made";
    return false;
  }
  auto cairoFree = [&r](cairo_t* c) { r.destroy(c); };
  std::unique_ptr<cairo_t, decltype(cairoFree)> cr(r.create(surface.get()), cairoFree);
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  if (!r.renderDocument(handle.get(), cr.get(), &viewport, &gerror)) {
    error = "the chart could not be drawn: " + takeMessage(r, gerror);
    return false;
  }
  cr.reset();
  r.surfaceFlush(surface.get());
  // Earlier failures leave png as it was; a failed encoding can leave part of an image in it.
  png.clear();
  if (r.writePngStream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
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
