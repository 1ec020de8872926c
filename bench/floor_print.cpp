/*
 * Renders manager list replies as aligned text, working from the reply's own strings as views
 * wherever it can. A list function builds an Out over the sink, writes a heading with totals,
 * hands a row producer to PrintTable, adds the page line and ends with Finish, which flushes or
 * returns the text. PrintTable runs the producer twice over one Table, so the producer must emit
 * identical cells in both passes and reset its scratch strings for each row. Audit logs skip the
 * table and go straight to Out, and the template list has no page line.
 */
#include "bench/floor_print.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <vector>

namespace floorprint {

namespace {

// Output collected in a string and handed to the sink every 64 KiB.
class Out {
 public:
  explicit Out(Sink sink) : sink_(sink) {}
  void Put(std::string_view text) { buf_.append(text); }
  void Put(char c) { buf_.push_back(c); }
  // The largest 64-bit value has 20 digits, so 24 bytes always suffice and the error code of
  // to_chars needs no check. Its ptr is one past the last digit, which is the end of the range to
  // append; no terminator is written.
  void Number(uint64_t value) {
    char digits[24];
    buf_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  void Spaces(size_t n) { buf_.append(n, ' '); }
  // Draining is tested only here, at the end of a line or log entry, so a piece never stops in the
  // middle of one and may exceed 64 KiB by what was added since the last test. Without a sink the
  // buffer simply keeps growing.
  void LineDone() {
    if (sink_ != nullptr && buf_.size() >= 64 * 1024) Drain();
  }
  // Must be the last call on this object: it moves the buffer out when there is no sink, and
  // otherwise hands over whatever stayed below the 64 KiB mark.
  std::string Finish() {
    if (sink_ == nullptr) return std::move(buf_);
    Drain();
    return {};
  }

 private:
  // The sink gets a view of buf_ that is cleared right after the call, so it has to use or copy
  // the text before it returns.
  void Drain() {
    if (!buf_.empty()) sink_(buf_);
    buf_.clear();
  }
  Sink sink_;
  std::string buf_;
};

// Counts every byte except UTF-8 continuation bytes, which have the bit pattern 10xxxxxx. The euro
// sign, bytes E2 82 AC, therefore counts as 1. A double-width character also counts as 1.
size_t CodePoints(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The view points into the caller's buffer, so it lasts only until that buffer is written again.
// Two numbers on the same line need two buffers.
std::string_view Digits(char (&buf)[24], uint64_t value) {
  return {buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf)};
}

// Lines of tab-terminated cells plus a trailing text. A column block is a run of consecutive
// lines that all have a cell in that column, as wide as its widest cell plus 2. The lines are
// produced twice: once to measure, once to write.
class Table {
 public:
  // Cells of all lines lie one after another in widths_, and start_ records where each line
  // begins. With lines of 3 and 2 cells, start_ is 0, 3 and the next line would begin at 5.
  void Measure(std::span<const std::string_view> cells) {
    start_.push_back(static_cast<uint32_t>(widths_.size()));
    for (auto cell : cells) widths_.push_back(static_cast<uint32_t>(CodePoints(cell)));
  }

  void Layout() {
    // A closing entry lets the cell count of line i be read as start_[i + 1] - start_[i] for the
    // last line too. Layout must therefore run once, after the last Measure and before the first
    // Write.
    start_.push_back(static_cast<uint32_t>(widths_.size()));
    const size_t lines = start_.size() - 1;
    size_t columns = 0;
    for (size_t i = 0; i < lines; ++i) {
      columns = std::max<size_t>(columns, start_[i + 1] - start_[i]);
    }
    // The copy only gives pad_ its size; the loops below overwrite each entry, since each cell
    // belongs to exactly one block of its column.
    pad_ = widths_;
    for (size_t c = 0; c < columns; ++c) {
      for (size_t i = 0; i < lines;) {
        // A line too short for column c ends the block above it, so cells below it get a width of
        // their own.
        if (start_[i + 1] - start_[i] <= c) {
          ++i;
          continue;
        }
        size_t end = i;
        uint32_t width = 0;
        // Finds the end of the block and its widest cell in one go. Widths 8, 8 and 20 give 22 for
        // all three, so the 8-wide heading is followed by 14 blanks.
        for (; end < lines && start_[end + 1] - start_[end] > c; ++end) {
          width = std::max(width, widths_[start_[end] + c]);
        }
        for (; i < end; ++i) pad_[start_[i] + c] = width + 2;
      }
    }
  }

