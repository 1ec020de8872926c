// The sandbox's service: networks and network groups.

#include "sandbox/service.h"

#include <regex>

namespace sandbox {

namespace {

bool ValidPrefix(const std::string& text) {
  static const std::regex pattern(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})/(\d{1,2})$)");
  std::smatch m;
  if (text.size() > 18 || !std::regex_match(text, m, pattern)) return false;
  for (int i = 1; i <= 4; ++i) {
    if (std::stoi(m[i]) > 255) return false;
  }
  return std::stoi(m[5]) <= 32;
}

bool PrivatePrefix(const std::string& text) {
  return text.starts_with("10.") || text.starts_with("192.168.") ||
         std::regex_search(text, std::regex(R"(^172\.(1[6-9]|2\d|3[01])\.)"));
}

// Stops at the first bad prefix and names it in the refusal. Both CreateNetwork and UpdateNetwork
// run this before they derive anything from the list.
Status CheckRouted(const google::protobuf::RepeatedPtrField<std::string>& routed) {
  if (routed.empty()) return Invalid("a network needs at least one routed network");
  for (const auto& prefix : routed) {
    if (!ValidPrefix(prefix)) {
      return Invalid("invalid routed network '" + Quoted(prefix) +
                     "', use an address with its prefix length, such as 10.0.0.0/16");
    }
  }
  return Status::OK;
}

std::string Prop(const google::protobuf::RepeatedPtrField<std::string>& routed) {
  return std::all_of(routed.begin(), routed.end(), PrivatePrefix) ? "private" : "public";
}

}  // namespace

// `self` is the network being renamed, or null for a new one. It is compared by address, so it
// must point into state_.networks and not at a copy; that lets a network keep its own name in an
// update.
Status Service::CheckNetworkName(const std::string& name, const Network* self) {
  if (name.empty() || name.size() > 64) return Invalid("a network name has 1 to 64 characters");
  for (const auto& n : state_.networks) {
    if (n.name == name && &n != self) return Taken("network " + Quoted(name) + " already exists");
  }
  return Status::OK;
}

Status Service::GetEncryptionList(grpc::ServerContext* c, const manager::Empty* q,
                                  WM::Encryption::AlgorithmResponse* r) {
  return Serve(c, "GetEncryptionList", Rule::Privileged, *q, [&](Call&) {
    for (const auto& name : state_.encryption) r->add_algorithm(name);
    return Status::OK;
  });
}

Status Service::CreateNetwork(grpc::ServerContext* c, const WM::Network::CreateRequest* q,
                              WM::Network::Id* r) {
  // Every check comes before the first change, so a refused call leaves the state as it was and
  // uses up no id.
  return Serve(c, "CreateNetwork", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->network_name();
    if (Status s = CheckNetworkName(q->network_name(), nullptr); !s.ok()) return s;
    if (Status s = CheckRouted(q->routed_networks()); !s.ok()) return s;
    if (std::find(state_.encryption.begin(), state_.encryption.end(), q->encryption_algo()) ==
        state_.encryption.end()) {
      return Invalid("unknown encryption algorithm '" + Quoted(q->encryption_algo()) + "'");
    }
    // An empty group id is allowed and leaves the network in no group.
    if (!q->group_id().empty() && FindNetworkGroup(q->group_id()) == nullptr) {
      return Missing("network group " + Quoted(q->group_id()) + " not exist");
    }
    if (Status s = Room(state_.networks.size(), 1, kMaxGroups, "networks"); !s.ok()) return s;
    // The id comes from a counter, not from the list's size, so deleting a network does not make
    // its id available to the next one.
    const std::string id = std::to_string(state_.nextNetwork++);
    // The values are matched to Network's fields by position, so this order must follow the
    // struct. The push may also move the vector's elements, so no pointer from FindNetwork may be
    // used across it.
    state_.networks.push_back({id,
                               q->network_name(),
                               Prop(q->routed_networks()),
                               {q->routed_networks().begin(), q->routed_networks().end()},
                               q->encryption_algo(),
                               q->group_id()});
    Touch(Table::Networks, id);
    r->set_network_id(id);
    return Status::OK;
  });
}

Status Service::DeleteNetwork(grpc::ServerContext* c, const WM::Network::Id* q, manager::Empty*) {
  return Serve(c, "DeleteNetwork", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->network_id();
    if (FindNetwork(q->network_id()) == nullptr) {
      return Missing("network " + Quoted(q->network_id()) + " not exist");
    }
    // A node blocks the deletion whatever its status, online or not. Groups need no such check:
    // membership is stored in the network itself and goes with it.
    for (const auto& node : state_.serviceNodes) {
      if (Has(node.config.joined_networks(), q->network_id())) {
        return Refused("network " + Quoted(q->network_id()) + " is still served by service node " +
                       node.config.service_name());
      }
    }
    std::erase_if(state_.networks, [&](const Network& n) { return n.id == q->network_id(); });
    // The entry is already erased, so the key has to come from the request.
    Touch(Table::Networks, q->network_id());
    return Status::OK;
  });
}

