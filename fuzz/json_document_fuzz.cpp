// The strict JSON document reader, over any bytes: the whole-text and first-value forms,
// then every value of the document read through its accessors.
#include "fuzz/fuzz_input.h"
#include "util/json_document.h"

namespace {

namespace json = quor::util::json;

void visit(const json::Value& value) {
  (void)json::describe(value);
  (void)value.to_u64();
  (void)value.to_i64();
  (void)value.to_double();
  for (const json::Value& element : value.elements()) visit(element);
  for (const json::Member& member : value.members()) visit(member.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  if (auto document = json::parse(text)) visit(document->root());
  if (auto first = json::parse_first(text)) (void)first->check_end();
  return 0;
}
