// The application's handle lives in its own room: core/app/app_handle.hpp.
// This path stays only while a file still includes the handle by it.
#pragma once

#include "core/app/app_handle.hpp"
