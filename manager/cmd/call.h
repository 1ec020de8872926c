#pragma once

#include <google/protobuf/arena.h>
#include <grpcpp/client_context.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "manager/cmd/call_error.h"
#include "manager/cmd/client.h"
#include "manager/cmd/decode_error.h"
#include "utils/error.h"

namespace google::protobuf {
class Message;
}

namespace redidore {

// A request the wire cannot carry fails locally, before anything is sent.
grpc::Status CheckEncodable(const google::protobuf::Message& request,
                            const std::optional<std::string>& token);

// Where replies are made. A reply's messages are carved from the arena's blocks instead of being
// allocated one by one, and the arena lives as long as the process, which ends without taking the
// replies apart (Exit).
google::protobuf::Arena& ReplyArena();

// A generated method of the manager's client stub.
template <typename Request, typename Reply>
using Method = grpc::Status (Stub::*)(grpc::ClientContext*, const Request&, Reply*);

// How a command calls the manager: every call on a background context without deadline (unless
// WithDeadline gives one), carrying the `authorization` metadata when the command has a token,
// through the stub it carries: the process's manager client (`client`, as it was when the caller
// was made) unless Through gives another.
class Manager {
 public:
  // Calls carrying the saved login's access token, exactly as stored; fails with the token
  // store's message when there is none.
  static Result<Manager> LoggedIn();
  // Calls without the authorization metadata: the login itself.
  static Manager Anonymous() { return Manager(std::nullopt); }
  // Calls carrying an empty authorization value: the first admin of a new manager, made before
  // anybody can have logged in.
  static Manager FirstAdmin() { return Manager(std::string()); }
  // The same caller, whose every call fails with DEADLINE_EXCEEDED once `limit` has passed
  // without a reply. Only the program's own helpers use it: the commands wait as long as it takes.
  Manager WithDeadline(std::chrono::milliseconds limit) const {
    Manager limited = *this;
    limited.deadline_ = limit;
    return limited;
  }
  // The same caller, calling through `stub`.
  Manager Through(Stub& stub) const {
    Manager through = *this;
    through.stub_ = &stub;
    return through;
  }

  // The reply, or the command's error: `failure` with "%v" replaced by the short description.
  template <typename Request, typename Reply>
  Result<const Reply&> Call(Method<Request, Reply> method,
                            const std::type_identity_t<Request>& request,
                            std::string_view failure) const {
    auto reply = Try(method, request);
    if (!reply) return CallError(failure, reply.error().status);
    return *reply;
  }

  // The reply, or the failed call itself.
  template <typename Request, typename Reply>
  Result<const Reply&, CallFailure> Try(Method<Request, Reply> method,
                                        const std::type_identity_t<Request>& request) const {
    if (grpc::Status status = CheckEncodable(request, token_); !status.ok()) {
      return CallFailure{std::move(status)};
    }
    if (stub_ == nullptr) return CallFailure{NotConnected()};
    grpc::ClientContext context;
    if (token_) context.AddMetadata("authorization", *token_);
    if (deadline_) context.set_deadline(std::chrono::system_clock::now() + *deadline_);
    Reply* reply = google::protobuf::Arena::CreateMessage<Reply>(&ReplyArena());
    const DecodeWatch decoding(*reply);
    if (grpc::Status status = (stub_->*method)(&context, request, reply); !status.ok()) {
      return CallFailure{decoding.Explain(std::move(status), context)};
    }
    return *reply;
  }

 private:
  explicit Manager(std::optional<std::string> token) : token_(std::move(token)) {}
  // The failure of a call made before the program connected.
  static grpc::Status NotConnected();

  Stub* stub_ = client;
  std::optional<std::string> token_;
  std::optional<std::chrono::milliseconds> deadline_;
};

}  // namespace redidore
