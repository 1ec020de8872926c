#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using AdminUser = manager::WebManager::AdminUser;
using Email = manager::Common::Email;

constexpr const char* kCreatePrompt =
    "Enter verification code for new admin email (or 'quit' to cancel): ";
constexpr const char* kRetrievePrompt =
    "Enter verification code for admin email (or 'quit' to cancel): ";
constexpr const char* kOriginPrompt =
    "Enter verification code for origin email (or 'quit' to cancel): ";
constexpr const char* kNewPrompt = "Enter verification code for new email (or 'quit' to cancel): ";
constexpr const char* kTryAgain = "Please try again or type 'quit' to cancel\n";

// ------------------------------------------------------------------------------ shared paths

using AdminTest = CliTest;

// Covers three commands with three inputs each, so nine runs. The code is requested before the
// prompt is shown, which is why even a canceled run leaves one EmailSendCode behind.
TEST_F(AdminTest, VerificationPromptsEndOnQuitOrEndOfInput) {
  struct Case {
    std::vector<std::string> args;
    std::string prompt;
    std::string canceled;
  };
  const std::vector<Case> cases = {
      {{"admin", "create", "-u", "ab", "-p", "pw", "-e", "a@x"},
       kCreatePrompt,
       "admin creation canceled by user"},
      {{"admin", "retrieve-pwd", "-p", "pw", "-e", "a@x"},
       kRetrievePrompt,
       "password retrieval canceled by user"},
      {{"admin", "modify-email", "-u", "ab", "-o", "a@x", "-n", "b@x"},
       kOriginPrompt,
       "email modification canceled by user"},
  };
  // The second member is the expected error, and nullopt selects the case's own cancellation text.
  // " Quit\r\n" shows that the word is matched without regard to case, surrounding blanks or a
  // carriage return.
  const std::vector<std::pair<std::string, std::optional<std::string>>> inputs = {
      {" Quit\r\n", std::nullopt},  // the command's cancellation
      {"", "error reading input: EOF"},
      {"123", "error reading input: EOF"},  // a last line without its line break is discarded
  };
  SaveLogin();
  for (const auto& c : cases) {
    for (const auto& [input, error] : inputs) {
      SCOPED_TRACE(c.args[1] + " with input [" + input + "]");
      auto r = Run(c.args, input);
      // The output ends at the prompt: neither quitting nor running out of input prints the hint
      // to try again.
      EXPECT_EQ(r.out, c.prompt);
      EXPECT_FAILS_WITH(r, error.value_or(c.canceled));
    }
  }
  // 3 commands times 3 inputs gives 9 sends. The three checks after it show that the unfinished
  // "123" was never used as a code.
  EXPECT_EQ(fake.Requests("EmailSendCode").size(), cases.size() * inputs.size());
  EXPECT_TRUE(fake.Requests("CreateAdminUser").empty());
  EXPECT_TRUE(fake.Requests("RetrieveAdminPassword").empty());
  EXPECT_TRUE(fake.Requests("EmailVerifyCode").empty());
}

// ------------------------------------------------------------------------------ admin create

using AdminCreateTest = CliTest;