// An empty name, algorithm or group id keeps the present value, so this call can move a network to
// another group but cannot take it out of its group.
Status Service::UpdateNetwork(grpc::ServerContext* c, const WM::Network::UpdateRequest* q,
                              manager::Empty*) {
  return Serve(c, "UpdateNetwork", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->network_id();
    Network* network = FindNetwork(q->network_id());
    if (network == nullptr) return Missing("network " + Quoted(q->network_id()) + " not exist");
    if (!q->network_name().empty()) {
      if (Status s = CheckNetworkName(q->network_name(), network); !s.ok()) return s;
    }
    // The routed networks are the exception to "empty keeps": the caller sends the full list each
    // time, and an empty one is refused.
    if (Status s = CheckRouted(q->routed_networks()); !s.ok()) return s;
    if (!q->encryption_algo().empty() &&
        std::find(state_.encryption.begin(), state_.encryption.end(), q->encryption_algo()) ==
            state_.encryption.end()) {
      return Invalid("unknown encryption algorithm '" + Quoted(q->encryption_algo()) + "'");
    }
    if (!q->group_id().empty() && FindNetworkGroup(q->group_id()) == nullptr) {
      return Missing("network group " + Quoted(q->group_id()) + " not exist");
    }
    // From here on nothing can be refused, so an update is applied whole or not at all. The
    // property is derived from the routed networks and must be set again whenever they change.
    if (!q->network_name().empty()) network->name = q->network_name();
    network->routed.assign(q->routed_networks().begin(), q->routed_networks().end());
    network->prop = Prop(q->routed_networks());
    if (!q->encryption_algo().empty()) network->encryption = q->encryption_algo();
    if (!q->group_id().empty()) network->groupId = q->group_id();
    Touch(Table::Networks, network->id);
    return Status::OK;
  });
}

Status Service::GetNetworkList(grpc::ServerContext* c, const WM::Network::ListFilterRequest* q,
                               WM::Network::ListFilterResponse* r) {
  return Serve(c, "GetNetworkList", Rule::Privileged, *q, [&](Call&) {
    const std::string prop = Trim(q->network_prop());
    std::vector<const Network*> matching;
    // The filters add up: a network must pass each one that is set. Groups are matched by id, the
    // name by substring, and the property by the exact word, "private" or "public".
    for (const auto& n : state_.networks) {
      if (!Contains(n.name, q->filter_name())) continue;
      if (!q->network_groups().empty() && !Has(q->network_groups(), n.groupId)) continue;
      if (!prop.empty() && n.prop != prop) continue;
      matching.push_back(&n);
    }
    // The page is a view into `matching`, which must stay alive and unchanged while it is read.
    // With 25 matches and size 10, page 3 holds the last 5 and page 4 is empty, not an error.
    const auto page = Page(q->page(), q->page_size(), matching);
    if (!page) return page.error();
    // The total counts the matches on all pages, not the entries returned.
    r->set_total(matching.size());
    r->set_page(q->page());
    r->set_page_size(q->page_size());
    for (const Network* n : *page) {
      auto* d = r->add_data();
      d->set_network_id(n->id);
      d->set_network_name(n->name);
      d->set_network_prop(n->prop);
      if (const NetworkGroup* g = FindNetworkGroup(n->groupId)) d->set_network_group(g->name);
      // Counted anew from the service nodes on each call: with three nodes joined and two of them
      // "online", the network shows 2 available of 3.
      std::uint32_t available = 0, total = 0;
      for (const auto& node : state_.serviceNodes) {
        if (!Has(node.config.joined_networks(), n->id)) continue;
        ++total;
        if (node.status == "online") ++available;
      }
      d->set_avail_service_num(available);
      d->set_total_service_num(total);
      for (const auto& prefix : n->routed) d->add_routed_networks(prefix);
      d->set_encryption_algo(n->encryption);
      d->set_group_id(n->groupId);
    }
    // The choices cover all groups, whatever the filters and the page, so a caller can widen or
    // change the filter from any answer.
    for (const auto& g : state_.networkGroups) {
      AddChoice(r->mutable_filter_network_groups(), g.id, g.name);
    }
    return Status::OK;
  });
}

Status Service::CheckNetworkGroupName(const std::string& name, const NetworkGroup* self) {
  if (name.empty() || name.size() > 64) {
    return Invalid("a network group name has 1 to 64 characters");
  }
  for (const auto& g : state_.networkGroups) {
    if (g.name == name && &g != self)
      return Taken("network group " + Quoted(name) + " already exists");
  }
  return Status::OK;
}

// An empty list passes, and so does an id given twice.
Status Service::CheckNetworks(const google::protobuf::RepeatedPtrField<std::string>& ids) {
  for (const auto& id : ids) {
    if (FindNetwork(id) == nullptr) return Missing("network " + Quoted(id) + " not exist");
  }
  return Status::OK;
}

