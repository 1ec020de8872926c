// The floor of the whole-process benchmark: the least a client can do for `admin list`. It
// opens the plaintext channel with the same keepalive settings, reads the token file, makes
// the one GetAdminUserList call with the authorization metadata and prints what `admin list`
// prints (totals line, aligned table, page line) with a formatter of its own for the four fixed
// columns, then ends without tearing anything down. No command framework, no pause.
//
// Usage: floor_client [PAGE_SIZE]   (default 50)

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "proto/manager/manager.grpc.pb.h"

namespace {

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "floor_client: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(1);
}

std::string AccessToken() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) Die("HOME is not set");
  std::ifstream in(std::string(home) + "/.config/VURUZIVU/tokens.json");
  if (!in) Die("no token file");
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object() || !doc.contains("access_token") || !doc["access_token"].is_string()) {
    Die("bad token file");
  }
  return doc["access_token"].get<std::string>();
}

size_t CodePoints(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

void AppendNumber(std::string& out, uint64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void AppendPadded(std::string& out, std::string_view cell, size_t width) {
  out.append(cell);
  out.append(width - CodePoints(cell), ' ');
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t pageSize = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50;

  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10 * 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  manager::KelvManager::Stub stub(
      grpc::CreateCustomChannel("localhost:7926", grpc::InsecureChannelCredentials(), args));

  grpc::ClientContext context;
  context.AddMetadata("authorization", AccessToken());
  manager::WebManager::AdminUser::ListFilterRequest request;
  request.set_page(1);
  request.set_page_size(pageSize);
  manager::WebManager::AdminUser::ListFilterResponse reply;
  const grpc::Status status = stub.GetAdminUserList(&context, request, &reply);
  if (!status.ok()) Die(status.error_message());

  // Column widths: the widest cell plus 2, header and rule line included; the last column is
  // not padded.
  constexpr std::string_view kHeader[] = {"USERNAME", "STATUS", "TYPE", "DEVICES"};
  constexpr std::string_view kRule[] = {"--------", "------", "----", "-------"};
  size_t width[3] = {kHeader[0].size(), kHeader[1].size(), kHeader[2].size()};
  char digits[24];
  size_t bytes = 0;
  for (const auto& row : reply.data()) {
    width[0] = std::max(width[0], CodePoints(row.username()));
    width[1] = std::max(width[1], CodePoints(row.user_status()));
    const size_t typeWidth =
        std::to_chars(digits, digits + sizeof digits, row.permission()).ptr - digits;
    width[2] = std::max(width[2], typeWidth);
    bytes += row.username().size() + row.user_status().size() + 24;
  }
  for (size_t& w : width) w += 2;

  std::string out;
  out.reserve(bytes + reply.data_size() * (width[0] + width[1] + width[2]) + 256);
  const auto& base = reply.base_info();
  out += "\nTotal Admins: ";
  AppendNumber(out, base.total_user());
  out += " | Active Admins: ";
  AppendNumber(out, base.activated_user());
  out += " | Online Admins: ";
  AppendNumber(out, base.online_user());
  out += "\n\n";
  for (const auto* line : {kHeader, kRule}) {
    for (int i = 0; i < 3; ++i) AppendPadded(out, line[i], width[i]);
    out += line[3];
    out += '\n';
  }
  for (const auto& row : reply.data()) {
    AppendPadded(out, row.username(), width[0]);
    AppendPadded(out, row.user_status(), width[1]);
    const size_t typeWidth =
        std::to_chars(digits, digits + sizeof digits, row.permission()).ptr - digits;
    out.append(digits, typeWidth);
    out.append(width[2] - typeWidth, ' ');
    AppendNumber(out, row.device());
    out += '\n';
  }
  out += "\nPage ";
  AppendNumber(out, reply.page());
  out += " of ";
  AppendNumber(out, pageSize == 0 ? 0 : (base.total_user() + pageSize - 1) / pageSize);
  out += " (Page Size: ";
  AppendNumber(out, reply.page_size());
  out += ")\n";

  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  _exit(0);
}
