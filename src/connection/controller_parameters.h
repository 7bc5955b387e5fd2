// The values the connection adopts from a device's 48-byte parameter block: the block's one
// decoder (config/parameter_block.h), with the tenths of the tracking word counted on both devices.
#pragma once
#include "config/parameter_block.h"

namespace vexa::connection {

using ControllerParameters = config::BlockValues;

inline ControllerParameters DecodeParameterBlock(const config::ParameterBlock& block) {
    return config::DecodeParameterBlock(block, true);
}

}  // namespace vexa::connection
