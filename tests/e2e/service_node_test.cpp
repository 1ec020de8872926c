/*
 * Runs the service-node commands of the client against a fake manager and checks both ends: the
 * text the command prints and the request the fake received. The usual path is to save a login,
 * prepare a reply or failure under a method's name, run the command, then read back the recorded
 * requests. Expected output is compared literally, so column padding, tabs and trailing spaces in
 * the strings matter. Tests of rejected flags also check that no request reached the fake at all.
 */
#include <string>
#include <vector>

#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using ServiceNode = manager::WebManager::ServiceNode;
using UpdateResponse = manager::Common::Version::UpdateResponse;

// ------------------------------------------------------------------------------ shared paths

using ServiceNodeTest = CliTest;

// Each case runs twice, first answered normally and then refused, so one table covers the success
// text, the failure text and the request. The code has outer spaces and mixed case, which would
// expose any trimming or case folding on the way to the manager.
TEST_F(ServiceNodeTest, EachCommandSendsTheActivationCodeUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string out;
    std::string failure;
  };
  // No reply is prepared here, so the success texts show how empty replies print: blank cells,
  // "[]" for empty lists and "<nil>" for a system status that is not set. Each case needs a method
  // of its own, because the loop expects exactly two recorded calls per method.
  const std::vector<Case> cases = {
      {{"service-node", "toggle", "-c", " xX yY ", "-t", "on"},
       "BringServiceNodeOnline",
       "Successfully toggled ServiceNode on using code' xX yY '\n",
       "ServiceNode Toggle on failed: denied"},
      {{"service-node", "toggle", "--code", " xX yY ", "--toggle", "off"},
       "SetServiceNodeOffline",
       "Successfully toggled ServiceNode off using code' xX yY '\n",
       "ServiceNode Toggle off failed: denied"},
      {{"service-node", "error-info", "-c", " xX yY "},
       "GetServiceNodeErrInfo",
       "Service node error info:\n\n",
       "failed to get service node Error Info: denied"},
      {{"service-node", "clear-error", "-c", " xX yY "},
       "ClearServiceNodeErrors",
       "Service node error cleared successfully\n",
       "failed to clear service node Error: denied"},
      {{"service-node", "info", "-c", " xX yY "},
       "GetServiceNodeInfoByID",
       "SERVICE NODE ID  STATUS  CONFIG  SYSTEM STATUS\n"
       "---------------  ------  ------  -------------\n"
       "                                 <nil>\n",
       "failed to get service node info: denied"},
      {{"service-node", "version", "-c", " xX yY "},
       "GetServiceNodeVersionInfo",
       "Need update: false\tCurrent version: \tLatest version: \n Features: [] \n Steps: []\n "
       "Notices: [] \t",
       "failed to get service node version: denied"},
  };
  SaveLogin("tok");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_SUCCEEDS_WITH(Run(c.args), c.out);
    // Set only after the successful run, as it makes the next call fail. The status message wraps
    // a JSON body, and the expected failure ends in just its errorMsg, "denied".
    fake.Fail(c.method, grpc::StatusCode::NOT_FOUND,
              R"(x desc = {"errorCode":3,"errorMsg":"denied"})");
    auto r = Run(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.failure);
    auto calls = fake.Requests(c.method);
    // Stops the test here if a call is missing, since the lines below index into the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].authorization, "tok");
    EXPECT_TRUE(RequestIs(calls[0], R"(servicenode_id: " xX yY ")"));
  }
  // Six cases with two runs each give 12 requests in total; a command that also called some other
  // method would raise this count.
  EXPECT_EQ(fake.Requests().size(), 2 * cases.size());
}

// ------------------------------------------------------------------------------ toggle

