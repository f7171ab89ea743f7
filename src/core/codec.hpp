// Typed reading and writing of JSON values. Reading never coerces: 12.0 is not
// an integer, integers out of the target's range are refused, and a record reads
// from an object keyed by its field names or from an array of its fields in
// declaration order. Writing keeps a record's declared field order.
//
// A record declares itself with a static fields() list and a kName:
//
//   struct Point {
//     static constexpr std::string_view kName = "Point";
//     int64_t x = 0;
//     std::optional<std::string> label;
//     static constexpr auto fields() {
//       return std::tuple{field("x", &Point::x), field("label", &Point::label).skip_if_none()};
//     }
//   };
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vz {

// Declared without a body, so a type with no specialization fails at compile time. Enable is the
// slot through which a partial specialization can switch itself on by a condition, as the one for
// records does.
template <class T, class Enable = void>
struct Codec;  // static Result<T> decode(const Json&); static Json encode(const T&); expected()

namespace codec_detail {

// invalid_type reports JSON of the wrong kind, such as a text where a number is due; invalid_value
// reports an integer that does not fit the target type.
[[nodiscard]] std::string invalid_type(const Json& value, std::string_view expected);
[[nodiscard]] std::string invalid_value(const Json& value, std::string_view expected);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// A static fields() is all that makes a type a record here: the void_t form is chosen when
// T::fields() compiles, the false default otherwise.
template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(T::fields())>> : std::true_type {};

template <class Int>
Result<Int> decode_integer(const Json& value, std::string_view expected) {
  // This test has to come first: is_number_integer() is also true for unsigned numbers, and one
  // above the int64_t maximum would change its value if read as int64_t.
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
      return fail(invalid_value(value, expected));
    }
    return static_cast<Int>(v);
  }
  // Reached by numbers stored as signed: negatives, but also non-negative ones when the JSON value
  // was built from a signed C++ integer, so both limits are checked.
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      // The sign test must precede the cast: -1 becomes 18446744073709551615 as uint64_t, which
      // would pass the maximum test when Int is uint64_t.
      if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<Int>::max()) {
        return fail(invalid_value(value, expected));
      }
    } else {
      if (v < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<Int>::max())) {
        return fail(invalid_value(value, expected));
      }
    }
    return static_cast<Int>(v);
  }
  return fail(invalid_type(value, expected));
}

}  // namespace codec_detail

enum class FieldPresence {
  Required,     // absent: "missing field"; std::optional members read absent/null as empty
  Defaulted,    // absent: the member's default value
};

// One field of a record: its JSON key, the member, and how absence is read and written.
template <class Rec, class T>
struct FieldDesc {
  // A view, not a copy: the key's characters must outlive the descriptor, as those of a string
  // literal do.
  std::string_view key;
  T Rec::*member;
  FieldPresence presence = FieldPresence::Required;
  bool omit_when_empty = false;  // std::optional members only: write nothing instead of null

  // Returns a changed copy, so calls can be chained inside a constexpr fields(). Only writing is
  // affected; an optional whose key is absent from an object reads as empty either way.
  constexpr FieldDesc skip_if_none() const {
    FieldDesc copy = *this;
    copy.omit_when_empty = true;
    return copy;
  }
  // Covers absence only: a key present with null still goes to the member's codec, which refuses
  // null for a plain text or number. In the array form it also lets trailing elements be left off.
  constexpr FieldDesc or_default() const {
    FieldDesc copy = *this;
    copy.presence = FieldPresence::Defaulted;
    return copy;
  }
};

// Rec and T are deduced from the member pointer, so the member's declared type alone selects the
// codec used for the field.
template <class Rec, class T>
constexpr FieldDesc<Rec, T> field(std::string_view key, T Rec::*member) {
  return FieldDesc<Rec, T>{key, member};
}

template <class T>
[[nodiscard]] Result<T> decode_json(const Json& value) {
  return Codec<T>::decode(value);
}

template <class T>
[[nodiscard]] Json encode_json(const T& value) {
  return Codec<T>::encode(value);
}

// Parses text and decodes it as T in one step.
template <class T>
[[nodiscard]] Result<T> decode_json_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) {
    return fail(parsed.error());
  }
  return Codec<T>::decode(*parsed);
}

