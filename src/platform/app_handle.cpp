#include "platform/app_handle.hpp"

#include "platform/channel.hpp"

namespace vz {

void emit_event(const AppHandle& app, std::string_view event, const Json& payload) {
  if (app.channel != nullptr) app.channel->emit(event, payload);
}

}  // namespace vz
