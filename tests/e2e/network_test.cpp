/*
 * Runs the network and network-group commands against the fake manager and compares the whole
 * output, the recorded calls and their fields. Several tests are tables whose rows are run in a
 * loop, with SCOPED_TRACE naming the row that failed. Creating a network is the one dialogue here:
 * the command fetches the encryption list, asks for an index on standard input and only then sends
 * CreateNetwork. Every test saves a login before its first run. Recorded requests add up across
 * the runs of a test, which decides whether a check looks at the last request or at a total.
 */
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using Network = manager::WebManager::Network;
using NetworkGroup = manager::WebManager::NetworkGroup;
using Algorithms = manager::WebManager::Encryption::AlgorithmResponse;

// Printed between a rejected answer and the next prompt, so expected dialogues are built as
// prompt, this line, prompt again.
constexpr const char* kInvalidIndex =
    "not a valid index. Please try again or type 'quit' to cancel\n";
// Follows the failing command's own prefix when a flag holds bytes that are not UTF-8.
constexpr const char* kBadUtf8 =
    "grpc: error while marshaling: string field contains invalid UTF-8";

// ------------------------------------------------------------------------------ shared paths

using NetworkTest = CliTest;

// Each row has to fail on the client's side. A login is saved and the answer 1 waits on standard
// input, so neither a missing login nor an unanswered prompt can be what stops a command. The
// empty output also shows that network create never got as far as its prompt.
TEST_F(NetworkTest, MissingRequiredFlagsAndUnusableTextSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Missing flags are reported together in one message. Numbers are checked for form and for sign,
  // with a different reason for "two" than for "-1". Of the byte samples, 0xff never occurs in
  // UTF-8, and 0xc3 opens a two-byte character that is not continued.
  const std::vector<Case> cases = {
      {{"network", "create"}, R"(required flag(s) "name", "serving-network" not set)"},
      {{"network", "create", "-s", "a"}, R"(required flag(s) "name" not set)"},
      {{"network", "delete"}, R"(required flag(s) "id" not set)"},
      {{"network", "update", "-n", "x"}, R"(required flag(s) "id", "routed-network" not set)"},
      {{"network-group", "create", "-n", "1,2"}, R"(required flag(s) "group-name" not set)"},
      {{"network-group", "delete"}, R"(required flag(s) "id" not set)"},
      {{"network-group", "update", "-g", "x"}, R"(required flag(s) "id" not set)"},
      {{"network", "list", "--page", "two"},
       R"(invalid argument "two" for "--page" flag: not a whole number)"},
      {{"network-group", "list", "--page-size", "-1"},
       R"(invalid argument "-1" for "--page-size" flag: negative values are not allowed)"},
      // Text the wire cannot carry is refused before any call, the encryption list included.
      {{"network", "create", "-n", "net\xff", "-s", "a"},
       std::string("network creation failed: ") + kBadUtf8},
      {{"network", "update", "--id", "7", "-r", "a\xff"},
       std::string("Failed to update Network: ") + kBadUtf8},
      {{"network-group", "create", "-g", "g", "-n", "\xc3"},
       std::string("network group creation failed: ") + kBadUtf8},
      {{"network-group", "list", "--filter", "\xff"},
       std::string("failed to get network group list: ") + kBadUtf8},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = Run(c.args, "1\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  // One check after the loop covers every row, as the fake keeps the calls of all runs.
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// ------------------------------------------------------------------------------ network create

using NetworkCreateTest = CliTest;

// Keeps the given order, so that a test can offer an unsorted list and see the client sort it.
Algorithms Offer(const std::vector<std::string>& names) {
  Algorithms reply;
  for (const auto& name : names) reply.add_algorithm(name);
  return reply;
}

// Holds for a, b and c in whichever order the manager offers them, since the client sorts before
// it numbers. There is no line break at the end, so the next output joins the same line.
constexpr const char* kAbcPrompt =
    "Please choose from encryption methods listed below: 1. a \t2. b \t3. c \tEnter index of "
    "encryption methods to choose from (or 'quit' to cancel): ";

// Byte order puts Z (0x5a) before a (0x61) and b (0x62), and é last because its first UTF-8 byte
// is 0xc3. The answer " 3 \r\n" is trimmed to 3 and, counted from one in the sorted list, means b.
TEST_F(NetworkCreateTest, NumbersTheAlgorithmsInByteOrderAndCreatesWithTheChosenOne) {
  SaveLogin("tok");
  fake.Reply("GetEncryptionList", Offer({"b", "é", "a", "Z"}));
  auto r =
      Run({"network", "create", "-n", "office", "-s", ",10.0.0.0/8,, 192.168.0.0/16,"}, " 3 \r\n");
  EXPECT_SUCCEEDS_WITH(r,
                       "Please choose from encryption methods listed below: 1. Z \t2. a \t3. b "
                       "\t4. é \tEnter index of encryption methods to choose from (or 'quit' to "
                       "cancel): Successfully created new network named 'office'\n");
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"GetEncryptionList", "CreateNetwork"}));
  // The serving networks are split at commas and empty pieces are dropped, but a piece is not
  // trimmed: the flag's five pieces give two entries, the second still with its leading blank.
  auto created = fake.Requests("CreateNetwork")[0];
  EXPECT_EQ(created.authorization, "tok");
  EXPECT_TRUE(RequestIs(created, R"(network_name: "office"
      routed_networks: "10.0.0.0/8" routed_networks: " 192.168.0.0/16" encryption_algo: "b")"));
}

TEST_F(NetworkCreateTest, AnAnswerThatNamesNoEntryAsksAgainWithTheWholeList) {
  SaveLogin();
  fake.Reply("GetEncryptionList", Offer({"c", "b", "a"}));
  // Valid answers are 1 to 3. These are the numbers just outside, an empty line, text that merely
  // starts with a number, a value too large for 64 bits and a doubled sign. "quitting" shows that
  // quit has to be the whole answer.
  const std::vector<std::string> invalid = {
      "0", "4", "x", "", "quitting", "2x", "1.0", "-1", "99999999999999999999", "+-2",
  };
  // Input and expected output grow together: each bad answer adds the error line and the full
  // prompt. Ten of them make eleven prompts before +2 picks b from the sorted list.
  std::string input, expected = kAbcPrompt;
  for (const auto& answer : invalid) {
    input += answer + "\n";
    expected += std::string(kInvalidIndex) + kAbcPrompt;
  }
  input += "+2\n";  // a sign is allowed
  expected += "Successfully created new network named 'n'\n";
  EXPECT_SUCCEEDS_WITH(Run({"network", "create", "-n", "n", "-s", ","}, input), expected);
  auto created = fake.Requests("CreateNetwork");
  ASSERT_EQ(created.size(), 1u);
  // A serving network of commas alone sends an empty list.
  EXPECT_TRUE(RequestIs(created[0], R"(network_name: "n" encryption_algo: "b")"));
}

TEST_F(NetworkCreateTest, PromptEndsOnQuitOrEndOfInputWithoutCreating) {
  struct Case {
    std::string input;
    std::string out;
    std::string error;
  };
  // The out field is all that is printed before the error. In the second row 9 lies outside 1 to
  // 3, so the prompt appears twice before quit ends the command.
  const std::vector<Case> cases = {
      {" QuIt \r\n", kAbcPrompt, "network creation cancelled by user"},
      {"9\nquit\n", std::string(kAbcPrompt) + kInvalidIndex + kAbcPrompt,
       "network creation cancelled by user"},
      {"", kAbcPrompt, "error reading input: EOF"},
      {"2", kAbcPrompt, "error reading input: EOF"},  // a last line without its line break
      {"x\n", std::string(kAbcPrompt) + kInvalidIndex + kAbcPrompt, "error reading input: EOF"},
  };
  SaveLogin();
  // A standing answer, because each run asks for the list again.
  fake.AlwaysReply("GetEncryptionList", Offer({"a", "b", "c"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = Run({"network", "create", "-n", "n", "-s", "a"}, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FAILS_WITH(r, c.error);
  }
  // Five runs make five list requests although two of them prompt twice: a repeated prompt reuses
  // the list already fetched.
  EXPECT_EQ(fake.Requests("GetEncryptionList").size(), cases.size());
  EXPECT_TRUE(fake.Requests("CreateNetwork").empty());
}

TEST_F(NetworkCreateTest, NoAlgorithmOrARefusedCreationEndsTheCommand) {
  SaveLogin();
  // With nothing to choose from, the command ends before the prompt and the 1 on standard input
  // goes unused.
  fake.Reply("GetEncryptionList", Algorithms());
  auto r = Run({"network", "create", "-n", "n", "-s", "a"}, "1\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "no encryption methods found! Please contact server admin");

  fake.Reply("GetEncryptionList", Offer({"aes"}));
  fake.Fail("CreateNetwork", grpc::StatusCode::ALREADY_EXISTS, "name taken");
  r = Run({"network", "create", "-n", "n", "-s", "a"}, "1\n");
  EXPECT_EQ(r.out,
            "Please choose from encryption methods listed below: 1. aes \tEnter index of "
            "encryption methods to choose from (or 'quit' to cancel): ");
  EXPECT_FAILS_WITH(r, "network creation failed: name taken");
  // The count spans both runs: the one call is the refused creation, so the run without algorithms
  // sent none.
  EXPECT_EQ(fake.Requests("CreateNetwork").size(), 1u);
}

// ------------------------------------------------------------------------------ delete, update

TEST_F(NetworkTest, DeleteAndUpdateSendTheFlags) {
  // The request field is the expected message in protobuf text form; a field it does not name is
  // expected to be empty.
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string request;
    std::string out;
  };
  // A list flag of commas alone, such as ",,", satisfies the required-flag check and still yields
  // no entries, while "1,,2" yields two.
  const std::vector<Case> cases = {
      {{"network", "delete", "--id", "net-7"},
       "DeleteNetwork",
       R"(network_id: "net-7")",
       "Successfully deleted network 'net-7'\n"},
      {{"network", "update", "--id", "7", "-n", "new", "-r", "a,b"},
       "UpdateNetwork",
       R"(network_id: "7" network_name: "new" routed_networks: "a" routed_networks: "b")",
       "Network updated successfully.\n"},
      // Without a name the update sends an empty one.
      {{"network", "update", "--id", "7", "--routed-network", ",,"},
       "UpdateNetwork",
       R"(network_id: "7")",
       "Network updated successfully.\n"},
      {{"network-group", "delete", "--id", "g1"},
       "DeleteNetworkGroup",
       R"(group_id: "g1")",
       "Successfully deleted Network group 'g1'\n"},
      {{"network-group", "update", "-i", "g1", "-g", "core", "-n", "1,,2"},
       "UpdateNetworkGroup",
       R"(group_id: "g1" group_name: "core" networks: "1" networks: "2")",
       "Network group updated successfully.\n"},
      // What is not given goes out empty.
      {{"network-group", "update", "-i", "g1"},
       "UpdateNetworkGroup",
       R"(group_id: "g1")",
       "Network group updated successfully.\n"},
  };
  SaveLogin("tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_SUCCEEDS_WITH(Run(c.args), c.out);
    auto calls = fake.Requests(c.method);
    // Stops the test before back() is called on an empty vector. The last call is the one that
    // belongs to this row: two rows share UpdateNetwork, two share UpdateNetworkGroup, and the
    // calls of earlier rows are still recorded.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().authorization, "tok");
    EXPECT_TRUE(RequestIs(calls.back(), c.request));
  }
}

// ------------------------------------------------------------------------------ network list

using NetworkListTest = CliTest;

TEST_F(NetworkListTest, SendsPagingAndFilters) {
  SaveLogin();
  // No reply is scripted, since this test is about the requests alone and the fake's own answer is
  // enough for the command to succeed.
  EXPECT_EQ(Run({"network", "list"}).status, 0);
  EXPECT_EQ(Run({"network", "list", "--page", "0", "--page-size", "0", "--filter", "of fice",
                 "--network-group", "g1,,g2", "--network-prop", "private,public"})
                .status,
            0);
  auto calls = fake.Requests("GetNetworkList");
  ASSERT_EQ(calls.size(), 2u);
  // Without flags the client asks for page 1 with 50 entries. An explicit 0 is not replaced by
  // these defaults: the second request is expected without either field, which means zero.
  EXPECT_TRUE(RequestIs(calls[0], "page: 1 page_size: 50"));
  // The network groups are split at commas and lose their empty piece, while the network prop
  // travels as one string, comma included.
  EXPECT_TRUE(RequestIs(calls[1], R"(filter_name: "of fice" network_groups: "g1"
      network_groups: "g2" network_prop: "private,public")"));
}

// Sets the paging numbers without adding rows, so a total can be as large as UINT64_MAX and the
// page line can be tested apart from the table.
Network::ListFilterResponse NetworkPage(uint64_t total, uint64_t page, uint64_t pageSize) {
  Network::ListFilterResponse reply;
  reply.set_total(total);
  reply.set_page(page);
  reply.set_page_size(pageSize);
  return reply;
}

// The table without rows, where each column but the last is as wide as its heading plus two
// blanks. Longer cells push the later columns to the right, so the case with data spells out its
// own header.
constexpr const char* kNetworkHeader =
    "NETWORK ID  NETWORK NAME  NETWORK PROP  NETWORK GROUP  ROUTED NETWORKS  ACTIVE SN NUM\n"
    "----------  ------------  ------------  -------------  ---------------  -------------\n";

TEST_F(NetworkListTest, PrintsTotalTableAndPageLine) {
  auto two = NetworkPage(101, 1, 50);
  auto* office = two.add_data();
  office->set_network_id("n-1");
  office->set_network_name("office");
  office->set_network_prop("private");
  office->set_network_group("staff");
  office->add_routed_networks("10.0.0.0/8");
  office->add_routed_networks("192.168.1.0/24");
  // Only the available count is printed: the row ends in 3, and the total of 9 is not shown.
  office->set_avail_service_num(3);
  office->set_total_service_num(9);
  auto* lab = two.add_data();
  lab->set_network_id("n-20");
  // Four bytes but three characters. Padding has to count characters, or the cells after this one
  // would sit one place too far left.
  lab->set_network_name("läb");
  lab->set_network_prop("public");
  // The NETWORK GROUP column is filled from network_group, so a network with only a group id
  // leaves it blank.
  lab->set_group_id("ignored");

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    Network::ListFilterResponse reply;
    std::string out;
  };
  // The page count is the total divided by the page size, rounded up: 101 / 50 and 45 / 20 both
  // give 3. If neither side has a page size, the count is 0 instead of a division by zero. The
  // page number is printed as received, hence "Page 2 of 1". Rounding up by adding 49 before the
  // division would wrap UINT64_MAX round to 48 and give 0 pages.
  const std::vector<Case> cases = {
      {"two networks",
       {},
       two,
       "\nTotal Networks: 101\n\n"
       "NETWORK ID  NETWORK NAME  NETWORK PROP  NETWORK GROUP  ROUTED NETWORKS              "
       "ACTIVE SN NUM\n"
       "----------  ------------  ------------  -------------  ---------------              "
       "-------------\n"
       "n-1         office        private       staff          [10.0.0.0/8 192.168.1.0/24]  3\n"
       "n-20        läb           public                       []                           0\n"
       "\nPage 1 of 3 (Page Size: 50)\n"},
      {"no networks",
       {},
       NetworkPage(0, 1, 50),
       std::string("\nTotal Networks: 0\n\n") + kNetworkHeader + "\nPage 1 of 0 (Page Size: 50)\n"},
      // The count divides by the reply's page size, not the one asked for.
      {"the reply's page size counts",
       {"--page-size", "20"},
       NetworkPage(45, 2, 50),
       std::string("\nTotal Networks: 45\n\n") + kNetworkHeader +
           "\nPage 2 of 1 (Page Size: 50)\n"},
      {"a reply without a page size: the size asked for counts",
       {"--page-size", "20"},
       NetworkPage(45, 1, 0),
       std::string("\nTotal Networks: 45\n\n") + kNetworkHeader + "\nPage 1 of 3 (Page Size: 0)\n"},
      {"page size 0 on both sides",
       {"--page-size", "0"},
       NetworkPage(45, 1, 0),
       std::string("\nTotal Networks: 45\n\n") + kNetworkHeader + "\nPage 1 of 0 (Page Size: 0)\n"},
      {"a total near the top of 64 bits",
       {},
       NetworkPage(UINT64_MAX, 1, 50),
       std::string("\nTotal Networks: 18446744073709551615\n\n") + kNetworkHeader +
           "\nPage 1 of 368934881474191033 (Page Size: 50)\n"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.Reply("GetNetworkList", c.reply);
    EXPECT_SUCCEEDS_WITH(Run(Args({"network", "list"}, c.flags)), c.out);
  }
}

// ------------------------------------------------------------------------------ network groups

using NetworkGroupTest = CliTest;

TEST_F(NetworkGroupTest, CreatePrintsTheNewGroupsId) {
  SaveLogin("tok");
  NetworkGroup::GroupId id;
  id.set_group_id("g-42");
  // Both runs below get this id. The second leaves out the networks flag, which is optional here,
  // and its request carries no networks.
  fake.AlwaysReply("CreateNetworkGroup", id);
  EXPECT_SUCCEEDS_WITH(Run({"network-group", "create", "-g", "core", "-n", "7,,8"}),
                       "Successfully created new network group named 'core', group id = 'g-42'\n");
  EXPECT_SUCCEEDS_WITH(Run({"network-group", "create", "--group-name", "empty"}),
                       "Successfully created new network group named 'empty', group id = 'g-42'\n");
  auto calls = fake.Requests("CreateNetworkGroup");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(group_name: "core" networks: "7" networks: "8")"));
  EXPECT_TRUE(RequestIs(calls[1], R"(group_name: "empty")"));
}

TEST_F(NetworkGroupTest, ListGivesEachNetworkNameItsOwnColumn) {
  NetworkGroup::ListFilterResponse reply;
  reply.set_total(101);
  reply.set_page(2);
  reply.set_page_size(50);
  auto addGroup = [&](const std::string& name, const std::string& id,
                      const std::vector<std::string>& networks) {
    auto* group = reply.add_data();
    group->set_group_name(name);
    group->set_group_id(id);
    for (const auto& network : networks) {
      auto* entry = group->add_networks();
      // Set so that the ids could show up by mistake; the table prints names only.
      entry->set_network_id("id-" + network);
      entry->set_network_name(network);
    }
  };
  // Padding looks at neighbouring rows that have a further cell. The longest name in the first two
  // rows is "networkname" with 11 characters, so alpha is padded to 13, two blanks included. The
  // heading, though 12 characters long, does not count. Below g3 the width starts afresh, and x
  // takes up 3.
  addGroup("g1", "id1", {"alpha", "beta"});
  addGroup("g-two", "id2", {"networkname"});
  addGroup("g3", "id3", {});  // no network cell: the columns after the id start anew below
  addGroup("g4", "id4", {"x"});
  fake.Reply("GetNetworkGroupList", reply);
  SaveLogin();
  EXPECT_SUCCEEDS_WITH(
      Run({"network-group", "list", "--page", "2", "--filter", "g", "--network", "7,8"}),
      "\nTotal Network Groups: 101\n\n"
      "GROUP NAME  GROUP ID  NETWORK NAME\n"
      "----------  --------  ------------\n"
      "g1          id1       alpha        beta  \n"
      "g-two       id2       networkname  \n"
      "g3          id3       \n"
      "g4          id4       x  \n"
      "\nPage 2 of 3 (Page Size: 50)\n");
  EXPECT_TRUE(RequestIs(fake.Requests("GetNetworkGroupList")[0],
                        R"(page: 2 page_size: 50 filter_name: "g" networks: "7" networks: "8")"));
}

TEST_F(NetworkGroupTest, ListPageCountFollowsTheReply) {
  struct Case {
    std::vector<std::string> flags;
    uint64_t total, pageSize;
    std::string pageLine;
  };
  // 101 / 50 rounds up to 3, even though 10 was asked for. Only when the reply's page size is 0
  // does the 10 count, and 101 / 10 rounds up to 11. The size in brackets stays the reply's own,
  // so it reads 0 there.
  const std::vector<Case> cases = {
      {{}, 0, 50, "\nPage 1 of 0 (Page Size: 50)\n"},
      {{"--page-size", "10"}, 101, 50, "\nPage 1 of 3 (Page Size: 50)\n"},
      {{"--page-size", "10"}, 101, 0, "\nPage 1 of 11 (Page Size: 0)\n"},
      {{"--page-size", "0"}, 101, 0, "\nPage 1 of 0 (Page Size: 0)\n"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + " total " + std::to_string(c.total));
    NetworkGroup::ListFilterResponse reply;
    reply.set_total(c.total);
    reply.set_page(1);
    reply.set_page_size(c.pageSize);
    fake.Reply("GetNetworkGroupList", reply);
    // The replies hold no groups whatever their total says, so the heading is followed directly by
    // the page line.
    EXPECT_SUCCEEDS_WITH(Run(Args({"network-group", "list"}, c.flags)),
                         "\nTotal Network Groups: " + std::to_string(c.total) +
                             "\n\nGROUP NAME  GROUP ID  NETWORK NAME\n"
                             "----------  --------  ------------\n" +
                             c.pageLine);
  }
}

}  // namespace
}  // namespace testkit
