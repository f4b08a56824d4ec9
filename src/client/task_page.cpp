#include "client/task_page.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/json_depth.hpp"
#include "base/strings.hpp"
#include "client/transport.hpp"

namespace quarn::client {

using namespace std::string_view_literals;
namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

size_t TaskPagePadding() { return simdjson::SIMDJSON_PADDING; }
static_assert(bodyPadding >= simdjson::SIMDJSON_PADDING,
              "the transport leaves room for simdjson to read a body in place");

// ---- instants --------------------------------------------------------------------------

namespace {

bool digitsAt(std::string_view s, size_t pos, size_t n, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Whether the text is an instant in UTC to the second, in exactly the form FormatRFC3339
// writes: then it is printed as it came, without reading and writing it again.
bool canonicalUTC(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':' || s[19] != 'Z' || !digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, mo) ||
      !digitsAt(s, 8, 2, d) || !digitsAt(s, 11, 2, h) || !digitsAt(s, 14, 2, mi) ||
      !digitsAt(s, 17, 2, sec)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

}  // namespace

base::Time TimeText::Instant() const {
  if (text.empty()) return time;
  auto t = base::ParseRFC3339(text);
  return t ? *t : time;
}

// ---- decoding --------------------------------------------------------------------------

// Named rather than anonymous: the decoder keeps the learnt member orders from page to page.
namespace decode {

// How reading a value went. A syntax failure (text that is not JSON, or nested too deep)
// fails the whole page at once, as a parser would before any record is read. A kind failure
// (valid JSON of the wrong kind for its field) fails the field, unless a member that takes
// precedence replaces it later in the object.
enum class Res : uint8_t { Ok, Kind, Syntax };

std::string_view kindName(od::json_type t) {
  switch (t) {
    case od::json_type::array:
      return "array";
    case od::json_type::object:
      return "object";
    case od::json_type::number:
      return "number";
    case od::json_type::string:
      return "string";
    case od::json_type::boolean:
      return "bool";
    case od::json_type::null:
      return "null";
  }
  return "value";
}

// A token as simdjson gives it, without the blank that follows the value.
std::string_view withoutTrailingBlank(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                            token.back() == '\t')) {
    token.remove_suffix(1);
  }
  return token;
}

// The text of a string token (the string's JSON and whatever blank follows it up to the next
// comma, colon or bracket) when it holds no escape: the bytes between its quotes are then the
// string itself. simdjson has checked the whole body for UTF-8 and for control characters
// before the first value is read, so nothing else is left to check.
bool unescapedString(std::string_view token, std::string_view& out) {
  token = withoutTrailingBlank(token);
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
  token = token.substr(1, token.size() - 2);
  if (std::memchr(token.data(), '\\', token.size()) != nullptr) return false;
  out = token;
  return true;
}

// Whether a number's digits before its exponent, leading zeros aside, are more than 19.
// simdjson reads such numbers on a slower path that gets some of them wrong
// (0.1000000000000000055511151231257827 came out as 4.1e-16); shorter ones it reads exactly.
bool manyDigits(std::string_view number) {
  int digits = 0;
  bool leading = true;
  for (char c : number) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    if (++digits > 19) return true;
  }
  return false;
}

// Reads a number simdjson has already checked, correctly rounded, as nlohmann's decoder and
// the C library read it.
void readExactly(std::string_view token, double& out) {
  token = withoutTrailingBlank(token);
  double d = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  if (end != token.data() + token.size()) return;
  if (ec == std::errc{}) {
    out = d;
  } else if (ec == std::errc::result_out_of_range) {
    // Too small or too large for a double: read as the C library reads it (to zero, a
    // subnormal or infinity), as the generic decoder does.
    out = std::strtod(std::string(token).c_str(), nullptr);
  }
}

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Which member of an object a record field reads: the exact key, else the first key in byte
// order equal to it without regard to case; of a repeated key, the last value.
// The order in which a server sends the members of one kind of record, learnt as objects are
// read: after field i, next[i] came last time (index N: the start of an object).
template <size_t N>
struct KeyOrder {
  std::array<uint8_t, N + 1> next = [] {
    std::array<uint8_t, N + 1> n{};
    n.fill(static_cast<uint8_t>(N));
    return n;
  }();
};

template <size_t N>
class Chooser {
 public:
  Chooser(const std::array<std::string_view, N>& names, KeyOrder<N>& order)
      : names_(names), order_(order) {}

  // The field the learnt member order predicts, when the key, still as the server wrote it,
  // is exactly that field's name; else -1, and the key goes to take.
  int takePredicted(od::raw_json_string key) {
    // A server sends every record's members in the same order: the field that followed the
    // last one in the previous object usually comes next. A key without escapes matches a
    // name (which has none) as it stands, without being unescaped first.
    size_t predicted = order_.next[last_];
    if (predicted < N && key.unsafe_is_equal(names_[predicted])) return exact(predicted);
    return -1;
  }

