/*
 * Pins the two texts made from a gRPC status: GetGRPCErrorDesc reduces the message to its short
 * description, FullErrorText puts the code's name in front of it.
 */
#include <gtest/gtest.h>

#include "manager/cmd/call_error.h"

namespace redidore {
namespace {

// The text after the last "desc = " counts, so "a desc = b desc = c" gives "c". If it parses as a
// JSON object or null, the result is its errorMsg, whatever the key's letter case, and empty when
// that is absent or null. Text that does not fit, such as an array or an errorCode of 1.5, comes
// back unchanged.
TEST(GetGRPCErrorDesc, ReducesTheStatusMessage) {
  struct Case {
    const char* message;
    const char* desc;
  };
  const Case cases[] = {
      {R"({"errorCode":1,"errorMsg":"user not exist"})", "user not exist"},
      {R"(rpc error: code = Unknown desc = {"errorCode":1,"errorMsg":"user not exist"})",
       "user not exist"},
      {"plain words", "plain words"},
      {R"({"errorCode":1})", ""},
      {R"({"errorCode":"1","errorMsg":"x"})", R"({"errorCode":"1","errorMsg":"x"})"},
      {"a desc = b desc = c", "c"},
      {R"({"ERRORMSG":"caps","errorcode":-3})", "caps"},
      {R"({"errorMsg":"known","extra":[1,2]})", "known"},
      {"null", ""},
      {R"({"errorMsg":null})", ""},
      {R"({"errorMsg":"x"} trailing)", R"({"errorMsg":"x"} trailing)"},
      {R"({"errorCode":1.5,"errorMsg":"x"})", R"({"errorCode":1.5,"errorMsg":"x"})"},
      {R"(["errorMsg"])", R"(["errorMsg"])"},
      {R"("text")", R"("text")"},
      {"desc = ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(GetGRPCErrorDesc(grpc::Status(grpc::StatusCode::UNKNOWN, c.message)), c.desc);
  }
  EXPECT_EQ(GetGRPCErrorDesc(grpc::Status::OK), "");
}

// CANCELLED prints with one l, and a number without a name prints as Code(20).
TEST(FullErrorText, NamesTheCodeAsTheRuntimeDoes) {
  EXPECT_EQ(FullErrorText(grpc::Status(grpc::StatusCode::CANCELLED, "x")),
            "rpc error: code = Canceled desc = x");
  EXPECT_EQ(FullErrorText(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "")),
            "rpc error: code = Unauthenticated desc = ");
  EXPECT_EQ(FullErrorText(grpc::Status(static_cast<grpc::StatusCode>(20), "odd")),
            "rpc error: code = Code(20) desc = odd");
}

}  // namespace
}  // namespace redidore
