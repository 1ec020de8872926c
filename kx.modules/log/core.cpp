/*
 * Builds one entry per logging call and carries it to the output. Log checks the threshold, stamps
 * the time and looks up the caller if asked, then formats and writes under the logger's mutex;
 * afterwards a panic entry is thrown and a fatal one ends the process. A returned format or write
 * error goes to standard error, not to the code that logged.
 */
#include "kx.modules/log/core.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kx.modules/log/caller.h"
#include "utils/file.h"
#include "utils/strings.h"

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
  return "unknown";
}

std::string ValueText(const Value& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(std::uint64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return redidore::FloatText(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const Error& e) const { return e.message; }
  };
  return std::visit(Visitor{}, value);
}

void ExitProcess(int status) {
  // _Exit flushes nothing itself, so text still buffered in stdio would be lost without this step.
  std::fflush(nullptr);
  std::_Exit(status);
}

void BaseLogger::Log(Level entry_level, std::string message, Fields data) {
  if (IsLevelEnabled(entry_level)) {
    Entry entry{std::chrono::system_clock::now(), entry_level, std::move(message), std::move(data),
                std::nullopt};
    // Searching the stack before taking the lock keeps other threads' writes from waiting on it.
    if (report_caller) entry.caller = FindCaller();
    {
      const std::lock_guard lock(mu_);
      Result<std::string> bytes = formatter
                                      ? formatter->Format(entry)
                                      : Result<std::string>(Error{"the logger has no formatter"});
      // Nothing is left to report a failed write of standard error to.
      const auto report = [](const std::string& line) { (void)WriteAll(STDERR_FILENO, line); };
      if (!bytes) {
        report("Failed to obtain reader, " + bytes.error().message + "\n");
      } else if (!out) {
        report("Failed to write to log, the logger has no output writer\n");
      } else if (WriteResult r = out->Write(*bytes); r.err) {
        report("Failed to write to log, " + r.err->message + "\n");
      }
    }
    // Format got the entry by reference, so the thrown entry carries its changes, such as the
    // "prefix" field ORXJSONFormatter adds.
    if (entry_level == Level::kPanic) throw PanicEntry(std::move(entry));
  }
  // Outside the threshold check: with the threshold at kPanic a fatal entry is not written, yet
  // the process still ends.
  if (entry_level == Level::kFatal) exit_func(1);
}

}  // namespace kx::log