  // The field the key names and whether its member should be read now (replacing what an
  // earlier member gave it); -1 when the member is to be skipped.
  int take(std::string_view key) {
    for (size_t i = 0; i < N; ++i) {
      if (names_[i] == key) {
        order_.next[last_] = static_cast<uint8_t>(i);
        return exact(i);
      }
    }
    bool ascii = isAscii(key);
    for (size_t i = 0; i < N; ++i) {
      if (ascii ? !asciiEqualFold(key, names_[i]) : !base::EqualFold(key, names_[i])) continue;
      if (state_[i] == kExact || (state_[i] == kFolded && key > folded(i))) return -1;
      state_[i] = kFolded;
      foldedData_[i] = key.data();
      foldedSize_[i] = key.size();
      return static_cast<int>(i);
    }
    return -1;
  }

  void fail(size_t i, std::string message) {
    failed_ |= uint32_t{1} << i;
    for (auto& [field, text] : errors_) {
      if (field == i) {
        text = std::move(message);
        return;
      }
    }
    errors_.emplace_back(i, std::move(message));
  }
  void succeed(size_t i) { failed_ &= ~(uint32_t{1} << i); }

  // The failure of the first field, in declaration order, whose chosen member failed.
  Res result(std::string& err) const {
    if (failed_ == 0) return Res::Ok;
    size_t first = static_cast<size_t>(std::countr_zero(failed_));
    for (const auto& [field, text] : errors_) {
      if (field == first) err = fmt::format("field {}: {}", base::Quote(names_[first]), text);
    }
    return Res::Kind;
  }

 private:
  std::string_view folded(size_t i) const { return {foldedData_[i], foldedSize_[i]}; }

  int exact(size_t i) {
    last_ = i;
    state_[i] = kExact;
    return static_cast<int>(i);
  }

  static_assert(N <= 32, "one bit per field");
  static constexpr uint8_t kNone = 0, kFolded = 1, kExact = 2;
  const std::array<std::string_view, N>& names_;
  KeyOrder<N>& order_;
  size_t last_ = N;
  std::array<uint8_t, N> state_{};
  // The key a field was folded from; set, and read, only where state_ says kFolded: a record
  // is read by one chooser each, so nothing here is cleared per object.
  std::array<const char*, N> foldedData_;
  std::array<size_t, N> foldedSize_;
  uint32_t failed_ = 0;
  // Messages of failed fields; empty unless something failed.
  std::vector<std::pair<size_t, std::string>> errors_;
};

constexpr std::array<std::string_view, 5> kPageFields{"items", "total", "page", "per_page",
                                                      "total_pages"};
constexpr std::array<std::string_view, 22> kTaskFields{
    "id",         "title",    "description",  "done",     "done_at",       "priority",
    "project_id", "index",    "identifier",   "position", "created",       "updated",
    "bucket_id",  "buckets",  "assignees",    "labels",   "related_tasks", "start_date",
    "due_date",   "end_date", "percent_done", "url"};
constexpr std::array<std::string_view, 5> kBucketFields{"id", "title", "project_view_id", "limit",
                                                        "position"};
constexpr std::array<std::string_view, 4> kUserFields{"id", "username", "name", "email"};
constexpr std::array<std::string_view, 6> kLabelFields{"id",        "title",   "description",
                                                       "hex_color", "created", "updated"};

// The member orders learnt, kept from page to page.
struct KeyOrders {
  KeyOrder<kPageFields.size()> page;
  KeyOrder<kTaskFields.size()> task;
  KeyOrder<kBucketFields.size()> bucket;
  KeyOrder<kUserFields.size()> user;
  KeyOrder<kLabelFields.size()> label;
};

struct Reader {
  TaskPage& page;
  std::string& err;  // the message of a syntax failure
  KeyOrders& orders;
  // When set, the page's items are only counted here, not read.
  size_t* itemCount = nullptr;
  // The page holds more elements than base::kMaxJsonElements.
  bool overLimit = false;

  Res syntax(simdjson::error_code code) {
    if (code == simdjson::MEMALLOC) throw std::bad_alloc();
    err = fmt::format("invalid JSON: {}", simdjson::error_message(code));
    return Res::Syntax;
  }
  Res tooDeep() {
    err = base::JsonTooDeep().message();
    return Res::Syntax;
  }
  Res tooMany() {
    overLimit = true;
    return Res::Syntax;
  }

