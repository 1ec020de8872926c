/*
 * Finds which code called into a module by walking the current stack, and formats that place for a
 * log line. GetCaller has libbacktrace pass each frame to OnFrame, which cleans the function name
 * and feeds the frame to a CallerWalk; the walk passes through the module's frames and stops at
 * the first suitable one beyond them. The cache carries the limits and the learned starting depth
 * between walks that share it. The remaining helpers are text work on demangled names and paths.
 */
#include "kx.modules/log/caller.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kx::log {

namespace {

// A name that is not mangled, such as "main", makes the call fail and is returned as it is. The
// demangled buffer comes from malloc, hence the free, which accepts null.
std::string Demangle(const char* symbol) {
  int status = 0;
  char* plain = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string out = status == 0 && plain != nullptr ? plain : symbol;
  std::free(plain);
  return out;
}

void IgnoreError(void*, const char*, int) {}

// The reader of the program's own symbols and line tables, made on the first search.
backtrace_state* State() {
  // The static is initialised once even when threads race here, and the 1 asks libbacktrace for a
  // state that threads may share. It is kept for the life of the process, as the library offers no
  // way to free it.
  static backtrace_state* const state = backtrace_create_state(nullptr, 1, IgnoreError, nullptr);
  return state;
}

struct Search {
  backtrace_state* state;
  CallerWalk* walk;
};

void OnSymbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  // Without a symbol the target stays empty, and the frame goes on with no function name.
  if (symbol != nullptr) *static_cast<std::string*>(data) = QualifiedName(Demangle(symbol));
}

int OnFrame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto* search = static_cast<Search*>(data);
  Frame frame;
  if (function != nullptr) {
    frame.function = QualifiedName(Demangle(function));
  } else if (pc != 0 && pc != static_cast<std::uintptr_t>(-1)) {
    // No line tables for this code: the symbol table still names the function.
    backtrace_syminfo(search->state, pc, OnSymbol, IgnoreError, &frame.function);
  }
  if (file != nullptr) {
    frame.file = file;
    frame.line = line;
  }
  // A non-zero return tells backtrace_full to stop, so the walk's "no more" becomes 1.
  return search->walk->Feed(std::move(frame)) ? 0 : 1;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kAnonymous = "(anonymous namespace)";
constexpr std::string_view kOperator = "operator";

// Skips an operator's symbol after "operator" so that its brackets are not taken for nesting.
std::size_t SkipOperator(std::string_view s, std::size_t i) {
  // The call operator's own brackets are consumed here, so in "operator()(int)" the next "(" is
  // the one that opens the parameter list.
  if (s.substr(i, 2) == "()") return i + 2;
  while (i < s.size() &&
         std::string_view("<>=!+-*/%^&|~[],").find(s[i]) != std::string_view::npos) {
    ++i;
  }
  return i;
}

