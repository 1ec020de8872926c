#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "manager/cmd/call.h"
#include "manager/cmd/completion.h"
#include "manager/cmd/output.h"
#include "utils/utf8.h"

namespace redidore {

namespace {

constexpr uint64_t kPageSize = 50;
// How long TAB waits for the manager's names.
constexpr std::chrono::milliseconds kAnswerWithin{1000};

// A candidate, and for one that is an ID or a code, the name of what it stands for.
struct Candidate {
  std::string value, name;
};

// One short page of a list call, filtered by `prefix` where the manager filters by name.
template <typename Request, typename Reply, typename Pick>
Result<std::vector<Candidate>> List(const Manager& manager, Method<Request, Reply> method,
                                    std::string_view prefix, Pick pick) {
  Request request;
  request.set_page(1);
  request.set_page_size(kPageSize);
  request.set_filter_name(std::string(prefix));
  auto reply = manager.Call(method, request, "%v");
  if (!reply) return reply.error();
  std::vector<Candidate> candidates;
  for (const auto& entry : reply->data()) candidates.push_back(pick(entry));
  return candidates;
}

using Lister = Result<std::vector<Candidate>> (*)(const Manager&, std::string_view prefix);

// Whether the manager filters a kind's list by what was typed: it filters by name, not by ID or
// activation code, so those come as the first page unfiltered.
enum Filter { kByName, kUnfiltered };

// The lister of a kind: one page of `method`, each entry picked by `Pick` (a lambda without
// captures).
template <auto method, Filter filter, typename Pick>
constexpr Lister Listed(Pick) {
  return [](const Manager& manager, std::string_view prefix) {
    return List(manager, method, filter == kByName ? prefix : "", Pick{});
  };
}

// The templates come in one unpaged list.
Result<std::vector<Candidate>> Templates(const Manager& manager, std::string_view) {
  auto reply = manager.Call(&Stub::AuditGetTemplateList, manager::Empty(), "%v");
  if (!reply) return reply.error();
  std::vector<Candidate> candidates;
  for (const auto& entry : reply->templates()) {
    candidates.push_back({entry.audit_id(), entry.audit_name()});
  }
  return candidates;
}

struct NameKind {
  std::string_view kind;
  Lister list;
};

// Every kind a flag can name (Flag::Names): the list call that gives its candidates, and the
// fields of an entry that are the value and the name shown beside it.
constexpr NameKind kNameKinds[] = {
    {"admin", Listed<&Stub::GetAdminUserList, kByName>([](const auto& entry) {
       return Candidate{entry.username(), ""};
     })},
    {"user", Listed<&Stub::GetRegularUserList, kByName>([](const auto& entry) {
       return Candidate{entry.username(), ""};
     })},
    {"user-group", Listed<&Stub::GetUserGroupList, kByName>([](const auto& entry) {
       return Candidate{entry.group_name(), ""};
     })},
    {"network", Listed<&Stub::GetNetworkList, kByName>([](const auto& entry) {
       return Candidate{entry.network_name(), ""};
     })},
    {"network-id", Listed<&Stub::GetNetworkList, kUnfiltered>([](const auto& entry) {
       return Candidate{entry.network_id(), entry.network_name()};
     })},
    {"network-group-id", Listed<&Stub::GetNetworkGroupList, kUnfiltered>([](const auto& entry) {
       return Candidate{entry.group_id(), entry.group_name()};
     })},
    // A listed node's `id` is its activation code (empty until it is activated).
    {"service-node", Listed<&Stub::GetServiceNodeList, kUnfiltered>([](const auto& entry) {
       return Candidate{entry.id(), entry.config().service_name()};
     })},
    {"template", Templates},
};

// A kind ending in "-list" is a comma-separated list of the kind before it.
constexpr std::string_view kListSuffix = "-list";

const NameKind* FindKind(std::string_view kind) {
  for (const auto& entry : kNameKinds) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

// What TAB is given at most. A shell takes minutes over one name of a megabyte, and nobody types
// a name of more than a line: a longer one is left out, and so is a list of more candidates than
// anybody reads, so that TAB answers at once whatever the manager holds.
constexpr size_t kMaxNameBytes = 256;
constexpr size_t kMaxCandidates = 1000;

// Names that would break a completion line or act on the terminal (blanks, control characters,
// bidirectional controls) are left out, and so are names too long to type.
bool Offerable(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  return !NeedsTerminalEscape(name);
}

// A description keeps its blanks; control characters (a tab or a newline would break the line,
// others act on the terminal) and bidirectional controls become blanks. A long one is cut at a
// character boundary and ends in "...".
std::string Describable(std::string_view name) {
  if (name.size() > kMaxNameBytes) {
    return BlankControls(name.substr(0, CharacterCut(name, kMaxNameBytes))) + "...";
  }
  return BlankControls(name);
}

}  // namespace

bool IsNameKind(std::string_view kind) {
  if (kind.ends_with(kListSuffix)) kind.remove_suffix(kListSuffix.size());
  return FindKind(kind) != nullptr;
}

std::unique_ptr<Command> newCompleteNamesCmd() {
  auto cmd = std::make_unique<Command>("__names", "Names the manager holds, for completion");
  cmd->hidden = true;
  Command* self = cmd.get();
  cmd->run = [self]() -> MaybeError {
    const auto& args = self->args();
    if (args.empty()) return {};
    std::string kind = args[0];
    std::string prefix = args.size() > 1 ? args[1] : "";
    // A kind ending in "-list" is a comma-separated list of them: the last item is completed,
    // the ones before it are kept in front of each candidate and not offered again.
    std::string head;
    if (kind.ends_with(kListSuffix)) {
      kind.resize(kind.size() - kListSuffix.size());
      const size_t comma = prefix.rfind(',');
      if (comma != std::string::npos) {
        head = prefix.substr(0, comma + 1);
        prefix.erase(0, comma + 1);
      }
    }
    // Without a saved login there is nothing to offer; the login is only read.
    const NameKind* known = FindKind(kind);
    if (known == nullptr) return {};
    auto manager = Manager::LoggedIn();
    if (!manager) return {};
    // A manager that does not answer must not freeze the shell: a short wait, then nothing.
    auto candidates = known->list(manager->WithDeadline(kAnswerWithin), prefix);
    if (!candidates) return {};
    std::string out;
    size_t offered = 0;
    for (const auto& [value, name] : *candidates) {
      if (!Offerable(value) || !value.starts_with(prefix)) continue;
      if (("," + head).find("," + value + ",") != std::string::npos) continue;  // listed already
      if (++offered > kMaxCandidates) return {};
      out += head + value;
      if (!name.empty()) out += "\t" + Describable(name);
      out += "\n";
    }
    Print(out);
    return {};
  };
  return cmd;
}

}  // namespace redidore
