// The sandbox's service: logins, passwords, e-mail codes and admin accounts.

#include "sandbox/service.h"

#include <regex>
#include <sstream>

namespace sandbox {

namespace {

// A verification code lasts five minutes and takes five wrong tries.
constexpr std::int64_t kCodeLifetime = 5 * 60;
// One number bounds two counts: the wrong tries of a single code in TryCode, and an admin's wrong
// MFA codes in a row over several logins in MfaLogin. Changing it moves both limits and the
// messages that quote it.
constexpr int kCodeTries = 5;
// E-mail codes waiting to be used per asking admin, over its addresses; its oldest go first.
constexpr size_t kPendingEmailsPerAdmin = 100;
// kCodeTries wrong MFA codes in a row, over logins, lock the admin's MFA step: for kMfaLockFirst
// seconds the first time, twice as long at each lock after it, at most kMfaLockMost, until a right
// code.
constexpr std::int64_t kMfaLockFirst = 30;
// The locks run 30, 60, 120, 240 and 480 seconds and then stay at 900, since the next doubling,
// 960, would pass this cap.
constexpr std::int64_t kMfaLockMost = 15 * 60;
// Sessions open per admin; a login past them ends one of the others.
constexpr size_t kSessionsPerAdmin = 100;

bool ValidEmail(const std::string& text) {
  static const std::regex pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  // The length is tested first, so the regular expression does not run on text longer than 254
  // bytes.
  return text.size() <= 254 && std::regex_match(text, pattern);
}

Status BadEmail(const std::string& email) {
  return Invalid("invalid email address '" + Quoted(email) + "'");
}

}  // namespace

// Makes a code that expires kCodeLifetime from now with no wrong tries yet. The serial comes from
// one counter shared by MFA and e-mail codes. It tells which of two codes is older even when both
// were given in the same second and so expire together.
redidore::Result<Service::PendingCode, Status> Service::NewPendingCode() {
  auto code = NewCode();
  if (!code) return code.error();
  return PendingCode{std::move(*code), Clock() + kCodeLifetime, 0, ++codesGiven_};
}

// Tries a code against the one waiting under the key, for MFA and e-mail codes alike. A right code
// is spent at once, so it works a single time. An expired code, or one tried wrongly too often, is
// removed as well, and the caller must ask for a new one. The caller supplies the answer for an
// ordinary wrong try and the wording of the other refusals.
template <typename Key>
Status Service::TryCode(std::map<Key, PendingCode>& pending, const Key& key,
                        const std::string& code, const Status& wrong, const std::string& what,
                        const std::string& again, bool* wrongTry) {
  const auto it = pending.find(key);
  if (it == pending.end()) return Refused("no " + what + " is waiting to be used; " + again);
  // The end of the lifetime is already too late: a code given at second 1000 works through 1299
  // and is expired at 1300. This is tested before the comparison, so a right but late code is
  // refused too.
  if (Clock() >= it->second.expires) {
    pending.erase(it);
    return Refused("the " + what + " has expired; " + again);
  }
  if (it->second.code == code) {
    pending.erase(it);
    return Status::OK;
  }
  // Set just when a live code was compared and did not match. A missing or expired code leaves it
  // alone, which lets MfaLogin count real guesses and nothing else.
  if (wrongTry != nullptr) *wrongTry = true;
  // Wrong tries one to four get the caller's answer and leave the code waiting. The fifth falls
  // through, and the code is dropped.
  if (++it->second.wrongTries < kCodeTries) return wrong;
  pending.erase(it);
  return Refused("the " + what + " was wrong " + std::to_string(kCodeTries) +
                 " times and no longer holds; " + again);
}

// Answers OK when the admin has no guard or its lock has run out, otherwise a refusal naming the
// time the lock ends. It changes nothing: an expired lock keeps its guard, so the next lock is
// still longer than the last.
Status Service::MfaLocked(const std::string& admin) {
  const auto guard = mfaGuards_.find(admin);
  if (guard == mfaGuards_.end() || Clock() >= guard->second.lockedUntil) return Status::OK;
  return Refused("the MFA step of " + Quoted(admin) + " is locked until " +
                 LocalTime(guard->second.lockedUntil, "%Y-%m-%d %H:%M:%S") + " after " +
                 std::to_string(kCodeTries) + " wrong codes in a row; log in again then");
}

// Records the access token as a session of the admin. The loop counts the admin's open sessions
// and keeps the last one it meets as the one to end if there is no room. That is the last in the
// map's order, not the oldest login.
void Service::OpenSession(const std::string& token, const std::string& admin) {
  size_t open = 0;
  auto other = state_.sessions.end();
  for (auto it = state_.sessions.begin(); it != state_.sessions.end(); ++it) {
    if (it->second != admin) continue;
    ++open;
    other = it;
  }
  if (open >= kSessionsPerAdmin) {
    // The token is read through the iterator, so this has to come before the erase that
    // invalidates it. Ending one session is enough, because each login adds just one and the count
    // thus stays at the limit.
    TouchSession(other->first);
    state_.sessions.erase(other);
  }
  state_.sessions[token] = admin;
  TouchSession(token);
}

Status Service::AdminUserLogin(grpc::ServerContext* c, const WM::AdminUser::LoginRequest* q,
                               WM::AdminUser::LoginResponse* r) {
  return Serve(c, "AdminUserLogin", Rule::Open, *q, [&](Call& call) {
    call.actor = call.object = q->username();
    const Admin* admin = FindAdmin(q->username());
    // An unknown name and a wrong password get the same answer, so the reply does not tell which
    // names exist.
    if (admin == nullptr || admin->password != q->password()) {
      return Refuse(StatusCode::UNAUTHENTICATED, "username or password is incorrect");
    }
    if (admin->mfa) {
      // Tested after the password, so the lock is shown to callers who know it. Returning here
      // also means that no new code is made while the step is locked.
      if (Status s = MfaLocked(admin->username); !s.ok()) return s;
    }
    auto refresh = NewToken("refresh");
    if (!refresh) return refresh.error();
    r->set_refresh_token(*refresh);
    // With MFA on, the reply carries no access token and no session opens yet. MfaLogin does both
    // once the code is right.
    if (admin->mfa) {
      // A new login asks for a new code: the one before it no longer holds.
      auto pending = NewPendingCode();
      if (!pending) return pending.error();
      Log("MFA code for " + admin->username + ": " + pending->code);
      // Replacing the entry also starts its wrong tries at zero again. The count in mfaGuards_ is
      // kept, so logging in again does not buy more guesses. The log line above must come first,
      // as the move empties the pending code.
      pendingMfa_[admin->username] = std::move(*pending);
      r->set_mfa(true);
      return Status::OK;
    }
    auto access = NewToken("access");
    if (!access) return access.error();
    r->set_access_token(*access);
    OpenSession(r->access_token(), admin->username);
    return Status::OK;
  });
}

// The second step of a login with MFA. It spends the code that AdminUserLogin left under the user
// name and then opens the session. Wrong codes are counted twice, per code in TryCode and per
// account in mfaGuards_, and the second count leads to the lock.
Status Service::MfaLogin(grpc::ServerContext* c, const manager::Common::Mfa::Login* q,
                         manager::Common::User::Token* r) {
  return Serve(c, "MfaLogin", Rule::Open, *q, [&](Call& call) {
    const std::string& name = q->username();
    call.actor = call.object = name;
    // While the MFA step is locked no code is tried, the right one included.
    if (Status s = MfaLocked(name); !s.ok()) return s;
    bool wrongTry = false;
    const Status tried =
        TryCode(pendingMfa_, name, q->mfa_code(),
                Refuse(StatusCode::UNAUTHENTICATED, "MFA code is incorrect"),
                "MFA code for " + Quoted(name), "log in again for a new one", &wrongTry);
    if (!tried.ok()) {
      // No code was waiting or it had expired, so nothing was guessed and the account's count
      // stays. It also means a guard is created just for names that have a live code.
      if (!wrongTry) return tried;
      // Wrong codes count for the account, whichever login they answer.
      MfaGuard& guard = mfaGuards_[name];
      // Three wrong codes after one login and two after the next make five, and the account locks
      // although the second code has tries left.
      if (++guard.wrong < kCodeTries) return tried;
      // The shift doubles the first lock once per earlier lock: with 0 earlier locks 30 s, with 3
      // it is 30 << 3 = 240 s. Holding the shift at 10 or less keeps the value from overflowing
      // after many locks, and by then the cap of 900 s has long applied.
      const std::int64_t lock = std::min(kMfaLockMost, kMfaLockFirst << std::min(guard.locks, 10));
      // The wrong codes start from zero for the next lock, while the number of locks stays, so
      // that lock lasts longer.
      guard.wrong = 0;
      ++guard.locks;
      guard.lockedUntil = Clock() + lock;
      // The code may still have tries left when the account locks. Dropping it means that a fresh
      // login is needed once the lock ends.
      pendingMfa_.erase(name);
      Log("MFA step of " + ConsoleText(name, kShownValue) + " locked for " + std::to_string(lock) +
          " s, until " + LocalTime(guard.lockedUntil, "%H:%M:%S") + ", after " +
          std::to_string(kCodeTries) + " wrong codes in a row");
      return MfaLocked(name);
    }
    // A right code clears both the wrong codes and the number of locks, so a later lock starts at
    // 30 seconds again.
    mfaGuards_.erase(name);
    auto access = NewToken("access");
    if (!access) return access.error();
    auto refresh = NewToken("refresh");
    if (!refresh) return refresh.error();
    // Both tokens exist before the reply or the sessions are touched, so a failure to make one
    // leaves no half-filled reply and no session.
    r->set_access_token(*access);
    r->set_refresh_token(*refresh);
    OpenSession(r->access_token(), name);
    return Status::OK;
  });
}

Status Service::AdminUserLogout(grpc::ServerContext* c, const manager::Empty* q, manager::Empty*) {
  return Serve(c, "AdminUserLogout", Rule::Any, *q, [&](Call& call) {
    state_.sessions.erase(call.token);
    TouchSession(call.token);
    return Status::OK;
  });
}

// Sets a new password without asking for the old one, hence the privileged rule. Admins are
// searched before users, so a name found in both tables changes the admin. The new password is
// checked first, and a bad one is reported even for an unknown name.
Status Service::AdminUserResetPassword(grpc::ServerContext* c,
                                       const WM::AdminUser::PasswordResetRequest* q,
                                       manager::Empty*) {
  return Serve(c, "AdminUserResetPassword", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->username();
    if (!PasswordOk(q->password())) return BadPassword();
    if (Admin* admin = FindAdmin(q->username())) {
      admin->password = q->password();
      Touch(Table::Admins, admin->username);
    } else if (User* user = FindUser(q->username())) {
      user->password = q->password();
      Touch(Table::Users, user->username);
    } else {
      return Missing("user " + Quoted(q->username()) + " not exist");
    }
    return Status::OK;
  });
}