// Pins the order of the local checks: name length, admin type, e-mail for type 0, then the
// required flags. Changing that order changes which error a user with several mistakes sees.
TEST_F(AdminCreateTest, ValidatorChecksComeFirstAndInOrder) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // Several rows break more than one rule, so the error tells which check ran first. For example,
  // "-u a -a 2" has a short name, an unknown type and no password, and only the name is reported.
  const std::vector<Case> cases = {
      // The name check runs before the framework's required-flag check.
      {{}, "admin name too short. Must have at least 2 characters"},
      {{"-u", "a", "-p", "pw"}, "admin name too short. Must have at least 2 characters"},
      {{"-u", "a", "-a", "2"}, "admin name too short. Must have at least 2 characters"},
      {{"-u", "ab", "-p", "pw", "--admin-type", "2"}, "invalid admin type. Must be one of: 0, 1"},
      {{"-u", "ab", "-a", "-1", "-e", "a@x"}, "invalid admin type. Must be one of: 0, 1"},
      {{"-u", "ab", "-p", "pw", "-a", "0"},
       "no email address available. To create a privileged admin, email verification must be "
       "made"},
      {{"-u", "ab", "-a", "0"},
       "no email address available. To create a privileged admin, email verification must be "
       "made"},
      {{"-u", "ab"}, "required flag(s) \"password\" not set"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"admin", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(testing::PrintToString(args));
    // A code is offered on standard input so that a command which wrongly got past its checks
    // could go on and leave a request, which the last check of the test would catch.
    auto r = Run(args, "123\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_TRUE(fake.Requests().empty());
}

// No login is saved here, so the command has to work without a token.
TEST_F(AdminCreateTest, FirstAdminSendsAnEmptyAuthorizationWithoutATokenFile) {
  // "é" is one letter but two bytes, long enough for the name check.
  EXPECT_SUCCEEDS_WITH(Run({"admin", "create", "-u", "é", "-p", "pw", "--first", "true"}),
                       "Successfully created user named 'é'\n");
  ASSERT_EQ(fake.Methods(), std::vector<std::string>{"CreateAdminUser"});
  auto sent = fake.Requests("CreateAdminUser")[0];
  // The expected value is an optional that holds an empty string, which does not equal an empty
  // optional. The authorization must therefore be sent, but blank.
  EXPECT_EQ(sent.authorization, std::optional<std::string>(""));
  // Without an admin type flag the request carries permission 1, so the unprivileged type is the
  // default and needs no e-mail.
  EXPECT_TRUE(RequestIs(sent, R"(username: "é" password: "pw" permission: 1 is_first: true)"));
}

// Without an address there is no prompt and no second try: each case makes one call, and its
// failure becomes the error of the command.
TEST_F(AdminCreateTest, WithoutEmailOneCallWhoseFailureEndsTheCommand) {
  struct Case {
    std::string status;
    std::string error;
  };
  // When the status holds JSON with an errorMsg, only that message is shown, so the second row
  // shortens to "name taken". The third row has no JSON and its text is shown whole. In the first
  // row the short message is "bad password", which would not reveal the password rule.
  const std::vector<Case> cases = {
      // The password rule is recognised in the whole error text, not only in the short one.
      {R"(check: regexp pattern mismatch desc = {"errorMsg":"bad password"})", kPasswordRules},
      {R"(desc = {"errorMsg":"name taken"})", "admin creation failed: name taken"},
      // Only the e-mail loop knows about bound addresses.
      {"address is bind by other user", "admin creation failed: address is bind by other user"},
  };
  SaveLogin("tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.Fail("CreateAdminUser", grpc::StatusCode::INVALID_ARGUMENT, c.status);
    // The line on standard input must stay unused. A retry would show up as output here or as a
    // surplus call in the count below.
    auto r = Run({"admin", "create", "-u", "ab", "-p", "pw"}, "123\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  auto calls = fake.Requests("CreateAdminUser");
  ASSERT_EQ(calls.size(), cases.size());
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_FALSE(calls[0].As<AdminUser::CreateRequest>().is_first());
  EXPECT_TRUE(fake.Requests("EmailSendCode").empty());
}

// One failure is queued, so the first code is refused and the second is accepted. Both attempts
// rely on the single code that was mailed at the start.
TEST_F(AdminCreateTest, EmailLoopPromptsAgainWithoutANewCodeUntilCreated) {
  SaveLogin("tok");
  fake.Fail("CreateAdminUser", grpc::StatusCode::INVALID_ARGUMENT,
            R"({"errorCode":9,"errorMsg":"code expired"})");
  // The blanks around 111 are dropped before sending, as the first recorded request shows.
  auto r =
      Run({"admin", "create", "-u", "root", "-p", "pw", "-a", "0", "-e", "r@x"}, " 111 \n222\n");
  // A refused attempt is reported on standard output with the short errorMsg and does not end the
  // command, so the run still counts as a success.
  EXPECT_SUCCEEDS_WITH(r, std::string(kCreatePrompt) + "admin creation failed: code expired\n" +
                              kTryAgain + kCreatePrompt +
                              "Successfully created user named 'root'\n");

  auto sends = fake.Requests("EmailSendCode");
  // The count is asserted rather than expected because the next lines index into the list.
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(sends[0], R"(email: "r@x")"));

  auto creates = fake.Requests("CreateAdminUser");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0].authorization, "tok");
  // The expected text has no permission although type 0 was asked for: 0 is the field's default
  // value, so leaving it out means the same.
  EXPECT_TRUE(
      RequestIs(creates[0], R"(username: "root" password: "pw" email: "r@x" email_code: "111")"));
  EXPECT_TRUE(
      RequestIs(creates[1], R"(username: "root" password: "pw" email: "r@x" email_code: "222")"));
}

// These two failures cannot be cured by another code, so they end the loop that other failures
// keep going.
TEST_F(AdminCreateTest, EmailLoopEndsOnABoundAddressOrARejectedPassword) {
  struct Case {
    std::string status;
    std::string error;
  };
  const char* kBound = "email already binded by other user, please use another email";
  // Both markers are looked for in the whole status, since the errorMsg in the first two rows does
  // not contain them. The last row holds both, and the bound address wins over the password rule.
  const std::vector<Case> cases = {
      {R"(mail@x is bind by other user desc = {"errorMsg":"invalid email"})", kBound},
      {R"(regexp pattern desc = {"errorMsg":"invalid password"})", kPasswordRules},
      {"regexp pattern; is bind by other user", kBound},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.Fail("CreateAdminUser", grpc::StatusCode::UNKNOWN, c.status);
    // Two codes are offered but only the first may be used: a second round would print the prompt
    // twice and add a call to the total.
    auto r = Run({"admin", "create", "-u", "ab", "-p", "pw", "-e", "a@x"}, "1\n2\n");
    EXPECT_EQ(r.out, kCreatePrompt);
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_EQ(fake.Requests("CreateAdminUser").size(), cases.size());
}

// ------------------------------------------------------------------------------ delete, info

TEST_F(AdminTest, DeleteSendsTheNameWithTheSavedToken) {
  // The blank inside the name checks that it travels as one argument and returns unchanged in both
  // the request and the message.
  SaveLogin("tok");
  EXPECT_SUCCEEDS_WITH(Run({"admin", "delete", "--username", "old admin"}),
                       "Successfully deleted admin named old admin\n");
  auto calls = fake.Requests("DeleteAdminUser");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_EQ(calls[0].As<AdminUser::Username>().username(), "old admin");
}

// Two replies are queued under one method and used in the order they were queued, one for each
// run.
TEST_F(AdminTest, InfoShowsTheLoggedInAdmin) {
  SaveLogin("tok");
  AdminUser::InfoResponse info;
  info.set_username("root");
  info.set_email("root@x");
  info.set_mfa(true);
  fake.Reply("GetAdminUserInfo", info);
  // The same message is altered and queued again. The e-mail is not set anew, which is why ops is
  // also shown with root@x. The first reply never set a level, so root prints as type 0.
  info.set_username("ops");
  info.set_user_level(1);
  info.set_mfa(false);
  fake.Reply("GetAdminUserInfo", info);
  EXPECT_SUCCEEDS_WITH(Run({"admin", "info"}),
                       "Current admin username: root, Email: root@x, User type: 0, Enabled MFA: "
                       "true\n");
  EXPECT_SUCCEEDS_WITH(Run({"admin", "info"}),
                       "Current admin username: ops, Email: root@x, User type: 1, Enabled MFA: "
                       "false\n");
  EXPECT_EQ(fake.Requests("GetAdminUserInfo")[0].authorization, "tok");
}

// ------------------------------------------------------------------------------ admin list

using AdminListTest = CliTest;

// Unlike the audit filters, these values are not split at commas: "0,1" stays one permission
// entry, and a lone "," is sent as it is. Only an empty value gives no entry.
TEST_F(AdminListTest, SendsPagingAndEachFilterAsOneWholeEntry) {
  struct Case {
    std::vector<std::string> flags;
    uint64_t page, pageSize;
    std::string filter;
    std::vector<std::string> permissions, statuses;
  };
  // The first row fixes the defaults: page 1, 50 per page, and no filters. The last row returns to
  // them for the flags it leaves out.
  const std::vector<Case> cases = {
      {{}, 1, 50, "", {}, {}},
      {{"--page", "2", "--page-size", "20", "--filter", "jo", "--permission", "0,1", "--status",
        "active, locked"},
       2,
       20,
       "jo",
       {"0,1"},
       {"active, locked"}},
      {{"--permission", ",", "--status", ""}, 1, 50, "", {","}, {}},
  };
  SaveLogin("tok");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"admin", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(testing::PrintToString(args));
    // No reply is queued because only the request matters here; the printed table has its own
    // test.
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Requests from earlier cases are still in the list, so the newest one belongs to this run.
    auto calls = fake.Requests("GetAdminUserList");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().authorization, "tok");
    auto sent = calls.back().As<AdminUser::ListFilterRequest>();
    EXPECT_EQ(sent.page(), c.page);
    EXPECT_EQ(sent.page_size(), c.pageSize);
    EXPECT_EQ(sent.filter_name(), c.filter);
    EXPECT_EQ(std::vector<std::string>(sent.permissions().begin(), sent.permissions().end()),
              c.permissions);
    EXPECT_EQ(std::vector<std::string>(sent.user_status().begin(), sent.user_status().end()),
              c.statuses);
  }
}

