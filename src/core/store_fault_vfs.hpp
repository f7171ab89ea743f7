// The SQLite file system that the store fault points pass (core/fault_point.hpp):
// SQLite's default one wrapped, each file call handed on unchanged unless its
// point fails.
#pragma once

namespace vz {

// Registers the wrapper as SQLite's default, once; connections opened before keep theirs.
void install_store_fault_vfs();

}  // namespace vz