TEST_F(ServiceNodeTest, ToggleWordIsCheckedFirstThenTheRequiredFlags) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // The order of the checks shows in the cases that break two rules: "-t enable" without a code
  // reports the word, not the missing flag. A missing -t counts as the empty word, so it gives the
  // invalid toggle error too. Only a valid word gets as far as the required flag check.
  const std::vector<Case> cases = {
      {{"-c", "C", "-t", "On"}, "invalid toggle 'On'. Must be one of: 'on', 'off'"},
      {{"-c", "C", "-t", "OFF"}, "invalid toggle 'OFF'. Must be one of: 'on', 'off'"},
      {{"-c", "C", "-t", " on"}, "invalid toggle ' on'. Must be one of: 'on', 'off'"},
      {{"-t", "enable"}, "invalid toggle 'enable'. Must be one of: 'on', 'off'"},
      // Control characters are escaped: the error stays one line.
      {{"-c", "C", "-t", "on\n\x1b"}, "invalid toggle 'on\\n\\x1b'. Must be one of: 'on', 'off'"},
      {{"-c", "C"}, "invalid toggle ''. Must be one of: 'on', 'off'"},
      {{}, "invalid toggle ''. Must be one of: 'on', 'off'"},
      {{"-t", "on"}, R"(required flag(s) "code" not set)"},
  };
  // The word is checked before the token file is looked for.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    auto r = Run(Args({"service-node", "toggle"}, c.flags));
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  // Every case must fail inside the client, before anything is sent.
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// ------------------------------------------------------------------------------ update

TEST_F(ServiceNodeTest, UpdateSendsThePortsAsGiven) {
  SaveLogin("tok");
  // The client passes on an address that is no IP and a port above 65535. 18446744073709551615 is
  // the largest unsigned 64-bit value, so it must survive without rounding or overflow. The list
  // "7,,8," becomes "7" and "8", with the empty items dropped.
  EXPECT_SUCCEEDS_WITH(Run({"service-node", "update", "--code", "AbC", "--name", "edge 1",
                            "--address", "not-an-ip", "--port-start", "70000", "--port-end",
                            "18446744073709551615", "--joined-network", "7,,8,"}),
                       "Successfully updated service node named 'edge 1'\n");
  // A lone comma satisfies the required flag yet yields no networks, and port 0 counts as given.
  // The expected request below therefore names neither ports nor networks.
  EXPECT_SUCCEEDS_WITH(Run({"service-node", "update", "-c", "AbC", "-n", "n", "-a", "a",
                            "--port-start", "0", "--port-end", "0", "-j", ","}),
                       "Successfully updated service node named 'n'\n");
  auto calls = fake.Requests("UpdateServiceNode");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], R"(servicenode_id: "AbC" service_name: "edge 1"
      service_address: "not-an-ip" port_range_start: 70000 port_range_end: 18446744073709551615
      joined_networks: "7" joined_networks: "8")"));
  EXPECT_TRUE(
      RequestIs(calls[1], R"(servicenode_id: "AbC" service_name: "n" service_address: "a")"));

  // A start of 5 above an end of 1 still goes out; the refusal comes from the manager. This
  // message has no JSON body and is printed as it stands.
  fake.Fail("UpdateServiceNode", grpc::StatusCode::INVALID_ARGUMENT, "port range invalid");
  auto r = Run({"service-node", "update", "-c", "AbC", "-n", "n", "-a", "a", "--port-start", "5",
                "--port-end", "1", "-j", "7"});
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "service node update failed: port range invalid");
}

TEST_F(ServiceNodeTest, UpdateRefusesMissingFlagsAndPortsThatAreNoNumbers) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // A bad flag value is reported ahead of missing flags: "--port-start -1" alone complains about
  // the value, though the other required flags are absent. 18446744073709551616 is one more than
  // the largest accepted port value. The invalid UTF-8 name passes the flag checks and fails only
  // when the request is serialized.
  const std::vector<Case> cases = {
      {{},
       R"(required flag(s) "address", "code", "joined-network", "name", "port-end", "port-start" not set)"},
      {{"-c", "C", "-n", "n", "-a", "a", "--port-start", "1", "-j", "7"},
       R"(required flag(s) "port-end" not set)"},
      {{"--port-start", "-1"},
       R"(invalid argument "-1" for "--port-start" flag: negative values are not allowed)"},
      {{"--port-end", "80x"},
       R"(invalid argument "80x" for "--port-end" flag: not a whole number)"},
      {{"--port-end", "18446744073709551616"},
       R"(invalid argument "18446744073709551616" for "--port-end" flag: value out of range)"},
      {{"-c", "C", "-n", "bad\xff", "-a", "a", "--port-start", "1", "--port-end", "2", "-j", "7"},
       "service node update failed: grpc: error while marshaling: string field contains invalid "
       "UTF-8"},
  };
  // With a login in place, no case can fail for want of a token instead of for its flags.
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    auto r = Run(Args({"service-node", "update"}, c.flags));
    EXPECT_EQ(r.out, "");
    EXPECT_FAILS_WITH(r, c.error);
  }
  // Holds for the UTF-8 case as well: serializing fails before the request leaves the client.
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{});
}

