#pragma once

#include <string>

#include "utils/error.h"

namespace redidore {

// The saved login: the access token rides on every call, the refresh token is only kept.
struct TokenStore {
  std::string AccessToken;
  std::string RefreshToken;
};

// The token file: <config dir>/VURUZIVU/tokens.json, where <config dir> is XDG_CONFIG_HOME when
// set (it must be absolute), else HOME/.config.
Result<std::string> TokenFilePath();

MaybeError SaveTokens(const std::string& accessToken, const std::string& refreshToken);
Result<TokenStore> LoadTokens();
MaybeError ClearTokens();

// The tokens in the file's text; a text that is not such a file is described by its problem and
// position, never by its content.
Result<TokenStore> DecodeTokens(const std::string& text);

// The file's compact JSON form, with <, > and & escaped.
std::string EncodeTokens(const TokenStore& tokens);

}  // namespace redidore
