// Why a decoded policy is not usable, in more words than validation's
// fixed messages: where the faulty rule stands and which keys the loader
// passed over, with the known key nearest to each (private to config).
#pragma once

#include <string>
#include <string_view>

#include "types/error.h"

namespace planwarden::config {

// A note on `fault`, validatePolicy's error for the policy file `bytes`,
// for instance "position 0 in stage pre_plan, line 2; ignored unknown key
// "conditon" (did you mean "condition"?)". Empty when there is nothing to add.
std::string explainInvalid(std::string_view bytes, const types::Error& fault);

}  // namespace planwarden::config
