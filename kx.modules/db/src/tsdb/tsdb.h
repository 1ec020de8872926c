#pragma once

// The time-series store interface: points, queries, collections and the database handle that
// caches them. Store kinds plug in by implementing Store and Collection.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/error.h"

namespace kx::tsdb {

using redidore::Error;
using redidore::MaybeError;
using redidore::Result;

using Time = std::chrono::system_clock::time_point;

// The value of a point's field.
using FieldValue = std::variant<std::string, std::int64_t, double, bool>;
// The value of a query's tag: only a text or a list of texts is accepted (see Query::AddTag).
using TagValue = std::variant<std::string, std::vector<std::string>, std::int64_t, double, bool>;

// True when `name` matches ^[a-zA-Z_:][a-zA-Z0-9_:]*$.
bool IsValidMetricName(std::string_view name);

struct Point {
  std::map<std::string, std::string> Tags;
  std::map<std::string, FieldValue> Fields;
  Time Timestamp;
  std::string RetentionPolicy;

  // "tag name(<name>) do not exist" / "field name(<name>) do not exist" when absent.
  MaybeError RemoveTag(const std::string& name);
  MaybeError RemoveField(const std::string& name);
};

// A time bound or step that is either set or not.
template <class T>
struct Optional {
  T value{};
  bool set = false;
};

struct TimeRange {
  Optional<Time> Start;
  Optional<Time> Stop;
  Optional<std::chrono::seconds> Step;
};

class Query {
 public:
  Query() = default;

  // A tag filter: a text, or a list of texts (any of them). Other kinds of value are refused.
  MaybeError AddTag(const std::string& name, TagValue value);
  MaybeError RemoveTag(const std::string& name);
  void SetField(std::string name) { field_ = std::move(name); }
  // "field name(<name>) do not exist" unless the query's field is `name`; clears it.
  MaybeError RemoveField(const std::string& name);
  void SetStart(Time t) { range_.Start = {t, true}; }
  void SetStop(Time t) { range_.Stop = {t, true}; }
  // Digits and one unit letter: d, h, m or s ("30s", "5m", "2h", "1d").
  MaybeError SetStep(std::string_view step);
  // Counts from 0; a negative page is refused. Until set, there is no paging (-1).
  MaybeError SetPage(std::int64_t page);
  void SetLimit(std::int64_t limit) { limit_ = limit; }
  void SetDesc(bool desc) { desc_ = desc; }
  void SetRetentionPolicy(std::string rp) { retention_policy_ = std::move(rp); }

  const std::string& field() const { return field_; }
  const TimeRange& range() const { return range_; }
  const std::map<std::string, std::vector<std::string>>& tags() const { return tags_; }
  // Whether a tag was given as one text (false) or as a list (true).
  bool TagIsList(const std::string& name) const { return tag_is_list_.count(name) != 0; }
  std::int64_t page() const { return page_; }
  std::int64_t limit() const { return limit_; }
  bool desc() const { return desc_; }
  const std::string& retention_policy() const { return retention_policy_; }

 private:
  std::string field_;
  TimeRange range_;
  std::map<std::string, std::vector<std::string>> tags_;
  std::map<std::string, bool> tag_is_list_;
  std::string retention_policy_;
  bool desc_ = false;
  std::int64_t limit_ = 0;
  std::int64_t page_ = -1;
};

// "rp<name> config data last <duration> on <replicas> replica"
struct RetentionPolicy {
  std::string Name;
  std::string Duration;
  int Replicas = 0;
  std::string String() const;
};

// Milliseconds since the Unix epoch; reads as "<seconds.fraction>, <local date and time>".
struct Timestamp {
  std::int64_t ms = 0;
  std::string String() const;
};

// "<value> @[<time>]"
struct Sample {
  FieldValue Value;
  Timestamp Time;
  std::string String() const;
};

// "\nTags[name: value, ...] =>\n<sample>\n<sample>..."
struct SampleSeries {
  std::map<std::string, std::string> Tags;
  std::vector<Sample> Samples;
  std::string String() const;
};

// Per field: "\nfield: <name>" and its series joined by line feeds; fields joined by line feeds.
struct QueryResult {
  std::vector<std::pair<std::string, std::vector<SampleSeries>>> Fields;
  bool empty() const { return Fields.empty(); }
  std::string String() const;
};

// One row per time stamp, the fields as columns.
struct PivotRow {
  Time Timestamp;
  std::map<std::string, std::string> Tags;
  std::map<std::string, FieldValue> Fields;
};

struct MongoTSOptions {
  std::string TimeField;
  std::string MetaField;
  std::string Granularity;
  std::vector<std::string> Indexes;
  std::optional<std::int64_t> ExpireAfterSeconds;
};

struct TsFileDBOptions {
  int Retention = 0;
};

struct CollOptions {
  MongoTSOptions Mongo;
  TsFileDBOptions TsFile;
};

// One collection of points in a store. `timeout` is the database's time-out switch.
class Collection {
 public:
  virtual ~Collection() = default;
  virtual MaybeError AddPoint(const Point& point, bool timeout) = 0;
  virtual MaybeError AddPoints(const std::vector<Point>& points, bool timeout) = 0;
  virtual Result<QueryResult> Find(const Query& query, bool timeout) = 0;
  virtual Result<QueryResult> FindWithRegex(const Query& query, bool timeout) = 0;
  virtual Result<std::vector<PivotRow>> FindPivot(const Query& query, bool timeout) = 0;
  virtual Result<std::vector<PivotRow>> FindPivotWithRegex(const Query& query, bool timeout) = 0;
  virtual Result<std::int64_t> Count(const Query& query, bool timeout) = 0;
};

// A kind of time-series store.
class Store {
 public:
  virtual ~Store() = default;
  virtual Result<std::shared_ptr<Collection>> CreateCollection(const std::string& name,
                                                               const CollOptions& options,
                                                               bool timeout) = 0;
};

// An open store and the collections looked up in it.
class Database {
 public:
  explicit Database(std::shared_ptr<Store> store, bool timeout = false)
      : store_(std::move(store)), timeout_(timeout) {}

  bool Timeout() const { return timeout_; }
  // The cached collection `name`, or a new one made by the store and cached.
  Result<std::shared_ptr<Collection>> FindOrCreateCollection(const std::string& name,
                                                             const CollOptions& options);

 private:
  std::mutex mu_;
  std::shared_ptr<Store> store_;
  bool timeout_;
  std::map<std::string, std::shared_ptr<Collection>> collections_;
};

}  // namespace kx::tsdb
