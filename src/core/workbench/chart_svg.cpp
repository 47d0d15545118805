/*
 * Writes a chart as SVG text by walking the items that chartScene lays out and turning each into
 * one polyline, rect or text element. The helpers append to a single output string: attr writes
 * numeric attributes through number, escaped makes texts fit for XML, and inkColour picks the
 * paint. Elements keep the order of the scene's items, so later ones cover earlier ones.
 */
#include "core/workbench/chart_svg.h"

#include <charconv>

#include "core/base/text.h"

namespace kv {

namespace {

// One decimal, "." whatever the locale.
void number(std::string& out, double v) {
  char buf[64];
  // Fixed notation of a very large value does not fit the buffer; the error branch then writes 0,
  // so the attribute still holds a number.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  if (res.ec != std::errc()) {
    out += '0';
    return;
  }
  // "12.0" -> "12"
  char* end = res.ptr;
  // The length test makes sure that two characters exist before they are read.
  if (end - buf >= 2 && end[-1] == '0' && end[-2] == '.') end -= 2;
  out.append(buf, end);
}

// Text as XML character data. The chart's texts are UTF-8; should a byte that is not slip in
// (a name from a file), it is read as Windows-1252, the code page of the logger's files, so the
// document stays well-formed.
void escaped(std::string& out, const std::string& text) {
  // Converted first, so the loop below can rely on multi-byte sequences when it looks for the
  // forbidden code points.
  const std::string utf8 = utf8OrWindows1252(text);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters are not allowed in XML 1.0 text, nor are U+FFFE and U+FFFF.
        if (static_cast<unsigned char>(c) == 0xEF && i + 2 < utf8.size() && utf8[i + 1] == '\xBF' &&
            (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF')) {
          // Skips the two remaining bytes of the sequence; `continue` goes on with the for loop,
          // whose ++i passes the first.
          i += 2;
          continue;
        }
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and umlauts
        // would be dropped as control characters. A carriage return is dropped too.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
}

// The named inks get fixed tones that suit the white background; SceneInk::Colour leaves the
// switch and uses the item's own colour.
std::string inkColour(const SceneItem& item) {
  switch (item.ink) {
    case SceneInk::Text: return "#222222";
    case SceneInk::Axis: return "#555555";
    case SceneInk::Grid: return "#DDDDDD";
    case SceneInk::Colour: break;
  }
  return item.colour.hex();
}

// Begins with a space, so calls can follow each other directly. `name` is written unescaped and
// must be a plain attribute name.
void attr(std::string& out, const char* name, double v) {
  out += ' ';
  out += name;
  out += "=\"";
  number(out, v);
  out += '"';
}

}  // namespace

std::string chartSvg(const Chart& chart, int width, int height) {
  // The 12 is the font size the layout measures with and has to match the font-size on the svg
  // element, or labels would no longer fit their places.
  const ChartScene scene = chartScene(chart, width, height, 12);
  std::string out;
  out.reserve(16384);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
  attr(out, "width", width);
  attr(out, "height", height);
  // The same size as width and height, so one scene unit is one SVG unit and coordinates need no
  // conversion.
  out += " viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\"";
  out += " font-family=\"sans-serif\" font-size=\"12\">\n";
  out += "<title>";
  escaped(out, chart.title);
  out += "</title>\n";
  out += "<rect x=\"0\" y=\"0\"";
  attr(out, "width", width);
  attr(out, "height", height);
  out += " fill=\"#FFFFFF\"/>\n";
  for (const SceneItem& item : scene.items) {
    switch (item.kind) {
      case SceneItem::Polyline: {
        out += "<polyline fill=\"none\" stroke=\"" + inkColour(item) + "\"";
        attr(out, "stroke-width", item.width);
        // Full opacity is the SVG default, so the attribute is left out.
        if (item.opacity < 1) attr(out, "stroke-opacity", item.opacity);
        if (item.dashed) out += " stroke-dasharray=\"6,4\"";
        out += " stroke-linejoin=\"round\" points=\"";
        bool first = true;
        for (const ChartPoint& p : item.points) {
          if (!first) out += ' ';
          first = false;
          number(out, p.x);
          out += ',';
          number(out, p.y);
        }
        out += "\"/>\n";
        break;
      }
      case SceneItem::Rect:
        out += "<rect";
        attr(out, "x", item.x);
        attr(out, "y", item.y);
        attr(out, "width", item.w);
        attr(out, "height", item.h);
        out += " fill=\"" + inkColour(item) + "\"";
        if (item.opacity < 1) attr(out, "fill-opacity", item.opacity);
        // `dashed` matters for a rectangle only together with `outline`; without it no stroke is
        // written.
        if (item.outline) out += item.dashed ? " stroke=\"#555555\" stroke-width=\"1\" stroke-dasharray=\"3,2\""
                                             : " stroke=\"#555555\" stroke-width=\"0.5\"";
        out += "/>\n";
        break;
      case SceneItem::Text:
        out += "<text";
        attr(out, "x", item.x);
        attr(out, "y", item.y);
        if (item.anchor == SceneAnchor::Middle) out += " text-anchor=\"middle\"";
        if (item.anchor == SceneAnchor::End) out += " text-anchor=\"end\"";
        if (item.bold) out += " font-weight=\"bold\"";
        out += " fill=\"" + inkColour(item) + "\">";
        // Item texts can contain names from the data, so they must pass through escaped: a bare &
        // or < would break the document.
        escaped(out, item.text);
        out += "</text>\n";
        break;
    }
  }
  out += "</svg>\n";
  return out;
}

}  // namespace kv
