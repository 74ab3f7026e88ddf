/*
 * Turns JSON text into a Document and answers queries on its values. parse() goes through
 * parse_first(), which drives a DocumentBuilder over a TextSource: the builder recurses into the
 * value, gathers children on stacks and copies text and finished runs into blocks the Document
 * owns. Values hold plain pointers into those blocks, so they must not outlive the Document.
 * Numbers stay as written and are converted when an accessor asks. Anything after the value is
 * noted in the Document, and check_end() turns that note into a failure.
 */
#include "util/json_document.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/json_source.h"

namespace quor::util::json {

std::string position_suffix(Position position) {
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::string_view Value::number_text() const {
  // data_ is untyped and kind_ alone tells what it points to, so the kind must be checked before
  // the cast, here and in the accessors below.
  if (kind_ != Kind::number) return {};
  return {static_cast<const char*>(data_), size_};
}

std::optional<std::uint64_t> Value::to_u64() const {
  std::uint64_t value;
  // "-0" counts as a negative integer, so it gives nothing here although to_i64() reads it as 0.
  if (kind_ != Kind::number || number_kind_ != NumberKind::non_negative_integer ||
      !detail::parse_u64(number_text(), value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> Value::to_i64() const {
  if (kind_ != Kind::number || number_kind_ == NumberKind::fractional) return std::nullopt;
  std::string_view text = number_text();
  bool negative = number_kind_ == NumberKind::negative_integer;
  std::uint64_t magnitude;
  if (!detail::parse_u64(negative ? text.substr(1) : text, magnitude)) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // The negative side reaches one further: "-9223372036854775808" has the magnitude max + 1 and
  // still fits.
  if (magnitude > max + 1) return std::nullopt;
  // Subtracting as unsigned wraps instead of overflowing: for "-5", 0 - 5 is 2^64 - 5, which
  // converts to -5. Negating a signed value would overflow for the smallest int64.
  return static_cast<std::int64_t>(0 - magnitude);
}

std::optional<double> Value::to_double() const {
  double value;
  if (kind_ != Kind::number || !detail::parse_double(number_text(), value)) return std::nullopt;
  return value;
}

std::string_view Value::as_string() const {
  if (kind_ != Kind::string) return {};
  return {static_cast<const char*>(data_), size_};
}

std::span<const Value> Value::elements() const {
  if (kind_ != Kind::array) return {};
  return {static_cast<const Value*>(data_), size_};
}

std::span<const Member> Value::members() const {
  if (kind_ != Kind::object) return {};
  return {static_cast<const Member*>(data_), size_};
}

const Value* Value::find(std::string_view key) const {
  auto all = members();
  // A linear scan from the back: in {"a":1,"a":2} it stops at the 2 without reaching the 1.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::number: return detail::describe_number({value.number_text(), value.number_kind()});
    case Kind::string: return detail::describe_string(value.as_string());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return {};
}

Document::Document() = default;
Document::~Document() = default;
// Moving hands over the blocks without moving their bytes, so the pointers inside values stay
// good.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Status Document::check_end() const {
  // An empty message means nothing was noted by note_end().
  if (trailing_error_.empty()) return {};
  return fail(trailing_error_);
}

namespace detail {

// Builds a Document from a TextSource. Children are gathered on two stacks and copied
// into the document's memory blocks once their container closes, so every array and
// object is one contiguous run.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& document) : document_(document) {}

  bool build_root(TextSource& source) { return build(source, document_.root_); }

  // Notes, for Document::check_end(), whether anything but white space follows.
  void note_end(TextSource& source) {
    if (!source.finish()) document_.trailing_error_ = source.take_error();
  }

 private:
  bool build(TextSource& source, Value& out) {
    Kind kind{};
    if (!source.peek(kind)) return false;
    // Resets the fields that this kind does not set, such as number_kind_ for a string.
    out = Value();
    out.kind_ = kind;
    out.begin_ = source.next_position();
    switch (kind) {
      case Kind::null:
        if (!source.read_null()) return false;
        break;
      case Kind::boolean:
        if (!source.read_bool(out.bool_value_)) return false;
        break;
      case Kind::number: {
        Number number;
        if (!source.read_number(number)) return false;
        out.number_kind_ = number.kind;
        set_text(out, number.text);
        break;
      }
      case Kind::string: {
        std::string_view text;
        if (!source.read_string(text)) return false;
        set_text(out, text);
        break;
      }
      case Kind::array:
        if (!build_array(source, out)) return false;
        break;
      case Kind::object:
        if (!build_object(source, out)) return false;
        break;
    }
    // Taken last, after any nested build() has returned, so a container gets its own end and not
    // that of a child.
    out.end_ = source.stopped();
    return true;
  }

  bool build_array(TextSource& source, Value& out) {
    if (!source.begin_array()) return false;
    // All open arrays share values_, and this one owns the part from base up. For [1,[2,3]] the
    // inner array starts at base 1, pushes 2 and 3, copies them out and cuts the stack back to 1;
    // the outer array then pushes it as its second element.
    const std::size_t base = values_.size();
    for (;;) {
      bool more;
      if (!source.next_element(more)) return false;
      if (!more) break;
      Value element;  // built aside: the stack may grow while it is built
      if (!build(source, element)) return false;
      values_.push_back(element);
    }
    const std::size_t count = values_.size() - base;
    auto* run = static_cast<Value*>(allocate(count * sizeof(Value), alignof(Value)));
    // The block is raw memory, so the elements are constructed rather than assigned. Value and
    // Member need no destructor, which lets the blocks be freed as plain bytes.
    std::uninitialized_copy(values_.begin() + static_cast<std::ptrdiff_t>(base), values_.end(), run);
    values_.resize(base);
    out.data_ = run;
    out.size_ = static_cast<std::uint32_t>(count);
    return true;
  }

  bool build_object(TextSource& source, Value& out) {
    if (!source.begin_object()) return false;
    const std::size_t base = members_.size();
    for (;;) {
      bool more;
      std::string_view key;
      if (!source.next_member(more, key)) return false;
      if (!more) break;
      Member member;
      member.key = copy(key);  // before the value is read: the key's view ends then
      // Taken before build(), because an object inside the value reads keys of its own.
      member.key_end = source.key_end();
      if (!build(source, member.value)) return false;
      // Pushed only once its value is complete: nested objects have then removed their members,
      // and this object's members stay adjacent.
      members_.push_back(member);
    }
    const std::size_t count = members_.size() - base;
    auto* run = static_cast<Member*>(allocate(count * sizeof(Member), alignof(Member)));
    std::uninitialized_copy(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(), run);
    members_.resize(base);
    out.data_ = run;
    out.size_ = static_cast<std::uint32_t>(count);
    return true;
  }

  void set_text(Value& out, std::string_view text) {
    std::string_view stored = copy(text);
    out.data_ = stored.data();
    // The cast loses nothing for texts that parse_first() admits, as a decoded string is no longer
    // than its written form.
    out.size_ = static_cast<std::uint32_t>(stored.size());
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    auto* bytes = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(bytes, text.data(), text.size());
    return {bytes, text.size()};
  }

  // Hands out memory from the front of the current block. With align 8 and free_ at an address
  // ending in 5 modulo 8, padding is 3. When a request does not fit, the rest of the block is left
  // unused and a new block is started.
  void* allocate(std::size_t size, std::size_t align) {
    // Empty arrays and objects take no memory; their null pointer goes with size 0.
    if (size == 0) return nullptr;
    auto misalignment = reinterpret_cast<std::uintptr_t>(document_.free_) % align;
    std::size_t padding = misalignment == 0 ? 0 : align - misalignment;
    if (document_.free_ == nullptr || padding + size > document_.free_size_) {
      // Blocks grow with the document, from 4 KiB up to 1 MiB.
      std::size_t block_size = std::size_t{4096} << std::min<std::size_t>(document_.blocks_.size(), 8);
      // A large request gets a block of its own size: a 5000-byte string as the first request
      // exceeds 4096, so the block holds 5000 bytes plus the alignment slack.
      block_size = std::max(block_size, size + alignof(std::max_align_t));
      document_.blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[block_size]));
      document_.free_ = document_.blocks_.back().get();
      document_.free_size_ = block_size;
      // A new byte array is already aligned for ordinary types, so the padding worked out for the
      // old block no longer applies.
      padding = 0;
    }
    std::byte* result = document_.free_ + padding;
    document_.free_ = result + size;
    document_.free_size_ -= padding + size;
    return result;
  }

  Document& document_;
  std::vector<Value> values_;
  std::vector<Member> members_;
};

// Builds only the next value of this source and, unlike parse_first(), does not look at what
// follows it.
bool TextSource::capture(Document& out) { return DocumentBuilder(out).build_root(*this); }

// Sizes, lines and columns are stored in 32 bits, so longer texts are refused before reading
// starts.
bool text_too_large(std::string_view text) { return text.size() > std::numeric_limits<std::uint32_t>::max(); }

}  // namespace detail

// Keys, strings and number texts are all copied, so the Document does not need `text` after this
// returns.
Result<Document> parse_first(std::string_view text) {
  if (detail::text_too_large(text)) return fail("JSON text too large");
  detail::TextSource source(text);
  Document document;
  detail::DocumentBuilder builder(document);
  if (!builder.build_root(source)) return fail(source.take_error());
  builder.note_end(source);
  return document;
}

Result<Document> parse(std::string_view text) {
  auto document = parse_first(text);
  if (!document) return document;
  // Reached only when the value itself was read, so an error inside the value is reported before
  // trailing characters.
  if (auto end = document->check_end(); !end) return fail(std::move(end.error()));
  return document;
}

}  // namespace quor::util::json