  // Reads any value to its end, so that what quarn ignores is still checked to be JSON.
  // depth: the containers open around the value.
  Res skip(od::value& v, int depth) {
    od::json_type t;
    if (auto e = v.type().get(t); e != SUCCESS) return syntax(e);
    switch (t) {
      case od::json_type::object: {
        if (depth >= base::kMaxJsonDepth) return tooDeep();
        od::object obj;
        if (auto e = v.get_object().get(obj); e != SUCCESS) return syntax(e);
        for (auto member : obj) {
          od::field f;
          if (auto e = std::move(member).get(f); e != SUCCESS) return syntax(e);
          std::string_view key;
          if (auto e = f.unescaped_key().get(key); e != SUCCESS) return syntax(e);
          if (skip(f.value(), depth + 1) == Res::Syntax) return Res::Syntax;
        }
        return Res::Ok;
      }
      case od::json_type::array: {
        if (depth >= base::kMaxJsonDepth) return tooDeep();
        od::array arr;
        if (auto e = v.get_array().get(arr); e != SUCCESS) return syntax(e);
        for (auto element : arr) {
          od::value item;
          if (auto e = std::move(element).get(item); e != SUCCESS) return syntax(e);
          if (skip(item, depth + 1) == Res::Syntax) return Res::Syntax;
        }
        return Res::Ok;
      }
      case od::json_type::number: {
        double d;
        if (auto e = v.get_double().get(d); e != SUCCESS) return syntax(e);
        return Res::Ok;
      }
      case od::json_type::string: {
        std::string_view s;
        if (auto e = v.get_string().get(s); e != SUCCESS) return syntax(e);
        return Res::Ok;
      }
      case od::json_type::boolean: {
        bool b;
        if (auto e = v.get_bool().get(b); e != SUCCESS) return syntax(e);
        return Res::Ok;
      }
      case od::json_type::null: {
        bool null = false;
        if (auto e = v.is_null().get(null); e != SUCCESS) return syntax(e);
        if (!null) return syntax(simdjson::N_ATOM_ERROR);
        return Res::Ok;
      }
    }
    return syntax(simdjson::INCORRECT_TYPE);
  }

  // A value of the wrong kind: checked to be JSON, then a kind failure.
  Res wrong(od::value& v, int depth, od::json_type t, std::string_view want, std::string& msg) {
    if (skip(v, depth) == Res::Syntax) return Res::Syntax;
    msg = fmt::format("cannot unmarshal {} into {}", kindName(t), want);
    return Res::Kind;
  }

  // Whether the value is null (and then consumed); fails on text that is not JSON.
  Res type(od::value& v, od::json_type& t) {
    if (auto e = v.type().get(t); e != SUCCESS) return syntax(e);
    if (t == od::json_type::null) {
      bool null = false;
      if (auto e = v.is_null().get(null); e != SUCCESS) return syntax(e);
      if (!null) return syntax(simdjson::N_ATOM_ERROR);
    }
    return Res::Ok;
  }