// ------------------------------------------------------------------------------ list

using ServiceNodeListTest = CliTest;

// Fills only the paging fields; a test adds its own rows to the result.
ServiceNode::ListFilterResponse NodePage(uint64_t total, uint64_t page, uint64_t pageSize) {
  ServiceNode::ListFilterResponse reply;
  reply.set_total(total);
  reply.set_page(page);
  reply.set_page_size(pageSize);
  return reply;
}

// The table without rows, where each column is as wide as its heading. It fits only empty lists,
// because a longer cell widens its column.
constexpr const char* kNodeHeader =
    "NODE NAME  SERVICE NODE ID  IP ADDRESS  JOINED NETWORK  SERVING NETWORK  STATUS\n"
    "---------  ---------------  ----------  --------------  ---------------  ------\n";

TEST_F(ServiceNodeListTest, PrintsTotalTableAndPageLine) {
  // The reply's page size of 50 differs from the 20 asked for, which tells the two apart: 45 nodes
  // at 20 a page round up to 3 pages, while at 50 there would be 1.
  auto nodes = NodePage(45, 1, 50);
  auto* edge = nodes.add_data();
  edge->set_id("sn-1");
  edge->set_node_status("online");
  edge->mutable_config()->set_service_name("edge");
  edge->mutable_config()->set_service_address("10.0.0.1");
  edge->mutable_config()->add_joined_networks("11");
  edge->mutable_config()->add_joined_networks("12");
  // An inactive node without an ID prints "N/A, Inactive SN" in the ID column. That text is 16
  // characters against the heading's 15, hence the extra space in the expected header.
  auto* fresh = nodes.add_data();
  fresh->set_node_status("inactive");
  fresh->mutable_config()->set_service_name("new");
  fresh->mutable_config()->add_routed_networks("10.1.0.0/16");
  auto* bare = nodes.add_data();  // no configuration at all
  bare->set_id("sn-3");
  bare->set_node_status("error");

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    ServiceNode::ListFilterResponse reply;
    std::string out;
  };
  // The page count falls back to the reply's size when 0 is asked for, so 45 nodes at 20 give 3
  // pages. With 0 on both sides it prints 0 pages rather than dividing by zero.
  const std::vector<Case> cases = {
      // The count divides by the page size asked for; the line shows the reply's.
      {"three nodes",
       {"--page-size", "20"},
       nodes,
       "\nTotal Service Nodes: 45\n\n"
       "NODE NAME  SERVICE NODE ID   IP ADDRESS  JOINED NETWORK  SERVING NETWORK  STATUS\n"
       "---------  ---------------   ----------  --------------  ---------------  ------\n"
       "edge       sn-1              10.0.0.1    [11 12]         []               online\n"
       "new        N/A, Inactive SN              []              [10.1.0.0/16]    inactive\n"
       "           sn-3                          []              []               error\n"
       "\nPage 1 of 3 (Page Size: 50)\n"},
      {"no nodes",
       {},
       NodePage(0, 1, 50),
       std::string("\nTotal Service Nodes: 0\n\n") + kNodeHeader +
           "\nPage 1 of 0 (Page Size: 50)\n"},
      {"page size 0 asked for: the reply's size counts",
       {"--page-size", "0"},
       NodePage(45, 1, 20),
       std::string("\nTotal Service Nodes: 45\n\n") + kNodeHeader +
           "\nPage 1 of 3 (Page Size: 20)\n"},
      {"page size 0 on both sides",
       {"--page-size", "0"},
       NodePage(45, 1, 0),
       std::string("\nTotal Service Nodes: 45\n\n") + kNodeHeader +
           "\nPage 1 of 0 (Page Size: 0)\n"},
  };
  SaveLogin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Prepared anew in each round, so every run prints its own case's reply.
    fake.Reply("GetServiceNodeList", c.reply);
    EXPECT_SUCCEEDS_WITH(Run(Args({"service-node", "list"}, c.flags)), c.out);
  }
}