Status Service::ModifyUserPassword(grpc::ServerContext* c,
                                   const manager::Common::User::PasswordModifyRequest* q,
                                   manager::Empty*) {
  return Serve(c, "ModifyUserPassword", Rule::Any, *q, [&](Call& call) {
    call.object = q->username();
    // Points at the password in whichever table holds the account, so that the checks and the
    // write below serve admins and users alike.
    std::string* password = nullptr;
    Admin* admin = FindAdmin(q->username());
    // Runs before the account's absence is reported, so a refusal here wins over the "not exist"
    // answer. The admin passed may be null.
    if (Status s = OwnAccountOnly(call, admin); !s.ok()) return s;
    if (admin != nullptr) {
      password = &admin->password;
    } else if (User* user = FindUser(q->username())) {
      password = &user->password;
    } else {
      return Missing("user " + Quoted(q->username()) + " not exist");
    }
    if (*password != q->old_password()) return Invalid("old password is incorrect");
    if (!PasswordOk(q->new_password())) return BadPassword();
    *password = q->new_password();
    Touch(admin != nullptr ? Table::Admins : Table::Users, q->username());
    return Status::OK;
  });
}

// Makes a code for an address and keeps it under the pair of asking admin and address, the same
// key UseEmailCode looks up. No mail goes out; the code is written to the log.
Status Service::EmailSendCode(grpc::ServerContext* c, const manager::Common::Email::SendRequest* q,
                              manager::Empty*) {
  return Serve(c, "EmailSendCode", Rule::Any, *q, [&](Call& call) {
    call.object = q->email();
    if (!ValidEmail(q->email())) return BadEmail(q->email());
    // Just a convenience for callers who ask for it. CreateAdminUser and SetAdminUserEmail test
    // the address again before they bind it.
    if (q->check_occupied() && AdminByEmail(q->email()) != nullptr) {
      return Taken("email " + Quoted(q->email()) + " is bind by other user");
    }
    // Made before any waiting code is removed, so a failure here leaves the earlier codes usable.
    auto pending = NewPendingCode();
    if (!pending) return pending.error();
    // Room for the new code among the asker's own: the expired ones go first, then its oldest.
    // What one admin asks for never pushes out another's codes.
    const std::int64_t now = Clock();
    std::erase_if(pendingEmail_, [&](const auto& p) { return now >= p.second.expires; });
    // A code asked for again replaces the earlier one for that address, so it must not count
    // against the limit. With 100 waiting, this one among them, 99 are left and no other code is
    // pushed out.
    pendingEmail_.erase({call.actor, q->email()});
    // The map orders its keys by admin first, so one admin's codes lie side by side. The loop
    // below walks that run, counts it and leaves its end in `end`.
    const auto first = pendingEmail_.lower_bound({call.actor, ""});
    auto end = first;
    size_t waiting = 0;
    for (; end != pendingEmail_.end() && end->first.first == call.actor; ++end) ++waiting;
    if (waiting >= kPendingEmailsPerAdmin) {
      // The limit is above zero, so the run is not empty here and min_element gives a real entry
      // to erase. The lowest serial is the oldest code. Removing one is enough, as each call adds
      // one at most.
      pendingEmail_.erase(std::min_element(first, end, [](const auto& a, const auto& b) {
        return a.second.serial < b.second.serial;
      }));
    }
    Log("e-mail code for " + q->email() + ": " + pending->code +
        " (not sent: this is the sandbox)");
    pendingEmail_[{call.actor, q->email()}] = std::move(*pending);
    return Status::OK;
  });
}

