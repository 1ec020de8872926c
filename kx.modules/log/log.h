#pragma once

// The module's four named file loggers and their registry.
//
//   kx::log::Init();                       // once, first thing in main
//   kx::log::P->Warn("disk low");          // /var/log/orx/ORXLogger_plog.log, with the caller
//   kx::log::A->Debugf("retry %d", n);     // written: "alog" lets debug through
//
// Each entry opens the logger's file, appends to it and closes it again. A logger whose
// directory is missing tries to create it again with each entry; when that fails, the entry is
// dropped and "Failed to write to log, can't mkdirall directory: ..." goes to standard error,
// as for any entry that cannot be written.

#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kx.modules/log/core.h"
#include "kx.modules/log/error.h"
#include "kx.modules/log/formatter.h"
#include "kx.modules/log/structured.h"

namespace kx::log {

inline constexpr std::string_view kLogDir = "/var/log/orx";

// The values joined into one message: a blank goes between two values when neither is a text.
std::string Sprint(std::initializer_list<Value> values);
template <class... Args>
std::string Sprint(const Args&... args) {
  return Sprint({ToValue(args)...});
}

// A named logger. The plain forms join their values into the message (Sprint), the forms
// ending in f take a printf format. Fatal and Fatalf end the process with status 1 once the
// entry is written; Panic and Panicf throw the entry as PanicEntry.
class ORXLogger {
 public:
  virtual ~ORXLogger() = default;

  template <class... Args>
  void Debug(const Args&... args) {
    LogValues(Level::kDebug, args...);
  }
  void Debugf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <class... Args>
  void Error(const Args&... args) {
    LogValues(Level::kError, args...);
  }
  void Errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <class... Args>
  void Fatal(const Args&... args) {
    LogValues(Level::kFatal, args...);
  }
  void Fatalf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <class... Args>
  void Info(const Args&... args) {
    LogValues(Level::kInfo, args...);
  }
  void Infof(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <class... Args>
  void Panic(const Args&... args) {
    LogValues(Level::kPanic, args...);
  }
  void Panicf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <class... Args>
  void Trace(const Args&... args) {
    LogValues(Level::kTrace, args...);
  }
  void Tracef(const char* format, ...) __attribute__((format(printf, 2, 3)));
  template <class... Args>
  void Warn(const Args&... args) {
    LogValues(Level::kWarning, args...);
  }
  void Warnf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Nothing to set up or tear down: files are opened per entry.
  virtual void finish() = 0;
  virtual void init() = 0;
  // Thresholds of the file output and of the standard-output copy (when there is one).
  virtual void setFileLogLevel(Level level) = 0;
  virtual void setStdLogLevel(Level level) = 0;

  // True when an entry of `level` would be written anywhere.
  virtual bool IsLevelEnabled(Level level) const = 0;
  // Writes one entry of `level`, then ends the process (fatal) or throws (panic).
  virtual void Log(Level level, std::string message) = 0;

 private:
  template <class... Args>
  void LogValues(Level level, const Args&... args) {
    // A fatal entry ends the process even when its level is filtered out.
    if (level != Level::kFatal && !IsLevelEnabled(level)) return;
    Log(level, Sprint(args...));
  }
  void LogFormat(Level level, const char* format, va_list args);
};

// The output writer of a file logger: each Write opens `logFile` for appending (creating it
// with mode 0644), writes the whole entry, and closes it. Anything but a regular file at that
// name (a link, dangling or not, a FIFO, a device) is left alone, without waiting on it: the
// entry fails with "can't open file: path = <file>, err = open <file>: not a regular file".
class logFileWriter final : public Writer {
 public:
  // `dir_ready` false: the directory could not be created yet; each Write tries again.
  logFileWriter(std::string logPath, std::string logFile, bool dir_ready = true)
      : logPath(std::move(logPath)), logFile(std::move(logFile)), dir_ready_(dir_ready) {}

  WriteResult Write(std::string_view bytes) override;

  const std::string logPath;  // directory of the file
  const std::string logFile;  // full path

 private:
  std::mutex mu;
  int writer = -1;  // the descriptor during one write
  bool dir_ready_;
};

// A writer for `logFile`, after making sure its directory exists; the error "can't mkdirall
// directory: path = <dir>, err = <cause>" when it cannot be created. Opens no file.
Result<std::shared_ptr<logFileWriter>> newFileWriter(const std::string& logFile);

// The logger `name` writing to <dir>/ORXLogger_<name>.log with the settings of its name:
// "rlog" info, "alog" debug, "plog" warning with callers, "elog" info as JSON; any other name
// is set up as "rlog".
std::shared_ptr<ORXLogger> newLogger(std::string_view name, std::string_view dir = kLogDir);

// One logger set.
struct Logger {
  std::string name;
  std::shared_ptr<ORXLogger> R;
  std::shared_ptr<ORXLogger> A;
  std::shared_ptr<ORXLogger> P;
  std::shared_ptr<ORXLogger> E;
  ORXStructuredWriter Write;
  ORXStructuredFinder Find;
  ORXStructuredComplexFinder ComplexFind;
  ORXStructuredPivotFinder PivotFind;
  ORXStructuredComplexPivotFinder ComplexPivotFind;
  ORXStructuredCounter Count;
  ORXStructuredComplexCounter ComplexCount;
  const bool* logDBEnabled = nullptr;
};

// The switch of the structured log: off.
extern bool defaultLogDBEnabled;

// The registry (the default set under "") and the default set's members. Filled by Init.
extern std::map<std::string, Logger> loggers;
extern ORXLogger* R;
extern ORXLogger* A;
extern ORXLogger* P;
extern ORXLogger* E;
extern ORXStructuredWriter Write;
extern ORXStructuredFinder Find;
extern ORXStructuredComplexFinder ComplexFind;
extern ORXStructuredPivotFinder PivotFind;
extern ORXStructuredComplexPivotFinder ComplexPivotFind;
extern ORXStructuredCounter Count;
extern ORXStructuredComplexCounter ComplexCount;

// Builds the default set, creating /var/log/orx where the process may and going on silently
// where it may not. Runs once; later calls do nothing. Opens no file.
void Init();

}  // namespace kx::log