// The position of the ")" that closes the "(" at `open`.
std::size_t MatchingParen(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

callerCache newCaller(int offset, int skip, std::string marker) {
  // The object is built directly in the caller's variable; the once flag inside can be neither
  // copied nor moved.
  return callerCache{std::move(marker), {}, false, offset, 50, skip};
}

// Returns false once no more frames are wanted. Each frame is held back and examined only when the
// next one arrives, so the outermost frame of a stack that runs out is never examined.
bool CallerWalk::Feed(Frame frame) {
  if (done_) return false;
  if (fed_++ < cache_.minimumCallerDepth) return true;
  // With a minimum of 0 and a maximum of 50, the 51st frame ends the walk. Examine may raise the
  // minimum midway, and the limit then counts from the new start.
  if (fed_ - cache_.minimumCallerDepth > cache_.maximumCallerDepth) {
    done_ = true;
    return false;
  }
  if (pending_ && !Examine(*pending_)) {
    done_ = true;
    return false;
  }
  pending_ = std::move(frame);
  return true;
}

bool CallerWalk::Examine(Frame& frame) {
  const int seen = examined_++;
  const bool in_module = InPackage(frame.function, cache_.breakpointPackage);
  if (!past_module_) {
    if (in_module) {
      past_module_ = true;
      // Records how many frames came before the module's first one, so later walks with this cache
      // skip them: if three were examined before it, the minimum grows by 3. Only the first walk
      // to get here does this.
      std::call_once(cache_.offsetOnce, [&] {
        cache_.minimumCallerDepth += seen;
        cache_.offsetIsSet = true;
      });
    }
    // Keeping the latest frame as a provisional result means a walk that never meets the module
    // still reports the last frame it examined.
    result_ = std::move(frame);
    return true;
  }
  if (in_module) {
    result_ = std::move(frame);
    return true;
  }
  // Reaching the test harness ends the walk with the result unchanged, which is the last module
  // frame seen.
  if (InPackage(frame.function, kTestHarnessNamespace)) return false;
  // Skipped frames do not replace the result. With a skip of 1, the first frame outside the module
  // is passed over and the second is returned.
  if (cache_.callerSkipFrames > 0) {
    --cache_.callerSkipFrames;
    return true;
  }
  result_ = std::move(frame);
  return false;
}

std::optional<Frame> callerCache::GetCaller() {
  CallerWalk walk(*this);
  Search search{State(), &walk};
  if (search.state != nullptr) backtrace_full(search.state, 0, OnFrame, IgnoreError, &search);
  return walk.result();
}

std::optional<Frame> FindCaller() {
  return newCaller(0, 0, std::string(kModuleNamespace)).GetCaller();
}

// Reduces a demangled signature to its scoped name: "void ns::F<int, char>(int)" becomes
// "ns::F<int, char>". Depth tracks open brackets, so the space between template arguments does not
// count as the end of a return type.
std::string QualifiedName(std::string_view s) {
  std::size_t start = 0;
  std::size_t end = s.size();
  int depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    // Consumed whole, since its bracket would look like a parameter list and its space like the
    // end of a return type.
    if (depth == 0 && StartsWith(s.substr(i), kAnonymous)) {
      i += kAnonymous.size();
      continue;
    }
    if (StartsWith(s.substr(i), kOperator) && (i == 0 || s[i - 1] == ':' || s[i - 1] == ' ')) {
      i = SkipOperator(s, i + kOperator.size());
      continue;
    }
    if (depth == 0 && c == '(') {
      // The parameter list, unless a scope follows it: "f()::{lambda()#1}".
      const std::size_t close = MatchingParen(s, i);
      if (close == std::string_view::npos || s.substr(close + 1, 2) != "::") {
        end = i;
        break;
      }
      i = close + 1;
      continue;
    }
    if (depth == 0 && c == ' ') start = i + 1;
    if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
    if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    ++i;
  }
  // ABI tags ("Describe[abi:cxx11]") are no part of the name a reader knows.
  std::string name(s.substr(start, end - start));
  // The search resumes where the tag was cut out, so several tags in one name all go; a tag
  // without its closing bracket takes the rest of the name with it.
  for (std::size_t at = name.find("[abi:"); at != std::string::npos; at = name.find("[abi:", at)) {
    const std::size_t close = name.find(']', at);
    name.erase(at, close == std::string::npos ? std::string::npos : close - at + 1);
  }
  return name;
}

bool InPackage(std::string_view function, std::string_view package) {
  // The "::" must follow directly and have a name after it, so "kx::log::F" lies in "kx" but
  // "kxy::F" does not. Nested namespaces count as inside.
  return !package.empty() && function.size() > package.size() + 2 &&
         StartsWith(function, package) && function.substr(package.size(), 2) == "::";
}

std::string LastComponent(std::string_view s) {
  std::size_t last = 0;
  int depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    // An operator that begins a component ends the scan, so a conversion such as "A::operator
    // ns::T" keeps "operator ns::T" instead of "T".
    if (depth == 0 && StartsWith(s.substr(i), kOperator) && i == last) break;
    const char c = s[i];
    if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
    if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    if (depth == 0 && s.substr(i, 2) == "::") {
      last = i + 2;
      i += 2;
      continue;
    }
    ++i;
  }
  return std::string(s.substr(last));
}

// Keeps the last n parts: "/a/b/c/d.cpp" with 3 gives "b/c/d.cpp". Trimming comes before "..", so
// "a/b/../c.cpp" with 3 shrinks to "c.cpp". An n of 0 or less returns the path untouched.
std::string trimPathName(std::string_view path, int n) {
  if (n <= 0) return std::string(path);
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find('/', from);
    parts.push_back(path.substr(from, slash - from));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  if (parts.size() > static_cast<std::size_t>(n)) parts.erase(parts.begin(), parts.end() - n);
  // Join the non-empty parts and clean the relative path that results.
  std::vector<std::string_view> kept;
  bool any = false;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    any = true;
    if (p == ".") continue;
    // A ".." cancels the part before it; with nothing left to cancel it is kept, so "../a" stays
    // as it is.
    if (p == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(p);
  }
  // Tells a path with no parts, which gives "", from one whose parts cancel out, such as "a/..",
  // which gives ".".
  if (!any) return "";
  if (kept.empty()) return ".";
  std::string out;
  for (std::string_view p : kept) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// The argument is ignored: the stack is searched afresh from this call, so it must run on the
// thread and within the call being logged. Unknown parts come back as empty strings.
std::pair<std::string, std::string> callerPrettyfier(const Frame*) {
  callerCache cache = newCaller(0, 0, std::string(kModuleNamespace));
  const std::optional<Frame> frame = cache.GetCaller();
  if (!frame) return {};
  std::string function = frame->function.empty() ? "" : LastComponent(frame->function);
  std::string file =
      frame->file.empty() ? "" : trimPathName(frame->file, 3) + ":" + std::to_string(frame->line);
  return {std::move(function), std::move(file)};
}

std::pair<std::string, std::string> jsonCallerPrettyfier(const Frame* frame) {
  return callerPrettyfier(frame);
}

}  // namespace kx::log