// A right code is spent here as well, so the same code cannot be used afterwards to bind the
// address or set a password.
Status Service::EmailVerifyCode(grpc::ServerContext* c,
                                const manager::Common::Email::VerifyRequest* q, manager::Empty*) {
  return Serve(c, "EmailVerifyCode", Rule::Any, *q, [&](Call& call) {
    call.object = q->email();
    return UseEmailCode(call, q->email(), q->email_code());
  });
}

// A code serves the session of the admin who asked for it only.
Status Service::UseEmailCode(const Call& call, const std::string& email, const std::string& code) {
  // The key must be a real pair: TryCode deduces its type from both the map and this argument,
  // which a braced list would not allow.
  return TryCode(pendingEmail_, std::make_pair(call.actor, email), code,
                 Invalid("email verification code is incorrect"),
                 "e-mail code for " + Quoted(email), "ask for a new one");
}

Status Service::GetAdminUserInfo(grpc::ServerContext* c, const manager::Empty* q,
                                 WM::AdminUser::InfoResponse* r) {
  return Serve(c, "GetAdminUserInfo", Rule::Any, *q, [&](Call& call) {
    r->set_username(call.admin->username);
    r->set_user_level(call.admin->permission);
    r->set_email(call.admin->email);
    r->set_mfa(call.admin->mfa);
    return Status::OK;
  });
}