// With nullopt the base_info part stays absent, while 0 creates it with a total of zero. The two
// are different replies that have to print alike.
AdminUser::ListFilterResponse AdminListReply(uint64_t page, uint64_t pageSize,
                                             std::optional<uint64_t> totalAdmins) {
  AdminUser::ListFilterResponse reply;
  reply.set_page(page);
  reply.set_page_size(pageSize);
  // The value 7 differs from every total the cases use. If it were taken by mistake, 45 admins at
  // 20 a page would give 1 page instead of 3.
  reply.set_total(7);  // matching admins only; never shown
  if (totalAdmins) reply.mutable_base_info()->set_total_user(*totalAdmins);
  return reply;
}

// With no rows the headings alone set the column widths, with two blanks between columns.
constexpr const char* kEmptyAdminTable =
    "USERNAME  STATUS  TYPE  DEVICES\n"
    "--------  ------  ----  -------\n";

// The totals line is taken from base_info and not counted from the rows, so it says 45 while two
// rows are listed.
TEST_F(AdminListTest, PrintsTotalsTableAndPageLine) {
  auto full = AdminListReply(1, 20, 45);
  full.mutable_base_info()->set_activated_user(40);
  full.mutable_base_info()->set_online_user(3);
  auto* root = full.add_data();
  root->set_username("root");
  root->set_user_status("active");
  root->set_device(1);
  auto* ops = full.add_data();
  // "é" takes two bytes but one column. The name column is 9 wide, so "root" is padded as if this
  // name had 9 letters, not 10 bytes.
  ops->set_username("opérateur");
  ops->set_user_status("locked");
  ops->set_permission(1);
  ops->set_device(12);
  // Filled in to show that the group has no column in the table.
  ops->set_user_group("ignored");

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    AdminUser::ListFilterResponse reply;
    std::string out;
  };
  // The page count rounds up: 45 admins at 20 a page make 2 full pages and a rest of 5, so 3. The
  // divisor is the size asked for, or the reply's size if 0 was asked for; if both are 0 the count
  // is 0 and nothing is divided. In the case with differing sizes, dividing by the reply's 50
  // would give 1 page, not 3.
  const std::vector<Case> cases = {
      {"a page of two",
       {"--page-size", "20"},
       full,
       "\nTotal Admins: 45 | Active Admins: 40 | Online Admins: 3\n\n"
       "USERNAME   STATUS  TYPE  DEVICES\n"
       "--------   ------  ----  -------\n"
       "root       active  0     1\n"
       "opérateur  locked  1     12\n"
       "\nPage 1 of 3 (Page Size: 20)\n"},
      {"no admins",
       {},
       AdminListReply(1, 50, 0),
       std::string("\nTotal Admins: 0 | Active Admins: 0 | Online Admins: 0\n\n") +
           kEmptyAdminTable + "\nPage 1 of 0 (Page Size: 50)\n"},
      // The count divides by the page size asked for; the line shows the reply's.
      {"the reply's page size differs",
       {"--page", "3", "--page-size", "20"},
       AdminListReply(3, 50, 45),
       std::string("\nTotal Admins: 45 | Active Admins: 0 | Online Admins: 0\n\n") +
           kEmptyAdminTable + "\nPage 3 of 3 (Page Size: 50)\n"},
      {"counts beyond 32 bits",
       {"--page-size", "1"},
       AdminListReply(1, 1, 5000000000),
       std::string("\nTotal Admins: 5000000000 | Active Admins: 0 | Online Admins: 0\n\n") +
           kEmptyAdminTable + "\nPage 1 of 5000000000 (Page Size: 1)\n"},
      {"page size 0 asked for: the reply's size counts",
       {"--page-size", "0"},
       AdminListReply(1, 20, 45),
       std::string("\nTotal Admins: 45 | Active Admins: 0 | Online Admins: 0\n\n") +
           kEmptyAdminTable + "\nPage 1 of 3 (Page Size: 20)\n"},
      {"page size 0 on both sides",
       {"--page-size", "0"},
       AdminListReply(1, 0, 45),
       std::string("\nTotal Admins: 45 | Active Admins: 0 | Online Admins: 0\n\n") +
           kEmptyAdminTable + "\nPage 1 of 0 (Page Size: 0)\n"},
      {"no base_info",
       {"--page-size", "20"},
       AdminListReply(2, 20, std::nullopt),
       std::string("\nTotal Admins: 0 | Active Admins: 0 | Online Admins: 0\n\n") +
           kEmptyAdminTable + "\nPage 2 of 0 (Page Size: 20)\n"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case queues its own reply just before its run, so a reply left over from one case would
    // show up in the next.
    fake.Reply("GetAdminUserList", c.reply);
    std::vector<std::string> args = {"admin", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_SUCCEEDS_WITH(Run(args), c.out);
  }
}

// ------------------------------------------------------------------------------ retrieve-pwd

TEST_F(AdminTest, RetrievePasswordShowsTheFullErrorAndPromptsAgain) {
  // In contrast to admin create, a refused code is reported with the full gRPC text, including the
  // status name and the raw JSON.
  SaveLogin("tok");
  fake.Fail("RetrieveAdminPassword", grpc::StatusCode::INVALID_ARGUMENT,
            R"({"errorCode":5,"errorMsg":"wrong code"})");
  // The second line has a blank before the code and a tab after it, and both are gone in the
  // recorded request.
  auto r = Run({"admin", "retrieve-pwd", "--password", "n3w", "--email", "me@x"}, "111\n 222\t\n");
  EXPECT_SUCCEEDS_WITH(r, std::string(kRetrievePrompt) +
                              "Reset password failed: rpc error: code = InvalidArgument desc = "
                              "{\"errorCode\":5,\"errorMsg\":\"wrong code\"}\n" +
                              kTryAgain + kRetrievePrompt +
                              "Successfully reset password for email 'me@x'\n");

  // Both attempts use the code from this one mail; a refused code does not trigger another.
  auto sends = fake.Requests("EmailSendCode");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(sends[0], R"(email: "me@x")"));

  auto resets = fake.Requests("RetrieveAdminPassword");
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets[1].authorization, "tok");
  EXPECT_TRUE(RequestIs(resets[0], R"(email: "me@x" code: "111" new_password: "n3w")"));
  EXPECT_TRUE(RequestIs(resets[1], R"(email: "me@x" code: "222" new_password: "n3w")"));
}

