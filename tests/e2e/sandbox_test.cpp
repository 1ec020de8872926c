// Whole workflows of the real client against the sandbox manager, which runs in this process on
// localhost:7926 under the machine-wide port lock.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/sandbox_test.h"

namespace sandboxtest {
namespace {

// Log in with MFA, make a user group with an access rule, put users into it, list and filter
// them, then delete them again; the manager's refusals come back as the client words them.
TEST_F(SandboxTest, UserGroupWorkflow) {
  // Without a valid token every call is refused with the manager's error body.
  std::filesystem::create_directories(home + "/.config/VURUZIVU");
  // The directory has to exist, as a file stream does not make one. The stream is a temporary and
  // is closed at the end of this statement, so the file is complete before the client reads it.
  std::ofstream(home + "/.config/VURUZIVU/tokens.json")
      << R"({"access_token":"forged","refresh_token":"x"})";
  EXPECT_FAILS_WITH(Run({"user", "list"}),
                    "failed to get user list: token is invalid or expired, please login again");

  // A wrong code is refused, the code the sandbox printed is taken.
  const auto login =
      Run({"login", "-u", "ops", "-p", "Ops.2026"}, "111111\n" + std::string(kCode) + "\n");
  // Expected twice in the output: once before the wrong code and once before the right one.
  const std::string prompt =
      "Your account is protected by MFA.\n Please enter your verification code (or 'quit' to "
      "cancel): ";
  // At this step the client prints the whole gRPC error with its JSON body. Other commands show
  // only the message taken from it, as in the refusal of the forged token above.
  EXPECT_SUCCEEDS_WITH(
      login, prompt +
                 "MFA verification failed: rpc error: code = Unauthenticated desc = "
                 "{\"errorCode\":401,\"errorMsg\":\"MFA code is incorrect\"}\nPlease try again or "
                 "type 'quit' to cancel\n" +
                 prompt + "Successfully logged in as ops\n");
  // The console is where the user reads the code, so the line must carry exactly the one that was
  // accepted.
  const auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), std::string("MFA code for ops: ") + kCode),
            log.end());
  // Two codes were tried, but only the right one opened a session.
  const auto sessions = State().sessions;
  EXPECT_EQ(std::count_if(sessions.begin(), sessions.end(),
                          [](const auto& s) { return s.second == "ops"; }),
            1);

  // The group takes in network group 1, with access on two weekdays between 09:00 and 17:00 and a
  // quota of 50. The checks below and the info on dana further down show how these options are
  // stored.
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "create", "-g", "interns", "-n", "1", "--enabled", "true",
                            "-w", "monday,friday", "-s", "09:00:00", "-e", "17:00:00", "-t",
                            "quota-based", "--value", "50"}),
                       "Successfully created new user group 'interns'\n");
  {
    const auto state = State();
    ASSERT_EQ(state.userGroups.size(), 2u);
    const auto& group = state.userGroups[1];
    EXPECT_EQ(group.name, "interns");
    EXPECT_EQ(group.networkGroups, std::vector<std::string>{"1"});
    EXPECT_TRUE(group.accessControl.enabled());
    EXPECT_EQ(group.accessControl.traffic_rule().limit_type(), "quota-based");
    // All seven days are stored, each as true or false, and not just the two that were named.
    // Monday and Friday are the first and the fifth.
    EXPECT_EQ(group.accessControl.time_rule().weekdays_size(), 7);
  }
  EXPECT_FAILS_WITH(Run({"user-group", "create", "-g", "interns"}),
                    "user group creation failed: user group interns already exists");

  EXPECT_SUCCEEDS_WITH(Run({"user", "create", "-u", "dana", "-p", "Dana.2026", "-g", "interns"}),
                       "Successfully created user named 'dana'\n");
  // A short-term user keeps its date, which the lists below show; dana, a regular user, has none.
  EXPECT_SUCCEEDS_WITH(Run({"user", "create", "-u", "erin", "-p", "Erin.2026", "-g", "interns",
                            "-t", "shortTerm", "--expire", "2027-01-31"}),
                       "Successfully created user named 'erin'\n");
  // The password rule, a taken name and an unknown group.
  EXPECT_FAILS_WITH(Run({"user", "create", "-u", "frank", "-p", "short", "-g", "interns"}),
                    "password must have at least 6 digits and at most 128 digits; if using special "
                    "characters, choose from '!', '@', '$', '.', '-', '_'");
  EXPECT_FAILS_WITH(Run({"user", "create", "-u", "dana", "-p", "Dana.2026"}),
                    "user creation failed: user dana already exists");
  EXPECT_FAILS_WITH(Run({"user", "create", "-u", "gus", "-p", "Gus.2026", "-g", "nobody"}),
                    "user creation failed: user group nobody not exist");
  {
    // Three seeded users and the two just made. The three refused creations left nothing behind.
    const auto state = State();
    EXPECT_EQ(state.users.size(), 5u);
    ASSERT_NE(FindUser(state, "erin"), nullptr);
    EXPECT_EQ(FindUser(state, "erin")->group, "interns");
    EXPECT_EQ(FindUser(state, "frank"), nullptr);
  }

  // The heading counts all users, 5, while the rows are only those of the group.
  EXPECT_SUCCEEDS_WITH(Run({"user", "list", "--group-name", "interns"}),
                       "\nTotal Users: 5 | Active Users: 5 | Online Users: 0\n\n"
                       "USERNAME  GROUP    STATUS  TYPE       DEVICES  EXPIRE TIME\n"
                       "--------  -----    ------  ----       -------  -----------\n"
                       "dana      interns  active  regular    0        \n"
                       "erin      interns  active  shortTerm  0        2027-01-31\n"
                       "\nPage 1 of 1 (Page Size: 50)\n");
  // The type is filtered before the pages are cut: one other short-term user fills page 1 and erin
  // is on page 2. The number of pages follows the total of all users, 5 at 1 a page.
  EXPECT_SUCCEEDS_WITH(
      Run({"user", "list", "--type", "shortTerm", "--page-size", "1", "--page", "2"}),
      "\nTotal Users: 5 | Active Users: 5 | Online Users: 0\n\n"
      "USERNAME  GROUP    STATUS  TYPE       DEVICES  EXPIRE TIME\n"
      "--------  -----    ------  ----       -------  -----------\n"
      "erin      interns  active  shortTerm  0        2027-01-31\n"
      "\nPage 2 of 5 (Page Size: 1)\n");
  // Page 0 is refused and not taken for the first page.
  EXPECT_FAILS_WITH(Run({"user", "list", "--page", "0"}),
                    "failed to get user list: invalid page: pages start at 1 and a page holds 1 "
                    "to 1000 entries");
  // The text of the widest cell in its column, which sets how wide that column is printed.
  const std::string networkGroups =
      "[network_group_id: \"1\" network_group_name: \"headquarters\" networks: { network_id: "
      "\"113664\" network_name: \"office-lan\" } networks: { network_id: \"113665\" "
      "network_name: \"lab\" }]";
  // Pads a cell to the width of the widest one plus two spaces. The cell must not be longer than
  // that, since the subtraction is unsigned and would wrap around.
  const auto column = [&](const std::string& cell) {
    return cell + std::string(networkGroups.size() + 2 - cell.size(), ' ');
  };
  // Part of a name is enough for the filter. The total here counts the matching groups only: the
  // sandbox holds two at this point.
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "list", "--filter", "intern"}),
                       "\nTotal User Groups: 1\n\nGROUP NAME  " + column("NETWORK GROUP") +
                           "USERS\n----------  " + column("-------------") + "-----\ninterns     " +
                           column(networkGroups) +
                           "[username: \"dana\" username: \"erin\"]  \n\nPage 1 of 1 (Page "
                           "Size: 50)\n");
  // A member without a rule of its own is held to the group's.
  EXPECT_SUCCEEDS_WITH(
      Run({"user", "info", "-u", "dana"}),
      "Data usage: \n Download: [] , Upload: [] \n"
      "Access control: enabled: true time_rule: { weekdays: true weekdays: false weekdays: false "
      "weekdays: false weekdays: true weekdays: false weekdays: false start_time: \"09:00:00\" "
      "end_time: \"17:00:00\" } traffic_rule: { limit_type: \"quota-based\" period_length: 1 "
      "period_unit: \"month\" traffic_limit: 50 traffic_limit_unit: \"gb\" }\n");

  // Deleted twice, to show that the second try is refused by name and does not pass as done.
  EXPECT_SUCCEEDS_WITH(Run({"user", "delete", "-u", "dana"}),
                       "Successfully deleted user named dana\n");
  EXPECT_FAILS_WITH(Run({"user", "delete", "-u", "dana"}),
                    "failed to delete user: user dana not exist");
  // The group still has erin as a member, which does not keep it from being deleted.
  EXPECT_SUCCEEDS_WITH(Run({"user-group", "delete", "-n", "interns"}),
                       "Successfully deleted user group 'interns'\n");
  {
    // Deleting the group keeps its members: erin is still there, now with no group. The one group
    // left is the seeded one.
    const auto state = State();
    EXPECT_EQ(FindUser(state, "dana"), nullptr);
    ASSERT_NE(FindUser(state, "erin"), nullptr);
    EXPECT_EQ(FindUser(state, "erin")->group, "");
    EXPECT_EQ(state.userGroups.size(), 1u);
  }
}

