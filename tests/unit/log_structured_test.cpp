/*
 * Tests structured log records over an in-memory store, then the query and text helpers of tsdb on
 * their own. Writers turn API or entity records into points, which the Database passes to a
 * MemCollection obtained from MemStore; finders and counters turn a parameter record into a Query
 * that the same collection answers. The collection records what it was asked, so tests check both
 * the answer and the query behind it. Objects under test mostly point at one switch in the
 * fixture. A test must write before it inspects a collection, because collections come into being
 * on first use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kx.modules/db/src/tsdb/tsdb.h"
#include "kx.modules/log/log.h"
#include "kx.modules/log/structured.h"
#include "tests/unit/log_test_util.h"

namespace kx::log {
namespace {

using namespace std::chrono_literals;
using tsdb::Database;
using tsdb::PivotRow;
using tsdb::Point;
using tsdb::Query;
using tsdb::QueryResult;

// A store kept in memory: points filtered by tag (any of a list), by the query's time range
// (both ends included) and field, then paged. Every call is recorded.
class MemCollection : public tsdb::Collection {
 public:
  std::vector<Point> points;
  // Grows in step with calls, so the last entries of both describe the same request.
  std::vector<Query> queries;
  std::vector<std::string> calls;
  // Counts calls and not points, which tells a list written at once from a list written point by
  // point.
  int add_calls = 0;

  tsdb::MaybeError AddPoint(const Point& p, bool) override {
    ++add_calls;
    points.push_back(p);
    return std::nullopt;
  }
  tsdb::MaybeError AddPoints(const std::vector<Point>& ps, bool) override {
    ++add_calls;
    points.insert(points.end(), ps.begin(), ps.end());
    return std::nullopt;
  }
  tsdb::Result<QueryResult> Find(const Query& q, bool) override { return Series(Match(q, "Find")); }
  // Tags are compared for equality here too. Only the recorded name differs, so tests can see
  // which route was taken but not how patterns match.
  tsdb::Result<QueryResult> FindWithRegex(const Query& q, bool) override {
    return Series(Match(q, "FindWithRegex"));
  }
  tsdb::Result<std::vector<PivotRow>> FindPivot(const Query& q, bool) override {
    return Pivot(Match(q, "FindPivot"));
  }
  tsdb::Result<std::vector<PivotRow>> FindPivotWithRegex(const Query& q, bool) override {
    return Pivot(Match(q, "FindPivotWithRegex"));
  }
  // Counts after paging, so a paged query would count its page alone.
  tsdb::Result<std::int64_t> Count(const Query& q, bool) override {
    return static_cast<std::int64_t>(Match(q, "Count").size());
  }

 private:
  // Does the work for every kind of read: it records the request first, so queries that match
  // nothing are recorded too, then filters in insertion order and cuts out the page.
  std::vector<Point> Match(const Query& q, const char* call) {
    calls.push_back(call);
    queries.push_back(q);
    std::vector<Point> out;
    for (const Point& p : points) {
      // An end that is not set leaves the range open on that side.
      if (q.range().Start.set && p.Timestamp < q.range().Start.value) continue;
      if (q.range().Stop.set && p.Timestamp > q.range().Stop.value) continue;
      // The point only has to carry the field; its value plays no part.
      if (!q.field().empty() && p.Fields.count(q.field()) == 0) continue;
      bool ok = true;
      // Every tag in the query must match, while the values listed for one tag are alternatives. A
      // tag with an empty list would match no point.
      for (const auto& [name, values] : q.tags()) {
        const auto it = p.Tags.find(name);
        // The test against end() comes before it->second is read, so a point without the tag is
        // rejected and not dereferenced.
        ok = ok && it != p.Tags.end() &&
             std::find(values.begin(), values.end(), it->second) != values.end();
      }
      if (ok) out.push_back(p);
    }
    // A negative page means no paging, and pages count from 0. With three matches, limit 2 and
    // page 1, from is 2 and to is min(3, 4) = 3, which leaves one point.
    if (q.page() >= 0 && q.limit() > 0) {
      // Clamping both ends to the size keeps the iterators valid: a page past the end gives an
      // empty list.
      const auto from = std::min<std::size_t>(out.size(), q.page() * q.limit());
      const auto to = std::min<std::size_t>(out.size(), from + q.limit());
      out = std::vector<Point>(out.begin() + from, out.begin() + to);
    }
    return out;
  }
  static QueryResult Series(const std::vector<Point>& ps) {
    QueryResult r;
    // No match gives a result without any field, rather than a field holding an empty series.
    if (ps.empty()) return r;
    tsdb::SampleSeries s;
    for (const Point& p : ps) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(p.Timestamp.time_since_epoch())
              .count();
      // The point's first field stands for the whole point, under the fixed name "f". The result
      // therefore shows how many points matched, not which field was asked for.
      s.Samples.push_back({p.Fields.begin()->second, {ms}});
    }
    r.Fields.push_back({"f", {s}});
    return r;
  }
  static std::vector<PivotRow> Pivot(const std::vector<Point>& ps) {
    std::vector<PivotRow> rows;
    // One row per point; points with equal times are not merged.
    for (const Point& p : ps) rows.push_back({p.Timestamp, p.Tags, p.Fields});
    return rows;
  }
};

class MemStore : public tsdb::Store {
 public:
  // Shares each collection with the Database that asked for it, so a test sees later writes and
  // queries through this map.
  std::map<std::string, std::shared_ptr<MemCollection>> made;
  // Gains one entry per collection created, so its size counts creations.
  std::vector<tsdb::CollOptions> options;
  bool fail = false;

  tsdb::Result<std::shared_ptr<tsdb::Collection>> CreateCollection(const std::string& name,
                                                                   const tsdb::CollOptions& o,
                                                                   bool) override {
    // Fails before anything is recorded, so a refused request leaves made and options as they
    // were.
    if (fail) return tsdb::Error{"server unreachable"};
    options.push_back(o);
    auto c = std::make_shared<MemCollection>();
    made[name] = c;
    return c;
  }
};

const tsdb::Time kT0 = testing_util::FixedTime();

// A find or count record over [start, stop] with `tags`.
template <class Para, class Tags = decltype(Para{}.Tags)>
Para Over(tsdb::Time start, tsdb::Time stop, Tags tags = {}) {
  // The type of tags is taken from Para itself, which lets a caller pass a bare braced list such
  // as {"login", "amy", ""}. Left out, the tags are empty.
  Para p;
  p.StartTime = start;
  p.StopTime = stop;
  p.Tags = std::move(tags);
  return p;
}

class StructuredTest : public ::testing::Test {
 protected:
  // store_ is declared before db_ and so is built first; db_ then shares it, and tests reach the
  // same store directly.
  StructuredTest() : store_(std::make_shared<MemStore>()), db_(store_) {}

  template <class T>
  T On() const {
    // The object keeps a pointer to enabled_, so it must not outlive the fixture, and changing the
    // flag also affects objects made earlier.
    T object;
    object.name = "test";
    object.logDBEnabled = &enabled_;
    return object;
  }
  // at() throws if the collection was never created, so a write has to come first.
  MemCollection& Coll(const char* name) { return *store_->made.at(name); }

  // Entity and fields are the same for every record, so API name, account and time are what tell
  // records apart in a query.
  APILogWritePara Api(std::string api, std::string account, tsdb::Time at) {
    return {at, {std::move(api), std::move(account), "ent"}, {"true", "", "cli", "::1", "r"}};
  }

  bool enabled_ = true;
  std::shared_ptr<MemStore> store_;
  Database db_;
  const Indexes indexes_ = {"ApiName"};
};

TEST_F(StructuredTest, EveryOperationFailsWhileTheSwitchIsOff) {
  enabled_ = false;
  const std::string write = kErrWriteDisabled;
  const std::string query = kErrQueryDisabled;
  EXPECT_EQ(write, "log write failed, db for logger is not successfully init or not enabled");
  EXPECT_EQ(query, "log query failed, db for logger is not successfully init or not enabled");

  const auto w = On<ORXStructuredWriter>();
  EXPECT_EQ(w.A(db_, indexes_, Api("a", "b", kT0))->message, write);
  // The switch is looked at before the shortcut for empty lists, which would otherwise report
  // success.
  EXPECT_EQ(w.As(db_, indexes_, {})->message, write) << "an empty list fails too";
  EXPECT_EQ(w.E(db_, indexes_, {})->message, write);
  EXPECT_EQ(w.Es(db_, indexes_, {})->message, write);
  EXPECT_EQ(On<ORXStructuredFinder>().A(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredFinder>().E(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredComplexFinder>().A(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredComplexFinder>().E(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredPivotFinder>().A(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredPivotFinder>().E(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredComplexPivotFinder>().A(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredComplexPivotFinder>().E(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredCounter>().A(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredCounter>().E(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredComplexCounter>().A(db_, indexes_, {}).error().message, query);
  EXPECT_EQ(On<ORXStructuredComplexCounter>().E(db_, indexes_, {}).error().message, query);
  EXPECT_TRUE(store_->made.empty()) << "no store is touched";
}

TEST_F(StructuredTest, TheProgramsDefaultSwitchIsOff) {
  EXPECT_FALSE(defaultLogDBEnabled);
  // Uses the program's own flag instead of the fixture's, which is on.
  const ORXStructuredWriter w{{"logWriter", &defaultLogDBEnabled}};
  EXPECT_EQ(w.As(db_, indexes_, {})->message, kErrWriteDisabled);
}

TEST_F(StructuredTest, WritesBuildOnePointPerRecordWithEveryTagAndField) {
  const auto w = On<ORXStructuredWriter>();
  // The writers return an optional error, so false means success.
  ASSERT_FALSE(w.A(db_, indexes_, Api("login", "", kT0)));
  const Point& p = Coll(kAPIColl).points.at(0);
  EXPECT_EQ(p.Timestamp, kT0);
  // An empty account is still stored as a tag when writing. Finders treat an empty tag differently
  // and leave it out of the query.
  EXPECT_EQ(p.Tags, (std::map<std::string, std::string>{
                        {"ApiName", "login"}, {"Account", ""}, {"Entity", "ent"}}));
  EXPECT_EQ(p.Fields.size(), 5u);
  // A field holds one of several types; std::get throws if it is not a string.
  EXPECT_EQ(std::get<std::string>(p.Fields.at("CallerIP")), "::1");
  EXPECT_EQ(std::get<std::string>(p.Fields.at("ErrInfo")), "");

  const tsdb::CollOptions& o = store_->options.at(0);
  EXPECT_EQ(o.Mongo.TimeField, "timestamp");
  EXPECT_EQ(o.Mongo.MetaField, "metadata");
  EXPECT_EQ(o.Mongo.Granularity, "seconds");
  EXPECT_EQ(o.Mongo.Indexes, indexes_);
  EXPECT_FALSE(o.Mongo.ExpireAfterSeconds);
  EXPECT_EQ(o.TsFile.Retention, 60);

  const EntityLogWritePara e{
      kT0, {"alice", "admin", "delete", "bob", "user", "d", "true"}, {"", "r"}};
  ASSERT_FALSE(w.Es(db_, indexes_, {e, e}));
  EXPECT_EQ(Coll(kEntityColl).add_calls, 1) << "a list goes in one call";
  EXPECT_EQ(Coll(kEntityColl).points.size(), 2u);
  EXPECT_EQ(Coll(kEntityColl).points[0].Tags.size(), 7u);

  ASSERT_FALSE(w.As(db_, indexes_, {}));
  // The one call counted is the write at the start of this test.
  EXPECT_EQ(Coll(kAPIColl).add_calls, 1) << "an empty list touches no store";
  ASSERT_FALSE(w.A(db_, indexes_, Api("x", "y", kT0)));
  // Two creations, one for API records and one for entity records, although the API collection was
  // used again just above.
  EXPECT_EQ(store_->options.size(), 2u) << "each collection is created once, then cached";
}

TEST_F(StructuredTest, AStoreThatCannotOpenTheCollectionIsAConnectError) {
  // Set before the first use, because a collection that is already open is cached and the store
  // would not be asked again.
  store_->fail = true;
  const std::string want =
      "connect logDB failed,please check your logDB config: server unreachable";
  EXPECT_EQ(On<ORXStructuredWriter>().A(db_, indexes_, Api("a", "b", kT0))->message, want);
  EXPECT_EQ(
      On<ORXStructuredFinder>().A(db_, indexes_, Over<APILogFindPara>(kT0, kT0)).error().message,
      want);
  EXPECT_EQ(On<ORXStructuredCounter>()
                .E(db_, indexes_, Over<EntityLogCountPara>(kT0, kT0))
                .error()
                .message,
            want);
}

TEST_F(StructuredTest, FindsQueryTheNonEmptyTagsTheFieldTheRangeAndThePage) {
  const auto w = On<ORXStructuredWriter>();
  // Amy gets the records at 0, 2 and 4 seconds and bob those at 1 and 3.
  for (int i = 0; i < 5; ++i) {
    ASSERT_FALSE(w.A(db_, indexes_, Api("login", i % 2 ? "bob" : "amy", kT0 + i * 1s)));
  }
  MemCollection& coll = Coll(kAPIColl);

  // The empty entity must be left out of the query: the stored records carry "ent", so asking for
  // an empty value would find none of them.
  auto para = Over<APILogFindPara>(kT0, kT0 + 10s, {"login", "amy", ""});
  para.Field = "Success";
  tsdb::Result<QueryResult> r = On<ORXStructuredFinder>().A(db_, indexes_, para);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r.value().Fields.at(0).second.at(0).Samples.size(), 3u);
  const Query& q = coll.queries.back();
  EXPECT_EQ(coll.calls.back(), "Find");
  // A single value reaches the query as a list of one.
  EXPECT_EQ(q.tags(), (std::map<std::string, std::vector<std::string>>{{"Account", {"amy"}},
                                                                       {"ApiName", {"login"}}}));
  EXPECT_EQ(q.field(), "Success");
  EXPECT_EQ(q.page(), -1) << "no paging unless asked";
  EXPECT_EQ(q.range().Start.value, kT0);
  EXPECT_EQ(q.range().Stop.value, kT0 + 10s);

  para.WithPage = true;
  para.PageSize = 2;
  // Pages count from 0, so page 1 of size 2 skips amy's first two entries.
  para.PageNumber = 1;
  para.WithRegex = true;
  r = On<ORXStructuredFinder>().A(db_, indexes_, para);
  EXPECT_EQ(coll.calls.back(), "FindWithRegex");
  EXPECT_EQ(coll.queries.back().limit(), 2);
  EXPECT_EQ(coll.queries.back().page(), 1);
  EXPECT_EQ(r.value().Fields.at(0).second.at(0).Samples.size(), 1u) << "amy's third entry";

  para.PageNumber = -1;
  EXPECT_EQ(On<ORXStructuredFinder>().A(db_, indexes_, para).error().message,
            "the value of page cannot be less than 0");
  // WithPage is still true, but a size of 0 turns paging off, so the page of -1 left from above is
  // no longer an error.
  para.PageSize = 0;  // no paging at all: the page number is not looked at
  EXPECT_TRUE(On<ORXStructuredFinder>().A(db_, indexes_, para).has_value());

  // The two accounts are alternatives and together cover all five records; the empty entity list
  // adds no tag.
  const auto complex = Over<APILogComplexFindPara>(kT0, kT0 + 10s, {{"login"}, {"amy", "bob"}, {}});
  tsdb::Result<std::vector<PivotRow>> rows =
      On<ORXStructuredComplexPivotFinder>().A(db_, indexes_, complex);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows.value().size(), 5u);
  EXPECT_EQ(coll.calls.back(), "FindPivot");
  EXPECT_EQ(coll.queries.back().tags().at("Account"), (std::vector<std::string>{"amy", "bob"}));
  EXPECT_EQ(coll.queries.back().tags().count("Entity"), 0u);
  EXPECT_TRUE(coll.queries.back().TagIsList("Account"));
}

TEST_F(StructuredTest, RangeEndsDecideWhetherTheStoreIsAsked) {
  EntityLogWritePara e;
  e.Timestamp = kT0;
  ASSERT_FALSE(On<ORXStructuredWriter>().E(db_, indexes_, e));
  MemCollection& coll = Coll(kEntityColl);

  tsdb::Result<QueryResult> same =
      On<ORXStructuredFinder>().E(db_, indexes_, Over<EntityLogFindPara>(kT0, kT0));
  ASSERT_TRUE(same.has_value());
  // Both ends are included, so a range of zero length is still a real question: the record written
  // at kT0 falls inside it.
  EXPECT_EQ(coll.calls.size(), 1u) << "start equal to stop runs the query";

  tsdb::Result<QueryResult> reversed =
      On<ORXStructuredFinder>().E(db_, indexes_, Over<EntityLogFindPara>(kT0 + 1s, kT0));
  // A reversed range counts as success with an empty answer, not as an error.
  EXPECT_TRUE(reversed.has_value());
  EXPECT_TRUE(reversed.value().empty());
  tsdb::Result<std::vector<PivotRow>> rows =
      On<ORXStructuredPivotFinder>().E(db_, indexes_, Over<EntityLogFindPara>(kT0 + 1s, kT0));
  EXPECT_TRUE(rows.has_value());
  EXPECT_TRUE(rows.value().empty());
  tsdb::Result<Statistic> s = On<ORXStructuredComplexCounter>().E(
      db_, indexes_, Over<EntityLogComplexCountPara>(kT0 + 1s, kT0));
  EXPECT_TRUE(s.has_value());
  EXPECT_EQ(s.value().TotalVisits, 0u);
  // The rate is a plain zero; the negative span is not divided by.
  EXPECT_EQ(s.value().Frequency.VisitsPerSecond, 0.0);
  EXPECT_EQ(coll.calls.size(), 1u) << "a start after the stop asks the store nothing";
}

TEST_F(StructuredTest, CountsGiveVisitsAndRates) {
  const auto w = On<ORXStructuredWriter>();
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(w.A(db_, indexes_, Api("login", "amy", kT0 + i * 1s)));
  ASSERT_FALSE(w.A(db_, indexes_, Api("logout", "amy", kT0)));

  // The range takes in the logins at 0, 1 and 2 seconds. Three visits in 2.5 seconds make 1.2 per
  // second, 72 per minute and 4320 per hour.
  tsdb::Result<Statistic> s = On<ORXStructuredCounter>().A(
      db_, indexes_, Over<APILogCountPara>(kT0, kT0 + 2500ms, {"login", "", ""}));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s.value().TotalVisits, 3u);
  EXPECT_DOUBLE_EQ(s.value().Frequency.VisitsPerSecond, 1.2);
  EXPECT_DOUBLE_EQ(s.value().Frequency.VisitsPerMinute, 72);
  EXPECT_DOUBLE_EQ(s.value().Frequency.VisitsPerHour, 4320);
  const Query& q = Coll(kAPIColl).queries.back();
  // The count asks for a field that the written API records carry, so the field filter drops none
  // of them.
  EXPECT_EQ(q.field(), "Reserved");
  EXPECT_EQ(q.page(), -1);
  EXPECT_EQ(q.tags().size(), 1u);

  tsdb::Result<Statistic> zero = On<ORXStructuredComplexCounter>().A(
      db_, indexes_, Over<APILogComplexCountPara>(kT0, kT0, {{"login"}, {}, {}}));
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero.value().TotalVisits, 1u);
  // One visit over zero seconds is a floating-point division, which gives infinity.
  EXPECT_TRUE(std::isinf(zero.value().Frequency.VisitsPerSecond)) << "not an error";
  EXPECT_TRUE(std::isinf(zero.value().Frequency.VisitsPerHour));
}

TEST(TsdbQuery, StepPageTagsAndFields) {
  struct StepCase {
    const char* step;
    const char* err;
    long long seconds;
  };
  // The last character is the unit and is judged first: "10" fails on its unit, while "xs" has a
  // valid unit and fails on the number. Only whole numbers pass, so "1.5h" is refused.
  const StepCase steps[] = {
      {"30s", nullptr, 30},
      {"5m", nullptr, 300},
      {"2h", nullptr, 7200},
      {"1d", nullptr, 86400},
      {"10", "not set date unit or wrong date unit format(d/h/m/s)", 0},
      {"3w", "not set date unit or wrong date unit format(d/h/m/s)", 0},
      {"", "not set date unit or wrong date unit format(d/h/m/s)", 0},
      {"xs", "invalid step number \"x\"", 0},
      {"s", "invalid step number \"\"", 0},
      {"1.5h", "invalid step number \"1.5\"", 0},
  };
  for (const StepCase& c : steps) {
    // A new query for each case, so a step set by an earlier case cannot hide a failure.
    Query q;
    tsdb::MaybeError err = q.SetStep(c.step);
    if (c.err) {
      ASSERT_TRUE(err) << c.step;
      EXPECT_EQ(err->message, c.err) << c.step;
      EXPECT_FALSE(q.range().Step.set);
    } else {
      ASSERT_FALSE(err) << c.step;
      EXPECT_EQ(q.range().Step.value.count(), c.seconds) << c.step;
    }
  }

  Query q;
  EXPECT_EQ(q.SetPage(-1)->message, "the value of page cannot be less than 0");
  // Zero is allowed because it is the first page.
  EXPECT_FALSE(q.SetPage(0));
  EXPECT_EQ(q.AddTag("n", std::int64_t{1})->message,
            "tag(n) value may only be a string or a list of strings");
  EXPECT_FALSE(q.AddTag("a", std::string("x")));
  // Removing a name that is not there is reported as an error and not ignored.
  EXPECT_EQ(q.RemoveTag("b")->message, "tag name(b) do not exist");
  EXPECT_FALSE(q.RemoveTag("a"));
  EXPECT_EQ(q.RemoveField("f")->message, "field name(f) do not exist");
  q.SetField("f");
  EXPECT_FALSE(q.RemoveField("f"));

  Point p;
  p.Tags = {{"a", "1"}};
  EXPECT_EQ(p.RemoveTag("z")->message, "tag name(z) do not exist");
  EXPECT_EQ(p.RemoveField("z")->message, "field name(z) do not exist");
  EXPECT_FALSE(p.RemoveTag("a"));
}

TEST(TsdbText, FormsOfPoliciesSamplesSeriesAndResults) {
  // The texts show local time, so the zone is pinned to UTC before any of them is built.
  const testing_util::ScopedTZ tz("UTC0");
  EXPECT_EQ((tsdb::RetentionPolicy{"7d", "168h0m0s", 1}.String()),
            "rp7d config data last 168h0m0s on 1 replica");
  EXPECT_EQ(tsdb::Timestamp{1700000000123}.String(),
            "1700000000.123, 2023-11-14 22:13:20.123 +0000 UTC");
  // Trailing zeros of the fraction are dropped: 500 ms prints as .5, and a whole second has no
  // fraction at all.
  EXPECT_EQ(tsdb::Timestamp{1700000000500}.String(),
            "1700000000.5, 2023-11-14 22:13:20.5 +0000 UTC");
  EXPECT_EQ(tsdb::Timestamp{1700000000000}.String(), "1700000000, 2023-11-14 22:13:20 +0000 UTC");
  // Before 1970 the calendar part rounds down: -1500 ms is two seconds before the epoch plus 500
  // ms, hence 23:59:58.5, while the number stays -1.5.
  EXPECT_EQ(tsdb::Timestamp{-1500}.String(), "-1.5, 1969-12-31 23:59:58.5 +0000 UTC");

  const tsdb::Sample a{1.5, {1000}};
  const tsdb::Sample b{std::string("up"), {2000}};
  EXPECT_EQ(a.String(), "1.5 @[1, 1970-01-01 00:00:01 +0000 UTC]");
  // The tags are given with host first but print in name order, dc before host.
  const tsdb::SampleSeries s{{{"host", "h1"}, {"dc", "x"}}, {a, b}};
  const std::string series =
      "\nTags[dc: x, host: h1] =>\n1.5 @[1, 1970-01-01 00:00:01 +0000 UTC]\n"
      "up @[2, 1970-01-01 00:00:02 +0000 UTC]";
  EXPECT_EQ(s.String(), series);
  const QueryResult r{{{"cpu", {s, s}}, {"mem", {}}}};
  // A series text begins with its own line break, so the one added between two series leaves a
  // blank line. A field without series prints only its heading.
  EXPECT_EQ(r.String(), "\nfield: cpu" + series + "\n" + series + "\n\nfield: mem");
}

TEST(TsdbText, MetricNames) {
  // A name may start with a letter, an underscore or a colon; digits are accepted after the first
  // character.
  for (const char* ok : {"a", "_x", ":y", "http_requests_total", "a:b:c9"}) {
    EXPECT_TRUE(tsdb::IsValidMetricName(ok)) << ok;
  }
  for (const char* bad : {"", "9a", "a-b", "a b", "é"}) {
    EXPECT_FALSE(tsdb::IsValidMetricName(bad)) << bad;
  }
}

}  // namespace
}  // namespace kx::log