Status Service::CreateAdminUser(grpc::ServerContext* c, const WM::AdminUser::CreateRequest* q,
                                manager::Empty*) {
  // The first admin of a new manager is made before anyone can log in.
  const Rule rule = q->is_first() ? Rule::Open : Rule::Privileged;
  return Serve(c, "CreateAdminUser", rule, *q, [&](Call& call) {
    call.object = q->username();
    if (q->is_first() && !state_.admins.empty()) {
      return Refused("the manager already has admins; login to create another");
    }
    if (!ValidName(q->username())) {
      return Invalid("invalid admin name '" + Quoted(q->username()) +
                     "': 2 to 64 characters, no blanks or commas");
    }
    if (FindAdmin(q->username()) != nullptr) {
      return Taken("admin " + Quoted(q->username()) + " already exists");
    }
    if (!PasswordOk(q->password())) return BadPassword();
    if (q->permission() != 0 && q->permission() != 1) {
      return Invalid("invalid admin type " + std::to_string(q->permission()));
    }
    // Permission 0 is the privileged type, which the admin list shows as "All access". An admin
    // with permission 1 may go without an address.
    if (q->permission() == 0 && q->email().empty()) {
      return Invalid("a privileged admin needs a verified email address");
    }
    if (!q->email().empty()) {
      if (AdminByEmail(q->email()) != nullptr) {
        return Taken("email " + Quoted(q->email()) + " is bind by other user");
      }
      // Tried after the name, password, type and address have passed, since a right code is spent:
      // a refusal for one of those leaves it usable for the next attempt.
      if (Status s = UseEmailCode(call, q->email(), q->email_code()); !s.ok()) return s;
    }
    if (Status s = Room(state_.admins.size(), 1, kMaxAdmins, "admins"); !s.ok()) return s;
    // The values are matched to the fields of Admin by position, so a change in the order of those
    // fields must be made here too.
    state_.admins.push_back({q->username(), q->password(), q->email(), q->permission(), false,
                             LocalTime(UnixNow(), "%Y-%m-%d %H:%M:%S")});
    Touch(Table::Admins, q->username());
    return Status::OK;
  });
}

