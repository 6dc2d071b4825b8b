// The two PNG decoders behind DecodePngBytes, with its contract (assets.h): libpng for
// the Linux build and stb_image for the Windows build, which has no libpng. The build
// picks one for DecodePngBytes; Linux builds both so that the tests can hold them to the
// same pixels and the same refusals.
#pragma once
#include <cstddef>
#include <cstdint>

#include "assets/assets.h"

DecodedPicture DecodePngBytesWithLibpng(const uint8_t* bytes, size_t size);
DecodedPicture DecodePngBytesWithStb(const uint8_t* bytes, size_t size);
