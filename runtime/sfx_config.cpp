#include "runtime/sfx_config.h"

// The only copy of the marker in the stub: the builder and the image check both find the block
// by it, so it must not stand anywhere else before the archive.
extern "C" {
__attribute__((used)) uint8_t SfxConfigData[SfxLayout::Size] = {'Q', 'Z', 'V', 0x01, 's', 'f', 'x', 0x02};
}

const volatile uint8_t* SfxConfig::Block = SfxConfigData;
