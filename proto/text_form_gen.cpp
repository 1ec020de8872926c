// Writes the field walk of the one-line text form for every message type of a schema, as a C++
// header of inline overloads `AppendFields(const Type&, std::string&)` that read each field
// through the generated accessors. The client then shows a message without the library's
// reflection, which would build the descriptors of the whole schema the first time it is used.
//
// Usage: text_form_gen DESCRIPTOR_SET SCHEMA_FILE OUTPUT_HEADER
//   DESCRIPTOR_SET  the schema compiled with --descriptor_set_out --include_imports
//   SCHEMA_FILE     the file whose message types are written (as named in the set)
//
// Only the kinds of field the text form can show this way are accepted: a map or an enum field
// stops the build with a message rather than being shown wrongly.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// The generated code appends an underscore to accessor names that are C++ keywords.
const std::set<std::string>& Keywords() {
  static const std::set<std::string> keywords = {
      "NULL",         "alignas",   "alignof",       "and",
      "and_eq",       "asm",       "auto",          "bitand",
      "bitor",        "bool",      "break",         "case",
      "catch",        "char",      "char8_t",       "char16_t",
      "char32_t",     "class",     "compl",         "concept",
      "const",        "consteval", "constexpr",     "constinit",
      "const_cast",   "continue",  "co_await",      "co_return",
      "co_yield",     "decltype",  "default",       "delete",
      "do",           "double",    "dynamic_cast",  "else",
      "enum",         "explicit",  "export",        "extern",
      "false",        "float",     "for",           "friend",
      "goto",         "if",        "inline",        "int",
      "long",         "mutable",   "namespace",     "new",
      "noexcept",     "not",       "not_eq",        "nullptr",
      "operator",     "or",        "or_eq",         "private",
      "protected",    "public",    "register",      "reinterpret_cast",
      "requires",     "return",    "short",         "signed",
      "sizeof",       "static",    "static_assert", "static_cast",
      "struct",       "switch",    "template",      "this",
      "thread_local", "throw",     "true",          "try",
      "typedef",      "typeid",    "typename",      "union",
      "unsigned",     "using",     "virtual",       "void",
      "volatile",     "wchar_t",   "while",         "xor",
      "xor_eq"};
  return keywords;
}

std::string Accessor(const FieldDescriptor& field) {
  std::string name = field.name();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (Keywords().count(name) > 0) name.push_back('_');
  return name;
}

// The generated class of a message type: its name inside the package, dots made underscores.
std::string ClassName(const Descriptor& type) {
  const std::string& package = type.file()->package();
  std::string name = type.full_name().substr(package.empty() ? 0 : package.size() + 1);
  std::replace(name.begin(), name.end(), '.', '_');
  std::string scope = "::";
  for (char c : package) scope += c == '.' ? std::string("::") : std::string(1, c);
  return scope + (package.empty() ? "" : "::") + name;
}

void Collect(const Descriptor& type, std::vector<const Descriptor*>& out) {
  out.push_back(&type);
  for (int i = 0; i < type.nested_type_count(); ++i) {
    if (!type.nested_type(i)->options().map_entry()) Collect(*type.nested_type(i), out);
  }
}

// The statement that appends one field: `name: value ` for each value that is shown.
bool WriteField(const FieldDescriptor& field, std::ostream& out) {
  const std::string get = "m." + Accessor(field) + "()";
  const std::string label = "\"" + field.name() + ": \"";
  std::string append;  // appends `v`, one value of the field
  switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE:
      append =
          "{ out.append(\"" + field.name() + ": { \"); AppendFields(v, out); out.append(\"} \"); }";
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      append =
          "out.append(v ? \"" + field.name() + ": true \" : \"" + field.name() + ": false \");";
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      append = std::string(field.type() == FieldDescriptor::TYPE_BYTES ? "AppendBytes"
                                                                       : "AppendString") +
               "(" + label + ", v, out);";
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      std::cerr << "text_form_gen: enum field " << field.full_name() << " is not supported\n";
      return false;
    default: append = "AppendNumber(" + label + ", v, out);";
  }
  if (field.is_map()) {
    std::cerr << "text_form_gen: map field " << field.full_name() << " is not supported\n";
    return false;
  }
  if (field.is_repeated()) {
    out << "  for (const auto& v : " << get << ") " << append << "\n";
    return true;
  }
  std::string present;
  if (field.has_presence()) {
    present = "m.has_" + Accessor(field) + "()";
  } else if (field.cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    present = "!" + get + ".empty()";
  } else if (field.cpp_type() == FieldDescriptor::CPPTYPE_FLOAT ||
             field.cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
    present = "IsSet(" + get + ")";  // -0.0 is set: the bits decide, as on the wire
  } else {
    present = get + " != 0";
  }
  out << "  if (" << present << ") {\n    const auto& v = " << get << ";\n    " << append
      << "\n  }\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: text_form_gen DESCRIPTOR_SET SCHEMA_FILE OUTPUT_HEADER\n";
    return 2;
  }
  google::protobuf::FileDescriptorSet set;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in || !set.ParseFromIstream(&in)) {
    std::cerr << "text_form_gen: cannot read " << argv[1] << "\n";
    return 1;
  }
  google::protobuf::DescriptorPool pool;
  for (const auto& file : set.file()) {
    if (pool.BuildFile(file) == nullptr) {
      std::cerr << "text_form_gen: " << file.name() << " does not build\n";
      return 1;
    }
  }
  const auto* file = pool.FindFileByName(argv[2]);
  if (file == nullptr) {
    std::cerr << "text_form_gen: " << argv[2] << " is not in " << argv[1] << "\n";
    return 1;
  }
  std::vector<const Descriptor*> types;
  for (int i = 0; i < file->message_type_count(); ++i) Collect(*file->message_type(i), types);

  std::ostringstream out;
  out << "// Made by text_form_gen from " << file->name()
      << "; included by manager/cmd/text_form.h.\n"
      << "#pragma once\n\n#include <string>\n\n";
  std::string pb = file->name();
  pb.replace(pb.rfind(".proto"), 6, ".pb.h");
  out << "#include \"" << pb << "\"\n\nnamespace redidore::text_form {\n\n";
  for (const auto* type : types) {
    out << "inline void AppendFields(const " << ClassName(*type) << "& m, std::string& out);\n";
  }
  for (const auto* type : types) {
    std::vector<const FieldDescriptor*> fields;
    for (int i = 0; i < type->field_count(); ++i) fields.push_back(type->field(i));
    std::sort(fields.begin(), fields.end(),
              [](const auto* a, const auto* b) { return a->number() < b->number(); });
    out << "\n// " << type->full_name() << "\ninline void AppendFields(const " << ClassName(*type)
        << "& m, std::string& out) {\n";
    if (fields.empty()) out << "  (void)m;\n  (void)out;\n";
    for (const auto* field : fields) {
      if (!WriteField(*field, out)) return 1;
    }
    out << "}\n";
  }
  out << "\n}  // namespace redidore::text_form\n";

  std::ofstream header(argv[3], std::ios::binary | std::ios::trunc);
  header << out.str();
  header.close();
  if (!header) {
    std::cerr << "text_form_gen: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