  Res readInt(od::value& v, int depth, int64_t& out, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) return Res::Ok;
    if (t != od::json_type::number) return wrong(v, depth, t, "int64", msg);
    if (v.get_int64().get(out) == SUCCESS) return Res::Ok;
    // Not an int64: a fraction, an exponent or too large, but it must still be a number.
    double d;
    if (auto e = v.get_double().get(d); e != SUCCESS) return syntax(e);
    msg = "cannot unmarshal number into int64";
    return Res::Kind;
  }

  Res readInt32(od::value& v, int depth, int& out, std::string& msg) {
    int64_t wide = out;
    if (auto r = readInt(v, depth, wide, msg); r != Res::Ok) return r;
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
      msg = fmt::format("number {} overflows int", wide);
      return Res::Kind;
    }
    out = static_cast<int>(wide);
    return Res::Ok;
  }

  Res readDouble(od::value& v, int depth, double& out, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) return Res::Ok;
    if (t != od::json_type::number) return wrong(v, depth, t, "float64", msg);
    std::string_view token = v.raw_json_token();
    if (auto e = v.get_double().get(out); e != SUCCESS) return syntax(e);
    if (manyDigits(token)) readExactly(token, out);
    return Res::Ok;
  }

  Res readBool(od::value& v, int depth, bool& out, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) return Res::Ok;
    if (t != od::json_type::boolean) return wrong(v, depth, t, "bool", msg);
    if (auto e = v.get_bool().get(out); e != SUCCESS) return syntax(e);
    return Res::Ok;
  }

  // A string's text: as it stands in the body when it has no escape, else unescaped.
  Res stringText(od::value& v, std::string_view& out) {
    if (unescapedString(v.raw_json_token(), out)) {
      // Consumed without being copied: simdjson's step past a value nobody read costs more.
      od::raw_json_string raw;
      if (auto e = v.get_raw_json_string().get(raw); e != SUCCESS) return syntax(e);
      return Res::Ok;
    }
    if (auto e = v.get_string().get(out); e != SUCCESS) return syntax(e);
    return Res::Ok;
  }

  Res readString(od::value& v, int depth, std::string_view& out, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) return Res::Ok;
    if (t != od::json_type::string) return wrong(v, depth, t, "string", msg);
    return stringText(v, out);
  }

  // An instant; optional ones are reset by null.
  Res readTime(od::value& v, int depth, TimeText& out, bool optional, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) {
      if (optional) out = TimeText{};
      return Res::Ok;
    }
    if (t != od::json_type::string) return wrong(v, depth, t, "time", msg);
    std::string_view text;
    if (stringText(v, text) == Res::Syntax) return Res::Syntax;
    TimeText read;
    read.set = true;
    if (canonicalUTC(text)) {
      read.text = text;
    } else {
      auto parsed = base::ParseRFC3339(text);
      if (!parsed) {
        msg = parsed.error().message();
        return Res::Kind;
      }
      read.time = *parsed;
    }
    out = read;
    return Res::Ok;
  }

  // Reads an object member by member: set(i, value, msg) reads the member chosen for field i
  // after reset(i) put the field back to its default.
  template <size_t N, class Set, class Reset>
  Res readObject(od::value& v, int depth, const std::array<std::string_view, N>& names,
                 KeyOrder<N>& order, Set&& set, Reset&& reset, std::string& msg) {
    if (depth >= base::kMaxJsonDepth) return tooDeep();
    od::object obj;
    if (auto e = v.get_object().get(obj); e != SUCCESS) return syntax(e);
    Chooser<N> chooser(names, order);
    for (auto member : obj) {
      od::field f;
      if (auto e = std::move(member).get(f); e != SUCCESS) return syntax(e);
      int i = chooser.takePredicted(f.key());
      if (i < 0) {
        std::string_view key;
        if (auto e = f.unescaped_key().get(key); e != SUCCESS) return syntax(e);
        i = chooser.take(key);
      }
      if (i < 0) {
        if (skip(f.value(), depth + 1) == Res::Syntax) return Res::Syntax;
        continue;
      }
      auto field = static_cast<size_t>(i);
      reset(field);
      std::string fieldMsg;
      Res r = set(field, f.value(), fieldMsg);
      if (r == Res::Syntax) return r;
      if (r == Res::Kind) {
        chooser.fail(field, std::move(fieldMsg));
      } else {
        chooser.succeed(field);
      }
    }
    return chooser.result(msg);
  }

  // A list of references: null empties it, each element is null or read by one(value, msg).
  template <class One>
  Res readList(od::value& v, int depth, std::string_view want, One&& one, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) return Res::Ok;
    if (t != od::json_type::array) return wrong(v, depth, t, "array", msg);
    if (depth >= base::kMaxJsonDepth) return tooDeep();
    od::array arr;
    if (auto e = v.get_array().get(arr); e != SUCCESS) return syntax(e);
    Res result = Res::Ok;
    for (auto element : arr) {
      od::value item;
      if (auto e = std::move(element).get(item); e != SUCCESS) return syntax(e);
      // Counted before its record is made: the page's rows never outgrow the limit.
      if (++page.Elements > base::kMaxJsonElements) return tooMany();
      od::json_type it;
      if (type(item, it) == Res::Syntax) return Res::Syntax;
      std::string itemMsg;
      Res r = Res::Ok;
      if (it == od::json_type::object) {
        r = one(item, &itemMsg);
      } else if (it == od::json_type::null) {
        r = one(item, nullptr);
      } else {
        r = wrong(item, depth + 1, it, want, itemMsg);
      }
      if (r == Res::Syntax) return r;
      // The first failing element decides; the rest is still read as JSON.
      if (r == Res::Kind && result == Res::Ok) {
        result = Res::Kind;
        msg = std::move(itemMsg);
      }
    }
    return result;
  }

  Res readBucket(od::value& v, int depth, BucketRow& row, std::string& msg) {
    row.present = true;
    return readObject(
        v, depth, kBucketFields, orders.bucket,
        [&](size_t i, od::value& m, std::string& fm) {
          switch (i) {
            case 0:
              return readInt(m, depth + 1, row.ID, fm);
            case 1:
              return readString(m, depth + 1, row.Title, fm);
            case 2:
              return readInt(m, depth + 1, row.ProjectViewID, fm);
            case 3:
              return readInt(m, depth + 1, row.Limit, fm);
            default:
              return readDouble(m, depth + 1, row.Position, fm);
          }
        },
        [&](size_t i) {
          static const BucketRow fresh;
          switch (i) {
            case 0:
              row.ID = fresh.ID;
              break;
            case 1:
              row.Title = fresh.Title;
              break;
            case 2:
              row.ProjectViewID = fresh.ProjectViewID;
              break;
            case 3:
              row.Limit = fresh.Limit;
              break;
            default:
              row.Position = fresh.Position;
          }
        },
        msg);
  }

  Res readUser(od::value& v, int depth, UserRow& row, std::string& msg) {
    row.present = true;
    return readObject(
        v, depth, kUserFields, orders.user,
        [&](size_t i, od::value& m, std::string& fm) {
          switch (i) {
            case 0:
              return readInt(m, depth + 1, row.ID, fm);
            case 1:
              return readString(m, depth + 1, row.Username, fm);
            case 2:
              return readString(m, depth + 1, row.Name, fm);
            default:
              return readString(m, depth + 1, row.Email, fm);
          }
        },
        [&](size_t i) {
          switch (i) {
            case 0:
              row.ID = 0;
              break;
            case 1:
              row.Username = {};
              break;
            case 2:
              row.Name = {};
              break;
            default:
              row.Email = {};
          }
        },
        msg);
  }

  Res readLabel(od::value& v, int depth, LabelRow& row, std::string& msg) {
    row.present = true;
    return readObject(
        v, depth, kLabelFields, orders.label,
        [&](size_t i, od::value& m, std::string& fm) {
          switch (i) {
            case 0:
              return readInt(m, depth + 1, row.ID, fm);
            case 1:
              return readString(m, depth + 1, row.Title, fm);
            case 2:
              return readString(m, depth + 1, row.Description, fm);
            case 3:
              return readString(m, depth + 1, row.HexColor, fm);
            case 4:
              return readTime(m, depth + 1, row.Created, false, fm);
            default:
              return readTime(m, depth + 1, row.Updated, false, fm);
          }
        },
        [&](size_t i) {
          switch (i) {
            case 0:
              row.ID = 0;
              break;
            case 1:
              row.Title = {};
              break;
            case 2:
              row.Description = {};
              break;
            case 3:
              row.HexColor = {};
              break;
            case 4:
              row.Created = {};
              break;
            default:
              row.Updated = {};
          }
        },
        msg);
  }

  // A list of leaf records appended to pool; span covers them.
  template <class Row, class ReadOne>
  Res readRows(od::value& v, int depth, std::vector<Row>& pool, Span& span, ReadOne&& readOne,
               std::string& msg) {
    span.first = static_cast<uint32_t>(pool.size());
    Res r = readList(
        v, depth, "object",
        [&](od::value& item, std::string* itemMsg) {
          Row row;
          Res one = itemMsg == nullptr ? Res::Ok : readOne(item, depth + 1, row, *itemMsg);
          pool.push_back(row);
          return one;
        },
        msg);
    span.count = static_cast<uint32_t>(pool.size() - span.first);
    return r;
  }

  // The related tasks of a task: one list of tasks per kind.
  Res readRelations(od::value& v, int depth, Span& span, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) return Res::Ok;
    if (t != od::json_type::object) return wrong(v, depth, t, "object", msg);
    if (depth >= base::kMaxJsonDepth) return tooDeep();
    od::object obj;
    if (auto e = v.get_object().get(obj); e != SUCCESS) return syntax(e);
    struct Kind {
      RelationRow row;
      bool failed = false;
      std::string msg;
    };
    std::vector<Kind> kinds;
    for (auto member : obj) {
      od::field f;
      if (auto e = std::move(member).get(f); e != SUCCESS) return syntax(e);
      // Each kind is a record of its own, however few tasks it lists.
      if (++page.Elements > base::kMaxJsonElements) return tooMany();
      Kind kind;
      if (auto e = f.unescaped_key().get(kind.row.Kind); e != SUCCESS) return syntax(e);
      // The tasks of the list are collected first: reading each may add related tasks of
      // its own to the pools.
      std::vector<uint32_t> tasks;
      Res r = readList(
          f.value(), depth + 1, "object",
          [&](od::value& item, std::string* itemMsg) {
            if (itemMsg == nullptr) {
              tasks.push_back(kNullRow);
              return Res::Ok;
            }
            uint32_t index = kNullRow;
            Res one = readTask(item, depth + 2, index, *itemMsg);
            tasks.push_back(index);
            return one;
          },
          kind.msg);
      if (r == Res::Syntax) return r;
      kind.failed = r == Res::Kind;
      kind.row.Tasks = {static_cast<uint32_t>(page.Related.size()),
                        static_cast<uint32_t>(tasks.size())};
      page.Related.insert(page.Related.end(), tasks.begin(), tasks.end());
      kinds.push_back(std::move(kind));
    }
    // As a parsed object holds them: each kind once, with its last list, in byte order.
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const Kind& a, const Kind& b) { return a.row.Kind < b.row.Kind; });
    span.first = static_cast<uint32_t>(page.Relations.size());
    Res result = Res::Ok;
    for (size_t i = 0; i < kinds.size(); ++i) {
      if (i + 1 < kinds.size() && kinds[i + 1].row.Kind == kinds[i].row.Kind) continue;
      if (kinds[i].failed && result == Res::Ok) {
        result = Res::Kind;
        msg = kinds[i].msg;
      }
      page.Relations.push_back(kinds[i].row);
    }
    span.count = static_cast<uint32_t>(page.Relations.size() - span.first);
    return result;
  }

  // Reads a task object into a new row of page.Tasks; index is set even when it fails.
  Res readTask(od::value& v, int depth, uint32_t& index, std::string& msg) {
    TaskRow row;
    Res r = readObject(
        v, depth, kTaskFields, orders.task,
        [&](size_t i, od::value& m, std::string& fm) -> Res {
          const int d = depth + 1;
          switch (i) {
            case 0:
              return readInt(m, d, row.ID, fm);
            case 1:
              return readString(m, d, row.Title, fm);
            case 2:
              return readString(m, d, row.Description, fm);
            case 3:
              return readBool(m, d, row.Done, fm);
            case 4:
              return readTime(m, d, row.DoneAt, true, fm);
            case 5:
              return readInt(m, d, row.Priority, fm);
            case 6:
              return readInt(m, d, row.ProjectID, fm);
            case 7:
              return readInt(m, d, row.Index, fm);
            case 8:
              return readString(m, d, row.Identifier, fm);
            case 9:
              return readDouble(m, d, row.Position, fm);
            case 10:
              return readTime(m, d, row.Created, false, fm);
            case 11:
              return readTime(m, d, row.Updated, false, fm);
            case 12:
              return readInt(m, d, row.BucketID, fm);
            case 13:
              return readRows(
                  m, d, page.Buckets, row.Buckets,
                  [this](od::value& x, int xd, BucketRow& b, std::string& xm) {
                    return readBucket(x, xd, b, xm);
                  },
                  fm);
            case 14:
              return readRows(
                  m, d, page.Users, row.Assignees,
                  [this](od::value& x, int xd, UserRow& u, std::string& xm) {
                    return readUser(x, xd, u, xm);
                  },
                  fm);
            case 15:
              return readRows(
                  m, d, page.Labels, row.Labels,
                  [this](od::value& x, int xd, LabelRow& l, std::string& xm) {
                    return readLabel(x, xd, l, xm);
                  },
                  fm);
            case 16:
              return readRelations(m, d, row.Related, fm);
            case 17:
              return readTime(m, d, row.StartDate, true, fm);
            case 18:
              return readTime(m, d, row.DueDate, true, fm);
            case 19:
              return readTime(m, d, row.EndDate, true, fm);
            case 20:
              return readDouble(m, d, row.PercentDone, fm);
            default:
              return readString(m, d, row.URL, fm);
          }
        },
        [&](size_t i) {
          static const TaskRow fresh;
          switch (i) {
            case 0:
              row.ID = fresh.ID;
              break;
            case 1:
              row.Title = fresh.Title;
              break;
            case 2:
              row.Description = fresh.Description;
              break;
            case 3:
              row.Done = fresh.Done;
              break;
            case 4:
              row.DoneAt = fresh.DoneAt;
              break;
            case 5:
              row.Priority = fresh.Priority;
              break;
            case 6:
              row.ProjectID = fresh.ProjectID;
              break;
            case 7:
              row.Index = fresh.Index;
              break;
            case 8:
              row.Identifier = fresh.Identifier;
              break;
            case 9:
              row.Position = fresh.Position;
              break;
            case 10:
              row.Created = fresh.Created;
              break;
            case 11:
              row.Updated = fresh.Updated;
              break;
            case 12:
              row.BucketID = fresh.BucketID;
              break;
            case 13:
              row.Buckets = fresh.Buckets;
              break;
            case 14:
              row.Assignees = fresh.Assignees;
              break;
            case 15:
              row.Labels = fresh.Labels;
              break;
            case 16:
              row.Related = fresh.Related;
              break;
            case 17:
              row.StartDate = fresh.StartDate;
              break;
            case 18:
              row.DueDate = fresh.DueDate;
              break;
            case 19:
              row.EndDate = fresh.EndDate;
              break;
            case 20:
              row.PercentDone = fresh.PercentDone;
              break;
            default:
              row.URL = fresh.URL;
          }
        },
        msg);
    index = static_cast<uint32_t>(page.Tasks.size());
    page.Tasks.push_back(row);
    return r;
  }

  Res readItems(od::value& v, int depth, std::string& msg) {
    if (itemCount != nullptr) return countItems(v, depth, msg);
    return readList(
        v, depth, "object",
        [&](od::value& item, std::string* itemMsg) {
          if (itemMsg == nullptr) {
            page.Items.push_back(kNullRow);
            return Res::Ok;
          }
          uint32_t index = kNullRow;
          Res r = readTask(item, depth + 1, index, *itemMsg);
          page.Items.push_back(index);
          return r;
        },
        msg);
  }

  // The items as readList takes them, each element counted and left unread: simdjson steps
  // over a value nobody asked for without decoding it.
  Res countItems(od::value& v, int depth, std::string& msg) {
    od::json_type t;
    if (type(v, t) == Res::Syntax) return Res::Syntax;
    if (t == od::json_type::null) return Res::Ok;
    if (t != od::json_type::array) return wrong(v, depth, t, "array", msg);
    if (depth >= base::kMaxJsonDepth) return tooDeep();
    od::array arr;
    if (auto e = v.get_array().get(arr); e != SUCCESS) return syntax(e);
    for (auto element : arr) {
      od::value item;
      if (auto e = std::move(element).get(item); e != SUCCESS) return syntax(e);
      if (++*itemCount > base::kMaxJsonElements) return tooMany();
    }
    return Res::Ok;
  }

  // The page object; depth 0: nothing is open around it.
  Res readPage(od::value& v, std::string& msg) {
    return readObject(
        v, 0, kPageFields, orders.page,
        [&](size_t i, od::value& m, std::string& fm) {
          switch (i) {
            case 0:
              return readItems(m, 1, fm);
            case 1:
              return readInt(m, 1, page.Total, fm);
            case 2:
              return readInt32(m, 1, page.Page, fm);
            case 3:
              return readInt32(m, 1, page.PerPage, fm);
            default:
              return readInt32(m, 1, page.TotalPages, fm);
          }
        },
        [&](size_t i) {
          switch (i) {
            case 0:
              page.Items.clear();
              if (itemCount != nullptr) *itemCount = 0;
              break;
            case 1:
              page.Total = 0;
              break;
            case 2:
              page.Page = 0;
              break;
            case 3:
              page.PerPage = 0;
              break;
            default:
              page.TotalPages = 0;
          }
        },
        msg);
  }
};

}  // namespace decode