Status Service::DeleteAdminUser(grpc::ServerContext* c, const WM::AdminUser::Username* q,
                                manager::Empty*) {
  return Serve(c, "DeleteAdminUser", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->username();
    if (FindAdmin(q->username()) == nullptr) {
      return Missing("admin " + Quoted(q->username()) + " not exist");
    }
    // Besides protecting the caller, this keeps the list of admins from becoming empty here, which
    // would let CreateAdminUser take a first admin without a login again.
    if (q->username() == call.admin->username) {
      return Refused("cannot delete the admin you are logged in as");
    }
    std::erase_if(state_.admins, [&](const Admin& a) { return a.username == q->username(); });
    Touch(Table::Admins, q->username());
    // The tokens of the deleted admin are known from the map alone, so they are touched before the
    // entries go. Ending the sessions keeps the deleted name from staying logged in.
    for (const auto& [token, name] : state_.sessions) {
      if (name == q->username()) TouchSession(token);
    }
    std::erase_if(state_.sessions, [&](const auto& s) { return s.second == q->username(); });
    return Status::OK;
  });
}

Status Service::SetAdminUserEmail(grpc::ServerContext* c, const WM::AdminUser::SetEmailRequest* q,
                                  manager::Empty*) {
  return Serve(c, "SetAdminUserEmail", Rule::Any, *q, [&](Call& call) {
    call.object = q->username();
    Admin* admin = FindAdmin(q->username());
    if (Status s = OwnAccountOnly(call, admin); !s.ok()) return s;
    if (admin == nullptr) return Missing("admin " + Quoted(q->username()) + " not exist");
    if (!ValidEmail(q->email())) return BadEmail(q->email());
    // An admin may set the address it already has; one bound to another admin is refused.
    if (const Admin* owner = AdminByEmail(q->email()); owner != nullptr && owner != admin) {
      return Taken("email " + Quoted(q->email()) + " is bind by other user");
    }
    // The last step that can fail, so a code is not spent on a change that is then refused.
    if (Status s = UseEmailCode(call, q->email(), q->email_code()); !s.ok()) return s;
    admin->email = q->email();
    Touch(Table::Admins, admin->username);
    return Status::OK;
  });
}

