#pragma once
// Text helpers shared by every reader and writer: number texts, trimming, field splitting at ";"
// and leading-digit number reading (a malformed number reads as 0). All of them ignore the
// user's locale: file formats always use "." as the decimal point.
#include <charconv>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

std::string intToText(int64_t value);
// intToText(value) appended to `out`, without a string of its own.
void appendInt(std::string& out, int64_t value);
// "1 Tag", "365 Tage": a count with the word for one or for many.
std::string counted(size_t n, const char* one, const char* many);
// Default stream formatting of the value widened to double: 6 significant digits, general notation.
std::string floatToText(float value);
std::string doubleToText(double value);
// "0" put in front until the text has at least `width` characters (a minus sign counts).
std::string zeroPadded(int32_t value, int width);
// Number of "|" characters.
int countBars(std::string_view text);
// Removes leading and trailing space characters (not tabs).
std::string trimBlanks(std::string_view text);
std::string_view trimBlanksView(std::string_view text);

// Leading-digit conversion as the C library's atoi does it: leading white space skipped, an
// optional sign, then digits up to the first non-digit; no digits give 0. Values beyond the
// 32-bit range saturate.
int32_t leadingInt(std::string_view text);
int64_t leadingInt64(std::string_view text);
// Whether leadingInt finds a number: after white space and an optional sign, a digit follows.
bool holdsLeadingNumber(std::string_view text);
// A value a file gives for a field that holds [low, high]: outside, the nearest end of the range,
// and `clamped` (when given) is set so the reader can say so; inside, the value, `clamped` untouched.
int64_t clampedTo(int64_t value, int64_t low, int64_t high, bool* clamped = nullptr);
// The same for the unsigned 32-bit fields (energies, counts) and 16-bit fields (voltages).
inline uint32_t clampedToU32(int64_t value, bool* clamped = nullptr) {
  return static_cast<uint32_t>(clampedTo(value, 0, 4294967295LL, clamped));
}
inline uint16_t clampedToU16(int64_t value, bool* clamped = nullptr) {
  return static_cast<uint16_t>(clampedTo(value, 0, 65535, clamped));
}
// Leading-number conversion as atof: white space skipped, the longest valid number prefix; 0 if none.
double leadingDouble(std::string_view text);

// The fields of one line split at a separator. A field not followed by the separator runs to the
// end of the line; a field beyond the end of the line is empty. Views point into the line, so the
// line must outlive the use of the fields. Reuse one object per reader to avoid allocations.
class Fields {
 public:
  Fields() = default;
  explicit Fields(std::string_view line, char separator = ';') { split(line, separator); }
  void split(std::string_view line, char separator = ';');
  size_t size() const { return parts_.size(); }
  std::string_view operator[](size_t i) const { return i < parts_.size() ? parts_[i] : std::string_view(); }
  int32_t intAt(size_t i) const { return leadingInt((*this)[i]); }
  double doubleAt(size_t i) const { return leadingDouble((*this)[i]); }
  std::string textAt(size_t i) const { return std::string((*this)[i]); }
  const std::vector<std::string_view>& all() const { return parts_; }

 private:
  std::vector<std::string_view> parts_;
};

// The ";"-separated fields of a line read one after another, each as Fields and leadingInt read
// it, without splitting the line first: for the long minute lines of backups.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}
  // Whether another field follows (an empty line has one field; "a;" has two).
  bool more() const { return !done_; }
  // The next field; empty beyond the last one.
  std::string_view text();
  // The next field read as leadingInt does; 0 beyond the last one.
  int32_t nextInt() { return next<int32_t>(); }
  // The next field read as leadingInt64 does (values of unsigned 32-bit fields fit); 0 beyond the
  // last one.
  int64_t nextInt64() { return next<int64_t>(); }

 private:
  const char* p_;  // the start of the next field
  const char* end_;
  bool done_ = false;

  // The usual field is a short number (an optional "-", then at most kFastDigits digits: never out
  // of range) that ends at ";" or the line end: one loop over its digits reads it, no faster way
  // than std::from_chars takes and without its checks for a base or an overflow. Anything else
  // (blanks, a plus sign, a longer number, text after the digits, an empty field) is read as
  // leadingInt and leadingInt64 read it.
  template <class Int>
  Int next() {
    if (done_) return 0;
    constexpr long kFastDigits = sizeof(Int) == 4 ? 9 : 18;
    const char* p = p_;
    const bool negative = p != end_ && *p == '-';
    p += negative;
    const char* const digits = p;
    std::make_unsigned_t<Int> v = 0;
    while (p != end_ && static_cast<unsigned char>(*p - '0') < 10) v = v * 10 + static_cast<unsigned char>(*p++ - '0');
    const long n = p - digits;
    if (n > 0 && n <= kFastDigits && (p == end_ || *p == ';')) {
      if (p == end_) done_ = true;
      else p_ = p + 1;
      const Int value = static_cast<Int>(v);
      return negative ? -value : value;
    }
    if constexpr (sizeof(Int) == 4) return leadingInt(text());
    else return leadingInt64(text());
  }
};

// What follows the first `separators` separators of the line (the rest of the line as one
// field); empty when the line has fewer.
std::string_view restAfterFields(std::string_view line, int separators, char separator = ';');

std::vector<std::string> splitText(std::string_view text, char separator);

// Standard Base64 with padding (HTTP basic authorization).
std::string base64Encode(std::string_view data);

// Overwrites every byte a string holds (its whole capacity) and empties it, so a secret does not
// linger in memory that is freed or reused later. The memory itself is kept.
void wipeSecret(std::string& s);

// The length of the well-formed UTF-8 sequence at `i` (1 to 4; no overlong forms, surrogates or
// code points above U+10FFFF), or 0 when the bytes there form none.
size_t utf8SequenceLength(std::string_view text, size_t i);
// `bytes` as UTF-8: well-formed sequences are kept, every other byte is taken as Latin-1.
std::string utf8OrLatin1(std::string_view bytes);
// The same with Windows-1252 for the other bytes (the code page of the names and texts in the
// logger's configuration files): 0x80 to 0x9F are its letters and signs (0x80 the euro sign),
// its five unassigned bytes there become U+FFFD.
std::string utf8OrWindows1252(std::string_view bytes);
// Text from outside (network replies, file names) made safe for a line of output or a cell: CR,
// LF and TAB become \r, \n and \t, every other control character becomes \xNN: the bytes
// below 0x20 and 0x7f (ESC is \x1b), and the C1 controls 0x80 to 0x9F, whether as UTF-8
// characters (U+0080 to U+009F) or as single bytes that are no UTF-8 (Latin-1). Every other
// byte stays as it is. The one escape for every text shown to people.
std::string escapeControls(std::string_view text);
// Text for a file people read (the repair journal): UTF-8 as utf8OrLatin1 makes it, then
// escapeControls, so it is valid UTF-8 and can neither break a line nor drive a terminal.
std::string escapedUtf8(std::string_view text);
// A cell of a CSV list from outside text: escapedUtf8, and a cell that begins with "=", "+",
// "-", "@", TAB or CR (a formula to a spreadsheet) gets a "'" in front (OWASP's guard against
// CSV injection). csvField quotes it as needed.
std::string csvSafeText(std::string_view text);

// One field of a CSV file (comma-separated, RFC 4180): quoted when it holds a comma, a double
// quote, CR or LF, or begins or ends with a blank; a double quote inside is doubled.
std::string csvField(std::string_view text);
// A whole CSV record: the fields joined by commas, ended by CR LF.
std::string csvLine(const std::vector<std::string>& fields);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string toLowerAscii(std::string_view text);

}  // namespace kv
