/*
 * Answers each upload read with a fixed failure, ignoring both arguments.
 */
#include "commands/reference_source.hpp"

namespace vz {

Result<ReferenceSourceBytes> read_image_source_for_upload(const AppHandle&, std::string_view) {
  return fail("local reference sources are not readable yet");
}

}  // namespace vz
