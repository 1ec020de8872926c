/*
 * Sends one verification-code request through the manager and reduces the outcome to success or
 * the call's error; the reply's content is not used.
 */
#include "manager/cmd/admin.h"

namespace redidore {

MaybeError SendEmailCode(const Manager& manager, const std::string& email, bool checkOccupied) {
  manager::Common::Email::SendRequest request;
  request.set_email(email);
  request.set_check_occupied(checkOccupied);
  auto sent = manager.Call(&Stub::EmailSendCode, request, "failed to send email code: %v");
  if (!sent) return sent.error();
  return {};
}

}  // namespace redidore
