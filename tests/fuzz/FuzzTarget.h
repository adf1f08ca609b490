#pragma once

// libFuzzer's entry point, which each fuzz target defines.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