using decode::KeyOrders;
using decode::Reader;
using decode::Res;

// Bodies longer than this are scanned for nesting before simdjson indexes them; pages of 50
// tasks are some 36 KB.
constexpr size_t kScanFirstBytes = 1 << 20;

struct TaskPageDecoder::Impl {
  od::parser parser;
  KeyOrders orders;
  std::string padded;  // a copy of a body without room for simdjson's padding
};

TaskPageDecoder::TaskPageDecoder() : impl_(std::make_unique<Impl>()) {}
TaskPageDecoder::~TaskPageDecoder() = default;

output::Status TaskPageDecoder::Decode(std::string_view body, TaskPage& page) {
  impl_->padded.reserve(body.size() + TaskPagePadding());
  impl_->padded.assign(body);
  return Decode(impl_->padded, page);
}

output::Status TaskPageDecoder::Decode(const std::string& body, TaskPage& page) {
  return run(body, page, nullptr);
}

output::Result<PageOutline> TaskPageDecoder::Outline(const std::string& body) {
  TaskPage page;
  size_t items = 0;
  if (auto st = run(body, page, &items); !st) return output::Fail(std::move(st.error()));
  return PageOutline{.Items = items, .TotalPages = page.TotalPages};
}

output::Status TaskPageDecoder::run(const std::string& body, TaskPage& page, size_t* itemCount) {
  page.Clear();
  if (body.capacity() - body.size() < TaskPagePadding()) {
    if (&body == &impl_->padded) return output::Fail(output::Error("page buffer without padding"));
    impl_->padded.reserve(body.size() + TaskPagePadding());
    impl_->padded.assign(body);
    return run(impl_->padded, page, itemCount);
  }
  page.BodyBytes = body.size();
  // A NUL byte is never JSON text, not even inside a string; simdjson would take it for the
  // end of the input and accept what came before.
  if (std::memchr(body.data(), '\0', body.size()) != nullptr) {
    return output::Fail(output::Error("invalid JSON: a NUL byte is not JSON text"));
  }
  // simdjson indexes every structural character of a body before its first value is read: a
  // large body is first checked for nesting by a plain scan, so that a body of brackets
  // costs no index at all.
  if (body.size() > kScanFirstBytes) {
    if (auto st = base::CheckJsonDepth(body); !st) return st;
  }
  std::string err;
  auto fail = [&]() { return output::Fail(output::Error(std::move(err))); };
  Reader reader{page, err, impl_->orders, itemCount};

  od::document doc;
  if (auto e = impl_->parser.iterate(body.data(), body.size(), body.capacity()).get(doc);
      e != SUCCESS) {
    reader.syntax(e);
    return fail();
  }
  od::json_type t;
  if (auto e = doc.type().get(t); e != SUCCESS) {
    reader.syntax(e);
    return fail();
  }
  Res r = Res::Ok;
  std::string msg;
  if (t == od::json_type::object) {
    od::value root;
    if (auto e = doc.get_value().get(root); e != SUCCESS) {
      reader.syntax(e);
      return fail();
    }
    r = reader.readPage(root, msg);
  } else if (t == od::json_type::array) {
    od::value root;
    if (auto e = doc.get_value().get(root); e != SUCCESS) {
      reader.syntax(e);
      return fail();
    }
    r = reader.wrong(root, 0, t, "object", msg);
  } else {
    // A bare scalar: null reads as an empty page, anything else is of the wrong kind.
    simdjson::error_code e = SUCCESS;
    switch (t) {
      case od::json_type::null: {
        bool null = false;
        e = doc.is_null().get(null);
        if (e == SUCCESS && !null) e = simdjson::N_ATOM_ERROR;
        break;
      }
      case od::json_type::number: {
        double d;
        e = doc.get_double().get(d);
        break;
      }
      case od::json_type::string: {
        std::string_view s;
        e = doc.get_string().get(s);
        break;
      }
      case od::json_type::boolean: {
        bool b;
        e = doc.get_bool().get(b);
        break;
      }
      default:
        break;
    }
    if (e != SUCCESS) {
      reader.syntax(e);
      return fail();
    }
    if (t != od::json_type::null) {
      msg = fmt::format("cannot unmarshal {} into object", decode::kindName(t));
      r = Res::Kind;
    }
  }
  if (reader.overLimit) return output::Fail(base::JsonTooManyElements());
  if (r == Res::Syntax) return fail();
  // Past the end of a whole document there is no location left; anything else is more text.
  const char* rest = nullptr;
  if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) {
    reader.syntax(simdjson::TRAILING_CONTENT);
    return fail();
  }
  if (r == Res::Kind) return output::Fail(output::Error(std::move(msg)));
  return {};
}