// Create a network through the encryption choice, group it, rename both, list them by their
// filters, and delete them; a network still served by a node is kept.
TEST_F(SandboxTest, NetworkWorkflow) {
  LoginAs("admin", "Admin.2026");

  // The input is the place of the method in the printed list, counted from 1, so 2 stands for
  // aes-256-gcm, which the state is checked for below.
  const auto created =
      Run({"network", "create", "-n", "branch", "-s", "10.30.0.0/16,10.31.0.0/16"}, "2\n");
  // The prompt ends without a line break, so the message of success follows it on the same line.
  EXPECT_SUCCEEDS_WITH(created,
                       "Please choose from encryption methods listed below: 1. aes-128-gcm \t2. "
                       "aes-256-gcm \t3. chacha20-poly1305 \tEnter index of encryption methods to "
                       "choose from (or 'quit' to cancel): Successfully created new network named "
                       "'branch'\n");
  // Four seeded networks and the new one. The rest of the test names it by the id 113667, so that
  // is fixed here.
  ASSERT_EQ(State().networks.size(), 5u);
  EXPECT_EQ(State().networks.back().id, "113667");
  EXPECT_EQ(State().networks.back().encryption, "aes-256-gcm");
  // The address has no prefix length. The encryption is chosen before the address is judged, so
  // the input still holds an answer.
  EXPECT_FAILS_WITH(Run({"network", "create", "-n", "lab2", "-s", "10.40.0.0"}, "1\n"),
                    "network creation failed: invalid routed network '10.40.0.0', use an address "
                    "with its prefix length, such as 10.0.0.0/16");

  // The seed has two groups, so the new one gets id 3. Later commands use that id, because the
  // name is changed on the way.
  EXPECT_SUCCEEDS_WITH(Run({"network-group", "create", "-g", "branches", "-n", "113667"}),
                       "Successfully created new network group named 'branches', group id = '3'\n");
  EXPECT_SUCCEEDS_WITH(
      Run({"network", "update", "--id", "113667", "-n", "branch-office", "-r", "10.30.0.0/16"}),
      "Network updated successfully.\n");
  EXPECT_SUCCEEDS_WITH(Run({"network-group", "update", "-i", "3", "-g", "regional"}),
                       "Network group updated successfully.\n");
  // The network shows the group's new name without having been touched itself. It is served by no
  // node, which is why it can be deleted further down.
  EXPECT_SUCCEEDS_WITH(
      Run({"network", "list", "--network-group", "3"}),
      "\nTotal Networks: 1\n\n"
      "NETWORK ID  NETWORK NAME   NETWORK PROP  NETWORK GROUP  ROUTED NETWORKS  ACTIVE SN NUM\n"
      "----------  ------------   ------------  -------------  ---------------  -------------\n"
      "113667      branch-office  private       regional       [10.30.0.0/16]   0\n"
      "\nPage 1 of 1 (Page Size: 50)\n");
  // A group is listed if it holds one of the networks asked for, and then with all its networks:
  // lab appears although only office-lan was named.
  EXPECT_SUCCEEDS_WITH(Run({"network-group", "list", "--network", "113667,113664"}),
                       "\nTotal Network Groups: 2\n\n"
                       "GROUP NAME    GROUP ID  NETWORK NAME\n"
                       "----------    --------  ------------\n"
                       "headquarters  1         office-lan     lab  \n"
                       "regional      3         branch-office  \n"
                       "\nPage 1 of 1 (Page Size: 50)\n");
  {
    // The network is tied to its group by id, so the renaming of both left the tie as it was.
    const auto state = State();
    ASSERT_EQ(state.networkGroups.size(), 3u);
    EXPECT_EQ(state.networkGroups[2].name, "regional");
    EXPECT_EQ(state.networks.back().groupId, "3");
    EXPECT_EQ(state.networks.back().routed, std::vector<std::string>{"10.30.0.0/16"});
  }

  // The refusal names the node that serves the network, so that the user knows what to change
  // first.
  EXPECT_FAILS_WITH(Run({"network", "delete", "--id", "113664"}),
                    "network delete failed: network 113664 is still served by service node "
                    "sn-hq-1");
  // The group goes first while it still holds the network. That leaves the network in place, and
  // the next command can delete it.
  EXPECT_SUCCEEDS_WITH(Run({"network-group", "delete", "-i", "3"}),
                       "Successfully deleted Network group '3'\n");
  EXPECT_SUCCEEDS_WITH(Run({"network", "delete", "--id", "113667"}),
                       "Successfully deleted network '113667'\n");
  // A group that is already gone is refused by its id.
  EXPECT_FAILS_WITH(Run({"network-group", "delete", "-i", "3"}),
                    "network group delete failed: network group 3 not exist");
  // Back to the seeded counts of four networks and two groups, so the refused deletion removed
  // nothing either.
  const auto state = State();
  EXPECT_EQ(state.networks.size(), 4u);
  EXPECT_EQ(state.networkGroups.size(), 2u);
}

