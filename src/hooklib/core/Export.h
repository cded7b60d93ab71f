#pragma once

// The libraries are built with hidden visibility: only what is marked so is an entry point.
#define ZOHOOK_EXPORT extern "C" __attribute__((visibility("default")))
