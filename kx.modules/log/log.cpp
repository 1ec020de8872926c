#include "kx.modules/log/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "utils/file.h"
#include "utils/strings.h"
#include "utils/system_error.h"

namespace kx::log {

using redidore::OsError;

// Starting with previous_text set to true keeps a blank from going before the first value. The
// values 1, 2, the text "a" and 3 give "1 2a3": only the pair 1, 2 has no text on either side.
std::string Sprint(std::initializer_list<Value> values) {
  std::string out;
  bool previous_text = true;
  for (const Value& v : values) {
    const bool text = std::holds_alternative<std::string>(v);
    if (!previous_text && !text) out += ' ';
    out += ValueText(v);
    previous_text = text;
  }
  return out;
}

// Same gate as LogValues, placed ahead of VSprintf so that a filtered entry costs no formatting.
// The va_list is used up here; the caller that started it also ends it.
void ORXLogger::LogFormat(Level level, const char* format, va_list args) {
  if (level != Level::kFatal && !IsLevelEnabled(level)) return;
  Log(level, redidore::VSprintf(format, args));
}

// A variadic function cannot pass its own "..." on, so each printf-style method opens a va_list
// and leaves the work to LogFormat.
#define KX_LOG_FORMAT_OPERATION(Operation, level)      \
  void ORXLogger::Operation(const char* format, ...) { \
    va_list args;                                      \
    va_start(args, format);                            \
    LogFormat(level, format, args);                    \
    va_end(args);                                      \
  }
KX_LOG_FORMAT_OPERATION(Debugf, Level::kDebug)
KX_LOG_FORMAT_OPERATION(Errorf, Level::kError)
KX_LOG_FORMAT_OPERATION(Fatalf, Level::kFatal)
KX_LOG_FORMAT_OPERATION(Infof, Level::kInfo)
KX_LOG_FORMAT_OPERATION(Panicf, Level::kPanic)
KX_LOG_FORMAT_OPERATION(Tracef, Level::kTrace)
KX_LOG_FORMAT_OPERATION(Warnf, Level::kWarning)
#undef KX_LOG_FORMAT_OPERATION

// The implementation behind ORXLogger: one file logger, and a standard-output copy that this
// system never turns on. Not in an anonymous namespace: the caller search needs the qualified
// name of every module function on the stack, and the line tables name functions of anonymous
// namespaces without their namespace.
class logger final : public ORXLogger {
 public:
  logger(std::string name, std::unique_ptr<BaseLogger> file)
      : name(std::move(name)), fileLogger(std::move(file)) {}

  void finish() override {}
  void init() override {}
  void setFileLogLevel(Level level) override { fileLogger->level = level; }
  // The constructor leaves stdLogger null, hence the check; without a standard-output copy the
  // call has no effect.
  void setStdLogLevel(Level level) override {
    if (stdLogger) stdLogger->level = level;
  }

  bool IsLevelEnabled(Level level) const override {
    return fileLogger->IsLevelEnabled(level) ||
           (MultiOutput && stdLogger && stdLogger->IsLevelEnabled(level));
  }

  // Holds the mutex for the whole entry, so entries from several threads go out one after another.
  // The mutex is not recursive: nothing that runs inside BaseLogger::Log may log to this same
  // logger, or it would deadlock.
  void Log(Level level, std::string message) override {
    const std::lock_guard lock(mutex);
    if (MultiOutput && stdLogger) {
      // The first output gets a copy because the text is needed again; only the last one may move
      // it.
      fileLogger->Log(level, message);
      stdLogger->Log(level, std::move(message));
    } else {
      fileLogger->Log(level, std::move(message));
    }
  }

