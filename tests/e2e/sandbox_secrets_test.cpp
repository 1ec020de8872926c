// The sandbox's secrets and what one caller may cost another: tokens, codes and passwords that
// follow from nothing a caller sees, a second factor that cannot be brute-forced, waiting codes
// kept per asker, and refusals short enough to show.

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/sandbox_test.h"

// The system's random source as this process sees it: the real one, or, while a test scripts it,
// a known stream of bytes (see ScriptedRandom). Defined here, it stands in for the C library's.
namespace {
std::mutex scriptMu;
bool scripted = false;
unsigned char scriptNext = 0;
}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  {
    std::lock_guard lock(scriptMu);
    if (scripted) {
      auto* bytes = static_cast<unsigned char*>(buffer);
      for (size_t i = 0; i < length; ++i) bytes[i] = scriptNext++;
      return static_cast<ssize_t>(length);
    }
  }
  return syscall(SYS_getrandom, buffer, length, flags);
}

namespace sandboxtest {
namespace {

using Stub = manager::KelvManager::Stub;
using WM = manager::WebManager;

// From now until it goes, the random source gives the bytes `first`, `first` + 1, ...
class ScriptedRandom {
 public:
  explicit ScriptedRandom(unsigned char first) {
    std::lock_guard lock(scriptMu);
    scripted = true;
    scriptNext = first;
  }
  ~ScriptedRandom() {
    std::lock_guard lock(scriptMu);
    scripted = false;
  }
};

class SandboxSecretsTest : public SandboxTest {
 protected:
  WM::AdminUser::LoginResponse Login(const std::string& name, const std::string& password,
                                     grpc::Status* status = nullptr) {
    WM::AdminUser::LoginRequest request;
    request.set_username(name);
    request.set_password(password);
    WM::AdminUser::LoginResponse reply;
    const auto s = Call(&Stub::AdminUserLogin, request, reply);
    if (status != nullptr) {
      *status = s;
    } else {
      EXPECT_TRUE(s.ok()) << s.error_message();
    }
    return reply;
  }

  grpc::Status Mfa(const std::string& name, const std::string& code) {
    manager::Common::Mfa::Login request;
    request.set_username(name);
    request.set_mfa_code(code);
    manager::Common::User::Token reply;
    return Call(&Stub::MfaLogin, request, reply);
  }

  // The code of the last "MFA code for <name>: " line on the console.
  std::string LastCode(const std::string& name) {
    const std::string prefix = "MFA code for " + name + ": ";
    const auto log = Log();
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->starts_with(prefix)) return it->substr(prefix.size());
    }
    ADD_FAILURE() << "no MFA code for " << name << " on the console";
    return "";
  }
};

// Every token, code and password is made of bytes drawn for it from the system's random source,
// and of nothing else: the same bytes give the same secret, whatever was given out before.
TEST_F(SandboxSecretsTest, SecretsAreDrawnFromTheSystemsRandomSourceAlone) {
  server_.reset();
  fixedCode.clear();
  StartSandbox(sandbox::Seed(started));
  // The runtime's own first draws (its seeds) are made before any is scripted.
  Login("admin", "Admin.2026");
  ASSERT_TRUE(Login("ops", "Ops.2026").mfa());

  WM::AdminUser::LoginResponse first, again, other;
  std::string code, codeAgain, codeOther;
  {
    ScriptedRandom source(1);
    first = Login("admin", "Admin.2026");
  }
  {
    ScriptedRandom source(1);
    again = Login("admin", "Admin.2026");
  }
  {
    ScriptedRandom source(2);
    other = Login("admin", "Admin.2026");
  }
  EXPECT_EQ(again.refresh_token(), first.refresh_token());
  EXPECT_EQ(again.access_token(), first.access_token());
  EXPECT_NE(other.access_token(), first.access_token());
  EXPECT_NE(first.access_token(), first.refresh_token());

  for (auto [start, into] :
       {std::pair<unsigned char, std::string*>{7, &code}, {7, &codeAgain}, {8, &codeOther}}) {
    ScriptedRandom source(start);
    ASSERT_TRUE(Login("ops", "Ops.2026").mfa());
    *into = LastCode("ops");
  }
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(codeAgain, code);
  EXPECT_NE(codeOther, code);

  const std::string admin = Token("admin", "Admin.2026");
  manager::Empty none;
  for (const char* prefix : {"first", "again"}) {
    ScriptedRandom source(100);
    WM::RegularUser::CreateBatchRequest batch;
    batch.set_user_prefix(prefix);
    batch.set_user_total(3);
    batch.set_user_type("regular");
    ASSERT_TRUE(Call(&Stub::BatchCreateRegularUser, batch, none, admin).ok());
  }
  const auto state = State();
  for (const char* number : {"001", "002", "003"}) {
    const auto* one = FindUser(state, std::string("first") + number);
    const auto* two = FindUser(state, std::string("again") + number);
    ASSERT_TRUE(one != nullptr && two != nullptr);
    EXPECT_EQ(one->password, two->password);
  }
  EXPECT_NE(FindUser(state, "first001")->password, FindUser(state, "first002")->password);

  // Drawn from the real source, no two are alike.
  std::set<std::string> tokens;
  for (int i = 0; i < 20; ++i) tokens.insert(Token("admin", "Admin.2026"));
  EXPECT_EQ(tokens.size(), 20u);
}

