#pragma once

#include <grpcpp/client_context.h>

#include <optional>
#include <string>
#include <string_view>

#include "manager/cmd/error.h"
#include "manager/cmd/root.h"

namespace google::protobuf {
class Message;
}

namespace redidore {

// A request the wire cannot carry fails locally, before anything is sent.
grpc::Status CheckEncodable(const google::protobuf::Message& request,
                            const std::optional<std::string>& token);

// How a command calls the manager: every call on a background context without deadline,
// carrying the `authorization` metadata when the command has a token.
class Manager {
 public:
  // Calls without metadata until LoggedIn fills it in.
  Manager() = default;
  // Calls carrying the saved login's access token, exactly as stored; fails with the token
  // store's message when there is none.
  static MaybeError LoggedIn(Manager& out);
  // Calls without the authorization metadata (the login itself).
  static Manager Anonymous() { return Manager(std::nullopt); }
  // Calls carrying `token` as the authorization value, even when it is empty.
  static Manager WithToken(std::string token) { return Manager(std::move(token)); }

  template <typename Request, typename Reply>
  grpc::Status Call(grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                    const Request& request, Reply* reply) const {
    if (grpc::Status status = CheckEncodable(request, token_); !status.ok()) return status;
    grpc::ClientContext context;
    if (token_) context.AddMetadata("authorization", *token_);
    return (client->*method)(&context, request, reply);
  }

 private:
  explicit Manager(std::optional<std::string> token) : token_(std::move(token)) {}
  std::optional<std::string> token_;
};

// Asks the manager to send a verification code to `email`; `checkOccupied` makes it refuse an
// address already bound to an account. Fails with "failed to send email code: <description>".
MaybeError SendEmailCode(const Manager& manager, const std::string& email, bool checkOccupied);

// `message` followed by the short description of the failed call.
inline Error CallError(std::string_view message, const grpc::Status& status) {
  return Error{std::string(message) + GetGRPCErrorDesc(status)};
}

}  // namespace redidore
