#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {
class PortLock;
}

namespace testkit {

// One request as the fake manager received it.
struct Request {
  std::string method;                        // e.g. "AdminUserLogin"
  std::string body;                          // the encoded request message
  std::optional<std::string> authorization;  // absent when the call carried no such metadata
  std::string peer;  // the client's end of the connection the call came on ("ipv4:...:port")

  // The request decoded as `M`; a body that does not decode as one fails the test that reads it.
  template <typename M>
  M As() const {
    M message;
    if (!message.ParseFromString(body)) {
      ADD_FAILURE() << "the request of " << method << " does not decode as "
                    << M::descriptor()->full_name();
    }
    return message;
  }
};

// Whether `request` is exactly the message written in text format as `expected`
// ("page: 2 page_size: 50 filter_name: \"jo\""), decoded as its method's request type; on a
// mismatch the message says which fields differ.
::testing::AssertionResult RequestIs(const Request& request, std::string_view expected);

// A real gRPC server for manager.KelvManager, scriptable per method. Each method replies from
// its own queue of scripted answers, in order; once the queue is empty it replies with the
// method's standing answer, if it has one, else OK with an empty message. Every request is
// recorded with its authorization metadata.
class FakeManager {
 public:
  // Every method name given to the fake must be a method of the service: a misspelt name throws
  // std::invalid_argument, failing the test at once.
  FakeManager();
  ~FakeManager();

  // Listens on localhost:7926.
  void Start();
  void Stop();

  void Reply(const std::string& method, const google::protobuf::Message& reply);
  // Replies with raw bytes, for replies the schema would not produce.
  void ReplyBytes(const std::string& method, std::string bytes);
  // Ends the call with status OK but no reply message, which no server built from the schema does.
  void ReplyNothing(const std::string& method);
  // Fails the call; a `body` goes out as a reply message before the status.
  void Fail(const std::string& method, grpc::StatusCode code, std::string message,
            std::string body = "");
  // Replies with `reply` to every call of `method` that finds its queue empty.
  void AlwaysReply(const std::string& method, const google::protobuf::Message& reply);

  // Runs `action` whenever `method` is called, before it answers.
  void OnRequest(const std::string& method, std::function<void()> action);

  std::vector<Request> Requests() const;
  std::vector<Request> Requests(const std::string& method) const;
  // Names of the methods called, in order.
  std::vector<std::string> Methods() const;

  struct Answer {
    grpc::Status status;
    std::string body;
    bool noMessage = false;  // an OK status without the body (a failure has one if not empty)
  };
  // Records `request` and takes the next scripted answer for its method.
  Answer Take(Request request);

 private:
  class Service;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Answer>> script_;
  std::map<std::string, std::function<void()>> actions_;
  std::map<std::string, Answer> standing_;
  std::vector<Request> requests_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<sandbox::PortLock> lock_;
};

}  // namespace testkit