// Wrong MFA codes count for the account over its logins: the fifth in a row locks its MFA step
// for 30 s, each lock after it twice as long up to 15 minutes, until a right code logs in.
TEST_F(SandboxSecretsTest, WrongMfaCodesLockTheAccountForAGrowingWhile) {
  const std::int64_t start = 1798761600;  // 2027-01-01 00:00:00 UTC
  fixedClock = start;
  const auto locked = [](std::int64_t until) {
    return Body(412, "the MFA step of ops is locked until " +
                         redidore::LocalTime(until, "%Y-%m-%d %H:%M:%S") +
                         " after 5 wrong codes in a row; log in again then");
  };
  const std::string incorrect = Body(401, "MFA code is incorrect");

  // Four wrong codes on one login, one on the next.
  ASSERT_TRUE(Login("ops", "Ops.2026").mfa());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Mfa("ops", "000000").error_message(), incorrect);
  ASSERT_TRUE(Login("ops", "Ops.2026").mfa());
  const auto fifth = Mfa("ops", "000000");
  EXPECT_EQ(fifth.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(fifth.error_message(), locked(start + 30));
  const auto log = Log();
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "MFA step of ops locked for 30 s, until " +
                    redidore::LocalTime(start + 30, "%H:%M:%S") + ", after 5 wrong codes in a row"),
      log.end());

  // While locked no code is tried and no login of ops is begun; a wrong password stays wrong.
  fixedClock = start + 29;
  EXPECT_EQ(Mfa("ops", kCode).error_message(), locked(start + 30));
  grpc::Status status;
  Login("ops", "Ops.2026", &status);
  EXPECT_EQ(status.error_message(), locked(start + 30));
  Login("ops", "Ops.2025", &status);
  EXPECT_EQ(status.error_message(), Body(401, "username or password is incorrect"));
  // Others log in as before.
  EXPECT_FALSE(Token("admin", "Admin.2026").empty());

  // Each lock in a row lasts twice as long, at most 15 minutes.
  std::int64_t now = start + 30;
  for (const std::int64_t lasts : {60, 120, 240, 480, 900, 900}) {
    fixedClock = now;
    ASSERT_TRUE(Login("ops", "Ops.2026").mfa());
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Mfa("ops", "1").error_message(), incorrect);
    EXPECT_EQ(Mfa("ops", "1").error_message(), locked(now + lasts)) << lasts;
    fixedClock = now + lasts - 1;
    EXPECT_EQ(Mfa("ops", kCode).error_message(), locked(now + lasts)) << lasts;
    now += lasts;
  }

  // After the wait the right code logs in, through the client too, and the count starts anew.
  fixedClock = now;
  const auto sessions = [&] {
    const auto all = State().sessions;
    return std::count_if(all.begin(), all.end(), [](const auto& s) { return s.second == "ops"; });
  };
  const auto before = sessions();
  const auto login =
      Run({"login", "-u", "ops", "-p", "Ops.2026"}, "1\n" + std::string(kCode) + "\n");
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(sessions(), before + 1);
  ASSERT_TRUE(Login("ops", "Ops.2026").mfa());
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Mfa("ops", "1").error_message(), incorrect);
  EXPECT_EQ(Mfa("ops", "1").error_message(), locked(now + 30));

  // The client shows the refusal and its time.
  fixedClock = now + 30;
  const auto shown = Run({"login", "-u", "ops", "-p", "Ops.2026"}, "1\n2\n3\n4\n5\nquit\n");
  EXPECT_FAILS_WITH(shown, "login canceled by user");
  EXPECT_NE(shown.out.find("the MFA step of ops is locked until " +
                           redidore::LocalTime(now + 90, "%Y-%m-%d %H:%M:%S")),
            std::string::npos)
      << shown.out;
}

