#pragma once

// The structured logs kept in a time-series store: the API log (collection "APIColl") and the
// entity log ("EntityColl"), with objects that write, find and count their records. Every
// operation first checks the module's switch; while it is off (always, in this program) the
// operation fails at once with its "not enabled" error and touches no store.

#include <cstdint>
#include <string>
#include <vector>

#include "kx.modules/db/src/tsdb/tsdb.h"

namespace kx::log {

using tsdb::Time;

inline constexpr const char* kAPIColl = "APIColl";
inline constexpr const char* kEntityColl = "EntityColl";

inline constexpr const char* kErrWriteDisabled =
    "log write failed, db for logger is not successfully init or not enabled";
inline constexpr const char* kErrQueryDisabled =
    "log query failed, db for logger is not successfully init or not enabled";

struct APILogDBTags {
  std::string ApiName, Account, Entity;
};
struct APILogDBFields {
  std::string Success, ErrInfo, CallerName, CallerIP, Reserved;
};
struct APILogWritePara {
  Time Timestamp;
  APILogDBTags Tags;
  APILogDBFields Fields;
};

struct EntityLogDBTags {
  std::string Subject, SubjectType, Operation, Object, ObjectType, Data, Success;
};
struct EntityLogDBFields {
  std::string ErrInfo, Reserved;
};
struct EntityLogWritePara {
  Time Timestamp;
  EntityLogDBTags Tags;
  EntityLogDBFields Fields;
};

using Texts = std::vector<std::string>;
struct APILogDBTagsWithMultiValues {
  Texts ApiName, Account, Entity;
};
struct EntityLogDBTagsWithMultiValues {
  Texts Subject, SubjectType, Operation, Object, ObjectType, Data, Success;
};

// A time range, tag filters (empty ones are left out), an optional field, and paging when
// WithPage is on and PageSize is above 0 (PageNumber counts from 0).
template <class TagsT>
struct FindPara {
  Time StartTime;
  Time StopTime;
  TagsT Tags;
  std::string Field;
  bool WithRegex = false;
  bool WithPage = false;
  std::int64_t PageSize = 0;
  std::int64_t PageNumber = 0;
};
using APILogFindPara = FindPara<APILogDBTags>;
using EntityLogFindPara = FindPara<EntityLogDBTags>;
using APILogComplexFindPara = FindPara<APILogDBTagsWithMultiValues>;
using EntityLogComplexFindPara = FindPara<EntityLogDBTagsWithMultiValues>;

template <class TagsT>
struct CountPara {
  Time StartTime;
  Time StopTime;
  TagsT Tags;
};
using APILogCountPara = CountPara<APILogDBTags>;
using EntityLogCountPara = CountPara<EntityLogDBTags>;
using APILogComplexCountPara = CountPara<APILogDBTagsWithMultiValues>;
using EntityLogComplexCountPara = CountPara<EntityLogDBTagsWithMultiValues>;

struct Frequency {
  double VisitsPerHour = 0;
  double VisitsPerMinute = 0;
  double VisitsPerSecond = 0;
};
// Visits in a range: the count, and the count per second of the range (a range of zero length
// gives non-finite rates), per minute and per hour.
struct Statistic {
  std::uint64_t TotalVisits = 0;
  log::Frequency Frequency;
};

using Indexes = std::vector<std::string>;

// The options a collection is looked up or created with.
tsdb::CollOptions CollOptions(const Indexes& indexes);

// Each object is its name and the module's switch.
struct ORXStructuredObject {
  std::string name;
  const bool* logDBEnabled = nullptr;
  bool enabled() const { return logDBEnabled != nullptr && *logDBEnabled; }
};

struct ORXStructuredWriter : ORXStructuredObject {
  tsdb::MaybeError A(tsdb::Database& db, const Indexes& indexes, const APILogWritePara& para) const;
  // An empty list succeeds without touching the store; the others go in one call.
  tsdb::MaybeError As(tsdb::Database& db, const Indexes& indexes,
                      const std::vector<APILogWritePara>& paras) const;
  tsdb::MaybeError E(tsdb::Database& db, const Indexes& indexes,
                     const EntityLogWritePara& para) const;
  tsdb::MaybeError Es(tsdb::Database& db, const Indexes& indexes,
                      const std::vector<EntityLogWritePara>& paras) const;
};

// A start after the stop gives an empty result and no error.
struct ORXStructuredFinder : ORXStructuredObject {
  tsdb::Result<tsdb::QueryResult> A(tsdb::Database& db, const Indexes& indexes,
                                    const APILogFindPara& para) const;
  tsdb::Result<tsdb::QueryResult> E(tsdb::Database& db, const Indexes& indexes,
                                    const EntityLogFindPara& para) const;
};

struct ORXStructuredComplexFinder : ORXStructuredObject {
  tsdb::Result<tsdb::QueryResult> A(tsdb::Database& db, const Indexes& indexes,
                                    const APILogComplexFindPara& para) const;
  tsdb::Result<tsdb::QueryResult> E(tsdb::Database& db, const Indexes& indexes,
                                    const EntityLogComplexFindPara& para) const;
};

struct ORXStructuredPivotFinder : ORXStructuredObject {
  tsdb::Result<std::vector<tsdb::PivotRow>> A(tsdb::Database& db, const Indexes& indexes,
                                              const APILogFindPara& para) const;
  tsdb::Result<std::vector<tsdb::PivotRow>> E(tsdb::Database& db, const Indexes& indexes,
                                              const EntityLogFindPara& para) const;
};

struct ORXStructuredComplexPivotFinder : ORXStructuredObject {
  tsdb::Result<std::vector<tsdb::PivotRow>> A(tsdb::Database& db, const Indexes& indexes,
                                              const APILogComplexFindPara& para) const;
  tsdb::Result<std::vector<tsdb::PivotRow>> E(tsdb::Database& db, const Indexes& indexes,
                                              const EntityLogComplexFindPara& para) const;
};

// Counts the points of the range that carry the field "Reserved".
struct ORXStructuredCounter : ORXStructuredObject {
  tsdb::Result<Statistic> A(tsdb::Database& db, const Indexes& indexes,
                            const APILogCountPara& para) const;
  tsdb::Result<Statistic> E(tsdb::Database& db, const Indexes& indexes,
                            const EntityLogCountPara& para) const;
};

struct ORXStructuredComplexCounter : ORXStructuredObject {
  tsdb::Result<Statistic> A(tsdb::Database& db, const Indexes& indexes,
                            const APILogComplexCountPara& para) const;
  tsdb::Result<Statistic> E(tsdb::Database& db, const Indexes& indexes,
                            const EntityLogComplexCountPara& para) const;
};

}  // namespace kx::log
