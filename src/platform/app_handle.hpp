// The application handle every command body may take: the window, the event
// channel, the asset scope and the paths the user chose in this run. A test
// builds one with only the parts it needs; missing parts are null.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace vz {

class MainWindow;
class Channel;
class AssetScope;
class UserChosenPaths;

// Appends an event payload's JSON text to `out`, where the event is being written.
using EventPayloadWriter = std::function<void(std::string& out)>;

struct AppHandle {
  MainWindow* window = nullptr;
  Channel* channel = nullptr;
  AssetScope* asset_scope = nullptr;
  UserChosenPaths* user_paths = nullptr;
};

// Sends a host-to-page event; dropped when there is no channel.
void emit_event(const AppHandle& app, std::string_view event, const Json& payload);
// The same, with the payload's JSON text written by `write_payload` into the event in place.
void emit_written_event(const AppHandle& app, std::string_view event, const EventPayloadWriter& write_payload);

}  // namespace vz
