/*
 * Turns raw text into numbers, fields, UTF-8, CSV and Base64, and numbers back into text. The
 * integer readers share one scan in leadingInt64, which skips white space, takes one sign and
 * saturates instead of wrapping. Trimming and splitting work on views into the caller's text,
 * which must outlive them; the escaping and encoding functions build new strings. Outside text
 * bound for a CSV cell goes through utf8OrLatin1, escapeControls, the formula guard of csvSafeText
 * and last the quoting of csvField.
 */
#include "core/base/text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kv {

void appendInt(std::string& out, int64_t value) {
  // The longest value, "-9223372036854775808", has 20 characters, so to_chars cannot run out of
  // room and its error code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

std::string intToText(int64_t value) {
  std::string text;
  appendInt(text, value);
  return text;
}

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string doubleToText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

// Six digits hide what the widening brings to light: 0.1f is about 0.1000000015 as a double and
// still prints as "0.1".
std::string floatToText(float value) { return doubleToText(static_cast<double>(value)); }

std::string zeroPadded(int32_t value, int width) {
  std::string text = intToText(value);
  if (width > 0 && text.size() < static_cast<size_t>(width))
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

int countBars(std::string_view text) {
  int n = 0;
  for (char c : text) n += (c == '|');
  return n;
}

std::string_view trimBlanksView(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  // The end never moves below b, so a text of blanks only gives an empty view instead of a
  // negative length.
  size_t e = text.size();
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

std::string trimBlanks(std::string_view text) { return std::string(trimBlanksView(text)); }

std::string_view restAfterFields(std::string_view line, int separators, char separator) {
  size_t pos = 0;
  for (int i = 0; i < separators; ++i) {
    // Each round starts just behind the separator found before. For "a;b;c" and one separator,
    // find gives 1, pos becomes 2 and "b;c" is returned; with zero separators the whole line comes
    // back.
    pos = line.find(separator, pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  return line.substr(pos);
}

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int64_t leadingInt64(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so the minimum fits; saturate on overflow.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t acc = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    if (!overflow) {
      // Tests whether acc * 10 - digit would fall below the minimum, without computing it. The
      // division rounds toward zero, which is up for negative numbers: with acc at
      // -922337203685477580, a digit 8 passes and gives exactly the minimum, while a digit 9 has
      // the limit -922337203685477579 and counts as overflow.
      if (acc < (kMin + digit) / 10) {
        overflow = true;
      } else {
        acc = acc * 10 - digit;
      }
    }
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return acc;
  // "9223372036854775808" without a minus sign reaches the minimum with no overflow noted, and its
  // negation does not fit in 64 bits, so it saturates here.
  return acc == kMin ? std::numeric_limits<int64_t>::max() : -acc;
}

int64_t clampedTo(int64_t value, int64_t low, int64_t high, bool* clamped) {
  if (value >= low && value <= high) return value;
  // The flag is set but never reset, so one flag can gather the result of several calls if the
  // caller starts it at false.
  if (clamped) *clamped = true;
  return value < low ? low : high;
}

int32_t leadingInt(std::string_view text) {
  // Read in 64 bits first, so a value outside the 32-bit range is still seen as such: "3000000000"
  // gives 2147483647, not a wrapped negative number.
  int64_t v = leadingInt64(text);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double leadingDouble(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars accepts a minus sign of its own, so without this check a second sign would be read
  // as part of the number. It accepts no plus sign, which is why the first sign is taken by hand
  // above.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;  // "+-1" is no number
  double value = 0.0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow; atof gives infinity or 0 there.
    std::string_view digits = text.substr(i);
    bool tiny = digits.find_first_of("eE") != std::string_view::npos &&
                digits.find("e-") != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

std::string_view FieldCursor::text() {
  if (done_) return {};
  const size_t size = static_cast<size_t>(end_ - p_);
  // The size check keeps memchr from getting the null pointer that an empty view may hold.
  const char* sep = size ? static_cast<const char*>(std::memchr(p_, ';', size)) : nullptr;
  const std::string_view field(p_, static_cast<size_t>((sep ? sep : end_) - p_));
  // Only a field without a separator behind it ends the line. After the "a" of "a;", p_ equals
  // end_ but done_ is still false, so one more empty field follows.
  if (sep) p_ = sep + 1;
  else done_ = true;
  return field;
}

size_t utf8SequenceLength(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t len = 0;
  // Only the second byte has limits that depend on the first: E0 and F0 raise the lower one to
  // shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4 to stop at
  // U+10FFFF. C0, C1 and F5 upward get no length at all.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  }
  // Must come before the read of s[i + 1]: a sequence cut off by the end of the text gives 0.
  if (len == 0 || i + len > s.size()) return 0;
  const unsigned char second = static_cast<unsigned char>(s[i + 1]);
  if (second < low || second > high) return 0;
  for (size_t j = 2; j < len; ++j)
    if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return 0;
  return len;
}

namespace {

// Valid UTF-8 kept; every other byte as the code point `decode` gives it.
template <class Decode>
std::string utf8Or(std::string_view bytes, Decode decode) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t len = utf8SequenceLength(bytes, i);
    if (len > 0) {
      out.append(bytes.data() + i, len);
      i += len;
      continue;
    }
    // Only one byte is used up, so the next one is tried again as the start of a sequence. Latin-1
    // 0xE9 becomes C3 A9. Three bytes are the longest form written here, enough for decoders that
    // stay at or below U+FFFF.
    const char32_t c = decode(static_cast<unsigned char>(bytes[i++]));
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Windows-1252 0x80 to 0x9F; 0 where the code page leaves the byte unassigned.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::string utf8OrLatin1(std::string_view bytes) {
  return utf8Or(bytes, [](unsigned char c) { return char32_t(c); });
}

std::string utf8OrWindows1252(std::string_view bytes) {
  return utf8Or(bytes, [](unsigned char c) {
    // Keeps the table index between 0 and 31; other bytes have the same code point as in Latin-1.
    if (c < 0x80 || c > 0x9F) return char32_t(c);
    const char16_t u = kWindows1252High[c - 0x80];
    return u ? char32_t(u) : char32_t(0xFFFD);
  });
}

namespace {
void appendHexEscape(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}
}  // namespace

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) appendHexEscape(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t len = utf8SequenceLength(text, i);
    // For these characters the second byte equals the code point, so C2 85 (U+0085) is written as
    // \x85, the same text a lone byte 0x85 gets.
    if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      appendHexEscape(out, static_cast<unsigned char>(text[i + 1]));  // U+0080 to U+009F
    } else if (len > 0) {
      out.append(text.data() + i, len);
    } else {
      // A byte outside UTF-8 is a Latin-1 character: 0x80 to 0x9F are the C1 controls.
      if (c <= 0x9F) appendHexEscape(out, c);
      else out += static_cast<char>(c);
      i += 1;
      continue;
    }
    i += len;
  }
  return out;
}

// With the conversion first, a lone 0xE9 reaches escapeControls as a valid sequence and is kept,
// instead of passing through as a raw byte.
std::string escapedUtf8(std::string_view text) { return escapeControls(utf8OrLatin1(text)); }

std::string csvSafeText(std::string_view text) {
  std::string cell = escapedUtf8(text);
  if (!text.empty()) {
    // Looks at the original text, not the cell: a leading TAB is already a backslash and "t" in
    // the cell and would go unnoticed. "-5" becomes "'-5".
    switch (text.front()) {
      case '=': case '+': case '-': case '@': case '\t': case '\r': cell.insert(0, 1, '\''); break;
      default: break;
    }
  }
  return cell;
}

void wipeSecret(std::string& s) {
  // Growing to the capacity never reallocates, so the loop reaches the whole buffer, including
  // bytes left behind by a longer earlier value. The volatile pointer keeps the compiler from
  // dropping writes that nobody reads.
  s.resize(s.capacity());
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
  // The copies that made the secret left pieces of it in the vector registers memcpy used, and
  // the next lazily bound library call would save those registers on the stack. Copying zeros
  // of every size class through the same memcpy overwrites them.
  static const char zeros[1024] = {};
  char sink[sizeof zeros];
  // Calling through a volatile pointer stops the compiler from inlining these copies or removing
  // them because sink is never read.
  void* (*volatile copy)(void*, const void*, size_t) = std::memcpy;
  for (size_t n = 16; n <= sizeof zeros; n *= 2) copy(sink, zeros, n);
}

std::string csvField(std::string_view text) {
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') quote = true;
  if (!quote) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // Doubles each inner quote, so a"b is written as "a""b" once the outer quotes are added.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += csvField(fields[i]);
  }
  line += "\r\n";
  return line;
}

std::string base64Encode(std::string_view data) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // One or two bytes are left, placed at the top of the 24 bits with zeros below. "k" (0x6B)
    // gives the indexes 26 and 48, hence "aw=="; "kv" gives 26, 55 and 24, hence "a3Y=".
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void Fields::split(std::string_view line, char separator) {
  parts_.clear();
  size_t start = 0;
  for (;;) {
    // n separators give n + 1 parts: "a;;b" has an empty one in the middle, and an empty line has
    // a single empty part.
    size_t pos = line.find(separator, start);
    if (pos == std::string_view::npos) {
      parts_.push_back(line.substr(start));
      break;
    }
    parts_.push_back(line.substr(start, pos - start));
    start = pos + 1;
  }
}

std::vector<std::string> splitText(std::string_view text, char separator) {
  Fields f(text, separator);
  std::vector<std::string> out;
  out.reserve(f.size());
  for (auto part : f.all()) out.emplace_back(part);
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a suffix longer than
  // the text.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Tells a real "0" from text that leadingInt reads as 0 for lack of digits. It must accept the
// same white space and single sign as leadingInt64.
bool holdsLeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace kv
