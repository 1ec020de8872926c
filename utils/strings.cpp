/*
 * Builds, compares and checks text: ASCII case folding, escaping, printf formatting and number
 * text. EscapeControls and QuoteControls both go through AppendEscaped, and Sprintf hands its
 * arguments to VSprintf. No call leaves state behind, and bytes of 0x80 and above pass through
 * folding and escaping unchanged.
 */
#include "utils/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace redidore {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Folding keeps the byte count, so texts of different length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsPrintableAscii(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (IsAsciiControl(static_cast<char>(c))) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

std::string QuoteControls(std::string_view text) {
  std::string out = "\"";
  AppendEscaped(out, text);
  out.push_back('"');
  return out;
}

// Formats into a stack buffer first: the usual short text then takes one formatting pass and
// one allocation; a longer one is formatted again at its exact size.
std::string VSprintf(const char* format, va_list args) {
  char small[256];
  // The first pass uses up the list it is given, so it gets a copy and `args` stays fresh for a
  // second one.
  va_list copy;
  va_copy(copy, args);
  const int size = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  // `size` leaves out the closing null: 255 characters still fit in `small`, 256 need the second
  // pass.
  if (static_cast<size_t>(size) < sizeof small) return std::string(small, size);
  std::string out(static_cast<size_t>(size), '\0');
  vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VSprintf(format, args);
  va_end(args);
  return out;
}

std::string FloatText(double v, char form) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The shortest round-trip digits, read off the scientific form "d.ddde+XX".
  char buf[64];
  // The sign is taken off here and put back from the sign bit, so that -0.0 gives "-0".
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const std::string_view sci(buf, res.ptr - buf);
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int nd = static_cast<int>(digits.size());

  std::string out = std::signbit(v) ? "-" : "";
  // 999999 has exponent 5 and stays "999999"; 1000000 has 6 and becomes "1e+06".
  if (form == 'g') form = (exp < -4 || exp >= 6) ? 'e' : 'f';
  if (form == 'e') {
    out += digits[0];
    if (nd > 1) out.append(".").append(digits, 1);
    out += exp < 0 ? "e-" : "e+";
    const int a = std::abs(exp);
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  // Places the point among the digits: 0.05 has digits "5" and dp -1, giving "0." + "0" + "5";
  // 1500 has "15" and dp 4, giving "15" + "00"; 12.5 has "125" and dp 2, giving "12" + "." + "5".
  const int dp = exp + 1;  // digits before the decimal point
  if (dp <= 0) {
    out.append("0.").append(static_cast<std::size_t>(-dp), '0').append(digits);
  } else if (dp >= nd) {
    out.append(digits).append(static_cast<std::size_t>(dp - nd), '0');
  } else {
    out.append(digits, 0, dp).append(".").append(digits, dp);
  }
  return out;
}

}  // namespace redidore