TEST_F(ServiceNodeListTest, SendsPagingAndFiltersAndReportsFailure) {
  SaveLogin("tok");
  // Run without flags to record the defaults, page 1 and page size 50, which are checked below.
  EXPECT_EQ(Run({"service-node", "list"}).status, 0);
  fake.Fail("GetServiceNodeList", grpc::StatusCode::UNAVAILABLE, "down");
  auto r = Run({"service-node", "list", "--page", "3", "--page-size", "5", "--filter", "ed ge",
                "--filter-network", "1,,2"});
  EXPECT_EQ(r.out, "");
  EXPECT_FAILS_WITH(r, "failed to get service node list: down");
  auto calls = fake.Requests("GetServiceNodeList");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].authorization, "tok");
  EXPECT_TRUE(RequestIs(calls[0], "page: 1 page_size: 50"));
  // The failed call is recorded too, so its request can be checked. The name filter keeps its
  // inner space, and "1,,2" loses its empty item.
  EXPECT_TRUE(RequestIs(calls[1], R"(page: 3 page_size: 5 filter_name: "ed ge"
      joined_networks: "1" joined_networks: "2")"));
}

// ------------------------------------------------------------------------------ info, version

TEST_F(ServiceNodeTest, InfoShowsTheSystemStatusInTextForm) {
  ServiceNode::InfoResponse info;
  info.set_id("sn-1");
  info.set_status("online");
  // Set so that the exact comparison below fails if this field, or the service address, ever
  // appears in the table.
  info.set_abnormal_info("not shown");
  info.mutable_config()->set_service_name("edge");
  info.mutable_config()->set_service_address("not shown");
  // The whole status goes into one table cell as single-line protobuf text, with nested messages
  // in braces.
  auto* system = info.mutable_system_status();
  system->set_hostname("h1");
  system->set_cores("4");
  auto* cpu = system->add_cpu();
  cpu->set_date("10:00");
  cpu->set_data(0.25);
  system->mutable_total_mem()->set_unit("GB");
  system->mutable_total_mem()->set_data(16);
  fake.Reply("GetServiceNodeInfoByID", info);
  SaveLogin();
  EXPECT_SUCCEEDS_WITH(
      Run({"service-node", "info", "-c", "C"}),
      "SERVICE NODE ID  STATUS  CONFIG  SYSTEM STATUS\n"
      "---------------  ------  ------  -------------\n"
      "sn-1             online  edge    hostname: \"h1\" cores: \"4\" cpu: { date: \"10:00\" "
      "data: 0.25 } total_mem: { unit: \"GB\" data: 16 }\n");
}

TEST_F(ServiceNodeTest, ErrorInfoAndVersionPrintTheReply) {
  ServiceNode::ErrorInfoResponse errors;
  // The line break inside the text is printed as it is, and one more ends the output.
  errors.set_info("disk full\nfan stopped");
  fake.Reply("GetServiceNodeErrInfo", errors);
  UpdateResponse version;
  version.set_need_update(true);
  version.set_current_version("1.2");
  version.set_latest_version("1.3");
  version.add_features("faster");
  version.add_features("smaller");
  // The two steps fill different fields, and the expected output puts only a space between them,
  // so they read as one run of fields inside the brackets. Quotes within a value come out escaped.
  auto* step = version.add_steps();
  step->set_title("stop");
  step->set_bash("systemctl stop sn");
  version.add_steps()->set_content("then \"start\"");
  version.add_notices("reboot");
  fake.Reply("GetServiceNodeVersionInfo", version);
  SaveLogin();
  EXPECT_SUCCEEDS_WITH(Run({"service-node", "error-info", "-c", "C"}),
                       "Service node error info:\ndisk full\nfan stopped\n");
  // The output ends in a tab with no newline, and a space precedes the line break after the
  // features.
  EXPECT_SUCCEEDS_WITH(
      Run({"service-node", "version", "-c", "C"}),
      "Need update: true\tCurrent version: 1.2\tLatest version: 1.3\n Features: [faster smaller] "
      "\n Steps: [title: \"stop\" bash: \"systemctl stop sn\" content: \"then \\\"start\\\"\"]\n "
      "Notices: [reboot] \t");
}

}  // namespace
}  // namespace testkit
