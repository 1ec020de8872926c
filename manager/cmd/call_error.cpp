#include "manager/cmd/call_error.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "utils/status_code.h"
#include "utils/strings.h"

namespace redidore {
namespace {

// Decodes the error body {"errorCode": <int>, "errorMsg": <text>} and returns its errorMsg: keys
// match without regard to letter case, unknown keys are ignored, null decodes to an empty body.
// Nothing when the text is not such a body (not JSON, not an object, a field of the wrong type,
// trailing data).
std::optional<std::string> DecodeErrorResponse(std::string_view text) {
  const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  std::string errorMsg;
  if (doc.is_null()) return errorMsg;
  if (!doc.is_object()) return std::nullopt;
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (EqualFold(key, "errorCode")) {
      if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      } else if (!value.is_number_integer()) {
        return std::nullopt;
      }
    } else if (EqualFold(key, "errorMsg")) {
      if (!value.is_string()) return std::nullopt;
      errorMsg = value.get<std::string>();
    }
  }
  return errorMsg;
}

}  // namespace

std::string GetGRPCErrorDesc(const grpc::Status& status) {
  if (status.ok()) return "";
  const std::string message = status.error_message();
  std::string_view text = message;
  constexpr std::string_view kMarker = "desc = ";
  if (auto pos = text.rfind(kMarker); pos != std::string_view::npos) {
    text.remove_prefix(pos + kMarker.size());
  }
  if (auto errorMsg = DecodeErrorResponse(text)) return *std::move(errorMsg);
  return std::string(text);
}

std::string FullErrorText(const grpc::Status& status) {
  return "rpc error: code = " + StatusCodeName(status.error_code()) +
         " desc = " + status.error_message();
}

Error CallError(std::string_view format, const grpc::Status& status) {
  return WithCause(format, GetGRPCErrorDesc(status));
}

bool BreaksPasswordRule(const CallFailure& failure) {
  return failure.Full().find("regexp pattern") != std::string::npos;
}

}  // namespace redidore