  // Takes its widths from the next line in measuring order, whatever the cells hold. A line that
  // differs from the one measured would be padded with the wrong figures, or index past the end of
  // pad_.
  void Write(Out& out, std::span<const std::string_view> cells, std::string_view trailing) {
    const size_t first = start_[line_++];
    for (size_t j = 0; j < cells.size(); ++j) {
      out.Put(cells[j]);
      // Never below 2, because the padded width is the block's maximum plus 2.
      out.Spaces(pad_[first + j] - widths_[first + j]);
    }
    // The trailing text is neither measured nor padded, so a long last column doesn't widen
    // anything.
    out.Put(trailing);
    out.Put('\n');
    out.LineDone();
  }

 private:
  // start_ holds one index per line plus the closing one; widths_ and pad_ run in parallel, one
  // entry per cell, with the bare and the padded width.
  std::vector<uint32_t> start_, widths_, pad_;
  // Index of the line that the next Write call belongs to.
  size_t line_ = 0;
};

// `lines(emit)` calls emit(cells, trailing) for every line in order, the same each time.
template <typename Lines>
void PrintTable(Out& out, Lines lines) {
  // The two passes pass different lambda types as `emit`, which is why the producers take it as
  // `auto`. The first pass ignores the trailing text and touches no output.
  Table table;
  lines([&](std::span<const std::string_view> cells, std::string_view) { table.Measure(cells); });
  table.Layout();
  lines([&](std::span<const std::string_view> cells, std::string_view trailing) {
    table.Write(out, cells, trailing);
  });
}

void PageLine(Out& out, uint64_t page, uint64_t total, uint64_t divisor, uint64_t pageSize) {
  out.Put("\nPage ");
  out.Number(page);
  out.Put(" of ");
  // Rounds up without adding to total first, which could overflow: 101 entries at 50 per page give
  // 2 with remainder 1, so 3 pages. A zero divisor prints 0 pages instead of dividing.
  out.Number(divisor == 0 ? 0 : total / divisor + (total % divisor != 0 ? 1 : 0));
  out.Put(" (Page Size: ");
  out.Number(pageSize);
  out.Put(")\n");
}

void Counts(Out& out, std::string_view what, const Web::CommonData::ListBase& base) {
  out.Put("\nTotal ");
  out.Put(what);
  out.Put(": ");
  out.Number(base.total_user());
  out.Put(" | Active ");
  out.Put(what);
  out.Put(": ");
  out.Number(base.activated_user());
  out.Put(" | Online ");
  out.Put(what);
  out.Put(": ");
  out.Number(base.online_user());
  out.Put("\n\n");
}

void Total(Out& out, std::string_view what, uint64_t total) {
  out.Put("\nTotal ");
  out.Put(what);
  out.Put(": ");
  out.Number(total);
  out.Put("\n\n");
}

// "[a b c]".
template <typename Items>
void ListText(std::string& out, const Items& items) {
  // Appends without clearing, so callers empty the string first. No items give "[]", and items are
  // copied without quoting or escaping.
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(item);
  }
  out.push_back(']');
}

// A quoted text field of the one-line message form: `name: "value" `.
void Field(std::string& out, std::string_view name, const std::string& value) {
  // An empty value drops the whole field, name included.
  if (value.empty()) return;
  out.append(name);
  out.append(": \"");
  // Reading the bytes as unsigned keeps those from 0x80 up out of the control character test
  // below, so UTF-8 text passes through unchanged.
  for (unsigned char c : value) {
    switch (c) {
      case '\n': out.append("\\n", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '"': out.append("\\\"", 2); break;
      case '\'': out.append("\\'", 2); break;
      case '\\': out.append("\\\\", 2); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Three octal digits, always: 0x1B becomes \033 and 0x7F becomes \177. The fixed length
          // keeps a digit that follows in the text from being read as part of the escape.
          const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                                static_cast<char>('0' + ((c >> 3) & 7)),
                                static_cast<char>('0' + (c & 7))};
          out.append(octal, 4);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.append("\" ");
}

// `from` marks where the current message begins, so the blank that separates it from the previous
// item survives even if the message itself is empty.
void TrimBlanks(std::string& out, size_t from) {
  while (out.size() > from && out.back() == ' ') out.pop_back();
}

}  // namespace

std::string AdminList(const Web::AdminUser::ListFilterResponse& reply, uint64_t pageSize,
                      Sink sink) {
  Out out(sink);
  Counts(out, "Admins", reply.base_info());
  PrintTable(out, [&](auto emit) {
    constexpr std::string_view header[] = {"USERNAME", "STATUS", "TYPE"};
    constexpr std::string_view rule[] = {"--------", "------", "----"};
    emit(header, "DEVICES");
    emit(rule, "-------");
    // Both number cells are alive during the same emit call, hence two buffers.
    char type[24], devices[24];
    for (const auto& admin : reply.data()) {
      const std::string_view cells[] = {admin.username(), admin.user_status(),
                                        Digits(type, admin.permission())};
      emit(cells, Digits(devices, admin.device()));
    }
  });
  // The page count divides by the size asked for and falls back to the reply's size when that is
  // 0, while the size printed is the reply's. The total comes from base_info, not from the reply's
  // own total field.
  PageLine(out, reply.page(), reply.base_info().total_user(),
           pageSize != 0 ? pageSize : reply.page_size(), reply.page_size());
  return out.Finish();
}

std::string UserList(const Web::RegularUser::ListFilterResponse& reply, uint64_t pageSize,
                     Sink sink) {
  Out out(sink);
  Counts(out, "Users", reply.base_info());
  PrintTable(out, [&](auto emit) {
    constexpr std::string_view header[] = {"USERNAME", "GROUP", "STATUS", "TYPE", "DEVICES"};
    constexpr std::string_view rule[] = {"--------", "-----", "------", "----", "-------"};
    emit(header, "EXPIRE TIME");
    emit(rule, "-----------");
    char devices[24];
    for (const auto& user : reply.data()) {
      const std::string_view cells[] = {user.username(), user.user_group(), user.user_status(),
                                        user.user_type(), Digits(devices, user.device())};
      // A user without an expire time gets a line that ends in the padding of the DEVICES cell.
      emit(cells, user.expire_time());
    }
  });
  PageLine(out, reply.page(), reply.base_info().total_user(),
           pageSize != 0 ? pageSize : reply.page_size(), reply.page_size());
  return out.Finish();
}

std::string UserGroupList(const Web::UserGroup::ListFilterResponse& reply, uint64_t, Sink sink) {
  Out out(sink);
  Total(out, "User Groups", reply.total());
  // Declared outside the producer so that their memory is reused across rows and passes. The cells
  // are views into them, valid until the next row rewrites them.
  std::string groups, users;
  PrintTable(out, [&](auto emit) {
    constexpr std::string_view header[] = {"GROUP NAME", "NETWORK GROUP"};
    constexpr std::string_view rule[] = {"----------", "-------------"};
    emit(header, "USERS");
    emit(rule, "-----");
    for (const auto& group : reply.data()) {
      // Assigning rather than appending throws away the previous row's text.
      groups.assign(1, '[');
      for (int i = 0; i < group.network_groups_size(); ++i) {
        const auto& g = group.network_groups(i);
        if (i > 0) groups.push_back(' ');
        const size_t from = groups.size();
        Field(groups, "network_group_id", g.network_group_id());
        Field(groups, "network_group_name", g.network_group_name());
        for (const auto& n : g.networks()) {
          // Nested networks are written in braces inside the group, for example: network_group_id:
          // "100000" networks: { network_id: "200000" network_name: "office-lan-0000" }.
          groups.append("networks: { ");
          Field(groups, "network_id", n.network_id());
          Field(groups, "network_name", n.network_name());
          groups.append("} ");
        }
        TrimBlanks(groups, from);
      }
      groups.push_back(']');
      users.assign(1, '[');
      for (int i = 0; i < group.group_users_size(); ++i) {
        if (i > 0) users.push_back(' ');
        const size_t from = users.size();
        Field(users, "username", group.group_users(i).username());
        TrimBlanks(users, from);
      }
      users.push_back(']');
      // The users are a third cell here, but the heading passes USERS as trailing text. That
      // column's block thus starts below the heading and still lines up, as the first two columns
      // share their widths.
      const std::string_view cells[] = {group.group_name(), groups, users};
      emit(cells, "");
    }
  });
  PageLine(out, reply.page(), reply.total(), reply.page_size(), reply.page_size());
  return out.Finish();
}

std::string NetworkList(const Web::Network::ListFilterResponse& reply, uint64_t pageSize,
                        Sink sink) {
  Out out(sink);
  Total(out, "Networks", reply.total());
  std::string routed;
  PrintTable(out, [&](auto emit) {
    constexpr std::string_view header[] = {"NETWORK ID", "NETWORK NAME", "NETWORK PROP",
                                           "NETWORK GROUP", "ROUTED NETWORKS"};
    constexpr std::string_view rule[] = {"----------", "------------", "------------",
                                         "-------------", "---------------"};
    emit(header, "ACTIVE SN NUM");
    emit(rule, "-------------");
    char active[24];
    for (const auto& network : reply.data()) {
      routed.clear();
      ListText(routed, network.routed_networks());
      const std::string_view cells[] = {network.network_id(), network.network_name(),
                                        network.network_prop(), network.network_group(), routed};
      emit(cells, Digits(active, network.avail_service_num()));
    }
  });
  // Here the reply's page size comes first and the requested one is the fallback, the reverse of
  // AdminList. With 45 entries, 50 requested and 10 in the reply, this gives 5 pages where
  // AdminList would give 1.
  PageLine(out, reply.page(), reply.total(), reply.page_size() != 0 ? reply.page_size() : pageSize,
           reply.page_size());
  return out.Finish();
}

std::string NetworkGroupList(const Web::NetworkGroup::ListFilterResponse& reply, uint64_t pageSize,
                             Sink sink) {
  Out out(sink);
  Total(out, "Network Groups", reply.total());
  std::vector<std::string_view> cells;
  PrintTable(out, [&](auto emit) {
    constexpr std::string_view header[] = {"GROUP NAME", "GROUP ID"};
    constexpr std::string_view rule[] = {"----------", "--------"};
    emit(header, "NETWORK NAME");
    emit(rule, "------------");
    for (const auto& group : reply.data()) {
      // Each group has two cells plus one per network, so line lengths differ. A group without
      // networks has no third cell and splits the name columns into separate blocks.
      cells.assign({group.group_name(), group.group_id()});
      for (const auto& network : group.networks()) cells.push_back(network.network_name());
      emit(cells, "");
    }
  });
  PageLine(out, reply.page(), reply.total(), reply.page_size() != 0 ? reply.page_size() : pageSize,
           reply.page_size());
  return out.Finish();
}

std::string ServiceNodeList(const Web::ServiceNode::ListFilterResponse& reply, uint64_t pageSize,
                            Sink sink) {
  Out out(sink);
  Total(out, "Service Nodes", reply.total());
  std::string joined, routed;
  PrintTable(out, [&](auto emit) {
    constexpr std::string_view header[] = {"NODE NAME", "SERVICE NODE ID", "IP ADDRESS",
                                           "JOINED NETWORK", "SERVING NETWORK"};
    constexpr std::string_view rule[] = {"---------", "---------------", "----------",
                                         "--------------", "---------------"};
    emit(header, "STATUS");
    emit(rule, "------");
    for (const auto& node : reply.data()) {
      const auto& config = node.config();
      joined.clear();
      ListText(joined, config.joined_networks());
      routed.clear();
      ListText(routed, config.routed_networks());
      // Both branches of the id choice are made string_view explicitly. A bare literal beside a
      // std::string would produce a temporary string, and the view stored in the cell would
      // dangle.
      const std::string_view cells[] = {
          config.service_name(),
          node.id().empty() ? std::string_view("N/A, Inactive SN") : std::string_view(node.id()),
          config.service_address(), joined, routed};
      emit(cells, node.node_status());
    }
  });
  PageLine(out, reply.page(), reply.total(), pageSize != 0 ? pageSize : reply.page_size(),
           reply.page_size());
  return out.Finish();
}

std::string AuditLogList(const Web::Audit::ListFilterResponse& reply, uint64_t pageSize,
                         Sink sink) {
  Out out(sink);
  Total(out, "Logs", reply.total());
  // Depends on the reported total, not on how many logs the reply carries.
  if (reply.total() == 0) out.Put("No logs available under current filter.\n");
  // Writes items straight to the output with commas and no brackets, which needs no scratch string
  // because nothing has to be measured.
  const auto joined = [&](const auto& items) {
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out.Put(',');
      out.Put(items[i]);
    }
  };
  for (const auto& log : reply.logs()) {
    out.Put("--------------------------------------------------\nDEVICE: ");
    out.Put(log.device());
    out.Put("\nUSERNAME: ");
    out.Put(log.username());
    out.Put(" | USER TYPE: ");
    joined(log.user_types());
    out.Put("\nOPERATION: ");
    out.Put(log.operation());
    out.Put(" | OBJECT: ");
    out.Put(log.object());
    out.Put("\nEVENT TYPE: ");
    joined(log.event_types());
    out.Put(" | RISK LEVEL: ");
    joined(log.risk_levels());
    out.Put("\nOPERATION RESULT: ");
    out.Put(log.operation_result());
    out.Put("\nOVERVIEW: ");
    out.Put(log.overview());
    out.Put("\nDETAIL: ");
    out.Put(log.detail());
    out.Put("\nLOG TIME: ");
    out.Put(log.log_time());
    out.Put('\n');
    // Called once per entry, not per printed line, so a log entry is never split between two
    // pieces.
    out.LineDone();
  }
  PageLine(out, reply.page(), reply.total(), pageSize != 0 ? pageSize : reply.page_size(),
           reply.page_size());
  return out.Finish();
}

std::string AuditTemplateList(const Web::Audit::TemplateListResponse& reply, Sink sink) {
  Out out(sink);
  out.Put("\nAudit templates: \n\n");
  std::string userTypes, eventTypes, riskLevels;
  PrintTable(out, [&](auto emit) {
    constexpr std::string_view header[] = {"ID",         "TEMPLATE NAME", "USER",
                                           "USER TYPES", "EVENT TYPES",   "RISK LEVELS"};
    constexpr std::string_view rule[] = {"--",         "-------------", "----",
                                         "----------", "-----------",   "-----------"};
    emit(header, "TIME RANGE");
    emit(rule, "----------");
    for (const auto& t : reply.templates()) {
      userTypes.clear();
      ListText(userTypes, t.user_types());
      eventTypes.clear();
      ListText(eventTypes, t.event_types());
      riskLevels.clear();
      ListText(riskLevels, t.risk_levels());
      // An unset time range reads as protobuf's default message, whose type is empty, and is shown
      // as "threeDays". For a custom range only the type is printed, not its bounds.
      const std::string& span = t.time_range().type();
      const std::string_view cells[] = {
          t.audit_id(),
          t.audit_name(),
          t.username(),
          userTypes,
          eventTypes,
          riskLevels,
          span.empty() ? std::string_view("threeDays") : std::string_view(span)};
      emit(cells, "");
    }
  });
  return out.Finish();
}

}  // namespace floorprint