output::Result<Paginated<Task>> DecodeTaskPage(std::string_view body) {
  TaskPageDecoder decoder;
  TaskPage rows;
  QUARN_TRY_STATUS(decoder.Decode(body, rows));
  Paginated<Task> page;
  page.Total = rows.Total;
  page.Page = rows.Page;
  page.PerPage = rows.PerPage;
  page.TotalPages = rows.TotalPages;
  for (uint32_t index : rows.Items) {
    page.Items.push_back(
        index == kNullRow ? nullptr : std::make_shared<Task>(rows.ToTask(rows.Tasks[index])));
  }
  return page;
}

// ---- the page ----------------------------------------------------------------------------

void TaskPage::Clear() {
  Items.clear();
  BodyBytes = 0;
  Elements = 0;
  Total = 0;
  Page = PerPage = TotalPages = 0;
  Tasks.clear();
  Buckets.clear();
  Users.clear();
  Labels.clear();
  Relations.clear();
  Related.clear();
}

int64_t TaskPage::CurrentBucketID(const TaskRow& task, int64_t viewID) const {
  if (task.BucketID != 0) return task.BucketID;
  for (uint32_t i = 0; i < task.Buckets.count; ++i) {
    const BucketRow& bucket = Buckets[task.Buckets.first + i];
    if (!bucket.present) continue;
    if (viewID == 0 || bucket.ProjectViewID == 0 || bucket.ProjectViewID == viewID) {
      return bucket.ID;
    }
  }
  return 0;
}

