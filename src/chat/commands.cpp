// Bindings of the chat commands: streamed and one-shot chat, streamed and
// one-shot tool calling, the two aborts, usage records and the model policy.
#include "chat/commands.hpp"

#include "chat/one_shot.hpp"
#include "chat/streams.hpp"

namespace vz {

std::vector<CommandRow> chat_commands() {
  // Each row ties a command name to its function and then lists the arguments in the order of the
  // function's parameters. The texts are the names callers send, so "apiKey" must stay as it is
  // even if the C++ parameter is renamed.
  return {
      async("chat_completion", chat_completion, arg<std::string>("apiKey"), arg<ChatCompletionRequest>("request"),
            arg<std::optional<std::string>>("providerId"), arg<std::optional<std::string>>("credentialId")),
      async(
          "chat_completion_stream",
          [](AppHandle& app, const std::string& api_key, ChatCompletionRequest request,
             const std::optional<std::string>& provider_id, const std::optional<std::string>& credential_id) {
            // The lambda turns the app handle into the event sink that the stream function takes.
            // The handle is not among the listed arguments, which start with "apiKey". The request
            // arrives by value and is moved on, so it must not be used after this call.
            return chat_completion_stream(app_event_sink(app), api_key, std::move(request), provider_id,
                                          credential_id);
          },
          arg<std::string>("apiKey"), arg<ChatCompletionRequest>("request"),
          arg<std::optional<std::string>>("providerId"), arg<std::optional<std::string>>("credentialId")),
      async("abort_chat_stream", abort_chat_stream, arg<std::string>("requestId")),
      async(
          "agent_tool_chat_completion_stream",
          [](AppHandle& app, const std::string& api_key, NativeToolChatCompletionRequest request,
             const std::optional<std::string>& request_id) {
            // Here the request id is an argument of its own, whereas the chat stream's request
            // document has a request_id field. Provider and credential ids go the other way: they
            // are fields of this request and arguments of the chat commands.
            return agent_tool_chat_completion_stream(app_event_sink(app), api_key, std::move(request), request_id);
          },
          arg<std::string>("apiKey"), arg<NativeToolChatCompletionRequest>("request"),
          arg<std::optional<std::string>>("requestId")),
      async("abort_agent_tool_chat_stream", abort_agent_tool_chat_stream, arg<std::string>("requestId")),
      async("native_tool_chat_completion", native_tool_chat_completion, arg<std::string>("apiKey"),
            arg<NativeToolChatCompletionRequest>("request")),
      async("fetch_chat_usage", fetch_chat_usage, arg<std::string>("apiKey"), arg<std::optional<uint32_t>>("detail"),
            arg<std::optional<uint32_t>>("limit"), arg<std::optional<std::string>>("model")),
      async("fetch_remote_chat_model_policy", fetch_remote_chat_model_policy),
  };
}

}  // namespace vz
