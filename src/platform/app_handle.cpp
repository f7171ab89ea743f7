/*
 * Passes events to the handle's channel, with the payload given either as finished Json or as a
 * callback that writes its text.
 */
#include "platform/app_handle.hpp"

#include "platform/channel.hpp"

namespace vz {

void emit_event(const AppHandle& app, std::string_view event, const Json& payload) {
  if (app.channel != nullptr) app.channel->emit(event, payload);
}

void emit_written_event(const AppHandle& app, std::string_view event, const EventPayloadWriter& write_payload) {
  if (app.channel != nullptr) app.channel->emit_written(event, write_payload);
}

}  // namespace vz