Span TaskPage::RelatedOfKind(const TaskRow& task, std::string_view kind) const {
  for (uint32_t i = 0; i < task.Related.count; ++i) {
    const RelationRow& relation = Relations[task.Related.first + i];
    if (relation.Kind == kind) return relation.Tasks;
  }
  return {};
}

Task TaskPage::ToTask(const TaskRow& row) const {
  Task t;
  t.ID = row.ID;
  t.Title = std::string(row.Title);
  t.Description = std::string(row.Description);
  t.Done = row.Done;
  if (row.DoneAt.set) t.DoneAt = row.DoneAt.Instant();
  t.Priority = row.Priority;
  t.ProjectID = row.ProjectID;
  t.Index = row.Index;
  t.Identifier = std::string(row.Identifier);
  t.Position = row.Position;
  t.Created = row.Created.Instant();
  t.Updated = row.Updated.Instant();
  t.BucketID = row.BucketID;
  for (uint32_t i = 0; i < row.Buckets.count; ++i) {
    const BucketRow& b = Buckets[row.Buckets.first + i];
    if (!b.present) {
      t.Buckets.push_back(nullptr);
      continue;
    }
    t.Buckets.push_back(std::make_shared<Bucket>(
        Bucket{b.ID, std::string(b.Title), b.ProjectViewID, b.Limit, b.Position}));
  }
  for (uint32_t i = 0; i < row.Assignees.count; ++i) {
    const UserRow& u = Users[row.Assignees.first + i];
    if (!u.present) {
      t.Assignees.push_back(nullptr);
      continue;
    }
    t.Assignees.push_back(std::make_shared<User>(
        User{u.ID, std::string(u.Username), std::string(u.Name), std::string(u.Email)}));
  }
  for (uint32_t i = 0; i < row.Labels.count; ++i) {
    const LabelRow& l = Labels[row.Labels.first + i];
    if (!l.present) {
      t.Labels.push_back(nullptr);
      continue;
    }
    t.Labels.push_back(std::make_shared<Label>(
        Label{l.ID, std::string(l.Title), std::string(l.Description), std::string(l.HexColor),
              l.Created.Instant(), l.Updated.Instant()}));
  }
  for (uint32_t i = 0; i < row.Related.count; ++i) {
    const RelationRow& relation = Relations[row.Related.first + i];
    auto& list = t.RelatedTasks[std::string(relation.Kind)];
    for (uint32_t j = 0; j < relation.Tasks.count; ++j) {
      uint32_t index = Related[relation.Tasks.first + j];
      list.push_back(index == kNullRow ? nullptr : std::make_shared<Task>(ToTask(Tasks[index])));
    }
  }
  if (row.StartDate.set) t.StartDate = row.StartDate.Instant();
  if (row.DueDate.set) t.DueDate = row.DueDate.Instant();
  if (row.EndDate.set) t.EndDate = row.EndDate.Instant();
  t.PercentDone = row.PercentDone;
  t.URL = std::string(row.URL);
  return t;
}

}  // namespace quarn::client