// ------------------------------------------------------------------------------ modify-email

using AdminModifyEmailTest = CliTest;

// The four input lines are used in turn: 1 is refused and 2 accepted for the old address, then 3
// is refused and 4 accepted for the new one.
TEST_F(AdminModifyEmailTest, VerifiesTheOldAddressThenBindsTheNewOne) {
  SaveLogin("tok");
  // Each queued failure is used up by one call, so the repeated call to the same method succeeds.
  fake.Fail("EmailVerifyCode", grpc::StatusCode::INVALID_ARGUMENT, "old code wrong");
  fake.Fail("SetAdminUserEmail", grpc::StatusCode::INVALID_ARGUMENT, "new code wrong");
  auto r = Run({"admin", "modify-email", "-u", "root", "--old-email", "old@x", "-n", "new@x"},
               "1\n2\n3\n4\n");
  // "New email verified successful" follows each code given for the new address, before the
  // outcome of SetAdminUserEmail is printed, so it appears for code 3 as well as for code 4.
  EXPECT_SUCCEEDS_WITH(
      r, std::string(kOriginPrompt) +
             "Verification failed: rpc error: code = InvalidArgument desc = old code wrong\n" +
             kTryAgain + kOriginPrompt + "Origin email verified successful\n" + kNewPrompt +
             "New email verified successful\n"
             "Verification failed: rpc error: code = InvalidArgument desc = new code wrong\n" +
             kTryAgain + kNewPrompt + "New email verified successful\n" +
             "Successfully modified admin email to 'new@x'\n");

  // The new address has no EmailVerifyCode call of its own: SetAdminUserEmail carries its code and
  // does the check and the change together. The second mail goes out only after the old address
  // has been verified.
  EXPECT_EQ(fake.Methods(),
            (std::vector<std::string>{"EmailSendCode", "EmailVerifyCode", "EmailVerifyCode",
                                      "EmailSendCode", "SetAdminUserEmail", "SetAdminUserEmail"}));
  for (const auto& request : fake.Requests()) EXPECT_EQ(request.authorization, "tok");

  auto sends = fake.Requests("EmailSendCode");
  EXPECT_TRUE(RequestIs(sends[0], R"(email: "old@x")"));
  // Only the mail to the new address asks the manager to check whether the address is taken.
  EXPECT_TRUE(RequestIs(sends[1], R"(email: "new@x" check_occupied: true)"));

  auto verifies = fake.Requests("EmailVerifyCode");
  EXPECT_TRUE(RequestIs(verifies[0], R"(email: "old@x" email_code: "1")"));
  EXPECT_TRUE(RequestIs(verifies[1], R"(email: "old@x" email_code: "2")"));

  auto sets = fake.Requests("SetAdminUserEmail");
  EXPECT_TRUE(RequestIs(sets[0], R"(username: "root" email: "new@x" email_code: "3")"));
  EXPECT_TRUE(RequestIs(sets[1], R"(username: "root" email: "new@x" email_code: "4")"));
}