 private:
  std::mutex mutex;
  const std::string name;
  const bool MultiOutput = false;
  std::unique_ptr<BaseLogger> stdLogger;
  std::unique_ptr<BaseLogger> fileLogger;
};

namespace {

// Creates the log folder where it is missing: "can't mkdirall directory: ..." when that fails.
// A name that exists, whatever it is, is left for the open to judge.
MaybeError EnsureFolder(const std::string& dir) {
  struct stat info;
  // Any failure of stat, not just a missing name, leads on to MakeFolders, whose message then
  // becomes the reported cause.
  if (::stat(dir.c_str(), &info) == 0) return std::nullopt;
  if (MaybeError err = redidore::MakeFolders(dir, 0777)) {
    return Error{"can't mkdirall directory: path = " + dir + ", err = " + err->message};
  }
  return std::nullopt;
}

}  // namespace

WriteResult logFileWriter::Write(std::string_view bytes) {
  const std::lock_guard lock(mu);
  if (!dir_ready_) {
    if (MaybeError err = EnsureFolder(logPath)) return {-1, std::move(err)};
    dir_ready_ = true;
  }
  // Only a regular file, made here when missing, is written: never a link, a FIFO or a device
  // at the name, and none of them blocks the entry.
  auto opened = redidore::OpenRegularFile(logFile, O_APPEND | O_CREAT, 0644);
  if (!opened) {
    return {-1, Error{"can't open file: path = " + logFile + ", err = " + opened.error().message}};
  }
  writer = *opened;
  const redidore::Written written = redidore::WriteAll(writer, bytes);
  const std::int64_t done = static_cast<std::int64_t>(written.bytes);
  const int close_errno = ::close(writer) == 0 ? 0 : errno;
  writer = -1;
  if (written.error != 0) return {done, Error{OsError("write", logFile, written.error)}};
  if (close_errno != 0) return {done, Error{OsError("close", logFile, close_errno)}};
  return {done, std::nullopt};
}

// The writer is built with dir_ready left at its default of true, because the folder has just been
// checked or made; its first Write does not look again.
Result<std::shared_ptr<logFileWriter>> newFileWriter(const std::string& logFile) {
  std::string dir = redidore::FolderOf(logFile);
  if (MaybeError err = EnsureFolder(dir)) return *std::move(err);
  return std::make_shared<logFileWriter>(std::move(dir), logFile);
}

std::shared_ptr<ORXLogger> newLogger(std::string_view name, std::string_view dir) {
  const std::string file = std::string(dir) + "/ORXLogger_" + std::string(name) + ".log";
  // When the directory cannot be created, the writer tries again with each entry.
  Result<std::shared_ptr<logFileWriter>> made = newFileWriter(file);
  // The error itself is dropped here and a writer is built either way, so the caller gets a usable
  // logger and not a null pointer.
  std::shared_ptr<logFileWriter> writer =
      made ? *std::move(made)
           : std::make_shared<logFileWriter>(redidore::FolderOf(file), file, /*dir_ready=*/false);

  auto text = std::make_shared<ORXTextFormatter>();
  text->Name = std::string(name);
  text->TextFormat.timestamp_format = kRFC3339;
  text->TextFormat.caller_prettyfier = callerPrettyfier;

  auto base = std::make_unique<BaseLogger>();
  base->out = std::move(writer);
  // The text formatter is the default for each name; "elog" replaces it below. Names that match no
  // branch keep this formatter, level info and no caller.
  base->formatter = text;
  base->level = Level::kInfo;
  base->report_caller = false;

  if (name == "alog") {
    base->level = Level::kDebug;
  } else if (name == "elog") {
    auto json = std::make_shared<ORXJSONFormatter>();
    json->Prefix = "ORXLogger";
    json->Name = "elog";
    json->JSONFormat.timestamp_format = kRFC3339;
    json->JSONFormat.pretty_print = true;
    json->JSONFormat.caller_prettyfier = jsonCallerPrettyfier;
    base->formatter = std::move(json);
  } else if (name == "plog") {
    base->report_caller = true;
    base->level = Level::kWarning;
  }
  return std::make_shared<logger>(std::string(name), std::move(base));
}

// The structured objects keep the address of this variable, not its value, so a change reaches the
// copies handed out earlier as well.
bool defaultLogDBEnabled = false;

std::map<std::string, Logger> loggers;
// These pointers own nothing. The loggers belong to the "" entry of the registry, and removing or
// replacing that entry would leave the pointers dangling.
ORXLogger* R = nullptr;
ORXLogger* A = nullptr;
ORXLogger* P = nullptr;
ORXLogger* E = nullptr;
// Until Init runs, these objects have a null switch, which enabled() reads as off, so their
// operations return the "not enabled" error.
ORXStructuredWriter Write;
ORXStructuredFinder Find;
ORXStructuredComplexFinder ComplexFind;
ORXStructuredPivotFinder PivotFind;
ORXStructuredComplexPivotFinder ComplexPivotFind;
ORXStructuredCounter Count;
ORXStructuredComplexCounter ComplexCount;

void Init() {
  static std::once_flag once;
  // Threads that arrive during the first run wait for it to finish. If the run throws, call_once
  // lets the next caller try again, and the clear makes that attempt start from an empty registry.
  std::call_once(once, [] {
    loggers.clear();
    Logger set;
    set.R = newLogger("rlog");
    set.A = newLogger("alog");
    set.P = newLogger("plog");
    set.E = newLogger("elog");
    set.Write = ORXStructuredWriter{"logWriter", &defaultLogDBEnabled};
    set.Find = ORXStructuredFinder{"logFinder", &defaultLogDBEnabled};
    set.ComplexFind = ORXStructuredComplexFinder{"logComplexFinder", &defaultLogDBEnabled};
    set.PivotFind = ORXStructuredPivotFinder{"logPivotFinder", &defaultLogDBEnabled};
    set.ComplexPivotFind =
        ORXStructuredComplexPivotFinder{"logComplexPivotFinder", &defaultLogDBEnabled};
    set.Count = ORXStructuredCounter{"logCounter", &defaultLogDBEnabled};
    set.ComplexCount = ORXStructuredComplexCounter{"logComplexCounter", &defaultLogDBEnabled};
    set.logDBEnabled = &defaultLogDBEnabled;

    // The pointers are taken from the stored set, since the local one has been moved from. Map
    // nodes stay in place when other names are added, so the reference holds while the globals are
    // filled.
    const Logger& stored = loggers.insert_or_assign("", std::move(set)).first->second;
    R = stored.R.get();
    A = stored.A.get();
    P = stored.P.get();
    E = stored.E.get();
    Write = stored.Write;
    Find = stored.Find;
    ComplexFind = stored.ComplexFind;
    PivotFind = stored.PivotFind;
    ComplexPivotFind = stored.ComplexPivotFind;
    Count = stored.Count;
    ComplexCount = stored.ComplexCount;
  });
}

}  // namespace kx::log
