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

Result<std::vector<Candidate>> Candidates(const Manager& manager, std::string_view kind,
                                          std::string_view prefix) {
  if (kind == "admin") {
    return List(manager, &Stub::GetAdminUserList, prefix, [](const auto& entry) {
      return Candidate{entry.username(), ""};
    });
  }
  if (kind == "user") {
    return List(manager, &Stub::GetRegularUserList, prefix, [](const auto& entry) {
      return Candidate{entry.username(), ""};
    });
  }
  if (kind == "user-group") {
    return List(manager, &Stub::GetUserGroupList, prefix, [](const auto& entry) {
      return Candidate{entry.group_name(), ""};
    });
  }
  if (kind == "network") {
    return List(manager, &Stub::GetNetworkList, prefix, [](const auto& entry) {
      return Candidate{entry.network_name(), ""};
    });
  }
  // The manager filters by name, not by ID: the first page unfiltered.
  if (kind == "network-id") {
    return List(manager, &Stub::GetNetworkList, "", [](const auto& entry) {
      return Candidate{entry.network_id(), entry.network_name()};
    });
  }
  if (kind == "network-group-id") {
    return List(manager, &Stub::GetNetworkGroupList, "", [](const auto& entry) {
      return Candidate{entry.group_id(), entry.group_name()};
    });
  }
  // A listed node's `id` is its activation code (empty until it is activated).
  if (kind == "service-node") {
    return List(manager, &Stub::GetServiceNodeList, "", [](const auto& entry) {
      return Candidate{entry.id(), entry.config().service_name()};
    });
  }
  if (kind == "template") {
    auto reply = manager.Call(&Stub::AuditGetTemplateList, manager::Empty(), "%v");
    if (!reply) return reply.error();
    std::vector<Candidate> candidates;
    for (const auto& entry : reply->templates()) {
      candidates.push_back({entry.audit_id(), entry.audit_name()});
    }
    return candidates;
  }
  return std::vector<Candidate>{};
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
    size_t end = kMaxNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return BlankControls(name.substr(0, end)) + "...";
  }
  return BlankControls(name);
}

}  // namespace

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
    if (kind.ends_with("-list")) {
      kind.resize(kind.size() - 5);
      const size_t comma = prefix.rfind(',');
      if (comma != std::string::npos) {
        head = prefix.substr(0, comma + 1);
        prefix.erase(0, comma + 1);
      }
    }
    // Without a saved login there is nothing to offer; the login is only read.
    auto manager = Manager::LoggedIn();
    if (!manager) return {};
    // A manager that does not answer must not freeze the shell: a short wait, then nothing.
    auto candidates = Candidates(manager->WithDeadline(kAnswerWithin), kind, prefix);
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
