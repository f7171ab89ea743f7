#include "app/resources.hpp"

// The icon's bytes are linked in by the assembler, with symbols at both ends.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global vz_app_icon_png\n"
    ".hidden vz_app_icon_png\n"
    ".global vz_app_icon_png_end\n"
    ".hidden vz_app_icon_png_end\n"
    "vz_app_icon_png:\n"
    ".incbin \"" VZ_APP_ICON_PATH "\"\n"
    "vz_app_icon_png_end:\n"
    ".previous\n");

extern "C" const char vz_app_icon_png[];
extern "C" const char vz_app_icon_png_end[];

namespace vz {

std::string_view app_icon_png() {
  return std::string_view(vz_app_icon_png, static_cast<size_t>(vz_app_icon_png_end - vz_app_icon_png));
}

}  // namespace vz
