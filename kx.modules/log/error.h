#pragma once

#include "kx.modules/error.h"

namespace kx::log {

using kx::Error;
using kx::MaybeError;
using kx::Result;

}  // namespace kx::log
