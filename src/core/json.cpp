// The strict reader is a SAX handler over nlohmann's lexer so that duplicate
// members and depth are checked while parsing, before any value is built.
#include "core/json.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vz {
namespace {

struct LineColumn {
  size_t line = 1;
  size_t column = 0;
};

LineColumn locate(std::string_view text, size_t position) {
  LineColumn at;
  const size_t end = std::min(position, text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 0;
    } else {
      ++at.column;
    }
  }
  return at;
}

class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(std::string_view text) : text_(text) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return put(Json(nullptr)); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    Json& object = *stack_.back();
    if (object.contains(k)) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    const std::string what = ex.what();
    std::string kind;
    // Test "unexpected end of input" first: it contains "expected end of input".
    if (what.find("unexpected end of input") != std::string::npos || last_token.empty()) {
      kind = "EOF while parsing a value";
    } else if (what.find("expected end of input") != std::string::npos) {
      kind = "trailing characters";
    } else if (what.find("invalid string") != std::string::npos) {
      kind = "invalid string";
    } else if (what.find("invalid number") != std::string::npos) {
      kind = "invalid number";
    } else {
      kind = "expected value";
    }
    const LineColumn at = locate(text_, position);
    error_ = kind + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool put(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Json& parent = *stack_.back();
    if (parent.is_object()) {
      parent.emplace(std::move(pending_key_), std::move(v));
    } else {
      parent.push_back(std::move(v));
    }
    return true;
  }

  bool open(Json container) {
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    Json* slot = nullptr;
    if (stack_.empty()) {
      root_ = std::move(container);
      slot = &root_;
    } else {
      Json& parent = *stack_.back();
      if (parent.is_object()) {
        auto [it, inserted] = parent.emplace(std::move(pending_key_), std::move(container));
        slot = &it.value();
      } else {
        parent.push_back(std::move(container));
        slot = &parent.back();
      }
    }
    stack_.push_back(slot);
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  Json root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  StrictBuilder builder(text);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return builder.take();
}

std::string write_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json sorted_object(std::initializer_list<std::pair<std::string, Json>> members) {
  std::vector<std::pair<std::string, Json>> sorted(members.begin(), members.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (auto& [key, member] : sorted) {
    object[key] = std::move(member);
  }
  return object;
}

Json sort_keys(Json value) {
  if (value.is_array()) {
    for (auto& element : value) {
      element = sort_keys(std::move(element));
    }
    return value;
  }
  if (!value.is_object()) {
    return value;
  }
  std::vector<std::pair<std::string, Json>> members;
  members.reserve(value.size());
  for (auto& [key, member] : value.items()) {
    members.emplace_back(key, sort_keys(std::move(member)));
  }
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (auto& [key, member] : members) {
    object[key] = std::move(member);
  }
  return object;
}

std::string format_json_float(double value) { return write_json(Json(value)); }

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_json_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + write_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace vz
