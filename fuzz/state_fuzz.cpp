// The sandbox's state, as a broken, old or planted file may hold it: a JSON state file of an
// earlier version to import (an input that starts with anything but 0x00 or 0x01), rows of any
// types written into the tables of a state database (an input that starts with 0x00), or an
// audit journal (an input that starts with 0x01).
#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "fuzz/fuzz.h"
#include "sandbox/audit_journal.h"
#include "sandbox/state.h"
#include "sandbox/state_db.h"

namespace {

void CheckRefusal(const std::string& message) {
  // The field and the problem, on one short line.
  FUZZ_CHECK(!message.empty() && message.size() <= 300);
  FUZZ_CHECK(message.find('\n') == std::string::npos);
}

// Reads bytes off the front of the input.
struct Input {
  const uint8_t* data;
  size_t size;
  int Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string Bytes(size_t n) {
    n = std::min(n, size);
    std::string out(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return out;
  }
};

// Each statement of the input: a table and a row of values of any type, put in it.
void PutRows(sqlite3* db, Input in) {
  static const char* const kTables[][2] = {
      {"admins", "(seq, key, data)"},
      {"users", "(seq, key, data)"},
      {"user_groups", "(seq, key, data)"},
      {"networks", "(seq, key, data)"},
      {"network_groups", "(seq, key, data)"},
      {"service_nodes", "(seq, key, data)"},
      {"templates", "(seq, key, data)"},
      {"sessions", "(token, admin)"},
      {"meta", "(name, value)"},
      {"audit",
       "(id, time, username, user_type, operation, object, device, event_type, risk_level, ok, "
       "overview, detail)"},
  };
  while (in.size > 0) {
    const auto& table = kTables[in.Byte() % 10];
    const std::string columns = table[1];
    const int count = static_cast<int>(std::count(columns.begin(), columns.end(), ',')) + 1;
    std::string sql =
        std::string("INSERT OR REPLACE INTO ") + table[0] + " " + columns + " VALUES (";
    for (int i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return;
    for (int i = 1; i <= count; ++i) {
      const int kind = in.Byte() % 5;
      if (kind == 1) {
        sqlite3_bind_int64(statement, i, static_cast<int8_t>(in.Byte()));
      } else if (kind == 2) {
        sqlite3_bind_double(statement, i, in.Byte() / 7.0);
      } else if (kind == 3 || kind == 4) {
        const std::string bytes = in.Bytes(static_cast<size_t>(in.Byte()));
        if (kind == 3) {
          sqlite3_bind_text(statement, i, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_blob(statement, i, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT);
        }
      }
    }
    (void)sqlite3_step(statement);
    sqlite3_finalize(statement);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 1) {
    // Refused in one short line, or written back to the same journal.
    auto entries = sandbox::AuditJournal::Parse(
        std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!entries) {
      CheckRefusal(entries.error().message);
      return 0;
    }
    std::string written;
    for (const auto& entry : *entries) written += sandbox::AuditJournal::Line(entry);
    auto again = sandbox::AuditJournal::Parse(written);
    FUZZ_CHECK(again && again->size() == entries->size());
    std::string rewritten;
    for (const auto& entry : *again) rewritten += sandbox::AuditJournal::Line(entry);
    FUZZ_CHECK(rewritten == written);
    return 0;
  }
  sandbox::State state;
  const bool rows = size > 0 && data[0] == 0;
  if (rows) {
    static const sandbox::State seed = sandbox::Seed(1767600000);
    auto read = sandbox::StateStore::ReadBack(seed, [&](sqlite3* db) {
      PutRows(db, Input{data + 1, size - 1});
    });
    if (!read) {
      CheckRefusal(read.error().message);
      return 0;
    }
    state = std::move(*read);
  } else {
    auto imported = sandbox::FromJson(std::string(reinterpret_cast<const char*>(data), size));
    if (!imported) {
      CheckRefusal(imported.error().message);
      return 0;
    }
    state = std::move(*imported);
  }
  // What reads writes back to a database that reads to the same state; an imported state whose
  // keys or record ids repeat is refused whole.
  if (!state.audit.empty()) state.nextAudit = std::max(state.nextAudit, state.audit.back().id + 1);
  const std::string written = sandbox::ToJson(state);
  auto again = sandbox::StateStore::ReadBack(state, [](sqlite3*) {});
  FUZZ_CHECK(again || !rows);
  if (!again) {
    CheckRefusal(again.error().message);
    return 0;
  }
  FUZZ_CHECK(sandbox::ToJson(*again) == written);
  return 0;
}
