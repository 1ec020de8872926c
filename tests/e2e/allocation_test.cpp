// A large list costs what its reply costs: printing its table allocates nothing per row beyond
// the texts a row makes for its cells (a list of plain cells makes none). Parsing a reply
// allocates a block for each of its texts too long to live inside their string (the messages
// themselves are carved from one arena), so the allocations a page adds are bounded by the
// number of such texts, the texts its rows make and a little for the transport.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/rows.h"
#include "tests/e2e/cli_test.h"

namespace testkit {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

class AllocationTest : public CliTest {
 protected:
  // How many times REDIDORE called malloc, calloc or realloc while running `args`.
  uint64_t Allocations(const std::vector<std::string>& args) {
    const std::string counter = home + "/allocations";
    WriteFile(counter, std::string(sizeof(uint64_t), '\0'));
    RunOptions options;
    options.env = {{"LD_PRELOAD", AllocationCounter()}, {"REDIDORE_ALLOCATION_COUNT", counter}};
    const RunResult result = Run(args, options);
    EXPECT_EQ(result.status, 0) << result.err;
    uint64_t count = 0;
    const std::string bytes = ReadFile(counter);
    if (bytes.size() == sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
    EXPECT_GT(count, 0u) << "the counter was not loaded";
    return count;
  }
};

// The texts of `message` longer than a string keeps in place (15 bytes), at any depth.
size_t LongTexts(const Message& message) {
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  size_t count = 0;
  for (const auto* field : fields) {
    const int size = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
    for (int i = 0; i < size; ++i) {
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        const std::string text = field->is_repeated()
                                     ? reflection->GetRepeatedString(message, field, i)
                                     : reflection->GetString(message, field);
        count += text.size() > 15;
      } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        count += LongTexts(field->is_repeated() ? reflection->GetRepeatedMessage(message, field, i)
                                                : reflection->GetMessage(message, field));
      }
    }
  }
  return count;
}

struct PagedList {
  std::vector<std::string> args;
  std::string method;
  std::function<std::unique_ptr<Message>(int rows)> page;
  // The texts a row makes for its cells (one-line message forms, lists of names), at most.
  int madePerRow = 0;
};

template <typename Reply>
std::function<std::unique_ptr<Message>(int)> PageOf(Reply (*make)(int)) {
  return [make](int rows) { return std::make_unique<Reply>(make(rows)); };
}

TEST_F(AllocationTest, PrintingAListAllocatesOnlyTheTextsItsRowsMake) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator must come first";
#endif
  SaveLogin();
  const std::vector<PagedList> lists = {
      {{"admin", "list"}, "GetAdminUserList", PageOf(&bench::AdminList)},
      {{"user", "list"}, "GetRegularUserList", PageOf(&bench::UserList)},
      // The message forms of a group's network groups and users.
      {{"user-group", "list"}, "GetUserGroupList", PageOf(&bench::UserGroupList), 7},
      {{"network", "list"}, "GetNetworkList", PageOf(&bench::NetworkList)},
      {{"network-group", "list"}, "GetNetworkGroupList", PageOf(&bench::NetworkGroupList)},
      // The lists of a node's joined and served networks.
      {{"service-node", "list"}, "GetServiceNodeList", PageOf(&bench::ServiceNodeList), 2},
      {{"audit", "log"}, "AuditGetLogList", PageOf(&bench::AuditLogList)},
  };
  constexpr int kRows = 2000;
  for (const auto& list : lists) {
    SCOPED_TRACE(list.method);
    const auto args = Args(list.args, {"--page-size", std::to_string(kRows)});
    fake.Reply(list.method, *list.page(0));
    const uint64_t empty = Allocations(args);
    const auto page = list.page(kRows);
    fake.Reply(list.method, *page);
    const uint64_t full = Allocations(args);
    // The transport's buffers and the arena's blocks: well under one allocation per 4 rows.
    const uint64_t budget = LongTexts(*page) + list.madePerRow * kRows + kRows / 4;
    EXPECT_LE(full - empty, budget)
        << "extra allocations per row: " << static_cast<double>(full - empty) / kRows;
  }
}

}  // namespace
}  // namespace testkit
