#include "manager/cmd/token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "utils/file.h"
#include "utils/json.h"
#include "utils/strings.h"
#include "utils/system_error.h"

namespace redidore {
namespace {

constexpr std::string_view kFolder = "VURUZIVU";
constexpr std::string_view kFile = "tokens.json";

Result<std::string> ConfigDir() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    if (xdg[0] != '/') return Error{"path in $XDG_CONFIG_HOME is relative"};
    return std::string(xdg);
  }
  const char* home = getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return Error{"neither $XDG_CONFIG_HOME nor $HOME are defined"};
  }
  return std::string(home) + "/.config";
}

// The decoder's description of a syntax error without the text it stopped at: the file holds
// secrets, and may be of any size. What is left names the problem and where it was found.
std::string SyntaxError(const nlohmann::json::parse_error& e, size_t size) {
  std::string_view what = e.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
    what.remove_prefix(end + 2);
  }
  // "parse error at line L, column C: syntax error while parsing X - <problem>"
  if (auto colon = what.find(": "); colon != what.npos) what.remove_prefix(colon + 2);
  // The problem is either the lexer's fixed description followed by "; last read: '<text>'",
  // or "unexpected <token kind>" (optionally "; expected <token kind>"): keep only what is
  // fixed wording.
  if (auto last = what.find("; last read: "); last != what.npos) what = what.substr(0, last);
  if (what.size() > 160) what = what.substr(0, 160);
  const size_t at = e.byte == 0 ? 0 : std::min<size_t>(e.byte - 1, size);
  return std::string(what) + " (at byte " + std::to_string(at) + " of " + std::to_string(size) +
         ")";
}

// Refuses a token folder that someone else could use to remove the login or put another in its
// place, as ssh refuses such key folders: one owned by another user than the caller or root (a
// link at the name included), or one that everyone may write in (sticky or not). Its group bits
// are the caller's own affair: a umask of 002 makes the caller's folders 0775. A folder that is
// missing or cannot be looked at is left for the file's own open to report.
MaybeError CheckFolder(const std::string& folder) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) return {};
  for (bool link = S_ISLNK(info.st_mode);; link = false) {
    if (info.st_uid != geteuid() && info.st_uid != 0) {
      return Fail("unsafe folder " + folder + ": owned by another user (uid " +
                  std::to_string(info.st_uid) + ")");
    }
    if (!link) break;
    if (stat(folder.c_str(), &info) != 0) return {};
  }
  if (S_ISDIR(info.st_mode) && (info.st_mode & S_IWOTH) != 0) {
    return Fail("unsafe folder " + folder + ": writable by everyone");
  }
  return {};
}

}  // namespace

// Keys match without regard to letter case, other keys are ignored, null leaves a field empty.
Result<TokenStore> DecodeTokens(const std::string& text) {
  TokenStore out;
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return Error{SyntaxError(e, text.size())};
  } catch (const nlohmann::json::exception&) {
    return Error{"invalid JSON"};
  }
  if (doc.is_null()) return out;
  if (!doc.is_object()) {
    return Error{std::string("cannot decode ") + doc.type_name() + " into the token record"};
  }
  for (const auto& [key, value] : doc.items()) {
    std::string* field = nullptr;
    if (EqualFold(key, "access_token")) field = &out.AccessToken;
    if (EqualFold(key, "refresh_token")) field = &out.RefreshToken;
    if (field == nullptr || value.is_null()) continue;
    if (!value.is_string()) {
      return Error{std::string("cannot decode ") + value.type_name() + " into field " + key +
                   " of type string"};
    }
    *field = value.get<std::string>();
  }
  return out;
}

Result<std::string> TokenFilePath() {
  auto dir = ConfigDir();
  if (!dir) return dir.error();
  return *dir + "/" + std::string(kFolder) + "/" + std::string(kFile);
}

std::string EncodeTokens(const TokenStore& tokens) {
  // Only the quote, the backslash, the control characters and "<", ">" and "&" are escaped:
  // every other byte is written as it came.
  JsonEscapes escapes;
  escapes.shortControls = false;
  escapes.lineSeparators = false;
  escapes.replaceInvalid = false;
  std::string out = "{\"access_token\":";
  AppendJsonString(out, tokens.AccessToken, escapes);
  out.append(",\"refresh_token\":");
  AppendJsonString(out, tokens.RefreshToken, escapes);
  out.push_back('}');
  return out;
}

// The file is replaced atomically (ReplaceFile), so a reader sees either the old or the new file,
// never a partial one.
MaybeError SaveTokens(const std::string& accessToken, const std::string& refreshToken) {
  auto dir = ConfigDir();
  if (!dir) return Fail("failed to get config directory: " + dir.error().message);
  const std::string folder = *dir + "/" + std::string(kFolder);
  if (auto err = MakeFolders(folder, 0755)) {
    return Fail("failed to create config directory: " + err->message);
  }
  if (auto err = CheckFolder(folder)) return Fail("failed to write tokens file: " + err->message);

  const std::string path = folder + "/" + std::string(kFile);
  if (auto err = ReplaceFile(path, EncodeTokens({accessToken, refreshToken}), 0600)) {
    return Fail("failed to write tokens file: " + err->message);
  }
  return {};
}

// Tokens take a few hundred bytes; a file far larger than that is not a token file.
constexpr size_t kMaxTokenFile = 1 << 20;

Result<TokenStore> LoadTokens() {
  auto file = TokenFilePath();
  if (!file) return Error{"failed to get config directory: " + file.error().message};
  const std::string& path = *file;
  if (auto err = CheckFolder(FolderOf(path))) {
    return Error{"failed to read tokens file: " + err->message};
  }
  auto text = ReadRegularFile(path, kMaxTokenFile);
  if (!text) {
    const ReadFailure& failure = text.error();
    if (failure.kind == ReadFailure::kOpen && failure.error == ENOENT) {
      return Error{"please login to your admin account first"};
    }
    std::string reason;
    switch (failure.kind) {
      case ReadFailure::kOpen: reason = OsError("open", path, failure.error); break;
      case ReadFailure::kRead: reason = OsError("read", path, failure.error); break;
      case ReadFailure::kDirectory: reason = OsError("read", path, EISDIR); break;
      case ReadFailure::kNotRegular: reason = "read " + path + ": not a regular file"; break;
      case ReadFailure::kTooLarge: reason = "read " + path + ": larger than 1 MiB"; break;
    }
    return Error{"failed to read tokens file: " + reason};
  }
  auto tokens = DecodeTokens(*text);
  if (!tokens) return Error{"failed to unmarshal tokens: " + tokens.error().message};
  return tokens;
}

MaybeError ClearTokens() {
  auto path = TokenFilePath();
  if (!path) return path.error();
  if (unlink(path->c_str()) != 0) return Fail(OsError("remove", *path, errno));
  return {};
}

}  // namespace redidore
