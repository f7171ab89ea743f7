// Links the compressed web interface (built by embed_web_assets) into the
// executable as one read-only blob.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global vz_embedded_blob\n"
    ".hidden vz_embedded_blob\n"
    "vz_embedded_blob:\n"
    ".incbin \"" VZ_WEB_BLOB_PATH "\"\n"
    ".byte 0\n"
    ".previous\n");