// ---- primitives -------------------------------------------------------------

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected() { return "a string"; }
  static Result<std::string> decode(const Json& v) {
    if (!v.is_string()) {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    return v.get<std::string>();
  }
  static Json encode(const std::string& v) { return Json(v); }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected() { return "a boolean"; }
  static Result<bool> decode(const Json& v) {
    if (!v.is_boolean()) {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    return v.get<bool>();
  }
  static Json encode(bool v) { return Json(v); }
};

template <>
struct Codec<double> {
  static constexpr std::string_view expected() { return "f64"; }
  static Result<double> decode(const Json& v) {
    // is_number() accepts integers too, so 1 reads as 1.0; integers beyond 2^53 may be rounded.
    if (!v.is_number()) {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    return v.get<double>();
  }
  static Json encode(double v) { return Json(v); }
};

// A 32-bit float takes any JSON number (1 reads as 1.0) and is written widened to a double.
template <>
struct Codec<float> {
  static constexpr std::string_view expected() { return "f32"; }
  static Result<float> decode(const Json& v) {
    if (!v.is_number()) {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    return static_cast<float>(v.get<double>());
  }
  // The float nearest to 0.1 widens to about 0.10000000149, and that is the value stored.
  // append_encoded_json widens in the same way, which keeps both writing routes in agreement.
  static Json encode(float v) { return Json(static_cast<double>(v)); }
};

// decode_integer takes its limits from the exact target type, so each width gets its own
// specialization; NAME is used only in error texts.
#define VZ_INTEGER_CODEC(TYPE, NAME)                                                                          \
  template <>                                                                                               \
  struct Codec<TYPE> {                                                                                      \
    static constexpr std::string_view expected() { return NAME; }                                           \
    static Result<TYPE> decode(const Json& v) { return codec_detail::decode_integer<TYPE>(v, expected()); } \
    static Json encode(TYPE v) { return Json(v); }                                                          \
  };
VZ_INTEGER_CODEC(int64_t, "i64")
VZ_INTEGER_CODEC(int32_t, "i32")
VZ_INTEGER_CODEC(uint64_t, "u64")
VZ_INTEGER_CODEC(uint32_t, "u32")
VZ_INTEGER_CODEC(uint16_t, "u16")
VZ_INTEGER_CODEC(uint8_t, "u8")
#undef VZ_INTEGER_CODEC

// Any JSON value, passed on unchanged.
template <>
struct Codec<Json> {
  static constexpr std::string_view expected() { return "any valid JSON value"; }
  static Result<Json> decode(const Json& v) { return v; }
  static Json encode(const Json& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  // The return type is deduced because a record's expected() is an owned std::string while the
  // other codecs return a string_view.
  static auto expected() { return Codec<T>::expected(); }
  static Result<std::optional<T>> decode(const Json& v) {
    if (v.is_null()) {
      return std::optional<T>{};
    }
    auto inner = Codec<T>::decode(v);
    if (!inner) {
      return fail(inner.error());
    }
    return std::optional<T>{std::move(*inner)};
  }
  static Json encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected() { return "a sequence"; }
  static Result<std::vector<T>> decode(const Json& v) {
    if (!v.is_array()) {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      // The first element that fails ends the reading and discards those already decoded. Its
      // error is passed on as it stands, without the element's index.
      auto item = Codec<T>::decode(element);
      if (!item) {
        return fail(item.error());
      }
      out.push_back(std::move(*item));
    }
    return out;
  }
  static Json encode(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& item : v) {
      out.push_back(Codec<T>::encode(item));
    }
    return out;
  }
};

// A map with text keys; written with its keys sorted (std::map order is byte order).
template <class T>
struct Codec<std::map<std::string, T>> {
  static constexpr std::string_view expected() { return "a map"; }
  static Result<std::map<std::string, T>> decode(const Json& v) {
    if (!v.is_object()) {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    std::map<std::string, T> out;
    // As with sequences, the first bad element fails the whole map, and its error does not name
    // the key.
    for (const auto& [key, element] : v.items()) {
      auto item = Codec<T>::decode(element);
      if (!item) {
        return fail(item.error());
      }
      out.emplace(key, std::move(*item));
    }
    return out;
  }
  static Json encode(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [key, item] : v) {
      out[key] = Codec<T>::encode(item);
    }
    return out;
  }
};

// ---- records ----------------------------------------------------------------

namespace codec_detail {

// A null pointer means the key is absent, which is different from a JSON null: null is passed to
// the codec, where an optional becomes empty and a text or number fails. The member is assigned
// only after decoding succeeds, so a default is not overwritten by a failed read.
template <class Rec, class T>
Status read_field(Rec& rec, const FieldDesc<Rec, T>& f, const Json* value) {
  if (value == nullptr) {
    if (f.presence == FieldPresence::Defaulted || is_optional<T>::value) {
      return ok();
    }
    return fail("missing field `" + std::string(f.key) + "`");
  }
  auto decoded = Codec<T>::decode(*value);
  if (!decoded) {
    return fail(decoded.error());
  }
  rec.*(f.member) = std::move(*decoded);
  return ok();
}

// The omission rule here is repeated in append_field; change both together, or the built value and
// the directly written text will differ.
template <class Rec, class T>
void write_field(Json& out, const Rec& rec, const FieldDesc<Rec, T>& f) {
  if constexpr (is_optional<T>::value) {
    if (f.omit_when_empty && !(rec.*(f.member)).has_value()) {
      return;
    }
  }
  out[std::string(f.key)] = Codec<T>::encode(rec.*(f.member));
}

}  // namespace codec_detail

template <class Rec>
struct Codec<Rec, std::enable_if_t<codec_detail::is_record<Rec>::value>> {
  // Returns an owned string, unlike the primitives' views. Passing it straight to invalid_type is
  // fine because the temporary lives until that call ends; a string_view kept beyond the statement
  // would dangle.
  static std::string expected() { return "struct " + std::string(Rec::kName); }
  // append_encoded_json writes these records from their fields.
  static constexpr bool kWritesFields = true;

  // Starts from Rec{}, so fields that are skipped keep their member defaults. With the Point
  // record from the header comment, {"x":5} gives x = 5 and an empty label, and unknown keys are
  // ignored. As arrays, [5,null] gives the same result, [5] fails with "invalid length 1, expected
  // struct Point with 2 elements", and [5,null,7] fails with "invalid length 3, expected fewer
  // elements in array".
  static Result<Rec> decode(const Json& v) {
    Rec rec{};
    constexpr auto fields = Rec::fields();
    constexpr size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    Status status = ok();
    if (v.is_object()) {
      // The comma fold visits the fields in declaration order. Once status holds an error the
      // remaining reads are skipped, so the first error is the one reported. The casts to void
      // give both branches of the conditional the same type.
      std::apply(
          [&](const auto&... f) {
            ((status ? (void)(status = codec_detail::read_field(rec, f, find(v, f.key))) : (void)0), ...);
          },
          fields);
    } else if (v.is_array()) {
      size_t index = 0;
      // index advances only when a field is actually read. Since the fold runs left to right and
      // stops reading at the first failure, it stays equal to the field's position.
      std::apply(
          [&](const auto&... f) {
            ((status ? (void)(status = read_element(rec, f, v, index++)) : (void)0), ...);
          },
          fields);
      // Surplus elements are checked last, so a bad element among the declared fields is reported
      // in preference to the length.
      if (status && v.size() > count) {
        status = fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
      }
    } else {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    if (!status) {
      return fail(status.error());
    }
    return rec;
  }

  static Json encode(const Rec& rec) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { (codec_detail::write_field(out, rec, f), ...); }, Rec::fields());
    return out;
  }

 private:
  // The pointer refers into the object and is valid only while that object stays alive and
  // unchanged. A key holding null yields a non-null pointer, which read_field relies on to tell
  // null from absent.
  static const Json* find(const Json& object, std::string_view key) {
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
  }

  // Stricter than the object form: past the end of the array only an or_default() field may be
  // missing, so an optional needs an explicit null there. An element that exists follows the same
  // rules as an object's value.
  template <class T>
  static Status read_element(Rec& rec, const FieldDesc<Rec, T>& f, const Json& array, size_t index) {
    if (index >= array.size()) {
      if (f.presence == FieldPresence::Defaulted) {
        return ok();
      }
      constexpr size_t count = std::tuple_size_v<std::remove_const_t<decltype(Rec::fields())>>;
      return fail("invalid length " + std::to_string(array.size()) + ", expected " + expected() + " with " +
                  std::to_string(count) + (count == 1 ? " element" : " elements"));
    }
    return codec_detail::read_field(rec, f, &array[index]);
  }
};

// ---- writing text straight from the value ------------------------------------

template <class T>
void append_encoded_json(std::string& out, const T& value);

namespace codec_detail {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Asks the codec, not the type, so a record with its own full Codec specialization lacking
// kWritesFields is still written through that codec's encode().
template <class T>
concept field_record_codec = requires { Codec<T>::kWritesFields; };

// `first` is shared by all fields of one object. The comma goes before a field, and an omitted
// field returns before touching the flag, so when the first field is left out the next one still
// starts without a comma.
template <class Rec, class T>
void append_field(std::string& out, const Rec& rec, const FieldDesc<Rec, T>& f, bool& first) {
  if constexpr (is_optional<T>::value) {
    if (f.omit_when_empty && !(rec.*(f.member)).has_value()) {
      return;
    }
  }
  if (!first) {
    out += ',';
  }
  first = false;
  append_json_key(out, f.key);
  append_encoded_json(out, rec.*(f.member));
}

}  // namespace codec_detail

// The text append_json_text(out, encode_json(value)) writes, without building
// the value first: records, optionals, sequences, texts, booleans and numbers
// are written from the fields; anything else through its codec's value.
template <class T>
void append_encoded_json(std::string& out, const T& value) {
  // The order of the branches matters: bool is also an integral type, so testing it after the
  // integers would write 1 instead of true.
  if constexpr (std::is_same_v<T, std::string>) {
    append_json_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    // std::to_string has no overload for narrow types, so a uint8_t of 65 is promoted to int and
    // written as 65, not as the character A.
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    append_json_float(out, static_cast<double>(value));
  } else if constexpr (codec_detail::is_optional<T>::value) {
    if (value) {
      append_encoded_json(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (codec_detail::is_vector<T>::value) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) {
        out += ',';
      }
      append_encoded_json(out, value[i]);
    }
    out += ']';
  } else if constexpr (codec_detail::field_record_codec<T>) {
    // Members go back through append_encoded_json, so nested records and sequences of records are
    // also written without an intermediate value.
    out += '{';
    bool first = true;
    std::apply([&](const auto&... f) { (codec_detail::append_field(out, value, f, first), ...); }, T::fields());
    out += '}';
  } else {
    // Maps, text enumerations and Json values end up here.
    append_json_text(out, Codec<T>::encode(value));
  }
}

// ---- text enumerations ---------------------------------------------------------
//
// An enumeration written as one of a fixed list of texts:
//   template <> struct Codec<JobStatus> : TextEnumCodec<JobStatus> {
//     static constexpr std::array kTexts{std::pair{JobStatus::Running, "running"}, ...};
//   };
template <class E, class Derived>
struct TextEnumCodec {
  // Derived supplies kTexts, whose entries pair a value with its text. Both directions search the
  // list from the front, so if a text or a value is listed twice, the first entry wins.
  static constexpr std::string_view expected() { return "a string"; }
  static Result<E> decode(const Json& v) {
    if (!v.is_string()) {
      return fail(codec_detail::invalid_type(v, expected()));
    }
    const auto& text = v.get_ref<const std::string&>();
    // The match is exact, including case.
    for (const auto& [value, name] : Derived::kTexts) {
      if (text == name) {
        return value;
      }
    }
    // Built only after no entry matched. With the texts "running" and "done", reading "idle"
    // gives: unknown variant `idle`, expected one of `running`, `done`.
    std::string variants;
    for (const auto& [value, name] : Derived::kTexts) {
      variants += (variants.empty() ? "`" : ", `") + std::string(name) + "`";
    }
    return fail("unknown variant `" + text + "`, expected one of " + variants);
  }
  static Json encode(E e) {
    for (const auto& [value, name] : Derived::kTexts) {
      if (value == e) {
        return Json(std::string(name));
      }
    }
    // Reached by a value with no entry in kTexts. The null written here is refused by decode(), so
    // each enumerator that can be saved needs an entry.
    return Json(nullptr);
  }
};

}  // namespace vz
