#include <gtest/gtest.h>

#include "manager/cmd/call.h"
#include "manager/cmd/client.h"
#include "proto/manager/message.pb.h"

namespace redidore {
namespace {

class CheckEncodableTest : public testing::Test {
 protected:
  void SetUp() override { SilenceLibraries(); }
};

TEST_F(CheckEncodableTest, RefusesInvalidUtf8AnywhereInTheRequest) {
  // 0xC3 needs a following byte from 0x80 to 0xBF, and '(' is 0x28.
  const std::string bad = "ok\xC3(";  // a broken two-byte sequence
  manager::WebManager::CommonData::AccessControl nested;
  nested.mutable_time_rule()->set_start_time(bad);
  manager::WebManager::AdminUser::ListFilterRequest repeated;
  // The valid first element shows that the check goes on past it.
  repeated.add_user_status("fine");
  repeated.add_user_status(bad);
  manager::WebManager::AdminUser::LoginRequest plain;
  plain.set_password("\xFF");
  for (const google::protobuf::Message* request :
       std::initializer_list<const google::protobuf::Message*>{&nested, &repeated, &plain}) {
    SCOPED_TRACE(request->GetTypeName());
    const grpc::Status status = CheckEncodable(*request, std::nullopt);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(status.error_message(),
              "grpc: error while marshaling: string field contains invalid UTF-8");
  }
}

TEST_F(CheckEncodableTest, AcceptsValidTextAndBytes) {
  manager::WebManager::AdminUser::LoginRequest login;
  // Holds characters of one, two, three and four bytes.
  login.set_username("Åsa 管理者 🚀");
  EXPECT_TRUE(CheckEncodable(login, std::string("token-1")).ok());
  // Raw bytes are not text and may hold anything.
  manager::WebManager::RegularUser::CreateBatchContentResponse file;
  // Neither byte can occur in UTF-8, so a check of this field as text would fail.
  file.set_content("\xFF\xFE");
  EXPECT_TRUE(CheckEncodable(file, std::nullopt).ok());
}

TEST_F(CheckEncodableTest, RefusesATokenThatCannotBeAHeaderValue) {
  manager::Empty empty;
  EXPECT_TRUE(CheckEncodable(empty, std::string("")).ok());
  // A line break is a control character; "tök" is valid UTF-8, but its "ö" lies outside ASCII.
  for (const std::string token : {"a\nb", "tök"}) {
    const grpc::Status status = CheckEncodable(empty, token);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(status.error_message(),
              "header key \"authorization\" contains value with non-printable ASCII characters");
  }
}

// A caller calls through the stub it carries: made before the program connected, its call fails
// as a failed call does, and Through gives it a stub of its own (here one whose channel leads
// nowhere, so the call fails at once with the runtime's own words).
TEST(ManagerTest, ACallGoesThroughTheStubTheCallerCarries) {
  SilenceLibraries();
  ASSERT_EQ(client, nullptr);  // the unit tests never connect
  const manager::Empty empty;
  auto unconnected = Manager::Anonymous().Try(&Stub::AdminUserLogout, empty);
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error().status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(unconnected.error().status.error_message(), "not connected to the manager");

  auto stub = initConn("unix:/nonexistent/redidore-test.sock");
  ASSERT_TRUE(stub);
  auto through = Manager::Anonymous().Through(**stub).Try(&Stub::AdminUserLogout, empty);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_NE(through.error().status.error_message(), "not connected to the manager");
}

}  // namespace
}  // namespace redidore