// The calls of a session land in the audit log: counted, paged and exported.
TEST_F(SandboxTest, AuditWorkflow) {
  // Only this test's calls: the seeded history lies an hour and more in the past.
  const std::string from = std::to_string(started - 1);
  // The login is a recorded call too and is the first of the four events counted below.
  LoginAs("admin", "Admin.2026");
  EXPECT_SUCCEEDS_WITH(Run({"user", "create", "-u", "hugo", "-p", "Hugo.2026"}),
                       "Successfully created user named 'hugo'\n");
  // Meant to fail, so that the log holds a refused call next to those that succeeded.
  EXPECT_EQ(Run({"user", "create", "-u", "hugo", "-p", "Hugo.2026"}).status, 1);
  EXPECT_SUCCEEDS_WITH(Run({"user", "delete", "-u", "hugo"}),
                       "Successfully deleted user named hugo\n");

  // Read after the calls and set 5 s ahead, so that records written in the current second are
  // inside the window.
  const std::string to = std::to_string(UnixNow() + 5);
  // The four events are the login, the two creations and the deletion. The counting call is not
  // part of its own answer.
  EXPECT_SUCCEEDS_WITH(Run({"audit", "event-num", "-t", "selfDefine", "-s", from, "-e", to}),
                       "event num = 4, alarm event num = 1 \n");

  // The event type leaves out the login, so 3 records remain. They come newest first, 2 to a page:
  // the deletion and the refused creation are on page 1, the first creation would be on page 2.
  const auto page = Run({"audit", "log", "--username", "admin", "--event-type", "userManagement",
                         "--page-size", "2", "-t", "selfDefine", "-s", from, "-e", to});
  // The times of the records differ from run to run, so each is replaced by T before the whole
  // output is compared.
  const std::string shown =
      std::regex_replace(page.out, std::regex("LOG TIME: [0-9: -]+\n"), "LOG TIME: T\n");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(shown,
            "\nTotal Logs: 3\n\n"
            "--------------------------------------------------\n"
            "DEVICE: admin-cli\n"
            "USERNAME: admin | USER TYPE: networkAdmin\n"
            "OPERATION: DeleteRegularUser | OBJECT: hugo\n"
            "EVENT TYPE: userManagement | RISK LEVEL: low\n"
            "OPERATION RESULT: success\n"
            "OVERVIEW: DeleteRegularUser hugo succeeded\n"
            "DETAIL: DeleteRegularUser hugo by admin\n"
            "LOG TIME: T\n"
            "--------------------------------------------------\n"
            "DEVICE: admin-cli\n"
            "USERNAME: admin | USER TYPE: networkAdmin\n"
            "OPERATION: CreateRegularUser | OBJECT: hugo\n"
            "EVENT TYPE: userManagement | RISK LEVEL: mid\n"
            "OPERATION RESULT: failure\n"
            "OVERVIEW: CreateRegularUser hugo failed\n"
            "DETAIL: CreateRegularUser hugo refused: user hugo already exists\n"
            "LOG TIME: T\n"
            "\nPage 1 of 2 (Page Size: 2)\n");

  // The export holds the selected records of the page asked for (the first, by default).
  EXPECT_SUCCEEDS_WITH(Run({"audit", "export-log", "--username", "admin", "--risk-level", "mid,low",
                            "-t", "selfDefine", "-s", from, "-e", to}),
                       "Successfully exported log to file: " + home + "/audit_log.txt\n");
  std::ifstream file(home + "/audit_log.txt");
  std::stringstream contents;
  contents << file.rdbuf();
  // Only a line that follows a line break and starts with a time is changed. The heading comes
  // first in the file, with no line break before it, and is compared as it is.
  EXPECT_EQ(std::regex_replace(contents.str(), std::regex("\n[0-9: -]+,"), "\nT,"),
            "log_time,username,user_type,operation,object,device,event_type,risk_level,result,"
            "overview\n"
            "T,admin,networkAdmin,DeleteRegularUser,hugo,admin-cli,userManagement,low,success,"
            "DeleteRegularUser hugo succeeded\n"
            "T,admin,networkAdmin,CreateRegularUser,hugo,admin-cli,userManagement,mid,failure,"
            "CreateRegularUser hugo failed\n");
  // Every call served so far is on record, the export included.
  EXPECT_EQ(State().audit.back().operation, "AuditExport");
}

