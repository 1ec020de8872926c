/*
 * Takes a logging call from the threshold check through formatting and writing to what a panic or
 * fatal level does afterwards. Log fills an Entry, searches for its caller if asked, and holds the
 * mutex only while the formatter and the writer run. The value-to-text helpers here also serve the
 * formatters, so a change to FormatFloat shows in text and JSON output alike.
 */
#include "kx.modules/log/core.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kx.modules/log/caller.h"
#include "utils/file.h"

namespace kx::log {

using redidore::WriteAll;

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kPanic: return "panic";
    case Level::kFatal: return "fatal";
    case Level::kError: return "error";
    case Level::kWarning: return "warning";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
    case Level::kTrace: return "trace";
  }
  // Level has a fixed underlying type, so it can hold a number that matches no case.
  return "unknown";
}

std::string FormatFloat(double v, char form) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The shortest round-trip digits, read off the scientific form "d.ddde+XX".
  char buf[64];
  // The sign is left out here and added from signbit below, which keeps it for negative zero
  // ("-0"). 1234.5 gives "1.2345e+03", hence digits "12345", exp 3 and dp 4.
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
  // 123456 has exponent 5 and stays "123456", while 1234567 has exponent 6 and becomes
  // "1.234567e+06".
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
  const int dp = exp + 1;  // digits before the decimal point
  // The point falls before, after or inside the digits: 0.00123 has dp -2 and gets two zeros after
  // "0.", and 1200 has digits "12" and dp 4, so two zeros follow.
  if (dp <= 0) {
    out.append("0.").append(static_cast<std::size_t>(-dp), '0').append(digits);
  } else if (dp >= nd) {
    out.append(digits).append(static_cast<std::size_t>(dp - nd), '0');
  } else {
    out.append(digits, 0, dp).append(".").append(digits, dp);
  }
  return out;
}

std::string ValueText(const Value& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(std::uint64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return FormatFloat(d, 'g'); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Error& e) const { return e.message; }
  };
  return std::visit(Visitor{}, value);
}

void ExitProcess(int status) {
  // _Exit need not flush stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  std::_Exit(status);
}

void BaseLogger::Log(Level entry_level, std::string message, Fields data) {
  if (IsLevelEnabled(entry_level)) {
    Entry entry{std::chrono::system_clock::now(), entry_level, std::move(message), std::move(data),
                std::nullopt};
    if (report_caller) entry.caller = FindCaller();
    {
      // The inner scope releases the mutex before the throw and before exit_func, so either may
      // lead to another call on this logger without blocking on it.
      const std::lock_guard lock(mu_);
      Result<std::string> bytes = formatter
                                      ? formatter->Format(entry)
                                      : Result<std::string>(Error{"the logger has no formatter"});
      if (!bytes) {
        WriteAll(STDERR_FILENO, "Failed to obtain reader, " + bytes.error().message + "\n");
      } else if (!out) {
        WriteAll(STDERR_FILENO, "Failed to write to log, the logger has no output writer\n");
      } else if (WriteResult r = out->Write(*bytes); r.err) {
        WriteAll(STDERR_FILENO, "Failed to write to log, " + r.err->message + "\n");
      }
    }
    // The formatter gets the entry by non-const reference, so the exception carries any change it
    // made.
    if (entry_level == Level::kPanic) throw PanicEntry(std::move(entry));
  }
  // This stands outside the threshold check: a fatal call ends the process even when its entry was
  // filtered out.
  if (entry_level == Level::kFatal) exit_func(1);
}

}  // namespace kx::log
