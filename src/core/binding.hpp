// Declarative command bindings. A command family ends in one table:
//
//   std::vector<CommandRow> projects_commands() {
//     return {
//         plain("get_project_record", get_project_record, arg<std::string>("projectId")),
//         async("list_models", list_models),
//         blocking("load_image", load_image, arg<std::string>("filePath")),
//     };
//   }
//
// A binding reads its arguments by key in declaration order, stops at the first
// failure with "invalid args `{key}` for command `{name}`: {cause}", calls the
// body (with the application handle first when the body takes one) and encodes
// its result. Arguments of type std::optional<T> read an absent key or null as
// empty. `record_args<R>()` reads a whole record from the top-level arguments,
// one key per field of R::fields() in their order, under the same rules.
// Bodies return Result<T>, Status, or a plain value.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/codec.hpp"
#include "core/invocation.hpp"

namespace vz {

// The application handle of the platform layer; bindings only pass it on.
struct AppHandle;

// Plain: on the main thread, one at a time. Async: a task on the worker pool.
// Blocking: a task on the blocking pool (file, image and media work).
enum class CommandKind { Plain, Async, Blocking };

using BindingFn = std::function<Answer(AppHandle&, const InvokeBody&)>;

struct CommandRow {
  std::string_view name;
  CommandKind kind;
  BindingFn run;
};

template <class T>
struct Arg {
  using value_type = T;
  std::string_view key;
};

template <class T>
constexpr Arg<T> arg(std::string_view key) {
  return Arg<T>{key};
}

template <class Rec>
struct RecordArgs {
  using value_type = Rec;
};

template <class Rec>
constexpr RecordArgs<Rec> record_args() {
  return RecordArgs<Rec>{};
}

[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause);
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);

// A body's result that it wrote as JSON text itself (a byte list of a large file).
struct JsonText {
  std::string text;
};

namespace binding_detail {

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<tl::expected<T, std::string>> : std::true_type {};

// Reads one argument; the error is the whole invalid-args text.
template <class T>
Result<T> read_arg(const InvokeBody& body, std::string_view command, std::string_view key) {
  if (body.raw_bytes) return fail(invalid_args_text(key, command, bytes_payload_text(command, key)));
  const Json* value = nullptr;
  if (body.json.is_object()) {
    auto it = body.json.find(std::string(key));
    if (it != body.json.end()) value = &*it;
  }
  if constexpr (codec_detail::is_optional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
  } else {
    if (value == nullptr) return fail(invalid_args_text(key, command, missing_key_text(command, key)));
  }
  auto decoded = Codec<T>::decode(*value);
  if (!decoded) return fail(invalid_args_text(key, command, decoded.error()));
  return std::move(*decoded);
}

template <class T>
Result<T> read(const InvokeBody& body, std::string_view command, const Arg<T>& arg) {
  return read_arg<T>(body, command, arg.key);
}

template <class Rec, class T>
Status read_record_field(Rec& rec, const FieldDesc<Rec, T>& f, const InvokeBody& body, std::string_view command) {
  if constexpr (!codec_detail::is_optional<T>::value) {
    // A defaulted field keeps the member's default when its key is absent.
    if (f.presence == FieldPresence::Defaulted && !body.raw_bytes && body.json.is_object() &&
        !body.json.contains(std::string(f.key))) {
      return ok();
    }
  }
  auto value = read_arg<T>(body, command, f.key);
  if (!value) return fail(std::move(value.error()));
  rec.*(f.member) = std::move(*value);
  return ok();
}

template <class Rec>
Result<Rec> read(const InvokeBody& body, std::string_view command, const RecordArgs<Rec>&) {
  Rec rec{};
  Status status = ok();
  std::apply(
      [&](const auto&... f) {
        ((status ? (void)(status = read_record_field(rec, f, body, command)) : (void)0), ...);
      },
      Rec::fields());
  if (!status) return fail(std::move(status.error()));
  return rec;
}

template <class R>
Answer encode_answer(R&& result) {
  using Plain = std::decay_t<R>;
  if constexpr (is_result<Plain>::value) {
    if (!result) return Answer::failure(result.error());
    using Value = typename Plain::value_type;
    if constexpr (std::is_void_v<Value>) {
      return Answer::success(Json(nullptr));
    } else if constexpr (std::is_same_v<Value, JsonText>) {
      return Answer::success_text(std::move(result->text));
    } else {
      return Answer::success(Codec<Value>::encode(*result));
    }
  } else {
    return Answer::success(Codec<Plain>::encode(result));
  }
}

template <class Body, class... Values>
Answer call_body(Body& body, AppHandle& app, Values&&... values) {
  if constexpr (std::is_invocable_v<Body&, AppHandle&, Values...>) {
    using R = std::invoke_result_t<Body&, AppHandle&, Values...>;
    if constexpr (std::is_void_v<R>) {
      body(app, std::forward<Values>(values)...);
      return Answer::success(Json(nullptr));
    } else {
      return encode_answer(body(app, std::forward<Values>(values)...));
    }
  } else {
    static_assert(std::is_invocable_v<Body&, Values...>, "command body does not take these arguments");
    using R = std::invoke_result_t<Body&, Values...>;
    if constexpr (std::is_void_v<R>) {
      body(std::forward<Values>(values)...);
      return Answer::success(Json(nullptr));
    } else {
      return encode_answer(body(std::forward<Values>(values)...));
    }
  }
}

template <class Body, class... Readers, size_t... I>
Answer run_binding(std::string_view name, Body& body, const std::tuple<Readers...>& readers, AppHandle& app,
                   const InvokeBody& inv, std::index_sequence<I...>) {
  std::tuple<std::optional<typename Readers::value_type>...> decoded;
  std::string error;
  (void)name;
  (void)readers;
  (void)inv;
  // Declaration order; the first failure stops the reading.
  const bool all = ([&] {
    auto value = read(inv, name, std::get<I>(readers));
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    std::get<I>(decoded).emplace(std::move(*value));
    return true;
  }() && ...);
  if (!all) return Answer::failure(std::move(error));
  return call_body(body, app, std::move(*std::get<I>(decoded))...);
}

template <class Body, class... Readers>
BindingFn make_binding(std::string_view name, Body body, Readers... readers) {
  return [name, body = std::move(body), readers = std::tuple<Readers...>(readers...)](
             AppHandle& app, const InvokeBody& inv) mutable -> Answer {
    return run_binding(name, body, readers, app, inv, std::index_sequence_for<Readers...>{});
  };
}

}  // namespace binding_detail

// A command that runs to completion on the main thread.
template <class Body, class... Readers>
CommandRow plain(std::string_view name, Body body, Readers... readers) {
  return CommandRow{name, CommandKind::Plain, binding_detail::make_binding(name, std::move(body), readers...)};
}

// A command that runs as a task on the worker pool.
template <class Body, class... Readers>
CommandRow async(std::string_view name, Body body, Readers... readers) {
  return CommandRow{name, CommandKind::Async, binding_detail::make_binding(name, std::move(body), readers...)};
}

// A command that runs as a task on the blocking pool: its body reads or writes
// files, decodes images or waits on a download.
template <class Body, class... Readers>
CommandRow blocking(std::string_view name, Body body, Readers... readers) {
  return CommandRow{name, CommandKind::Blocking, binding_detail::make_binding(name, std::move(body), readers...)};
}

}  // namespace vz
