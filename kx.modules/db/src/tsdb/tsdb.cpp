/*
 * Checks and edits the parts of time-series points and queries, renders results as text, and hands
 * out collections by name. Edits that can fail return an Error and leave the object as it was,
 * while an empty optional means success. Rendering is nested: a query result joins its series, a
 * series its samples, and a sample its value and timestamp. The database keeps the collections it
 * obtained from its store in a map guarded by a mutex, so a repeated name gets the same shared
 * object.
 */
#include "kx.modules/db/src/tsdb/tsdb.h"

#include <charconv>
#include <ctime>

#include "utils/clock.h"
#include "utils/strings.h"

namespace kx::tsdb {

namespace {

// The visitor needs an overload for every type FieldValue can hold, and all must return a string.
std::string ValueText(const FieldValue& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return redidore::FloatText(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
  };
  return std::visit(Visitor{}, value);
}

// Digits of a fraction without trailing zeros; empty for zero.
std::string Fraction(std::int64_t value, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  // Fills from the right, so leading zeros survive: value 50 with 3 digits gives "050", then "05"
  // once trimmed.
  for (int i = digits - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
  while (!out.empty() && out.back() == '0') out.pop_back();
  return out;
}

}  // namespace

bool IsValidMetricName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A digit is accepted from the second character on, so "a1" passes and "1a" does not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                    (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

MaybeError Point::RemoveTag(const std::string& name) {
  if (Tags.erase(name) == 0) return Error{"tag name(" + name + ") do not exist"};
  return std::nullopt;
}

MaybeError Point::RemoveField(const std::string& name) {
  if (Fields.erase(name) == 0) return Error{"field name(" + name + ") do not exist"};
  return std::nullopt;
}

MaybeError Query::AddTag(const std::string& name, TagValue value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    // A single string is stored as a list of one; only tag_is_list_ tells it from a real
    // one-element list. Erasing the mark matters when a string replaces a list under the same
    // name.
    tags_[name] = {std::move(*text)};
    tag_is_list_.erase(name);
  } else if (auto* list = std::get_if<std::vector<std::string>>(&value)) {
    tags_[name] = std::move(*list);
    tag_is_list_[name] = true;
  } else {
    return Error{"tag(" + name + ") value may only be a string or a list of strings"};
  }
  return std::nullopt;
}

MaybeError Query::RemoveTag(const std::string& name) {
  if (tags_.erase(name) == 0) return Error{"tag name(" + name + ") do not exist"};
  // The mark goes with the values, so the two maps stay in step.
  tag_is_list_.erase(name);
  return std::nullopt;
}

MaybeError Query::RemoveField(const std::string& name) {
  // A query holds one field, and an empty field_ means none, so an empty name is refused too.
  if (field_.empty() || field_ != name) return Error{"field name(" + name + ") do not exist"};
  field_.clear();
  return std::nullopt;
}

MaybeError Query::SetStep(std::string_view step) {
  std::int64_t unit = 0;
  if (!step.empty()) {
    switch (step.back()) {
      case 'd': unit = 86400; break;
      case 'h': unit = 3600; break;
      case 'm': unit = 60; break;
      case 's': unit = 1; break;
      default: break;
    }
  }
  // A zero unit covers both an empty step and an unknown last letter, so the substr below always
  // has a character to drop.
  if (unit == 0) return Error{"not set date unit or wrong date unit format(d/h/m/s)"};
  const std::string_view digits = step.substr(0, step.size() - 1);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops at the first character that is no digit, so the end check refuses "1x" before
  // the unit. A lone "m" has no digits and is refused; "0s" passes.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n < 0) {
    return Error{"invalid step number \"" + std::string(digits) + "\""};
  }
  // "2h" becomes 2 * 3600 = 7200 seconds.
  range_.Step = {std::chrono::seconds(n * unit), true};
  return std::nullopt;
}

MaybeError Query::SetPage(std::int64_t page) {
  if (page < 0) return Error{"the value of page cannot be less than 0"};
  page_ = page;
  return std::nullopt;
}

std::string RetentionPolicy::String() const {
  return "rp" + Name + " config data last " + Duration + " on " + std::to_string(Replicas) +
         " replica";
}

std::string Timestamp::String() const {
  // The date of a time before the epoch counts down from the second before it.
  std::int64_t sec = ms / 1000;
  std::int64_t milli = ms % 1000;
  // Division truncates toward zero, so -1500 ms gives -1 and -500; the shift makes it -2 and 500,
  // a fraction that counts forward as the date needs.
  if (milli < 0) {
    sec -= 1;
    milli += 1000;
  }
  // The plain seconds keep sign and magnitude apart, so -1500 ms prints as "-1.5" and -500 ms does
  // not lose its minus.
  const std::int64_t whole = ms < 0 ? -ms : ms;
  std::string seconds = ms < 0 ? "-" : "";
  seconds.append(std::to_string(whole / 1000));
  if (const std::string f = Fraction(whole % 1000, 3); !f.empty()) seconds.append(".").append(f);

  const std::tm local = redidore::LocalFields(sec);
  std::string text = redidore::FormatFields(local, "%Y-%m-%d %H:%M:%S");
  const std::string frac = Fraction(milli, 3);
  if (!frac.empty()) text.append(".").append(frac);
  const std::string zone = " " + redidore::ZoneOffset(local.tm_gmtoff) + " " +
                           (local.tm_zone != nullptr ? local.tm_zone : "");
  return seconds + ", " + text + zone;
}

std::string Sample::String() const { return ValueText(Value) + " @[" + Time.String() + "]"; }

std::string SampleSeries::String() const {
  std::string tags;
  for (const auto& [name, value] : Tags) {
    if (!tags.empty()) tags += ", ";
    tags += name + ": " + value;
  }
  std::string samples;
  for (const Sample& s : Samples) {
    if (!samples.empty()) samples += '\n';
    samples += s.String();
  }
  // The leading line break puts each series on a line of its own below the field heading.
  return "\nTags[" + tags + "] =>\n" + samples;
}

std::string QueryResult::String() const {
  std::string out;
  for (const auto& [field, series] : Fields) {
    if (!out.empty()) out += '\n';
    out += "\nfield: " + field;
    for (std::size_t i = 0; i < series.size(); ++i) {
      // Together with the break that a series starts with, this leaves a blank line between two
      // series.
      if (i > 0) out += '\n';
      out += series[i].String();
    }
  }
  return out;
}

Result<std::shared_ptr<Collection>> Database::FindOrCreateCollection(const std::string& name,
                                                                     const CollOptions& options) {
  // Held through lookup, creation and insertion, so two callers with one name cannot both create
  // it; other callers wait while the store works.
  const std::lock_guard lock(mu_);
  // For a name already in the map, the options are not looked at.
  if (auto it = collections_.find(name); it != collections_.end()) return it->second;
  if (!store_) return Error{"no store is open"};
  Result<std::shared_ptr<Collection>> made = store_->CreateCollection(name, options, timeout_);
  if (!made) return made;
  // A null collection is turned into an error before the insertion, so the map never holds one and
  // a later call asks the store again.
  if (!*made) return Error{"the store made no collection " + name};
  collections_.emplace(name, *made);
  return made;
}

}  // namespace kx::tsdb
