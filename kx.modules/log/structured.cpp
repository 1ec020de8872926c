/*
 * Writes, finds and counts API and entity log records in a time-series database. The public
 * methods at the end are thin: each passes its switch and arguments to one of a few templates, and
 * the type of the record or of the tags selects the right overload. A write turns records into
 * points, opens the collection and adds them; a find or count builds a query from the non-empty
 * tags and the time range, opens the collection and runs it. Each operation checks the switch
 * first and opens the collection last, so bad input is reported without reaching the store.
 * Nothing is kept between calls.
 */
#include "kx.modules/log/structured.h"

#include <chrono>
#include <utility>

namespace kx::log {

namespace {

using tsdb::Database;
using tsdb::MaybeError;
using tsdb::PivotRow;
using tsdb::Point;
using tsdb::Query;
using tsdb::QueryResult;
using tsdb::Result;
using tsdb::TagValue;

// Put before the cause whenever Open fails, whatever the reason for the failure.
constexpr const char* kErrConnect = "connect logDB failed,please check your logDB config: ";

// The tags of each record, by name.
std::vector<std::pair<std::string, TagValue>> TagList(const APILogDBTags& t) {
  return {{"ApiName", t.ApiName}, {"Account", t.Account}, {"Entity", t.Entity}};
}
std::vector<std::pair<std::string, TagValue>> TagList(const APILogDBTagsWithMultiValues& t) {
  return {{"ApiName", t.ApiName}, {"Account", t.Account}, {"Entity", t.Entity}};
}
std::vector<std::pair<std::string, TagValue>> TagList(const EntityLogDBTags& t) {
  return {{"Subject", t.Subject}, {"SubjectType", t.SubjectType}, {"Operation", t.Operation},
          {"Object", t.Object},   {"ObjectType", t.ObjectType},   {"Data", t.Data},
          {"Success", t.Success}};
}
std::vector<std::pair<std::string, TagValue>> TagList(const EntityLogDBTagsWithMultiValues& t) {
  return {{"Subject", t.Subject}, {"SubjectType", t.SubjectType}, {"Operation", t.Operation},
          {"Object", t.Object},   {"ObjectType", t.ObjectType},   {"Data", t.Data},
          {"Success", t.Success}};
}

// Only the type of the argument matters, so it has no name. This lets FindIn and CountIn pick the
// collection from para.Tags without being told which log they serve.
const char* Collection(const APILogDBTags&) { return kAPIColl; }
const char* Collection(const APILogDBTagsWithMultiValues&) { return kAPIColl; }
const char* Collection(const EntityLogDBTags&) { return kEntityColl; }
const char* Collection(const EntityLogDBTagsWithMultiValues&) { return kEntityColl; }

// In the API log Success is a field, not a tag, which is why the API TagList has no Success and a
// find cannot filter on it that way.
Point MakePoint(const APILogWritePara& p) {
  Point point;
  point.Timestamp = p.Timestamp;
  point.Tags = {
      {"ApiName", p.Tags.ApiName}, {"Account", p.Tags.Account}, {"Entity", p.Tags.Entity}};
  point.Fields = {{"Success", p.Fields.Success},
                  {"ErrInfo", p.Fields.ErrInfo},
                  {"CallerName", p.Fields.CallerName},
                  {"CallerIP", p.Fields.CallerIP},
                  {"Reserved", p.Fields.Reserved}};
  return point;
}

// In the entity log Success is a tag and can be filtered on. Reserved is put in each point of both
// logs, and CountIn relies on that.
Point MakePoint(const EntityLogWritePara& p) {
  Point point;
  point.Timestamp = p.Timestamp;
  point.Tags = {{"Subject", p.Tags.Subject},       {"SubjectType", p.Tags.SubjectType},
                {"Operation", p.Tags.Operation},   {"Object", p.Tags.Object},
                {"ObjectType", p.Tags.ObjectType}, {"Data", p.Tags.Data},
                {"Success", p.Tags.Success}};
  point.Fields = {{"ErrInfo", p.Fields.ErrInfo}, {"Reserved", p.Fields.Reserved}};
  return point;
}

// Finds and counts come through here too, so a query on a collection that does not exist yet asks
// for it to be created. Readers and writers use the same CollOptions, whichever comes first.
Result<std::shared_ptr<tsdb::Collection>> Open(Database& db, const char* name,
                                               const Indexes& indexes) {
  Result<std::shared_ptr<tsdb::Collection>> coll =
      db.FindOrCreateCollection(name, CollOptions(indexes));
  if (!coll) return tsdb::Error{kErrConnect + coll.error().message};
  return coll;
}

// Para selects the MakePoint overload, while the collection name is passed separately: the caller
// has to give the name that belongs to the record type.
template <class Para>
MaybeError WriteOne(bool enabled, Database& db, const Indexes& indexes, const char* name,
                    const Para& para) {
  if (!enabled) return tsdb::Error{kErrWriteDisabled};
  const Point point = MakePoint(para);
  auto coll = Open(db, name, indexes);
  if (!coll) return coll.error();
  return (*coll)->AddPoint(point, db.Timeout());
}

template <class Para>
MaybeError WriteMany(bool enabled, Database& db, const Indexes& indexes, const char* name,
                     const std::vector<Para>& paras) {
  if (!enabled) return tsdb::Error{kErrWriteDisabled};
  // Comes after the switch check, so an empty list still reports the "not enabled" error while the
  // log is off.
  if (paras.empty()) return std::nullopt;
  std::vector<Point> points;
  points.reserve(paras.size());
  for (const Para& p : paras) points.push_back(MakePoint(p));
  // The collection is opened once for the whole batch, after all points are built.
  auto coll = Open(db, name, indexes);
  if (!coll) return coll.error();
  return (*coll)->AddPoints(points, db.Timeout());
}

// Decides which tags BaseQuery leaves out. An empty string or a list without elements counts as
// empty; a list holding one empty string does not, and becomes a filter.
bool IsEmpty(const TagValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return s->empty();
  if (const auto* l = std::get_if<std::vector<std::string>>(&v)) return l->empty();
  return false;
}

// The query of a find or a count: the non-empty tags, the field, the range.
template <class Tags>
Result<Query> BaseQuery(const Tags& tags, const std::string& field, Time start, Time stop) {
  Query q;
  // TagList returns a fresh list that lives as long as the loop, so its values can be moved into
  // the query without touching the caller's tags.
  for (auto& [name, value] : TagList(tags)) {
    if (IsEmpty(value)) continue;
    // The first tag the query refuses ends the build, and its error goes back to the caller
    // unchanged.
    if (MaybeError err = q.AddTag(name, std::move(value))) return *std::move(err);
  }
  if (!field.empty()) q.SetField(field);
  q.SetStart(start);
  q.SetStop(stop);
  return q;
}

// The common path of the finds. R is the result type and Run the call made on the opened
// collection, so plain and pivot finds differ only in those two. The steps go from cheap to
// costly: switch, range, query, paging, and only then the store.
template <class R, class Tags, class Run>
Result<R> FindIn(bool enabled, Database& db, const Indexes& indexes, const FindPara<Tags>& para,
                 Run run) {
  if (!enabled) return tsdb::Error{kErrQueryDisabled};
  // Equal times pass and are queried; only a reversed range is answered here, with an empty R.
  if (para.StartTime > para.StopTime) return R{};
  Result<Query> q = BaseQuery(para.Tags, para.Field, para.StartTime, para.StopTime);
  if (!q) return q.error();
  // With paging on but a PageSize of 0 or less, neither limit nor page is set and the find runs as
  // if it were unpaged.
  if (para.WithPage && para.PageSize > 0) {
    q->SetLimit(para.PageSize);
    if (MaybeError err = q->SetPage(para.PageNumber)) return *std::move(err);
  }
  auto coll = Open(db, Collection(para.Tags), indexes);
  if (!coll) return coll.error();
  // The first star unwraps the Result and the second the shared pointer. coll stays in scope
  // during the call and so keeps the collection alive for it.
  return run(**coll, *q, para.WithRegex, db.Timeout());
}

template <class Tags>
Result<QueryResult> FindPlain(bool enabled, Database& db, const Indexes& indexes,
                              const FindPara<Tags>& para) {
  // R has to be named because it cannot be deduced from the arguments; Tags and Run can. The regex
  // flag chooses between two calls that take the same query.
  return FindIn<QueryResult>(enabled, db, indexes, para,
                             [](tsdb::Collection& c, const Query& q, bool regex, bool timeout) {
                               return regex ? c.FindWithRegex(q, timeout) : c.Find(q, timeout);
                             });
}

template <class Tags>
Result<std::vector<PivotRow>> FindPivot(bool enabled, Database& db, const Indexes& indexes,
                                        const FindPara<Tags>& para) {
  return FindIn<std::vector<PivotRow>>(
      enabled, db, indexes, para,
      [](tsdb::Collection& c, const Query& q, bool regex, bool timeout) {
        return regex ? c.FindPivotWithRegex(q, timeout) : c.FindPivot(q, timeout);
      });
}

// Follows the same order of checks as FindIn, but has no paging and no regex form, and works out
// the rates from the count afterwards.
template <class Tags>
Result<Statistic> CountIn(bool enabled, Database& db, const Indexes& indexes,
                          const CountPara<Tags>& para) {
  if (!enabled) return tsdb::Error{kErrQueryDisabled};
  if (para.StartTime > para.StopTime) return Statistic{};
  // Counting on one fixed field counts records, not field values: MakePoint puts exactly one
  // Reserved in each point, whereas an API point has five fields in all.
  Result<Query> q = BaseQuery(para.Tags, "Reserved", para.StartTime, para.StopTime);
  if (!q) return q.error();
  auto coll = Open(db, Collection(para.Tags), indexes);
  if (!coll) return coll.error();
  Result<std::int64_t> count = (*coll)->Count(*q, db.Timeout());
  if (!count) return count.error();

  // A duration in double keeps fractions, so a range of 1.5 seconds divides by 1.5 and not by 1.
  const double seconds = std::chrono::duration<double>(para.StopTime - para.StartTime).count();
  Statistic s;
  s.TotalVisits = static_cast<std::uint64_t>(*count);
  // Each rate is derived from the one before it. 120 visits in a range of 60 seconds give 2 per
  // second, 120 per minute and 7200 per hour.
  s.Frequency.VisitsPerSecond = static_cast<double>(*count) / seconds;
  s.Frequency.VisitsPerMinute = s.Frequency.VisitsPerSecond * 60;
  s.Frequency.VisitsPerHour = s.Frequency.VisitsPerMinute * 60;
  return s;
}

}  // namespace

// Fills both the Mongo and the TsFile part without asking which store is in use. The caller's
// indexes go into the Mongo part only.
tsdb::CollOptions CollOptions(const Indexes& indexes) {
  tsdb::CollOptions options;
  // Filled by position, so the values have to stay in the order in which the struct declares its
  // members.
  options.Mongo = {"timestamp", "metadata", "seconds", indexes, std::nullopt};
  options.TsFile.Retention = 60;
  return options;
}

// In this and the following classes, A and As work on the API collection, E and Es on the entity
// collection. The writers name the collection themselves; finders and counters leave that to the
// type of the tags.
MaybeError ORXStructuredWriter::A(Database& db, const Indexes& indexes,
                                  const APILogWritePara& para) const {
  return WriteOne(enabled(), db, indexes, kAPIColl, para);
}
MaybeError ORXStructuredWriter::As(Database& db, const Indexes& indexes,
                                   const std::vector<APILogWritePara>& paras) const {
  return WriteMany(enabled(), db, indexes, kAPIColl, paras);
}
MaybeError ORXStructuredWriter::E(Database& db, const Indexes& indexes,
                                  const EntityLogWritePara& para) const {
  return WriteOne(enabled(), db, indexes, kEntityColl, para);
}
MaybeError ORXStructuredWriter::Es(Database& db, const Indexes& indexes,
                                   const std::vector<EntityLogWritePara>& paras) const {
  return WriteMany(enabled(), db, indexes, kEntityColl, paras);
}

Result<QueryResult> ORXStructuredFinder::A(Database& db, const Indexes& indexes,
                                           const APILogFindPara& para) const {
  return FindPlain(enabled(), db, indexes, para);
}
Result<QueryResult> ORXStructuredFinder::E(Database& db, const Indexes& indexes,
                                           const EntityLogFindPara& para) const {
  return FindPlain(enabled(), db, indexes, para);
}
// The complex forms run the same template as the plain ones. Only the tag type changes, so that
// each filter carries a list of values.
Result<QueryResult> ORXStructuredComplexFinder::A(Database& db, const Indexes& indexes,
                                                  const APILogComplexFindPara& para) const {
  return FindPlain(enabled(), db, indexes, para);
}
Result<QueryResult> ORXStructuredComplexFinder::E(Database& db, const Indexes& indexes,
                                                  const EntityLogComplexFindPara& para) const {
  return FindPlain(enabled(), db, indexes, para);
}
// Takes the same parameters as the plain finder and checks them the same way; only the collection
// call and the shape of the rows differ.
Result<std::vector<PivotRow>> ORXStructuredPivotFinder::A(Database& db, const Indexes& indexes,
                                                          const APILogFindPara& para) const {
  return FindPivot(enabled(), db, indexes, para);
}
Result<std::vector<PivotRow>> ORXStructuredPivotFinder::E(Database& db, const Indexes& indexes,
                                                          const EntityLogFindPara& para) const {
  return FindPivot(enabled(), db, indexes, para);
}
Result<std::vector<PivotRow>> ORXStructuredComplexPivotFinder::A(
    Database& db, const Indexes& indexes, const APILogComplexFindPara& para) const {
  return FindPivot(enabled(), db, indexes, para);
}
Result<std::vector<PivotRow>> ORXStructuredComplexPivotFinder::E(
    Database& db, const Indexes& indexes, const EntityLogComplexFindPara& para) const {
  return FindPivot(enabled(), db, indexes, para);
}
// enabled() is read anew on each call, so a counter follows the switch as it stands at that
// moment.
Result<Statistic> ORXStructuredCounter::A(Database& db, const Indexes& indexes,
                                          const APILogCountPara& para) const {
  return CountIn(enabled(), db, indexes, para);
}
Result<Statistic> ORXStructuredCounter::E(Database& db, const Indexes& indexes,
                                          const EntityLogCountPara& para) const {
  return CountIn(enabled(), db, indexes, para);
}
// Lists of values pass through BaseQuery like single ones, so an empty list drops its filter and
// widens the count.
Result<Statistic> ORXStructuredComplexCounter::A(Database& db, const Indexes& indexes,
                                                 const APILogComplexCountPara& para) const {
  return CountIn(enabled(), db, indexes, para);
}
Result<Statistic> ORXStructuredComplexCounter::E(Database& db, const Indexes& indexes,
                                                 const EntityLogComplexCountPara& para) const {
  return CountIn(enabled(), db, indexes, para);
}

}  // namespace kx::log
