// The lease on the storage root. A command that resolves the root (and so
// opens its databases or writes its media) holds the lease shared from that
// moment until the command ends; a migration holds it alone while it copies
// and switches, so no write reaches the old root mid-migration and a command
// that waited resolves the new root afterwards.
//
// States of one thread: outside a command scope (resolutions wait while a
// migration runs, then hold nothing), in a scope without the lease, in a scope
// holding it shared, or holding it alone (its own resolutions pass through).
#pragma once

#include <chrono>
#include <string_view>

#include "core/result.hpp"

namespace vz {

// How long a migration waits for running commands to let go of the root.
inline constexpr std::chrono::milliseconds kExclusiveRootLeaseWait{10'000};
inline constexpr std::string_view kStorageBusyText =
    "Storage is busy with other work; wait for it to finish and try again";

// One command's run on this thread; a shared lease taken inside ends with it.
class CommandLeaseScope {
 public:
  CommandLeaseScope();
  ~CommandLeaseScope();
  CommandLeaseScope(const CommandLeaseScope&) = delete;
  CommandLeaseScope& operator=(const CommandLeaseScope&) = delete;
};

// Takes the shared lease for the current command scope (waiting while a
// migration holds it alone); does nothing when this thread holds it already.
void hold_shared_root_lease();

class ExclusiveRootLease {
 public:
  // Gives up this thread's shared lease, then waits up to `wait` for every
  // other holder to end; kStorageBusyText when they do not.
  [[nodiscard]] static Result<ExclusiveRootLease> acquire(std::chrono::milliseconds wait = kExclusiveRootLeaseWait);
  ExclusiveRootLease(ExclusiveRootLease&& other) noexcept : held_(other.held_) { other.held_ = false; }
  ExclusiveRootLease& operator=(ExclusiveRootLease&&) = delete;
  ExclusiveRootLease(const ExclusiveRootLease&) = delete;
  ~ExclusiveRootLease();

 private:
  explicit ExclusiveRootLease(bool held) : held_(held) {}
  bool held_ = false;
};

}  // namespace vz
