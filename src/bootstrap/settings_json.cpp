#include "bootstrap/settings_json.hpp"

#include <limits>
#include <vector>

#include "base/json_writer.hpp"

namespace quarn::bootstrap {

namespace {

using json = nlohmann::json;

constexpr std::uint64_t kNumberTextSubtype = 0x71;

bool isNumberText(const json& v) {
  return v.is_binary() && v.get_binary().has_subtype() &&
         v.get_binary().subtype() == kNumberTextSubtype;
}

// A number that is written exactly as `text` (a binary value with a subtype of its own, the
// one kind of value JSON text never produces).
json numberText(std::string_view text) {
  return json::binary(json::binary_t::container_type(text.begin(), text.end()), kNumberTextSubtype);
}

// Builds the document from the parser's events, refusing to open a container beyond the
// depth limit. nlohmann's parser itself keeps its nesting in a vector, not on the call
// stack, so a refusal here is all it takes to make any depth safe.
class BoundedBuilder {
 public:
  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  // Integers of 64 bits come as values; each prints back as the digits it was read from
  // (but "-0", which reads as the integer 0).
  bool number_integer(json::number_integer_t v) { return put(numberText(std::to_string(v))); }
  bool number_unsigned(json::number_unsigned_t v) { return put(numberText(std::to_string(v))); }
  // Every other number comes with its text: fractions, exponents, integers beyond 64 bits.
  bool number_float(json::number_float_t, const json::string_t& text) {
    return put(numberText(text));
  }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  json root;
  bool TooDeep = false;
  std::string error_;

 private:
  // The slot the next value goes to. Pointers into the innermost container's parent stay
  // valid: a parent only grows after the child on top of it is closed.
  json* place(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // A repeated name keeps its last value, as JavaScript's JSON.parse does.
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  bool open(json container) {
    if (stack_.size() >= kSettingsMaxDepth) {
      TooDeep = true;
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;
  std::string key_;
};

class Encoder {
 public:
  explicit Encoder(size_t maxBytes) : max_(maxBytes) {}

  // False once the text is longer than the limit; the rest is not encoded.
  bool encode(const json& v, size_t depth) {
    switch (v.type()) {
      case json::value_t::object: {
        if (v.empty()) {
          out += "{}";
          return fits();
        }
        out += '{';
        bool first = true;
        // nlohmann's default object keeps its members in ascending byte order of their names.
        for (const auto& [key, item] : v.items()) {
          if (!first) out += ',';
          first = false;
          if (!newline(depth + 1)) return false;
          base::AppendJsonString(out, key);
          out += ": ";
          if (!encode(item, depth + 1)) return false;
        }
        if (!newline(depth)) return false;
        out += '}';
        return fits();
      }
      case json::value_t::array: {
        if (v.empty()) {
          out += "[]";
          return fits();
        }
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
          if (i > 0) out += ',';
          if (!newline(depth + 1)) return false;
          if (!encode(v[i], depth + 1)) return false;
        }
        if (!newline(depth)) return false;
        out += ']';
        return fits();
      }
      case json::value_t::string:
        base::AppendJsonString(out, v.get_ref<const std::string&>());
        return fits();
      case json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return fits();
      case json::value_t::binary:
        if (isNumberText(v)) {
          const auto& bytes = v.get_binary();
          out.append(bytes.begin(), bytes.end());
        } else {
          out += "null";
        }
        return fits();
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float:
        // Numbers made in code are written in their shortest double-precision form.
        // Negative zero is written as 0, as JavaScript writes it: "-0" would read back as the
        // integer 0, and the next write would differ from this one.
        {
          double d = v.get<double>();
          if (d == 0) d = 0;
          base::AppendJsonDouble(out, d);
        }
        return fits();
      default:
        out += "null";
        return fits();
    }
  }

  std::string out;

 private:
  bool fits() const { return out.size() <= max_; }
  bool newline(size_t depth) {
    out += '\n';
    out.append(depth * 2, ' ');
    return fits();
  }

  size_t max_;
};

}  // namespace

output::Result<json> ParseSettingsJSON(std::string_view text) {
  BoundedBuilder builder;
  bool ok = json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.TooDeep) {
    return Fail(output::Errorf("nested deeper than {} levels", kSettingsMaxDepth));
  }
  if (!ok) return Fail(output::Error(builder.error_.empty() ? "invalid JSON" : builder.error_));
  return std::move(builder.root);
}

std::string EncodeIndentedJSON(const json& doc) {
  Encoder e(std::numeric_limits<size_t>::max());
  e.encode(doc, 0);
  return std::move(e.out);
}

std::optional<std::string> EncodeIndentedJSON(const json& doc, size_t maxBytes) {
  Encoder e(maxBytes);
  if (!e.encode(doc, 0)) return std::nullopt;
  return std::move(e.out);
}

}  // namespace quarn::bootstrap
