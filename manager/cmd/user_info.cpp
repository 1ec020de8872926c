/*
 * Shows one user's traffic figures and access rule, both taken from the reply to a single call.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/output.h"
#include "manager/cmd/text_form.h"

namespace redidore {

namespace {

struct userInfoFlags {
  std::string username;
};

MaybeError runGetRegularUserInfo(const userInfoFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();
  manager::WebManager::RegularUser::Username request;
  request.set_username(flags.username);
  auto info = manager->Call(&Stub::RegularUserStaticInfo, request, "failed to get user info: %v");
  if (!info) return info.error();
  // Download comes from down() and upload from up(), each put through the list form before
  // printing.
  Print("Data usage: \n Download: " + MessageListForm(info->down()) +
        " , Upload: " + MessageListForm(info->up()) + " \n");
  // The presence test matters: the accessor of an unset message field returns a default instance,
  // which would look like a real rule. A null pointer tells TextForm that the reply had none.
  Print("Access control: " +
        TextForm(info->has_access_control() ? &info->access_control() : nullptr) + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newGetRegularUserInfoCmd() {
  auto flags = std::make_shared<userInfoFlags>();
  auto cmd = std::make_unique<Command>("info", "Get user info",
                                       "Get user traffic usage and access control");
  cmd->AddFlag(&flags->username, "username", "u", "Username to get info").Required().Names("user");
  cmd->run = [flags] { return runGetRegularUserInfo(*flags); };
  return cmd;
}

}  // namespace redidore