// Once the old address is verified, ending in the second stage must keep what was already printed
// and must change nothing at the manager.
TEST_F(AdminModifyEmailTest, EndingAtTheNewAddressKeepsTheEarlierOutput) {
  struct Case {
    std::string input;
    bool sendFails;
    std::string out;
    std::string error;
  };
  const std::string verified = std::string(kOriginPrompt) + "Origin email verified successful\n";
  // In the last row the second mail fails before its prompt, so kNewPrompt is missing from the
  // output and the input line "2" is never read.
  const std::vector<Case> cases = {
      {"1\nquit\n", false, verified + kNewPrompt, "email modification canceled by user"},
      {"1\n", false, verified + kNewPrompt, "error reading input: EOF"},
      {"1\n2\n", true, verified, "failed to send email code: address in use"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    if (c.sendFails) {
      // The first send, to the old address, has to succeed. The empty reply queued ahead of the
      // failure takes that call, so the failure falls on the send to the new address.
      fake.Reply("EmailSendCode", manager::Empty());
      fake.Fail("EmailSendCode", grpc::StatusCode::ALREADY_EXISTS,
                R"({"errorCode":2,"errorMsg":"address in use"})");
    }
    auto r = Run({"admin", "modify-email", "-u", "ab", "-o", "a@x", "-n", "b@x"}, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FAILS_WITH(r, c.error);
  }
  EXPECT_TRUE(fake.Requests("SetAdminUserEmail").empty());
}

}  // namespace
}  // namespace testkit