Status Service::GetAdminUserList(grpc::ServerContext* c, const WM::AdminUser::ListFilterRequest* q,
                                 WM::AdminUser::ListFilterResponse* r) {
  return Serve(c, "GetAdminUserList", Rule::Privileged, *q, [&](Call&) {
    // A set of names, so an admin with three sessions counts as one online user.
    std::set<std::string> online;
    for (const auto& [token, name] : state_.sessions) online.insert(name);
    std::set<std::string> permissions;
    for (const auto& entry : q->permissions()) {
      std::stringstream words(entry);
      // An entry may hold several values: "0, 1" is split at the comma and trimmed to "0" and "1".
      // With no value given, the list is not filtered by permission.
      for (std::string word; std::getline(words, word, ',');) permissions.insert(Trim(word));
    }
    const auto statuses = Words(q->user_status());
    std::vector<const Admin*> matching;
    for (const auto& a : state_.admins) {
      if (!Contains(a.username, q->filter_name())) continue;
      if (!permissions.empty() && !permissions.contains(std::to_string(a.permission))) continue;
      // Each admin is reported as active, so a status filter that leaves out "active" selects
      // none.
      if (statuses && !statuses->contains("active")) continue;
      matching.push_back(&a);
    }
    const auto page = Page(q->page(), q->page_size(), matching);
    if (!page) return page.error();
    // The total counts the matches before they are cut into pages, while the base info below
    // counts the whole table whatever the filters are.
    r->set_total(matching.size());
    r->set_page(q->page());
    r->set_page_size(q->page_size());
    r->mutable_base_info()->set_total_user(state_.admins.size());
    r->mutable_base_info()->set_activated_user(state_.admins.size());
    r->mutable_base_info()->set_online_user(online.size());
    for (const Admin* a : *page) {
      auto* d = r->add_data();
      d->set_username(a->username);
      d->set_user_status("active");
      d->set_permission(static_cast<std::uint64_t>(a->permission));
      // Tells whether the admin is online, not how many sessions it has.
      d->set_device(online.contains(a->username) ? 1 : 0);
      d->set_create_time(a->createTime);
      d->set_enforced_mfa(a->mfa);
    }
    AddChoice(r->mutable_filter_user_status(), "active", "Active");
    AddChoice(r->mutable_filter_permission(), "0", "All access");
    AddChoice(r->mutable_filter_permission(), "1", "Service nodes only");
    return Status::OK;
  });
}

// Sets the admin's password with an e-mail code in place of the old password. The caller must be
// logged in, as the code is looked up under the asking admin.
Status Service::RetrieveAdminPassword(grpc::ServerContext* c,
                                      const WM::AdminUser::PasswordFoundRequest* q,
                                      manager::Empty*) {
  return Serve(c, "RetrieveAdminPassword", Rule::Any, *q, [&](Call& call) {
    call.object = q->email();
    Admin* admin = AdminByEmail(q->email());
    if (Status s = OwnAccountOnly(call, admin); !s.ok()) return s;
    if (admin == nullptr) return Missing("no admin is bound to email " + Quoted(q->email()));
    if (!PasswordOk(q->new_password())) return BadPassword();
    // Tried after the new password has passed its check, so a password that is refused does not
    // cost the code.
    if (Status s = UseEmailCode(call, q->email(), q->code()); !s.ok()) return s;
    admin->password = q->new_password();
    Touch(Table::Admins, admin->username);
    return Status::OK;
  });
}

}  // namespace sandbox