Status Service::CreateNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::CreateRequest* q,
                                   WM::NetworkGroup::GroupId* r) {
  return Serve(c, "CreateNetworkGroup", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->group_name();
    if (Status s = CheckNetworkGroupName(q->group_name(), nullptr); !s.ok()) return s;
    if (Status s = CheckNetworks(q->networks()); !s.ok()) return s;
    if (Status s = Room(state_.networkGroups.size(), 1, kMaxGroups, "network groups"); !s.ok()) {
      return s;
    }
    const std::string id = std::to_string(state_.nextNetworkGroup++);
    state_.networkGroups.push_back({id, q->group_name()});
    Touch(Table::NetworkGroups, id);
    // A group holds no list of its networks; each network carries one group id. Listing a network
    // here therefore takes it out of any group it was in.
    for (auto& n : state_.networks) {
      if (!Has(q->networks(), n.id)) continue;
      n.groupId = id;
      Touch(Table::Networks, n.id);
    }
    r->set_group_id(id);
    return Status::OK;
  });
}

Status Service::DeleteNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::GroupId* q,
                                   manager::Empty*) {
  // Unlike a network, a group in use can be deleted: the references to it in networks and user
  // groups are removed first, so none is left pointing at a missing id.
  return Serve(c, "DeleteNetworkGroup", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->group_id();
    if (FindNetworkGroup(q->group_id()) == nullptr) {
      return Missing("network group " + Quoted(q->group_id()) + " not exist");
    }
    for (auto& n : state_.networks) {
      if (n.groupId != q->group_id()) continue;
      n.groupId.clear();
      Touch(Table::Networks, n.id);
    }
    for (auto& g : state_.userGroups) {
      // std::erase returns how many entries it removed, so only user groups that really changed
      // are touched; their key is the name, not an id.
      if (std::erase(g.networkGroups, q->group_id()) != 0) Touch(Table::UserGroups, g.name);
    }
    std::erase_if(state_.networkGroups,
                  [&](const NetworkGroup& g) { return g.id == q->group_id(); });
    Touch(Table::NetworkGroups, q->group_id());
    return Status::OK;
  });
}

// An empty name or network list leaves that part of the group as it is.
Status Service::UpdateNetworkGroup(grpc::ServerContext* c, const WM::NetworkGroup::UpdateRequest* q,
                                   manager::Empty*) {
  return Serve(c, "UpdateNetworkGroup", Rule::Privileged, *q, [&](Call& call) {
    call.object = q->group_id();
    NetworkGroup* group = FindNetworkGroup(q->group_id());
    if (group == nullptr) return Missing("network group " + Quoted(q->group_id()) + " not exist");
    if (!q->group_name().empty()) {
      if (Status s = CheckNetworkGroupName(q->group_name(), group); !s.ok()) return s;
    }
    if (Status s = CheckNetworks(q->networks()); !s.ok()) return s;
    if (!q->group_name().empty()) group->name = q->group_name();
    Touch(Table::NetworkGroups, group->id);
    // A list that is not empty is the complete new membership. If group 5 holds networks 1 and 2
    // and the request lists 2 and 3, network 1 ends up in no group, 2 stays untouched and 3 joins.
    if (!q->networks().empty()) {
      for (auto& n : state_.networks) {
        // This must be a copy, since the branches below overwrite groupId before the comparison.
        const std::string before = n.groupId;
        if (Has(q->networks(), n.id)) {
          n.groupId = group->id;
        } else if (n.groupId == group->id) {
          n.groupId.clear();
        }
        if (n.groupId != before) Touch(Table::Networks, n.id);
      }
    }
    return Status::OK;
  });
}

Status Service::GetNetworkGroupList(grpc::ServerContext* c,
                                    const WM::NetworkGroup::ListFilterRequest* q,
                                    WM::NetworkGroup::ListFilterResponse* r) {
  return Serve(c, "GetNetworkGroupList", Rule::Privileged, *q, [&](Call&) {
    std::vector<const NetworkGroup*> matching;
    for (const auto& g : state_.networkGroups) {
      if (!Contains(g.name, q->filter_name())) continue;
      // A group passes when it holds at least one of the listed networks, so a group without
      // networks drops out as soon as this filter is set.
      if (!q->networks().empty() &&
          std::none_of(state_.networks.begin(), state_.networks.end(), [&](const Network& n) {
            return n.groupId == g.id && Has(q->networks(), n.id);
          })) {
        continue;
      }
      matching.push_back(&g);
    }
    const auto page = Page(q->page(), q->page_size(), matching);
    if (!page) return page.error();
    r->set_total(matching.size());
    r->set_page(q->page());
    r->set_page_size(q->page_size());
    for (const NetworkGroup* g : *page) {
      auto* d = r->add_data();
      d->set_group_id(g->id);
      d->set_group_name(g->name);
      // Members are found by scanning the networks, so they appear in the order of
      // state_.networks.
      for (const auto& n : state_.networks) {
        if (n.groupId != g->id) continue;
        auto* network = d->add_networks();
        network->set_network_id(n.id);
        network->set_network_name(n.name);
      }
    }
    for (const auto& n : state_.networks) AddChoice(r->mutable_filter_networks(), n.id, n.name);
    return Status::OK;
  });
}

}  // namespace sandbox
