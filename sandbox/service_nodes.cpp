// The sandbox's service: service nodes.

#include "sandbox/service.h"

#include <arpa/inet.h>

namespace sandbox {

// Answers the service-node calls from the node records in state_: listing, reading, editing,
// switching on and off, and clearing errors. The work of a call runs as a lambda handed to Serve;
// a call addressed by an id first finds its node, or answers NoNode. Calls that change a node edit
// its record in place and end with TouchNode, so their checks come before the first change. Config
// makes the configuration that replies carry: a copy of the stored one, its routed networks
// collected anew from the joined networks. Toggle holds the transition rule that the online and
// offline calls share.
WM::CommonData::ServiceNodeConfig Service::Config(const ServiceNode& node) {
  WM::CommonData::ServiceNodeConfig config = node.config;
  // Without this the loop would append to whatever routed networks the stored config holds;
  // cleared, the reply shows the networks as they are now.
  config.clear_routed_networks();
  for (const auto& id : config.joined_networks()) {
    if (const Network* n = FindNetwork(id)) {
      for (const auto& prefix : n->routed) config.add_routed_networks(prefix);
    }
  }
  return config;
}

Status Service::GetServiceNodeList(grpc::ServerContext* c,
                                   const WM::ServiceNode::ListFilterRequest* q,
                                   WM::ServiceNode::ListFilterResponse* r) {
  return Serve(c, "GetServiceNodeList", Rule::Any, *q, [&](Call&) {
    // When Words yields no set, the status does not filter at all.
    const auto statuses = Words(q->node_status());
    // Pointers into state_.serviceNodes, valid only while that vector is not resized; this call
    // neither adds nor removes nodes.
    std::vector<const ServiceNode*> matching;
    for (const auto& n : state_.serviceNodes) {
      if (!Contains(n.config.service_name(), q->filter_name())) continue;
      if (statuses && !statuses->contains(n.status)) continue;
      // A node passes if it joined at least one network asked for: with a filter of A and B, a
      // node in B and C stays and a node in C alone goes. A node in no network goes too, since
      // none_of is true of an empty range.
      if (!q->joined_networks().empty() &&
          std::none_of(n.config.joined_networks().begin(), n.config.joined_networks().end(),
                       [&](const std::string& id) { return Has(q->joined_networks(), id); })) {
        continue;
      }
      matching.push_back(&n);
    }
    const auto page = Page(q->page(), q->page_size(), matching);
    if (!page) return page.error();
    // Counts every match, not just the entries of this page, so that a client can work out the
    // number of pages.
    r->set_total(matching.size());
    r->set_page(q->page());
    r->set_page_size(q->page_size());
    for (const ServiceNode* n : *page) {
      auto* d = r->add_data();
      d->set_id(n->id);
      d->set_node_status(n->status);
      d->set_error_status(!n->errors.empty());
      // An empty current version never counts as outdated. Otherwise any difference does: the
      // texts are compared for equality, not for which is newer.
      d->set_version_update(!n->currentVersion.empty() && n->currentVersion != n->latestVersion);
      d->set_turn(n->status == "online");
      *d->mutable_config() = Config(*n);
      if (!n->id.empty()) *d->mutable_system_status() = n->system;
    }
    // The choices come from all networks and the fixed statuses, not from the matches, so a narrow
    // filter does not hide the others.
    for (const auto& n : state_.networks) AddChoice(r->mutable_filter_networks(), n.id, n.name);
    for (const char* s : {"online", "offline", "abnormal", "inactive"}) {
      AddChoice(r->mutable_filter_status(), s, s);
    }
    return Status::OK;
  });
}

Status Service::UpdateServiceNode(grpc::ServerContext* c, const WM::ServiceNode::UpdateRequest* q,
                                  manager::Empty*) {
  return Serve(c, "UpdateServiceNode", Rule::Any, *q, [&](Call& call) {
    // Set before the lookup, so the call names its object even when no such node is found.
    call.object = q->servicenode_id();
    ServiceNode* node = FindNode(q->servicenode_id());
    if (node == nullptr) return NoNode(q->servicenode_id());
    if (q->service_name().empty() || q->service_name().size() > 64) {
      return Invalid("a service node name has 1 to 64 characters");
    }
    // Room for an IPv6 address, the longer of the two forms. The bytes are not used: only whether
    // the text parses counts, which inet_pton reports as 1.
    unsigned char address[16];
    if (inet_pton(AF_INET, q->service_address().c_str(), address) != 1 &&
        inet_pton(AF_INET6, q->service_address().c_str(), address) != 1) {
      return Invalid("invalid IP address '" + Quoted(q->service_address()) + "'");
    }
    // Equal ends are a range of one port, so 5000-5000 passes, while 0-100 and 6000-5000 are
    // refused.
    if (q->port_range_start() < 1 || q->port_range_end() > 65535 ||
        q->port_range_start() > q->port_range_end()) {
      return Invalid("invalid port range " + std::to_string(q->port_range_start()) + "-" +
                     std::to_string(q->port_range_end()) +
                     ": ports are 1 to 65535, the start not above the end");
    }
    // The last check: nothing below it can refuse, so a refused request leaves the node as it was.
    if (Status s = CheckNetworks(q->joined_networks()); !s.ok()) return s;
    node->config.set_service_name(q->service_name());
    node->config.set_service_address(q->service_address());
    node->config.set_port_range_start(q->port_range_start());
    node->config.set_port_range_end(q->port_range_end());
    node->config.set_port_auto_change(q->port_auto_change());
    // Replaces the whole list, so a request without networks takes the node out of all of them.
    node->config.mutable_joined_networks()->CopyFrom(q->joined_networks());
    TouchNode(node);
    return Status::OK;
  });
}

Status Service::GetServiceNodeInfoByID(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                       WM::ServiceNode::InfoResponse* r) {
  return Serve(c, "GetServiceNodeInfoByID", Rule::Any, *q, [&](Call& call) {
    call.object = q->servicenode_id();
    const ServiceNode* node = FindNode(q->servicenode_id());
    if (node == nullptr) return NoNode(q->servicenode_id());
    r->set_id(node->id);
    r->set_status(node->status);
    // Only the first line of the errors goes out here: "a\nb" gives "a". Without a newline find
    // returns npos, and substr then takes the whole text.
    if (node->status == "abnormal")
      r->set_abnormal_info(node->errors.substr(0, node->errors.find('\n')));
    *r->mutable_config() = Config(*node);
    *r->mutable_system_status() = node->system;
    return Status::OK;
  });
}

// An "abnormal" node counts as on, and any status other than "online" and "abnormal" as off. So an
// "inactive" node can be brought online, but setting it offline is refused.
Status Service::Toggle(Call& call, const std::string& code, bool on) {
  call.object = code;
  ServiceNode* node = FindNode(code);
  if (node == nullptr) return NoNode(code);
  const bool isOn = node->status == "online" || node->status == "abnormal";
  if (isOn == on) {
    return Refused("service node " + Quoted(node->config.service_name()) + " is already " +
                   (on ? "online" : "offline"));
  }
  // Going offline keeps the errors, so a node that still has some comes back as "abnormal".
  node->status = on ? (node->errors.empty() ? "online" : "abnormal") : "offline";
  TouchNode(node);
  return Status::OK;
}

Status Service::BringServiceNodeOnline(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                       manager::Empty*) {
  return Serve(c, "BringServiceNodeOnline", Rule::Any, *q,
               [&](Call& call) { return Toggle(call, q->servicenode_id(), true); });
}

Status Service::SetServiceNodeOffline(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                      manager::Empty*) {
  return Serve(c, "SetServiceNodeOffline", Rule::Any, *q,
               [&](Call& call) { return Toggle(call, q->servicenode_id(), false); });
}

Status Service::GetServiceNodeErrInfo(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                      WM::ServiceNode::ErrorInfoResponse* r) {
  return Serve(c, "GetServiceNodeErrInfo", Rule::Any, *q, [&](Call& call) {
    call.object = q->servicenode_id();
    const ServiceNode* node = FindNode(q->servicenode_id());
    if (node == nullptr) return NoNode(q->servicenode_id());
    r->set_info(node->errors);
    return Status::OK;
  });
}

Status Service::ClearServiceNodeErrors(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                       manager::Empty*) {
  return Serve(c, "ClearServiceNodeErrors", Rule::Any, *q, [&](Call& call) {
    call.object = q->servicenode_id();
    ServiceNode* node = FindNode(q->servicenode_id());
    if (node == nullptr) return NoNode(q->servicenode_id());
    node->errors.clear();
    // "abnormal" means on with errors, so without them the node is "online". An offline node stays
    // offline.
    if (node->status == "abnormal") node->status = "online";
    TouchNode(node);
    return Status::OK;
  });
}

Status Service::GetServiceNodeVersionInfo(grpc::ServerContext* c, const WM::ServiceNode::ID* q,
                                          manager::Common::Version::UpdateResponse* r) {
  return Serve(c, "GetServiceNodeVersionInfo", Rule::Any, *q, [&](Call& call) {
    call.object = q->servicenode_id();
    const ServiceNode* node = FindNode(q->servicenode_id());
    if (node == nullptr) return NoNode(q->servicenode_id());
    r->set_current_version(node->currentVersion);
    r->set_latest_version(node->latestVersion);
    if (node->currentVersion != node->latestVersion) {
      r->set_need_update(true);
      r->add_features("faster handshakes");
      r->add_features("per-network traffic statistics");
      auto* step = r->add_steps();
      step->set_title("Download");
      step->set_content("Fetch the new release on the node");
      // Both commands build the archive's name from latestVersion, so what Download fetches is
      // what Install unpacks; a change of the name belongs in both.
      step->set_bash("curl -fsSLO https://updates.sandbox.test/node-" + node->latestVersion +
                     ".tar.gz");
      step = r->add_steps();
      step->set_title("Install");
      step->set_content("Unpack it and restart the node service");
      step->set_bash("tar -xzf node-" + node->latestVersion + ".tar.gz && systemctl restart node");
      r->add_notices("The node drops its connections for a few seconds while it restarts.");
    }
    return Status::OK;
  });
}

}  // namespace sandbox
