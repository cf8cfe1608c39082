// Where the division-code pages live.
#pragma once

#include "platform/types.h"

namespace app {

// Every page below the index is requested under this folder, whatever address was typed.
inline const platform::Text BaseAddress = "http://www.stats.gov.cn/tjsj/tjbz/tjyqhdmhcxhfdm/2018/";

// The address preset in AddressBox: the index page under BaseAddress.
inline const platform::Text PresetAddress = BaseAddress + "index.html";

}  // namespace app
