#pragma once

// The leveled logging core of the module: levels, entries, and the logger that builds one entry
// per call, hands it to its formatter and the formatted bytes to its writer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kx.modules/log/error.h"

namespace kx::log {

// Smaller is more severe. A logger writes an entry when its level is <= the logger's threshold.
enum class Level : std::uint32_t {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarning = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// "panic", "fatal", "error", "warning", "info", "debug", "trace"; "unknown" for any other number.
std::string_view LevelName(Level level);

// The value of a data field: a text, a number, a boolean, or an error (written as its message).
using Value = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Error>;

// Makes a Value from the usual C++ types (texts, integers, floating point, bool, Error).
template <class T>
Value ToValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<T, Error> || std::is_same_v<T, Value>) {
    return v;
  } else {
    return std::string(std::string_view(v));
  }
}

// A value's default text form: a text unchanged, a number in decimal (floating point in its
// shortest form, exponent from 1e+06 and below 1e-04), a boolean as true or false, an error as
// its message.
std::string ValueText(const Value& value);

// Data fields of an entry, kept in ascending byte order of their keys.
using Fields = std::map<std::string, Value, std::less<>>;

// A calling frame: the function's qualified name (no parameters), its source file and line.
struct Frame {
  std::string function;
  std::string file;
  int line = 0;
};

struct Entry {
  std::chrono::system_clock::time_point time;
  Level level = Level::kInfo;
  std::string message;
  Fields data;
  // Set only when the logger reports callers.
  std::optional<Frame> caller;

  bool HasCaller() const { return caller.has_value(); }
};

// Turns one entry into the bytes of the log.
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual Result<std::string> Format(Entry& entry) const = 0;
};

struct WriteResult {
  std::int64_t n = 0;
  MaybeError err;
};

// Receives the formatted bytes of one entry per call.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult Write(std::string_view bytes) = 0;
};

// Thrown by an entry at panic level once it is written; carries the entry.
class PanicEntry : public std::exception {
 public:
  explicit PanicEntry(Entry entry) : entry_(std::move(entry)) {}
  const char* what() const noexcept override { return entry_.message.c_str(); }
  const Entry& entry() const { return entry_; }

 private:
  Entry entry_;
};

// Writes what stdio holds and ends the process at once, without running destructors.
[[noreturn]] void ExitProcess(int status);

// One leveled logger: threshold, formatter, writer, caller switch and exit function.
// Logging calls may come from several threads; format-and-write runs under the logger's lock.
class BaseLogger {
 public:
  std::shared_ptr<Writer> out;
  std::shared_ptr<const Formatter> formatter;
  std::atomic<Level> level{Level::kInfo};
  bool report_caller = false;
  void (*exit_func)(int) = &ExitProcess;

  bool IsLevelEnabled(Level l) const { return l <= level.load(std::memory_order_relaxed); }

  // Writes an entry of `level` with `message` and `data` when the threshold lets it through.
  // A formatter error prints "Failed to obtain reader, <error>" and a writer error "Failed to
  // write to log, <error>" on standard error; the call returns normally. Then a fatal entry ends
  // the process through exit_func(1), and a panic entry is thrown as PanicEntry.
  void Log(Level level, std::string message, Fields data = {});

 private:
  std::mutex mu_;
};

}  // namespace kx::log
