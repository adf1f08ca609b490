// The XML pre-scan and, for what it accepts, the framework's XML reader: every accepted text
// must parse promptly (libFuzzer's time-out catches a reader that never returns).

#include "FuzzTarget.h"

#include "model/XmlPreScanner.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    ZvLib::XmlPreScanner::Limits limits;
    limits.maxBytes = 1 << 16;

    if (auto root = ZvLib::XmlPreScanner::parse (data, size, limits))
        (void) root->toString();

    return 0;
}
