#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using manager::WebManager;
using LoginResponse = manager::WebManager::AdminUser::LoginResponse;

LoginResponse Login(bool mfa, const std::string& access, const std::string& refresh) {
  LoginResponse reply;
  reply.set_mfa(mfa);
  reply.set_access_token(access);
  reply.set_refresh_token(refresh);
  return reply;
}

using LoginTest = CliTest;

TEST_F(LoginTest, WithoutMfaSavesBothTokensAndSendsNoMetadata) {
  fake.Reply("AdminUserLogin", Login(false, "acc<&>", "ref"));
  auto r = Run({"login", "-u", "john", "--password=secret"});
  EXPECT_SUCCEEDS_WITH(r, "Successfully logged in as john\n");
  EXPECT_EQ(ReadFile(TokenPath()),
            R"({"access_token":"acc\u003c\u0026\u003e","refresh_token":"ref"})");
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].authorization.has_value());
  auto sent = requests[0].As<WebManager::AdminUser::LoginRequest>();
  EXPECT_EQ(sent.username(), "john");
  EXPECT_EQ(sent.password(), "secret");
}

}  // namespace
}  // namespace testkit
