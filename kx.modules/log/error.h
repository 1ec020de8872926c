#pragma once

#include "utils/error.h"

namespace kx::log {

using redidore::Error;
using redidore::MaybeError;
using redidore::Result;

}  // namespace kx::log
