/*
 * Creates a number of users under one name prefix, then fetches the server's file about them and
 * saves it in the working directory. The run step makes two calls in a fixed order, creation
 * before export, and stops at the first failure. Flag values reach both closures through one
 * shared struct, and the checks on them are done without contacting the server.
 */
#include <string>

#include "manager/cmd/call.h"
#include "manager/cmd/commands.h"
#include "manager/cmd/file.h"
#include "manager/cmd/output.h"
#include "manager/cmd/user.h"
#include "utils/clock.h"

namespace redidore {

namespace {

struct createBatchFlags {
  std::string usernamePrefix;
  int32_t count = 0;
  std::string userType = "regular";
  std::string groupName;
  std::string expireTime;
};

// A count of 0 or -3 is refused and 1 is the smallest accepted. This also catches a count left at
// its initial 0. A malformed date is reported ahead of a bad count.
MaybeError validateCreateBatch(const createBatchFlags& flags) {
  if (auto err = ValidateExpireTime(flags.expireTime)) return err;
  if (flags.count <= 0) return Fail("count must be greater than 0");
  return ValidateUserType(flags.userType, flags.expireTime);
}

// "user_batch_2025-03-07_14-05-09.txt", in local time.
std::string BatchFileName() {
  // Fields run from year down to second, so names sort by local time, and two calls within the
  // same second give the same name.
  return "user_batch_" + LocalTime(UnixNow(), "%Y-%m-%d_%H-%M-%S") + ".txt";
}

MaybeError runCreateBatch(const createBatchFlags& flags) {
  auto manager = Manager::LoggedIn();
  if (!manager) return manager.error();

  manager::WebManager::RegularUser::CreateBatchRequest request;
  request.set_user_prefix(flags.usernamePrefix);
  request.set_user_total(flags.count);
  request.set_user_type(flags.userType);
  request.set_expire_time(flags.expireTime);
  request.set_user_group(flags.groupName);
  auto created = manager->Call(&Stub::BatchCreateRegularUser, request, "batch creation failed: %v");
  if (!created) return created.error();
  // Printed before the export starts, so that a later error is not mistaken for a failed creation.
  // The number is the one asked for, not one read from the reply.
  Print("Successfully created " + std::to_string(flags.count) + " users with prefix '" +
        flags.usernamePrefix + "'\nWriting batch-created user file...\n");

  // From here on a failure leaves the users created.
  auto file = manager->Call(&Stub::ExportRegularUserCreateFile, manager::Empty(),
                            "grpc export user batch file failed: %v");
  // The export request is empty and names neither prefix nor count, so the server alone decides
  // what the file holds. This is why it has to follow the creation call directly.
  if (!file) return file.error();
  auto path = CreateFileInWorkingDirectory(
      BatchFileName(), file->content(),
      {"failed to get working directory: %v", "failed to write user batch info to file: %v"});
  if (!path) return path.error();
  Print("Successfully exported user batch info to file: " + *path + "\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> newCreateBatchCmd() {
  auto flags = std::make_shared<createBatchFlags>();
  auto cmd = std::make_unique<Command>("create-batch", "Batch create users",
                                       "Create multiple users with specified prefix and settings");
  cmd->AddFlag(&flags->usernamePrefix, "username", "u", "Username prefix for batch creation")
      .Required();
  cmd->AddFlag(&flags->count, "count", "c", "Number of users to create").Required();
  cmd->AddFlag(&flags->groupName, "group-name", "g", "User group name to join").Names("user-group");
  cmd->AddFlag(&flags->userType, "user-type", "t", "User type (regular, shortTerm)")
      .Values({"regular", "shortTerm"});
  cmd->AddFlag(&flags->expireTime, "expire", "", "Expiration date (YYYY-MM-DD)");
  cmd->validate = [flags] { return validateCreateBatch(*flags); };
  cmd->run = [flags] { return runCreateBatch(*flags); };
  return cmd;
}

}  // namespace redidore