// Waiting e-mail codes are kept per asking admin: one admin asking for many pushes out only its
// own oldest codes.
TEST_F(SandboxSecretsTest, WaitingEmailCodesAreCappedPerAsker) {
  const std::string admin = Token("admin", "Admin.2026");
  const std::string keeper = Token("nodekeeper", "Node.2026");
  manager::Empty none;
  manager::Common::Email::SendRequest send;
  send.set_email("mine@example.org");
  ASSERT_TRUE(Call(&Stub::EmailSendCode, send, none, admin).ok());
  for (int i = 0; i < 1000; ++i) {
    send.set_email(std::to_string(i) + "@example.org");
    ASSERT_TRUE(Call(&Stub::EmailSendCode, send, none, keeper).ok());
  }
  manager::Common::Email::VerifyRequest verify;
  verify.set_email_code(kCode);
  verify.set_email("mine@example.org");
  EXPECT_TRUE(Call(&Stub::EmailVerifyCode, verify, none, admin).ok());
  // The asker keeps its newest 100.
  verify.set_email("899@example.org");
  EXPECT_EQ(
      Call(&Stub::EmailVerifyCode, verify, none, keeper).error_message(),
      Body(412, "no e-mail code for 899@example.org is waiting to be used; ask for a new one"));
  verify.set_email("900@example.org");
  EXPECT_TRUE(Call(&Stub::EmailVerifyCode, verify, none, keeper).ok());
}

// A refusal quotes at most 128 bytes of a caller's value, as the console does, and the client
// shows it whole.
TEST_F(SandboxSecretsTest, RefusalsQuoteCallerValuesCut) {
  std::string accents;
  for (int i = 0; i < 2000; ++i) accents += "\xc3\xa9";  // é
  const std::string cutAccents = accents.substr(0, 128) + "…(+3872 bytes)";
  const std::string longName = std::string(256, 'x');
  const std::string cutName = std::string(128, 'x') + "…(+128 bytes)";

  LoginAs("admin", "Admin.2026");
  const auto created = Run({"network", "create", "-n", "wide", "-s", accents}, "1\n");
  EXPECT_FAILS_WITH(created, "network creation failed: invalid routed network '" + cutAccents +
                                 "', use an address with its prefix length, such as 10.0.0.0/16");
  const auto deleted = Run({"user", "delete", "-u", longName});
  EXPECT_EQ(deleted.status, 1);
  EXPECT_NE(deleted.err.find("user " + cutName + " not exist"), std::string::npos) << deleted.err;

  const std::string admin = Token("admin", "Admin.2026");
  manager::Empty none;
  manager::Common::Email::SendRequest send;
  send.set_email(longName);
  EXPECT_EQ(Call(&Stub::EmailSendCode, send, none, admin).error_message(),
            Body(400, "invalid email address '" + cutName + "'"));
  manager::Common::Mfa::Login mfa;
  mfa.set_username(longName);
  manager::Common::User::Token token;
  EXPECT_EQ(Call(&Stub::MfaLogin, mfa, token).error_message(),
            Body(412, "no MFA code for " + cutName +
                          " is waiting to be used; log in again for a new one"));
}

}  // namespace
}  // namespace sandboxtest
