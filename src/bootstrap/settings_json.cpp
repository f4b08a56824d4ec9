#include "bootstrap/settings_json.hpp"

#include "base/json_writer.hpp"

namespace quarn::bootstrap {

namespace {

void encode(std::string& out, const nlohmann::json& v, int depth) {
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<size_t>(d) * 2, ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      // nlohmann's default object keeps its members in ascending byte order of their names.
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        base::AppendJsonString(out, key);
        out += ": ";
        encode(out, item, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ',';
        newline(depth + 1);
        encode(out, v[i], depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      base::AppendJsonString(out, v.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Numbers of a settings file are read as double-precision values and written back in
      // their shortest form, as agents' own tools do.
      // Negative zero is written as 0, as JavaScript writes it: "-0" would read back as the
      // integer 0, and the next write would differ from this one.
      {
        double d = v.get<double>();
        if (d == 0) d = 0;
        base::AppendJsonDouble(out, d);
      }
      return;
    default:
      out += "null";
      return;
  }
}

}  // namespace

std::string EncodeIndentedJSON(const nlohmann::json& doc) {
  std::string out;
  encode(out, doc, 0);
  return out;
}

}  // namespace quarn::bootstrap
