// A reply's bytes decoded as one of the most nested list replies, then shown in the one-line
// text form.
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <string>

#include "fuzz/fuzz.h"
#include "manager/cmd/output.h"
#include "manager/cmd/text_form.h"
#include "proto/manager/message.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  manager::WebManager::UserGroup::ListFilterResponse reply;
  if (!reply.ParseFromArray(data, static_cast<int>(size))) return 0;
  const std::string text = redidore::TextForm(&reply);
  FUZZ_CHECK(text.find('\n') == std::string::npos);
  // The form is the text format on one line: it reads back as the same message (unknown fields
  // are not shown, so they are left out of the comparison).
  reply.DiscardUnknownFields();
  manager::WebManager::UserGroup::ListFilterResponse again;
  FUZZ_CHECK(google::protobuf::TextFormat::ParseFromString(text, &again));
  google::protobuf::util::DefaultFieldComparator numbers;
  numbers.set_treat_nan_as_equal(true);  // a NaN reads back as a NaN, which equals nothing
  google::protobuf::util::MessageDifferencer differ;
  differ.set_field_comparator(&numbers);
  FUZZ_CHECK(differ.Compare(reply, again));
  return 0;
}