// An export holds the page that the log list shows for the same request, not every record.
TEST_F(SandboxTest, AuditExportHoldsTheRequestedPage) {
  LoginAs("admin", "Admin.2026");
  // Only the seeded history, which no call of this test can add to or shift.
  const std::vector<std::string> window = {"-t", "selfDefine",
                                           "-s", std::to_string(started - 30 * 86400),
                                           "-e", std::to_string(started - 1)};
  // Runs one export and gives back the lines of its file, the heading included. Each export writes
  // to the same path, so the file must be read before the next call.
  const auto exported = [&](const std::string& page, const std::string& size) {
    auto args =
        std::vector<std::string>{"audit", "export-log", "--page", page, "--page-size", size};
    // The fixed window goes behind the page options, so each export selects from the same records
    // and only the page differs.
    args.insert(args.end(), window.begin(), window.end());
    const auto result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::ifstream file(home + "/audit_log.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(file, line);) rows.push_back(line);
    return rows;
  };
  // The largest page allowed takes in the whole history, and the smaller pages below are measured
  // against it.
  const auto all = exported("1", "1000");
  ASSERT_EQ(all.size(), 1u + 6u);  // the heading and the six seeded records, newest first
  // Page 2 with 4 to a page starts at record (2 - 1) * 4 + 1 = 5 and holds the 2 that are left of
  // 6. Page 3 with 4 to a page would start at 9, past the end, and holds none.
  const struct {
    const char* page;
    const char* size;
    size_t first, count;  // the records of `all` expected, counted from 1
  } cases[] = {{"1", "5", 1, 5}, {"2", "4", 5, 2}, {"3", "2", 5, 2}, {"3", "4", 0, 0}};
  for (const auto& c : cases) {
    // The heading is in every export, even one without records. It is also element 0 of `all`, so
    // record n is element n and `first` can be used as an offset unchanged.
    std::vector<std::string> expected = {all[0]};
    if (c.count > 0)
      expected.insert(expected.end(), all.begin() + c.first, all.begin() + c.first + c.count);
    EXPECT_EQ(exported(c.page, c.size), expected) << "page " << c.page << " of " << c.size;
  }
  // The export refuses page 0 in the same way as the lists do.
  EXPECT_FAILS_WITH(Run({"audit", "export-log", "--page", "0"}),
                    "failed to get audit log details: invalid page: pages start at 1 and a page "
                    "holds 1 to 1000 entries");
}

// A regular user never expires: the date the client sends with one is not kept, neither by a
// single creation nor by a batch; a short-term user keeps its date.
TEST_F(SandboxTest, RegularUsersKeepNoExpiry) {
  LoginAs("admin", "Admin.2026");
  // The client says that it ignores the date, but the manager's state is what counts and is
  // checked below.
  EXPECT_SUCCEEDS_WITH(
      Run({"user", "create", "-u", "zed", "-p", "Zed.2026x", "--expire", "2027-01-01"}),
      "The chosen user type is `regular`, expire time will be ignored\n"
      "Successfully created user named 'zed'\n");
  // The names are made from the prefix and a three-digit number: tmp001 and tmp002.
  const auto batch =
      Run({"user", "create-batch", "-u", "tmp", "-c", "2", "--expire", "2027-02-02"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  // The batch file shows no expiry either.
  const std::string written = "Successfully exported user batch info to file: ";
  const auto at = batch.out.find(written);
  ASSERT_NE(at, std::string::npos) << batch.out;
  // The path runs from behind the message to the end of the output, without the final line break,
  // which is the 1 taken off.
  std::ifstream file(
      batch.out.substr(at + written.size(), batch.out.size() - at - written.size() - 1));
  std::vector<std::string> rows;
  for (std::string line; std::getline(file, line);) {
    // "tmp001," is 7 characters long, so the search from position 7 finds the comma after the
    // second field. That field is cut out and the rest, ",regular,,", has its last column, the
    // expiry, empty.
    if (line.starts_with("tmp")) rows.push_back(line.substr(line.find(',', 7)));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{",regular,,", ",regular,,"}));
  // The opposite case: the same command with a short-term type must keep its date, so the date is
  // dropped for the type and not for every batch.
  const auto shortTerm = Run({"user", "create-batch", "-u", "day", "-c", "1", "-t", "shortTerm",
                              "--expire", "2027-03-03"});
  ASSERT_EQ(shortTerm.status, 0) << shortTerm.err;

  const auto state = State();
  // The state is checked as well as the output, because a list could hide a date that is stored
  // all the same.
  for (const auto& [name, expiry] : std::vector<std::pair<std::string, std::string>>{
           {"zed", ""}, {"tmp001", ""}, {"tmp002", ""}, {"day001", "2027-03-03"}}) {
    const sandbox::User* user = FindUser(state, name);
    ASSERT_NE(user, nullptr) << name;
    EXPECT_EQ(user->expireTime, expiry) << name;
  }
  // Seven users: three seeded, zed, the two of the first batch and the one of the second. The last
  // column of zed is empty.
  EXPECT_SUCCEEDS_WITH(Run({"user", "list", "--filter", "zed"}),
                       "\nTotal Users: 7 | Active Users: 7 | Online Users: 0\n\n"
                       "USERNAME  GROUP  STATUS  TYPE     DEVICES  EXPIRE TIME\n"
                       "--------  -----  ------  ----     -------  -----------\n"
                       "zed              active  regular  0        \n"
                       "\nPage 1 of 1 (Page Size: 50)\n");
}

// With a state file, a restart keeps the data and the logins.
TEST_F(SandboxTest, StateFileSurvivesRestart) {
  // The path lies in the test's home, outside the sandbox object, so it is still there when that
  // object is gone.
  const std::string path = home + "/state.db";
  server_.reset();
  StartSandbox(sandbox::Seed(started), path);
  LoginAs("admin", "Admin.2026");
  EXPECT_SUCCEEDS_WITH(Run({"user", "create", "-u", "ivy", "-p", "Ivy.2026x"}),
                       "Successfully created user named 'ivy'\n");

  // The first sandbox has to be gone before a second one opens the same file and port. It gets the
  // same seed again, so ivy can only come from the file: what is saved there wins over the seed.
  server_.reset();
  StartSandbox(sandbox::Seed(started), path);
  EXPECT_NE(FindUser(State(), "ivy"), nullptr);
  // There is no new login here. The client uses the tokens it stored before the restart, and they
  // must still be valid.
  const auto list = Run({"user", "list", "--filter", "ivy"});
  EXPECT_EQ(list.status, 0) << list.err;
  // The line break before the name and the space after it make sure that a row of the table is
  // found and not the name somewhere else.
  EXPECT_NE(list.out.find("\nivy "), std::string::npos) << list.out;
}

// Clients racing for the same name: one of them gets it, the others a refusal.
TEST_F(SandboxTest, ConcurrentClients) {
  // One login before the threads start: all the clients then work with the same stored tokens.
  LoginAs("admin", "Admin.2026");
  // The size is set before the threads start and each thread writes its own element only, so no
  // lock is needed.
  std::vector<RunResult> results(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run;
    // the rest is shared by reference.
    threads.emplace_back([&, i] {
      // Indexes 0, 2 and 4 all ask for "race", while 1, 3 and 5 ask for solo1, solo3 and solo5.
      // The second kind shows that clients which do not clash are not held up by the others.
      const std::string name = i % 2 == 0 ? "race" : "solo" + std::to_string(i);
      results[i] = Run({"user", "create", "-u", name, "-p", "Race.2026"});
    });
  }
  // The results may only be read once all threads have ended.
  for (auto& t : threads) t.join();
  int won = 0;
  for (size_t i = 0; i < results.size(); i += 2) {
    if (results[i].status == 0) {
      ++won;
    } else {
      // A loser must get the ordinary refusal for a taken name and not some other error caused by
      // the race.
      EXPECT_EQ(ErrorText(results[i]), "user creation failed: user race already exists");
    }
  }
  // Exactly one: none would mean that the clients blocked each other, two that the name was given
  // out twice.
  EXPECT_EQ(won, 1);
  for (size_t i = 1; i < results.size(); i += 2) EXPECT_EQ(results[i].status, 0) << results[i].err;
  // Three seeded users, one "race" and three "solo".
  EXPECT_EQ(State().users.size(), 3u + 1u + 3u);
}

}  // namespace
}  // namespace sandboxtest
