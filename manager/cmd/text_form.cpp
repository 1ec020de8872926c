/*
 * Provides the pieces from which a message's one-line text form is assembled. Each appender adds a
 * label, a value and one trailing blank to the same output string, so fields can be chained
 * without knowing which comes last; EndFields then removes the blank left over. Strings and bytes
 * share one quoting routine and differ only in whether bytes from 0x80 up are kept.
 */
#include "manager/cmd/text_form.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace redidore {
namespace text_form {
namespace {

// Double quotes around `value`, with quotes, backslashes and control characters escaped (and
// bytes from 0x80 up, unless they are kept as text).
void AppendQuoted(std::string_view value, bool keepHighBytes, std::string& out) {
  out.push_back('"');
  const auto plain = [keepHighBytes](unsigned char c) {
    return c >= 0x20 && c != 0x7F && c != '"' && c != '\'' && c != '\\' &&
           (c < 0x80 || keepHighBytes);
  };
  // Plain characters are copied in whole runs: a run is flushed only when a character needs
  // escaping, and the last one after the loop.
  size_t run = 0;  // where the characters not yet appended start
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (plain(c)) continue;
    out.append(value.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\n': out.append("\\n", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '"': out.append("\\\"", 2); break;
      case '\'': out.append("\\'", 2); break;
      case '\\': out.append("\\\\", 2); break;
      // Always three octal digits, so a digit that follows in the text can't be read as part of
      // the escape. For example 0x1B becomes \033 and 0xC3 becomes \303.
      default: {
        const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                              static_cast<char>('0' + ((c >> 3) & 7)),
                              static_cast<char>('0' + (c & 7))};
        out.append(octal, 4);
      }
    }
  }
  out.append(value.data() + run, value.size() - run);
  out.push_back('"');
}

}  // namespace

template <Number T>
void AppendNumber(std::string_view label, T value, std::string& out) {
  out.append(label);
  if constexpr (std::is_floating_point_v<T>) {
    // NaN is handled apart because to_chars may write a sign or payload with it.
    if (std::isnan(value)) {
      out.append("nan ");
      return;
    }
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec == std::errc()) out.append(buf, end);
  out.push_back(' ');
}

// The template's body is visible only in this file, so each type the Number concept admits needs
// its instantiation here, or callers fail to link.
template void AppendNumber(std::string_view, int32_t, std::string&);
template void AppendNumber(std::string_view, int64_t, std::string&);
template void AppendNumber(std::string_view, uint32_t, std::string&);
template void AppendNumber(std::string_view, uint64_t, std::string&);
template void AppendNumber(std::string_view, float, std::string&);
template void AppendNumber(std::string_view, double, std::string&);

void AppendString(std::string_view label, std::string_view value, std::string& out) {
  out.append(label);
  AppendQuoted(value, true, out);
  out.push_back(' ');
}

void AppendBytes(std::string_view label, std::string_view value, std::string& out) {
  out.append(label);
  AppendQuoted(value, false, out);
  out.push_back(' ');
}

// Stopping at `start` protects text that was there before: a message without fields must not eat
// the blank that separates it from the previous list item.
void EndFields(std::string& out, size_t start) {
  while (out.size() > start && out.back() == ' ') out.pop_back();
}

}  // namespace text_form

}  // namespace redidore
