#pragma once

// Finding the code that made a logging call: the first frame on the stack outside this module.
//
// The frame's function, file and line come from the program's line tables, which the module
// does not impose on the programs that link it: a program that logs with the caller ("plog")
// builds its own code with at least -g1 in every configuration, for example
//   target_compile_options(my_program PRIVATE $<$<CONFIG:Release,MinSizeRel>:-g1>)
// and installs it unstripped, or stripped with --keep-section=.debug_* (the line tables are not
// loaded at start-up). Without line tables the caller is named from the symbol table alone,
// with no file or line, and a stripped program reports none.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kx.modules/log/core.h"

namespace kx::log {

// The module's own namespace: frames inside it are passed over by the caller search. Frames are
// named from the program's line tables, which name a function of an anonymous namespace without
// its enclosing namespaces: module code that can be on the stack while a logging call searches
// for its caller must not live in an anonymous namespace.
inline constexpr std::string_view kModuleNamespace = "kx::log";
// The test harness's namespace: a search that leaves the module into it reports the last frame
// before it.
inline constexpr std::string_view kTestHarnessNamespace = "testing";

// The state of one caller search.
struct callerCache {
  std::string breakpointPackage;  // namespace of the module whose frames are passed over
  std::once_flag offsetOnce;
  bool offsetIsSet = false;
  int minimumCallerDepth = 0;   // frames skipped before the search
  int maximumCallerDepth = 50;  // frames examined at most
  int callerSkipFrames = 0;     // frames outside the module passed over before the result

  // The calling frame; none when the stack could not be read.
  std::optional<Frame> GetCaller();
};

// A search that skips `offset` frames next to itself, examines at most 50, and passes over
// `skip` frames outside the namespace `marker`.
callerCache newCaller(int offset, int skip, std::string marker);

// The rules of one search over a stack fed innermost frame first. The outermost frame fed is
// never examined: a frame is examined once the next one arrives.
class CallerWalk {
 public:
  explicit CallerWalk(callerCache& cache) : cache_(cache) {}
  // Takes the next frame outward; false once the search has ended.
  bool Feed(Frame frame);
  const std::optional<Frame>& result() const { return result_; }

 private:
  // Examines one frame; false once the search has ended.
  bool Examine(Frame& frame);

  callerCache& cache_;
  int fed_ = 0;
  int examined_ = 0;
  bool past_module_ = false;
  bool done_ = false;
  std::optional<Frame> pending_;
  std::optional<Frame> result_;
};

// The frame that called into the module, as the logging core records it.
std::optional<Frame> FindCaller();

// "ns::Type::Method" of a demangled signature such as "int ns::Type::Method(long) const".
std::string QualifiedName(std::string_view demangled);
// True when the qualified `function` lies inside namespace `package` (at any depth).
bool InPackage(std::string_view function, std::string_view package);
// The last component of a qualified name: "Method" of "ns::Type::Method".
std::string LastComponent(std::string_view qualified);

// The last `n` parts of a slash-separated path, empty parts dropped and the result cleaned;
// the path unchanged when n <= 0.
std::string trimPathName(std::string_view path, int n);

// Names the code that made a logging call: {function text, file text}.
using CallerPrettyfier = std::pair<std::string, std::string> (*)(const Frame* frame);

// Both ignore the frame they are given and search the stack themselves: the function text is
// the last component of the caller's name, the file text its last three path parts, ":" and
// the line.
std::pair<std::string, std::string> callerPrettyfier(const Frame* frame);
std::pair<std::string, std::string> jsonCallerPrettyfier(const Frame* frame);

}  // namespace kx::log
